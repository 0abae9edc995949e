#pragma once

// The contract between the page's bridge (web/src/lib/bridge.ts) and the web-view layer.
namespace varno::webapp {

// Script message handler (registered with reply) in a script world of its own, so that no
// script of the page, and none of any frame, can reach it directly. The bridge script below
// runs in that world in the top frame of app://localhost pages only.
inline constexpr char const* message_handler_name = "varno";
inline constexpr char const* bridge_world_name = "varno-bridge";

// The page posts {varno: "call", id, text} to its own window (window.postMessage(…, "/")),
// where text is the JSON text {"cmd":…,"args":…}. The bridge takes only messages whose source
// is the top frame's own window, hands the text to the handler and posts the answer back as
// {varno: "reply", id, ok: true, text: answer JSON text} or {varno: "reply", id, ok: false,
// error: rejection text}. A message from any other frame is never answered.
inline constexpr char const* bridge_script = R"js((() => {
  if (window !== window.top || location.protocol !== 'app:' || location.host !== 'localhost') return;
  const handler = window.webkit.messageHandlers.varno;
  const reply = (answer) => window.postMessage(Object.assign({ varno: 'reply' }, answer), '/');
  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== window || !data || data.varno !== 'call') return;
    const id = data.id;
    if (typeof id !== 'number' || typeof data.text !== 'string') return;
    handler.postMessage(data.text).then(
      (text) => reply({ id, ok: true, text: typeof text === 'string' ? text : 'null' }),
      (error) => reply({ id, ok: false, error: String(error && error.message !== undefined ? error.message : error) }));
  });
})();)js";

// Page function the backend calls for every event: window.__varnoEvent(name, payloadJsonText).
inline constexpr char const* event_function_name = "__varnoEvent";

// Page function the window's close request calls: window.__varnoCloseRequest() resolves true
// when the window may close, false when the author keeps unsaved text (web/src/lib/stores/ui).
inline constexpr char const* close_request_function_name = "__varnoCloseRequest";

}
