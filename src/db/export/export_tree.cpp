/*
 * Builds the tree of one novel for export and answers it as JSON. While the connection is locked,
 * up to six queries copy the novel into flat row lists; once the lock is released, paragraph texts
 * are deciphered and the rows are grouped by chapter id in hash maps. Each chapter then takes its
 * groups by move, so the flat rows are used up along the way. The order within a group is the
 * order of its query, as nothing is sorted afterwards. The command at the end converts the
 * finished tree, or maps the kind of failure to an error text.
 */
#include "db/export/export_tree.h"

#include <mutex>
#include <unordered_map>

#include "db/cipher.h"
#include "db/critiques.h"
#include "db/log.h"
#include "db/row_list.h"
#include "db/statement.h"
#include "db/texts.h"

namespace varno::db {

namespace {

struct ChapterRow {
    std::int64_t id;
    std::int64_t number;
    std::string title;
};

// A paragraph as stored: the text stays enciphered bytes until read_export_tree deciphers it
// outside the lock.
struct ParagraphRow {
    std::int64_t id;
    std::int64_t chapter_id;
    std::int64_t number;
    db::Bytes stored;
};

struct TreeRows {
    std::string novel_title;
    std::vector<ChapterRow> chapters;
    std::vector<ParagraphRow> paragraphs;
    std::vector<db::Critique> chapter_critiques;
    std::vector<db::Critique> para_critiques;
    std::vector<db::Critique> novel_critiques;
};

ExportTreeError database_error(Error const& error)
{
    return { ExportTreeFailure::Database, error.what };
}

std::optional<ChapterRow> read_chapter_row(db::Statement const& row)
{
    auto id = row.int64(0);
    auto number = row.int64(1);
    auto title = row.text(2);
    if (!id || !number || !title)
        return std::nullopt;
    return ChapterRow { *id, *number, std::move(*title) };
}

// The indexes follow the column order of the paragraphs query. A row with a missing value is
// dropped whole, and its critiques go with it, since read_export_tree then finds no place for
// them.
std::optional<ParagraphRow> read_paragraph_row(db::Statement const& row)
{
    auto id = row.int64(0);
    auto chapter_id = row.int64(1);
    auto number = row.int64(2);
    auto stored = row.blob(3);
    if (!id || !chapter_id || !number || !stored)
        return std::nullopt;
    return ParagraphRow { *id, *chapter_id, *number, std::move(*stored) };
}

// The critique reader, leaving out as unreadable a row whose `place` (its chapter or paragraph
// id) is null.
auto read_critique_on(std::optional<std::int64_t> db::Critique::*place)
{
    return [place](db::Statement const& row) {
        auto critique = db::read_critique(row);
        // The row is tested before its id is looked at. Dropping null ids here is what lets
        // read_export_tree dereference chapter_id and para_id without a check.
        return critique && (*critique).*place ? critique : std::nullopt;
    };
}

// The novel's title, under the connection's lock.
Result<std::string, ExportTreeError> read_novel_title(sqlite3* connection, std::int64_t novel_id)
{
    auto novel = db::prepare_bound(connection, "novel", "SELECT id, title FROM novels WHERE id = ?1", novel_id);
    if (!novel)
        return database_error(novel.error());
    // Stepping by hand keeps "no such row" apart from a failed step, which are answered
    // differently.
    switch (novel->step()) {
    case db::Step::Row:
        break;
    case db::Step::Done:
        return ExportTreeError { ExportTreeFailure::NovelNotFound };
    case db::Step::Failed:
        // The error text belongs to the connection and the next call on it may replace it, so it
        // is copied at once, still under the lock.
        return ExportTreeError { ExportTreeFailure::Database, "novel: step: " + db::error_text(connection) };
    }
    auto title = novel->text(1);
    if (!title)
        return ExportTreeError { ExportTreeFailure::NovelNotFound }; // an unreadable row is left out
    return std::move(*title);
}

// Queries 1 to 6 under the connection's lock. The paragraphs are selected through a sub-query
// on the novel's chapters, so no statement carries one parameter per chapter.
Result<TreeRows, ExportTreeError> read_tree_rows(db::NovelsDb& db, std::int64_t novel_id)
{
    // One lock spans all the queries, so no other user of this handle can change rows between
    // them. The helpers called below get the raw connection and must not lock again.
    std::lock_guard lock(db.mutex());
    auto* connection = db.connection();
    // The title comes first because an unknown novel and a novel without chapters would both give
    // an empty chapter list.
    auto title = read_novel_title(connection, novel_id);
    if (!title)
        return title.error();
    TreeRows rows;
    rows.novel_title = std::move(*title);

    // COALESCE turns a null title into an empty one, so the chapter is kept and later gets its
    // fallback title.
    auto chapters = db::list_rows(connection, "chapters", read_chapter_row,
        "SELECT id, chapter_number, COALESCE(title,'') FROM chapters WHERE novel_id = ?1 ORDER BY chapter_number",
        novel_id);
    if (!chapters)
        return database_error(chapters.error());
    rows.chapters = std::move(*chapters);
    if (rows.chapters.empty())
        return rows;

    // Sorting by chapter and then by number means that appending rows to their chapter's group
    // leaves each group in paragraph order.
    auto paragraphs = db::list_rows(connection, "paragraphs", read_paragraph_row,
        "SELECT id, chapter_id, paragraph_number, text FROM paragraphs"
        " WHERE chapter_id IN (SELECT id FROM chapters WHERE novel_id = ?1)"
        " ORDER BY chapter_id, paragraph_number",
        novel_id);
    if (!paragraphs)
        return database_error(paragraphs.error());
    rows.paragraphs = std::move(*paragraphs);

    auto chapter_critiques = db::list_rows(connection, "chapter critiques", read_critique_on(&db::Critique::chapter_id),
        "SELECT " VARNO_CRITIQUE_COLUMNS " FROM critiques"
        " WHERE novel_id = ?1 AND ctype = 'chapter_critique' AND skipped = 0 ORDER BY id",
        novel_id);
    if (!chapter_critiques)
        return database_error(chapter_critiques.error());
    rows.chapter_critiques = std::move(*chapter_critiques);

    // Within a chapter these follow the paragraph id, not its number: if paragraph 9 has number 5
    // and paragraph 12 has number 1, the critiques of 9 come first.
    auto para_critiques = db::list_rows(connection, "paragraph critiques", read_critique_on(&db::Critique::para_id),
        "SELECT " VARNO_CRITIQUE_COLUMNS " FROM critiques"
        " WHERE novel_id = ?1 AND ctype = 'para_critique' AND skipped = 0 ORDER BY para_id, created_at",
        novel_id);
    if (!para_critiques)
        return database_error(para_critiques.error());
    rows.para_critiques = std::move(*para_critiques);

    // Three kinds share this list. The plain reader is used because these critiques need no
    // chapter or paragraph, so either id may be null.
    auto novel_critiques = db::list_rows(connection, "novel critiques", db::read_critique,
        "SELECT " VARNO_CRITIQUE_COLUMNS " FROM critiques"
        " WHERE novel_id = ?1 AND ctype IN ('novel_critique','data_critique','trace_critique') AND skipped = 0"
        " ORDER BY id",
        novel_id);
    if (!novel_critiques)
        return database_error(novel_critiques.error());
    rows.novel_critiques = std::move(*novel_critiques);
    return rows;
}

// Moves label and text out of the row, which must not be read for them again; the ids are copied.
ExportCritique export_critique(db::Critique& critique)
{
    return { .id = critique.id, .label = std::move(critique.label), .text = std::move(critique.text),
        .chapter_id = critique.chapter_id, .para_id = critique.para_id };
}

// Number 3 gives "الفصل 3" when lang is exactly "ar" and "Chapter 3" for every other value,
// "ar-EG" included.
std::string fallback_title(std::int64_t number, std::string const& lang)
{
    return (lang == "ar" ? "الفصل " : "Chapter ") + std::to_string(number);
}

// An absent id is written as an explicit null, so the object has the same keys for every critique.
nlohmann::json critique_json(ExportCritique const& critique)
{
    return {
        { "id", critique.id },
        { "label", critique.label },
        { "text", critique.text },
        { "chapter_id", critique.chapter_id ? nlohmann::json(*critique.chapter_id) : nlohmann::json(nullptr) },
        { "para_id", critique.para_id ? nlohmann::json(*critique.para_id) : nlohmann::json(nullptr) },
    };
}

}

Result<ExportNovel, ExportTreeError> read_export_tree(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang)
{
    auto rows = read_tree_rows(db, novel_id);
    if (!rows)
        return rows.error();

    // Grouped by chapter id, in the order the rows were read.
    std::unordered_map<std::int64_t, std::vector<ExportParagraph>> paragraphs;
    std::unordered_map<std::int64_t, std::vector<ExportCritique>> critiques;
    std::unordered_map<std::int64_t, std::vector<ExportParaCritique>> para_critiques;
    struct ParagraphPlace {
        std::int64_t chapter_id;
        std::int64_t number;
    };
    // Paragraph id to its chapter and number, needed because a paragraph critique is placed by
    // para_id alone. A paragraph with id 40, chapter 7 and number 3 gives places[40] = {7, 3}; a
    // critique on 40 then goes to para_critiques[7] with para_number 3.
    std::unordered_map<std::int64_t, ParagraphPlace> places;

    // This loop must run before the one over the paragraph critiques, which looks up the places
    // filled here.
    for (auto& row : rows->paragraphs) {
        places[row.id] = { row.chapter_id, row.number };
        paragraphs[row.chapter_id].push_back({ row.id, row.number, db::decrypt_text(row.stored) });
    }
    for (auto& critique : rows->chapter_critiques)
        critiques[*critique.chapter_id].push_back(export_critique(critique));
    for (auto& critique : rows->para_critiques) {
        auto place = places.find(*critique.para_id);
        // The paragraph was not among the rows read, for example because its row was unreadable,
        // so there is no chapter to put the critique under.
        if (place == places.end())
            continue;
        para_critiques[place->second.chapter_id].push_back({ .id = critique.id, .label = std::move(critique.label),
            .text = std::move(critique.text), .para_number = place->second.number, .para_id = *critique.para_id });
    }

    ExportNovel novel { .novel_id = novel_id, .novel_title = std::move(rows->novel_title), .chapters = {},
        .novel_critiques = {} };
    if (rows->chapters.empty())
        return novel;
    for (auto& row : rows->chapters) {
        ExportChapter chapter { .id = row.id, .number = row.number,
            .title = row.title.empty() ? fallback_title(row.number, lang) : std::move(row.title),
            .paragraphs = {}, .critiques = {}, .para_critiques = {} };
        // Two chapter rows cannot share an id, so each group is moved out once.
        if (auto found = paragraphs.find(row.id); found != paragraphs.end())
            chapter.paragraphs = std::move(found->second);
        // A chapter without a group keeps its empty vector; find avoids adding empty entries to
        // the map.
        if (auto found = critiques.find(row.id); found != critiques.end())
            chapter.critiques = std::move(found->second);
        if (auto found = para_critiques.find(row.id); found != para_critiques.end())
            chapter.para_critiques = std::move(found->second);
        novel.chapters.push_back(std::move(chapter));
    }
    for (auto& critique : rows->novel_critiques)
        novel.novel_critiques.push_back(export_critique(critique));
    return novel;
}

nlohmann::json to_json(ExportNovel const& novel)
{
    // Started as an array, so that a list with nothing in it is written as [] and not as null.
    auto chapters = nlohmann::json::array();
    for (auto const& chapter : novel.chapters) {
        auto paragraphs = nlohmann::json::array();
        for (auto const& paragraph : chapter.paragraphs)
            paragraphs.push_back({ { "id", paragraph.id }, { "number", paragraph.number }, { "text", paragraph.text } });
        auto critiques = nlohmann::json::array();
        for (auto const& critique : chapter.critiques)
            critiques.push_back(critique_json(critique));
        auto para_critiques = nlohmann::json::array();
        // Built here and not by critique_json because these carry the paragraph's number and have
        // no chapter_id key.
        for (auto const& critique : chapter.para_critiques)
            para_critiques.push_back({ { "id", critique.id }, { "label", critique.label }, { "text", critique.text },
                { "para_number", critique.para_number }, { "para_id", critique.para_id } });
        chapters.push_back({ { "id", chapter.id }, { "number", chapter.number }, { "title", chapter.title },
            { "paragraphs", std::move(paragraphs) }, { "critiques", std::move(critiques) },
            { "para_critiques", std::move(para_critiques) } });
    }
    auto novel_critiques = nlohmann::json::array();
    for (auto const& critique : novel.novel_critiques)
        novel_critiques.push_back(critique_json(critique));
    return { { "novel_id", novel.novel_id }, { "novel_title", novel.novel_title }, { "chapters", std::move(chapters) },
        { "novel_critiques", std::move(novel_critiques) } };
}

CommandResponse get_export_data(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang)
{
    auto tree = read_export_tree(db, novel_id, lang);
    if (!tree) {
        // A missing novel is an ordinary answer and returns without a log line; a database failure
        // leaves the switch, so its detail goes to the log and the caller gets only the fixed
        // text.
        switch (tree.error().kind) {
        case ExportTreeFailure::NovelNotFound:
            return CommandResponse::failure(texts::novel_not_found);
        case ExportTreeFailure::Database:
            break;
        }
        db::log_failure("get_export_data", Error { tree.error().what });
        return CommandResponse::failure(db::texts::load_failed);
    }
    return CommandResponse::ok(to_json(*tree));
}

}
