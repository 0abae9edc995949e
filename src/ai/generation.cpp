/*
 * Runs the model for one job: text becomes tokens, tokens are evaluated into the context at given
 * positions, and an answer is sampled token by token and sent as it forms. The caller says where
 * to start and learns how far the call got, so the next call can go on from there. A successful
 * feed_tokens must come before generate_stream, since it leaves the logits for the first sample.
 * After a failed decode the positions are removed and has_logits is cleared, which keeps the
 * context in step with the caller's count.
 */
#include "ai/generation.h"

#include "ai/context_size.h"
#include "ai/model_map_watch.h"
#include "common/events.h"
#include "common/json_text.h"
#include "common/utf8.h"

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>
#include <random>

namespace varno::ai {

namespace {

std::string token_piece(llama_vocab const* vocab, llama_token token)
{
    std::string piece(64, '\0');
    int n = llama_token_to_piece(vocab, token, piece.data(), static_cast<int>(piece.size()), 0, /*special =*/true);
    // A negative result is the size needed, negated: -90 means the piece takes 90 bytes, so the
    // buffer grows to that and the call is repeated.
    if (n < 0) {
        piece.resize(static_cast<std::size_t>(-n));
        n = llama_token_to_piece(vocab, token, piece.data(), static_cast<int>(piece.size()), 0, /*special =*/true);
        if (n < 0)
            return {};
    }
    piece.resize(static_cast<std::size_t>(n));
    return piece;
}

}

std::vector<llama_token> tokenize(llama_model const* model, std::string_view text)
{
    // The cap keeps the text length and the first buffer size, which is 8 more, inside the int
    // that llama_tokenize takes.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX / 2))
        return {};
    auto const* vocab = llama_model_get_vocab(model);
    std::vector<llama_token> tokens(text.size() + 8);
    int n = llama_tokenize(vocab, text.data(), static_cast<int>(text.size()), tokens.data(),
        static_cast<int>(tokens.size()), /*add_special =*/false, /*parse_special =*/true);
    if (n < 0) {
        // INT_MIN reports a token count too large for an int; negating it would overflow.
        if (n == INT_MIN)
            return {};
        tokens.resize(static_cast<std::size_t>(-n));
        n = llama_tokenize(vocab, text.data(), static_cast<int>(text.size()), tokens.data(),
            static_cast<int>(tokens.size()), /*add_special =*/false, /*parse_special =*/true);
        if (n < 0)
            return {};
    }
    tokens.resize(static_cast<std::size_t>(n));
    return tokens;
}

void remove_positions_from(LlamaSession& session, std::uint64_t from)
{
    // Sequence -1 matches every sequence, and an end of -1 means no upper bound.
    llama_memory_seq_rm(llama_get_memory(session.context), -1, static_cast<llama_pos>(from), -1);
}

Result<std::uint64_t> feed_tokens(LlamaSession& session, std::span<llama_token const> tokens, std::uint64_t start)
{
    std::uint64_t const n_ctx = N_CTX.load(std::memory_order_relaxed);
    if (tokens.empty() || start >= n_ctx)
        return std::uint64_t { 0 };
    // With N_CTX 12000, start 11900 and 300 tokens, only the first 100 are evaluated, and the
    // caller learns it from the returned count.
    std::uint64_t const count = std::min<std::uint64_t>(tokens.size(), n_ctx - start);
    LlamaBatch owned_batch(static_cast<std::int32_t>(feed_batch_size));
    llama_batch& batch = owned_batch.get();
    std::uint64_t done = 0;
    bool failed = false;
    while (done < count) {
        if (session.cancelled()) {
            failed = true;
            break;
        }
        std::uint64_t const size = std::min<std::uint64_t>(feed_batch_size, count - done);
        batch.n_tokens = static_cast<int32_t>(size);
        for (std::uint64_t i = 0; i < size; ++i) {
            std::uint64_t const k = done + i;
            batch.token[i] = tokens[k];
            batch.pos[i] = static_cast<llama_pos>(start + k);
            batch.n_seq_id[i] = 1;
            batch.seq_id[i][0] = 0;
            // 1200 tokens go as batches of 512, 512 and 176, and only the last token of the last
            // batch asks for logits, the ones sampling needs.
            batch.logits[i] = (k + 1 == count) ? 1 : 0;
        }
        // A decode that read part of a lost model mapping computed with zeros.
        if (llama_decode(session.context, batch) != 0 || model_map_lost()) {
            failed = true;
            break;
        }
        done += size;
    }
    if (failed) {
        // Earlier batches stay in the cache otherwise, and the next decode at `start` would be
        // refused for non-consecutive positions.
        remove_positions_from(session, start);
        session.has_logits = false;
        return Error { session.cancelled() ? "feed_tokens: cancelled" : "feed_tokens: llama_decode failed" };
    }
    session.has_logits = true;
    return count;
}

std::uint64_t tokenize_and_feed(LlamaSession& session, std::string_view text, std::uint64_t start)
{
    auto tokens = tokenize(session.model, text);
    if (tokens.empty())
        return 0;
    auto fed = feed_tokens(session, tokens, start);
    return fed ? *fed : 0;
}

llama_sampler_ptr make_sampler_chain(llama_model const* model)
{
    auto const* vocab = llama_model_get_vocab(model);
    llama_sampler_ptr chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_penalties(llama_vocab_n_tokens(vocab), 128, 1.1f, 0.0f, 0.0f));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(0.7f));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(0.9f, 1));
    thread_local std::mt19937 random_source { std::random_device {}() };
    // The distribution sampler comes last because it picks the token from what the others left.
    // The generator is seeded once per thread, and each chain takes its next number as seed.
    llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(static_cast<std::uint32_t>(random_source())));
    return chain;
}

GenerationEnd generate_stream(LlamaSession& session, std::uint64_t start, std::uint64_t limit, AppHandle& app,
    std::string* answer)
{
    // Sampling without logits of the last evaluated token aborts inside llama.cpp.
    if (!session.has_logits)
        return { start, GenerationStop::NoLogits };
    auto const* vocab = llama_model_get_vocab(session.model);
    auto chain = make_sampler_chain(session.model);
    LlamaBatch owned_batch(1);
    llama_batch& batch = owned_batch.get();
    Utf8Stream stream;
    std::uint64_t i = start;
    for (;;) {
        // Checked before sampling, so a start at or past the limit ends with nothing sent.
        if (i >= limit)
            return { i, GenerationStop::Limit };
        if (session.cancelled())
            return { i, GenerationStop::Cancelled };
        // llama_sampler_sample accepts the token into the chain itself.
        llama_token token = llama_sampler_sample(chain.get(), session.context, -1);
        // The end token is neither sent nor evaluated, so the returned position does not count it.
        if (llama_vocab_is_eog(vocab, token))
            return { i, GenerationStop::EndOfGeneration };
        // A token can end inside a multi-byte character; the stream may then have no text to give
        // yet, but the token is still evaluated below.
        auto text = stream.push(token_piece(vocab, token));
        if (!text.empty()) {
            if (session.job) {
                if (!session.job->send_chunk(compact_json(text)))
                    return { i, GenerationStop::Cancelled }; // cancelled since the last check
            } else {
                app.emit(events::ai_chunk, compact_json(text));
            }
            // Appended after sending, so a chunk refused because of a cancel is not part of the
            // answer.
            if (answer)
                answer->append(text);
        }
        // Evaluating the sampled token at position i yields the logits for the next round.
        batch.n_tokens = 1;
        batch.token[0] = token;
        batch.pos[0] = static_cast<llama_pos>(i);
        batch.n_seq_id[0] = 1;
        batch.seq_id[0][0] = 0;
        batch.logits[0] = 1;
        if (llama_decode(session.context, batch) != 0 || model_map_lost()) {
            remove_positions_from(session, i);
            session.has_logits = false;
            return { i, GenerationStop::DecodeFailed };
        }
        ++i;
        // Counts this call's tokens, not the position: from start 3000 it stops at 9000.
        if (i - start >= generation_token_cap)
            return { i, GenerationStop::TokenCap };
    }
}

}
