#pragma once

#include <functional>

namespace varno::platform {

// Runs `work` on the main thread (the thread running the GTK main loop): at once when called
// there, otherwise from the loop's next turn. Every GTK and WebKit call goes through this.
void run_on_main(std::function<void()> work);

// Whether the caller is the main thread.
bool on_main_thread();

// Records the calling thread as the main thread; called once, before the loop starts.
void set_main_thread();

}
