#pragma once

#include "common/app_handle.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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
};

// A bounded queue with any number of senders and one receiver. A receive hands out the jobs
// still queued after every sender is gone and only then reports the channel closed.
class JobChannel;

class JobSender {
public:
    JobSender() = default;
    explicit JobSender(std::shared_ptr<JobChannel> channel);
    JobSender(JobSender&&) noexcept = default;
    JobSender& operator=(JobSender&& other) noexcept;
    JobSender(JobSender const&) = delete;
    JobSender& operator=(JobSender const&) = delete;
    ~JobSender();

    // Waits while the queue is full. False (the job left in place) when the receiver is gone.
    bool send(AiJob& job);

private:
    void release();
    std::shared_ptr<JobChannel> m_channel;
};

class JobReceiver {
public:
    explicit JobReceiver(std::shared_ptr<JobChannel> channel);
    JobReceiver(JobReceiver&&) noexcept = default;
    JobReceiver& operator=(JobReceiver&&) noexcept = delete;
    JobReceiver(JobReceiver const&) = delete;
    ~JobReceiver();

    // Waits for the next job; nullopt once every sender is gone and the queue is empty.
    std::optional<AiJob> receive();
    std::size_t queued() const;

private:
    std::shared_ptr<JobChannel> m_channel;
};

std::pair<JobSender, JobReceiver> make_job_channel(std::size_t capacity = 2);

// One-byte flags shared by the command threads and the worker; relaxed loads and stores.
inline std::atomic<std::uint8_t> model_ready_flag { 0 };
inline std::atomic<std::uint8_t> cancel_flag { 0 };

// The worker stores its sender here when its model is ready, dropping any older one.
void publish_job_sender(JobSender sender);

// Hands a job to the worker. Without a ready model it emits "ai-error" "not_ready" and drops
// the job. Never blocks the caller: a queue of our own feeds the channel in submission order,
// so a full channel makes that queue wait, not the command thread.
void submit_ai_job(AiJob job);

// Drops the stored sender and clears the ready flag; queued jobs still run.
void stop_model_worker();

}
