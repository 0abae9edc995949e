#include "db/export/export_tree.h"

#include <mutex>
#include <unordered_map>

#include "db/cipher.h"
#include "db/log.h"
#include "db/statement.h"
#include "db/texts.h"

namespace varno::io {

namespace {

struct ChapterRow {
    std::int64_t id;
    std::int64_t number;
    std::string title;
};

struct ParagraphRow {
    std::int64_t id;
    std::int64_t chapter_id;
    std::int64_t number;
    db::Bytes stored;
};

struct ParaCritiqueRow {
    std::int64_t id;
    std::int64_t para_id;
    std::string label;
    std::string text;
};

struct TreeRows {
    std::string novel_title;
    std::vector<ChapterRow> chapters;
    std::vector<ParagraphRow> paragraphs;
    std::vector<ExportCritique> chapter_critiques;
    std::vector<ParaCritiqueRow> para_critiques;
    std::vector<ExportCritique> novel_critiques;
};

// Runs `sql` with the novel id as ?1 and appends every row `read` can map; unreadable rows
// are left out and a failed step ends the list.
template<typename Row, typename Mapper>
Result<Done> read_rows(sqlite3* connection, std::string_view sql, std::int64_t novel_id, std::vector<Row>& rows,
    Mapper read)
{
    auto statement = db::Statement::prepare(connection, sql);
    if (!statement)
        return statement.error();
    if (!statement->bind(1, novel_id))
        return Error { "bind: " + db::error_text(connection) };
    while (statement->step() == db::Step::Row) {
        if (std::optional<Row> row = read(*statement))
            rows.push_back(std::move(*row));
    }
    return Done {};
}

std::optional<ExportCritique> read_critique(db::Statement const& row)
{
    auto id = row.int64(0);
    auto label = row.text(3);
    auto text = row.text(4);
    if (!id || !label || !text)
        return std::nullopt;
    if (!row.is_null(1) && !row.int64(1))
        return std::nullopt;
    if (!row.is_null(2) && !row.int64(2))
        return std::nullopt;
    return ExportCritique { .id = *id, .label = std::move(*label), .text = std::move(*text),
        .chapter_id = row.int64(1), .para_id = row.int64(2) };
}

// Queries 2 to 6 under the connection's lock. The paragraphs are selected through a
// sub-query on the novel's chapters, so no statement carries one parameter per chapter.
Result<TreeRows> read_tree_rows(db::NovelsDb& db, std::int64_t novel_id)
{
    std::lock_guard lock(db.mutex());
    auto* connection = db.connection();
    TreeRows rows;
    {
        auto novel = db::Statement::prepare(connection, "SELECT id, title FROM novels WHERE id = ?1");
        if (!novel || !novel->bind(1, novel_id) || novel->step() != db::Step::Row)
            return Error { texts::novel_not_found };
        auto title = novel->text(1);
        if (!title)
            return Error { texts::novel_not_found };
        rows.novel_title = std::move(*title);
    }

    auto chapters = read_rows(connection,
        "SELECT id, chapter_number, COALESCE(title,'') FROM chapters WHERE novel_id = ?1 ORDER BY chapter_number",
        novel_id, rows.chapters, [](db::Statement const& row) -> std::optional<ChapterRow> {
            auto id = row.int64(0);
            auto number = row.int64(1);
            auto title = row.text(2);
            if (!id || !number || !title)
                return std::nullopt;
            return ChapterRow { *id, *number, std::move(*title) };
        });
    if (!chapters)
        return chapters.error();
    if (rows.chapters.empty())
        return rows;

    auto paragraphs = read_rows(connection,
        "SELECT id, chapter_id, paragraph_number, text FROM paragraphs"
        " WHERE chapter_id IN (SELECT id FROM chapters WHERE novel_id = ?1)"
        " ORDER BY chapter_id, paragraph_number",
        novel_id, rows.paragraphs, [](db::Statement const& row) -> std::optional<ParagraphRow> {
            auto id = row.int64(0);
            auto chapter_id = row.int64(1);
            auto number = row.int64(2);
            auto stored = row.blob(3);
            if (!id || !chapter_id || !number || !stored)
                return std::nullopt;
            return ParagraphRow { *id, *chapter_id, *number, std::move(*stored) };
        });
    if (!paragraphs)
        return paragraphs.error();

    auto chapter_critiques = read_rows(connection,
        "SELECT id, chapter_id, para_id, COALESCE(label,''), text FROM critiques"
        " WHERE novel_id = ?1 AND ctype = 'chapter_critique' AND skipped = 0 ORDER BY id",
        novel_id, rows.chapter_critiques, [](db::Statement const& row) -> std::optional<ExportCritique> {
            auto critique = read_critique(row);
            if (critique && !critique->chapter_id)
                return std::nullopt;
            return critique;
        });
    if (!chapter_critiques)
        return chapter_critiques.error();

    auto para_critiques = read_rows(connection,
        "SELECT id, para_id, COALESCE(label,''), text FROM critiques"
        " WHERE novel_id = ?1 AND ctype = 'para_critique' AND skipped = 0 ORDER BY para_id, created_at",
        novel_id, rows.para_critiques, [](db::Statement const& row) -> std::optional<ParaCritiqueRow> {
            auto id = row.int64(0);
            auto para_id = row.int64(1);
            auto label = row.text(2);
            auto text = row.text(3);
            if (!id || !para_id || !label || !text)
                return std::nullopt;
            return ParaCritiqueRow { *id, *para_id, std::move(*label), std::move(*text) };
        });
    if (!para_critiques)
        return para_critiques.error();

    auto novel_critiques = read_rows(connection,
        "SELECT id, chapter_id, para_id, COALESCE(label,''), text FROM critiques"
        " WHERE novel_id = ?1 AND ctype IN ('novel_critique','data_critique','trace_critique') AND skipped = 0"
        " ORDER BY id",
        novel_id, rows.novel_critiques, read_critique);
    if (!novel_critiques)
        return novel_critiques.error();
    return rows;
}

std::string fallback_title(std::int64_t number, std::string const& lang)
{
    return (lang == "ar" ? "الفصل " : "Chapter ") + std::to_string(number);
}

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

Result<ExportNovel> read_export_tree(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang)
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
    std::unordered_map<std::int64_t, ParagraphPlace> places;

    for (auto& row : rows->paragraphs) {
        places[row.id] = { row.chapter_id, row.number };
        paragraphs[row.chapter_id].push_back({ row.id, row.number, db::decrypt_text(row.stored) });
    }
    for (auto& critique : rows->chapter_critiques) {
        auto chapter_id = *critique.chapter_id;
        critiques[chapter_id].push_back(std::move(critique));
    }
    for (auto& row : rows->para_critiques) {
        auto place = places.find(row.para_id);
        if (place == places.end())
            continue;
        para_critiques[place->second.chapter_id].push_back({ .id = row.id, .label = std::move(row.label),
            .text = std::move(row.text), .para_number = place->second.number, .para_id = row.para_id });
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
        if (auto found = critiques.find(row.id); found != critiques.end())
            chapter.critiques = std::move(found->second);
        if (auto found = para_critiques.find(row.id); found != para_critiques.end())
            chapter.para_critiques = std::move(found->second);
        novel.chapters.push_back(std::move(chapter));
    }
    novel.novel_critiques = std::move(rows->novel_critiques);
    return novel;
}

nlohmann::json to_json(ExportNovel const& novel)
{
    auto chapters = nlohmann::json::array();
    for (auto const& chapter : novel.chapters) {
        auto paragraphs = nlohmann::json::array();
        for (auto const& paragraph : chapter.paragraphs)
            paragraphs.push_back({ { "id", paragraph.id }, { "number", paragraph.number }, { "text", paragraph.text } });
        auto critiques = nlohmann::json::array();
        for (auto const& critique : chapter.critiques)
            critiques.push_back(critique_json(critique));
        auto para_critiques = nlohmann::json::array();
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
        if (tree.error().what == texts::novel_not_found)
            return CommandResponse::failure(texts::novel_not_found);
        db::log_failure("get_export_data", tree.error());
        return CommandResponse::failure(db::texts::load_failed);
    }
    return CommandResponse::ok(to_json(*tree));
}

}
