#include "main/app_setup.h"

#include "common/events.h"
#include "config/permissions.h"
#include "db/connection.h"
#include "db/damage.h"
#include "main/dispatch.h"
#include "platform/data_dir.h"
#include "platform/error_dialog_gtk.h"
#include "platform/main_thread.h"
#include "platform/owned.h"
#include "platform/startup_trace.h"
#include "webapp/app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>

namespace varno::main {

namespace {

void emit_backend_ready(webapp::App& app)
{
    app.emit(events::backend_ready, "null");
}

// The page's background as the last start showed it, so that the next one paints its window in
// the same colour before the page does (no light flash in a dark theme).
std::filesystem::path background_path() { return platform::app_data_dir() / "window-background"; }

std::optional<config::Rgba> parse_hex_colour(std::string_view text)
{
    unsigned red = 0, green = 0, blue = 0;
    char tail = 0;
    std::string const owned(text);
    if (owned.size() != 7 || std::sscanf(owned.c_str(), "#%2x%2x%2x%c", &red, &green, &blue, &tail) != 3)
        return std::nullopt;
    return config::Rgba { static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue), 255 };
}

// "rgb(r, g, b)" as getComputedStyle writes an opaque colour; anything else gives nothing.
std::optional<config::Rgba> parse_css_rgb(std::string const& text)
{
    unsigned red = 0, green = 0, blue = 0;
    char close = 0;
    if (std::sscanf(text.c_str(), "rgb(%u, %u, %u%c", &red, &green, &blue, &close) != 4 || close != ')'
        || red > 255 || green > 255 || blue > 255)
        return std::nullopt;
    return config::Rgba { static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue), 255 };
}

void keep_background(config::Rgba colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    if (stored_window_background() == colour)
        return;
    std::ofstream out(background_path(), std::ios::trunc);
    out << text << '\n';
}

void close_splash_once(webapp::App& app)
{
    auto* closer = app.states().get<SplashCloser>();
    if (!closer) {
        std::cerr << "state not managed: SplashCloser\n";
        std::fflush(stderr);
        std::_Exit(101);
    }
    std::lock_guard lock(closer->mutex);
    if (closer->callback) {
        auto close = std::move(*closer->callback);
        closer->callback.reset();
        close();
    }
}

void show_data_file_dialog(std::filesystem::path const& file, std::string const& reason)
{
    platform::show_error_dialog("تعذّر فتح ملف البيانات.\nThe data file cannot be opened.",
        file.string() + "\n\n" + reason + "\n\nلم يتغيّر شيء في الملف.\nNothing in the file was changed.");
}

// Start-up cannot go on without its data files: before it ends, the author sees why and where,
// in both of the program's languages, in the one window left. Nothing has been written to the
// file.
Error refuse_data_file(webapp::App& app, std::filesystem::path const& file, Error error)
{
    // The dialog's loop would otherwise load the page, which would show the main window and
    // call commands that find no database.
    app.close_windows();
    close_splash_once(app);
    show_data_file_dialog(file, error.what);
    return error;
}

// The first damage met in a data file after start-up (db/damage.h).
struct DamageMet {
    std::mutex mutex;
    bool met = false;
    std::string file;
    std::string reason;
    bool told = false;     // main thread only
};

DamageMet& damage_met()
{
    static DamageMet met;
    return met;
}

// Main thread, once: the author sees where the damage is and what the program did, and the
// program ends with 101, as a damaged file at start ends it. No connection to the file writes
// any more; the windows leave the screen at once. Called from the main loop, or after it
// has ended (end_if_damage_met).
void tell_damage(webapp::App& app)
{
    auto& met = damage_met();
    if (std::exchange(met.told, true))
        return;
    std::string file;
    std::string reason;
    {
        std::lock_guard lock(met.mutex);
        file = met.file;
        reason = met.reason;
    }
    app.hide_windows();
    auto const name = std::filesystem::path(file).filename().string();
    platform::show_error_dialog("ملف البيانات تالف.\nThe data file is damaged.",
        file + "\n\n" + name + ": " + reason
            + "\n\nتوقّف البرنامج عن الكتابة في الملف حين وجد التلف، ويتركه كما هو."
              "\nThe program stopped writing to the file when it found the damage and leaves it as it is.");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(101);
}

// Any thread: the first damage is told on stderr at once, then by the dialog on the main thread.
void on_damage(webapp::App& app, std::string const& file, std::string const& reason)
{
    auto& met = damage_met();
    {
        std::lock_guard lock(met.mutex);
        if (std::exchange(met.met, true))
            return;
        met.file = file;
        met.reason = reason;
        std::cerr << "a damaged data file: " << file << ": " << reason << '\n';
        std::fflush(stderr);
    }
    platform::run_on_main([&app] { tell_damage(app); });
}

// The splash stays until the shown page has drawn its content, or this long at most.
constexpr guint splash_overlap_ms = 1500;

void show_then_close_splash(webapp::App& app)
{
    auto* window = app.window("main");
    if (!window) {
        close_splash_once(app);
        return;
    }
    window->show_animated(200);
    window->show();
    window->focus();
    // A hidden page draws nothing: its first frames come only now, and the page mounts its
    // content after "app_ready". The splash covers the wait.
    g_timeout_add(splash_overlap_ms, [](gpointer data) noexcept -> gboolean {
        close_splash_once(*static_cast<webapp::App*>(data));
        return G_SOURCE_REMOVE;
    }, &app);
    // Frames until one starts with the page's content in place, then one more.
    constexpr char after_content_drawn[] =
        "await new Promise(done => { const wait = () => requestAnimationFrame("
        "() => document.querySelector('#app > *') ? requestAnimationFrame(done) : wait()); wait(); });";
    webkit_web_view_call_async_javascript_function(window->web_view(), after_content_drawn, -1, nullptr, nullptr,
        nullptr, nullptr, [](GObject* view, GAsyncResult* result, gpointer data) noexcept {
            // Only the answer's arrival counts: its value is released at once.
            platform::GObjectPtr<JSCValue> {
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr) };
            platform::startup_trace("page-drawn");
            close_splash_once(*static_cast<webapp::App*>(data));
        }, &app);
}

// The page's background colour, asked as soon as the page has loaded (its first style sheet is
// inline in the page), so that "app_ready" can show the window without a round trip.
struct PageBackground {
    enum class State { Unasked, Asked, Known };
    State state = State::Unasked;
    bool show_when_known = false;
};

void ask_page_background(webapp::App& app)
{
    auto* window = app.window("main");
    auto* background = app.states().get<PageBackground>();
    if (!window || !background)
        return;
    background->state = PageBackground::State::Asked;
    webkit_web_view_evaluate_javascript(window->web_view(), "getComputedStyle(document.body).backgroundColor", -1,
        nullptr, nullptr, nullptr, [](GObject* view, GAsyncResult* result, gpointer data) noexcept {
            auto& app = *static_cast<webapp::App*>(data);
            try {
                platform::GObjectPtr<JSCValue> const value(
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
                if (value) {
                    char* text = jsc_value_is_string(value.get()) ? jsc_value_to_string(value.get()) : nullptr;
                    auto colour = text ? parse_css_rgb(text) : std::nullopt;
                    g_free(text);
                    if (auto* window = app.window("main"); window && colour) {
                        window->set_background(*colour);
                        keep_background(*colour);
                    }
                }
            } catch (std::exception const& e) {
                std::cerr << "app_ready: background: " << e.what() << '\n';
            }
            auto* background = app.states().get<PageBackground>();
            if (!background)
                return;
            background->state = PageBackground::State::Known;
            if (std::exchange(background->show_when_known, false))
                show_then_close_splash(app);
        }, &app);
}

void on_page_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept
{
    char const* uri = webkit_web_view_get_uri(view);
    if (event != WEBKIT_LOAD_FINISHED || !uri || config::page_origin(uri) != config::PageOrigin::Local)
        return;
    auto& app = *static_cast<webapp::App*>(data);
    if (auto* background = app.states().get<PageBackground>(); background && background->state != PageBackground::State::Asked)
        ask_page_background(app);
}

}

std::optional<config::Rgba> stored_window_background()
{
    std::ifstream in(background_path());
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    return parse_hex_colour(line);
}

Result<Done> app_setup(webapp::App& app, std::shared_ptr<SplashCloser> closer)
{
    app.states().manage(std::move(closer));

    auto novels = db::open_novels_db();
    if (!novels)
        return refuse_data_file(app, platform::app_data_dir() / "novels.db", novels.error());
    auto chat = db::open_chat_db();
    if (!chat)
        return refuse_data_file(app, platform::app_data_dir() / "chat.db", chat.error());
    app.states().manage(std::make_shared<db::NovelsDb>(std::move(*novels)));
    app.states().manage(std::make_shared<db::ChatDb>(std::move(*chat)));
    db::set_damage_handler([&app](std::string const& file, std::string const& reason) { on_damage(app, file, reason); });
    app.states().manage(std::make_shared<PageBackground>());
    if (auto* window = app.window("main"))
        g_signal_connect(window->web_view(), "load-changed", G_CALLBACK(on_page_load), &app);

    app.spawn([&app] { emit_backend_ready(app); });
    return Done {};
}

void app_ready(webapp::App& app)
{
    auto* window = app.window("main");
    if (!window || window->is_visible()) {
        close_splash_once(app);
        if (window) {
            window->show();
            window->focus();
        }
        return;
    }
    auto* background = app.states().get<PageBackground>();
    if (!background) {
        show_then_close_splash(app);
        return;
    }
    // The window takes the page's background before it shows, so that what shows before the
    // page's first frame has the theme's colour. Asked when the page loaded; asked now if not.
    if (background->state == PageBackground::State::Known) {
        show_then_close_splash(app);
        return;
    }
    background->show_when_known = true;
    if (background->state == PageBackground::State::Unasked)
        ask_page_background(app);
}

void end_if_damage_met(webapp::App& app)
{
    bool met = false;
    {
        std::lock_guard lock(damage_met().mutex);
        met = damage_met().met;
    }
    if (met)
        tell_damage(app);
}

void invoke_command(webapp::App& app, CommandCall call)
{
    dispatch_or_reject(std::move(call), app.states());
}


}
