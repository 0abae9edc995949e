#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The contract between the page's side of the bridge (web/src/lib/api/bridge.ts), the bridge
// script (web/bridge/bridge.js) and the web-view layer.
namespace varno::webapp {

// Script message handler (registered with reply) in a script world of its own, so that no
// script of the page, and none of any frame, can reach it directly. The bridge script runs in
// that world in the top frame of app://localhost pages only.
inline constexpr char const* message_handler_name = "varno";
inline constexpr char const* bridge_world_name = "varno-bridge";

// The page posts {varno: "call", id, text} to its own window (window.postMessage(…, "/")),
// where text is the JSON text {"cmd":…,"args":…}. The bridge takes only messages posted (not
// dispatched by a script) whose source is the top frame's own window, hands the text to the
// handler and posts the answer back as {varno: "reply", id, ok: true, text: answer JSON text}
// or {varno: "reply", id, ok: false, error: rejection text}. A message from any other frame is
// never answered. The handler receives the calls in the page's order, and the page the answers in
// the order the handler gives them: one chain each way.
//
// Large texts do not cross as strings of the handler, which the window's thread converts (half a
// second for 12 MB): they travel as bytes through the app:// scheme (webapp/bridge_transfers.h),
// in pieces, so that the window draws between two of them (WebKit reads a scheme's answer ahead
// of the window's drawing until its end). What the backend keeps of them belongs to the page and
// goes with it.
// - A message of more than large_message_chars characters is first posted in pieces of at most
//   upload_piece_chars characters to "/.bridge/upload/{token}/{id}/{index}" (the token is only in
//   the bridge's world, so only the bridge can); once all are kept, the handler receives "#{id}"
//   in its place. A message over max_upload_bytes is refused with upload_too_large_text.
// - An answer of large_answer_bytes or more is kept by the backend, and the reply's text is
//   "#{key}:{pieces}"; the bridge reads each piece once from "/.bridge/answer/{key}/{index}",
//   one after the other, in the answer's turn. JSON text never starts with "#".
// - A novel's worth of text would still be copied whole by the posted message that carries it,
//   in one task of the page on each side. So the page may post a call in pieces:
//   {varno: "piece", id, text} for each piece but the last, then {varno: "call", id, text: the
//   last piece, pieces: true}; the call's text is the pieces joined, and its turn that of its last
//   message. A large answer to such a call reaches the page as {varno: "reply-piece", id, text}
//   for each piece as it is read, followed by the reply, whose text is the rest (empty). The page
//   joins what it needs.
inline constexpr std::size_t large_message_chars = 128 * 1024;
inline constexpr std::size_t upload_piece_chars = 512 * 1024;
inline constexpr std::size_t large_answer_bytes = 256 * 1024;
inline constexpr std::size_t answer_piece_bytes = 1024 * 1024;
// Well above a long novel with its notes (a few tens of MB as JSON text).
inline constexpr std::size_t max_upload_bytes = 256 * 1024 * 1024;
// The bridge cuts a piece only at upload_piece_chars characters (one fewer where it would cut a
// surrogate pair) and joins small ones that fit together: any two pieces in a row carry at least
// upload_piece_chars - 1 characters, each at least a byte. An upload within max_upload_bytes has no
// more pieces than this.
inline constexpr std::size_t max_upload_pieces = 2 * (max_upload_bytes / (upload_piece_chars - 1)) + 2;
inline constexpr char const* upload_too_large_text = "the message is larger than the 256 MiB a call may carry";
inline constexpr std::string_view bridge_path = "/.bridge/";

// The bridge script (web/bridge/bridge.js), embedded at build time: a function of the window and
// its settings.
std::string_view bridge_script_source();

// What the window runs in the bridge's world of its pages: the bridge script called with the
// window and its settings, `token` among them (the upload token, which no other world sees).
std::string bridge_script(std::string_view token);

// Page function the backend calls for every event: window.__varnoEvent(name, payloadJsonText).
inline constexpr char const* event_function_name = "__varnoEvent";

// Function of the bridge's world that the window's close waits for once the page has agreed:
// window.__varnoHandedOver() settles when every call the page posted before it has reached the
// handler, large ones included (their pieces are uploaded first), and a call still posting its
// pieces too.
inline constexpr char const* handed_over_function_name = "__varnoHandedOver";

// Page function the window's close request calls: window.__varnoCloseRequest() resolves true
// when the window may close, false when the author keeps unsaved text (web/src/lib/stores/ui).
inline constexpr char const* close_request_function_name = "__varnoCloseRequest";

}
