/*
 * Checks what import_novel leaves in the database after success, refused rows, a stop and an
 * abandoned transaction. Triggers on the test's own connection cause the failures at a chosen row,
 * and SQL functions registered there let a trigger call back into C++ in the middle of an import.
 * The response is compared first, then the tables, since either could be wrong alone. The
 * transaction tests run import_novel_data as well, because it must keep the same all-or-nothing
 * rule.
 */
#include <gtest/gtest.h>

#include "common/db_fixture.h"
#include "db/chapters.h"
#include "db/import/import_novel.h"
#include "db/import/import_rows.h"
#include "db/novels.h"
#include "db/paragraphs.h"

#include <sqlite3.h>

using namespace varno;
using namespace varno::db;
using ImportNovel = varno::testing::DbTest;

namespace {

// The novels and knowledge entries another connection sees, counted each time SQL calls
// seen_elsewhere(): what a process that ended at that moment would leave on disk.
struct SeenElsewhere {
    std::string path;
    // One pair for each successful look: novels first, knowledge entries second.
    std::vector<std::pair<std::int64_t, std::int64_t>> counts;

    // SQLite calls this as an SQL function without arguments. The user data is the pointer given
    // at registration, so that object must outlive every statement that can fire the triggers.
    static void look(sqlite3_context* context, int, sqlite3_value**)
    {
        auto* seen = static_cast<SeenElsewhere*>(sqlite3_user_data(context));
        sqlite3* other = nullptr;
        sqlite3_stmt* count = nullptr;
        // A separate connection sees committed rows only, which is the point of opening one here.
        // If a step fails nothing is recorded, and the comparison of counts then fails for being
        // too short.
        if (sqlite3_open_v2(seen->path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(other, "SELECT (SELECT COUNT(*) FROM novels), (SELECT COUNT(*) FROM knowledge)", -1,
                   &count, nullptr) == SQLITE_OK
            && sqlite3_step(count) == SQLITE_ROW) {
            seen->counts.emplace_back(sqlite3_column_int64(count, 0), sqlite3_column_int64(count, 1));
        }
        // The statement must go before its connection, as sqlite3_close refuses while one is open.
        // Both calls accept null, and the handle has to be closed even when opening failed.
        sqlite3_finalize(count);
        sqlite3_close(other);
        sqlite3_result_null(context);
    }
};

}

TEST_F(ImportNovel, WritesChaptersAndParagraphsInOrder)
{
    // The second chapter has no title line and the last paragraph no line end; both still count,
    // giving 2 chapters and 2 + 1 paragraphs.
    auto response = import_novel(novels(),
        "###NOVEL\r\nرواية\r\n###CHAPTER\r\nالأول\r\n###PARAG\r\n  سطر  \r\n\r\n ثانٍ \r\n###PARAG\r\nب\r\n"
        "###CHAPTER\r\n###PARAG\r\nج",
        "import", std::nullopt);
    ASSERT_TRUE(response.success) << response.error.value_or("");
    auto const& data = response.data;
    EXPECT_EQ(data["novel_title"], "رواية");
    EXPECT_EQ(data["chapter_count"], 2);
    EXPECT_EQ(data["paragraph_count"], 3);
    EXPECT_EQ(data["skipped"], 0);

    auto listed = db::list_novels_with_counts(novels());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].id, data["novel_id"].get<std::int64_t>());
    EXPECT_EQ((*listed)[0].type, "import");
    // No language was passed, so the novel gets "ar".
    EXPECT_EQ((*listed)[0].language, "ar");

    auto chapters = db::list_chapters_with_counts(novels(), (*listed)[0].id);
    ASSERT_TRUE(chapters);
    ASSERT_EQ(chapters->size(), 2u);
    EXPECT_EQ((*chapters)[0].chapter_number, 1);
    EXPECT_EQ((*chapters)[0].title, std::optional<std::string>("الأول"));
    EXPECT_EQ((*chapters)[1].chapter_number, 2);
    // A chapter without a title is stored with an empty string, not NULL.
    EXPECT_EQ((*chapters)[1].title, std::optional<std::string>(""));

    auto first = db::list_chapter_paragraph_texts(novels(), (*chapters)[0].id);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_EQ((*first)[0].paragraph_number, 1);
    EXPECT_EQ((*first)[0].text, "سطر\nثانٍ");
    EXPECT_EQ((*first)[1].paragraph_number, 2);
    EXPECT_EQ((*first)[1].text, "ب");
}

TEST_F(ImportNovel, TitleOnlyAndLanguage)
{
    // A title alone is enough: the novel is created with no chapters, and the given type and
    // language are stored.
    auto response = import_novel(novels(), "###NOVEL\nT", "trial", std::string("en"));
    ASSERT_TRUE(response.success);
    EXPECT_EQ(response.data["chapter_count"], 0);
    EXPECT_EQ(response.data["paragraph_count"], 0);
    auto listed = db::list_novels_with_counts(novels());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].language, "en");
    EXPECT_EQ((*listed)[0].type, "trial");
}

TEST_F(ImportNovel, MissingTitleWritesNothing)
{
    // The third text has carriage returns alone, which do not end a line, so it contains no tag
    // line. In the fourth the last NOVEL section is blank, which cancels the title A before it.
    for (auto const* content : { "", "###CHAPTER\nc\n###PARAG\np", "###NOVEL\rT\r", "###NOVEL\nA\n###NOVEL\n \n" }) {
        SCOPED_TRACE(content);
        auto response = import_novel(novels(), content, "import", std::nullopt);
        EXPECT_FALSE(response.success);
        EXPECT_TRUE(response.data.is_null());
        EXPECT_EQ(response.error, std::optional<std::string>(texts::novel_title_missing));
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM novels"), 0);
}

TEST_F(ImportNovel, FailedWritesAreCountedAndTheImportGoesOn)
{
    // RAISE(ABORT) undoes only the refused statement and leaves the transaction open, so the
    // import can go on to the next row.
    sql("CREATE TRIGGER refuse_chapter BEFORE INSERT ON chapters WHEN NEW.title = 'bad'"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Refuses the second paragraph of whichever chapter is being written.
    sql("CREATE TRIGGER refuse_paragraph BEFORE INSERT ON paragraphs WHEN NEW.paragraph_number = 2"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto response = import_novel(novels(),
        "###NOVEL\nN\n###CHAPTER\nok\n###PARAG\n1\n###PARAG\n2\n###PARAG\n3\n"
        "###CHAPTER\nbad\n###PARAG\nx\n###PARAG\ny\n"
        "###CHAPTER\nlater\n###PARAG\nz\n",
        "import", std::nullopt);
    ASSERT_TRUE(response.success);
    // The refused chapter is included in this count. Paragraphs 1, 3 and z are written, making 3;
    // paragraph 2 is refused and x and y have no chapter to go into, making 3 skipped.
    EXPECT_EQ(response.data["chapter_count"], 3);
    EXPECT_EQ(response.data["paragraph_count"], 3);
    EXPECT_EQ(response.data["skipped"], 3);
    // Numbers follow the text and not the rows written: the refused chapter leaves a gap at 2.
    EXPECT_EQ(scalar("SELECT chapter_number FROM chapters WHERE title = 'later'"), 3);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraphs p JOIN chapters c ON c.id = p.chapter_id"
                     " WHERE c.title = 'ok' AND p.paragraph_number IN (1, 3)"),
        2);
}

TEST_F(ImportNovel, NovelInsertFailure)
{
    // Without a novel row there is nothing to attach chapters to, so this refusal fails the whole
    // import instead of being counted.
    sql("CREATE TRIGGER refuse_novel BEFORE INSERT ON novels BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto response = import_novel(novels(), "###NOVEL\nN\n###CHAPTER\nc\n", "import", std::nullopt);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.error, std::optional<std::string>("فشل إنشاء الرواية"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chapters"), 0);
}

// Every row of an import is written in one transaction: until the last row, no other connection
// (and no later start of the application, had the process ended) sees any of it.
TEST_F(ImportNovel, NothingIsCommittedBeforeTheLastRow)
{
    // The path is taken from the open connection, so the second one reads the same file.
    SeenElsewhere seen { .path = sqlite3_db_filename(novels().connection(), "main"), .counts = {} };
    ASSERT_EQ(sqlite3_create_function(novels().connection(), "seen_elsewhere", 0, SQLITE_UTF8, &seen,
                  SeenElsewhere::look, nullptr, nullptr),
        SQLITE_OK);
    // Fires once for each inserted row, so every paragraph of the import takes one look at the
    // committed state.
    sql("CREATE TRIGGER look_from_paragraphs AFTER INSERT ON paragraphs BEGIN SELECT seen_elsewhere(); END");
    sql("CREATE TRIGGER look_from_knowledge AFTER INSERT ON knowledge BEGIN SELECT seen_elsewhere(); END");
    // Written before the import starts, so the other connection should see exactly this one novel
    // throughout.
    auto const earlier = add_novel("Earlier");

    auto response = import_novel(novels(),
        "###NOVEL\nN\n###CHAPTER\nc\n###PARAG\nabcdefghij\n###PARAG\nvwxyz\n###CHAPTER\nd\n###PARAG\ne\n", "import",
        std::nullopt);
    ASSERT_TRUE(response.success);
    EXPECT_EQ(response.data["paragraph_count"], 3);
    using Counts = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Three paragraphs give three looks. Each sees 1 novel, the earlier one, and not the novel
    // being imported; a commit along the way would show as 2.
    EXPECT_EQ(seen.counts, (Counts { { 1, 0 }, { 1, 0 }, { 1, 0 } }));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM novels"), 2);
    // Each chapter's word figure holds its paragraphs' (a word per five code points).
    EXPECT_EQ(scalar("SELECT word_count FROM chapters WHERE title = 'c'"), 3);
    // A single code point is less than a word, so 0. In the chapter above, 10 and 5 code points
    // give 2 + 1 = 3.
    EXPECT_EQ(scalar("SELECT word_count FROM chapters WHERE title = 'd'"), 0);

    // Drops the looks of the first import so that the next comparison covers the second one alone.
    seen.counts.clear();
    auto data = import_novel_data(novels(), earlier, "ar",
        "###SECTION\nS\n###TITLE\nT\n###CONTENT\nC\n###SECTION\nS\n###TITLE\nU\n###CONTENT\nD\n");
    ASSERT_TRUE(data.success);
    // Both novels are committed by now, but neither look sees a knowledge entry, not even the one
    // made after the second insert.
    EXPECT_EQ(seen.counts, (Counts { { 2, 0 }, { 2, 0 } }));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM knowledge"), 2);
}

// The end of the process stops an import that is writing: the rows written so far are rolled
// back, whether the stop comes between two chapters or after the last entry.
TEST_F(ImportNovel, AnImportStoppedByTheEndOfTheProcessLeavesNoRows)
{
    // Captures nothing, so it converts to the plain function pointer SQLite takes. Calling
    // stop_imports() from a trigger places the stop at an exact row of the running import.
    auto stop = [](sqlite3_context* context, int, sqlite3_value**) {
        stop_imports();
        sqlite3_result_null(context);
    };
    ASSERT_EQ(sqlite3_create_function(novels().connection(), "stop_imports", 0, SQLITE_UTF8, nullptr, stop, nullptr,
                  nullptr),
        SQLITE_OK);
    // Fires while the second of three chapters is written, when the novel, a chapter and a
    // paragraph are already in the transaction.
    sql("CREATE TRIGGER stop_at_chapter AFTER INSERT ON chapters WHEN NEW.chapter_number = 2"
        " BEGIN SELECT stop_imports(); END");
    // The text imported below has one entry, so this stop comes after the last row and just before
    // the commit.
    sql("CREATE TRIGGER stop_at_entry AFTER INSERT ON knowledge BEGIN SELECT stop_imports(); END");
    auto const novel = add_novel("Earlier");

    auto response = import_novel(novels(),
        "###NOVEL\nN\n###CHAPTER\nc\n###PARAG\na\n###CHAPTER\nd\n###PARAG\nb\n###CHAPTER\ne\n", "import",
        std::nullopt);
    // The stop stays set after the import returns. Without this reset the next import would be
    // stopped by it and not by its own trigger.
    stop_imports(false);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM novels"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chapters"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraphs"), 0);

    auto data = import_novel_data(novels(), novel, "ar", "###SECTION\nS\n###TITLE\nT\n###CONTENT\nC\n");
    stop_imports(false);
    // Unlike import_novel, a stopped data import still answers success, with nothing imported.
    ASSERT_TRUE(data.success);
    EXPECT_EQ(data.data["imported"], 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM knowledge"), 0);

    // Once imports may write again, the same text is imported whole.
    sql("DROP TRIGGER stop_at_chapter");
    sql("DROP TRIGGER stop_at_entry");
    EXPECT_TRUE(import_novel(novels(), "###NOVEL\nM\n###CHAPTER\nc\n###PARAG\na\n", "import", std::nullopt).success);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraphs"), 1);
}

// A failure after which SQLite abandons the transaction (here a trigger's RAISE(ROLLBACK); a
// full disk does the same) fails the import as a whole: none of its rows stay.
TEST_F(ImportNovel, AnAbandonedWriteLeavesNoRows)
{
    auto const novel = add_novel("Earlier");
    // Unlike ABORT, RAISE(ROLLBACK) ends the whole transaction and takes the earlier rows with it.
    // An import that carried on would then commit each later row on its own.
    sql("CREATE TRIGGER abandon_paragraph BEFORE INSERT ON paragraphs WHEN NEW.paragraph_number = 2"
        " BEGIN SELECT RAISE(ROLLBACK, 'abandoned'); END");
    sql("CREATE TRIGGER abandon_entry BEFORE INSERT ON knowledge WHEN NEW.title = 'U'"
        " BEGIN SELECT RAISE(ROLLBACK, 'abandoned'); END");

    auto response = import_novel(novels(), "###NOVEL\nN\n###CHAPTER\nc\n###PARAG\na\n###PARAG\nb\n", "import",
        std::nullopt);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.error, std::optional<std::string>("فشل إنشاء الرواية"));
    // Only the earlier novel remains.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM novels"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chapters"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraphs"), 0);

    auto data = import_novel_data(novels(), novel, "ar",
        "###SECTION\nS\n###TITLE\nT\n###CONTENT\nC\n###SECTION\nS\n###TITLE\nU\n###CONTENT\nD\n###TITLE\nx\n");
    ASSERT_TRUE(data.success);
    // Entry T was written and rolled back, U was refused, and the last TITLE has no CONTENT: 1 + 1
    // + 1 = 3 skipped.
    EXPECT_EQ(data.data, (nlohmann::json { { "imported", 0 }, { "skipped", 3 } }));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM knowledge"), 0);

    // The connection goes on with the next write as usual.
    EXPECT_TRUE(import_novel(novels(), "###NOVEL\nM\n###CHAPTER\nc\n###PARAG\na\n", "import", std::nullopt).success);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraphs"), 1);
}
