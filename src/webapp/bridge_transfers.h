#pragma once

// The large texts between the page's bridge and the backend (webapp/bridge_names.h): kept here
// between the app:// request that carries them and the message or reply that names them.
// Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace varno::webapp {

class BridgeTransfers {
public:
    // Makes the upload token from secure random bytes.
    BridgeTransfers();

    // Only the bridge script knows it: it is part of every upload's address.
    std::string const& token() const { return m_token; }

    // Keeps an answer until the bridge has read its pieces; returns the reply's text in its place,
    // "#{key}:{pieces}".
    std::string keep_answer(std::string text);

    // The pieces of the message an upload stands for, given the handler's "#{id}"; taken, so once
    // only. They are joined off the window's thread (joined()), which copies a novel's worth.
    std::optional<std::vector<std::string>> take_upload(std::string_view marker);
    static std::string joined(std::vector<std::string> pieces);

    // Answers an app://localhost/.bridge/… request: a piece of an answer, each read once and in
    // order (GET answer/{key}/{index}), or a piece of an upload, kept after the pieces before it
    // (POST upload/{token}/{id}/{index}, answered with an empty text; piece 0 starts the upload
    // anew). Anything else is answered 404. Every answer carries `policy` as its
    // Content-Security-Policy.
    void serve(WebKitURISchemeRequest* request, std::string const& policy);

private:
    struct Kept {
        std::string text;
        std::int64_t kept_at_us;
        std::vector<std::size_t> cuts;   // an answer's pieces: [cuts[i], cuts[i + 1])
        std::vector<std::string> parts;  // an upload's pieces as they came: appending them to one
                                         // text would copy it whole, on the window's thread
        std::size_t pieces = 0;          // pieces served, or received
    };
    // Drops what the bridge has not taken for a minute: a page that reloaded in between never will.
    void forget_stale(std::map<std::string, Kept>& kept);
    void serve_answer(WebKitURISchemeRequest* request, std::string_view rest, std::string const& policy);
    void keep_upload(WebKitURISchemeRequest* request, std::string_view rest, std::string const& policy);

    std::string m_token;
    std::uint64_t m_next_answer = 1;
    std::map<std::string, Kept> m_answers;
    std::map<std::string, Kept> m_uploads;
};

}
