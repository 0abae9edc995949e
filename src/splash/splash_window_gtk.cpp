/*
 * Shows the splash picture in a GTK window and takes it down from the main loop. start_splash
 * composes the picture and hands a heap-allocated SplashWindow to the draw, destroy and timer
 * callbacks, which share its state. After close_splash sets the flag, the next poll destroys the
 * window, and the destroy handler frees the state. wait_for_splash_paint turns the loop until the
 * first draw, the window's end or the deadline.
 */
#include "splash/splash_window.h"

#include "platform/owned.h"
#include "platform/startup_trace.h"
#include "splash/splash_picture.h"

#include <gtk/gtk.h>

#include <cstring>
#include <iostream>

namespace varno::splash {

namespace {

constexpr guint poll_interval_ms = 16;

using Surface = platform::Owned<cairo_surface_t, cairo_surface_destroy>;

// Owned by the main loop: freed when the window goes away, by the flag or otherwise.
struct SplashWindow {
    CloseFlag flag;
    GtkWidget* window = nullptr;
    Surface picture {};
    // Id of the timer source; 0 means on_destroy has none to remove.
    guint poll = 0;
    bool painted = false;
};

// Lets wait_for_splash_paint watch the live window. on_destroy clears it before freeing the
// object, so the wait does not read freed memory.
SplashWindow* current_splash = nullptr;

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) noexcept
{
    auto* splash = static_cast<SplashWindow*>(data);
    if (splash->picture) {
        cairo_set_source_surface(cr, splash->picture.get(), 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
    }
    if (!splash->painted) {
        splash->painted = true;
        platform::startup_trace("splash-painted");
    }
    // TRUE stops the signal here, so GTK's own drawing does not run over the picture.
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) noexcept
{
    auto* splash = static_cast<SplashWindow*>(data);
    // When the window goes away before the flag is set, the timer is still active and would call
    // on_poll with a freed pointer.
    if (splash->poll)
        g_source_remove(splash->poll);
    if (current_splash == splash)
        current_splash = nullptr;
    delete splash;
}

gboolean on_poll(gpointer data) noexcept
{
    auto* splash = static_cast<SplashWindow*>(data);
    if (!splash->flag->load())
        return G_SOURCE_CONTINUE;
    // Cleared so that on_destroy does not remove the source now running; the return value below
    // ends it. The destroy call frees `splash`, which must not be touched afterwards.
    splash->poll = 0;
    platform::startup_trace("splash-closed");
    gtk_widget_destroy(splash->window);
    return G_SOURCE_REMOVE;
}

// The picture in Cairo's native-endian premultiplied ARGB; the canvas is opaque, so the
// channels are copied as they are.
Surface picture_surface(RgbaImage const& canvas, int scale)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
        static_cast<int>(canvas.width), static_cast<int>(canvas.height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // Cairo requires a flush before its pixels are accessed directly, and mark_dirty once they
    // have been changed.
    cairo_surface_flush(surface.get());
    auto* data = cairo_image_surface_get_data(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    for (std::uint32_t y = 0; y < canvas.height; ++y) {
        // Rows are `stride` bytes apart, a distance Cairo chooses, so the offset is not computed
        // from the width.
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (std::uint32_t x = 0; x < canvas.width; ++x) {
            auto const* p = &canvas.pixels[(std::size_t(y) * canvas.width + x) * 4];
            // The background 225, 230, 245 becomes 0xffe1e6f5.
            row[x] = 0xff000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        }
    }
    cairo_surface_mark_dirty(surface.get());
    // Makes one window unit cover `scale` picture pixels, so at scale 2 an 840 by 560 picture
    // fills a 420 by 280 window.
    cairo_surface_set_device_scale(surface.get(), scale, scale);
    return surface;
}

}

CloseFlag start_splash()
{
    auto flag = std::make_shared<std::atomic<bool>>(false);
    GdkDisplay* display = gdk_display_get_default();
    GdkScreen* screen = gdk_screen_get_default();
    // With no display there is no window, but the caller still gets a valid flag that close_splash
    // can set.
    if (!display || !screen)
        return flag;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    int scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    double resolution = gdk_screen_get_resolution(screen);
    if (resolution <= 0)
        resolution = 96.0;

    // The picture is sized in physical pixels: 96 dpi at scale 2 counts as 192 and gives 840 by
    // 560. GTK takes window sizes in logical units, hence the division by scale further down.
    auto sizes = splash_sizes(static_cast<float>(resolution * scale));
    auto canvas = compose_splash(splash_logo_png(), static_cast<float>(resolution * scale));

    auto* splash = new SplashWindow { .flag = flag };
    current_splash = splash;
    splash->picture = picture_surface(canvas, scale);
    int width = sizes.width / scale;
    int height = sizes.height / scale;

    splash->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(splash->window);
    gtk_window_set_title(window, "");
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    gtk_widget_set_app_paintable(splash->window, TRUE);
    gtk_window_set_default_size(window, width, height);
    gtk_widget_set_size_request(splash->window, width, height);
    if (monitor) {
        GdkRectangle area {};
        gdk_monitor_get_workarea(monitor, &area);
        gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    }
    g_signal_connect(splash->window, "draw", G_CALLBACK(on_draw), splash);
    g_signal_connect(splash->window, "destroy", G_CALLBACK(on_destroy), splash);
    gtk_widget_show(splash->window);
    splash->poll = g_timeout_add(poll_interval_ms, on_poll, splash);
    return flag;
}

void wait_for_splash_paint(int timeout_ms)
{
    gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    while (current_splash && !current_splash->painted && g_get_monotonic_time() < deadline) {
        // The iteration does not block, so the deadline is checked again even when no event
        // arrives. The 1 ms sleep after an idle turn keeps the loop from spinning.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
}

void close_splash(CloseFlag& flag)
{
    if (flag)
        flag->store(true);
    // The window holds its own share, so the flag lives on until the poll has seen it.
    flag.reset();
}

}
