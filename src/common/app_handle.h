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

    // Emits `event` with `payload_json` (JSON text, "null" for none) to every listener of the
    // page in the window "main"; nothing happens when that window is missing.
    virtual void emit(std::string_view event, std::string payload_json) = 0;

    // "app_ready": closes the splash window the first time, then shows and focuses the main
    // window with its short animation.
    virtual void app_ready() = 0;
};

}
