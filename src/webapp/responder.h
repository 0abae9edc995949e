#pragma once

#include <functional>
#include <memory>
#include <string>

namespace varno::webapp {

// The one-shot answer to a command call. Copies share one answer: the first resolve or reject
// wins and later ones do nothing. May be answered from any thread; the answer reaches the page
// from the main thread. A call that is never answered is rejected when its last copy goes away.
class Responder {
public:
    // `deliver` runs once on the main thread with (true, JSON text) or (false, error text).
    using Deliver = std::function<void(bool ok, std::string text)>;
    explicit Responder(Deliver deliver);

    void resolve(std::string json_text) const;
    void reject(std::string message) const;
    bool answered() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

}
