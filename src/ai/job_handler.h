#pragma once

#include "ai/generation.h"
#include "ai/jobs.h"
#include "ai/kv_cache.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varno::ai {

// What the start of the worker's KV cache holds: one system state (positions 0 to
// sys_len - 1) followed by the turns of one conversation up to pos.
struct SystemStateCache {
    std::optional<std::int64_t> novel_id;
    std::string lang;
    std::string sys_key;
    std::uint64_t sys_len { 0 };
    std::uint64_t pos { 0 };
    std::uint8_t kind { no_state_kind };
    std::string conversation_tail; // the exchange the cached turns end with ("" for none)
    std::uint64_t epoch { 0 };     // state_epoch() of the texts of the job it was built or loaded for
};

// The chat template's turn texts.
std::string system_turn_opening(std::string const& system_text);
std::string user_turn(std::string const& user_text);
inline constexpr char const* turn_end = "<|im_end|>\n";

// Identity of a finished exchange, as the chat builder writes it for the turn that follows.
std::string exchange_key(std::string const& question, std::string const& answer);

// Runs one job on the worker thread: makes sure the cache holds the job's system state (from
// memory, its state file, or built and saved), then runs the turn, streaming its "ai-chunk"
// events. Returns how the job ended, for end_ai_job (jobs.h) to send; it sends no terminal event
// itself. The ends: done; primed with the system state's length (a one-shot job without a
// question); cancelled (a cancel seen while feeding or generating); or failed with
// "empty_sys", "ensure_sys_failed", "prompt_too_long" or "decode_failed" (the turn could not be
// evaluated). `model` names the folder of the state files under "kv_cache" and the identity
// they record. The job's app must be set.
JobEnd handle_ai_job(LlamaSession& session, LoadedModel const& model, SystemStateCache& cache, AiJob const& job);

}
