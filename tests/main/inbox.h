#pragma once

#include "main/dispatch.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varno::testing {

// Collects the replies delivered to the responders it hands out, from any thread.
class Inbox {
public:

    CommandResponder responder(std::string name)
    {
        auto self = shared();
        return CommandResponder(std::move(name), [self](CommandReply reply) {
            std::lock_guard lock(self->m_mutex);
            self->m_replies.push_back(std::move(reply));
            self->m_arrived.notify_all();
        });
    }

    // Waits (bounded, so a lost answer fails instead of hanging) until `count` replies arrived.
    bool wait_for(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(30), [&] { return m_replies.size() >= count; });
    }

    std::vector<CommandReply> replies()
    {
        std::lock_guard lock(m_mutex);
        return m_replies;
    }

    std::shared_ptr<Inbox> shared() { return m_self.lock(); }
    void bind(std::shared_ptr<Inbox> const& self) { m_self = self; }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<CommandReply> m_replies;
    std::weak_ptr<Inbox> m_self;
};

inline std::shared_ptr<Inbox> make_inbox()
{
    auto inbox = std::make_shared<Inbox>();
    inbox->bind(inbox);
    return inbox;
}

inline CommandCall make_call(std::string name, std::string_view args_text, std::shared_ptr<Inbox> const& inbox)
{
    CommandCall call { .name = name, .args = parse_command_args(args_text), .bytes_payload = false,
        .responder = inbox->responder(name) };
    return call;
}

}

namespace varno::testing {

// Dispatches one call through `table` and returns its single reply (a rejection naming the
// problem when the call was not handled or was answered other than once).
inline CommandReply call_command(main::CommandTable const& table, CommandState const& state, std::string const& name,
    std::string_view args_text)
{
    auto inbox = make_inbox();
    if (!dispatch_command(make_call(name, args_text, inbox), state, table))
        return CommandReply::reject("<not handled>");
    if (!inbox->wait_for(1))
        return CommandReply::reject("<no answer>");
    auto replies = inbox->replies();
    if (replies.size() != 1)
        return CommandReply::reject("<answered " + std::to_string(replies.size()) + " times>");
    return replies.front();
}

}
