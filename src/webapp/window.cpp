/*
 * Hosts the application's page in a GTK window and carries traffic both ways between that page and
 * the backend. Script messages reach on_message and go on to the sink; events enter through
 * deliver_event and wait in a queue until on_load_changed sees a local page finish loading.
 * m_page_ready links these paths: loading, event delivery, closing and the handling of an ended
 * web process all read or write it. The static callbacks get the WindowImpl as their user data, so
 * the destructor detaches them before the object goes. Nothing is locked, so calls belong on the
 * GTK main thread.
 */
#include "common/events.h"
#include "config/permissions.h"
#include "platform/error_dialog_gtk.h"
#include "platform/owned.h"
#include "platform/startup_trace.h"
#include "webapp/bridge_names.h"
#include "webapp/close_guard.h"
#include "webapp/find_bar.h"
#include "webapp/internal.h"
#include "webapp/zoom.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <utility>

namespace varno::webapp {

using platform::GObjectPtr;
using platform::Owned;
using platform::sink_gobject;

namespace {

// Only the application's own pages may be shown: every navigation elsewhere is refused.
bool is_allowed_navigation(char const* uri)
{
    // A null address is refused before page_origin sees it.
    return uri && config::page_origin(uri) == config::PageOrigin::Local;
}

// Owns the window, the view and their helpers. The static callbacks are noexcept because an
// exception must not unwind through the C frames of GLib that call them.
class WindowImpl final : public Window {
public:
    WindowImpl(WebKitWebContext* context, WindowOptions const& options, MessageSink sink);
    ~WindowImpl() override;

    std::string const& label() const override { return m_label; }
    GtkWindow* gtk_window() const override { return m_window.get(); }
    WebKitWebView* web_view() const override { return m_view.get(); }
    // Reads GTK's visible flag, which show() sets at once; it does not say that the window is
    // already mapped on screen.
    bool is_visible() const override { return gtk_widget_get_visible(GTK_WIDGET(m_window.get())); }
    void show_animated(int milliseconds) override;
    void show() override;
    void focus() override;
    void set_background(config::Rgba colour) override;
    void deliver_event(std::string const& event, std::string const& payload_json) override;
    FindBar& find_bar() override { return *m_find_bar; }

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
        WebKitScriptMessageReply* reply, gpointer self) noexcept;
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
        WebKitPolicyDecisionType type, gpointer self) noexcept;
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
    static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self) noexcept;
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self) noexcept;
    static gboolean on_grow_tick(GtkWidget*, GdkFrameClock* clock, gpointer self) noexcept;
    static gboolean on_close(GtkWidget*, GdkEvent*, gpointer self) noexcept;
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
        gpointer self) noexcept;

    void reload_after_end();
    void tell_page_keeps_ending();

    void call_event_function(std::string const& event, std::string const& payload_json);
    void set_revealed(double progress);

    std::string m_label;
    // The full address of the start page, kept because reload_after_end loads it again.
    std::string m_url;
    bool m_zoom_hotkeys = false;
    MessageSink m_sink;
    GObjectPtr<GtkWindow> m_window;
    GObjectPtr<WebKitWebView> m_view;
    GObjectPtr<WebKitUserContentManager> m_content;
    // Null until the first set_background; later calls refill the same provider.
    GObjectPtr<GtkCssProvider> m_background_css;
    // True from the finished load of a local page until the next load starts or the web process
    // ends. While it is false, deliver_event queues.
    bool m_page_ready = false;
    // Name and JSON payload of events that came while no page was ready, oldest first, so the page
    // gets them in the order they were delivered.
    std::deque<std::pair<std::string, std::string>> m_pending_events;
    std::unique_ptr<FindBar> m_find_bar;
    std::unique_ptr<ZoomControl> m_zoom;
    std::unique_ptr<CloseGuard> m_close_guard;
    gint64 m_reloaded_at_us = 0;   // when the page was last loaded again after its process ended
    // Frame clock time of the animation's first tick, in microseconds; 0 means that no tick has
    // come yet.
    gint64 m_grow_start = 0;
    int m_grow_duration_us = 0;
    // Id of the running tick callback, or 0 when there is none. show_animated uses it to avoid a
    // second callback and the destructor to remove a live one.
    guint m_grow_tick = 0;
};

WindowImpl::WindowImpl(WebKitWebContext* context, WindowOptions const& options, MessageSink sink)
    : m_label(options.settings.label)
    , m_url(std::string(config::app_page_prefix) + options.settings.url)
    , m_zoom_hotkeys(options.settings.zoom_hotkeys_enabled)
    , m_sink(std::move(sink))
{
    auto const& settings = options.settings;
    m_content.reset(webkit_user_content_manager_new());
    // Connected before the handler is registered, so no message can arrive without a listener. The
    // handler's name is the signal's detail and has to match the name registered below.
    g_signal_connect(m_content.get(),
        (std::string("script-message-with-reply-received::") + message_handler_name).c_str(),
        G_CALLBACK(on_message), this);
    // Commands come only from the top frame of our own page: the handler lives in a script
    // world that only the bridge script joins, and that script runs in the top frame alone.
    webkit_user_content_manager_register_script_message_handler_with_reply(
        m_content.get(), message_handler_name, bridge_world_name);
    // A null-terminated list of patterns: the bridge script is injected only into pages under this
    // origin.
    char const* const bridge_pages[] = { "app://localhost/*", nullptr };
    Owned<WebKitUserScript, webkit_user_script_unref> const bridge(webkit_user_script_new_for_world(
        options.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world_name, bridge_pages, nullptr));
    webkit_user_content_manager_add_script(m_content.get(), bridge.get());

    GObjectPtr<WebKitSettings> const web_settings(webkit_settings_new());
    webkit_settings_set_enable_javascript(web_settings.get(), !settings.javascript_disabled);
    webkit_settings_set_enable_developer_extras(web_settings.get(), settings.devtools.value_or(false));
    if (settings.user_agent)
        webkit_settings_set_user_agent(web_settings.get(), settings.user_agent->c_str());
    // Our pages are text and forms: drawing them without the GL compositor puts the first frame
    // on screen as the window maps, where the compositor's start takes half a second and more
    // (the window showed only its background meanwhile). On software GL it also spares the page
    // the compositor's shader compiling, which held its frames for a few hundred milliseconds at
    // its first changes. Automation draws the same way (its screenshots are a test hook's).
    webkit_settings_set_hardware_acceleration_policy(web_settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // The context, the content manager and the automation flag can only be given while the view is
    // constructed, hence g_object_new with properties instead of setters afterwards. A new widget
    // has a floating reference, unlike the content manager and the settings above, so it is taken
    // over through sink_gobject.
    m_view = sink_gobject(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
        "user-content-manager", m_content.get(), "settings", web_settings.get(),
        "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr)));
    g_signal_connect(m_view.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view.get(), "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    // The page (or an automation session) closing the view closes the window.
    g_signal_connect(m_view.get(), "close", G_CALLBACK(+[](WebKitWebView*, gpointer) noexcept { gtk_main_quit(); }), nullptr);
    // The web process starts with the first load: at once, and the rest of the window is built
    // while it starts (the load's signals come from the main loop, after this constructor).
    webkit_web_view_load_uri(m_view.get(), m_url.c_str());

    m_find_bar = std::make_unique<FindBar>(m_view.get());
    m_zoom = std::make_unique<ZoomControl>(m_view.get());

    m_window = sink_gobject(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    // set_background's style rule selects the window by this name; if the two differ, the window
    // keeps the theme's background.
    gtk_widget_set_name(GTK_WIDGET(m_window.get()), "varno-window");
    // Needs both the window and the view, so it comes after them. The callback it gets is what
    // ends the main loop when a close goes through.
    m_close_guard = std::make_unique<CloseGuard>(m_window.get(), m_view.get(), [] { gtk_main_quit(); });
    gtk_window_set_title(m_window.get(), settings.title.c_str());
    gtk_window_set_default_size(m_window.get(), static_cast<int>(settings.width), static_cast<int>(settings.height));
    // One minimum may be set without the other; the missing side counts as 0. With neither set, no
    // hint is given at all.
    if (settings.min_width || settings.min_height) {
        GdkGeometry geometry {};
        geometry.min_width = static_cast<int>(settings.min_width.value_or(0));
        geometry.min_height = static_cast<int>(settings.min_height.value_or(0));
        gtk_window_set_geometry_hints(m_window.get(), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(m_window.get(), settings.resizable);
    gtk_window_set_decorated(m_window.get(), settings.decorations);
    gtk_window_set_keep_above(m_window.get(), settings.always_on_top);
    gtk_window_set_skip_taskbar_hint(m_window.get(), settings.skip_taskbar);
    gtk_window_set_accept_focus(m_window.get(), settings.focusable);
    if (settings.center)
        gtk_window_set_position(m_window.get(), GTK_WIN_POS_CENTER);
    if (settings.maximized)
        gtk_window_maximize(m_window.get());
    if (settings.fullscreen)
        gtk_window_fullscreen(m_window.get());
    if (settings.background_color)
        set_background(*settings.background_color);
    // Four bytes per pixel, rows without padding: a 32 by 32 icon needs at least 32 * 32 * 4 =
    // 4096 bytes. A shorter buffer is skipped, since the pixbuf would read past its end, and the
    // window then has no icon of its own.
    if (options.icon.width > 0 && options.icon.rgba.size() >= std::size_t(options.icon.width) * options.icon.height * 4) {
        GObjectPtr<GdkPixbuf> const icon(gdk_pixbuf_new_from_data(options.icon.rgba.data(), GDK_COLORSPACE_RGB,
            TRUE, 8, static_cast<int>(options.icon.width), static_cast<int>(options.icon.height),
            static_cast<int>(options.icon.width * 4), nullptr, nullptr));
        gtk_window_set_icon(m_window.get(), icon.get());
    }
    // A GtkWindow holds a single child, and here that is the find bar's widget.
    gtk_container_add(GTK_CONTAINER(m_window.get()), m_find_bar->widget());
    // Showing a window does not show the widgets inside it, so the view needs its own call.
    gtk_widget_show(GTK_WIDGET(m_view.get()));
    g_signal_connect(m_view.get(), "scroll-event", G_CALLBACK(on_scroll), this);
    // Connected to the window, whose handler runs before GTK passes the key to the focused widget;
    // the find bar and the zoom thus see a key before the page does.
    g_signal_connect(m_window.get(), "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(m_window.get(), "map-event", G_CALLBACK(on_map), this);
    g_signal_connect(m_window.get(), "delete-event", G_CALLBACK(on_close), this);
    // Realised now, while the web process starts, rather than when the window is first shown.
    gtk_widget_realize(GTK_WIDGET(m_window.get()));

    // A virtual call from a constructor, which is sound here: the class is final, so show() can
    // only be this one.
    if (settings.visible)
        show();
}

WindowImpl::~WindowImpl()
{
    // First: its question is a dialog over the window.
    m_close_guard.reset();
    // A tick callback is not a signal handler, so the disconnect calls below would leave it
    // running with a dangling pointer.
    if (m_grow_tick)
        gtk_widget_remove_tick_callback(GTK_WIDGET(m_window.get()), m_grow_tick);
    // Handlers go before the widget is destroyed, as destruction can emit signals and would call
    // back into a half-dismantled object.
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
    // GTK keeps its own reference to a toplevel window, so dropping ours would not close it; it
    // has to be destroyed explicitly.
    gtk_widget_destroy(GTK_WIDGET(m_window.get()));
    // Our references go before those of the find bar, the zoom and the close guard.
    m_window.reset();
    m_view.reset();
    m_content.reset();
    m_background_css.reset();
}

gboolean WindowImpl::on_message(WebKitUserContentManager*, JSCValue* value,
    WebKitScriptMessageReply* reply, gpointer data) noexcept
{
    auto* self = static_cast<WindowImpl*>(data);
    try {
        char const* uri = webkit_web_view_get_uri(self->m_view.get());
        // The sink gets the view's current address along with the message, or an empty string when
        // the view has none. The reply object goes with it, so the sink is the one to answer
        // unless it throws.
        self->m_sink(*self, uri ? uri : "", value, reply);
    } catch (std::exception const& e) {
        std::cerr << "webapp: message failed: " << e.what() << '\n';
        // Turns the failure into a rejected promise in the page, which would otherwise get no
        // answer from this path.
        webkit_script_message_reply_return_error_message(reply, e.what());
    }
    return TRUE;
}

gboolean WindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
    WebKitPolicyDecisionType type, gpointer) noexcept
{
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto* request = webkit_navigation_action_get_request(action);
        if (is_allowed_navigation(webkit_uri_request_get_uri(request)))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Requests for another window, such as a link with a blank target, are refused whatever their
    // address, because the application has one window.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    // Other decisions, such as those about responses, are left to WebKit's default handling.
    default:
        return FALSE;
    }
}

void WindowImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept
{
    auto* self = static_cast<WindowImpl*>(data);
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
        // Events that arrive from here on are queued for the incoming page instead of being run in
        // the one being replaced.
        self->m_page_ready = false;
        if (event == WEBKIT_LOAD_COMMITTED)
            self->m_find_bar->close();    // its matches belonged to the page that went
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    // A load that ends on a missing or foreign address leaves the page not ready, and the queue
    // stays for a later local page.
    char const* uri = webkit_web_view_get_uri(view);
    if (!uri || config::page_origin(uri) != config::PageOrigin::Local)
        return;
    self->m_page_ready = true;
    self->m_close_guard->page_loaded();
    platform::startup_trace("page-loaded");
    // Each event is moved out and removed before it is sent, so the queue never holds one that was
    // already handed over.
    while (!self->m_pending_events.empty()) {
        auto [event_name, payload] = std::move(self->m_pending_events.front());
        self->m_pending_events.pop_front();
        self->call_event_function(event_name, payload);
    }
}

gboolean WindowImpl::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) noexcept
{
    auto* self = static_cast<WindowImpl*>(data);
    // The find bar has first claim on a key, even with the zoom hotkeys turned off. Returning TRUE
    // keeps the key from the page.
    if (self->m_find_bar->on_key(*event))
        return TRUE;
    return self->m_zoom_hotkeys && self->m_zoom->on_key(*event);
}

gboolean WindowImpl::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) noexcept
{
    auto* self = static_cast<WindowImpl*>(data);
    return self->m_zoom_hotkeys && self->m_zoom->on_scroll(*event);
}

gboolean WindowImpl::on_map(GtkWidget*, GdkEvent*, gpointer data) noexcept
{
    auto* self = static_cast<WindowImpl*>(data);
    platform::startup_trace((self->m_label + "-window-shown").c_str());
    return FALSE;
}

gboolean WindowImpl::on_close(GtkWidget*, GdkEvent*, gpointer data) noexcept
{
    // Closing the only window quits the application, once the page has nothing unsaved.
    auto* self = static_cast<WindowImpl*>(data);
    self->m_close_guard->request(self->m_page_ready);
    // TRUE stops GTK's default answer to a close request, which is to destroy the window; the
    // guard's callback decides the end instead.
    return TRUE;
}

// A page whose process ended is loaded again: it finds the author's place and says what
// happened (web/src/lib/shell/restart.svelte.ts). One that ends again this soon after is not
// reloaded without end: the author is told and chooses.
constexpr gint64 crash_loop_us = 30 * G_USEC_PER_SEC;

void WindowImpl::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
    gpointer data) noexcept
{
    auto* self = static_cast<WindowImpl*>(data);
    self->m_page_ready = false;
    // The application ended the process itself, so nothing is reloaded and nobody is asked.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    std::cerr << "webapp: the page's process ended ("
              << (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit" : "crashed") << ")\n";
    gint64 const now = g_get_monotonic_time();
    // The first end always reloads. With a reload at second 100, an end at 110 is within the 30
    // seconds and asks the author, while one at 140 reloads silently. The monotonic clock keeps
    // changes of the system time out of this.
    if (self->m_reloaded_at_us != 0 && now - self->m_reloaded_at_us < crash_loop_us) {
        self->tell_page_keeps_ending();
        return;
    }
    self->reload_after_end();
}

void WindowImpl::reload_after_end()
{
    // Stamped for a retry chosen in the dialog too, so another end within 30 seconds asks again.
    m_reloaded_at_us = g_get_monotonic_time();
    webkit_web_view_load_uri(m_view.get(), (m_url + "#restarted").c_str());
}

void WindowImpl::tell_page_keeps_ending()
{
    std::cerr << "webapp: the page's process ended again soon after it was restarted; not restarted\n";
    platform::ask_in_dialog(m_window.get(),
        "توقفت الصفحة مرة أخرى بعد إعادة تشغيلها بقليل.\nThe page stopped again soon after it was restarted.",
        "كل ما حُفظ قبل ذلك محفوظ. يمكنك إعادة المحاولة أو إغلاق البرنامج.\n"
        "Everything saved before is kept. You can try again or close the program.",
        "إعادة المحاولة / Try again", "إغلاق / Close",
        [this](bool again) {
            if (again)
                reload_after_end();
            else
                gtk_main_quit();
        });
}

// The window's shape: a rectangle at its centre, `progress` of its size; the whole window at 1.
void WindowImpl::set_revealed(double progress)
{
    // Without a realised window there is nothing to shape; show_animated realises it first for
    // this reason.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window.get()));
    if (!window)
        return;
    // A null region removes the shape entirely, so the window is not clipped to its present size
    // if it is resized later.
    if (progress >= 1.0) {
        gdk_window_shape_combine_region(window, nullptr, 0, 0);
        return;
    }
    int width = gdk_window_get_width(window);
    int height = gdk_window_get_height(window);
    // At least one pixel each way, so the region is never empty. For an 800 by 600 window, 0.5
    // gives 400 by 300 at (200, 150), and 0 gives a single pixel at (399, 299).
    cairo_rectangle_int_t shown { 0, 0, std::max(1, static_cast<int>(progress * width)),
        std::max(1, static_cast<int>(progress * height)) };
    shown.x = (width - shown.width) / 2;
    shown.y = (height - shown.height) / 2;
    cairo_region_t* region = cairo_region_create_rectangle(&shown);
    gdk_window_shape_combine_region(window, region, 0, 0);
    cairo_region_destroy(region);
}

gboolean WindowImpl::on_grow_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) noexcept
{
    auto* self = static_cast<WindowImpl*>(data);
    gint64 now = gdk_frame_clock_get_frame_time(clock);
    // Time counts from the first frame drawn, not from the call to show_animated, so a slow start
    // does not swallow the beginning of the animation.
    if (self->m_grow_start == 0)
        self->m_grow_start = now;
    double progress = std::min(1.0, double(now - self->m_grow_start) / self->m_grow_duration_us);
    // Fast at first, then slowing down: halfway through the time, 1 - 0.5^3 = 0.875 of the size is
    // shown. At progress 1 the value is exactly 1, which removes the shape.
    self->set_revealed(1.0 - std::pow(1.0 - progress, 3.0));
    if (progress < 1.0)
        return G_SOURCE_CONTINUE;
    // GTK drops the callback on G_SOURCE_REMOVE, so the id is cleared with it; the destructor
    // would otherwise remove an id that no longer exists.
    self->m_grow_tick = 0;
    return G_SOURCE_REMOVE;
}

// The window grows from its centre: its shape widens from a point to the whole window. The
// page keeps its full size throughout, so it is laid out and drawn once.
void WindowImpl::show_animated(int milliseconds)
{
    if (is_visible())
        return;
    // Zero or a negative duration shows the window at once, which also keeps a zero divisor out of
    // on_grow_tick. The shape is shrunk before show(), or the full window would flash for a frame.
    if (milliseconds > 0 && !m_grow_tick) {
        gtk_widget_realize(GTK_WIDGET(m_window.get()));
        set_revealed(0.0);
        m_grow_start = 0;
        m_grow_duration_us = milliseconds * 1000;
        m_grow_tick = gtk_widget_add_tick_callback(GTK_WIDGET(m_window.get()), on_grow_tick, this, nullptr);
    }
    show();
}

void WindowImpl::show()
{
    gtk_widget_show(GTK_WIDGET(m_window.get()));
}

void WindowImpl::set_background(config::Rgba colour)
{
    GdkRGBA rgba { colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0 };
    // The view paints its own background behind the page, so the view and the window around it
    // both need the colour. Channels from 0 to 255 become 0 to 1 here: an alpha of 128 gives about
    // 0.502.
    webkit_web_view_set_background_color(m_view.get(), &rgba);
    char css[160];
    std::snprintf(css, sizeof css, "#varno-window { background-color: rgba(%d,%d,%d,%.3f); }", colour.red,
        colour.green, colour.blue, colour.alpha / 255.0);
    if (!m_background_css) {
        m_background_css.reset(gtk_css_provider_new());
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(m_window.get())),
            GTK_STYLE_PROVIDER(m_background_css.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // Loading replaces the provider's earlier rule, so repeated calls do not pile up styles.
    gtk_css_provider_load_from_data(m_background_css.get(), css, -1, nullptr);
}

void WindowImpl::focus()
{
    gtk_window_present(m_window.get());
    // Presenting the window alone may leave the keyboard focus on another widget; this puts it in
    // the page.
    gtk_widget_grab_focus(GTK_WIDGET(m_view.get()));
}

void WindowImpl::deliver_event(std::string const& event, std::string const& payload_json)
{
    if (!m_page_ready) {
        m_pending_events.emplace_back(event, payload_json);
        return;
    }
    call_event_function(event, payload_json);
}

void WindowImpl::call_event_function(std::string const& event, std::string const& payload_json)
{
    if (event == events::backend_ready)
        platform::startup_trace("backend-ready-delivered");
    // The name and payload travel as arguments, never spliced into the script's text.
    std::string body = std::string("const f = window.") + event_function_name +
        "; if (typeof f === 'function') f(name, payload);";
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    // No world is named, so the script runs in the page's own world, where the page's function
    // lives, and not in the bridge's. With no callback given, results and script errors are not
    // reported back. The call takes over the floating variant, so nothing is freed here.
    webkit_web_view_call_async_javascript_function(m_view.get(), body.c_str(), -1,
        g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}

// The caller owns the result, and destroying it tears down the GTK window. The page's load has
// already begun on return, and the window is already shown if the settings ask for it.
std::unique_ptr<Window> create_window(
    WebKitWebContext* context, WindowOptions const& options, MessageSink sink)
{
    return std::make_unique<WindowImpl>(context, options, std::move(sink));
}

}
