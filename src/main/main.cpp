// Process entry: the splash first, with GTK alone loaded; then the application module, which
// brings the web engine, builds the configuration and runs the web-view application until the
// main window closes (main/app_main.h).
#include "main/app_main.h"
#include "platform/startup_trace.h"
#include "splash/splash_window.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

namespace varno::main {

namespace {

// One line on stderr, then exit code 101. Nothing else of the program runs at exit.
[[noreturn]] void fatal(std::string const& message)
{
    std::cerr << message << '\n';
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(101);
}

// The web engine warns at every start that GTK has no GL, which is what we asked for.
void drop_expected_gl_warning(char const* domain, GLogLevelFlags level, char const* message, gpointer) noexcept
{
    if (message && std::strstr(message, "GTK failed to initialize GL"))
        return;
    g_log_default_handler(domain, level, message, nullptr);
}

using AppEntry = void (*)(AppStart const*);

// Whether libraries are preloaded into the process (LD_PRELOAD or /etc/ld.so.preload), such as
// a replacement malloc that every library must share.
bool libraries_preloaded()
{
    if (char const* preload = std::getenv("LD_PRELOAD"); preload && *preload)
        return true;
    std::error_code error;
    return std::filesystem::file_size("/etc/ld.so.preload", error) > 0 && !error;
}

// How the module is opened. Its libraries are looked up in its own scope first (RTLD_DEEPBIND):
// otherwise each of the web engine's ~60,000 symbol relocations first searches every library GTK
// brought into the global scope, which took about 25 ms of the load. The executable is built
// without copy relocations (cmake/gui.cmake), so no library sees a second copy of libc's or
// libstdc++'s data this way. Preloaded libraries must stay first for everyone, and the
// sanitizers' runtimes refuse RTLD_DEEPBIND: then the usual order is kept.
int module_open_flags()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool own_scope_first = false;
#else
    constexpr bool own_scope_first = true;
#endif
    return RTLD_NOW | RTLD_LOCAL | (own_scope_first && !libraries_preloaded() ? RTLD_DEEPBIND : 0);
}

// The application module beside the executable.
AppEntry load_app_module()
{
    std::error_code error;
    auto here = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    auto path = (here / app_module_name).string();
    void* module = dlopen(path.c_str(), module_open_flags());
    if (!module)
        fatal(std::string("error while running application: cannot load ") + path + ": " + dlerror());
    auto entry = reinterpret_cast<AppEntry>(dlsym(module, app_entry_name));
    if (!entry)
        fatal(std::string("error while running application: ") + path + " has no " + app_entry_name);
    return entry;
}

[[noreturn]] void async_main(bool automation)
{
    auto flag = splash::start_splash();
    splash::wait_for_splash_paint(1000);

    AppStart start;
    start.automation = automation;
    start.close_splash = [flag]() mutable { splash::close_splash(flag); };
    flag.reset();
    load_app_module()(&start);
    std::_Exit(0);   // not reached: the module ends the process
}

}

void program_main(int argc, char** argv)
{
    platform::startup_trace("main-entered");
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            automation = true;
    }
    g_set_prgname("varno-novels");
    // Our windows draw without GL: the splash is a picture and the page is drawn without the
    // compositor (webapp/window.cpp), so GDK's GL set-up at the first window (about 50 ms, before
    // the splash paints) buys nothing.
    if (!std::getenv("GDK_GL")) {
        setenv("GDK_GL", "disable", 1);
        g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, drop_expected_gl_warning, nullptr);
    }
    if (!gtk_init_check(&argc, &argv))
        fatal("cannot open a display: the application needs a graphical display (DISPLAY or WAYLAND_DISPLAY)");
    async_main(automation);
}

}

int main(int argc, char** argv)
{
    varno::main::program_main(argc, argv);
    return 0;
}
