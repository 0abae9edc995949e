#include "db_fixture.h"

#include "db/chapters.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "platform/data_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace varno::db;
using varno::db::testing::NovelsDbTest;

namespace {

std::vector<std::string> schema_names(sqlite3* connection)
{
    auto statement = Statement::prepare(connection,
        "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid");
    std::vector<std::string> names;
    while (statement && statement->step() == Step::Row)
        names.push_back(statement->text(0).value_or("?"));
    return names;
}

}

TEST(Connection, CreatesFolderFilesAndSchema)
{
    varno::testing::TempDataHome home;
    auto folder = home.path() / "VarnoNovels";
    ASSERT_FALSE(std::filesystem::exists(folder));

    auto novels = open_novels_db();
    ASSERT_TRUE(novels) << novels.error().what;
    auto chat = open_chat_db();
    ASSERT_TRUE(chat) << chat.error().what;
    EXPECT_TRUE(std::filesystem::exists(folder / "novels.db"));
    EXPECT_TRUE(std::filesystem::exists(folder / "chat.db"));

    std::vector<std::string> const novels_schema { "table novels", "table chapters", "table paragraphs",
        "table critiques", "table paragraph_versions", "table knowledge", "index idx_novels_title",
        "index idx_chapters_novel_id", "index idx_paragraphs_chap_id", "index idx_critiques_novel",
        "index idx_critiques_chapter", "index idx_critiques_para", "index idx_knowledge_novel_id" };
    EXPECT_EQ(schema_names(novels->connection()), novels_schema);
    EXPECT_EQ(schema_names(chat->connection()),
        (std::vector<std::string> { "table conversations", "table messages" }));

    for (sqlite3* connection : { novels->connection(), chat->connection() }) {
        auto mode = Statement::prepare(connection, "PRAGMA journal_mode");
        ASSERT_TRUE(mode && mode->step() == Step::Row);
        EXPECT_EQ(mode->text(0), "wal");
        auto keys = Statement::prepare(connection, "PRAGMA foreign_keys");
        ASSERT_TRUE(keys && keys->step() == Step::Row);
        EXPECT_EQ(keys->int64(0), 1);
    }

    // Every missing folder above the file is created.
    auto nested = open_novels_db_at(home.path() / "a" / "b" / "novels.db");
    ASSERT_TRUE(nested) << nested.error().what;
    EXPECT_TRUE(std::filesystem::exists(home.path() / "a" / "b" / "novels.db"));
}

TEST(Connection, ReopeningChangesNothing)
{
    varno::testing::TempDataHome home;
    Novel novel;
    Chapter chapter;
    Paragraph paragraph;
    {
        auto db = open_novels_db();
        ASSERT_TRUE(db);
        auto inserted_novel = insert_novel(*db, "رواية", "user", "ar");
        ASSERT_TRUE(inserted_novel);
        novel = *inserted_novel;
        auto inserted_chapter = insert_chapter(*db, novel.id, 1, "الفصل");
        ASSERT_TRUE(inserted_chapter);
        chapter = *inserted_chapter;
        auto inserted_paragraph = insert_paragraph(*db, chapter.id, 1, "فقرة أولى");
        ASSERT_TRUE(inserted_paragraph);
        paragraph = *inserted_paragraph;
        std::regex const utc_time(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
        EXPECT_TRUE(std::regex_match(novel.created_at, utc_time)) << novel.created_at;
        EXPECT_EQ(novel.created_at, novel.last_edited);
    }
    auto db = open_novels_db();
    ASSERT_TRUE(db);
    auto novels = list_novels_with_counts(*db);
    ASSERT_TRUE(novels);
    ASSERT_EQ(novels->size(), 1u);
    EXPECT_EQ((*novels)[0].id, novel.id);
    EXPECT_EQ((*novels)[0].created_at, novel.created_at);
    EXPECT_EQ((*novels)[0].last_edited, novel.last_edited);
    auto paragraphs = list_chapter_paragraphs(*db, chapter.id);
    ASSERT_TRUE(paragraphs);
    ASSERT_EQ(paragraphs->size(), 1u);
    EXPECT_EQ((*paragraphs)[0].id, paragraph.id);
    EXPECT_EQ((*paragraphs)[0].text, "فقرة أولى");
    EXPECT_EQ((*paragraphs)[0].created_at, paragraph.created_at);

    // AUTOINCREMENT: a deleted id is never handed out again.
    ASSERT_TRUE(delete_novel(*db, novel.id));
    auto next = insert_novel(*db, "أخرى", "user", "ar");
    ASSERT_TRUE(next);
    EXPECT_GT(next->id, novel.id);
}

TEST(Connection, FailureTexts)
{
    varno::testing::TempDataHome home;
    // A folder where the file should be: SQLite cannot open it.
    std::filesystem::create_directories(varno::platform::app_data_dir() / "novels.db");
    auto novels = open_novels_db();
    ASSERT_FALSE(novels);
    EXPECT_EQ(novels.error().what.rfind("open novels.db: ", 0), 0u) << novels.error().what;

    // An index already named "messages": the schema cannot be created.
    auto path = home.path() / "broken-chat.db";
    {
        auto seeded = open_novels_db_at(path);
        ASSERT_TRUE(seeded);
        ASSERT_TRUE(execute_batch(seeded->connection(), "CREATE INDEX messages ON novels(title)"));
    }
    auto chat = open_chat_db_at(path);
    ASSERT_FALSE(chat);
    EXPECT_EQ(chat.error().what.rfind("init chat schema: ", 0), 0u) << chat.error().what;
}

TEST_F(NovelsDbTest, DeletingANovelCascades)
{
    auto novel = insert_novel(db(), "n", "user", "ar");
    auto other = insert_novel(db(), "o", "user", "ar");
    ASSERT_TRUE(novel && other);
    auto chapter = insert_chapter(db(), novel->id, 1, "");
    auto other_chapter = insert_chapter(db(), other->id, 1, "");
    ASSERT_TRUE(chapter && other_chapter);
    auto paragraph = insert_paragraph(db(), chapter->id, 1, "one");
    auto other_paragraph = insert_paragraph(db(), other_chapter->id, 1, "kept");
    ASSERT_TRUE(paragraph && other_paragraph);
    ASSERT_TRUE(update_paragraph(db(), paragraph->id, "two"));
    ASSERT_TRUE(update_paragraph(db(), other_paragraph->id, "kept too"));
    sql("INSERT INTO critiques (novel_id, chapter_id, para_id, ctype, text) VALUES (?1, ?2, ?3, 'para_critique', 'c')",
        novel->id, chapter->id, paragraph->id);
    sql("INSERT INTO critiques (novel_id, ctype, text) VALUES (?1, 'novel_critique', 'c')", novel->id);
    sql("INSERT INTO critiques (novel_id, ctype, text) VALUES (?1, 'novel_critique', 'c')", other->id);
    sql("INSERT INTO knowledge (novel_id, title, content) VALUES (?1, 't', 'c')", novel->id);
    sql("INSERT INTO knowledge (novel_id, title, content) VALUES (?1, 't', 'c')", other->id);

    ASSERT_TRUE(delete_novel(db(), novel->id));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chapters"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraphs"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraph_versions"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM critiques"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM knowledge"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM critiques WHERE novel_id = ?1", other->id), 1);
}
