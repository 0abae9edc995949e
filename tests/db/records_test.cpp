/*
 * Checks both directions of the record types: structs written out as JSON, and SQL rows read into
 * structs. The first test fills structs by hand and needs no database; the second prepares SELECT
 * statements on the fixture's connection, steps each onto its row and passes it to a reader, whose
 * result is empty when the row is unreadable.
 */
#include "common/db_fixture.h"

#include "common/json_text.h"
#include "db/cipher.h"
#include "db/records.h"

#include <gtest/gtest.h>

using namespace varno::db;
using varno::compact_json;
using varno::testing::DbTest;

// Comparing the dumped text pins key order as well as values, and shows that an absent optional is
// written as null instead of being left out.
TEST(Records, JsonKeysInByteOrderWithNulls)
{
    Novel novel { .id = 3, .title = "t", .type = "user", .language = "ar", .created_at = "c",
        .last_edited = "l", .chapter_count = 2, .word_count = std::nullopt };
    EXPECT_EQ(compact_json(novel), R"({"chapter_count":2,"created_at":"c","id":3,"language":"ar",)"
                             R"("last_edited":"l","title":"t","type":"user","word_count":null})");

    Chapter untitled { .id = 1, .novel_id = 2, .chapter_number = 3, .title = std::nullopt, .created_at = "",
        .last_edited = "", .paragraph_count = 0, .word_count = 0 };
    EXPECT_EQ(compact_json(untitled), R"({"chapter_number":3,"created_at":"","id":1,"last_edited":"",)"
                                R"("novel_id":2,"paragraph_count":0,"title":null,"word_count":0})");
    Chapter empty_title = untitled;
    empty_title.title = "";
    // An empty title stays an empty string, distinct from the null that an absent title gives.
    EXPECT_EQ(nlohmann::json(empty_title)["title"], "");

    Critique critique { .id = 1, .novel_id = 2, .chapter_id = std::nullopt, .para_id = std::nullopt,
        .ctype = "novel_critique", .label = "", .text = "x", .skipped = 1, .created_at = "" };
    EXPECT_EQ(compact_json(critique), R"({"chapter_id":null,"created_at":"","ctype":"novel_critique","id":1,)"
                                R"("label":"","novel_id":2,"para_id":null,"skipped":1,"text":"x"})");

    Paragraph paragraph { .id = 1, .chapter_id = 2, .paragraph_number = 3, .text = "p", .created_at = "c",
        .last_edited = "l" };
    EXPECT_EQ(compact_json(paragraph), R"({"chapter_id":2,"created_at":"c","id":1,"last_edited":"l",)"
                                 R"("paragraph_number":3,"text":"p"})");
    Conversation conversation { .id = 1, .novel_id = std::nullopt, .title = "t", .created_at = "c",
        .last_edited = "l" };
    EXPECT_EQ(compact_json(conversation), R"({"created_at":"c","id":1,"last_edited":"l","novel_id":null,"title":"t"})");
}

// Rows built with SELECT literals so that every storage class can be put in any column.
TEST_F(DbTest, RowFallbacksAndUnreadableRows)
{
    // The readers are handed a statement that already stands on its row, so the step happens here
    // before the move.
    auto first = [&](std::string_view select) {
        auto statement = Statement::prepare(novels().connection(), select);
        EXPECT_TRUE(statement) << select;
        EXPECT_EQ(statement->step(), Step::Row);
        return std::move(*statement);
    };

    // A NULL or wrongly typed value in a secondary column falls back and keeps the row: the
    // integer 1700000000 as created_at reads as an empty string, and 'x' as word_count reads as
    // absent.
    auto novel = read_novel(first("SELECT 1, 'n', NULL, NULL, 1700000000, NULL, 2, 'x'"));
    ASSERT_TRUE(novel);
    EXPECT_EQ(novel->type, "user");
    EXPECT_EQ(novel->language, "ar");
    EXPECT_EQ(novel->created_at, "");
    EXPECT_EQ(novel->last_edited, "");
    EXPECT_EQ(novel->chapter_count, 2);
    EXPECT_EQ(novel->word_count, std::nullopt);

    struct Case {
        char const* select;
        bool readable;
    };
    // These rows end after six columns, without the two counts, and the last one must still read.
    // The others each spoil just the id or the title, which have no fallback.
    Case const novel_rows[] = {
        { "SELECT NULL, 'n', 'user', 'ar', '', ''", false },
        { "SELECT '1', 'n', 'user', 'ar', '', ''", false },   // a text id is not an integer
        { "SELECT 1, NULL, 'user', 'ar', '', ''", false },
        { "SELECT 1, x'6E', 'user', 'ar', '', ''", false },   // a blob title
        { "SELECT 1, '', 'user', 'ar', '', ''", true },
    };
    for (auto const& c : novel_rows) {
        SCOPED_TRACE(c.select);
        EXPECT_EQ(read_novel(first(c.select)).has_value(), c.readable);
    }

    // A NULL title is accepted as absent, but one of the wrong type rejects the whole chapter.
    auto chapter = read_chapter(first("SELECT 1, 2, 3, NULL, NULL, NULL"));
    ASSERT_TRUE(chapter);
    EXPECT_EQ(chapter->title, std::nullopt);
    EXPECT_FALSE(read_chapter(first("SELECT 1, 2, 3, 7, '', ''")));   // an integer title

    // Paragraph text is read from its encrypted form, so the value is bound as a parameter; a
    // plain SQL text in that column makes the row unreadable.
    auto stored = encrypt_text("نص");
    ASSERT_TRUE(stored);
    auto statement = Statement::prepare(novels().connection(), "SELECT 1, 2, 3, ?1, NULL, 5");
    ASSERT_TRUE(statement && statement->bind(1, *stored) && statement->step() == Step::Row);
    auto paragraph = read_paragraph(*statement);
    ASSERT_TRUE(paragraph);
    EXPECT_EQ(paragraph->text, "نص");
    EXPECT_EQ(paragraph->created_at, "");
    EXPECT_EQ(paragraph->last_edited, "");
    EXPECT_FALSE(read_paragraph(first("SELECT 1, 2, 3, 'plain text', '', ''")));

    // 'yes' is no integer, so skipped falls back to 0. The nullable chapter id is stricter: NULL
    // passes, 'three' rejects the row.
    auto critique = read_critique(first("SELECT 1, 2, NULL, NULL, 'k', '', 't', 'yes', 9"));
    ASSERT_TRUE(critique);
    EXPECT_EQ(critique->skipped, 0);
    EXPECT_EQ(critique->created_at, "");
    EXPECT_FALSE(read_critique(first("SELECT 1, 2, 'three', NULL, 'k', '', 't', 0, ''")));

    // The last three values, an integer, a text and a NULL, all end up absent without costing the
    // row.
    auto review = read_critique_for_review(first("SELECT 1, 'k', 2, 3, '', 't', 1, '', 5, 'x', NULL"));
    ASSERT_TRUE(review);
    EXPECT_EQ(review->chapter_title, std::nullopt);
    EXPECT_EQ(review->chapter_number, std::nullopt);
    EXPECT_EQ(review->paragraph_number, std::nullopt);

    auto entry = read_knowledge_entry(first("SELECT 1, NULL, 's', 't', 'c', NULL, ''"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->lang, "ar");
    EXPECT_EQ(entry->novel_id, std::nullopt);
}
