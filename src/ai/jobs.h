#pragma once

#include "ai/job_end.h"
#include "common/app_handle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace varno::ai {

// The system state a job needs at the start of the KV cache.
enum class StateKind : std::uint8_t {
    Persona = 0,
    Data = 1,
    Trace = 2,
};
inline constexpr std::uint8_t no_state_kind = 255;

struct AiJob {
    std::optional<std::int64_t> novel_id;   // absent for trace jobs
    std::shared_ptr<AppHandle> app;         // the job's events go out through it
    std::string lang;
    std::string sys_key;                    // the measure indicator of trace jobs, else empty
    std::string system_text;
    std::string system_context;             // data jobs: only its first KB_LIMIT tokens count
    std::string user_text;                  // empty in a one-shot job: prepare the state only
    std::string history_text;               // chat template turns, fed from a bare system state
    // File name of the cached state inside the loaded model's folder under "kv_cache"; the
    // worker joins it with that folder, so states always belong to the model that made them.
    std::optional<std::string> kv_file;
    std::uint8_t continue_conversation { 0 };
    StateKind kind { StateKind::Persona };
    // Chat only: which conversation the turn continues. `conversation_tail` names the exchange
    // just before this turn (empty for a first turn); `question` is this turn's question.
    std::string conversation_tail;
    std::string question;
    // state_epoch() when the builder read the texts: a state built from them after a later
    // invalidation of its novel is used for this job only, never kept or saved.
    std::uint64_t state_epoch { 0 };
};

// "prime_data" jobs: one-shot without a question; they end with "data-primed".
bool is_prime_job(AiJob const& job);

// Which cancels reach a job. A view sends "ai_cancel" for its own answer; a priming is no view's
// answer and no view cancels one, so only a stop of the worker ends it early.
enum class CancelReach : std::uint8_t {
    CancelOrStop, // answers
    StopOnly,     // primings
};
CancelReach cancel_reach(AiJob const& job);

// How a job taken from the queue is to end.
enum class JobFate {
    Run,       // run it
    Cancelled, // "ai_cancel", "unload_model" or "reload_model" came after it: end it unrun
    NotReady,  // accepted while the worker was stopping: "ai-error" "not_ready"
};

struct TakenJob {
    std::uint64_t seq { 0 }; // acceptance order, from 1
    JobFate fate { JobFate::Run };
    AiJob job;
};

// Whether a worker is taking jobs; mirrors the job queue being open. Relaxed loads.
inline std::atomic<std::uint8_t> model_ready_flag { 0 };

// Every accepted job passes through one process-wide queue in acceptance order and ends with
// exactly one terminal event ("ai-done", "ai-error" or "data-primed", sent by end_ai_job),
// emitted in that order:
// - no worker taking jobs, nothing queued: "ai-error" "not_ready" at once, from a thread of
//   the queue (never the caller's);
// - the worker is stopping: the job is queued and ends with "not_ready" after the earlier ones;
// - otherwise the worker runs it, or ends it unrun when it was cancelled while queued.
// Never blocks the caller. Throws std::system_error, and accepts nothing, when the first
// refusal finds that the thread that ends refused jobs cannot be started.
void submit_ai_job(AiJob job);

// "ai_cancel": cancels every answer accepted before the call, running or queued; primings go on.
// On return the running answer sends no further chunk; it ends at its next check (between
// prompt batches and before every token) with its terminal event.
void cancel_ai_jobs();

// The worker side. A worker opens the queue once its model is ready (model_ready_flag 1),
// takes jobs until the queue has been closed and emptied, and then ends.
void open_job_queue();
// Waits for the next job; nullopt once the queue is closed and empty (it is then detached
// from the worker, so later jobs get "not_ready" at once).
std::optional<TakenJob> take_ai_job();
// "unload_model"/"reload_model": clears model_ready_flag and cancels every job accepted so
// far; the worker ends them in order and lets go. Jobs accepted from now on end "not_ready".
void stop_model_worker();

// Whether the job `seq`, which the cancels in `reach` reach, has been cancelled.
bool ai_job_cancelled(std::uint64_t seq, CancelReach reach);
// Emits one "ai-chunk" of job `seq` unless it has been cancelled; false (nothing sent) then.
// The check and the emission hold the lock that cancel_ai_jobs takes.
bool emit_ai_chunk(std::uint64_t seq, CancelReach reach, AppHandle& app, std::string payload_json);
// How a job taken with `fate` other than Run ends: a NotReady job with "not_ready", a cancelled
// one as a cancel before its answer does (JobEnd::cancelled).
JobEnd unrun_end(JobFate fate);

// Sends the job's one terminal event for `end` (job_end.h), under the lock of cancel_ai_jobs and
// emit_ai_chunk: the only place that sends "ai-done", "ai-error" or "data-primed". Nothing is sent
// for a job without an app.
void end_ai_job(AiJob const& job, JobEnd const& end);

}
