// Start-up timings of the real executable on its own Xvfb: from process start to the splash's
// first paint, to "backend-ready" reaching the page and to the main window shown after
// "app_ready". Each run starts with a fresh data folder. In the same runs, in turn with the
// application, two floors: a process linking GTK alone that paints one window
// (bench_startup_bare_gtk), and one that shows a WebKit window once a static page from a custom
// scheme has loaded (bench_startup_bare_webkit). The ratios are medians of the runs' own ratios:
// splash paint / bare GTK paint, window shown / bare WebKit window shown. Both web windows also
// report when the shown page has drawn two frames: the time between is what the window shows
// before its page.
//   bench_startup [runs] [path/to/varno-novels]
#include "bench.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

long long now_us()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

struct Child {
    pid_t pid = -1;
    int output = -1;  // read end of the child's stderr (or of its display pipe)
};

Child spawn(std::vector<std::string> const& argv, std::vector<std::string> const& env, int child_fd)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (pipe_fds[0] != child_fd)
            close(pipe_fds[0]);
        dup2(pipe_fds[1], child_fd);
        if (pipe_fds[1] != child_fd)
            close(pipe_fds[1]);
        if (child_fd != 2) {
            int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, 2);
        }
        for (auto const& entry : env)
            putenv(strdup(entry.c_str()));
        std::vector<char*> args;
        for (auto const& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    return { pid, pipe_fds[0] };
}

void stop(Child& child)
{
    if (child.pid > 0) {
        kill(child.pid, SIGTERM);
        waitpid(child.pid, nullptr, 0);
    }
    if (child.output >= 0)
        close(child.output);
    child = {};
}

// Reads lines until `done` says so or the deadline passes.
template<typename Done>
bool read_lines(int fd, long long deadline_us, Done done)
{
    std::string buffer;
    char chunk[4096];
    while (now_us() < deadline_us) {
        pollfd p { fd, POLLIN, 0 };
        int ready = poll(&p, 1, 100);
        if (ready <= 0)
            continue;
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = buffer.find('\n')) != std::string::npos) {
            if (done(buffer.substr(0, newline)))
                return true;
            buffer.erase(0, newline + 1);
        }
    }
    return false;
}

struct Stats {
    std::vector<double> values;
    std::vector<double> sorted() const
    {
        auto copy = values;
        std::sort(copy.begin(), copy.end());
        return copy;
    }
    void print(char const* label) const
    {
        if (values.empty()) {
            std::printf("%-34s no samples\n", label);
            return;
        }
        auto sorted = this->sorted();
        std::printf("%-34s min %8.1f ms   median %8.1f ms   max %8.1f ms   (%zu runs)\n", label,
            sorted.front(), varno::bench::median(values), sorted.back(), sorted.size());
    }
    void print_ratio(char const* label) const
    {
        if (values.empty()) {
            std::printf("%-34s no samples\n", label);
            return;
        }
        auto sorted = this->sorted();
        std::printf("%-34s median ratio %.2f   (min %.2f, max %.2f, %zu runs)\n", label, varno::bench::median(values),
            sorted.front(), sorted.back(), sorted.size());
    }
};

}

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path app = argc > 2 ? fs::path(argv[2]) : fs::canonical("/proc/self/exe").parent_path().parent_path() / "varno-novels";
    if (!fs::exists(app)) {
        std::fprintf(stderr, "bench_startup: %s not found (build the GUI, or pass its path)\n", app.c_str());
        return 1;
    }

    // -noreset: the server stays as it is between the runs, as a desktop's does (otherwise each
    // program pays for the server's start again when the previous one has gone).
    Child xvfb = spawn({ "Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset" }, {}, 3);
    std::string display;
    read_lines(xvfb.output, now_us() + 10'000'000, [&](std::string const& line) {
        display = ":" + line;
        return true;
    });
    if (display == ":" || display.empty()) {
        std::fprintf(stderr, "bench_startup: Xvfb did not start\n");
        stop(xvfb);
        return 1;
    }

    fs::path const here = fs::canonical("/proc/self/exe").parent_path();
    fs::path const bare_gtk = here / "bench_startup_bare_gtk";
    fs::path const bare_webkit = here / "bench_startup_bare_webkit";

    // Starts `program` with a fresh data folder and answers the time from its start to each of
    // `marks` ("startup <mark> <microseconds>" on its stderr), in milliseconds.
    auto timed_run = [&](fs::path const& program, std::vector<char const*> const& marks, int run) {
        auto data_home = fs::temp_directory_path() / ("varno-bench-" + std::to_string(getpid()) + "-" + std::to_string(run));
        fs::create_directories(data_home);
        std::vector<std::string> env { "DISPLAY=" + display, "XDG_DATA_HOME=" + data_home.string(),
            "XDG_CACHE_HOME=" + (data_home / "cache").string(), "GSETTINGS_BACKEND=memory",
            "NO_AT_BRIDGE=1", "VARNO_STARTUP_TRACE=1" };
        long long start = now_us();
        Child child = spawn({ program.string() }, env, 2);
        std::map<std::string, long long> seen;
        bool complete = read_lines(child.output, start + 30'000'000, [&](std::string const& line) {
            std::istringstream in(line);
            std::string word, mark;
            long long at = 0;
            if (in >> word >> mark >> at && word == "startup")
                seen.emplace(mark, at);
            return std::all_of(marks.begin(), marks.end(), [&](char const* m) { return seen.count(m) > 0; });
        });
        stop(child);
        // The web engine's helper processes outlive the application by a moment and may still
        // be writing the data folder.
        std::error_code removed;
        for (int attempt = 0; attempt < 20; ++attempt) {
            fs::remove_all(data_home, removed);
            if (!removed)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (removed)
            std::fprintf(stderr, "bench_startup: cannot remove %s: %s\n", data_home.c_str(), removed.message().c_str());
        if (!complete)
            std::fprintf(stderr, "%s run %d: incomplete (%zu marks)\n", program.filename().c_str(), run + 1, seen.size());
        std::map<std::string, double> times;
        for (char const* mark : marks) {
            if (auto it = seen.find(mark); it != seen.end())
                times[mark] = double(it->second - start) / 1000.0;
        }
        return times;
    };

    bool const floors = fs::exists(bare_gtk) && fs::exists(bare_webkit);
    if (!floors)
        std::fprintf(stderr, "bench_startup: the bare programs are missing; printing the application's figures only\n");
    std::map<std::string, Stats> stats;
    Stats splash_ratio, window_ratio, ours_blank, webkit_blank;
    std::vector<char const*> const marks { "splash-painted", "backend-ready-delivered", "main-window-shown", "page-drawn" };
    for (int run = 0; run < runs; ++run) {
        std::map<std::string, double> ours, gtk, webkit;
        // The three programs in turn, the first one changing from run to run.
        for (int turn = 0; turn < 3; ++turn) {
            switch ((run + turn) % 3) {
            case 0:
                ours = timed_run(app, marks, run);
                break;
            case 1:
                if (floors)
                    gtk = timed_run(bare_gtk, { "bare-gtk-painted" }, run);
                break;
            default:
                if (floors)
                    webkit = timed_run(bare_webkit, { "bare-webkit-window-shown", "bare-webkit-page-drawn" }, run);
                break;
            }
        }
        for (auto const& [mark, ms] : ours)
            stats[mark].values.push_back(ms);
        for (auto const& [mark, ms] : gtk)
            stats[mark].values.push_back(ms);
        for (auto const& [mark, ms] : webkit)
            stats[mark].values.push_back(ms);
        if (ours.count("splash-painted") && gtk.count("bare-gtk-painted"))
            splash_ratio.values.push_back(ours["splash-painted"] / gtk["bare-gtk-painted"]);
        if (ours.count("main-window-shown") && webkit.count("bare-webkit-window-shown"))
            window_ratio.values.push_back(ours["main-window-shown"] / webkit["bare-webkit-window-shown"]);
        if (ours.count("main-window-shown") && ours.count("page-drawn"))
            ours_blank.values.push_back(ours["page-drawn"] - ours["main-window-shown"]);
        if (webkit.count("bare-webkit-window-shown") && webkit.count("bare-webkit-page-drawn"))
            webkit_blank.values.push_back(webkit["bare-webkit-page-drawn"] - webkit["bare-webkit-window-shown"]);
    }
    stop(xvfb);

    std::printf("start-up of %s under Xvfb, from process start:\n", app.filename().c_str());
    stats["splash-painted"].print("splash first paint");
    stats["backend-ready-delivered"].print("\"backend-ready\" reaches the page");
    stats["main-window-shown"].print("window shown after \"app_ready\"");
    ours_blank.print("  then its page drawn");
    if (floors) {
        stats["bare-gtk-painted"].print("bare GTK window painted");
        stats["bare-webkit-window-shown"].print("bare WebKit page window shown");
        webkit_blank.print("  then its page drawn");
        splash_ratio.print_ratio("splash / bare GTK (goal 1.5)");
        window_ratio.print_ratio("window / bare WebKit (goal 1.2)");
    }
    return 0;
}
