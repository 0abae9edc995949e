/*
 * Runs six analysis commands through the command dispatcher against a novels database in a
 * temporary directory. The fixture opens the database and registers it in the command state, and
 * call() turns the callback's answer into a return value by waiting on a future. The test stores a
 * novel, a chapter and a paragraph, then checks how each command's reply starts and ends and that
 * empty arguments are rejected.
 */
#include "common/temp_data_home.h"
#include "db/chapters.h"
#include "db/connection.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "main/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

using namespace varno;

namespace {

class AnalysisRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto novels = db::open_novels_db_at(m_home.path() / "novels.db");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the test does not run
        // with m_db unset.
        ASSERT_TRUE(novels) << novels.error().what;
        m_db = std::make_shared<db::NovelsDb>(std::move(*novels));
        m_state.manage(m_db);
    }

    // The analyses answer from a pool thread: waits (bounded) for the answer.
    CommandReply call(std::string const& name, std::string const& args)
    {
        // The callback shares ownership, so an answer that comes after the 30 second wait still
        // finds a live promise.
        auto answer = std::make_shared<std::promise<CommandReply>>();
        auto arrived = answer->get_future();
        CommandCall call { .name = name, .args = parse_command_args(args), .bytes_payload = false,
            .responder = CommandResponder(name, [answer](CommandReply reply) { answer->set_value(std::move(reply)); }) };
        EXPECT_TRUE(main::dispatch_command(std::move(call), m_state)) << name;
        if (arrived.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return CommandReply::reject("<no answer>");
        return arrived.get();
    }

    // Members are destroyed in reverse order, so the directory object outlives the state and the
    // database handle.
    varno::testing::TempDataHome m_home;
    std::shared_ptr<db::NovelsDb> m_db;
    CommandState m_state;
};

}

TEST_F(AnalysisRows, EveryRowAnswersItsBodyAndRejectsAMissingId)
{
    auto novel = db::insert_novel(*m_db, "رواية", "user", "ar");
    ASSERT_TRUE(novel);
    auto chapter = db::insert_chapter(*m_db, novel->id, 1, "");
    ASSERT_TRUE(chapter);
    // Two equal sentences of two words each give the phrase count 2 and the average 2.0 expected
    // below.
    ASSERT_TRUE(db::insert_paragraph(*m_db, chapter->id, 1, "قال هو. قال هو."));
    auto novel_args = "{\"novelId\":" + std::to_string(novel->id) + "}";

    struct Case { char const* name; std::string args; char const* key; char const* data_start; };
    Case const cases[] = {
        { "analyze_novel", novel_args, "novelId", R"({"branching":[],"chapter_count":1,)" },
        { "analyze_chapter", "{\"chapterId\":" + std::to_string(chapter->id) + "}", "chapterId",
            R"({"branching":[],"repetition":{"1":[],"2":[{"count":2,"phrase":"قال هو"}],"3":[]}})" },
        { "get_novel_style", novel_args, "novelId", R"([{"chapter_id":)" },
        { "get_novel_pacing", novel_args, "novelId", R"([{"avg":2.0,)" },
        { "get_chapters_language", novel_args, "novelId", R"([{"id":)" },
        { "get_paragraphs_language", novel_args, "novelId", R"([{"chapter_id":)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = call(c.name, c.args);
        ASSERT_TRUE(reply.resolved) << reply.text;
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(reply.text.rfind(std::string(R"({"success":true,"data":)") + c.data_start, 0), 0u) << reply.text;
        // 14 is the length of the expected tail; a filled error field would change it.
        EXPECT_EQ(reply.text.substr(reply.text.size() - 14), R"(,"error":null})");

        // The rejection must name the missing argument, so its text is searched for the key.
        auto missing = call(c.name, "{}");
        EXPECT_FALSE(missing.resolved);
        EXPECT_NE(missing.text.find(c.key), std::string::npos) << missing.text;
    }
}
