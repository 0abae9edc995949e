#pragma once

#include <string>
#include <string_view>

namespace varno {

// What the core asks of the running application. The web-view layer implements it; tests use a
// recording fake. Every method may be called from any thread: the implementation hands GTK and
// WebKit work to the main thread itself.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Emits `event` with `payload_json` (JSON text, "null" for none) to the page, which hands it
    // to each of its own listeners of that event; the backend keeps no listener list. Nothing
    // happens when the window "main" is missing. Called on the main thread, the event is sent
    // at once, ahead of work other threads have queued for the main loop; from another thread it
    // is queued behind that work.
    virtual void emit(std::string_view event, std::string payload_json) = 0;

    // "app_ready": closes the splash window the first time, then shows and focuses the main
    // window with its short animation.
    virtual void app_ready() = 0;
};

}
