#pragma once

#include <atomic>
#include <memory>

namespace varno::splash {

// Shared by the main loop's poll of the splash window and `close_splash`; only `close_splash`
// writes it (true, once).
using CloseFlag = std::shared_ptr<std::atomic<bool>>;

// Main thread, after GTK is initialised. Shows the undecorated, keep-above splash window centred
// in the primary monitor's work area and returns the close flag. The window polls the flag every
// 16 ms from the main loop and destroys itself once it is set.
CloseFlag start_splash();

// Main thread: turns the main loop until the splash window has painted once, at most
// `timeout_ms`.
void wait_for_splash_paint(int timeout_ms);

// Sets the flag and releases the caller's share of it.
void close_splash(CloseFlag& flag);

}
