/*
 * Runs one job on the worker's context, reusing the evaluated system state of an earlier job where
 * it can. The context holds the system state first, sys_len tokens, then any turns up to pos;
 * SystemStateCache describes this and must change together with it. handle_ai_job gets the right
 * system state from memory, from a file or by evaluating the texts, then runs a chat turn or a
 * one-shot turn on top. A finished chat turn can stay for the next question, with
 * conversation_tail naming its exchange.
 */
#include "ai/job_handler.h"

#include "ai/context_size.h"
#include "ai/kv_cache.h"
#include "common/utf8.h"

#include <algorithm>
#include <iostream>

namespace varno::ai {

namespace {

bool holds_state_of(SystemStateCache const& cache, AiJob const& job)
{
    return cache.kind == static_cast<std::uint8_t>(job.kind) && cache.lang == job.lang
        && cache.novel_id == job.novel_id && cache.sys_key == job.sys_key;
}

// Records a system state that is already in the context, with no turn after it. The epoch is not
// set here; ensure_sys does that.
void take_key(SystemStateCache& cache, AiJob const& job, std::uint64_t sys_len)
{
    cache.kind = static_cast<std::uint8_t>(job.kind);
    cache.lang = job.lang;
    cache.novel_id = job.novel_id;
    cache.sys_key = job.sys_key;
    cache.sys_len = sys_len;
    cache.pos = sys_len;
    cache.conversation_tail.clear();
}

void clear_cache(LlamaSession& session, SystemStateCache& cache)
{
    llama_memory_clear(llama_get_memory(session.context), /*data =*/true);
    session.has_logits = false;
    // This value alone makes holds_state_of fail, so the old language, novel and sys_key may stay.
    cache.kind = no_state_kind;
    cache.sys_len = 0;
    cache.pos = 0;
    cache.conversation_tail.clear();
}

// Drops the turns after the system state but keeps the state itself, so the next turn need not
// evaluate it again.
void cut_to_system_state(LlamaSession& session, SystemStateCache& cache)
{
    if (cache.pos > cache.sys_len)
        remove_positions_from(session, cache.sys_len);
    cache.pos = cache.sys_len;
    cache.conversation_tail.clear();
}

bool load_state_file(LlamaSession& session, LoadedModel const& model, SystemStateCache& cache, AiJob const& job,
    std::filesystem::path const& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error) || error)
        return false;
    auto path_text = path.string();
    if (!is_valid_utf8(path_text))
        return false;
    auto const recorded = matching_state_tokens(path, state_record_for(job, model.identity, 0));
    std::uint64_t const capacity = KB_LIMIT.load(std::memory_order_relaxed) + 8192;
    // The recorded count must fit the token buffer; with N_CTX 12000 that is 6000 + 8192 = 14192
    // tokens.
    if (!recorded || *recorded == 0 || *recorded > capacity)
        return false;
    std::vector<llama_token> tokens(capacity);
    std::size_t count = 0;
    // A failed or mismatched load may already have changed the context, so it is emptied before
    // ensure_sys builds the state from the texts.
    if (!llama_state_load_file(session.context, path_text.c_str(), tokens.data(), tokens.size(), &count)
        || count != *recorded) {
        clear_cache(session, cache);
        return false;
    }
    session.has_logits = false;
    take_key(cache, job, count);
    std::cout << "[AI] ✅ ensure_sys: loaded KV kind=" << static_cast<int>(job.kind) << " n=" << count << std::endl;
    return true;
}

void save_state_file(LlamaSession& session, LoadedModel const& model, AiJob const& job, std::filesystem::path const& path,
    std::vector<llama_token> const& tokens, std::uint64_t count)
{
    // Texts read before an invalidation of this state make a state for this job only.
    if (state_invalidated_since(job.kind, job.novel_id, job.state_epoch))
        return;
    // Written under the staging name first, so a failed write does not touch the file at path.
    auto staged = staging_path_of(path).string();
    if (!llama_state_save_file(session.context, staged.c_str(), tokens.data(), static_cast<std::size_t>(count))) {
        std::error_code ignored;
        std::filesystem::remove(staged, ignored);
        return;
    }
    install_state_file(path, state_record_for(job, model.identity, count), job.novel_id, job.state_epoch);
}

// Makes the cache hold the job's system state; otherwise the job's end.
std::optional<JobEnd> ensure_sys(LlamaSession& session, LoadedModel const& model, SystemStateCache& cache,
    AiJob const& job)
{
    clear_cache(session, cache);
    std::optional<std::filesystem::path> path;
    if (job.kv_file)
        path = kv_model_dir(model.name) / *job.kv_file;
    if (path && load_state_file(session, model, cache, job, *path)) {
        // Stamped like a state built from the job's texts: an invalidation counted since they
        // were read may be deleting this very file now, and must drop the state afterwards.
        cache.epoch = job.state_epoch;
        return std::nullopt;
    }

    auto tokens = tokenize(session.model, system_turn_opening(job.system_text));
    if (!job.system_context.empty()) {
        auto context = tokenize(session.model, "\n\n" + job.system_context);
        // Only the knowledge text is cut, to 6000 tokens with N_CTX 12000; the opening before it
        // and the end mark after it stay whole.
        if (job.kind == StateKind::Data)
            context.resize(std::min<std::size_t>(context.size(), KB_LIMIT.load(std::memory_order_relaxed)));
        tokens.insert(tokens.end(), context.begin(), context.end());
    }
    auto end = tokenize(session.model, turn_end);
    tokens.insert(tokens.end(), end.begin(), end.end());
    if (tokens.empty())
        return JobEnd::failed(JobError::EmptySys);
    if (tokens.size() >= N_CTX.load(std::memory_order_relaxed))
        return JobEnd::failed(JobError::PromptTooLong); // no room would be left for the turn
    auto fed = feed_tokens(session, tokens, 0);
    if (!fed) {
        clear_cache(session, cache);
        return session.cancelled() ? JobEnd::cancelled() : JobEnd::failed(JobError::EnsureSysFailed);
    }
    if (path)
        save_state_file(session, model, job, *path, tokens, *fed);
    take_key(cache, job, *fed);
    cache.epoch = job.state_epoch;
    std::cout << "[AI] ✅ ensure_sys: built kind=" << static_cast<int>(job.kind) << " n=" << *fed << std::endl;
    return std::nullopt;
}

// Feeds part of the turn at cache.pos; otherwise the job's end: cancelled, or "decode_failed".
std::optional<JobEnd> feed_turn(LlamaSession& session, SystemStateCache& cache, std::vector<llama_token> const& tokens)
{
    auto fed = feed_tokens(session, tokens, cache.pos);
    if (!fed)
        return session.cancelled() ? JobEnd::cancelled() : JobEnd::failed(JobError::DecodeFailed);
    cache.pos += *fed;
    return std::nullopt;
}

std::string trimmed(std::string const& text)
{
    auto const* spaces = " \t\r\n";
    auto first = text.find_first_not_of(spaces);
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(spaces);
    return text.substr(first, last - first + 1);
}

JobEnd run_chat_turn(LlamaSession& session, SystemStateCache& cache, AiJob const& job)
{
    std::uint64_t const n_ctx = N_CTX.load(std::memory_order_relaxed);
    // Room kept for the answer: a turn that leaves less starts again from the system state.
    std::uint64_t const answer_room = n_ctx / 8;
    // The context holds another exchange than the one before this question, for example from a
    // different conversation, so it cannot be continued.
    if (cache.conversation_tail != job.conversation_tail)
        cut_to_system_state(session, cache);
    if (cache.pos >= TRIM_THRESHOLD.load(std::memory_order_relaxed))
        cut_to_system_state(session, cache);
    auto turn = tokenize(session.model, user_turn(job.user_text));
    // With N_CTX 16000 the room is 2000: at pos 11000, below the threshold of 12000, a turn of
    // 3500 would need 16500, so the conversation is dropped.
    if (cache.pos + turn.size() + answer_room > n_ctx)
        cut_to_system_state(session, cache);
    if (cache.pos + turn.size() >= n_ctx)
        return JobEnd::failed(JobError::PromptTooLong); // not even one answer token would fit
    // A turn right after the system state would lack the earlier messages, so they are fed as
    // text, all or none: a history that leaves too little room is skipped.
    if (cache.pos == cache.sys_len && !job.history_text.empty()) {
        auto history = tokenize(session.model, job.history_text);
        if (cache.pos + history.size() + turn.size() + answer_room <= n_ctx) {
            if (auto ended = feed_turn(session, cache, history)) {
                cut_to_system_state(session, cache);
                return *ended;
            }
        }
    }
    if (auto ended = feed_turn(session, cache, turn)) {
        cut_to_system_state(session, cache);
        return *ended;
    }
    std::string answer;
    cache.pos = generate_stream(session, cache.pos, n_ctx, *job.app, &answer).position;
    if (session.cancelled()) {
        cut_to_system_state(session, cache); // the page has no complete answer to continue from
        return JobEnd::cancelled();
    }
    // The answer has been sent, so a failure here only costs the kept conversation. If the answer
    // filled the context, nothing is fed and pos stays at N_CTX, and the trim threshold cuts it at
    // the next chat turn.
    auto end = feed_tokens(session, tokenize(session.model, turn_end), cache.pos);
    if (!end) {
        cut_to_system_state(session, cache); // the next turn starts again from the system state
        return JobEnd::done();
    }
    cache.pos += *end;
    // Built from the text sent, so it equals the key build_chat makes when the page returns the
    // same exchange.
    cache.conversation_tail = exchange_key(job.question, answer);
    return JobEnd::done();
}

JobEnd run_one_shot_turn(LlamaSession& session, SystemStateCache& cache, AiJob const& job)
{
    if (job.user_text.empty())
        return JobEnd::primed(cache.sys_len);
    std::uint64_t const n_ctx = N_CTX.load(std::memory_order_relaxed);
    cut_to_system_state(session, cache);
    auto turn = tokenize(session.model, user_turn(job.user_text));
    // With N_CTX 12000 and a system state of 3000 tokens the limit is 9000, so a turn of 1000
    // leaves 5000 for the answer; with a state of 7000 the limit is N_CTX.
    std::uint64_t const limit = std::min(n_ctx, ONE_SHOT_BUDGET.load(std::memory_order_relaxed) + cache.sys_len);
    if (cache.pos + turn.size() >= limit)
        return JobEnd::failed(JobError::PromptTooLong); // not even one answer token would fit
    // feed_tokens has removed its own positions and pos has not moved, so no cut is needed here.
    if (auto ended = feed_turn(session, cache, turn))
        return *ended;
    cache.pos = generate_stream(session, cache.pos, limit, *job.app).position;
    return session.cancelled() ? JobEnd::cancelled() : JobEnd::done();
}

}

std::string system_turn_opening(std::string const& system_text)
{
    return "<|im_start|>system\n" + system_text;
}

// Ends with an open assistant turn, so the first sampled token begins the answer.
std::string user_turn(std::string const& user_text)
{
    return "<|im_start|>user\n" + user_text + "<|im_end|>\n<|im_start|>assistant\n";
}

// The separator keeps "ab" with "c" apart from "a" with "bc". Trimming lets answers that differ
// only in outer white space match.
std::string exchange_key(std::string const& question, std::string const& answer)
{
    return question + '\x1f' + trimmed(answer);
}

JobEnd handle_ai_job(LlamaSession& session, LoadedModel const& model, SystemStateCache& cache, AiJob const& job)
{
    // A matching key is not enough: the state may have been invalidated since its texts were read,
    // which the epoch shows.
    bool const reusable = holds_state_of(cache, job) && !state_invalidated_since(job.kind, job.novel_id, cache.epoch);
    if (!reusable) {
        if (auto ended = ensure_sys(session, model, cache, job))
            return *ended;
    }
    if (job.continue_conversation)
        return run_chat_turn(session, cache, job);
    return run_one_shot_turn(session, cache, job);
}

}
