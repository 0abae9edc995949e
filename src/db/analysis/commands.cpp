/*
 * Each command reads its chapters from the database and hands the result to respond(), along with
 * a function that computes one measure and turns it into JSON. The measure runs only if the read
 * succeeded; otherwise the command answers with a failure.
 */
#include "db/analysis/commands.h"

#include "db/analysis/language.h"
#include "db/analysis/novel_analysis.h"
#include "db/analysis/pacing.h"
#include "db/analysis/reads.h"
#include "db/analysis/repetition.h"
#include "db/analysis/style.h"
#include "db/log.h"

namespace varno::db {

namespace {

// The error's details go to the log under `operation`, while the caller gets the same fixed text
// whichever command failed. `read` is held by value, so the data stays alive until `compute` has
// returned its JSON.
template<typename T, typename Compute>
CommandResponse respond(char const* operation, Result<T> read, Compute compute)
{
    if (!read) {
        db::log_failure(operation, read.error());
        return CommandResponse::failure(analysis_texts::read_failed);
    }
    return CommandResponse::ok(compute(*read));
}

}

CommandResponse analyze_novel(db::NovelsDb& db, std::int64_t novel_id)
{
    std::string title;
    auto chapters = read_novel_grouped(db, novel_id, &title);
    // The read has already filled `title` through the pointer. The lambda may move it out because
    // respond() calls it at most once, before this function returns.
    return respond("analyze_novel", std::move(chapters), [&](auto const& grouped) {
        return to_json(build_novel_analysis(novel_id, std::move(title), grouped));
    });
}

CommandResponse analyze_chapter(db::NovelsDb& db, std::int64_t chapter_id)
{
    // The measure takes the chapter as a whole, so its texts first go through chapter_text().
    return respond("analyze_chapter", read_chapter_texts(db, chapter_id),
        [](auto const& texts) { return to_json(analyze_repetition(chapter_text(texts))); });
}

CommandResponse get_novel_style(db::NovelsDb& db, std::int64_t novel_id)
{
    return respond("get_novel_style", read_chapters_one_by_one(db, novel_id),
        [](auto const& chapters) { return to_json(style_of_chapters(chapters)); });
}

CommandResponse get_novel_pacing(db::NovelsDb& db, std::int64_t novel_id)
{
    return respond("get_novel_pacing", read_chapters_one_by_one(db, novel_id),
        [](auto const& chapters) { return to_json(pacing_of_chapters(chapters)); });
}

CommandResponse get_chapters_language(db::NovelsDb& db, std::int64_t novel_id)
{
    return respond("get_chapters_language", read_novel_grouped(db, novel_id),
        [](auto const& chapters) { return to_json(language_of_chapters(chapters)); });
}

CommandResponse get_paragraphs_language(db::NovelsDb& db, std::int64_t novel_id)
{
    return respond("get_paragraphs_language", read_chapters_one_by_one(db, novel_id),
        [](auto const& chapters) { return to_json(language_of_paragraphs(chapters)); });
}

}
