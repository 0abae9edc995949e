/*
 * Runs the application's own commands against real novels and chat databases and checks the
 * replies, from plain edits to a damaged file. The fixture opens both databases and puts them into
 * the command state, where handlers find them by type; call returns the reply of one command, and
 * resolved also parses it. Two tests hold the mutex of the novels database from a second thread to
 * show which commands wait and which do not. The last one damages the file and checks that nothing
 * more is written to it.
 */
#include "inbox.h"

#include "common/damaged_file.h"
#include "db/connection.h"
#include "common/temp_data_home.h"
#include "platform/data_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace varno::main {
namespace {

using nlohmann::json;

// The application's table over real databases in a fresh data folder.
class DataRows : public ::testing::Test {
protected:
    // A database that fails to open ends SetUp, and GoogleTest then skips the test body, so no
    // command runs with only part of its state.
    void SetUp() override
    {
        auto novels = db::open_novels_db();
        auto chat = db::open_chat_db();
        ASSERT_TRUE(novels) << novels.error().what;
        ASSERT_TRUE(chat) << chat.error().what;
        m_state.manage(std::make_shared<db::NovelsDb>(std::move(*novels)));
        m_state.manage(std::make_shared<db::ChatDb>(std::move(*chat)));
    }

    CommandReply call(std::string const& name, std::string_view args)
    {
        return testing::call_command(command_table(), m_state, name, args);
    }

    // The call must resolve; its JSON.
    json resolved(std::string const& name, std::string_view args)
    {
        // A rejection is only recorded here and its text is parsed as well. Plain text is not
        // JSON, so the parse throws and ends the test.
        auto reply = call(name, args);
        EXPECT_TRUE(reply.resolved) << name << ": " << reply.text;
        return json::parse(reply.text);
    }

    // Declared before the state so that it is destroyed after it, once the state has let go of the
    // databases.
    testing::TempDataHome m_home;
    CommandState m_state;
};

TEST_F(DataRows, ANovelFromCreationToItsParagraphs)
{
    auto novel = resolved("create_novel", R"({"title":"رواية"})");
    ASSERT_EQ(novel["success"], true);
    auto novel_id = novel["data"]["id"].get<std::int64_t>();
    // Builds arguments with a single id, such as {"chapterId":5}.
    auto id_args = [](char const* key, std::int64_t id) { return json { { key, id } }.dump(); };

    auto chapter = resolved("create_chapter", json { { "novelId", novel_id }, { "chapterNumber", 1 }, { "title", nullptr } }.dump());
    ASSERT_EQ(chapter["success"], true);
    auto chapter_id = chapter["data"]["id"].get<std::int64_t>();

    auto paragraph = resolved("create_paragraph",
        json { { "chapterId", chapter_id }, { "paragraphNumber", 1 }, { "text", "أول" } }.dump());
    ASSERT_EQ(paragraph["success"], true);
    auto paragraph_id = paragraph["data"]["id"].get<std::int64_t>();

    // The edit answers with a flag, not with the changed record, so the new text is read back
    // below.
    EXPECT_EQ(call("update_paragraph", json { { "paragraphId", paragraph_id }, { "newText", "ثان" } }.dump()).text,
        R"({"success":true,"data":true,"error":null})");
    auto paragraphs = call("get_paragraphs", id_args("chapterId", chapter_id));
    // The envelope first, then the record's keys in byte order.
    EXPECT_EQ(paragraphs.text.rfind(R"({"success":true,"data":[{"chapter_id":)", 0), 0u) << paragraphs.text;
    EXPECT_EQ(json::parse(paragraphs.text)["data"][0]["text"], "ثان");
    // One edit leaves one version, and it holds the text from before the edit; the current text is
    // not among the versions.
    auto versions = resolved("get_paragraph_versions", id_args("paragraphId", paragraph_id));
    ASSERT_EQ(versions["data"].size(), 1u);
    EXPECT_EQ(versions["data"][0]["old_text"], "أول");

    // A missing argument rejects before any database work: the number stays 1.
    EXPECT_EQ(call("update_chapter_number", id_args("chapterId", chapter_id)).text,
        "invalid args `newNumber` for command `update_chapter_number`: "
        "command update_chapter_number missing required key newNumber");
    EXPECT_EQ(resolved("get_chapters", id_args("novelId", novel_id))["data"][0]["chapter_number"], 1);

    // Critique without chapterId, paraId and label: the body's defaults apply.
    auto critique = resolved("create_critique",
        json { { "novelId", novel_id }, { "ctype", "novel" }, { "text", "ملاحظة" }, { "paraId", nullptr } }.dump());
    ASSERT_EQ(critique["success"], true);
    EXPECT_TRUE(critique["data"]["chapter_id"].is_null());
    auto critique_id = critique["data"]["id"].get<std::int64_t>();
    // A number is not taken for a boolean, not even 1; the same call with true succeeds.
    EXPECT_EQ(call("set_critique_skipped", json { { "critiqueId", critique_id }, { "skipped", 1 } }.dump()).text,
        "invalid args `skipped` for command `set_critique_skipped`: invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(call("set_critique_skipped", json { { "critiqueId", critique_id }, { "skipped", true } }.dump()).text,
        R"({"success":true,"data":true,"error":null})");

    // The selection context answers a bare value, not an envelope.
    auto context = resolved("get_critique_paragraphs", json { { "novelId", novel_id }, { "lang", "ar" } }.dump());
    ASSERT_TRUE(context.contains("groups")) << context;
    EXPECT_FALSE(context.contains("success"));
}

// Pins the line between rejections, which mean the arguments could not be decoded, and resolved
// replies whose flag says that nothing was changed.
TEST_F(DataRows, FlagAndDecodingEdges)
{
    struct Case {
        char const* name;
        char const* args;
        bool resolved;
        char const* text;
    };
    // There is no novel 7. With the title left out or null there is nothing to change and the
    // answer is true; an empty title counts as a value, and the answer is false. Deleting a
    // missing row is false too. A search needs q but accepts it empty, and when several keys are
    // missing the error names novelId.
    Case const cases[] = {
        { "update_novel", R"({"novelId":7})", true, R"({"success":true,"data":true,"error":null})" },
        { "update_novel", R"({"novelId":7,"title":null})", true, R"({"success":true,"data":true,"error":null})" },
        { "update_novel", R"({"novelId":7,"title":""})", true, R"({"success":false,"data":false,"error":null})" },
        { "delete_novel", R"({"novelId":7})", true, R"({"success":false,"data":false,"error":null})" },
        { "delete_chapter", R"({"chapterId":7})", true, R"({"success":false,"data":false,"error":null})" },
        { "delete_critique", R"({"critiqueId":7})", true, R"({"success":false,"data":false,"error":null})" },
        { "delete_exchange", R"({"id":7})", true, R"({"success":false,"data":false,"error":null})" },
        { "search_text", R"({"novelId":1})", false,
            "invalid args `q` for command `search_text`: command search_text missing required key q" },
        { "search_text", R"({"q":""})", true, R"({"success":true,"data":{"count":0,"results":[]},"error":null})" },
        { "get_chapters", R"({"novelId":"5"})", false,
            "invalid args `novelId` for command `get_chapters`: invalid type: string \"5\", expected i64" },
        { "create_chapter", R"({"title":"x"})", false,
            "invalid args `novelId` for command `create_chapter`: command create_chapter missing required key novelId" },
        { "get_conversations", R"({"limit":null,"offset":null})", true, R"({"success":true,"data":[],"error":null})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        auto reply = call(c.name, c.args);
        EXPECT_EQ(reply.resolved, c.resolved);
        EXPECT_EQ(reply.text, c.text);
    }
}

// While another holder keeps novels.db, commands on it wait off the caller's thread, in call
// order: the long chapter list, called after a chapter is created, lists that chapter.
TEST_F(DataRows, CommandsOnAHeldDatabaseWaitOffTheCallersThreadInCallOrder)
{
    // Has to be created before the lock is taken, because resolved waits for its reply and would
    // be stuck behind the holder.
    auto novel_id = resolved("create_novel", R"({"title":"رواية"})")["data"]["id"].get<std::int64_t>();
    auto* novels = m_state.get<db::NovelsDb>();
    std::promise<void> locked, release;
    // Takes the mutex, reports that it has it, and keeps it until release is set or 30 seconds
    // pass, so a dispatch that blocked the test's thread would fail the test and not hang it.
    std::thread holder([&, done = release.get_future()] {
        std::lock_guard lock(novels->mutex());
        locked.set_value();
        done.wait_for(std::chrono::seconds(30));
    });
    // Without this wait the commands could be dispatched before the lock is held, and the test
    // would prove nothing.
    locked.get_future().wait();

    auto inbox = testing::make_inbox();
    for (auto const& [name, args] : { std::pair { "create_chapter", json { { "novelId", novel_id }, { "chapterNumber", 1 } } },
             std::pair { "get_chapters", json { { "novelId", novel_id } } },
             std::pair { "get_novels", json::object() } })
        ASSERT_TRUE(dispatch_command(testing::make_call(name, args.dump(), inbox), m_state));
    // Sampled while the lock is held but asserted only after the join: a failed ASSERT returns
    // from the test, and destroying a thread that is still joinable ends the program.
    bool const answered_while_held = !inbox->replies().empty();
    release.set_value();
    holder.join();

    EXPECT_FALSE(answered_while_held);
    ASSERT_TRUE(inbox->wait_for(3));
    auto replies = inbox->replies();
    std::vector<json> answers;
    for (auto const& reply : replies)
        answers.push_back(json::parse(reply.text));
    EXPECT_EQ(answers[0]["data"]["chapter_number"], 1);   // create_chapter answered first
    // The two lists may answer in either order, so the chapter list is found by its field. The
    // reply of create_chapter holds an object and fails is_array, and the check for empty comes
    // before the index because reading element 0 of an empty constant array is undefined.
    auto chapters = std::find_if(answers.begin(), answers.end(),
        [](json const& a) { return a["data"].is_array() && !a["data"].empty() && a["data"][0].contains("chapter_number"); });
    ASSERT_NE(chapters, answers.end());
    // One chapter shows that the list was read after create_chapter had written, although it runs
    // as a long command.
    EXPECT_EQ((*chapters)["data"].size(), 1u);
}

// A long command leaves the window's thread at once: while an import cannot go on (another
// holder keeps novels.db), a short command dispatched after it is answered, and the import
// answers once it can.
TEST_F(DataRows, AShortCommandAnswersWhileALongImportRuns)
{
    auto* novels = m_state.get<db::NovelsDb>();
    std::promise<void> locked, release;
    std::thread holder([&, done = release.get_future()] {
        std::lock_guard lock(novels->mutex());
        locked.set_value();
        done.wait_for(std::chrono::seconds(30));   // bounded: a blocking dispatch fails, not hangs
    });
    locked.get_future().wait();

    // 200 chapters of 5 paragraphs, so the counts expected at the end are 200 and 1000.
    std::string content = "###NOVEL\nطويلة\n";
    for (int c = 1; c <= 200; ++c) {
        content += "###CHAPTER\nفصل " + std::to_string(c) + "\n";
        for (int p = 1; p <= 5; ++p)
            content += "###PARAG\nفقرة " + std::to_string(p) + "\n";
    }
    // The import gets an inbox of its own, so its reply cannot be confused with that of the short
    // command.
    auto import_inbox = testing::make_inbox();
    ASSERT_TRUE(dispatch_command(testing::make_call("import_novel",
                                     json { { "content", content }, { "novelType", "user" } }.dump(), import_inbox),
        m_state));
    // Reads the chat database, whose mutex nobody holds, and waits for the reply. If the import
    // occupied the thread or lane this command needs, it could not answer before the holder gave
    // up.
    auto short_reply = call("get_conversations", "{}");
    // Has to be read before release, since the import may finish at any moment afterwards.
    bool const import_answered_first = !import_inbox->replies().empty();
    release.set_value();
    holder.join();

    EXPECT_EQ(short_reply.text, R"({"success":true,"data":[],"error":null})");
    EXPECT_FALSE(import_answered_first);
    ASSERT_TRUE(import_inbox->wait_for(1));
    auto imported = json::parse(import_inbox->replies().front().text);
    EXPECT_EQ(imported["success"], true);
    EXPECT_EQ(imported["data"]["chapter_count"], 200);
    EXPECT_EQ(imported["data"]["paragraph_count"], 1000);
}

// Damage met in novels.db by the search's reader is the file's: every command that would write to
// the file afterwards is refused, none is answered as saved, and the file and its log stay byte
// for byte as they were. chat.db, another file, is written as before.
TEST_F(DataRows, AfterTheSearchMeetsDamageNoWriteIsAcknowledged)
{
    // One row of each kind is created while the file is still sound. The writes below then aim at
    // rows that exist, so success false cannot simply mean that the row was not found, as it does
    // for deletes of missing ids.
    auto novel_id = resolved("create_novel", R"({"title":"رواية"})")["data"]["id"].get<std::int64_t>();
    auto chapter_id = resolved("create_chapter", json { { "novelId", novel_id }, { "chapterNumber", 1 } }.dump())["data"]["id"]
                          .get<std::int64_t>();
    auto paragraph_id = resolved("create_paragraph",
        json { { "chapterId", chapter_id }, { "paragraphNumber", 1 }, { "text", "أول" } }.dump())["data"]["id"]
                            .get<std::int64_t>();
    // This edit also produces the version that the restore and delete calls below need.
    ASSERT_EQ(resolved("update_paragraph", json { { "paragraphId", paragraph_id }, { "newText", "ثان" } }.dump())["data"], true);
    auto version_id = resolved("get_paragraph_versions", json { { "paragraphId", paragraph_id } }.dump())["data"][0]["id"]
                          .get<std::int64_t>();
    auto critique_id = resolved("create_critique", json { { "novelId", novel_id }, { "ctype", "novel" }, { "text", "c" } }.dump())
                           ["data"]["id"].get<std::int64_t>();
    auto entry_id = resolved("create_knowledge_entry",
        json { { "novelId", novel_id }, { "title", "t" }, { "section", "s" }, { "content", "c" } }.dump())["data"]["id"]
                        .get<std::int64_t>();
    auto* novels = m_state.get<db::NovelsDb>();
    {
        // Moves the log's pages into the main file and empties the log. Otherwise a newer copy of
        // the damaged page could be read from the log and the damage would stay hidden. The mutex
        // is held because the connection is shared with the commands.
        std::lock_guard lock(novels->mutex());
        ASSERT_TRUE(db::execute_batch(novels->connection(), "PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    auto const path = platform::app_data_dir() / "novels.db";
    // Hits the root page of the paragraphs table only, so the novel created next can still be
    // written.
    testing::damage_root_page(path, "paragraphs");
    // Written to the log before the damage is met.
    ASSERT_EQ(resolved("create_novel", R"({"title":"قبل"})")["success"], true);

    // The search is what discovers the damage, and it answers with a failure envelope instead of
    // rejecting. From here on the file counts as damaged for the commands below as well.
    EXPECT_EQ(resolved("search_text", R"({"q":"ثان"})")["success"], false);
    // Taken after the damage is met and before the refused writes, so any byte those writes change
    // shows up in the comparison.
    auto const bytes = testing::read_bytes(path);
    auto const log = testing::read_bytes(path.string() + "-wal");
    // Two empty logs would compare equal and prove nothing; the novel created after the checkpoint
    // makes sure there is something in it.
    ASSERT_FALSE(log.empty());

    auto id = [](char const* key, std::int64_t value) { return json { { key, value } }; };
    // The order matters if one of these writes were to go through: no entry needs a row that an
    // earlier one deletes, and at the end paragraphs go before their chapter and the chapter
    // before its novel. The two order commands take pairs of the new number and the id, so [4,
    // chapter_id] would give the chapter number 4. Many entries touch tables whose own pages are
    // intact, which shows that the refusal covers the whole file.
    std::pair<char const*, json> const writes[] = {
        { "create_novel", json { { "title", "بعد" } } },
        { "update_novel", json { { "novelId", novel_id }, { "title", "renamed" } } },
        { "create_chapter", json { { "novelId", novel_id }, { "chapterNumber", 2 } } },
        { "update_chapter_title", json { { "chapterId", chapter_id }, { "newTitle", "renamed" } } },
        { "update_chapter_number", json { { "chapterId", chapter_id }, { "newNumber", 3 } } },
        { "update_chapters_order", json { { "updates", json::array({ json::array({ 4, chapter_id }) }) } } },
        { "create_paragraph", json { { "chapterId", chapter_id }, { "paragraphNumber", 2 }, { "text", "x" } } },
        { "update_paragraph", json { { "paragraphId", paragraph_id }, { "newText", "ثالث" } } },
        { "update_paragraphs_order", json { { "updates", json::array({ json::array({ 5, paragraph_id }) }) } } },
        { "restore_paragraph_version", json { { "paragraphId", paragraph_id }, { "versionId", version_id } } },
        { "delete_paragraph_version", id("versionId", version_id) },
        { "create_critique", json { { "novelId", novel_id }, { "ctype", "novel" }, { "text", "d" } } },
        { "set_critique_skipped", json { { "critiqueId", critique_id }, { "skipped", true } } },
        { "create_knowledge_entry", json { { "novelId", novel_id }, { "title", "u" }, { "section", "s" }, { "content", "c" } } },
        { "update_knowledge_entry", json { { "entryId", entry_id }, { "title", "renamed" } } },
        { "import_novel", json { { "content", "###NOVEL\nمستوردة\n###CHAPTER\nفصل\n###PARAG\nفقرة\n" }, { "novelType", "user" } } },
        { "delete_paragraph", id("paragraphId", paragraph_id) },
        { "delete_critique", id("critiqueId", critique_id) },
        { "delete_knowledge_entry", id("entryId", entry_id) },
        { "delete_chapter", id("chapterId", chapter_id) },
        { "delete_novel", id("novelId", novel_id) },
    };
    for (auto const& [name, args] : writes) {
        SCOPED_TRACE(name);
        auto reply = call(name, args.dump());
        // A rejection would also leave the file alone, but it could come from a misspelt argument;
        // a resolved reply shows that the arguments were decoded.
        ASSERT_TRUE(reply.resolved) << reply.text;
        EXPECT_EQ(json::parse(reply.text)["success"], false) << reply.text;
    }
    // Comparing inside EXPECT_TRUE makes a mismatch print the short message and not the bytes of
    // both files.
    EXPECT_TRUE(testing::read_bytes(path) == bytes) << "the file changed";
    EXPECT_TRUE(testing::read_bytes(path.string() + "-wal") == log) << "the log changed";
    EXPECT_EQ(resolved("create_conversation", "{}")["success"], true);
}

}
}
