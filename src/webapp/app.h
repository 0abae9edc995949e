#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/command_call.h"
#include "common/command_state.h"
#include "common/result.h"
#include "config/app_context.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace varno::webapp {

class App;
class FindBar;
class Window;

// Handles every call whose name does not begin with "plugin:" and answers it exactly once.
// Runs on the main thread, or on command_lane() for a large message, which is read there. The
// call's responder hands its answer to the main thread itself: an
// answer given on the main thread reaches the page at once, one given elsewhere is queued.
using InvokeHandler = std::function<void(App& app, CommandCall call)>;

// A plugin answers the calls "plugin:<name>|<command>" that the permission authority allowed.
struct Plugin {
    std::string name;
    std::function<void(App& app, std::string_view command, CommandCall& call)> handle;
};

// The shell plugin: "open" opens a mailto:, tel:, http or https address in the system's default
// handler, within its open scope.
Plugin shell_plugin();

// A window created from a window definition: a GtkWindow holding a WebKitWebView.
// Main thread only.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string const& label() const = 0;
    virtual GtkWindow* gtk_window() const = 0;
    virtual WebKitWebView* web_view() const = 0;
    virtual bool is_visible() const = 0;
    // Shows the window, growing it from its centre over `milliseconds` (its shape widens; the
    // page keeps its size) when it was hidden; a visible window is left as it is.
    virtual void show_animated(int milliseconds) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    // The colour the window and its web view show where the page has not painted.
    virtual void set_background(config::Rgba colour) = 0;
    // Delivers an event to the page; held back until the page has finished loading.
    virtual void deliver_event(std::string const& event, std::string const& payload_json) = 0;
    // The Ctrl+F find bar over the page (webapp/find_bar.h).
    virtual FindBar& find_bar() = 0;
};

// The running application. Its command state is filled by the setup hook and read-only
// afterwards; emit may be used from any thread; windows only on the main thread.
class App final : public AppHandle {
public:
    ~App() override;

    // What the commands receive besides their arguments; its app is this App.
    CommandState& states() { return m_states; }
    config::AppContext const& context() const { return m_context; }

    // The window with `label`, or null. Main thread only.
    Window* window(std::string_view label) const;

    // Delivers the event to the page of every window (AppHandle::emit): the page routes it to
    // its listeners; "plugin:event|listen" only numbers them.
    void emit(std::string_view event, std::string payload_json) override;
    void app_ready() override;

    // Destroys every window with its page, so that a start-up that ends in its setup hook
    // leaves nothing of them on screen and no page to answer. Main thread only.
    void close_windows();

    // Takes every window off the screen at once, keeping them and their pages. Main thread only.
    void hide_windows();

    // Runs `task` on the pool of the asynchronous commands.
    void spawn(std::function<void()> task);

    // Creates the configured windows, runs the setup hook and enters the main loop. Returns only
    // when the loop ends, with the process exit code.
    int run();

private:
    friend class Builder;
    friend struct AppBridge;
    App() = default;

    struct Private;
    std::unique_ptr<Private> m_private;
    config::AppContext m_context;
    CommandState m_states;
};

// Assembles the application.
class Builder {
public:
    Builder& plugin(Plugin plugin);
    // Runs once on the main thread after the configured windows exist and before any call is
    // answered. An error ends start-up.
    Builder& setup(std::function<Result<Done>(App&)> hook);
    Builder& invoke_handler(InvokeHandler handler);
    // What AppHandle::app_ready does (it runs on the main thread).
    Builder& on_app_ready(std::function<void(App&)> handler);
    // Lets an automation session (WebDriver) drive the main window's web view.
    Builder& allow_automation(bool allowed);

    // The one owner of the App; its command state observes it without owning it.
    Result<std::shared_ptr<App>> build(config::AppContext context);

private:
    std::vector<Plugin> m_plugins;
    std::function<Result<Done>(App&)> m_setup;
    InvokeHandler m_invoke;
    std::function<void(App&)> m_app_ready;
    bool m_automation = false;
};

// Event names are letters, digits and '-', '/', ':' and '_', and not empty.
inline bool is_valid_event_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

}
