// The toolkit's own floor for the splash: a process that links GTK alone and paints one plain
// window of the splash's size. Prints "startup bare-gtk-painted <microseconds>" (CLOCK_MONOTONIC)
// at its first draw, then ends. Started by bench_startup.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long now_us()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) noexcept
{
    cairo_set_source_rgb(cr, 225 / 255.0, 230 / 255.0, 245 / 255.0);
    cairo_paint(cr);
    static bool painted = false;
    if (!painted) {
        painted = true;
        std::fprintf(stderr, "startup bare-gtk-painted %lld\n", now_us());
        std::fflush(stderr);
        g_idle_add([](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    }
    return TRUE;
}

}

int main(int argc, char** argv)
{
    setenv("GDK_GL", "disable", 0);   // as the application starts its windows
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 280);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(on_draw), nullptr);
    gtk_widget_show(window);
    gtk_main();
    return 0;
}
