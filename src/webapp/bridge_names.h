#pragma once

// The contract between the page's bridge (web/src/lib/bridge.ts) and the web-view layer.
namespace varno::webapp {

// Script message handler (registered with reply): the page posts JSON text {"cmd":…,"args":…}
// through window.webkit.messageHandlers.varno.postMessage(text) and receives the answer's JSON
// text, or a rejection with the error text.
inline constexpr char const* message_handler_name = "varno";

// Page function the backend calls for every event: window.__varnoEvent(name, payloadJsonText).
inline constexpr char const* event_function_name = "__varnoEvent";

// Page function the window's close request calls: window.__varnoCloseRequest() resolves true
// when the window may close, false when the author keeps unsaved text (web/src/lib/stores/ui).
inline constexpr char const* close_request_function_name = "__varnoCloseRequest";

}
