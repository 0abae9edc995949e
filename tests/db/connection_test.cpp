/*
 * Tests how the novels and chat databases are opened, using real files in a temporary data home:
 * creation, reopening, refusal and damage. A test prepares a file, either through the normal open
 * functions or with raw SQLite calls, opens it, and then checks rows, failure texts or the file's
 * bytes. The raw helpers exist to make files that the open functions would not leave behind, such
 * as a newer schema version or a log that was not merged. In the tests that compare bytes the
 * order matters: the setup connection must be closed before the file is altered or copied, and the
 * copy must be taken before the action that is expected to leave the file alone.
 */
#include "common/damaged_file.h"
#include "common/db_fixture.h"

#include "db/chapters.h"
#include "db/damage.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "db/schema.h"
#include "db/search.h"
#include "platform/data_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>

using namespace varno::db;
using varno::testing::DbTest;

namespace {

// Lists the schema objects in the order they were created, because rowids in sqlite_master grow as
// objects are added. SQLite's own objects, such as the sequence table behind AUTOINCREMENT, are
// filtered out by name. If the query cannot be prepared the list is empty, so a comparison fails
// instead of crashing.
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
    // The temporary home is declared before the connections so that it is destroyed after them.
    varno::testing::TempDataHome home;
    auto folder = home.path() / "VarnoNovels";
    // The folder has to be missing at this point, or the test would not show that opening creates
    // it.
    ASSERT_FALSE(std::filesystem::exists(folder));

    auto novels = open_novels_db();
    ASSERT_TRUE(novels) << novels.error().what;
    auto chat = open_chat_db();
    ASSERT_TRUE(chat) << chat.error().what;
    EXPECT_TRUE(std::filesystem::exists(folder / "novels.db"));
    EXPECT_TRUE(std::filesystem::exists(folder / "chat.db"));

    // The vectors are compared in order as well as content: tables first, then indexes, in
    // creation order. A table or index added to the schema must be added here at the matching
    // place.
    std::vector<std::string> const novels_schema { "table novels", "table chapters", "table paragraphs",
        "table critiques", "table paragraph_versions", "table knowledge", "index idx_novels_title",
        "index idx_chapters_novel_id", "index idx_paragraphs_chap_id", "index idx_critiques_novel",
        "index idx_critiques_chapter", "index idx_critiques_para", "index idx_knowledge_novel_id" };
    EXPECT_EQ(schema_names(novels->connection()), novels_schema);
    EXPECT_EQ(schema_names(chat->connection()),
        (std::vector<std::string> { "table conversations", "table messages" }));

    // The two settings live in different places: WAL mode is recorded in the file, while foreign
    // key enforcement is off by default in stock SQLite and set for each connection. That is why
    // they are read through the very connections the open functions returned.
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
    // These copies are declared outside the block so that they outlive the first connection and
    // can be compared with what the second one reads.
    Novel novel;
    Chapter chapter;
    Paragraph paragraph;
    {
        // This connection closes at the end of the block, so the values checked later have to come
        // from the file.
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
        // A new novel has not been edited yet, so both times must be the same text.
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
    // The deleted novel was the sole row. With plain rowids SQLite would take the largest id in
    // the table plus one and give id 1 out again, and this check would fail.
    EXPECT_GT(next->id, novel.id);
}

TEST(Connection, FailureTexts)
{
    varno::testing::TempDataHome home;
    // A folder where the file should be: SQLite cannot open it.
    std::filesystem::create_directories(varno::platform::app_data_dir() / "novels.db");
    auto novels = open_novels_db();
    ASSERT_FALSE(novels);
    // Calling rfind with position 0 can match only at the very start, so a result of 0 means the
    // text begins with this prefix. The rest of the message is SQLite's and is not pinned down.
    EXPECT_EQ(novels.error().what.rfind("open novels.db: ", 0), 0u) << novels.error().what;

    // An index already named "messages": the schema cannot be created.
    auto path = home.path() / "broken-chat.db";
    {
        // The file is opened as a novels database first because the index needs a table to sit on.
        // Tables and indexes share one set of names in SQLite, so the index blocks the later
        // creation of a messages table.
        auto seeded = open_novels_db_at(path);
        ASSERT_TRUE(seeded);
        ASSERT_TRUE(execute_batch(seeded->connection(), "CREATE INDEX messages ON novels(title)"));
    }
    auto chat = open_chat_db_at(path);
    ASSERT_FALSE(chat);
    EXPECT_EQ(chat.error().what.rfind("init chat schema: ", 0), 0u) << chat.error().what;
}

// Two novels get the same kinds of rows and one novel is deleted. Each count of 1 afterwards
// proves two things at once: the deleted novel's rows are gone, and the other novel's row was not
// swept away with them.
TEST_F(DbTest, DeletingANovelCascades)
{
    auto novel = insert_novel(novels(), "n", "user", "ar");
    auto other = insert_novel(novels(), "o", "user", "ar");
    ASSERT_TRUE(novel && other);
    auto chapter = insert_chapter(novels(), novel->id, 1, "");
    auto other_chapter = insert_chapter(novels(), other->id, 1, "");
    ASSERT_TRUE(chapter && other_chapter);
    auto paragraph = insert_paragraph(novels(), chapter->id, 1, "one");
    auto other_paragraph = insert_paragraph(novels(), other_chapter->id, 1, "kept");
    ASSERT_TRUE(paragraph && other_paragraph);
    // The edits are made so that paragraph_versions has rows to cascade to. Those rows hang three
    // levels below the novel, through paragraph and chapter.
    ASSERT_TRUE(update_paragraph(novels(), paragraph->id, "two"));
    ASSERT_TRUE(update_paragraph(novels(), other_paragraph->id, "kept too"));
    // The deleted novel gets one critique tied to its chapter and paragraph and one tied to the
    // novel alone, so the cascade is tested for both shapes. Of three critiques in total, one must
    // remain.
    sql("INSERT INTO critiques (novel_id, chapter_id, para_id, ctype, text) VALUES (?1, ?2, ?3, 'para_critique', 'c')",
        novel->id, chapter->id, paragraph->id);
    sql("INSERT INTO critiques (novel_id, ctype, text) VALUES (?1, 'novel_critique', 'c')", novel->id);
    sql("INSERT INTO critiques (novel_id, ctype, text) VALUES (?1, 'novel_critique', 'c')", other->id);
    sql("INSERT INTO knowledge (novel_id, title, content) VALUES (?1, 't', 'c')", novel->id);
    sql("INSERT INTO knowledge (novel_id, title, content) VALUES (?1, 't', 'c')", other->id);

    ASSERT_TRUE(delete_novel(novels(), novel->id));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chapters"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraphs"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM paragraph_versions"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM critiques"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM knowledge"), 1);
    // A count of 1 does not say whose critique survived, so this checks that it belongs to the
    // other novel.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM critiques WHERE novel_id = ?1", other->id), 1);
}

namespace {

// Reads the whole file unchanged. A file that does not exist gives an empty string, which lets the
// tests call this for a log that may not be there; whether it exists is checked separately.
std::string file_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// Returns -1 when the version cannot be read, a value that none of the comparisons expects.
std::int64_t user_version(sqlite3* connection)
{
    auto statement = Statement::prepare(connection, "PRAGMA user_version");
    return statement && statement->step() == Step::Row ? statement->int64(0).value_or(-1) : -1;
}

// A valid database file, written by another program, with the given schema version.
void write_database(std::filesystem::path const& path, std::int64_t version)
{
    // The raw SQLite handle bypasses the open functions, so the file gets neither their schema nor
    // their settings.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    auto sql = "CREATE TABLE novels (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO novels VALUES (1, 'x');"
               "PRAGMA user_version=" + std::to_string(version) + ";";
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
}

// The same in write-ahead-log mode, its last transactions (the version among them) still in the
// log, as a program that ended without merging it leaves the file.
void write_database_with_hot_log(std::filesystem::path const& path, std::int64_t version)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // Switching off the automatic checkpoint keeps the transactions in the log however large it
    // grows.
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closing the last connection normally merges the log into the database and deletes it. This
    // setting stops that; without it the version would end up in the main file.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    auto sql = "CREATE TABLE novels (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO novels VALUES (1, 'x');"
               "PRAGMA user_version=" + std::to_string(version) + ";";
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    // Makes sure the log really was left behind, since otherwise this file would test nothing that
    // write_database does not.
    ASSERT_GT(std::filesystem::file_size(path.string() + "-wal"), 0u);
}

// A file of this program with a novel and a chapter, closed, whose pages from `first_page` on
// (numbered from 1) are overwritten with random bytes.
void write_damaged_database(std::filesystem::path const& path, std::size_t first_page)
{
    {
        // The connection must close before the bytes are read: closing merges the log, so that the
        // tables are in the main file when it is overwritten.
        auto db = open_novels_db_at(path);
        ASSERT_TRUE(db) << db.error().what;
        auto novel = insert_novel(*db, "x", "user", "en");
        ASSERT_TRUE(novel);
        ASSERT_TRUE(insert_chapter(*db, novel->id, 1, "y"));
    }
    auto bytes = file_bytes(path);
    std::size_t const page = 4096;
    // Guarantees that there is something to damage. For first_page 2 the file must be longer than
    // 8192 bytes, and the overwriting starts at offset 4096, so page 1 with the file header stays
    // intact.
    ASSERT_GT(bytes.size(), first_page * page);
    // The fixed seed produces the same damage on each run, so a failure can be repeated.
    std::mt19937 random(46);
    for (std::size_t i = (first_page - 1) * page; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(random());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}

TEST(Connection, NewFilesRecordTheirSchemaVersion)
{
    varno::testing::TempDataHome home;
    auto novels = open_novels_db();
    ASSERT_TRUE(novels) << novels.error().what;
    auto chat = open_chat_db();
    ASSERT_TRUE(chat) << chat.error().what;
    EXPECT_EQ(user_version(novels->connection()), schema::novels_version);
    EXPECT_EQ(user_version(chat->connection()), schema::chat_version);

    // A file of this version, or of an older one (files made before versions read 0), opens.
    for (std::int64_t version : { std::int64_t { 0 }, schema::novels_version }) {
        auto path = home.path() / ("v" + std::to_string(version) + ".db");
        write_database(path, version);
        auto opened = open_novels_db_at(path);
        ASSERT_TRUE(opened) << opened.error().what;
        // Opening an older file does not raise its version: a file that read 0 before still reads
        // 0 afterwards.
        EXPECT_EQ(user_version(opened->connection()), version);
    }
}

TEST(Connection, AFileThatCannotBeUsedIsRefusedAndLeftAsItIs)
{
    varno::testing::TempDataHome home;
    // One kind of unusable file: how to make it, and what the failure must say. The stage is the
    // start of the failure text and has a default because just one case gets past opening and
    // fails in the schema step.
    struct Case {
        char const* label;
        std::function<void(std::filesystem::path const&)> make;
        char const* reason; // part of the failure text
        bool needs_permissions;
        char const* stage = "open novels.db: ";
    };
    // The returned function keeps its own copy of the bytes, because it runs later in the loop,
    // when the argument no longer exists.
    auto write_bytes = [](std::string bytes) {
        return [bytes](std::filesystem::path const& path) { std::ofstream(path, std::ios::binary) << bytes; };
    };
    // The cut header is built with an explicit length of 20, because a string made from the
    // literal alone would stop at the zero byte after 15 characters.
    Case const cases[] = {
        { "not a database", write_bytes(std::string(8192, '\x5a')), "not a database", false },
        { "a cut header", write_bytes(std::string("SQLite format 3\0\x10\0\x02\x02", 20)), "", false },
        { "a newer schema", [](auto const& path) { write_database(path, schema::novels_version + 1); },
            "newer version", false },
        { "a newer schema, still in its log", [](auto const& path) {
              // The newer version is still in the log, so the refusal depends on reading the log
              // too, and the log must then survive the refusal unchanged.
              write_database_with_hot_log(path, schema::novels_version + 1);
          }, "newer version", false },
        { "damaged pages after the first", [](auto const& path) { write_damaged_database(path, 2); },
            "malformed", false },
        { "read only", [](auto const& path) {
              // Version 0 is acceptable by itself, which leaves the file permissions as the reason
              // for the failure. They are set last, since the file has to be written first.
              write_database(path, 0);
              std::filesystem::permissions(path, std::filesystem::perms::owner_read);
          }, "readonly", true },
        { "unreadable", [](auto const& path) {
              write_database(path, 0);
              std::filesystem::permissions(path, std::filesystem::perms::none);
          }, "unable to open", true },
        // A file of an older layout in rollback-journal mode: the schema step fails at the
        // chapters index, after it has created four tables and an index.
        { "an older layout", [](auto const& path) {
              // The bytes must be the same after this failure, so the objects already created have
              // to be undone. The journal mode matters too: it is recorded in the file header, so
              // a lasting switch to WAL would also show up as a change.
              sqlite3* raw = nullptr;
              ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
              ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=DELETE;"
                  "CREATE TABLE novels (id INTEGER PRIMARY KEY, title TEXT);"
                  "CREATE TABLE chapters (id INTEGER PRIMARY KEY, title TEXT);"
                  "INSERT INTO novels VALUES (1, 'x'); INSERT INTO chapters VALUES (1, 'y');",
                  nullptr, nullptr, nullptr), SQLITE_OK);
              sqlite3_close(raw);
          }, "no such column: novel_id", false, "init novels schema: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needs_permissions && geteuid() == 0)
            continue; // permissions do not bind the superuser
        // Each case has a folder to itself, so a log or journal found there can only come from
        // that case.
        auto folder = home.path() / c.label;
        std::filesystem::create_directories(folder);
        auto path = folder / "novels.db";
        c.make(path);
        // Read permission is granted just long enough to copy the bytes, then taken away and given
        // back except in the unreadable case. That file goes from no permissions to readable and
        // back to none before it is opened, while the read-only one ends up readable again.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
        auto before = file_bytes(path);
        auto log = folder / "novels.db-wal";
        // Remembering whether a log existed lets the check below catch both a log that was deleted
        // and one that was newly created.
        bool const had_log = std::filesystem::exists(log);
        auto log_before = file_bytes(log);
        std::filesystem::permissions(path, std::filesystem::perms::owner_read, std::filesystem::perm_options::remove);
        if (std::string(c.label) != "unreadable")
            std::filesystem::permissions(path, std::filesystem::perms::owner_read, std::filesystem::perm_options::add);

        auto opened = open_novels_db_at(path);
        ASSERT_FALSE(opened);
        EXPECT_TRUE(opened.error().what.starts_with(c.stage)) << opened.error().what;
        EXPECT_NE(opened.error().what.find(c.reason), std::string::npos) << opened.error().what;

        // The unreadable file has to be readable again before its bytes can be compared.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
        EXPECT_EQ(file_bytes(path), before);
        EXPECT_EQ(std::filesystem::exists(log), had_log);
        EXPECT_EQ(file_bytes(log), log_before);
        EXPECT_FALSE(std::filesystem::exists(folder / "novels.db-journal"));
    }
    auto chat_path = home.path() / "chat.db";
    // The table in this file is not a chat table, yet the expected message is about the version,
    // so that check has to come before any use of the schema.
    write_database(chat_path, schema::chat_version + 5);
    auto chat = open_chat_db_at(chat_path);
    ASSERT_FALSE(chat);
    EXPECT_TRUE(chat.error().what.starts_with("open chat.db: the file was written by a newer version")) << chat.error().what;
}

namespace {

// A novels.db at `path` of one novel, chapter and paragraph whose paragraphs table is damaged: the
// file opens, and the first read of a paragraph meets the damage.
void write_damaged_paragraphs(std::filesystem::path const& path, std::int64_t& novel_id, std::int64_t& chapter_id)
{
    {
        auto db = open_novels_db_at(path);
        ASSERT_TRUE(db) << db.error().what;
        auto novel = insert_novel(*db, "x", "user", "en");
        ASSERT_TRUE(novel);
        // The ids go out through references because the ASSERT macros return without a value,
        // which requires a void function.
        novel_id = novel->id;
        auto chapter = insert_chapter(*db, novel_id, 1, "y");
        ASSERT_TRUE(chapter);
        chapter_id = chapter->id;
        ASSERT_TRUE(insert_paragraph(*db, chapter_id, 1, "some words here"));
    }
    // The damage is done after the connection has closed, since closing merges the log and could
    // write good pages over it.
    varno::testing::damage_root_page(path, "paragraphs");
}

}

// A file that opens (the tables read first are sound) but is damaged further in: the first
// statement that meets the damage tells the handler, and from then on nothing is written to the
// file, nor merged into it from its log when the connection closes.
TEST(Connection, DamageMetLaterIsToldOnceMetAndStopsEveryWrite)
{
    varno::testing::TempDataHome home;
    auto path = home.path() / "novels.db";
    std::int64_t novel_id = 0;
    std::int64_t chapter_id = 0;
    ASSERT_NO_FATAL_FAILURE(write_damaged_paragraphs(path, novel_id, chapter_id));

    // The collector is set up before the file is opened so that it is in place for the first
    // report. Each entry pairs the file's path with the failure text.
    varno::testing::DamageTold damage;
    auto const& told = damage.told;
    {
        auto opened = open_novels_db_at(path);
        ASSERT_TRUE(opened) << opened.error().what;
        // Holding the connection in an optional lets the test close it at a chosen moment with
        // reset.
        std::optional<NovelsDb> db(std::move(*opened));
        // A write before the damage is met still goes to the log.
        ASSERT_TRUE(insert_novel(*db, "before", "user", "en"));
        EXPECT_TRUE(told.empty());

        (void)list_chapter_paragraphs(*db, chapter_id);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(std::filesystem::path(told[0].first), path);
        EXPECT_NE(told[0].second.find("malformed"), std::string::npos) << told[0].second;

        auto bytes = file_bytes(path);
        auto log = file_bytes(path.string() + "-wal");
        // The log has to hold something, or a merge on closing would leave no trace for the last
        // checks to find.
        ASSERT_FALSE(log.empty());
        EXPECT_FALSE(insert_novel(*db, "after", "user", "en"));
        EXPECT_FALSE(update_chapter_title(*db, chapter_id, "z"));
        // Reads of the sound tables go on.
        auto novels = list_novels_with_counts(*db);
        ASSERT_TRUE(novels);
        // The two novels are the one from the setup and the one added before the damage was met;
        // the refused one is not among them.
        EXPECT_EQ(novels->size(), 2u);
        EXPECT_EQ(file_bytes(path), bytes);
        EXPECT_EQ(file_bytes(path.string() + "-wal"), log);
        // Closing is a step under test: the last connection to close would normally merge the log
        // and remove it, so both files are compared once more afterwards.
        db.reset();
        EXPECT_EQ(file_bytes(path), bytes);
        EXPECT_EQ(file_bytes(path.string() + "-wal"), log);
    }
}

// The search reads through connections of its own. Damage that one of them meets is the file's:
// no connection writes to it again, neither those already open (statements compiled before
// included) nor one opened later, and the file and its log stay byte for byte as they were, also
// once the connections close.
TEST(Connection, DamageMetByTheSearchStopsEveryConnectionToTheFile)
{
    varno::testing::TempDataHome home;
    auto path = home.path() / "novels.db";
    std::int64_t novel_id = 0;
    std::int64_t chapter_id = 0;
    ASSERT_NO_FATAL_FAILURE(write_damaged_paragraphs(path, novel_id, chapter_id));

    varno::testing::DamageTold damage;
    auto const& told = damage.told;

    auto opened = open_novels_db_at(path);
    ASSERT_TRUE(opened) << opened.error().what;
    std::optional<NovelsDb> db(std::move(*opened));
    auto opened_other = open_novels_db_at(path);
    ASSERT_TRUE(opened_other) << opened_other.error().what;
    std::optional<NovelsDb> other(std::move(*opened_other));
    // Writes before the damage is met go to the log.
    ASSERT_TRUE(insert_novel(*db, "before", "user", "en"));
    // This statement is compiled and bound before the damage is met, so a refusal made only when
    // statements are prepared would not stop it.
    std::optional<Statement> kept;
    {
        auto prepared = Statement::prepare(other->connection(), "UPDATE novels SET title = 'kept' WHERE id = ?1");
        ASSERT_TRUE(prepared && prepared->bind(1, novel_id));
        kept.emplace(std::move(*prepared));
    }
    ASSERT_TRUE(told.empty());

    // The search has to report failure and not an empty result. Afterwards at least one report is
    // required, with no exact count.
    EXPECT_FALSE(search_paragraph_words(*db, "words", std::nullopt, 50, 0));
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told[0].second.find("malformed"), std::string::npos) << told[0].second;

    auto const bytes = file_bytes(path);
    auto const log = file_bytes(path.string() + "-wal");
    ASSERT_FALSE(log.empty());
    EXPECT_FALSE(update_chapter_title(*db, chapter_id, "renamed"));
    EXPECT_FALSE(update_novel(*db, novel_id, "renamed"));
    EXPECT_FALSE(insert_novel(*db, "after", "user", "en"));
    EXPECT_FALSE(update_chapter_title(*other, chapter_id, "renamed"));
    {
        // The statement is stepped directly and not through a database function, so the test takes
        // the connection's mutex itself. The block releases it before the calls that follow.
        std::lock_guard lock(other->mutex());
        EXPECT_EQ(kept->step(), Step::Failed);
    }
    // The same path opened twice earlier in this test, so the refusal comes from the damage having
    // been met since then.
    EXPECT_FALSE(open_novels_db_at(path));
    // Reads of the sound tables go on.
    auto novels = list_novels_with_counts(*db);
    ASSERT_TRUE(novels);
    std::vector<std::string> titles;
    for (auto const& novel : *novels)
        titles.push_back(novel.title);
    // Sorting makes the comparison independent of list order. None of the refused titles may
    // appear.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string> { "before", "x" }));

    // The comparison is wrapped in EXPECT_TRUE so that a mismatch prints the short message and not
    // two binary files.
    EXPECT_TRUE(file_bytes(path) == bytes) << "the file changed";
    EXPECT_TRUE(file_bytes(path.string() + "-wal") == log) << "the log changed";
    // The statement is released before its connection, because SQLite does not fully close a
    // connection that still has unfinalized statements. Then both connections close, and the last
    // one would normally merge the log.
    kept.reset();
    other.reset();
    db.reset();
    EXPECT_TRUE(file_bytes(path) == bytes) << "the file changed";
    EXPECT_TRUE(file_bytes(path.string() + "-wal") == log) << "the log changed";
}
