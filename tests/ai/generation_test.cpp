#include "session_fixture.h"

#include <nlohmann/json.hpp>

using namespace varno;
using namespace varno::testing;

namespace {

class Generation : public LlamaSessionTest { };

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

// Generation sends chunks only: the job's terminal event is its handler's.
TEST_F(Generation, StopsWithoutTokensReturnTheirReason)
{
    open(TinyEnding::Never);
    // Nothing evaluated yet: sampling would abort the process.
    auto unfed = ai::generate_stream(m_session, 0, 100, m_app);
    EXPECT_EQ(unfed.position, 0u);
    EXPECT_EQ(unfed.stop, ai::GenerationStop::NoLogits);

    ASSERT_TRUE(ai::feed_tokens(m_session, tokens(4), 0));
    auto at_limit = ai::generate_stream(m_session, 4, 4, m_app);
    EXPECT_EQ(at_limit.position, 4u);
    EXPECT_EQ(at_limit.stop, ai::GenerationStop::Limit);

    CancelAfter control(0);
    m_session.job = &control;
    auto cancelled = ai::generate_stream(m_session, 4, 12000, m_app);
    EXPECT_EQ(cancelled.position, 4u);
    EXPECT_EQ(cancelled.stop, ai::GenerationStop::Cancelled);
    EXPECT_EQ(control.chunks, 0);
    EXPECT_TRUE(m_app.events().empty());
}

TEST_F(Generation, EndlessAnswerStopsAfter6000TokensWithValidText)
{
    open(TinyEnding::Never);
    ASSERT_TRUE(ai::feed_tokens(m_session, tokens(4), 0));
    std::string answer;
    auto generated = ai::generate_stream(m_session, 4, 12000, m_app, &answer);
    EXPECT_EQ(generated.position, 6004u);
    EXPECT_EQ(generated.stop, ai::GenerationStop::TokenCap);
    auto chunks = m_app.count("ai-chunk");
    EXPECT_GT(chunks, 0u);
    EXPECT_LE(chunks, 6000u);
    EXPECT_TRUE(m_app.names_without_chunks().empty());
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
    EXPECT_EQ(ai::generate_stream(m_session, 4, 12000, m_app).stop, ai::GenerationStop::Cancelled);
    EXPECT_LE(control.chunks, 5); // a piece with an incomplete character sends nothing
    EXPECT_TRUE(m_app.events().empty()); // every chunk went through the job
}
