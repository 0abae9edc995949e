#include "webapp/app.h"

#include "common/command_texts.h"
#include "common/json_text.h"
#include "common/thread_pool.h"
#include "config/permissions.h"
#include "platform/error_dialog_gtk.h"
#include "platform/main_thread.h"
#include "platform/owned.h"
#include "platform/random.h"
#include "webapp/bridge_names.h"
#include "webapp/bridge_transfers.h"
#include "webapp/internal.h"
#include "webapp/test_hook.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace varno::webapp {

using platform::GObjectPtr;
using platform::Owned;

namespace {

// Hex text of `bytes` random bytes from the kernel. The upload token must be beyond the page's
// guessing: without the kernel's generator the program says so and stops.
std::string secure_random_hex(std::size_t bytes)
{
    // The buffer caps the request: 16 bytes give 32 digits, while 40 are cut to 32 bytes and give
    // 64 digits.
    std::array<std::uint8_t, 32> random {};
    bytes = std::min(bytes, random.size());
    if (!platform::secure_random(std::span(random.data(), bytes))) {
        std::string const why = std::string("getrandom: ") + std::strerror(errno);
        std::cerr << "webapp: the kernel's random generator failed (" << why << ")\n";
        platform::show_error_dialog("يجب أن يتوقف البرنامج: مولّد الأرقام العشوائية في النظام لا يعمل.\n"
                                    "The program must stop: the system's random generator does not work.",
            why);
        // Ends the process at once, running no destructors and no exit handlers, so nothing goes
        // on without a token.
        std::_Exit(1);
    }
    std::string hex;
    for (std::size_t i = 0; i < bytes; ++i) {
        // Room for two digits and the terminating zero. The padding in "%02x" keeps the length at
        // twice the byte count: 7 becomes "07".
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", random[i]);
        hex += pair;
    }
    return hex;
}

// The request's body, read whole up to `limit` bytes and one more (what is beyond is left
// unread); nullopt when it has none or cannot be read.
std::optional<std::string> read_body(WebKitURISchemeRequest* request, std::size_t limit)
{
    GObjectPtr<GInputStream> const body(webkit_uri_scheme_request_get_http_body(request));
    if (!body)
        return std::nullopt;
    std::string text;
    std::array<char, 1 << 16> buffer;
    GError* error = nullptr;
    // The size is tested before each read, so the last read may pass `limit` by up to one buffer
    // of 65536 bytes. An oversized body therefore comes back longer than `limit`, which lets its
    // size show the excess, and a body of exactly `limit` bytes still gets the read that finds its
    // end.
    while (text.size() <= limit) {
        gssize got = g_input_stream_read(body.get(), buffer.data(), buffer.size(), nullptr, &error);
        if (got <= 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    // An error drops the bytes already read, so a partial body is never returned as a whole one.
    // An end of stream leaves `error` null and returns the text, which may be empty.
    if (error) {
        std::cerr << "webapp: reading an upload failed: " << error->message << '\n';
        g_error_free(error);
        return std::nullopt;
    }
    return text;
}

// An app:// request under bridge_path, answered by the transfers of the page that made it.
void serve_bridge_request(BridgeTransfers& transfers, WebKitURISchemeRequest* request, std::string const& policy)
{
    char const* raw_path = webkit_uri_scheme_request_get_path(request);
    char const* raw_method = webkit_uri_scheme_request_get_http_method(request);
    std::string_view path = raw_path ? raw_path : "";
    std::string_view method = raw_method ? raw_method : "GET";
    // Leaves the part the transfers understand: "/.bridge/answer/k/0" becomes "answer/k/0". The
    // minimum keeps a path shorter than the prefix from being cut past its end.
    path.remove_prefix(std::min(path.size(), bridge_path.size()));
    // The page is taken from the view that made the request, not from anything in the path, so a
    // page cannot name another as the owner.
    auto const page = transfers.page(webkit_uri_scheme_request_get_web_view(request));
    auto body = method == "POST" ? read_body(request, max_upload_bytes) : std::nullopt;
    auto answer = transfers.serve(page, method, path, std::move(body));
    finish_request(request, answer.status, "text/plain", std::move(answer.body), policy);
}

// A page of a window is gone: a new one was committed, or its process ended.
void on_page_load(WebKitWebView* view, WebKitLoadEvent event, gpointer transfers) noexcept
{
    // Only the commit replaces the page. A load that has merely started may still fail, and until
    // then the old page lives on and may read its kept answers.
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<BridgeTransfers*>(transfers)->end_page(view);
}

// A web process can end without any new page being committed, so this needs a signal of its own to
// release what was kept.
void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer transfers) noexcept
{
    static_cast<BridgeTransfers*>(transfers)->end_page(view);
}

}

// Builds one call expression: the source, a function, is put in parentheses and called with the
// window and a JSON object, which JavaScript reads as a literal. The settings begin with
// "largeMessageChars":131072. Dumping them as JSON also quotes and escapes the token.
std::string bridge_script(std::string_view token)
{
    nlohmann::json const settings { { "largeMessageChars", large_message_chars }, { "token", token },
        { "uploadPieceChars", upload_piece_chars } };
    return "(" + std::string(bridge_script_source()) + ")(window, " + settings.dump() + ");";
}

// Filled by Builder::build and then kept at one heap address until the App goes. The signal
// handlers, the scheme handler and the responders hold plain pointers or references to
// `transfers`, so it must not move or be replaced.
struct App::Private {
    std::vector<Plugin> plugins;
    std::function<Result<Done>(App&)> setup;
    InvokeHandler invoke;
    std::function<void(App&)> app_ready;
    // Turns on the test hooks and, for the window labelled "main", the automation option.
    bool automation = false;

    GObjectPtr<WebKitWebContext> web_context;
    std::vector<std::unique_ptr<Window>> windows;

    // "plugin:event|listen" answers an id, but nothing is kept per listener: every event goes to
    // the page, which routes it to its own handlers (App::emit).
    std::int64_t next_listener = 1;   // main thread only

    BridgeTransfers transfers { secure_random_hex };   // main thread only
};

// The page's messages, checked and routed. Main thread only, except `route` for a message read
// on the command lane.
struct AppBridge {
    static void on_message(App& app, Window& window, std::string const& page_uri, JSCValue* value,
        WebKitScriptMessageReply* reply);
    static void route(App& app, Window& window, CommandCall call);
    static void route_plugin(App& app, std::string const& key, CommandCall& call);
    static void event_plugin(App& app, std::string_view command, CommandCall& call);
    static gboolean on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
        gpointer app) noexcept;
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer app) noexcept;
};

// The one answer to the message of `page`: handed to the main thread, where the reply is sent. A
// large answer is kept for the bridge to read through the app:// scheme (webapp/bridge_names.h),
// unless that page is gone.
static CommandResponder make_responder(std::string command, JSCValue* value, WebKitScriptMessageReply* reply,
    BridgeTransfers& transfers, PageKey page)
{
    // References of our own to the reply and the page's script context, taken here and given
    // back by the main-thread task that answers: the responder may be answered and dropped on
    // a pool thread, where WebKit's objects must not be released.
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    // `page` is the key from the time the message arrived. If the window has moved to another page
    // when the answer comes, the answer is not kept for the newcomer.
    return CommandResponder(std::move(command), [reply, js, &transfers, page](CommandReply answer) {
        platform::run_on_main([reply, js, &transfers, page, answer = std::move(answer)]() mutable {
            // These two owners adopt the references taken above, so each is given back exactly
            // once when this task ends, on the main thread, whichever branch replies.
            GObjectPtr<JSCContext> const held_context(js);
            Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref> const held_reply(reply);
            // Only resolved answers take the detour. One of 262144 bytes or more is replaced by
            // its short marker, while one byte less is sent as it is; a rejection is always sent
            // directly. The swap comes before the test below because a page that is gone turns the
            // answer into a rejection.
            if (answer.resolved && answer.text.size() >= large_answer_bytes) {
                auto marker = transfers.keep_answer(page, std::move(answer.text));
                answer = marker ? CommandReply::resolve(std::move(*marker)) : CommandReply::reject("the page that asked is gone");
            }
            if (answer.resolved) {
                GObjectPtr<JSCValue> const result(jsc_value_new_string(js, answer.text.c_str()));
                webkit_script_message_reply_return_value(reply, result.get());
            } else {
                webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
            }
        });
    });
}

// Every path out of here either answers through a responder or hands the responder on with the
// call. The origin is judged from the address given with this message, so a call read later on the
// lane is still measured by the page that sent it.
void AppBridge::on_message(App& app, Window& window, std::string const& page_uri, JSCValue* value,
    WebKitScriptMessageReply* reply)
{
    auto& transfers = app.m_private->transfers;
    auto const page = transfers.page(window.web_view());
    if (!jsc_value_is_string(value)) {
        make_responder({}, value, reply, transfers, page).reject("the message is not JSON text");
        return;
    }
    char* raw = jsc_value_to_string(value);
    std::string text = raw ? raw : "";
    g_free(raw);
    auto origin = config::page_origin(page_uri);
    if (text.starts_with('#')) {
        // A large message, uploaded before: read on the command lane, whose order it keeps.
        auto uploaded = transfers.take_upload(page, text);
        if (!uploaded) {
            make_responder({}, value, reply, transfers, page).reject("the message has no command name");
            return;
        }
        // The responder is made here, on the main thread, while the message's value and reply are
        // at hand. Its command name is still empty, since the text has not been parsed. Sharing
        // the pair lets the closure be copied without copying the pieces or the one responder.
        auto box = std::make_shared<std::pair<std::vector<std::string>, CommandResponder>>(std::move(*uploaded),
            make_responder({}, value, reply, transfers, page));
        command_lane().submit([&app, &window, box, origin] {
            // Joining and parsing happen on the lane, so many megabytes of JSON do not hold up
            // drawing.
            auto message = read_command_message(BridgeTransfers::joined(std::move(box->first)));
            if (!message) {
                std::move(box->second).reject("the message has no command name");
                return;
            }
            // The responder gets its name before the next statement moves the name into the call.
            box->second.name_command(message->name);
            CommandCall call { .name = std::move(message->name),
                .args = std::move(message->args),
                .bytes_payload = false,
                .responder = std::move(box->second) };
            if (origin != config::PageOrigin::Local) {
                std::move(call.responder).reject(config::acl_rejection(call.name));
                return;
            }
            // Hooks and plugins use windows, the listener counter and other state of the main
            // thread, so they go back there. What remains reaches only the invoke handler in
            // `route`, which may run on this lane.
            if (is_test_hook(call.name) || call.name.starts_with("plugin:")) {
                auto held = std::make_shared<CommandCall>(std::move(call));
                platform::run_on_main([&app, &window, held] { route(app, window, std::move(*held)); });
                return;
            }
            route(app, window, std::move(call));
        });
        return;
    }
    // Read exactly as the dispatcher expects: integers too large for 64 bits keep their digits.
    auto message = read_command_message(text);
    if (!message) {
        make_responder({}, value, reply, transfers, page).reject("the message has no command name");
        return;
    }
    if (app.m_private->automation)
        note_message_arrival(message->name);
    // The name is copied first because the responder, initialised last, takes the original.
    // Members are initialised in the order written, so the copy is made before the move.
    CommandCall call { .name = message->name,
        .args = std::move(message->args),
        .bytes_payload = false,
        .responder = make_responder(std::move(message->name), value, reply, transfers, page) };
    // A page from elsewhere gets the same rejection as a forbidden command, before `route`, which
    // assumes a local page.
    if (origin != config::PageOrigin::Local) {
        std::move(call.responder).reject(config::acl_rejection(call.name));
        return;
    }
    route(app, window, std::move(call));
}

// A call from the application's own page: a test hook, a plugin command or a command.
void AppBridge::route(App& app, Window& window, CommandCall call)
{
    if (app.m_private->automation && is_test_hook(call.name)) {
        run_test_hook(window, call);
        return;
    }
    if (call.name.starts_with("plugin:")) {
        // Permission is decided before the arguments are looked at, so a forbidden call is told
        // only that it is forbidden. The window's label is part of the decision: the same command
        // may be allowed in one window and not in another.
        if (!app.m_context.authority.allows(call.name, config::PageOrigin::Local, window.label())) {
            std::move(call.responder).reject(config::acl_rejection(call.name));
            return;
        }
        // A discarded value is what the JSON library gives for text it could not parse. Plugins
        // are spared it here; the invoke handler below gets the arguments unchecked.
        if (call.args.is_discarded()) {
            std::move(call.responder).reject(invalid_args_text(call.name, "args", "the arguments are not valid JSON"));
            return;
        }
        route_plugin(app, call.name, call);
        return;
    }
    auto& invoke = app.m_private->invoke;
    if (!invoke) {
        std::move(call.responder).reject(command_not_found_text(call.name));
        return;
    }
    invoke(app, std::move(call));
}

// `key` is the call's own name, and the views cut from it point into that string, so the call must
// not be moved or renamed while they are in use.
void AppBridge::route_plugin(App& app, std::string const& key, CommandCall& call)
{
    // "plugin:<name>|<command>"
    std::string_view rest = std::string_view(key).substr(7);
    // For "plugin:event|listen" the rest is "event|listen" and the bar is at 5, giving the name
    // "event" and the command "listen". Only the first bar divides; a later one stays in the
    // command.
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) {
        std::move(call.responder).reject(command_not_found_text(key));
        return;
    }
    auto name = rest.substr(0, bar);
    auto command = rest.substr(bar + 1);
    // Tested before the list, so a registered plugin named "event" would never be called.
    if (name == "event") {
        event_plugin(app, command, call);
        return;
    }
    // The first plugin of that name takes the call and must answer it, even for a command it does
    // not know.
    for (auto const& plugin : app.m_private->plugins) {
        if (plugin.name == name) {
            plugin.handle(app, command, call);
            return;
        }
    }
    std::move(call.responder).reject(command_not_found_text(key));
}

void AppBridge::event_plugin(App& app, std::string_view command, CommandCall& call)
{
    auto& p = *app.m_private;
    auto const& args = call.args;
    if (command == "listen" || command == "unlisten") {
        // `contains` is false for anything but an object, so null or an array is rejected here
        // too. It must come first: reading a missing key of a constant JSON value is undefined.
        if (!args.contains("event") || !args["event"].is_string()) {
            std::move(call.responder).reject(invalid_args_text(command, "event", "expected a string"));
            return;
        }
        auto event = args["event"].get<std::string>();
        if (!is_valid_event_name(event)) {
            std::move(call.responder).reject(invalid_args_text(command, "event",
                "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
            return;
        }
        if (command == "listen") {
            // The first listener gets 1, the next 2. Numbers are not reused, since "unlisten"
            // gives none back.
            std::move(call.responder).resolve(compact_json(p.next_listener++));
            return;
        }
        if (!args.contains("eventId") || !args["eventId"].is_number_integer()) {
            std::move(call.responder).reject(invalid_args_text(command, "eventId", "expected an integer"));
            return;
        }
        // With no listener stored there is nothing to remove, so any integer id is accepted, even
        // one never handed out.
        std::move(call.responder).resolve("null");
        return;
    }
    std::move(call.responder).reject(command_not_found_text("plugin:event|" + std::string(command)));
}

gboolean AppBridge::on_automation_started(
    WebKitWebContext*, WebKitAutomationSession* session, gpointer data) noexcept
{
    auto* app = static_cast<App*>(data);
    auto const& info = app->m_context.product_info;
    Owned<WebKitApplicationInfo, webkit_application_info_unref> const application(webkit_application_info_new());
    webkit_application_info_set_name(application.get(), info.name.c_str());
    webkit_application_info_set_version(application.get(), static_cast<guint64>(info.version.major),
        static_cast<guint64>(info.version.minor), static_cast<guint64>(info.version.patch));
    webkit_automation_session_set_application_info(session, application.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
    return FALSE;
}

// The automation session drives the main window's own view; it never opens another.
WebKitWebView* AppBridge::on_automation_create_view(WebKitAutomationSession*, gpointer data) noexcept
{
    auto* app = static_cast<App*>(data);
    auto* window = app->window("main");
    // Null when no window labelled "main" was created or when the windows have been closed.
    return window ? window->web_view() : nullptr;
}

Plugin shell_plugin()
{
    return Plugin { "shell", [](App&, std::string_view command, CommandCall& call) {
                       if (command != "open") {
                           std::move(call.responder).reject(command_not_found_text("plugin:shell|" + std::string(command)));
                           return;
                       }
                       auto const& args = call.args;
                       if (!args.contains("path") || !args["path"].is_string()) {
                           std::move(call.responder).reject(invalid_args_text(command, "path", "expected a string"));
                           return;
                       }
                       auto path = args["path"].get<std::string>();
                       // The scope is checked before the system sees the address, since the launch
                       // below starts whatever handler is registered for it.
                       if (!config::shell_open_allowed(path)) {
                           std::move(call.responder).reject("the address is outside the shell open scope");
                           return;
                       }
                       GError* error = nullptr;
                       if (!g_app_info_launch_default_for_uri(path.c_str(), nullptr, &error)) {
                           // The text is copied before the error that owns it is freed. The fixed
                           // words serve when the failure came without an error, and clearing a
                           // null error does nothing.
                           std::string message = error ? error->message : "cannot open the address";
                           g_clear_error(&error);
                           std::move(call.responder).reject(message);
                           return;
                       }
                       std::move(call.responder).resolve("null");
                   } };
}

// `transfers` is still alive while the views go, as their signal handlers point to it. The test
// covers an App that was given no private state.
App::~App()
{
    if (m_private) {
        // The windows' views go before the context they were made in.
        m_private->windows.clear();
        m_private->web_context.reset();
    }
}

Window* App::window(std::string_view label) const
{
    for (auto const& window : m_private->windows) {
        if (window->label() == label)
            return window.get();
    }
    return nullptr;
}

// The name and payload are put in the task because it may run after the caller's strings are gone.
// Without a "main" window the event is dropped for every window, so events that arrive after
// close_windows do nothing.
void App::emit(std::string_view event, std::string payload_json)
{
    platform::run_on_main([this, event = std::string(event), payload = std::move(payload_json)] {
        if (!is_valid_event_name(event) || !window("main"))
            return;
        for (auto const& window : m_private->windows)
            window->deliver_event(event, payload);
    });
}

void App::app_ready()
{
    platform::run_on_main([this] {
        if (m_private->app_ready)
            m_private->app_ready(*this);
    });
}

void App::close_windows()
{
    m_private->windows.clear();
}

void App::hide_windows()
{
    for (auto const& window : m_private->windows)
        gtk_widget_hide(GTK_WIDGET(window->gtk_window()));
    // Sends the hide requests to the display now. Otherwise they could wait for the main loop, and
    // the windows would stay visible if the caller keeps the thread busy.
    if (auto* display = gdk_display_get_default())
        gdk_display_flush(display);
}

void App::spawn(std::function<void()> task)
{
    task_pool().submit(std::move(task));
}

// The order matters: the setup hook may look up windows, so they come first, and gtk_main starts
// only once setup has succeeded. A failed setup returns 101 with the windows still existing.
int App::run()
{
    auto& p = *m_private;
    for (auto const& settings : m_context.config.app.windows) {
        if (!settings.create)
            continue;
        WindowOptions options { settings, m_context.default_window_icon, p.automation && settings.label == "main",
            bridge_script(p.transfers.token()) };
        p.windows.push_back(create_window(p.web_context.get(), options,
            [this](Window& window, std::string const& uri, JSCValue* value, WebKitScriptMessageReply* reply) {
                AppBridge::on_message(*this, window, uri, value, reply);
            }));
        // What was kept for a page goes with it.
        auto* view = p.windows.back()->web_view();
        // Both signals are needed to release a page's transfers: one for a page that is replaced,
        // the other for a page whose process ends.
        g_signal_connect(view, "load-changed", G_CALLBACK(on_page_load), &p.transfers);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_page_process_ended), &p.transfers);
    }
    if (p.setup) {
        auto done = p.setup(*this);
        if (!done) {
            std::cerr << "error while running application: " << done.error().what << '\n';
            return 101;
        }
    }
    gtk_main();
    return 0;
}

// Plugins are searched in the order they are added. The other setters replace their earlier value
// instead.
Builder& Builder::plugin(Plugin plugin)
{
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(std::function<Result<Done>(App&)> hook)
{
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler)
{
    m_invoke = std::move(handler);
    return *this;
}

Builder& Builder::on_app_ready(std::function<void(App&)> handler)
{
    m_app_ready = std::move(handler);
    return *this;
}

Builder& Builder::allow_automation(bool allowed)
{
    m_automation = allowed;
    return *this;
}

// Moves the plugins and handlers out of the builder, so one builder serves for one App. On an
// error the half-made App is destroyed on return.
Result<std::shared_ptr<App>> Builder::build(config::AppContext context)
{
    if (!platform::on_main_thread())
        return Error { "the application must be built on the main thread" };
    // The constructor is private to App and its friends, which std::make_shared is not, so the
    // object is created here directly.
    std::shared_ptr<App> app(new App());
    app->m_states.set_app(app);
    app->m_context = std::move(context);
    app->m_private = std::make_unique<App::Private>();
    auto& p = *app->m_private;
    p.plugins = std::move(m_plugins);
    p.setup = std::move(m_setup);
    p.invoke = std::move(m_invoke);
    p.app_ready = std::move(m_app_ready);
    p.automation = m_automation;

    p.web_context.reset(webkit_web_context_new());
    if (!p.web_context)
        return Error { "cannot create the web context" };
    // Registered before any window exists, so the first page load already finds the scheme. The
    // captured pointer stays valid because the private state lives on the heap, apart from the
    // pointers that own it.
    register_app_scheme(p.web_context.get(), app->m_context.assets,
        [transfers = &p.transfers](WebKitURISchemeRequest* request, std::string const& policy) {
            serve_bridge_request(*transfers, request, policy);
        });
    if (p.automation) {
        webkit_web_context_set_automation_allowed(p.web_context.get(), TRUE);
        // Connected before `run` creates the windows. The handler gets a plain pointer, which does
        // not keep the App alive.
        g_signal_connect(p.web_context.get(), "automation-started",
            G_CALLBACK(AppBridge::on_automation_started), app.get());
    }
    return app;
}

}
