#pragma once

#include "common/app_handle.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace varno::ai {

// Start, reload and unload of the model worker take turns in the order of their calls, so
// overlapping calls each finish and leave one worker. A turn is taken on the calling thread
// (that fixes its place) and may be waited for and released on another; releasing waits for
// the turn to come if it has not.
class LifecycleTurn {
public:
    static LifecycleTurn take();
    LifecycleTurn() = default; // no turn: wait and release do nothing
    LifecycleTurn(LifecycleTurn&& other) noexcept;
    LifecycleTurn& operator=(LifecycleTurn&&) = delete;
    LifecycleTurn(LifecycleTurn const&) = delete;
    ~LifecycleTurn();

    void wait();
    void release();

private:
    explicit LifecycleTurn(std::uint64_t ticket)
        : m_ticket(ticket)
    {
    }
    std::optional<std::uint64_t> m_ticket;
};

// "start_model_load": takes a turn and starts a detached model worker thread, which waits for
// the turn; returns at once.
void spawn_model_worker(std::shared_ptr<AppHandle> app);
void start_model_worker(std::shared_ptr<AppHandle> app, LifecycleTurn turn);

// The worker thread's body: checks memory and the model file, loads the model, emits
// "ai-model-ready" or "ai-model-error" (a missing model file too: "load_failed"), releases
// `turn`, runs jobs until it is stopped, ends every queued job, then frees everything and
// emits "ai-model-unloaded". When the model file shrinks under its mapping, the job that finds
// it ends with its error, the worker stops itself as "unload_model" would, and the end is
// "ai-model-error" "load_failed" instead.
void model_worker(std::shared_ptr<AppHandle> app, LifecycleTurn turn = {});

// "unload_model": in its turn, stops the worker (the running job and every queued one are
// cancelled) and waits until the worker has ended them and freed the backend. A caller that
// runs it on another thread takes the turn at the call and passes it in.
void unload_model(LifecycleTurn turn = LifecycleTurn::take());

// "reload_model": as unload_model, then starts a new worker, which keeps the turn until its
// model is ready or refused.
void reload_model(std::shared_ptr<AppHandle> app, LifecycleTurn turn = LifecycleTurn::take());

// Waits until no worker holds the llama.cpp backend; false when `timeout` passed first.
bool wait_for_backend_release(std::chrono::milliseconds timeout);

}
