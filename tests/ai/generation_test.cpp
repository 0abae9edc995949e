#include "ai/context_size.h"
#include "ai/generation.h"
#include "ai/job_handler.h"
#include "ai/jobs.h"
#include "common/temp_data_home.h"
#include "common/tiny_gguf.h"
#include "recording_app.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace varno;
using namespace varno::testing;

namespace {

// Cancels the job at its `checks`-th cancel check (0: from the start); counts chunks sent.
class CancelAfter final : public ai::JobControl {
public:
    explicit CancelAfter(int checks)
        : m_left(checks)
    {
    }
    bool cancelled() const override { return m_left-- <= 0; }
    bool send_chunk(std::string) override
    {
        ++chunks;
        return true;
    }
    int chunks { 0 };

private:
    mutable int m_left;
};

// A model and context of our own, without the worker, to drive the routines directly.
class Generation : public ::testing::Test {
protected:
    // `n_ctx` below the published size makes the decodes that pass it fail.
    void open(TinyEnding ending, std::uint32_t n_ctx = 12000, std::uint64_t published = 12000)
    {
        auto path = m_home.path() / "g.gguf";
        ASSERT_TRUE(write_tiny_gguf(path, { .ending = ending }));
        llama_backend_init();
        ai::publish_context_size(published);
        m_model = llama_model_load_from_file(path.c_str(), llama_model_default_params());
        ASSERT_NE(m_model, nullptr);
        auto params = llama_context_default_params();
        params.n_ctx = n_ctx;
        params.n_batch = 2048;
        params.n_threads = 1; // a tiny model: one thread spares the loaded test machine
        params.n_threads_batch = 1;
        m_context = llama_init_from_model(m_model, params);
        ASSERT_NE(m_context, nullptr);
        m_session = { m_model, m_context, false };
    }
    void TearDown() override
    {
        if (m_context)
            llama_free(m_context);
        if (m_model)
            llama_model_free(m_model);
        llama_backend_free();
    }
    std::vector<llama_token> tokens(std::size_t n) const { return std::vector<llama_token>(n, 'a'); }
    std::uint64_t cached_positions() const
    {
        return static_cast<std::uint64_t>(llama_memory_seq_pos_max(llama_get_memory(m_context), 0) + 1);
    }

    TempDataHome m_home;
    llama_model* m_model { nullptr };
    llama_context* m_context { nullptr };
    ai::LlamaSession m_session;
    RecordingApp m_app;
};

}

TEST_F(Generation, FeedLeavesOutWhatPassesTheContext)
{
    open(TinyEnding::AtOnce, 3000, 3000); // a small context: the feeds cross batch boundaries all the same
    auto fed = ai::feed_tokens(m_session, tokens(1025), 0);
    ASSERT_TRUE(fed);
    EXPECT_EQ(*fed, 1025u);
    EXPECT_EQ(cached_positions(), 1025u);
    auto rest = ai::feed_tokens(m_session, tokens(600), 2500);
    EXPECT_FALSE(rest); // positions are not consecutive: refused, and nothing is left behind
    EXPECT_EQ(cached_positions(), 1025u);
    EXPECT_FALSE(m_session.has_logits);
    ai::remove_positions_from(m_session, 0);
    ASSERT_TRUE(ai::feed_tokens(m_session, tokens(2500), 0));
    auto tail = ai::feed_tokens(m_session, tokens(600), 2500);
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, 500u);
    EXPECT_EQ(cached_positions(), 3000u);
    EXPECT_EQ(*ai::feed_tokens(m_session, tokens(5), 3000), 0u);
}

TEST_F(Generation, LimitAtStartGivesOnlyDone)
{
    open(TinyEnding::Never);
    ASSERT_TRUE(ai::feed_tokens(m_session, tokens(4), 0));
    EXPECT_EQ(ai::generate_stream(m_session, 4, 4, m_app), 4u);
    EXPECT_EQ(m_app.names_without_chunks(), std::vector<std::string> { "ai-done" });
    EXPECT_EQ(m_app.count("ai-chunk"), 0u);
}

TEST_F(Generation, NoLogitsMeansNoSampling)
{
    open(TinyEnding::Never);
    // Nothing evaluated yet: sampling would abort the process.
    EXPECT_EQ(ai::generate_stream(m_session, 0, 100, m_app), 0u);
    EXPECT_EQ(m_app.names_without_chunks(), std::vector<std::string> { "ai-done" });
}

TEST_F(Generation, CancelBeforeTheFirstToken)
{
    open(TinyEnding::Never);
    ASSERT_TRUE(ai::feed_tokens(m_session, tokens(4), 0));
    CancelAfter control(0);
    m_session.job = &control;
    EXPECT_EQ(ai::generate_stream(m_session, 4, 12000, m_app), 4u);
    EXPECT_EQ(m_app.count("ai-chunk"), 0u);
    EXPECT_EQ(m_app.count("ai-done"), 1u);
}

TEST_F(Generation, EndlessAnswerStopsAfter6000TokensWithValidText)
{
    open(TinyEnding::Never);
    ASSERT_TRUE(ai::feed_tokens(m_session, tokens(4), 0));
    std::string answer;
    EXPECT_EQ(ai::generate_stream(m_session, 4, 12000, m_app, &answer), 6004u);
    auto chunks = m_app.count("ai-chunk");
    EXPECT_GT(chunks, 0u);
    EXPECT_LE(chunks, 6000u);
    EXPECT_EQ(m_app.events().back().name, "ai-done");
    std::string joined;
    for (auto const& event : m_app.events()) {
        if (event.name == "ai-chunk")
            joined += nlohmann::json::parse(event.payload).get<std::string>();
    }
    EXPECT_EQ(joined, answer);
}

TEST_F(Generation, CancelBetweenPromptBatchesLeavesNothingBehind)
{
    open(TinyEnding::Never);
    CancelAfter control(1); // the first batch runs, the second sees the cancel
    m_session.job = &control;
    EXPECT_FALSE(ai::feed_tokens(m_session, tokens(1500), 0));
    EXPECT_TRUE(m_session.cancelled());
    EXPECT_EQ(llama_memory_seq_pos_max(llama_get_memory(m_context), 0), -1); // the first batch was removed
    EXPECT_FALSE(m_session.has_logits);
}

TEST_F(Generation, ChunksGoThroughTheJobAndStopWhenItIsCancelled)
{
    open(TinyEnding::Never);
    ASSERT_TRUE(ai::feed_tokens(m_session, tokens(4), 0));
    CancelAfter control(5);
    m_session.job = &control;
    ai::generate_stream(m_session, 4, 12000, m_app);
    EXPECT_LE(control.chunks, 5); // a piece with an incomplete character sends nothing
    EXPECT_EQ(m_app.count("ai-chunk"), 0u); // every chunk went through the job
    EXPECT_EQ(m_app.names_without_chunks(), std::vector<std::string> { "ai-done" });
}

TEST_F(Generation, AFailedDecodeOfTheTurnEndsTheJobWithItsCode)
{
    open(TinyEnding::Never, 512); // the job handler still plans for 12000 positions
    struct Case {
        char const* label;
        std::uint8_t chat;
        std::string user_text;
        std::string history_text;
    };
    Case const cases[] = {
        { "one-shot turn", 0, std::string(1000, 'x'), "" },
        { "chat turn", 1, std::string(1000, 'x'), "" },
        { "chat history", 1, "Hi", std::string(1000, 'x') },
    };
    ai::LoadedModel const model { .path = m_home.path() / "g.gguf", .name = "g", .identity = {} };
    ai::SystemStateCache cache;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto app = std::make_shared<RecordingApp>();
        ai::AiJob job;
        job.novel_id = 1;
        job.app = app;
        job.lang = "en";
        job.system_text = "You are a test.";
        job.user_text = c.user_text;
        job.history_text = c.history_text;
        job.continue_conversation = c.chat;
        job.state_epoch = ai::state_epoch();
        ai::handle_ai_job(m_session, model, cache, std::move(job));
        EXPECT_EQ(app->names_without_chunks(), std::vector<std::string> { "ai-error" });
        EXPECT_EQ(app->events().back().payload, "\"decode_failed\"");
        EXPECT_EQ(app->count("ai-chunk"), 0u);
        ASSERT_GT(cache.sys_len, 0u);
        EXPECT_EQ(cached_positions(), cache.sys_len); // only the system state stays
    }
}
