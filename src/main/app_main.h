#pragma once

#include <functional>

// The entry of the application module (libvarno-novels-app.so), which holds everything that
// needs the web engine. The executable shows the splash first, then loads the module and calls
// varno_app_main; linking the engine into the executable would make the dynamic loader bind its
// libraries before main() and hold the splash up.
namespace varno::main {

struct AppStart {
    bool automation = false;
    // Closes the splash (once): the module's "app_ready" calls it.
    std::function<void()> close_splash;
};

inline constexpr char app_module_name[] = "libvarno-novels-app.so";
inline constexpr char app_entry_name[] = "varno_app_main";

}

// Main thread, GTK initialised. Never returns: the process ends with the main loop.
extern "C" void varno_app_main(varno::main::AppStart const* start);
