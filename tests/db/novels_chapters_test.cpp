/*
 * Checks novels and chapters as stored and listed: their order, their counts, the flags that edits
 * answer, and what a delete takes with it. Rows are written through the database functions, then
 * read back through the lists or with direct SQL when a column has to be seen as it is. Tests that
 * care about last_edited first set it to a fixed old time, so that a later stamp shows. The last
 * two tests follow the word count kept on each chapter, through paragraph writes and through a
 * file that lacks the column.
 */
#include "common/db_fixture.h"

#include "db/chapters.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "db/texts.h"
#include "db/versions.h"

#include <gtest/gtest.h>

using namespace varno::db;
using varno::testing::DbTest;

namespace {

// Far enough in the past that a stamp from the current clock cannot equal it. It has the same
// 19-character form as the stored times, so the two also sort correctly as text.
constexpr char const* old_time = "2001-01-01 00:00:00";

}

TEST_F(DbTest, NovelsListWithCountsNewestEditFirst)
{
    auto empty = create_novel(novels(), "فارغة", std::nullopt);
    ASSERT_TRUE(empty.success);
    EXPECT_EQ(empty.data["language"], "ar");
    EXPECT_EQ(empty.data["type"], "user");
    EXPECT_EQ(empty.data["chapter_count"], 0);
    EXPECT_EQ(empty.data["word_count"], 0);
    EXPECT_EQ(empty.data["created_at"].get<std::string>().size(), 19u);

    auto full = create_novel(novels(), "Full", std::string("en"));
    ASSERT_TRUE(full.success);
    EXPECT_EQ(full.data["language"], "en");
    // An empty language is a given value and is kept; the default "ar" applies when none is
    // passed.
    EXPECT_EQ(create_novel(novels(), "x", std::string("")).data["language"], "");
    std::int64_t full_id = full.data["id"];
    std::int64_t empty_id = empty.data["id"];
    // The paragraphs all go into one of three chapters, so joined rows would number 4 + 1 + 1 = 6.
    // A chapter_count of 3 therefore shows that chapters are not counted once per joined row.
    auto with_four = insert_chapter(novels(), full_id, 1, "a");
    ASSERT_TRUE(with_four);
    ASSERT_TRUE(insert_chapter(novels(), full_id, 2, "b"));
    ASSERT_TRUE(insert_chapter(novels(), full_id, 3, "c"));
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE(insert_paragraph(novels(), with_four->id, n, "text"));

    // Levels the times before the rename, so the rename alone moves the empty novel to the front.
    // In the other order its new stamp would be overwritten.
    sql("UPDATE novels SET last_edited = ?1", old_time);
    ASSERT_TRUE(update_novel(novels(), empty_id, std::string("مُعاد")));

    auto listed = get_novels(novels());
    ASSERT_TRUE(listed.success);
    ASSERT_EQ(listed.data.size(), 3u);
    EXPECT_EQ(listed.data[0]["id"], empty_id);
    EXPECT_EQ(listed.data[0]["title"], "مُعاد");
    EXPECT_EQ(listed.data[0]["chapter_count"], 0);
    // "x" and "Full" share last_edited: the newer id comes first.
    EXPECT_EQ(listed.data[1]["title"], "x");
    auto full_row = listed.data[2];
    EXPECT_EQ(full_row["id"], full_id);
    EXPECT_EQ(full_row["chapter_count"], 3);
    // Equals the number of paragraphs here. The figure on a chapter is worked out differently:
    // four texts of four characters would give it 0.
    EXPECT_EQ(full_row["word_count"], 4);
    // Adding chapters and paragraphs does not touch the novel's last_edited.
    EXPECT_EQ(full_row["last_edited"], old_time);
}

TEST_F(DbTest, NovelEditsAnswerFlags)
{
    auto novel = insert_novel(novels(), "t", "user", "ar");
    ASSERT_TRUE(novel);
    sql("UPDATE novels SET last_edited = ?1", old_time);

    // Without a title nothing is touched, and the answer is still true.
    EXPECT_TRUE(update_novel(novels(), novel->id, std::nullopt));
    EXPECT_EQ(scalar_text("SELECT last_edited FROM novels WHERE id = ?1", novel->id), old_time);

    // An unknown id changes no row and answers false, unlike the call without a title above.
    EXPECT_FALSE(update_novel(novels(), novel->id + 100, std::string("x")));
    EXPECT_FALSE(delete_novel(novels(), novel->id + 100));
    EXPECT_TRUE(delete_novel(novels(), novel->id));
    // The row is already gone, so the same delete now answers false.
    EXPECT_FALSE(delete_novel(novels(), novel->id));
}

TEST_F(DbTest, ChapterCountsAndOrder)
{
    auto novel = insert_novel(novels(), "n", "user", "ar");
    ASSERT_TRUE(novel);
    // Ids run against the numbers; two chapters share number 2.
    auto third = insert_chapter(novels(), novel->id, 3, "third");
    auto second = insert_chapter(novels(), novel->id, 2, "second");
    auto also_second = insert_chapter(novels(), novel->id, 2, "also second");
    auto first = insert_chapter(novels(), novel->id, 1, "first");
    ASSERT_TRUE(third && second && also_second && first);
    // 12 and 9 characters (Arabic letters are two bytes each, so bytes would give 4 + 3).
    ASSERT_TRUE(insert_paragraph(novels(), first->id, 1, "أبجدهوزحطيكل"));
    ASSERT_TRUE(insert_paragraph(novels(), first->id, 2, "123456789"));
    ASSERT_TRUE(insert_paragraph(novels(), third->id, 1, "four"));

    auto listed = list_chapters_with_counts(novels(), novel->id);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 4u);
    EXPECT_EQ((*listed)[0].id, first->id);
    EXPECT_EQ((*listed)[0].paragraph_count, 2);
    // Each paragraph counts its characters divided by five, rounded down, before the sum is taken:
    // 12 / 5 = 2 and 9 / 5 = 1, together 3. Dividing the 21 characters at once would give 4.
    EXPECT_EQ((*listed)[0].word_count, 3);
    // The two chapters with number 2 are checked by number alone, which leaves their order between
    // themselves open. Both are empty, so the zero counts below hold whichever comes first.
    EXPECT_EQ((*listed)[1].chapter_number, 2);
    EXPECT_EQ((*listed)[2].chapter_number, 2);
    EXPECT_EQ((*listed)[3].id, third->id);
    EXPECT_EQ((*listed)[3].paragraph_count, 1);
    // Four characters are fewer than five, so a paragraph can exist and still add no words.
    EXPECT_EQ((*listed)[3].word_count, 0);
    EXPECT_EQ((*listed)[1].paragraph_count, 0);
    EXPECT_EQ((*listed)[1].word_count, 0);

    // An unknown novel is a successful, empty answer.
    auto none = list_chapters_with_counts(novels(), novel->id + 100);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(DbTest, CreateChapter)
{
    auto novel = insert_novel(novels(), "n", "user", "ar");
    ASSERT_TRUE(novel);
    auto created = create_chapter(novels(), novel->id, 4, std::nullopt);
    ASSERT_TRUE(created.success);
    // A missing title is stored as an empty string, not as null.
    EXPECT_EQ(created.data["title"], "");
    EXPECT_EQ(created.data["chapter_number"], 4);
    EXPECT_EQ(created.data["paragraph_count"], 0);
    EXPECT_EQ(created.data["word_count"], 0);

    auto orphan = create_chapter(novels(), novel->id + 100, 1, std::string("x"));
    EXPECT_FALSE(orphan.success);
    EXPECT_TRUE(orphan.data.is_null());
    EXPECT_EQ(orphan.error, texts::create_chapter_failed);
    // The one chapter is the one created above; the refused insert left no row behind.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chapters"), 1);
}

TEST_F(DbTest, ChapterEditsAndReorder)
{
    auto novel = insert_novel(novels(), "n", "user", "ar");
    ASSERT_TRUE(novel);
    auto a = insert_chapter(novels(), novel->id, 1, "a");
    auto b = insert_chapter(novels(), novel->id, 2, "b");
    ASSERT_TRUE(a && b);
    sql("UPDATE chapters SET last_edited = ?1", old_time);

    // Each inner list is a new number followed by a chapter id. Lists shorter than two are
    // skipped, the 999 after the id is ignored, and an id that matches no chapter changes nothing;
    // the answer stays true throughout.
    auto reordered = update_chapters_order(novels(), { { 2, a->id }, { 5 }, { 1, b->id, 999 }, {}, { 7, 424242 } });
    EXPECT_TRUE(reordered.success);
    EXPECT_EQ(reordered.data, true);
    EXPECT_EQ(scalar("SELECT chapter_number FROM chapters WHERE id = ?1", a->id), 2);
    EXPECT_EQ(scalar("SELECT chapter_number FROM chapters WHERE id = ?1", b->id), 1);
    // Reordering leaves last_edited alone on both chapters, while setting a single number, further
    // down, stamps it.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chapters WHERE last_edited = ?1", old_time), 2);
    EXPECT_TRUE(update_chapters_order(novels(), {}).success);

    EXPECT_TRUE(update_chapter_number(novels(), a->id, 9));
    EXPECT_EQ(scalar("SELECT chapter_number FROM chapters WHERE id = ?1", a->id), 9);
    EXPECT_NE(scalar_text("SELECT last_edited FROM chapters WHERE id = ?1", a->id), old_time);
    EXPECT_TRUE(update_chapter_title(novels(), b->id, "جديد"));
    EXPECT_EQ(scalar_text("SELECT title FROM chapters WHERE id = ?1", b->id), "جديد");

    struct Case {
        char const* name;
        bool result;
    };
    std::int64_t missing = b->id + 100;
    // The calls run while this array is being filled, so the loop below just looks at their stored
    // results.
    Case const missing_ids[] = {
        { "title", update_chapter_title(novels(), missing, "x") },
        { "number", update_chapter_number(novels(), missing, 1) },
        { "delete", delete_chapter(novels(), missing) },
    };
    for (auto const& c : missing_ids) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.result);
    }

    auto paragraph = insert_paragraph(novels(), a->id, 1, "p");
    ASSERT_TRUE(paragraph);
    // Changing the text stores a version, so the delete below has a paragraph, a version and a
    // critique to take with it.
    ASSERT_TRUE(update_paragraph(novels(), paragraph->id, "q"));
    sql("INSERT INTO critiques (novel_id, chapter_id, ctype, text) VALUES (?1, ?2, 'chapter_critique', 'c')",
        novel->id, a->id);
    EXPECT_TRUE(delete_chapter(novels(), a->id));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraphs"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraph_versions"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM critiques"), 0);
    // The remaining chapter keeps its number; deleting does not renumber.
    EXPECT_EQ(scalar("SELECT chapter_number FROM chapters WHERE id = ?1", b->id), 1);
}

// The chapter list reads each chapter's kept figure; every write of a paragraph keeps it equal
// to what counting the deciphered texts gives, and a figure not known is counted once.
TEST_F(DbTest, ChapterWordCountsFollowEveryWrite)
{
    auto novel = insert_novel(novels(), "n", "user", "ar");
    ASSERT_TRUE(novel);
    auto a = insert_chapter(novels(), novel->id, 1, "a");
    auto b = insert_chapter(novels(), novel->id, 2, "b");
    ASSERT_TRUE(a && b);
    // Checks the figures in three steps: the column as the last write left it, the list reading
    // that column, and the list after the column is set to NULL and has to be counted from the
    // texts. Both passes must agree, or a write has let the kept figure drift.
    auto expect_counts = [&](std::int64_t words_a, std::int64_t words_b) {
        EXPECT_EQ(scalar("SELECT word_count FROM chapters WHERE id = ?1", a->id), words_a);
        EXPECT_EQ(scalar("SELECT word_count FROM chapters WHERE id = ?1", b->id), words_b);
        for (bool recount : { false, true }) {
            SCOPED_TRACE(recount ? "counted again" : "kept");
            if (recount)
                sql("UPDATE chapters SET word_count = NULL");
            auto listed = list_chapters_with_counts(novels(), novel->id);
            ASSERT_TRUE(listed);
            ASSERT_EQ(listed->size(), 2u);
            EXPECT_EQ((*listed)[0].word_count, words_a);
            EXPECT_EQ((*listed)[1].word_count, words_b);
        }
        // The column was NULL before the second pass, so a value here shows that the list wrote
        // its count back. The next write then starts from a known figure.
        EXPECT_EQ(scalar("SELECT word_count FROM chapters WHERE id = ?1", a->id), words_a);
    };

    expect_counts(0, 0);
    auto twelve = insert_paragraph(novels(), a->id, 1, "أبجدهوزحطيكل");   // 12 characters: 2
    auto nine = insert_paragraph(novels(), a->id, 2, "123456789");         // 1
    auto four = insert_paragraph(novels(), b->id, 1, "four");              // 0
    ASSERT_TRUE(twelve && nine && four);
    expect_counts(3, 0);

    // Chapter a goes from 2 + 1 to 2 + 3 = 5, since 15 characters make three words.
    ASSERT_TRUE(update_paragraph(novels(), nine->id, "123456789012345"));   // 3
    expect_counts(5, 0);
    ASSERT_TRUE(update_paragraph(novels(), four->id, "ten chars!"));        // 2
    expect_counts(5, 2);

    // The paragraph was edited once, so this finds its single version, the nine-character text.
    auto version = scalar("SELECT id FROM paragraph_versions WHERE paragraph_id = ?1", nine->id);
    ASSERT_TRUE(version);
    ASSERT_TRUE(restore_paragraph_version(novels(), nine->id, *version));   // back to 1
    expect_counts(3, 2);

    ASSERT_TRUE(delete_paragraph(novels(), twelve->id));
    expect_counts(1, 2);
    // A delete that finds no row must not take the two words off a second time.
    EXPECT_FALSE(delete_paragraph(novels(), twelve->id));
    expect_counts(1, 2);

    // A text stored as SQL text is in no list, so it counts nothing, also when it is deleted.
    sql("INSERT INTO paragraphs (chapter_id, paragraph_number, text) VALUES (?1, 9, 'not a blob at all')", b->id);
    auto not_blob = scalar("SELECT id FROM paragraphs WHERE paragraph_number = 9");
    ASSERT_TRUE(not_blob);
    expect_counts(1, 2);
    // Its 17 characters would make three words, so subtracting them on delete would bring chapter
    // b from 2 to -1.
    ASSERT_TRUE(delete_paragraph(novels(), *not_blob));
    expect_counts(1, 2);
}

// A file written before the kept figures existed gets the column on opening; its chapters are
// counted by the first list and kept from then on.
TEST(ChapterWordCounts, AnOlderFileIsCountedOnce)
{
    // Declared before the database handles and so destroyed after them. The test uses its own
    // directory instead of the fixture because it has to open the same file several times.
    varno::testing::TempDataHome home;
    auto const path = home.path() / "novels.db";
    // The ids are copied out because the handle and the rows end with the block below.
    std::int64_t novel_id = 0, chapter_id = 0;
    {
        auto db = open_novels_db_at(path);
        ASSERT_TRUE(db);
        auto novel = insert_novel(*db, "old", "user", "ar");
        ASSERT_TRUE(novel);
        auto chapter = insert_chapter(*db, novel->id, 1, "c");
        ASSERT_TRUE(chapter);
        ASSERT_TRUE(insert_paragraph(*db, chapter->id, 1, "0123456789"));
        novel_id = novel->id;
        chapter_id = chapter->id;
        // As an earlier build left it: no column.
        ASSERT_TRUE(execute(db->connection(), "ALTER TABLE chapters DROP COLUMN word_count"));
    }
    // Reads the stored column without going through the list, which would fill it in. The check
    // for Step::Row makes sure that nullopt means a NULL column and not a missing row.
    auto column = [](NovelsDb& db, std::int64_t id) {
        auto statement = Statement::prepare(db.connection(), "SELECT word_count FROM chapters WHERE id = ?1");
        EXPECT_TRUE(statement && statement->bind(1, id) && statement->step() == Step::Row);
        return statement ? statement->int64(0) : std::nullopt;
    };
    auto db = open_novels_db_at(path);
    ASSERT_TRUE(db);
    // Opening adds the column but counts nothing. This has to be checked before the list runs,
    // since the list fills the value in.
    EXPECT_EQ(column(*db, chapter_id), std::nullopt);
    auto listed = list_chapters_with_counts(*db, novel_id);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    // Ten characters give 10 / 5 = 2.
    EXPECT_EQ((*listed)[0].word_count, 2);
    EXPECT_EQ(column(*db, chapter_id), 2);

    // Opening a file that already has the column must leave the kept value as it is.
    auto reopened = open_novels_db_at(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(column(*reopened, chapter_id), 2);
}
