#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/result.h"
#include "config/window_settings.h"

namespace varno {
struct CommandCall;
}

namespace varno::webapp {
class App;
}

namespace varno::main {

// Managed state: the one-shot callback that closes the splash window.
struct SplashCloser {
    std::mutex mutex;
    std::optional<std::function<void()>> callback;
};

// The setup hook: registers SplashCloser, opens and registers NovelsDb and ChatDb, and starts
// the task that emits "backend-ready". Main thread; an error ends start-up with a dialog. A data
// file found damaged later is told on stderr at once, then by a dialog of its own, and ends the
// program with exit code 101.
Result<Done> app_setup(webapp::App& app, std::shared_ptr<SplashCloser> closer);

// "app_ready": gives the main window the page's background colour (kept for the next start),
// shows and focuses it with its grow-in animation, and closes the splash once the shown page
// has drawn (1.5 s at most). A window already shown is shown and focused again. Main thread;
// every failure is silent.
void app_ready(webapp::App& app);

// The page background that the last start kept, if any: the main window's colour until the
// page paints.
std::optional<config::Rgba> stored_window_background();

// After the main loop has ended and the commands have drained: damage met in a data file that
// the loop could no longer show is told now (the dialog, then exit code 101). Main thread;
// returns when no damage was met.
void end_if_damage_met(webapp::App& app);

// Hands every command call of the page that is not a plugin command to the dispatcher, with the
// application's command state.
void invoke_command(webapp::App& app, CommandCall call);

}
