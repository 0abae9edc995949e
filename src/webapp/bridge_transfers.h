#pragma once

// The large texts between the page's bridge and the backend (webapp/bridge_names.h): kept here
// between the app:// request that carries them and the message or reply that names them.
// Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace varno::webapp {

class BridgeTransfers {
public:
    // Makes the upload token from secure random bytes.
    BridgeTransfers();

    // Only the bridge script knows it: it is part of every upload's address.
    std::string const& token() const { return m_token; }

    // Keeps an answer until the bridge reads it; returns the reply's text in its place, "#{key}".
    std::string keep_answer(std::string text);

    // The message an upload stands for, given the handler's "#{id}"; taken, so once only.
    std::optional<std::string> take_upload(std::string_view marker);

    // Answers an app://localhost/.bridge/… request: an answer read once (GET
    // answer/{key}), or an upload kept (POST upload/{token}/{id}, answered with an empty text).
    // Anything else is answered 404. Every answer carries `policy` as its Content-Security-Policy.
    void serve(WebKitURISchemeRequest* request, std::string const& policy);

private:
    struct Kept {
        std::string text;
        std::int64_t kept_at_us;
    };
    // Drops what the bridge has not taken for a minute: a page that reloaded in between never will.
    void forget_stale(std::map<std::string, Kept>& kept);

    std::string m_token;
    std::uint64_t m_next_answer = 1;
    std::map<std::string, Kept> m_answers;
    std::map<std::string, Kept> m_uploads;
};

}
