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

// The page posts {varno: "call", id, text} to its own window (window.postMessage(…, "/")),
// where text is the JSON text {"cmd":…,"args":…}. The bridge takes only messages posted (not
// dispatched by a script) whose source is the top frame's own window, hands the text to the
// handler and posts the answer back as {varno: "reply", id, ok: true, text: answer JSON text}
// or {varno: "reply", id, ok: false, error: rejection text}. A message from any other frame is
// never answered.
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
// - A novel's worth of text would still be copied whole by the posted message that carries it,
//   in one task of the page on each side. So the page may post a call in pieces:
//   {varno: "piece", id, text} for each piece but the last, then {varno: "call", id, text: the
//   last piece, pieces: true}; the call's text is the pieces joined. A large answer to such a
//   call reaches the page as {varno: "reply-piece", id, text} for each piece as it is read,
//   followed by the reply, whose text is the rest (empty). The page joins what it needs.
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
  const token = ')js") + std::string(token) + R"js(';
  const large = )js" + std::to_string(large_message_chars) + R"js(;
  const piece = )js" + std::to_string(upload_piece_chars) + R"js(;
  const reply = (id, ok, text) =>
    window.postMessage(ok ? { varno: 'reply', id, ok, text } : { varno: 'reply', id, ok, error: text }, '/');
  const post = (id, text) => reply(id, true, text);
  const fail = (id, error) => reply(id, false, String(error && error.message !== undefined ? error.message : error));
  const read = async (response) => {
    if (!response.ok) throw new Error(await response.text());
    return response.text();
  };
  // The answer's text, or, for a call in pieces, each piece posted as it is read and no text.
  const readAnswer = async (marker, id, inPieces) => {
    const [key, pieces] = marker.slice(1).split(':');
    let text = '';
    for (let index = 0; index < Number(pieces); index += 1) {
      const got = await fetch(`/.bridge/answer/${key}/${index}`).then(read);
      if (inPieces) window.postMessage({ varno: 'reply-piece', id, text: got }, '/');
      else text += got;
    }
    return text;
  };
  // Answers reach the page in the order the handler gave them: one given while a large answer
  // is still being read waits for it.
  let delivered = Promise.resolve();
  let waiting = 0;
  const deliver = (id, answer, inPieces) => {
    const large = typeof answer === 'string' && answer.startsWith('#');
    if (!large && waiting === 0) return post(id, typeof answer === 'string' ? answer : 'null');
    waiting += 1;
    const text = large ? readAnswer(answer, id, inPieces) : typeof answer === 'string' ? answer : 'null';
    if (large) text.catch(() => {});   // its failure is answered in its turn
    delivered = delivered.then(() => text).then((t) => post(id, t), (error) => fail(id, error)).finally(() => { waiting -= 1; });
  };
  const refuse = (id, error) => {
    if (waiting === 0) return fail(id, error);
    waiting += 1;
    delivered = delivered.then(() => fail(id, error)).finally(() => { waiting -= 1; });
  };
  // The message's pieces, each cut again where longer than a piece, and never between the two
  // halves of a surrogate pair (the page's pieces are not cut there either).
  const upload = async (id, texts) => {
    let index = 0;
    for (const text of texts) {
      for (let start = 0; start < text.length; index += 1) {
        let end = Math.min(text.length, start + piece);
        if (end < text.length && (text.charCodeAt(end) & 0xfc00) === 0xdc00) end -= 1;
        await fetch(`/.bridge/upload/${token}/${id}/${index}`, { method: 'POST', body: text.slice(start, end) }).then(read);
        start = end;
      }
    }
  };
  let uploaded = Promise.resolve();   // settles when the uploads so far have been kept or failed
  let uploading = 0;
  // Calls taken but not yet handed to the handler (they wait for uploads), and who waits for none.
  let unhanded = 0;
  let waiters = [];
  const handed = () => {
    unhanded -= 1;
    if (unhanded === 0) waiters.splice(0).forEach((resolve) => resolve());
  };
  const hand = (message) => {
    handed();
    return handler.postMessage(message);
  };
  // The message comes as its pieces (one, unless the page posted it in pieces).
  const send = (id, texts) => {
    const length = texts.reduce((sum, text) => sum + text.length, 0);
    const text = length <= large ? texts.join('') : '';
    if (length <= large && uploading === 0) return handler.postMessage(text);
    unhanded += 1;
    if (length <= large) return uploaded.then(() => hand(text));
    uploading += 1;
    const sent = uploaded.then(() => upload(id, texts)).finally(() => { uploading -= 1; });
    uploaded = sent.catch(() => {});
    return sent.then(() => hand('#' + id), (error) => { handed(); throw error; });
  };
  const held = new Map();   // the pieces of calls posted in pieces, until their call comes
  // The window's close waits for this (webapp/close_guard.cpp): it settles once every call the
  // page posted before it is in the handler's hands. Its own message arrives after theirs.
  const marks = new Map();
  window.__varnoHandedOver = () => new Promise((resolve) => {
    const mark = crypto.randomUUID();
    marks.set(mark, resolve);
    window.postMessage({ varno: 'handed-over', mark }, '/');
  });
  window.addEventListener('message', (event) => {
    const data = event.data;
    if (!event.isTrusted || event.source !== window || !data) return;   // posted, not dispatched by a script
    const marked = data.varno === 'handed-over' && marks.get(data.mark);
    if (marked) {
      marks.delete(data.mark);
      return unhanded === 0 ? marked() : waiters.push(marked);
    }
    const id = data.id;
    if (typeof id !== 'number' || typeof data.text !== 'string') return;
    if (data.varno === 'piece') {
      const texts = held.get(id) ?? [];
      texts.push(data.text);
      held.set(id, texts);
      return;
    }
    if (data.varno !== 'call') return;
    const texts = held.get(id) ?? [];
    held.delete(id);
    texts.push(data.text);
    const inPieces = data.pieces === true;
    send(id, texts).then((answer) => deliver(id, answer, inPieces), (error) => refuse(id, error));
  });
})();)js";
}

// Page function the backend calls for every event: window.__varnoEvent(name, payloadJsonText).
inline constexpr char const* event_function_name = "__varnoEvent";

// Function of the bridge's world that the window's close waits for once the page has agreed:
// window.__varnoHandedOver() settles when every call the page posted before it has reached the
// handler, large ones included (their pieces are uploaded first).
inline constexpr char const* handed_over_function_name = "__varnoHandedOver";

// Page function the window's close request calls: window.__varnoCloseRequest() resolves true
// when the window may close, false when the author keeps unsaved text (web/src/lib/stores/ui).
inline constexpr char const* close_request_function_name = "__varnoCloseRequest";

}
