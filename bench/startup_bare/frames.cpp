// Watches the first frames of the application on the screen: starts the program given after
// "--", then samples the root window every few milliseconds at the splash's corner and at a grid
// of points outside it, and prints each change: whether the splash shows, and the colours of the
// main window's area. A window that shows a single colour (its background) while the splash is
// gone is blank. Started by bench_startup; also usable alone:
//   bench_startup_frames <milliseconds> -- path/to/varno-novels
#include <gtk/gtk.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

long long now_ms()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string colour_at(GdkPixbuf* shot, int x, int y)
{
    guchar const* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) + x * gdk_pixbuf_get_n_channels(shot);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
    return text;
}

}

int main(int argc, char** argv)
{
    int separator = 1;
    while (separator < argc && std::strcmp(argv[separator], "--") != 0)
        ++separator;
    if (argc < 3 || separator + 1 >= argc) {
        std::fprintf(stderr, "usage: bench_startup_frames <milliseconds> -- program [arguments]\n");
        return 2;
    }
    long long const duration = std::atoll(argv[1]);
    std::vector<char*> program(argv + separator + 1, argv + argc);
    program.push_back(nullptr);
    int gtk_argc = 1;
    gtk_init(&gtk_argc, nullptr);
    GdkWindow* root = gdk_get_default_root_window();
    int const width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    // The splash: 420 x 280 at 96 DPI, centred; its top-left corner shows its background.
    int const splash_x = (width - 420) / 2 + 6, splash_y = (height - 280) / 2 + 6;
    // Points of the main window away from the splash: the window is 1280 x 800 at the top left
    // of a screen without a window manager.
    int const splash_left = (width - 420) / 2, splash_top = (height - 280) / 2;
    std::vector<std::pair<int, int>> grid;
    for (int gx = 20; gx < std::min(width, 1280); gx += 70)
        for (int gy = 20; gy < std::min(height, 800); gy += 60)
            if (gx < splash_left || gx >= splash_left + 420 || gy < splash_top || gy >= splash_top + 280)
                grid.emplace_back(gx, gy);

    long long const start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        execv(program[0], program.data());
        _exit(127);
    }
    struct Sample {
        long long at;
        bool splash;
        std::vector<std::string> colours;   // at the grid's points
    };
    std::vector<Sample> samples;
    std::string last;
    while (now_ms() - start < duration) {
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
        if (!shot)
            break;
        Sample sample { now_ms() - start, colour_at(shot, splash_x, splash_y) == "#e1e6f5", {} };
        std::set<std::string> distinct;
        for (auto [x, y] : grid) {
            sample.colours.push_back(colour_at(shot, x, y));
            distinct.insert(sample.colours.back());
        }
        g_object_unref(shot);
        std::string state = std::string(sample.splash ? "splash " : "       ") + "window";
        for (auto const& c : distinct)
            state += " " + c;
        if (state != last) {
            std::printf("%6lld ms  %s\n", sample.at, state.c_str());
            last = state;
        }
        samples.push_back(std::move(sample));
        g_usleep(4000);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (samples.empty())
        return 1;

    // The window is first seen when a point stops showing the bare screen (black); the page is
    // drawn from the first sample that equals the last one for good.
    auto const& final_colours = samples.back().colours;
    long long shown = -1, drawn = -1, splash_gone = -1;
    bool light = false;
    for (auto const& sample : samples) {
        bool const bare = std::all_of(sample.colours.begin(), sample.colours.end(), [](auto const& c) { return c == "#000000"; });
        if (!bare && shown < 0)
            shown = sample.at;
        if (shown >= 0 && !sample.splash && splash_gone < 0)
            splash_gone = sample.at;
    }
    for (auto it = samples.rbegin(); it != samples.rend() && it->colours == final_colours; ++it)
        drawn = it->at;
    for (auto const& sample : samples) {
        if (sample.at >= shown && sample.at < drawn && shown >= 0) {
            for (std::size_t i = 0; i < sample.colours.size(); ++i)
                light = light || ((sample.colours[i] == "#eff2f6" || sample.colours[i] == "#ffffff") && final_colours[i] != sample.colours[i]);
        }
    }
    std::printf("window first seen %lld ms, page as last drawn from %lld ms (%lld ms later), splash gone %lld ms\n",
        shown, drawn, drawn - shown, splash_gone);
    std::printf("a light colour where the drawn page has another: %s\n", light ? "yes" : "no");
    return 0;
}
