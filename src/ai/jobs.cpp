#include "ai/jobs.h"

#include "common/events.h"
#include "common/json_text.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace varno::ai {

namespace {

enum class QueueState {
    Closed,   // no worker takes jobs
    Open,     // a worker takes and runs jobs
    Draining, // the worker ends what is queued, then lets go
};

struct JobQueue {
    // One lock for acceptance, cancel marks and chunk emission, so that the order of
    // acceptance is the order of events and no chunk passes a cancel.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<TakenJob> jobs;
    QueueState state { QueueState::Closed };
    std::uint64_t last_seq { 0 };
    // Jobs up to these numbers are cancelled: answers by "ai_cancel", every job by a stop.
    std::atomic<std::uint64_t> answers_cancelled_through { 0 };
    std::atomic<std::uint64_t> all_cancelled_through { 0 };
    // Jobs refused while no worker takes jobs, ended by a thread of their own: an emission on
    // the application's main thread would be delivered at once, ahead of events that other
    // threads emitted before it and that still wait for the main loop.
    std::deque<AiJob> refused;
    bool refusing_thread_started { false };
};

JobQueue& job_queue()
{
    static JobQueue* queue = new JobQueue; // used by detached threads until the process ends
    return *queue;
}

// The terminal event of `end`; the caller holds the queue's lock.
void emit_job_end(AiJob const& job, JobEnd const& end)
{
    if (!job.app)
        return;
    char const* name = events::ai_done;
    nlohmann::json payload = nullptr;
    switch (end.kind) {
    case JobEnd::Kind::Done:
        break;
    case JobEnd::Kind::Failed:
        name = events::ai_error;
        payload = job_error_code(end.error);
        break;
    case JobEnd::Kind::Primed:
        name = events::data_primed;
        payload = end.sys_len;
        break;
    case JobEnd::Kind::Cancelled:
        // An answer ends as a cancel during its generation does; a priming has made no state.
        if (is_prime_job(job)) {
            name = events::ai_error;
            payload = "cancelled";
        }
        break;
    }
    job.app->emit(name, compact_json(payload));
}

void end_refused_jobs()
{
    auto& queue = job_queue();
    std::unique_lock lock(queue.mutex);
    for (;;) {
        queue.changed.wait(lock, [&] { return !queue.refused.empty(); });
        emit_job_end(queue.refused.front(), JobEnd::failed(JobError::NotReady));
        queue.refused.pop_front();
        queue.changed.notify_all();
    }
}

bool is_cancelled(JobQueue const& queue, std::uint64_t seq, CancelReach reach)
{
    if (seq <= queue.all_cancelled_through.load(std::memory_order_relaxed))
        return true;
    return reach == CancelReach::CancelOrStop && seq <= queue.answers_cancelled_through.load(std::memory_order_relaxed);
}

}

bool is_prime_job(AiJob const& job)
{
    return job.continue_conversation == 0 && job.user_text.empty();
}

CancelReach cancel_reach(AiJob const& job)
{
    return is_prime_job(job) ? CancelReach::StopOnly : CancelReach::CancelOrStop;
}

void submit_ai_job(AiJob job)
{
    auto& queue = job_queue();
    std::lock_guard lock(queue.mutex);
    if (queue.state == QueueState::Closed && !queue.refusing_thread_started) {
        // Started before the job is accepted: when it cannot be, the throw leaves nothing queued.
        std::thread(end_refused_jobs).detach();
        queue.refusing_thread_started = true;
    }
    auto const seq = ++queue.last_seq;
    switch (queue.state) {
    case QueueState::Closed:
        // Nothing is queued or running: the job's "not_ready" is the next terminal event.
        queue.refused.push_back(std::move(job));
        break;
    case QueueState::Open:
        queue.jobs.push_back({ seq, JobFate::Run, std::move(job) });
        break;
    case QueueState::Draining:
        queue.jobs.push_back({ seq, JobFate::NotReady, std::move(job) });
        break;
    }
    queue.changed.notify_all();
}

void cancel_ai_jobs()
{
    auto& queue = job_queue();
    std::lock_guard lock(queue.mutex);
    queue.answers_cancelled_through.store(queue.last_seq, std::memory_order_relaxed);
}

void open_job_queue()
{
    auto& queue = job_queue();
    std::unique_lock lock(queue.mutex);
    // An earlier worker still draining, and refused jobs, end first (start and stop are
    // serialised, so this wait is short or none).
    queue.changed.wait(lock, [&] { return queue.state == QueueState::Closed && queue.refused.empty(); });
    queue.state = QueueState::Open;
    model_ready_flag.store(1, std::memory_order_relaxed);
}

std::optional<TakenJob> take_ai_job()
{
    auto& queue = job_queue();
    std::unique_lock lock(queue.mutex);
    queue.changed.wait(lock, [&] { return !queue.jobs.empty() || queue.state != QueueState::Open; });
    if (queue.jobs.empty()) {
        queue.state = QueueState::Closed;
        queue.changed.notify_all();
        return std::nullopt;
    }
    TakenJob taken = std::move(queue.jobs.front());
    queue.jobs.pop_front();
    if (taken.fate == JobFate::Run && is_cancelled(queue, taken.seq, cancel_reach(taken.job)))
        taken.fate = JobFate::Cancelled;
    return taken;
}

void stop_model_worker()
{
    auto& queue = job_queue();
    std::lock_guard lock(queue.mutex);
    model_ready_flag.store(0, std::memory_order_relaxed);
    if (queue.state == QueueState::Open)
        queue.state = QueueState::Draining;
    queue.all_cancelled_through.store(queue.last_seq, std::memory_order_relaxed);
    queue.changed.notify_all();
}

bool ai_job_cancelled(std::uint64_t seq, CancelReach reach)
{
    return is_cancelled(job_queue(), seq, reach);
}

bool emit_ai_chunk(std::uint64_t seq, CancelReach reach, AppHandle& app, std::string payload_json)
{
    auto& queue = job_queue();
    std::lock_guard lock(queue.mutex);
    if (is_cancelled(queue, seq, reach))
        return false;
    app.emit(events::ai_chunk, std::move(payload_json));
    return true;
}

JobEnd unrun_end(JobFate fate)
{
    return fate == JobFate::NotReady ? JobEnd::failed(JobError::NotReady) : JobEnd::cancelled();
}

void end_ai_job(AiJob const& job, JobEnd const& end)
{
    auto& queue = job_queue();
    std::lock_guard lock(queue.mutex);
    emit_job_end(job, end);
}

}
