/*
 * Builds the JSON that offers paragraphs or knowledge entries to a critique run. For paragraphs,
 * the chapter listing comes first, then each wanted chapter's paragraphs are flattened into rows
 * that carry their chapter's number and title, and each row with text becomes one item. Knowledge
 * entries go from the listing straight to items. Texts are moved along this path rather than
 * copied, and a listing error ends the call with the function's name put before its text.
 */
#include "db/selection_context.h"

#include "common/white_space.h"
#include "db/chapters.h"
#include "db/knowledge.h"
#include "db/paragraphs.h"

#include <vector>

namespace varno::db {

namespace {

// A paragraph together with the chapter fields its label needs, so that the one-chapter and
// whole-novel paths share the same conversion to JSON.
struct CritiqueSelectionRow {
    std::string chapter_title;
    std::int64_t chapter_id {};
    std::int64_t chapter_number {};
    std::int64_t para_id {};
    std::int64_t para_number {};
    std::string text;
};

// Appends to `rows` and moves each text out of `paragraphs`, so the caller must not read those
// texts afterwards.
void paragraph_to_selection_row(std::vector<Paragraph>& paragraphs, std::string const& chapter_title,
    std::int64_t chapter_id, std::int64_t chapter_number, std::vector<CritiqueSelectionRow>& rows)
{
    for (auto& paragraph : paragraphs) {
        rows.push_back(CritiqueSelectionRow {
            .chapter_title = chapter_title,
            .chapter_id = chapter_id,
            .chapter_number = chapter_number,
            .para_id = paragraph.id,
            .para_number = paragraph.paragraph_number,
            .text = std::move(paragraph.text),
        });
    }
}

// Rows come out in the order of `chapters`. The first chapter that cannot be listed fails the
// whole call, and the rows gathered before it are dropped.
Result<std::vector<CritiqueSelectionRow>> novel_selection_rows(NovelsDb& db, std::vector<Chapter> const& chapters)
{
    std::vector<CritiqueSelectionRow> rows;
    for (auto const& chapter : chapters) {
        auto paragraphs = list_chapter_paragraphs(db, chapter.id);
        if (!paragraphs)
            return paragraphs.error();
        paragraph_to_selection_row(*paragraphs, chapter.title.value_or(std::string()), chapter.id,
            chapter.chapter_number, rows);
    }
    return rows;
}

nlohmann::json selection_row_to_item(CritiqueSelectionRow&& row, std::string const& lang)
{
    return {
        { "label", critique_paragraph_label(lang, row.chapter_number, row.chapter_title, row.para_number) },
        { "content", std::move(row.text) },
        { "para_id", row.para_id },
        { "chapter_id", row.chapter_id },
        { "chapter_number", row.chapter_number },
        { "para_number", row.para_number },
    };
}

// Text that splits into no pieces is blank, so "" and a run of spaces count alike.
bool is_blank(std::string_view text)
{
    return split_white_space(text).empty();
}

nlohmann::json knowledge_entry_to_item(KnowledgeEntry&& entry)
{
    // The title is still needed as the label below, so it is copied here and moved only
    // afterwards. Title "Magic" with content "Costs blood" gives "Magic: Costs blood".
    std::string content = is_blank(entry.title) ? std::move(entry.content) : entry.title + ": " + entry.content;
    return {
        { "label", std::move(entry.title) },
        { "content", std::move(content) },
        { "entry_id", entry.id },
    };
}

}

std::string critique_paragraph_label(std::string_view lang, std::int64_t chapter_number, std::string_view chapter_title,
    std::int64_t paragraph_number)
{
    // The comparison is exact: "AR" or "ar-EG" gets the English label.
    bool const arabic = lang == "ar";
    std::string label = arabic ? "الفصل " : "Ch";
    label += std::to_string(chapter_number);
    if (!chapter_title.empty()) {
        label += " \u2014 ";
        label += chapter_title;
    }
    label += arabic ? ": فقرة " : ": Para ";
    label += std::to_string(paragraph_number);
    return label;
}

Result<nlohmann::json> get_critique_paragraphs(NovelsDb& db, std::int64_t novel_id,
    std::optional<std::int64_t> chapter_id, std::string const& lang)
{
    // Needed even for a single chapter, whose number and title are looked up in this list.
    auto chapters = list_chapters_with_counts(db, novel_id);
    if (!chapters)
        return Error { "get_critique_paragraphs: " + chapters.error().what };

    std::vector<CritiqueSelectionRow> rows;
    if (chapter_id) {
        std::int64_t number = 1;
        std::string title;
        for (auto const& chapter : *chapters) {
            if (chapter.id == *chapter_id) {
                number = chapter.chapter_number;
                title = chapter.title.value_or(std::string());
                break;
            }
        }
        // Listed by the id alone, whether or not the loop above found the chapter.
        auto paragraphs = list_chapter_paragraphs(db, *chapter_id);
        if (!paragraphs)
            return Error { "get_critique_paragraphs: " + paragraphs.error().what };
        paragraph_to_selection_row(*paragraphs, title, *chapter_id, number, rows);
    } else {
        auto novel_rows = novel_selection_rows(db, *chapters);
        if (!novel_rows)
            return Error { "get_critique_paragraphs: " + novel_rows.error().what };
        rows = std::move(*novel_rows);
    }

    // Starts as an array so that a result without items is [] and not null.
    auto groups = nlohmann::json::array();
    for (auto& row : rows) {
        // Only a text of zero length is left out; one of spaces alone stays, unlike in the
        // knowledge list.
        if (!row.text.empty())
            groups.push_back(selection_row_to_item(std::move(row), lang));
    }
    return nlohmann::json { { "groups", std::move(groups) } };
}

Result<nlohmann::json> get_critique_knowledge(NovelsDb& db, std::int64_t novel_id, std::string const& section)
{
    auto entries = list_knowledge_by_novel(db, novel_id);
    if (!entries)
        return Error { "get_critique_knowledge: " + entries.error().what };
    auto groups = nlohmann::json::array();
    for (auto& entry : *entries) {
        // The content is tested before the entry is moved into its item.
        if (entry.section == section && !is_blank(entry.content))
            groups.push_back(knowledge_entry_to_item(std::move(entry)));
    }
    return nlohmann::json { { "groups", std::move(groups) } };
}

}
