/*
 * Runs import_novel on small marked-up texts and checks both the response it returns and the rows
 * it leaves behind. Lines holding ###NOVEL, ###CHAPTER or ###PARAG start a title, a chapter or a
 * paragraph, and numbers follow from position. Failing writes are provoked with SQLite triggers
 * that abort chosen inserts, so the importer meets real database errors.
 */
#include <gtest/gtest.h>

#include "common/db_fixture.h"
#include "db/chapters.h"
#include "db/import/import_novel.h"
#include "db/novels.h"
#include "db/paragraphs.h"

using namespace varno;
using namespace varno::io;
using ImportNovel = varno::testing::DbTest;

TEST_F(ImportNovel, WritesChaptersAndParagraphsInOrder)
{
    // The second chapter marker is followed directly by a paragraph marker, so that chapter has no
    // title line. It is still created, with an empty title and not NULL. The last paragraph has no
    // line ending and counts all the same.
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
    EXPECT_EQ((*listed)[0].language, "ar");

    auto chapters = db::list_chapters_with_counts(novels(), (*listed)[0].id);
    ASSERT_TRUE(chapters);
    ASSERT_EQ(chapters->size(), 2u);
    EXPECT_EQ((*chapters)[0].chapter_number, 1);
    EXPECT_EQ((*chapters)[0].title, std::optional<std::string>("الأول"));
    EXPECT_EQ((*chapters)[1].chapter_number, 2);
    EXPECT_EQ((*chapters)[1].title, std::optional<std::string>(""));

    auto first = db::list_chapter_paragraph_texts(novels(), (*chapters)[0].id);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_EQ((*first)[0].paragraph_number, 1);
    // Each line is trimmed and the blank line between them is dropped, so three source lines
    // become two joined by a single newline.
    EXPECT_EQ((*first)[0].text, "سطر\nثانٍ");
    EXPECT_EQ((*first)[1].paragraph_number, 2);
    EXPECT_EQ((*first)[1].text, "ب");
}

TEST_F(ImportNovel, TitleOnlyAndLanguage)
{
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
    // Four ways to have no title: no text, no title marker, lone carriage returns, which do not
    // end a line, and a second title marker whose blank title replaces the A before it.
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
    // RAISE(ABORT) undoes only the failing insert, so the statements before and after it keep
    // their effect.
    sql("CREATE TRIGGER refuse_chapter BEFORE INSERT ON chapters WHEN NEW.title = 'bad'"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    sql("CREATE TRIGGER refuse_paragraph BEFORE INSERT ON paragraphs WHEN NEW.paragraph_number = 2"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Three chapters are counted, the refused one included. Paragraphs 1 and 3 of ok and z of
    // later are written, which makes 3. Skipped are paragraph 2 of ok and both paragraphs of bad,
    // which have no chapter to go into, which makes 3 again.
    auto response = import_novel(novels(),
        "###NOVEL\nN\n###CHAPTER\nok\n###PARAG\n1\n###PARAG\n2\n###PARAG\n3\n"
        "###CHAPTER\nbad\n###PARAG\nx\n###PARAG\ny\n"
        "###CHAPTER\nlater\n###PARAG\nz\n",
        "import", std::nullopt);
    ASSERT_TRUE(response.success);
    EXPECT_EQ(response.data["chapter_count"], 3);
    EXPECT_EQ(response.data["paragraph_count"], 3);
    EXPECT_EQ(response.data["skipped"], 3);
    // The refused chapter still uses up number 2, so the numbers keep the positions in the text.
    EXPECT_EQ(scalar("SELECT chapter_number FROM chapters WHERE title = 'later'"), 3);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraphs p JOIN chapters c ON c.id = p.chapter_id"
                     " WHERE c.title = 'ok' AND p.paragraph_number IN (1, 3)"),
        2);
}

// Unlike a refused chapter or paragraph, a refused novel ends the import, since nothing could be
// attached to it.
TEST_F(ImportNovel, NovelInsertFailure)
{
    sql("CREATE TRIGGER refuse_novel BEFORE INSERT ON novels BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto response = import_novel(novels(), "###NOVEL\nN\n###CHAPTER\nc\n", "import", std::nullopt);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.error, std::optional<std::string>("فشل إنشاء الرواية"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chapters"), 0);
}
