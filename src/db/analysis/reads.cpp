/*
 * Reads titles, chapter rows and paragraph texts and turns them into the plain structures the
 * measures work on. The two helpers take a bare connection and rely on their caller to hold the
 * database mutex; the functions below them lock around those helpers or go through the paragraph
 * queries. A failed read ends the call with an error that names the step, except for the title,
 * which just stays empty.
 */
#include "db/analysis/reads.h"

#include "db/paragraphs.h"
#include "db/statement.h"

#include <mutex>

namespace varno::db {

namespace {

// A missing novel, a NULL title and a failed statement all end as an empty string, so the caller
// cannot tell them apart.
std::string read_title(sqlite3* connection, std::int64_t novel_id)
{
    auto statement = db::Statement::prepare(connection, "SELECT title FROM novels WHERE id = ?1");
    if (!statement || !statement->bind(1, novel_id) || statement->step() != db::Step::Row)
        return {};
    return statement->text(0).value_or(std::string());
}

// COALESCE turns a NULL title into an empty one, so an untitled chapter isn't dropped by the test
// that all three columns are readable.
Result<std::vector<ChapterRow>> read_chapter_rows(sqlite3* connection, std::int64_t novel_id)
{
    auto statement = db::Statement::prepare(connection,
        "SELECT id, chapter_number, COALESCE(title,'') FROM chapters WHERE novel_id = ?1 ORDER BY chapter_number");
    if (!statement)
        return Error { "chapters: " + statement.error().what };
    if (!statement->bind(1, novel_id))
        return Error { "chapters: bind: " + db::error_text(connection) };
    std::vector<ChapterRow> rows;
    for (;;) {
        auto step = statement->step();
        if (step == db::Step::Done)
            return rows;
        // Rows gathered so far are discarded, so a caller never receives a partial chapter list as
        // a success.
        if (step == db::Step::Failed)
            return Error { "chapters: step: " + db::error_text(connection) };
        auto id = statement->int64(0);
        auto number = statement->int64(1);
        auto title = statement->text(2);
        if (id && number && title)
            rows.push_back(ChapterRow { .id = *id, .chapter_number = *number, .title = std::move(*title) });
    }
}

}

Result<NovelHeading> read_novel_heading(db::NovelsDb& db, std::int64_t novel_id)
{
    // One lock spans both statements, so the title and the chapters belong together.
    std::lock_guard lock(db.mutex());
    auto title = read_title(db.connection(), novel_id);
    auto chapters = read_chapter_rows(db.connection(), novel_id);
    if (!chapters)
        return chapters.error();
    return NovelHeading { .title = std::move(title), .chapters = std::move(*chapters) };
}

Result<std::vector<ChapterParagraphs>> read_novel_grouped(db::NovelsDb& db, std::int64_t novel_id, std::string* title)
{
    // The paragraphs are read before the heading, and a failure of either returns before the title
    // is written to the caller's string.
    auto paragraphs = db::list_novel_paragraphs(db, novel_id);
    if (!paragraphs)
        return Error { "list_novel_paragraphs: " + paragraphs.error().what };
    auto heading = read_novel_heading(db, novel_id);
    if (!heading)
        return heading.error();
    if (title)
        *title = std::move(heading->title);
    std::vector<NovelParagraph> texts;
    texts.reserve(paragraphs->size());
    // The texts are moved out of the rows, so paragraphs must not be used after this loop.
    for (auto& row : *paragraphs)
        texts.push_back(NovelParagraph { .chapter_id = row.chapter_id, .chapter_number = row.chapter_number,
            .id = row.paragraph_id, .paragraph_number = row.paragraph_number, .text = std::move(row.text) });
    return group_by_chapter(std::move(heading->chapters), std::move(texts));
}

Result<std::vector<ParagraphText>> read_chapter_texts(db::NovelsDb& db, std::int64_t chapter_id)
{
    auto rows = db::list_chapter_paragraph_texts(db, chapter_id);
    if (!rows)
        return Error { "list_chapter_paragraph_texts: " + rows.error().what };
    std::vector<ParagraphText> texts;
    texts.reserve(rows->size());
    for (auto& row : *rows)
        texts.push_back(ParagraphText { .id = row.id, .paragraph_number = row.paragraph_number,
            .text = std::move(row.text) });
    return texts;
}

Result<std::vector<ChapterParagraphs>> read_chapters_one_by_one(db::NovelsDb& db, std::int64_t novel_id)
{
    std::vector<ChapterRow> rows;
    {
        // The inner scope releases the lock before the reads per chapter begin.
        std::lock_guard lock(db.mutex());
        auto chapters = read_chapter_rows(db.connection(), novel_id);
        if (!chapters)
            return chapters.error();
        rows = std::move(*chapters);
    }
    std::vector<ChapterParagraphs> chapters;
    chapters.reserve(rows.size());
    for (auto& row : rows) {
        auto texts = read_chapter_texts(db, row.id);
        // One unreadable chapter fails the whole novel; the chapters read before it are dropped.
        if (!texts)
            return texts.error();
        // The row is moved only here, after its id has served for the read.
        chapters.push_back(ChapterParagraphs { .chapter = std::move(row), .paragraphs = std::move(*texts) });
    }
    return chapters;
}

}
