// The web engine's own floor for the main window: a process that creates a window with a web
// view, loads one static page from a custom scheme and shows the window when the page has
// loaded. Prints "startup bare-webkit-window-shown <microseconds>" (CLOCK_MONOTONIC) when the
// window is mapped and "startup bare-webkit-page-drawn <microseconds>" when the shown page has
// drawn two frames, then ends. Started by bench_startup.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long long now_us()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

constexpr char page[] = "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
                        "<body style=\"background:#EFF2F6\"><p>bare page</p></body></html>";

void on_request(WebKitURISchemeRequest* request, gpointer) noexcept
{
    GInputStream* stream = g_memory_input_stream_new_from_data(page, std::strlen(page), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(page)), "text/html");
    g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer window) noexcept
{
    if (event == WEBKIT_LOAD_FINISHED)
        gtk_widget_show_all(GTK_WIDGET(window));
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer view) noexcept
{
    std::fprintf(stderr, "startup bare-webkit-window-shown %lld\n", now_us());
    std::fflush(stderr);
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view),
        "await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));", -1, nullptr, nullptr,
        nullptr, nullptr, [](GObject*, GAsyncResult*, gpointer) noexcept {
            std::fprintf(stderr, "startup bare-webkit-page-drawn %lld\n", now_us());
            std::fflush(stderr);
            g_timeout_add(50, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
        }, nullptr);
    return FALSE;
}

}

int main(int argc, char** argv)
{
    setenv("GDK_GL", "disable", 0);   // as the application starts its windows
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bench", on_request, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
    // Drawn as the application draws its window: without the GL compositor.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
    gtk_main();
    return 0;
}
