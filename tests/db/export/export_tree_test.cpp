/*
 * Checks the JSON tree that get_export_data builds for one novel, by writing rows and comparing
 * the answer with what they should produce. Rows are added out of order, or with values that do
 * not fit together, so that sorting, grouping and filtering show in the result. Other tests cover
 * the fallback titles, an unreadable paragraph, a missing novel as opposed to a database failure,
 * and a novel with very many chapters. In each failure checked here, data is null and error holds
 * the reason.
 */
#include <gtest/gtest.h>

#include "common/db_fixture.h"
#include "db/chapters.h"
#include "db/export/export_tree.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "db/texts.h"

using namespace varno;
using namespace varno::db;
using json = nlohmann::json;

class ExportTree : public varno::testing::DbTest {
protected:
    // Inserts with plain SQL, so a test can combine any novel, chapter, paragraph and type, even
    // ones that contradict each other. The label is fixed at 'L', which the expected JSON repeats.
    // The returned row id lets a test name the critique in its expectations.
    std::int64_t critique(std::int64_t novel_id, std::optional<std::int64_t> chapter_id,
        std::optional<std::int64_t> para_id, std::string const& ctype, std::string const& text, int skipped = 0,
        std::string const& created_at = "2026-01-01 00:00:00")
    {
        sql("INSERT INTO critiques (novel_id, chapter_id, para_id, ctype, label, text, skipped, created_at)"
            " VALUES (?1, ?2, ?3, ?4, 'L', ?5, ?6, ?7)",
            novel_id, chapter_id, para_id, ctype, text, skipped, created_at);
        return last_id();
    }
};

TEST_F(ExportTree, GroupsChaptersParagraphsAndCritiques)
{
    auto const n = add_novel("N");
    // Chapters go in as 2, 1, 4, 3 but are expected as 1, 2, 3, 4, so the export has to sort by
    // chapter number and not by row id.
    auto const c2 = add_chapter(n, 2, "Two");
    auto const c1 = add_chapter(n, 1, "");
    // A title of blanks is exported unchanged. Only the empty title of chapter 1 and the NULL
    // title of chapter 3 are replaced by "Chapter" and the number.
    auto const c4 = add_chapter(n, 4, "  ");
    sql("INSERT INTO chapters (novel_id, chapter_number, title) VALUES (?1, 3, NULL)", n);
    auto const c3 = last_id();
    // Paragraph 2 is inserted before paragraph 1, for the same check of order inside a chapter.
    auto const p2b = add_paragraph(c2, 2, "second of two");
    auto const p2a = add_paragraph(c2, 1, "first of two");
    auto const p1 = add_paragraph(c1, 1, "نص عربي");

    auto const other = add_novel("Other");
    auto const other_paragraph = add_paragraph(add_chapter(other, 1, "x"), 1, "other");

    // The type decides the group: although it names a paragraph, this critique belongs under the
    // chapter's critiques, with para_id kept.
    auto const cc_with_para = critique(n, c2, p2a, "chapter_critique", "cc1");
    auto const cc_plain = critique(n, c1, std::nullopt, "chapter_critique", "cc2");
    // The skipped flag is 1, so the expected tree has no trace of this critique.
    critique(n, c1, std::nullopt, "chapter_critique", "skipped", 1);
    // The later critique is inserted first. The expected list starts with the early one, so
    // created_at decides the order before the row id does.
    auto const pc_late = critique(n, c2, p2b, "para_critique", "pc late", 0, "2026-01-02 00:00:00");
    auto const pc_early = critique(n, c2, p2b, "para_critique", "pc early", 0, "2026-01-01 00:00:00");
    // The critique is this novel's but its paragraph is another novel's, so there is no chapter
    // here to hold it and it is left out.
    critique(n, std::nullopt, other_paragraph, "para_critique", "foreign paragraph");
    auto const trace = critique(n, std::nullopt, std::nullopt, "trace_critique", "t");
    auto const whole = critique(n, std::nullopt, std::nullopt, "novel_critique", "w");
    // A data critique goes to the novel's list even when it names a chapter and a paragraph; both
    // ids stay in its JSON.
    auto const data = critique(n, c1, p1, "data_critique", "d");
    // A type outside the known groups is exported nowhere.
    critique(n, std::nullopt, std::nullopt, "other_kind", "nowhere");

    auto response = get_export_data(novels(), n, "en");
    ASSERT_TRUE(response.success) << response.error.value_or("");
    auto chapter_json = [](std::int64_t id, std::int64_t number, char const* title, json paragraphs, json critiques,
                            json para_critiques) {
        return json { { "id", id }, { "number", number }, { "title", title }, { "paragraphs", paragraphs },
            { "critiques", critiques }, { "para_critiques", para_critiques } };
    };
    auto critique_json = [](std::int64_t id, char const* text, json chapter_id, json para_id) {
        return json { { "id", id }, { "label", "L" }, { "text", text }, { "chapter_id", chapter_id },
            { "para_id", para_id } };
    };
    // Braces holding pairs that start with a string become JSON objects, so lists are spelled out
    // with json::array, also when they are empty or have one element.
    json const expected {
        { "novel_id", n },
        { "novel_title", "N" },
        { "chapters",
            json::array({
                chapter_json(c1, 1, "Chapter 1", json::array({ { { "id", p1 }, { "number", 1 }, { "text", "نص عربي" } } }),
                    json::array({ critique_json(cc_plain, "cc2", c1, nullptr) }), json::array()),
                chapter_json(c2, 2, "Two",
                    json::array({ { { "id", p2a }, { "number", 1 }, { "text", "first of two" } },
                        { { "id", p2b }, { "number", 2 }, { "text", "second of two" } } }),
                    json::array({ critique_json(cc_with_para, "cc1", c2, p2a) }),
                    json::array({ { { "id", pc_early }, { "label", "L" }, { "text", "pc early" }, { "para_number", 2 },
                                      { "para_id", p2b } },
                        { { "id", pc_late }, { "label", "L" }, { "text", "pc late" }, { "para_number", 2 },
                            { "para_id", p2b } } })),
                chapter_json(c3, 3, "Chapter 3", json::array(), json::array(), json::array()),
                chapter_json(c4, 4, "  ", json::array(), json::array(), json::array()),
            }) },
        { "novel_critiques",
            json::array({ critique_json(trace, "t", nullptr, nullptr), critique_json(whole, "w", nullptr, nullptr),
                critique_json(data, "d", c1, p1) }) },
    };
    // Compares the whole tree, so an extra key or an extra critique fails as surely as a missing
    // one.
    EXPECT_EQ(response.data, expected) << response.data.dump(2);
}

TEST_F(ExportTree, FallbackTitlesFollowTheLanguageExactly)
{
    auto const n = add_novel("N");
    add_chapter(n, 4, "");
    struct Case { char const* lang; char const* title; };
    // Only the exact code "ar" selects the Arabic word. A different case or a region suffix falls
    // back to English.
    Case const cases[] = { { "ar", "الفصل 4" }, { "en", "Chapter 4" }, { "AR", "Chapter 4" }, { "ar-SA", "Chapter 4" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.lang);
        auto response = get_export_data(novels(), n, c.lang);
        ASSERT_TRUE(response.success);
        EXPECT_EQ(response.data["chapters"][0]["title"], c.title);
    }
}

TEST_F(ExportTree, UnreadableParagraphAndItsCritiqueAreLeftOut)
{
    auto const n = add_novel("N");
    auto const c = add_chapter(n, 1, "c");
    auto const good = add_paragraph(c, 1, "good");
    auto const bad = add_paragraph(c, 2, "bad");
    // Replaces the stored text with a plain SQL string, which the export treats as unreadable. The
    // call still succeeds: only this paragraph and the critique attached to it drop out.
    sql("UPDATE paragraphs SET text = 'not bytes' WHERE id = ?1", bad);
    critique(n, c, bad, "para_critique", "on the unreadable one");
    auto response = get_export_data(novels(), n, "en");
    ASSERT_TRUE(response.success);
    auto const& chapter_json = response.data["chapters"][0];
    // Fatal on a wrong size, because the next line indexes the first element.
    ASSERT_EQ(chapter_json["paragraphs"].size(), 1u);
    EXPECT_EQ(chapter_json["paragraphs"][0]["id"], good);
    EXPECT_TRUE(chapter_json["para_critiques"].empty());
}

TEST_F(ExportTree, NovelWithoutChaptersAndMissingNovel)
{
    auto const n = add_novel("Empty");
    // With no chapters the novel's critiques are left out too, so novel_critiques is expected to
    // be an empty array although this row exists.
    critique(n, std::nullopt, std::nullopt, "novel_critique", "not exported without chapters");
    auto response = get_export_data(novels(), n, "ar");
    ASSERT_TRUE(response.success);
    EXPECT_EQ(response.data, (json { { "novel_id", n }, { "novel_title", "Empty" }, { "chapters", json::array() },
                                 { "novel_critiques", json::array() } }));

    // This test adds a single novel, so n + 100 is an id without a row.
    auto missing = get_export_data(novels(), n + 100, "ar");
    EXPECT_FALSE(missing.success);
    EXPECT_TRUE(missing.data.is_null());
    EXPECT_EQ(missing.error, std::optional<std::string>("novel_not_found"));
}

// A statement the database refuses is a database failure, answered as the other data commands
// answer one, never "novel_not_found".
TEST_F(ExportTree, DatabaseFailuresAreNotAMissingNovel)
{
    auto const n = add_novel("N");
    add_chapter(n, 1, "c");
    struct Case { char const* label; char const* sql; };
    // Both cases run on the same database and the drops add up: the second pass has neither table.
    Case const cases[] = {
        { "critiques unreadable", "DROP TABLE critiques" },
        { "novels unreadable", "DROP TABLE novels" },
    };
    // With enforcement on, DROP TABLE first deletes the table's rows implicitly, which can cascade
    // into other tables or be refused because of references.
    sql("PRAGMA foreign_keys=OFF");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        sql(c.sql);
        ::testing::internal::CaptureStderr();
        auto response = get_export_data(novels(), n, "en");
        // Ends the capture before the checks, so that their own messages are not swallowed.
        auto const log = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(response.success);
        EXPECT_TRUE(response.data.is_null());
        EXPECT_EQ(response.error, std::optional<std::string>(db::texts::load_failed));
        // The caller gets only a general text; the log line names the command that failed.
        EXPECT_NE(log.find("db: get_export_data: "), std::string::npos) << log;
    }
}

// More chapters than SQLite accepts parameters in one statement.
TEST_F(ExportTree, NovelWithVeryManyChapters)
{
    auto const n = add_novel("Long");
    // The recursive query makes the numbers 1 to 33000 in one statement. That is above SQLite's
    // default limit of 32766 parameters, so binding one parameter for each chapter id would be
    // refused.
    sql("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 33000)"
        " INSERT INTO chapters (novel_id, chapter_number, title) SELECT ?1, i, 't' FROM k",
        n);
    auto const last = scalar("SELECT id FROM chapters WHERE chapter_number = 33000");
    ASSERT_TRUE(last);
    // The text sits in the last chapter, so an export that stopped at the limit would miss it.
    add_paragraph(*last, 1, "at the end");
    auto response = get_export_data(novels(), n, "en");
    ASSERT_TRUE(response.success) << response.error.value_or("");
    // Guards the index below: chapter number 33000 is element 32999.
    ASSERT_EQ(response.data["chapters"].size(), 33000u);
    EXPECT_EQ(response.data["chapters"][32999]["paragraphs"][0]["text"], "at the end");
}
