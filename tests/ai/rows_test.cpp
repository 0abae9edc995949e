/*
 * Runs commands by name through the command table and compares their replies, the events they emit
 * and the files they leave. The fixture connects one novels database and the recording app to the
 * command state, so a test can prepare rows directly and then act through commands. Most tests use
 * `call`, which returns with the reply. Those about order dispatch into an inbox instead, while
 * PoolHold occupies the task pool, so that later calls are certain to come before the first one's
 * task starts.
 */
#include "ai_fixture.h"
#include "ai/kv_cache.h"
#include "db/connection.h"
#include "db/novels.h"
#include "commands/model_download.h"
#include "common/thread_pool.h"
#include "main/inbox.h"
#include "http_server.h"

#include <fstream>

using namespace varno;

namespace {

// Keeps every worker of task_pool() (four) busy until it is destroyed, so that the tasks of
// calls made meanwhile wait behind it.
class PoolHold {
public:
    // Returns once every blocking task is running. Without that wait, a worker not yet occupied
    // could pick up a task submitted right after the constructor.
    PoolHold()
    {
        for (int i = 0; i < workers; ++i) {
            // The task holds the shared state and not `this`: the destructor does not wait for the
            // workers, which still lock the mutex and read `released` after the PoolHold is gone.
            task_pool().submit([state = m_state] {
                std::unique_lock lock(state->mutex);
                ++state->busy;
                state->changed.notify_all();
                // Waiting gives up the mutex, which lets the other workers count themselves and
                // the constructor see the count.
                state->changed.wait(lock, [&] { return state->released; });
            });
        }
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [&] { return m_state->busy == workers; });
    }
    ~PoolHold()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    // Must equal the size of the pool. With a larger pool a worker would stay free and the queued
    // tasks could start early; with a smaller one the constructor would wait forever.
    static constexpr int workers = 4;
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int busy { 0 };
        bool released { false };
    };
    std::shared_ptr<State> m_state { std::make_shared<State>() };
};

class AiRows : public varno::testing::AiTest {
protected:
    void SetUp() override
    {
        AiTest::SetUp();
        auto novels = db::open_novels_db();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // m_db.
        ASSERT_TRUE(novels);
        m_db = std::make_shared<db::NovelsDb>(std::move(*novels));
        // The commands get the same database object that the tests use through m_db.
        m_state.manage(m_db);
        m_state.set_app(m_app);
    }
    CommandReply call(std::string const& name, std::string_view args)
    {
        return varno::testing::call_command(main::command_table(), m_state, name, args);
    }
    std::shared_ptr<db::NovelsDb> m_db;
    CommandState m_state;
};

}

TEST_F(AiRows, FlagsAndSmallAnswers)
{
    struct Case { char const* name; char const* args; bool resolved; std::string text; };
    // 16 times 2^30 bytes, which the command reports as "16.0".
    set_memory(17179869184ull);
    // `resolved` is false where the command answers with an error, and an empty `text` means that
    // the wording is not compared. The valid "suggest" request resolves even though no model is
    // loaded; its failure arrives as an event.
    Case const cases[] = {
        { "check_ai_ready", "{}", true, "false" },
        { "ai_cancel", "{}", true, "null" },
        { "model_exists", "{}", true, "false" },
        { "get_device_ram_gb", "{}", true, "16.0" },
        { "set_active_model", R"({"name":null})", true, "null" },
        { "data_kv_exists", R"({"novelId":1,"lang":"ar"})", true, "false" },
        { "invalidate_persona_kv", R"({"novelId":1})", true, "null" },
        { "ai_infer", R"({"request":{"action":"Chat"}})", false, "unknown action: Chat" },
        { "ai_infer", R"({"request":{"action":"suggest"}})", true, "null" },
        { "prime_data", R"({"novelId":1,"novelName":"n"})", false, "" },
        { "list_models", "{}", true, R"({"active":null,"files":[],"loaded":false})" },
        { "delete_model_file", R"({"name":"../x.gguf"})", false, "bad_name" },
        { "pause_download", "{}", true, "null" },
        { "partial_progress", "{}", true, R"({"downloaded":0,"total":1929903008})" },
        { "discard_partial", "{}", true, "false" },
        { "cancel_download", "{}", true, "null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = call(c.name, c.args);
        EXPECT_EQ(reply.resolved, c.resolved) << reply.text;
        if (!c.text.empty()) {
            EXPECT_EQ(reply.text, c.text);
        }
    }
    // The rows run in order, so this reads what is left in the control after the pause and cancel
    // rows, with no download running.
    EXPECT_EQ(commands::download_control.load(), 2);
    // The event need not have arrived with the reply, so it is waited for before the full list is
    // compared.
    ASSERT_TRUE(m_app->wait_for("ai-error"));
    EXPECT_EQ(m_app->names_without_chunks(), std::vector<std::string> { "ai-error" }); // the suggest: not ready
    // An unknown memory size is answered with zero and not with an error.
    set_memory(std::nullopt);
    EXPECT_EQ(call("get_device_ram_gb", "{}").text, "0.0");
    // 2^29 bytes more is half of 2^30, hence "16.5".
    set_memory(17179869184ull + (1ull << 29));
    EXPECT_EQ(call("get_device_ram_gb", "{}").text, "16.5");
}

TEST_F(AiRows, ModelLifeCycleThroughTheTable)
{
    use_model({});
    EXPECT_EQ(call("model_exists", "{}").text, "true");
    // The reply does not say that the model is loaded; the event does, so the test waits for it
    // before asking.
    EXPECT_EQ(call("start_model_load", "{}").text, "null");
    ASSERT_TRUE(m_app->wait_for("ai-model-ready"));
    EXPECT_EQ(call("check_ai_ready", "{}").text, "true");
    EXPECT_EQ(call("reload_model", "{}").text, "null");
    // The count covers all events since the start of the test: the first load made one, the reload
    // makes the second.
    ASSERT_TRUE(m_app->wait_for("ai-model-ready", 2));
    EXPECT_EQ(call("unload_model", "{}").text, "null");
    EXPECT_EQ(call("check_ai_ready", "{}").text, "false");
    // One unload belongs to the reload and one to the unload command.
    EXPECT_TRUE(m_app->wait_for("ai-model-unloaded", 2));
}

TEST_F(AiRows, LifeCycleCallsTakeTurnsInCallOrder)
{
    struct Case {
        char const* first; // called before a "start_model_load", while a model is loaded
        std::vector<std::string> events;
    };
    Case const cases[] = {
        { "unload_model", { "ai-model-unloaded", "ai-model-ready" } },
        // The start comes after the new worker: it finds the backend taken.
        { "reload_model", { "ai-model-unloaded", "ai-model-ready", "ai-model-error" } },
    };
    // Each case needs a loaded model to begin with. This load serves the first case, and the first
    // case ends with the model loaded again for the second.
    use_model({});
    EXPECT_EQ(call("start_model_load", "{}").text, "null");
    ASSERT_TRUE(m_app->wait_for("ai-model-ready"));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.first);
        // Drops the events of the earlier load, so that the exact comparison below covers this
        // case alone.
        m_app->clear();
        auto inbox = varno::testing::make_inbox();
        {
            PoolHold hold; // the first call's task starts only after the second call
            ASSERT_TRUE(main::dispatch_command(varno::testing::make_call(c.first, "{}", inbox), m_state));
            ASSERT_TRUE(main::dispatch_command(varno::testing::make_call("start_model_load", "{}", inbox), m_state));
        }
        // Replies can come before the model's events, so both are waited for. The loop only makes
        // sure that each event has arrived; the comparison after it checks their order.
        ASSERT_TRUE(inbox->wait_for(2));
        for (auto const& name : c.events)
            ASSERT_TRUE(m_app->wait_for(name)) << name;
        EXPECT_EQ(m_app->names_without_chunks(), c.events);
    }
}

TEST_F(AiRows, TaskRowsAnswerFromTheirTasks)
{
    // With this value the import resolves with false, as a choice not made, rather than failing.
    setenv("VARNO_TEST_OPEN_PATH", "cancel", 1);
    EXPECT_EQ(call("import_model_file", "{}").text, "false");
    unsetenv("VARNO_TEST_OPEN_PATH");
    // A loopback port where no server is expected, so the connection fails at once and no outside
    // network is needed.
    setenv("VARNO_MODEL_DOWNLOAD_BASE", "http://127.0.0.1:1", 1);
    auto reply = call("download_model", "{}");
    // Cleared as soon as the reply is in, so that later tests do not inherit the address.
    unsetenv("VARNO_MODEL_DOWNLOAD_BASE");
    EXPECT_FALSE(reply.resolved);
    EXPECT_EQ(reply.text, "no_internet");
}

TEST_F(AiRows, APauseOrCancelBeforeTheDownloadStartsCounts)
{
    // A complete body is on offer, so a pause or cancel that got lost would let the download go on
    // and the reply would differ.
    varno::testing::ScriptedServer server(
        [](std::string const&) { return varno::testing::ScriptedServer::full(std::string(100'000, 'x')); });
    setenv("VARNO_MODEL_DOWNLOAD_BASE", server.base_url().c_str(), 1);
    struct Case { char const* command; char const* result; };
    Case const cases[] = { { "pause_download", "paused" }, { "cancel_download", "cancelled" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        auto inbox = varno::testing::make_inbox();
        {
            PoolHold hold; // the download's task starts only after the calls below
            ASSERT_TRUE(main::dispatch_command(varno::testing::make_call("download_model", "{}", inbox), m_state));
            // This reply arrives while all the pool's workers are held, so the command cannot
            // depend on a pool task; otherwise the call would wait for a hold that ends only after
            // it.
            EXPECT_EQ(call(c.command, "{}").text, "null");
            // The refusal also comes before the first download's task has started, so a download
            // counts as running from the moment it is called.
            auto second = call("download_model", "{}"); // refused, and the first one's control stands
            EXPECT_FALSE(second.resolved);
            EXPECT_EQ(second.text, "download_running");
        }
        // The hold has ended with its block, and the queued download can now run and answer.
        ASSERT_TRUE(inbox->wait_for(1));
        auto reply = inbox->replies().front();
        EXPECT_FALSE(reply.resolved);
        EXPECT_EQ(reply.text, c.result);
    }
    unsetenv("VARNO_MODEL_DOWNLOAD_BASE");
}

TEST_F(AiRows, RenamingOrDeletingANovelDropsItsStates)
{
    auto novel = db::insert_novel(*m_db, "Nile", "user", "ar");
    ASSERT_TRUE(novel);
    auto const id = std::to_string(novel->id);
    // Adding ten gives an id that may begin with the same digits: for id 1 it is 11. A match on
    // the start "persona__1" would then drop the other novel's files as well.
    auto const other = std::to_string(novel->id + 10);
    auto root = ai::kv_cache_dir();
    // `own` gets ten paths, five names under each of two models, covering both kinds of state,
    // several languages and the .meta and .staging companions. `kept` gets six, among them a trace
    // state that carries no novel id.
    std::vector<std::filesystem::path> own, kept;
    for (auto model : { "m1", "m2" }) {
        std::filesystem::create_directories(root / model);
        for (auto name : { "persona__" + id + "__ar.bin", "persona__" + id + "__ar.bin.meta", "data__" + id + "__en.bin",
                 "data__" + id + "__fr.bin", "persona__" + id + "__en.bin.staging" })
            own.push_back(root / model / name);
        for (auto name : { "persona__" + other + "__ar.bin", "data__" + other + "__ar.bin", std::string("trace__style__ar.bin") })
            kept.push_back(root / model / name);
    }
    // Called again before the delete, because the rename has already removed the novel's files by
    // then.
    auto write_all = [&] {
        for (auto const& path : own)
            std::ofstream(path) << "s";
        for (auto const& path : kept)
            std::ofstream(path) << "s";
    };
    auto own_left = [&] {
        return std::count_if(own.begin(), own.end(), [](auto const& path) { return std::filesystem::exists(path); });
    };
    // The closing brace is left off so that each call can end the object or add a title first.
    auto const args = R"({"novelId":)" + id;

    write_all();
    EXPECT_TRUE(call("update_novel", args + "}").resolved);
    EXPECT_EQ(own_left(), static_cast<long>(own.size())); // no title: nothing changed
    // A new title drops the states under both models, in whatever language they were made.
    EXPECT_TRUE(call("update_novel", args + R"(,"title":"Nile Two"})").resolved);
    EXPECT_EQ(own_left(), 0);
    write_all();
    EXPECT_TRUE(call("delete_novel", args + "}").resolved);
    EXPECT_EQ(own_left(), 0);
    // The other novel's states and the trace states must still be there after the delete.
    for (auto const& path : kept)
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
}
