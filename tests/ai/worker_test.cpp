/*
 * Checks the life cycle of the model worker: which machines and files it refuses, what it
 * publishes once ready, and in which order events arrive on unload, reload and failure. Refusals
 * run the worker body on the test's own thread, so its events and error lines are complete when it
 * returns. The other tests spawn the worker and follow it through the recorded events, waiting for
 * each before the next step. The ready flag, the sizes and the backend are shared by the whole
 * process, so a worker has to let go before another can start.
 */
#include "ai/context_size.h"
#include "ai_fixture.h"

#include <fstream>
#include <thread>

using namespace varno;
using namespace varno::testing;

namespace {

// Runs the worker body on this thread (it returns after a refusal) and collects its events
// and standard-error lines.
struct RefusalRun {
    std::vector<RecordingApp::Event> events;
    std::string errors;
};

RefusalRun run_worker_inline()
{
    auto app = std::make_shared<RecordingApp>();
    ::testing::internal::CaptureStderr();
    // Blocks until the worker body returns, so this helper suits only setups that end in a
    // refusal.
    ai::model_worker(app);
    RefusalRun run;
    run.errors = ::testing::internal::GetCapturedStderr();
    run.events = app->events();
    return run;
}

void make_sparse_file(std::filesystem::path const& path, std::uint64_t size)
{
    { std::ofstream create(path); }
    // Growing a file this way writes no data, so several GiB take next to no disk space where
    // sparse files are supported. The content reads as zeros, which is no valid model, so such a
    // file can pass the size check but never load.
    std::filesystem::resize_file(path, size);
}

}

TEST(ContextSize, FollowsInstalledMemory)
{
    struct Case { std::uint64_t bytes, n_ctx; };
    // Each threshold is tested on both sides: one byte below 12 GiB still gives 12000, exactly 12
    // GiB gives 16000, and the same holds at 24 GiB.
    constexpr Case cases[] = { { 7 * gib, 12000 }, { 12 * gib - 1, 12000 }, { 12 * gib, 16000 },
                               { 24 * gib - 1, 16000 }, { 24 * gib, 24000 }, { 64 * gib, 24000 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ai::context_size_for_memory(c.bytes), c.n_ctx);
    }
}

TEST_F(AiTest, StartRefusalsByCode)
{
    struct Case {
        char const* label;
        std::optional<std::uint64_t> memory;
        std::uint64_t sparse_model_size; // 0: a real tiny model
        char const* architecture;
        char const* code;
        char const* line;
    };
    // The rows sit on the limits. 7 GiB less one byte is refused and shown as 6GB, because the
    // figure is rounded down. A model one byte over half of 8 GiB is refused for its size although
    // the message shows 4.0GB, while exactly half passes that check and fails only at loading.
    Case const cases[] = {
        { "memory unreadable", std::nullopt, 0, "qwen2", "ram_unreadable", "تعذّرت قراءة ذاكرة الجهاز" },
        { "below 7 GiB", 7 * gib - 1, 0, "qwen2", "insufficient_ram", "RAM غير كافية: 6GB (الحدّ الأدنى 7GB)" },
        { "model over half", 8 * gib, 4 * gib + 1, "qwen2", "ram_exceeded", "حجمه 4.0GB يتجاوز نصف رام الجهاز (8.0GB)" },
        { "exactly half, unreadable file", 8 * gib, 4 * gib, "qwen2", "load_failed", "[AI] model load FAILED: " },
        { "other architecture", 16 * gib, 0, "llama", "arch_unsupported", "العمارة «llama» غير مدعومة (Qwen فقط)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        set_memory(c.memory);
        if (c.sparse_model_size) {
            auto path = m_home.path() / "sparse.gguf";
            make_sparse_file(path, c.sparse_model_size);
            setenv("MODEL_PATH", path.c_str(), 1);
        } else {
            TinyModelOptions options;
            options.architecture = c.architecture;
            use_model(options);
        }
        auto run = run_worker_inline();
        ASSERT_EQ(run.events.size(), 1u);
        EXPECT_EQ(run.events[0].name, "ai-model-error");
        // Payloads are JSON text, so the quotes belong to the expected value.
        EXPECT_EQ(run.events[0].payload, std::string("\"") + c.code + "\"");
        EXPECT_NE(run.errors.find(c.line), std::string::npos) << run.errors;
        EXPECT_EQ(ai::model_ready_flag.load(), 0);
        // A wait of zero seconds asks whether the backend is free already. If a refusal kept it,
        // the next row's worker would end in "backend_failed" instead of its own code.
        EXPECT_TRUE(ai::wait_for_backend_release(std::chrono::seconds(0)));
    }
}

TEST_F(AiTest, NoModelFileIsALoadFailure)
{
    // No model is set up before this call, unlike in the other tests.
    auto run = run_worker_inline();
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].name, "ai-model-error");
    EXPECT_EQ(run.events[0].payload, "\"load_failed\"");
    // Compares the whole error output, so an additional line would fail the test too.
    EXPECT_EQ(run.errors, "[AI] لا يوجد نموذج GGUF\n");
}

TEST_F(AiTest, ReadyThenUnloadedAndNotReadyAfterwards)
{
    load({});
    EXPECT_EQ(ai::model_ready_flag.load(), 1);
    // The three values hang together: 16000 is the size for 12 GiB up to just below 24 GiB, the
    // knowledge limit is half of it and the trim threshold three quarters.
    EXPECT_EQ(ai::N_CTX.load(), 16000u);
    EXPECT_EQ(ai::KB_LIMIT.load(), 8000u);
    EXPECT_EQ(ai::TRIM_THRESHOLD.load(), 12000u);

    ai::submit_ai_job(one_shot_job());
    ASSERT_TRUE(m_app->wait_for("ai-done"));
    EXPECT_EQ(m_app->count("ai-chunk"), 0u); // this model's answers end at once

    ai::unload_model();
    EXPECT_EQ(ai::model_ready_flag.load(), 0);
    EXPECT_EQ(m_app->count("ai-model-unloaded"), 1u); // the unload returns after the worker let go
    // A job submitted without a worker is not lost silently: it is answered with an error event.
    ai::submit_ai_job(one_shot_job());
    ASSERT_TRUE(m_app->wait_for("ai-error"));
    EXPECT_EQ(m_app->names_without_chunks(),
        (std::vector<std::string> { "ai-model-ready", "ai-done", "ai-model-unloaded", "ai-error" }));
    EXPECT_EQ(m_app->events().back().payload, "\"not_ready\"");
}

TEST_F(AiTest, SecondWorkerIsRefusedAndFirstGoesOn)
{
    load({});
    auto other = std::make_shared<RecordingApp>();
    // The second worker reports to its own app, which keeps its refusal out of the first worker's
    // events.
    ai::spawn_model_worker(other);
    ASSERT_TRUE(other->wait_for("ai-model-error"));
    EXPECT_EQ(other->events()[0].payload, "\"backend_failed\"");
    // The refused worker must leave the shared queue and ready flag alone; an answer to this job
    // shows that the first one still serves.
    ai::submit_ai_job(one_shot_job());
    EXPECT_TRUE(m_app->wait_for("ai-done"));
}


TEST_F(AiTest, ReloadWithAJobRunningEndsTheOldWorkerFirst)
{
    load({ .ending = TinyEnding::Never });
    ai::submit_ai_job(one_shot_job());
    // The first chunk proves that the job is running, not merely queued, when the reload comes.
    ASSERT_TRUE(m_app->wait_for("ai-chunk"));
    ai::reload_model(m_app);
    ASSERT_TRUE(m_app->wait_for("ai-model-ready", 2));
    // This looks at the full record, so it also catches a late chunk of the old job, which the
    // filtered list below would hide.
    EXPECT_EQ(m_app->events().back().name, "ai-model-ready"); // nothing of the old job after it
    EXPECT_EQ(m_app->names_without_chunks(),
        (std::vector<std::string> { "ai-model-ready", "ai-done", "ai-model-unloaded", "ai-model-ready" }));
    EXPECT_EQ(ai::model_ready_flag.load(), 1);
}

TEST_F(AiTest, AModelFileThatShrinksUnderItsMapIsGivenUp)
{
    auto const path = use_model({});
    // The three jobs are queued while the worker is held on its ready event, and the file
    // shrinks while it is held on the first one's end: the second finds the file shrunk while
    // the third is queued behind it.
    struct Release {
        // The guard is a local of the test, so it lifts the hold before the fixture is torn down.
        RecordingApp& app;
        ~Release() { app.hold(std::nullopt); } // a failed assertion leaves no worker held
    } const release { *m_app };
    // Set before the worker is spawned, or the ready event could pass before the hold is in place.
    m_app->hold("ai-model-ready");
    ai::spawn_model_worker(m_app);
    ASSERT_TRUE(m_app->wait_until_held("ai-model-ready"));
    ai::submit_ai_job(one_shot_job());
    ai::submit_ai_job(one_shot_job("again"));
    ai::submit_ai_job(one_shot_job("queued"));
    // Replaces the hold on the ready event, which lets the worker go on and stops it again at the
    // end of the first job.
    m_app->hold("ai-done");
    ASSERT_TRUE(m_app->wait_until_held("ai-done"));

    // Another program cuts the file to its first page: the tensors' pages leave the mapping.
    std::filesystem::resize_file(path, 4096);
    m_app->hold(std::nullopt);
    ASSERT_TRUE(m_app->wait_for("ai-model-error"));
    EXPECT_EQ(m_app->names_without_chunks(), (std::vector<std::string> {
        "ai-model-ready", "ai-done", "ai-error", "ai-done", "ai-model-error" }));
    auto const events = m_app->events();
    // The index matches the filtered list above only because this model's answers send no chunks.
    EXPECT_EQ(events[2].payload, "\"decode_failed\"");
    EXPECT_EQ(events.back().payload, "\"load_failed\"");
    EXPECT_EQ(ai::model_ready_flag.load(), 0);
    // The error event may arrive while the worker is still releasing the backend, hence a real
    // timeout here.
    EXPECT_TRUE(ai::wait_for_backend_release(std::chrono::seconds(60)));

    // The life cycle is free again: a whole file loads and answers.
    m_app->clear();
    use_model({});
    ai::reload_model(m_app);
    // Without the clear() above, the first worker's ready event would satisfy this wait at once.
    ASSERT_TRUE(m_app->wait_for("ai-model-ready"));
    ai::submit_ai_job(one_shot_job());
    ASSERT_TRUE(m_app->wait_for("ai-done"));
    EXPECT_EQ(m_app->names_without_chunks(), (std::vector<std::string> { "ai-model-ready", "ai-done" }));
}
