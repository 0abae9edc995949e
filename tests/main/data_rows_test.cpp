#include "inbox.h"

#include "db/connection.h"
#include "common/temp_data_home.h"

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
        auto reply = call(name, args);
        EXPECT_TRUE(reply.resolved) << name << ": " << reply.text;
        return json::parse(reply.text);
    }

    testing::TempDataHome m_home;
    CommandState m_state;
};

TEST_F(DataRows, ANovelFromCreationToItsParagraphs)
{
    auto novel = resolved("create_novel", R"({"title":"رواية"})");
    ASSERT_EQ(novel["success"], true);
    auto novel_id = novel["data"]["id"].get<std::int64_t>();
    auto id_args = [](char const* key, std::int64_t id) { return json { { key, id } }.dump(); };

    auto chapter = resolved("create_chapter", json { { "novelId", novel_id }, { "chapterNumber", 1 }, { "title", nullptr } }.dump());
    ASSERT_EQ(chapter["success"], true);
    auto chapter_id = chapter["data"]["id"].get<std::int64_t>();

    auto paragraph = resolved("create_paragraph",
        json { { "chapterId", chapter_id }, { "paragraphNumber", 1 }, { "text", "أول" } }.dump());
    ASSERT_EQ(paragraph["success"], true);
    auto paragraph_id = paragraph["data"]["id"].get<std::int64_t>();

    EXPECT_EQ(call("update_paragraph", json { { "paragraphId", paragraph_id }, { "newText", "ثان" } }.dump()).text,
        R"({"success":true,"data":true,"error":null})");
    auto paragraphs = call("get_paragraphs", id_args("chapterId", chapter_id));
    // The envelope first, then the record's keys in byte order.
    EXPECT_EQ(paragraphs.text.rfind(R"({"success":true,"data":[{"chapter_id":)", 0), 0u) << paragraphs.text;
    EXPECT_EQ(json::parse(paragraphs.text)["data"][0]["text"], "ثان");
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
    EXPECT_EQ(call("set_critique_skipped", json { { "critiqueId", critique_id }, { "skipped", 1 } }.dump()).text,
        "invalid args `skipped` for command `set_critique_skipped`: invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(call("set_critique_skipped", json { { "critiqueId", critique_id }, { "skipped", true } }.dump()).text,
        R"({"success":true,"data":true,"error":null})");

    // The selection context answers a bare value, not an envelope.
    auto context = resolved("get_critique_paragraphs", json { { "novelId", novel_id }, { "lang", "ar" } }.dump());
    ASSERT_TRUE(context.contains("groups")) << context;
    EXPECT_FALSE(context.contains("success"));
}

TEST_F(DataRows, FlagAndDecodingEdges)
{
    struct Case {
        char const* name;
        char const* args;
        bool resolved;
        char const* text;
    };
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
    auto novel_id = resolved("create_novel", R"({"title":"رواية"})")["data"]["id"].get<std::int64_t>();
    auto* novels = m_state.get<db::NovelsDb>();
    std::promise<void> locked, release;
    std::thread holder([&, done = release.get_future()] {
        std::lock_guard lock(novels->mutex());
        locked.set_value();
        done.wait_for(std::chrono::seconds(30));
    });
    locked.get_future().wait();

    auto inbox = testing::make_inbox();
    for (auto const& [name, args] : { std::pair { "create_chapter", json { { "novelId", novel_id }, { "chapterNumber", 1 } } },
             std::pair { "get_chapters", json { { "novelId", novel_id } } },
             std::pair { "get_novels", json::object() } })
        ASSERT_TRUE(dispatch_command(testing::make_call(name, args.dump(), inbox), m_state));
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
    auto chapters = std::find_if(answers.begin(), answers.end(),
        [](json const& a) { return a["data"].is_array() && !a["data"].empty() && a["data"][0].contains("chapter_number"); });
    ASSERT_NE(chapters, answers.end());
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

    std::string content = "###NOVEL\nطويلة\n";
    for (int c = 1; c <= 200; ++c) {
        content += "###CHAPTER\nفصل " + std::to_string(c) + "\n";
        for (int p = 1; p <= 5; ++p)
            content += "###PARAG\nفقرة " + std::to_string(p) + "\n";
    }
    auto import_inbox = testing::make_inbox();
    ASSERT_TRUE(dispatch_command(testing::make_call("import_novel",
                                     json { { "content", content }, { "novelType", "user" } }.dump(), import_inbox),
        m_state));
    auto short_reply = call("get_conversations", "{}");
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

}
}
