#pragma once

// The large texts between the page's bridge (web/bridge/bridge.js; its contract is
// webapp/bridge_names.h) and the backend: kept here between the app:// request that carries them
// and the message or reply that names them. Each belongs to one page and goes with it. Knows
// nothing of WebKit: the window hands the requests in. Main thread only.

#include "webapp/bridge_names.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::webapp {

// A page: the view that shows it, and which of the pages that view has shown it is, so that a
// reload, or the page loaded again after its process ended, is another page.
struct PageKey {
    void const* view = nullptr;
    std::uint64_t serial = 0;
    bool operator==(PageKey const&) const = default;
};

struct BridgeLimits {
    std::size_t upload_bytes = max_upload_bytes;
    std::size_t upload_pieces = max_upload_pieces;
    std::size_t answer_piece_bytes = webapp::answer_piece_bytes;
};

// An app:// answer: its status and body.
struct BridgeResponse {
    int status = 200;
    std::string body;
};

class BridgeTransfers {
public:
    // `random_hex(n)` gives n random bytes as hex text, beyond the page's guessing: the upload
    // token and a part of each answer's key.
    explicit BridgeTransfers(std::function<std::string(std::size_t)> random_hex, BridgeLimits limits = {});

    // Only the bridge script knows it: it is part of every upload's address.
    std::string const& token() const { return m_token; }

    // The page `view` shows now.
    PageKey page(void const* view) const;
    // The page `view` showed is gone (a new page was loaded, or its process ended): what was kept
    // for it is freed, and nothing more is kept for it.
    void end_page(void const* view);

    // Keeps an answer to `page` until its bridge has read the pieces; the reply's text in its
    // place, "#{key}:{pieces}". Nothing, and nothing kept, when that page is gone.
    std::optional<std::string> keep_answer(PageKey page, std::string text);

    // The pieces of the message `page` uploaded, given the handler's "#{id}"; taken, so once
    // only. They are joined off the window's thread (joined()), which copies a novel's worth.
    std::optional<std::vector<std::string>> take_upload(PageKey page, std::string_view marker);
    static std::string joined(std::vector<std::string> pieces);

    // Answers a request of `page` under bridge_path, `path` being the rest of its path: a piece of
    // an answer, each read once and in order (GET answer/{key}/{index}), or a piece of an upload,
    // kept after the pieces before it (POST upload/{token}/{id}/{index} with `body`, answered with
    // an empty text; piece 0 starts the upload anew). An upload over the limits is dropped and
    // refused with status 413 and upload_too_large_text. Anything else is answered 404.
    BridgeResponse serve(PageKey page, std::string_view method, std::string_view path, std::optional<std::string> body);

    // The bytes kept for every page.
    std::size_t kept_bytes() const;

private:
    struct Kept {
        PageKey page;
        std::string text;
        std::vector<std::size_t> cuts;   // an answer's pieces: [cuts[i], cuts[i + 1])
        std::vector<std::string> parts;  // an upload's pieces as they came: appending them to one
                                         // text would copy it whole, on the window's thread
        std::size_t pieces = 0;          // pieces served, or received
        std::size_t bytes = 0;           // an upload's bytes so far
    };
    BridgeResponse serve_answer(PageKey page, std::string_view rest);
    BridgeResponse keep_upload(PageKey page, std::string_view rest, std::string body);

    std::function<std::string(std::size_t)> m_random_hex;
    BridgeLimits m_limits;
    std::string m_token;
    std::uint64_t m_next_answer = 1;
    std::map<void const*, std::uint64_t> m_pages;
    std::map<std::string, Kept> m_answers;
    std::map<std::string, Kept> m_uploads;
};

}
