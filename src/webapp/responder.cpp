/*
 * Copies of a responder hold one shared state, and both kinds of answer end in its answer(), which
 * posts the delivery to the main thread. The state's destructor takes the same path for a call
 * left unanswered.
 */
#include "webapp/responder.h"

#include "webapp/main_thread.h"

#include <atomic>

namespace varno::webapp {

struct Responder::Shared {
    Deliver deliver;
    std::atomic<bool> answered { false };

    void answer(bool ok, std::string text)
    {
        // The exchange sets the flag and returns its old value in one step, so of two threads
        // answering at once just one goes on to move `deliver` out.
        if (answered.exchange(true))
            return;
        // The lambda owns all it uses and holds no `this`: it may run after the destructor that
        // posted it.
        run_on_main([deliver = std::move(deliver), ok, text = std::move(text)]() mutable {
            deliver(ok, std::move(text));
        });
    }

    ~Shared()
    {
        if (!answered.load())
            answer(false, "the command ended without an answer");
    }
};

Responder::Responder(Deliver deliver)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->deliver = std::move(deliver);
}

void Responder::resolve(std::string json_text) const
{
    m_shared->answer(true, std::move(json_text));
}

void Responder::reject(std::string message) const
{
    m_shared->answer(false, std::move(message));
}

bool Responder::answered() const
{
    return m_shared->answered.load();
}

}
