/*
 * Turns assistant requests into jobs for the model worker: the database is read during the call,
 * the result is formatted as text, and the job is queued with no answer awaited. Both entry points
 * keep one order: take the state epoch, read the texts, build the job, attach the app and the
 * epoch, submit. A failed database read does not refuse the request; it travels with the job as an
 * incomplete state.
 */
#include "commands/assistant.h"

#include "ai/assistant_actions.h"
#include "ai/jobs.h"
#include "ai/kv_cache.h"
#include "ai/prompt_context.h"
#include "db/chapters.h"
#include "db/knowledge.h"

#include <iostream>

namespace varno::commands {

namespace {

// A failed read gives the text of an empty list and `complete` false, so that a state built
// from a partial text is not cached in a file.
struct ReadText {
    std::string text;
    bool complete { true };
};

// The error stops here as a line on stderr. The caller still gets usable text in the requested
// language, and learns of the failure from `complete` alone.
ReadText knowledge_text(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang)
{
    auto entries = db::list_knowledge_by_novel(db, novel_id);
    if (!entries) {
        std::cerr << "[AI] knowledge read failed: " << entries.error().what << std::endl;
        return { ai::format_knowledge_text({}, lang), false };
    }
    return { ai::format_knowledge_text(*entries, lang), true };
}

ReadText chapter_stats_text(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang)
{
    auto chapters = db::list_chapters_with_counts(db, novel_id);
    if (!chapters) {
        std::cerr << "[AI] chapter read failed: " << chapters.error().what << std::endl;
        return { ai::format_chapter_stats_text({}, lang), false };
    }
    return { ai::format_chapter_stats_text(*chapters, lang), true };
}

}

Result<Done, KindError<AiInferFailure>> ai_infer(std::shared_ptr<AppHandle> app, db::NovelsDb& db,
    nlohmann::json const& request_value)
{
    auto const request = ai::decode_ai_request(request_value);
    auto const* action = ai::find_assistant_action(request.action);
    // Checked before the database is touched, so an unknown action costs no read and queues no
    // job.
    if (!action)
        return KindError<AiInferFailure> { AiInferFailure::UnknownAction, "unknown action: " + request.action };

    auto const epoch = ai::state_epoch(); // before any text of the state is read
    ai::NovelTexts texts;
    bool complete = true;
    // For other kinds the knowledge text stays empty and `complete` stays true: a text that was
    // not asked for does not count as a failed read.
    if (action->kind == ai::StateKind::Data) {
        auto knowledge = knowledge_text(db, request.novel_id, request.lang);
        texts.knowledge = std::move(knowledge.text);
        complete = knowledge.complete;
    }
    if (ai::reads_chapter_stats(*action, request)) {
        auto stats = chapter_stats_text(db, request.novel_id, request.lang);
        texts.chapter_stats = std::move(stats.text);
        // Joined with the earlier flag, so statistics that read well cannot hide a failed
        // knowledge read.
        complete = complete && stats.complete;
    }
    auto job = ai::make_action_job(*action, request, std::move(texts), complete);
    // Set before the submit, which moves the job away.
    job.app = std::move(app);
    job.state_epoch = epoch;
    ai::submit_ai_job(std::move(job));
    return Done {};
}

void prime_data(std::shared_ptr<AppHandle> app, db::NovelsDb& db, std::int64_t novel_id, std::string const& novel_name,
    std::string const& lang)
{
    auto const epoch = ai::state_epoch(); // before any text of the state is read
    auto knowledge = knowledge_text(db, novel_id, lang);
    auto job = ai::make_prime_job(novel_id, novel_name, lang, std::move(knowledge.text), knowledge.complete);
    job.app = std::move(app);
    job.state_epoch = epoch;
    ai::submit_ai_job(std::move(job));
}

}
