#include "ai/job_handler.h"
#include "ai_fixture.h"
#include "session_fixture.h"

using namespace varno;
using namespace varno::testing;
using ai::JobEnd;
using ai::JobError;

namespace {

class JobHandler : public LlamaSessionTest {
protected:
    ai::AiJob job(std::uint8_t chat, std::string user_text, std::string history_text = {}) const
    {
        auto job = test_job(m_job_app, std::move(user_text));
        job.history_text = std::move(history_text);
        job.continue_conversation = chat;
        return job;
    }

    ai::LoadedModel const m_model { .path = m_home.path() / "g.gguf", .name = "g", .identity = {} };
    std::shared_ptr<RecordingApp> m_job_app { std::make_shared<RecordingApp>() };
};

}

// Every way through the handler returns one end and sends no terminal event: the worker sends
// the end it returns. Each case starts from an empty cache, so the cancel checks counted are
// the state's feed, then the turn's feeds, then one before each token.
TEST_F(JobHandler, EveryPathReturnsOneEndAndSendsNone)
{
    open(TinyEnding::AtOnce, 512); // decodes past 512 positions fail; the handler plans for 12000
    std::string const too_long(12000, 'x');  // one token per byte
    std::string const past_context(1000, 'x');
    struct Case {
        char const* label;
        ai::AiJob job;
        int cancel_after; // -1: never cancelled
        JobEnd expected;
    };
    auto with_system = [](ai::AiJob job, std::string text) {
        job.system_text = std::move(text);
        return job;
    };
    Case const cases[] = {
        { "state longer than the context", with_system(job(0, "Hi"), too_long), -1, JobEnd::failed(JobError::PromptTooLong) },
        { "state fails to evaluate", with_system(job(0, "Hi"), past_context), -1, JobEnd::failed(JobError::EnsureSysFailed) },
        { "cancelled while the state is built", job(0, "Hi"), 0, JobEnd::cancelled() },
        { "priming cancelled while the state is built", job(0, ""), 0, JobEnd::cancelled() },
        { "one-shot turn past its budget", job(0, std::string(7000, 'x')), -1, JobEnd::failed(JobError::PromptTooLong) },
        { "one-shot turn fails to evaluate", job(0, past_context), -1, JobEnd::failed(JobError::DecodeFailed) },
        { "one-shot cancelled while its turn is fed", job(0, "Hi"), 1, JobEnd::cancelled() },
        { "one-shot cancelled before its first token", job(0, "Hi"), 2, JobEnd::cancelled() },
        { "one-shot answered", job(0, "Hi"), -1, JobEnd::done() },
        { "chat turn past the context", job(1, too_long), -1, JobEnd::failed(JobError::PromptTooLong) },
        { "chat history fails to evaluate", job(1, "Hi", past_context), -1, JobEnd::failed(JobError::DecodeFailed) },
        { "chat turn fails to evaluate", job(1, past_context), -1, JobEnd::failed(JobError::DecodeFailed) },
        { "chat cancelled while its history is fed", job(1, "Hi", "<|im_start|>user\nq<|im_end|>\n"), 1, JobEnd::cancelled() },
        { "chat cancelled before its first token", job(1, "Hi"), 2, JobEnd::cancelled() },
        { "chat answered", job(1, "Hi", "<|im_start|>user\nq<|im_end|>\n"), -1, JobEnd::done() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        ai::SystemStateCache cache;
        CancelAfter control(c.cancel_after < 0 ? 1 << 30 : c.cancel_after);
        m_session.job = &control;
        EXPECT_EQ(ai::handle_ai_job(m_session, m_model, cache, c.job), c.expected);
        m_session.job = nullptr;
        EXPECT_TRUE(m_job_app->names_without_chunks().empty());
        m_job_app->clear();
    }

    // A priming returns the length of the state it holds, also when the state is reused.
    ai::SystemStateCache cache;
    auto const primed = ai::handle_ai_job(m_session, m_model, cache, job(0, ""));
    ASSERT_GT(cache.sys_len, 0u);
    EXPECT_EQ(primed, JobEnd::primed(cache.sys_len));
    EXPECT_EQ(ai::handle_ai_job(m_session, m_model, cache, job(0, "")), primed);
    EXPECT_TRUE(m_job_app->events().empty());
}

TEST_F(JobHandler, AFailedDecodeOfTheTurnLeavesOnlyTheSystemState)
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
    ai::SystemStateCache cache; // shared: each turn starts behind the state the first one built
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ai::handle_ai_job(m_session, m_model, cache, job(c.chat, c.user_text, c.history_text)),
            JobEnd::failed(JobError::DecodeFailed));
        ASSERT_GT(cache.sys_len, 0u);
        EXPECT_EQ(cached_positions(), cache.sys_len); // only the system state stays
    }
}
