#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The contract between the page's bridge (web/src/lib/api/bridge.ts) and the web-view layer.
namespace varno::webapp {

// Script message handler (registered with reply) in a script world of its own, so that no
// script of the page, and none of any frame, can reach it directly. The bridge script below
// runs in that world in the top frame of app://localhost pages only.
inline constexpr char const* message_handler_name = "varno";
inline constexpr char const* bridge_world_name = "varno-bridge";
// Where our module in the web process offers the bridge its own channel (webapp/native_channel.h)
// in the bridge's world: send(text, answered) sends a text as the handler would receive it and
// calls answered(ok, answer text or rejection text) straight from the web process's main loop,
// or answers false at once when the channel is down, and the text is then posted to the handler.
inline constexpr char const* native_function_name = "varnoChannelSend";
// That module, in a folder of its own beside the executable.
inline constexpr char const* web_process_folder = "web-process";
inline constexpr char const* web_process_module = "libvarno-novels-bridge.so";

// The page posts {varno: "call", id, text} to its own window (window.postMessage(…, "/")),
// where text is the JSON text {"cmd":…,"args":…}. The bridge takes only messages posted (not
// dispatched by a script) whose source is the top frame's own window, hands the text to the
// backend (through its channel, else to the handler) and posts the answer back as {varno: "reply", id, ok: true, text: answer JSON text}
// or {varno: "reply", id, ok: false, error: rejection text}. A message from any other frame is
// never answered.
//
// Posted messages are tasks of the page's event loop, two for each call; the page may also open
// a channel of its own, whose events are dispatched at once. It dispatches a MouseEvent
// "varno-channel" {relatedTarget: a node that only it holds, detail: id} on its window, where
// the bridge's listener, the window's first, takes the node and stops the event, then posts
// {varno: "channel", id}; when that message passes the checks above, the bridge answers it as a
// call ({varno: "reply", id, ok: true, text: "null"}) and from then on takes calls dispatched on
// the node as MessageEvent "call" {data: text, lastEventId: String(id)} and dispatches each
// answer there as MessageEvent "reply" (data: answer text) or "refusal" (data: rejection text)
// with the call's id. No frame sees the node, and the answers of both ways keep one order.
//
// Large texts do not cross as strings of the handler, which the window's thread converts (half a
// second for 12 MB): they travel as bytes through the app:// scheme (webapp/bridge_transfers.h),
// in pieces, so that the window draws between two of them (WebKit reads a scheme's answer ahead
// of the window's drawing until its end).
// - A message of more than large_message_chars characters is first posted in pieces of
//   upload_piece_chars to "/.bridge/upload/{token}/{id}/{index}" (the token is only in this
//   script, so only the bridge can); once all are kept, the handler receives "#{id}" in its
//   place. Calls wait for the uploads before them, so that the handler receives every call in the
//   page's order.
// - An answer of large_answer_bytes or more is kept by the backend, and the reply's text is
//   "#{key}:{pieces}"; the bridge reads each piece once from "/.bridge/answer/{key}/{index}",
//   one after the other. JSON text never starts with "#". Answers given after it wait until it
//   has been read, so that the page receives the answers in the handler's order.
inline constexpr std::size_t large_message_chars = 128 * 1024;
inline constexpr std::size_t upload_piece_chars = 512 * 1024;
inline constexpr std::size_t large_answer_bytes = 256 * 1024;
inline constexpr std::size_t answer_piece_bytes = 1024 * 1024;
inline constexpr std::string_view bridge_path = "/.bridge/";

inline std::string bridge_script(std::string_view token)
{
    return std::string(R"js((() => {
  if (window !== window.top || location.protocol !== 'app:' || location.host !== 'localhost') return;
  const handler = window.webkit.messageHandlers.varno;
  const native = typeof globalThis.)js" + std::string(native_function_name) + R"js( === 'function' ? globalThis.)js" + std::string(native_function_name) + R"js( : null;
  delete globalThis.)js" + std::string(native_function_name) + R"js(;
  const token = ')js") + std::string(token) + R"js(';
  const large = )js" + std::to_string(large_message_chars) + R"js(;
  const piece = )js" + std::to_string(upload_piece_chars) + R"js(;
  // How a call is answered: `posted` for a posted call, a channel's own for one of its calls.
  const posted = (id, ok, text) =>
    window.postMessage(ok ? { varno: 'reply', id, ok, text } : { varno: 'reply', id, ok, error: text }, '/');
  const post = (to, id, text) => to(id, true, text);
  const fail = (to, id, error) => to(id, false, String(error && error.message !== undefined ? error.message : error));
  const read = async (response) => {
    if (!response.ok) throw new Error(await response.text());
    return response.text();
  };
  const readAnswer = async (marker) => {
    const [key, pieces] = marker.slice(1).split(':');
    let text = '';
    for (let index = 0; index < Number(pieces); index += 1) text += await fetch(`/.bridge/answer/${key}/${index}`).then(read);
    return text;
  };
  // Answers reach the page in the order the handler gave them: one given while a large answer
  // is still being read waits for it.
  let delivered = Promise.resolve();
  let waiting = 0;
  const deliver = (to, id, answer) => {
    const large = typeof answer === 'string' && answer.startsWith('#');
    if (!large && waiting === 0) return post(to, id, typeof answer === 'string' ? answer : 'null');
    waiting += 1;
    const text = large ? readAnswer(answer) : typeof answer === 'string' ? answer : 'null';
    if (large) text.catch(() => {});   // its failure is answered in its turn
    delivered = delivered.then(() => text).then((t) => post(to, id, t), (error) => fail(to, id, error)).finally(() => { waiting -= 1; });
  };
  const refuse = (to, id, error) => {
    if (waiting === 0) return fail(to, id, error);
    waiting += 1;
    delivered = delivered.then(() => fail(to, id, error)).finally(() => { waiting -= 1; });
  };
  // A piece never ends between the two halves of a surrogate pair.
  const upload = async (id, text) => {
    for (let start = 0, index = 0; start < text.length; index += 1) {
      let end = Math.min(text.length, start + piece);
      if (end < text.length && (text.charCodeAt(end) & 0xfc00) === 0xdc00) end -= 1;
      await fetch(`/.bridge/upload/${token}/${id}/${index}`, { method: 'POST', body: text.slice(start, end) }).then(read);
      start = end;
    }
  };
  // Hands a text to the backend; done(ok, answer or error) is called once, straight from the
  // channel's answer when the channel takes the text, else when the handler's promise settles.
  const transmit = (text, done) => {
    if (native !== null && native(text, done)) return;
    handler.postMessage(text).then((answer) => done(true, answer), (error) => done(false, error));
  };
  let uploaded = Promise.resolve();   // settles when the uploads so far have been kept or failed
  let uploading = 0;
  const send = (id, text, done) => {
    if (text.length <= large) {
      if (uploading === 0) transmit(text, done);
      else uploaded.then(() => transmit(text, done));
      return;
    }
    uploading += 1;
    const sent = uploaded.then(() => upload(id, text)).finally(() => { uploading -= 1; });
    uploaded = sent.catch(() => {});
    sent.then(() => transmit('#' + id, done), (error) => done(false, error));
  };
  const call = (to, id, text) => send(id, text, (ok, answer) => (ok ? deliver(to, id, answer) : refuse(to, id, answer)));
  // A channel offered and not yet confirmed by its posted message; registered first, this
  // listener hides the offer from every later one.
  let offered = null;
  window.addEventListener('varno-channel', (event) => {
    event.stopImmediatePropagation();
    const node = event.relatedTarget;
    offered = node && typeof event.detail === 'number' ? { id: event.detail, node } : null;
  }, true);
  const opened = new WeakSet();
  const open = (node) => {
    const to = (id, ok, text) =>
      node.dispatchEvent(new MessageEvent(ok ? 'reply' : 'refusal', { data: text, lastEventId: String(id) }));
    node.addEventListener('call', (event) => {
      const id = Number(event.lastEventId);
      if (Number.isSafeInteger(id) && typeof event.data === 'string') call(to, id, event.data);
    });
  };
  window.addEventListener('message', (event) => {
    const data = event.data;
    if (!event.isTrusted || event.source !== window || !data) return;   // posted, not dispatched by a script
    const id = data.id;
    if (typeof id !== 'number') return;
    if (data.varno === 'channel') {
      const offer = offered;
      offered = null;
      if (!offer || offer.id !== id || opened.has(offer.node)) return refuse(posted, id, 'no channel was offered');
      opened.add(offer.node);
      open(offer.node);
      return deliver(posted, id, 'null');
    }
    if (data.varno !== 'call' || typeof data.text !== 'string') return;
    call(posted, id, data.text);
  });
})();)js";
}

// Page function the backend calls for every event: window.__varnoEvent(name, payloadJsonText).
inline constexpr char const* event_function_name = "__varnoEvent";

// Page function the window's close request calls: window.__varnoCloseRequest() resolves true
// when the window may close, false when the author keeps unsaved text (web/src/lib/stores/ui).
inline constexpr char const* close_request_function_name = "__varnoCloseRequest";

}
