#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/result.h"

namespace varno::webapp {
class App;
struct Invoke;
}

namespace varno {

// Managed state: the one-shot callback that closes the splash window.
struct SplashCloser {
    std::mutex mutex;
    std::optional<std::function<void()>> callback;
};

// The setup hook: registers SplashCloser, opens and registers NovelsDb and ChatDb, and starts
// the task that emits "backend-ready". Main thread; an error ends start-up.
Result<Done> app_setup(webapp::App& app, std::shared_ptr<SplashCloser> closer);

// "app_ready": closes the splash the first time, then shows and focuses the main window with its
// grow-in animation. Main thread; every failure is silent.
void app_ready(webapp::App& app);

// Hands every command call of the page that is not a plugin command to the dispatcher.
bool invoke_command(webapp::App& app, webapp::Invoke& call);

}
