/*
 * Checks how assistant requests, given as JSON, become jobs for the model worker, without running
 * a model. The fixture opens the shared job queue over a small database; the commands put jobs in,
 * and the tests take them out on the same thread and compare them field by field. Expected texts
 * come from the same prompt and formatting functions that the program uses, so what is tested is
 * the choice and placement of texts, not their wording. With the queue closed, a request leads to
 * an error event instead of a job.
 */
#include "ai/job_handler.h"
#include "ai/jobs.h"
#include "ai/prompts.h"
#include "commands/assistant.h"
#include "ai/prompt_context.h"
#include "common/temp_data_home.h"
#include "db/chapters.h"
#include "db/knowledge.h"
#include "db/novels.h"
#include "ai/recording_app.h"

#include <gtest/gtest.h>

using namespace varno;
using namespace varno::commands;
using nlohmann::json;

namespace {

// Stands in for the worker: takes the jobs that the commands hand over.
class AssistantRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto db = db::open_novels_db();
        ASSERT_TRUE(db) << db.error().what;
        m_db = std::make_unique<db::NovelsDb>(std::move(*db));
        auto novel = db::insert_novel(*m_db, "Nile", "user", "ar");
        ASSERT_TRUE(novel);
        m_novel = novel->id;
        ASSERT_TRUE(db::insert_knowledge_entry(*m_db, m_novel, "Ali", "Characters", "a clerk", "ar"));
        ASSERT_TRUE(db::insert_chapter(*m_db, m_novel, 1, "Dawn"));
        // Opened last, once the data is in place. Until the queue is open, requests are answered
        // with "not_ready".
        ai::open_job_queue();
    }
    void TearDown() override { close_queue(); }

    // Stops taking jobs; returns how many were still queued.
    std::size_t close_queue()
    {
        // Stopping comes first: jobs already accepted can still be taken afterwards, and the loop
        // ends when a closed queue has no more to give. A second call is harmless and returns 0,
        // as happens when a test closes the queue before TearDown does.
        ai::stop_model_worker();
        std::size_t queued = 0;
        while (ai::take_ai_job())
            ++queued;
        return queued;
    }

    ai::AiJob infer(json request)
    {
        auto inferred = ai_infer(m_app, *m_db, request);
        EXPECT_TRUE(inferred) << inferred.error().what;
        // A refused request queues nothing, so an empty job is returned instead of taking one that
        // is not there.
        if (!inferred)
            return {};
        // Takes the oldest job in the queue, so it is this request's job only if the earlier ones
        // have been taken.
        return ai::take_ai_job().value().job;
    }

    // Read from the database at each call, so the expected text follows whatever the test has
    // stored by then.
    std::string knowledge(std::string const& lang) { return ai::format_knowledge_text(*db::list_knowledge_by_novel(*m_db, m_novel), lang); }
    std::string stats(std::string const& lang) { return ai::format_chapter_stats_text(*db::list_chapters_with_counts(*m_db, m_novel), lang); }

    // Declared before the database so that it is destroyed after it: members go in reverse order,
    // and the database has to be closed before its folder disappears.
    varno::testing::TempDataHome m_home;
    std::unique_ptr<db::NovelsDb> m_db;
    std::int64_t m_novel { 0 };
    std::shared_ptr<varno::testing::RecordingApp> m_app { std::make_shared<varno::testing::RecordingApp>() };
};

}

TEST_F(AssistantRequests, EveryActionBecomesItsJob)
{
    using ai::StateKind;
    std::string const en = "en";
    // State files of persona and data jobs carry the novel's id, so the expected names depend on
    // the id that the database gave out.
    auto persona = "persona__" + std::to_string(m_novel) + "__en.bin";
    auto data = "data__" + std::to_string(m_novel) + "__en.bin";
    struct Case {
        json request;
        StateKind kind;
        std::string user_text;
        std::string system_context;
        std::optional<std::string> kv_file;
    };
    // Persona jobs have no system context, data jobs carry the novel's knowledge there, and the
    // trace job carries the definition of its indicator. In the row for critique_synth_final the
    // level is a number and not text, and the instruction is expected to use "novel" in its place.
    Case const cases[] = {
        { { { "action", "suggest" }, { "prev_paragraph", "p" } }, StateKind::Persona, ai::suggest_instruction(en, "p"), "", persona },
        { { { "action", "rephrase" }, { "text", "t" } }, StateKind::Persona, ai::rephrase_instruction(en, "t"), "", persona },
        { { { "action", "critique" }, { "text", "t" } }, StateKind::Persona, ai::critique_instruction(en, "t"), "", persona },
        { { { "action", "critique_chunk" }, { "criterion_name", "n" }, { "criterion_desc", "d" }, { "content", "c" } },
            StateKind::Persona, ai::critique_chunk_instruction(en, "n", "d", "c"), "", persona },
        { { { "action", "critique_condense" }, { "criterion_name", "n" }, { "criterion_desc", "d" }, { "chapter_name", "Dawn" },
              { "notes", "x" } }, StateKind::Persona, ai::critique_condense_instruction(en, "Dawn", "n", "d", "x"), "", persona },
        { { { "action", "critique_synth_final" }, { "criterion_name", "n" }, { "criterion_desc", "d" }, { "observations", "o" },
              { "level", 5 }, { "chapter_name", "c" } },
            StateKind::Persona, ai::critique_synth_final_instruction(en, "c", "n", "d", "o", "novel", stats(en)), "", persona },
        { { { "action", "suggest_first" } }, StateKind::Data, ai::suggest_first_instruction(en), knowledge(en), data },
        { { { "action", "data_struct" } }, StateKind::Data, ai::data_struct_instruction(en, stats(en)), knowledge(en), data },
        { { { "action", "data_roadmap" } }, StateKind::Data, ai::data_roadmap_instruction(en), knowledge(en), data },
        { { { "action", "data_repr_chunk" }, { "content", "c" } }, StateKind::Data, ai::data_repr_chunk_instruction(en, "c"),
            knowledge(en), data },
        { { { "action", "data_repr_final" }, { "observations", "o" } }, StateKind::Data,
            ai::data_repr_final_instruction(en, "o", stats(en)), knowledge(en), data },
        { { { "action", "data_repr_condense" }, { "chapter_name", "" }, { "notes", "n" } }, StateKind::Data,
            ai::data_repr_condense_instruction(en, "", "n"), knowledge(en), data },
        { { { "action", "trace_opinion" }, { "indicator", "pacing" }, { "stats", "s" } }, StateKind::Trace,
            ai::trace_opinion_instruction(en, "Nile", "pacing", "s"), ai::measure_definition(en, "pacing"),
            std::string("trace__pacing__en.bin") },
    };
    for (auto const& c : cases) {
        // The rows hold only what differs between actions; language, novel name and id are added
        // to a copy.
        json request = c.request;
        request["lang"] = "en";
        request["novel_name"] = "Nile";
        request["novel_id"] = m_novel;
        SCOPED_TRACE(request.dump());
        auto job = infer(request);
        EXPECT_EQ(job.kind, c.kind);
        EXPECT_EQ(job.continue_conversation, 0);
        EXPECT_EQ(job.user_text, c.user_text);
        EXPECT_EQ(job.system_context, c.system_context);
        EXPECT_EQ(job.kv_file, c.kv_file);
        EXPECT_EQ(job.history_text, "");
        EXPECT_EQ(job.lang, "en");
        EXPECT_EQ(job.app, m_app);
        // A trace state does not depend on the novel: no id, a plain system prompt, and a file
        // named after the indicator. The novel's name appears only in the user text, so one state
        // serves all novels.
        if (c.kind == StateKind::Trace) {
            EXPECT_FALSE(job.novel_id);
            EXPECT_EQ(job.sys_key, "pacing");
            EXPECT_EQ(job.system_text, ai::plain_system_prompt(en));
        } else {
            // The id is optional, and an empty one equals no number, so this also checks that it
            // is set.
            EXPECT_EQ(job.novel_id, m_novel);
            EXPECT_EQ(job.sys_key, "");
            EXPECT_EQ(job.system_text, ai::novel_system_prompt(en, "Nile"));
        }
    }
}

TEST_F(AssistantRequests, ChatJob)
{
    // Two finished exchanges followed by an open question. The statistics flag is given as text on
    // purpose.
    json request = { { "action", "chat" }, { "lang", "en" }, { "novel_id", m_novel }, { "include_stats", "true" },
        { "messages", json::array({ { { "role", "user" }, { "content", "u1" } }, { { "role", "assistant" }, { "content", "a1 " } },
                          { { "role", "user" }, { "content", "u2" } }, { { "role", "assistant" }, { "content", "a2" } },
                          { { "role", "user" }, { "content", "Who?" } } }) },
        { "selected_data", json::array({ { { "section", "Characters" }, { "title", "Ali" }, { "content", "a clerk" } } }) } };
    auto job = infer(request);
    EXPECT_EQ(job.kind, ai::StateKind::Persona);
    EXPECT_EQ(job.continue_conversation, 1);
    EXPECT_EQ(job.user_text, "[Relevant data]\n[Characters] Ali: a clerk\n\nWho?"); // "true" as text: no statistics
    // Only finished exchanges enter the history; the last user message is held back as the
    // question. Contents are copied unchanged, down to the blank after "a1".
    EXPECT_EQ(job.history_text,
        "<|im_start|>user\nu1<|im_end|>\n<|im_start|>assistant\na1 <|im_end|>\n<|im_start|>user\nu2<|im_end|>\n<|im_start|>assistant\na2<|im_end|>\n");
    EXPECT_EQ(job.question, "Who?");
    // The tail is a key of the last finished exchange alone, so "u1" and "a1" play no part in it.
    EXPECT_EQ(job.conversation_tail, ai::exchange_key("u2", "a2"));

    request["include_stats"] = true;
    // A lone assistant message forms no exchange, so the tail stays empty as well as the question.
    request["messages"] = json::array({ { { "role", "assistant" }, { "content", "x" } } });
    request.erase("selected_data");
    job = infer(request);
    EXPECT_EQ(job.user_text, "[Novel statistics]\n" + stats("en") + "\n\n"); // no user message: empty question
    EXPECT_EQ(job.conversation_tail, "");
}

TEST_F(AssistantRequests, DefaultsAndUnsafeNames)
{
    auto job = infer({ { "action", "suggest" } });
    EXPECT_EQ(job.lang, "ar");
    // Without an id the job gets 0, which is a set value, unlike the empty id of a trace job. The
    // file name below is built from that 0.
    EXPECT_EQ(job.novel_id, 0);
    EXPECT_EQ(job.kv_file, std::optional<std::string>("persona__0__ar.bin"));
    EXPECT_EQ(job.system_text, ai::novel_system_prompt("ar", ""));
    EXPECT_EQ(job.user_text, ai::suggest_instruction("ar", ""));

    // The id is 2^64 - 1, which does not fit a signed 64-bit integer. It has to become 0 and not
    // wrap round to -1.
    job = infer({ { "action", "rephrase" }, { "lang", "fr" }, { "novel_id", 18446744073709551615ull } });
    EXPECT_EQ(job.novel_id, 0);
    // For the unknown "fr", the system prompt equals the Arabic one and the instruction the
    // English one: the two fall back separately.
    EXPECT_EQ(job.system_text, ai::novel_system_prompt("ar", ""));
    EXPECT_EQ(job.user_text, ai::rephrase_instruction("en", ""));

    job = infer({ { "action", "critique" }, { "lang", "../x" } });
    // A language or indicator containing a path separator gives no file name at all. The job is
    // still made, only without a state file.
    EXPECT_FALSE(job.kv_file);
    job = infer({ { "action", "trace_opinion" }, { "indicator", "a/b" } });
    EXPECT_FALSE(job.kv_file);
    job = infer({ { "action", "trace_opinion" }, { "indicator", 3 } });
    // An indicator that is not text is replaced by "style".
    EXPECT_EQ(job.sys_key, "style");
    job = infer({ { "action", "trace_opinion" }, { "indicator", "tempo" } });
    // An unknown indicator that is well formed is kept: it has no definition to offer as context,
    // but still gets a state file of its own.
    EXPECT_EQ(job.system_context, "");
    EXPECT_EQ(job.kv_file, std::optional<std::string>("trace__tempo__ar.bin"));
}

TEST_F(AssistantRequests, UnknownActionsAreRejectedAndSendNothing)
{
    struct Case { json request; char const* error; };
    // Names are matched with their case, so "Chat" is unknown. A missing action, one that is not
    // text, and a request that is not an object all count as an empty name, without an exception.
    Case const cases[] = { { { { "action", "Chat" } }, "unknown action: Chat" }, { json::object(), "unknown action: " },
                           { { { "action", 7 } }, "unknown action: " }, { json::array(), "unknown action: " } };
    for (auto const& c : cases) {
        auto refused = ai_infer(m_app, *m_db, c.request);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, AiInferFailure::UnknownAction);
        EXPECT_EQ(refused.error().what, c.error);
    }
    // Closing the queue returns the number of jobs left in it, so 0 shows that none of the refused
    // requests was queued.
    EXPECT_EQ(close_queue(), 0u);
    EXPECT_TRUE(m_app->events().empty());
}

TEST_F(AssistantRequests, PrimeDataIsADataJobWithoutQuestion)
{
    prime_data(m_app, *m_db, m_novel, "Nile", "en");
    auto taken = ai::take_ai_job();
    ASSERT_TRUE(taken);
    // Points into the taken entry, which has to outlive its uses below.
    auto* job = &taken->job;
    EXPECT_EQ(job->kind, ai::StateKind::Data);
    // The empty question marks a job that only prepares the state. Context and file name must
    // equal those of the data actions, or their jobs could not reuse it.
    EXPECT_EQ(job->user_text, "");
    EXPECT_EQ(job->system_context, knowledge("en"));
    EXPECT_EQ(job->kv_file, std::optional<std::string>("data__" + std::to_string(m_novel) + "__en.bin"));
}

TEST_F(AssistantRequests, NotReadyGivesOneErrorAndNothingElse)
{
    close_queue();
    // The call itself succeeds even though no job can be queued; the refusal reaches the app only
    // as an event.
    EXPECT_TRUE(ai_infer(m_app, *m_db, { { "action", "suggest" } }));
    // The event comes from another thread, so it may not be there yet when the call returns.
    ASSERT_TRUE(m_app->wait_for("ai-error"));
    ASSERT_EQ(m_app->events().size(), 1u);
    // Not from the caller's thread, which may be the main thread: an event emitted there would
    // overtake the events of other threads that wait for the main loop.
    EXPECT_NE(m_app->events()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(m_app->events()[0].name, "ai-error");
    EXPECT_EQ(m_app->events()[0].payload, "\"not_ready\"");
}

TEST_F(AssistantRequests, JobsAreTakenInAcceptanceOrderWithoutBlocking)
{
    // Nobody takes jobs while they are submitted: the caller must still return.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ai_infer(m_app, *m_db, { { "action", "rephrase" }, { "text", std::to_string(i) } }));
    // Starts at 0, so the first number must be above it. The numbers only have to grow; gaps
    // between them are allowed.
    std::uint64_t previous = 0;
    for (int i = 0; i < 4; ++i) {
        auto taken = ai::take_ai_job();
        ASSERT_TRUE(taken);
        // Nothing was cancelled while the jobs waited, so each is handed out to be run.
        EXPECT_EQ(taken->fate, ai::JobFate::Run);
        EXPECT_GT(taken->seq, previous);
        previous = taken->seq;
        // The texts "0" to "3" tie each job to its request, which growing numbers alone would not
        // prove.
        EXPECT_EQ(taken->job.user_text, ai::rephrase_instruction("ar", std::to_string(i)));
    }
}
