#pragma once

#include "common/app_handle.h"
#include "common/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <llama-cpp.h>
#include <llama.h>

namespace varno::ai {

// What the routines ask of the job they run for.
class JobControl {
public:
    virtual ~JobControl() = default;
    // Read between prompt batches and before every sampled token.
    virtual bool cancelled() const = 0;
    // Sends one "ai-chunk" unless the job has been cancelled; false when nothing was sent.
    virtual bool send_chunk(std::string payload_json) = 0;
};

// The worker's model and context, with whether the last decode left logits to sample from.
struct LlamaSession {
    llama_model* model { nullptr };
    llama_context* context { nullptr };
    bool has_logits { false };
    // The running job; without one nothing is cancelled and chunks go straight to the app.
    JobControl* job { nullptr };

    bool cancelled() const { return job && job->cancelled(); }
};

inline constexpr std::size_t feed_batch_size = 512;
inline constexpr std::uint64_t generation_token_cap = 6000;

// Tokens of `text`, no beginning-of-text token, special tokens parsed; empty on failure.
std::vector<llama_token> tokenize(llama_model const* model, std::string_view text);

// Evaluates `tokens` from `start` in batches of 512, logits for the final token only; tokens
// past N_CTX are left out. Returns the number evaluated. On a failed decode (a decode that read
// a lost part of the model's mapping counts as failed, model_map_watch.h), or when the job
// is cancelled between two batches, the positions it wrote are removed again, so the cache
// ends where it began, and a failure is returned (session.cancelled() tells which).
Result<std::uint64_t> feed_tokens(LlamaSession& session, std::span<llama_token const> tokens, std::uint64_t start);

// tokenize + feed_tokens; 0 for an empty text and on any failure.
std::uint64_t tokenize_and_feed(LlamaSession& session, std::string_view text, std::uint64_t start);

// Removes every position from `from` on (all sequences).
void remove_positions_from(LlamaSession& session, std::uint64_t from);

// Why a generation stopped.
enum class GenerationStop : std::uint8_t {
    Limit,           // the limit position was reached (also when it was at or below the start)
    EndOfGeneration, // the model sampled an end-of-generation token
    TokenCap,        // generation_token_cap tokens were evaluated
    Cancelled,       // the job was cancelled
    DecodeFailed,    // a decode failed, as in feed_tokens; its position was removed again
    NoLogits,        // nothing had been evaluated to sample from
};

struct GenerationEnd {
    std::uint64_t position { 0 }; // after the last evaluated token
    GenerationStop stop { GenerationStop::Limit };
};

// Samples from `start` until `limit`, an end-of-generation token, a cancel of the job, 6000
// tokens or a failed decode, emitting "ai-chunk" per piece (through the session's job, else
// through `app`); the job's terminal event is its caller's. `answer`, when given, receives the
// text sent.
GenerationEnd generate_stream(LlamaSession& session, std::uint64_t start, std::uint64_t limit, AppHandle& app,
    std::string* answer = nullptr);

// The sampler chain of every generation: penalties (last 128, 1.1), temperature 0.7,
// top-p 0.9, random distribution with a fresh seed. The chain owns the samplers added to it.
llama_sampler_ptr make_sampler_chain(llama_model const* model);

// Owns the arrays of a llama_batch of up to `capacity` tokens of one sequence, as llama_model_ptr
// owns a model: llama_batch_init on construction, llama_batch_free on destruction.
class LlamaBatch {
public:
    explicit LlamaBatch(std::int32_t capacity)
        : m_batch(llama_batch_init(capacity, 0, 1))
    {
    }
    ~LlamaBatch() { llama_batch_free(m_batch); }
    LlamaBatch(LlamaBatch const&) = delete;
    LlamaBatch& operator=(LlamaBatch const&) = delete;

    llama_batch& get() { return m_batch; }

private:
    llama_batch m_batch;
};

}
