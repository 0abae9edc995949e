// The order contract of assistant jobs: every accepted job ends with exactly one terminal event,
// in acceptance order, and nothing of a job follows its terminal event or a cancel's answer.
#include "ai_fixture.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace varno;
using namespace varno::testing;

namespace {

bool is_terminal(std::string const& name)
{
    return name == "ai-done" || name == "ai-error" || name == "data-primed";
}

// One log for several apps: each job gets an app of its own, so that every event can be
// traced to its job while the log keeps the order across jobs.
class EventLog {
public:
    struct Entry {
        std::string source; // the job, "worker", or a mark of the test
        std::string name;
        std::string payload;
    };

    std::shared_ptr<AppHandle> app_for(std::string source) { return std::make_shared<Source>(*this, std::move(source)); }

    // Records a point of the test, for instance the return of a cancel.
    void mark(std::string what) { add({ "test", std::move(what), "" }); }

    std::vector<Entry> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

    std::size_t count(std::string const& source, std::string const& name) const
    {
        std::lock_guard lock(m_mutex);
        return std::count_if(m_entries.begin(), m_entries.end(),
            [&](Entry const& e) { return e.source == source && e.name == name; });
    }

    bool wait_for(std::string const& source, std::string const& name, std::size_t times = 1)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(180), [&] {
            return std::count_if(m_entries.begin(), m_entries.end(),
                       [&](Entry const& e) { return e.source == source && e.name == name; })
                >= static_cast<std::ptrdiff_t>(times);
        });
    }

    bool wait_for_end(std::string const& source)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(180), [&] {
            return std::any_of(m_entries.begin(), m_entries.end(),
                [&](Entry const& e) { return e.source == source && is_terminal(e.name); });
        });
    }

    // The terminal event of `source` (name, payload); empty when it has none.
    std::pair<std::string, std::string> end_of(std::string const& source) const
    {
        std::lock_guard lock(m_mutex);
        for (auto const& e : m_entries) {
            if (e.source == source && is_terminal(e.name))
                return { e.name, e.payload };
        }
        return {};
    }

    // Jobs accepted in the order `accepted`: each has exactly one terminal event, the terminal
    // events come in that order, and no event of a job comes after its terminal event or before
    // the terminal event of the job accepted before it.
    ::testing::AssertionResult ended_in_order(std::vector<std::string> const& accepted) const
    {
        auto entries = this->entries();
        std::map<std::string, std::size_t> rank;
        for (std::size_t i = 0; i < accepted.size(); ++i)
            rank[accepted[i]] = i;
        std::size_t ended = 0; // jobs whose terminal event has been seen
        for (std::size_t at = 0; at < entries.size(); ++at) {
            auto const& e = entries[at];
            auto it = rank.find(e.source);
            if (it == rank.end())
                continue;
            if (it->second != ended)
                return ::testing::AssertionFailure() << "event " << at << " (" << e.name << ") of " << e.source
                                                     << " while " << ended << " jobs had ended";
            if (is_terminal(e.name))
                ++ended;
        }
        if (ended != accepted.size())
            return ::testing::AssertionFailure() << ended << " of " << accepted.size() << " jobs ended";
        return ::testing::AssertionSuccess();
    }

    // The chunks of `source` after the first mark `what`.
    std::size_t chunks_after_mark(std::string const& source, std::string const& what) const
    {
        auto entries = this->entries();
        auto mark = std::find_if(entries.begin(), entries.end(),
            [&](Entry const& e) { return e.source == "test" && e.name == what; });
        return std::count_if(mark, entries.end(), [&](Entry const& e) { return e.source == source && e.name == "ai-chunk"; });
    }

private:
    class Source final : public AppHandle {
    public:
        Source(EventLog& log, std::string name)
            : m_log(log)
            , m_name(std::move(name))
        {
        }
        void emit(std::string_view event, std::string payload_json) override
        {
            m_log.add({ m_name, std::string(event), std::move(payload_json) });
        }
        void app_ready() override { }

    private:
        EventLog& m_log;
        std::string m_name;
    };

    void add(Entry entry)
    {
        {
            std::lock_guard lock(m_mutex);
            m_entries.push_back(std::move(entry));
        }
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
};

class JobOrder : public AiTest {
protected:
    void start(TinyModelOptions const& options)
    {
        use_model(options);
        ai::spawn_model_worker(m_worker);
        ASSERT_TRUE(m_log.wait_for("worker", "ai-model-ready"));
    }

    void submit(std::string const& name, std::string user_text = "Write.")
    {
        auto job = one_shot_job(std::move(user_text));
        job.app = m_log.app_for(name);
        ai::submit_ai_job(std::move(job));
    }

    // A job on novel 2's data state: a priming without `user_text`, an answer with one.
    void submit_on_data(std::string const& name, std::string context, std::string user_text)
    {
        auto job = one_shot_job(std::move(user_text));
        job.app = m_log.app_for(name);
        job.kind = ai::StateKind::Data;
        job.novel_id = 2;
        job.system_context = std::move(context);
        job.kv_file = ai::data_kv_file_name(2, "en");
        ai::submit_ai_job(std::move(job));
    }

    void submit_prime(std::string const& name, std::string context = "Characters: Ali.")
    {
        submit_on_data(name, std::move(context), "");
    }

    void cancel(std::string const& mark)
    {
        ai::cancel_ai_jobs();
        m_log.mark(mark);
    }

    EventLog m_log;
    std::shared_ptr<AppHandle> m_worker { m_log.app_for("worker") };
};

// Caps the address space a little above its present size while it lives, so that no thread
// stack can be mapped (a first thread of the process has no cached stack to reuse).
class AddressSpaceCap {
public:
    AddressSpaceCap()
    {
        std::uint64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        getrlimit(RLIMIT_AS, &m_saved);
        rlimit capped = m_saved;
        capped.rlim_cur = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + (1u << 20);
        m_capped = pages > 0 && setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &m_saved); }
    bool capped() const { return m_capped; }

private:
    rlimit m_saved {};
    bool m_capped { false };
};

using Ends = std::pair<std::string, std::string>;
Ends const done { "ai-done", "null" };
Ends const cancelled_prime { "ai-error", "\"cancelled\"" };
Ends const not_ready { "ai-error", "\"not_ready\"" };

}

TEST_F(JobOrder, CancelThenStartEachEndsOnItsOwn)
{
    start({ .ending = TinyEnding::Never });
    for (int trial = 0; trial < 10; ++trial) { // the race of a chunk with the cancel, many times
        auto a = "a" + std::to_string(trial), b = "b" + std::to_string(trial);
        SCOPED_TRACE(a);
        submit(a);
        ASSERT_TRUE(m_log.wait_for(a, "ai-chunk", 3));
        cancel("cancel " + a);
        submit(b);
        ASSERT_TRUE(m_log.wait_for(b, "ai-chunk", 3)); // b's own answer streams
        cancel("cancel " + b);
        ASSERT_TRUE(m_log.wait_for_end(b));
        EXPECT_TRUE(m_log.ended_in_order({ a, b }));
        EXPECT_EQ(m_log.end_of(a), done);
        EXPECT_EQ(m_log.end_of(b), done);
        EXPECT_EQ(m_log.chunks_after_mark(a, "cancel " + a), 0u);
        EXPECT_EQ(m_log.chunks_after_mark(b, "cancel " + b), 0u);
    }
}

// A view cancels its own answer: the answers accepted before the cancel end, a priming among
// them (another view's work) goes on.
TEST_F(JobOrder, CancelEndsQueuedAnswersUnrunAndSparesPrimingsAndLaterJobs)
{
    start({ .ending = TinyEnding::Never });
    submit("a");
    ASSERT_TRUE(m_log.wait_for("a", "ai-chunk", 3));
    submit_prime("b");
    submit("c");
    cancel("cancel");
    submit("d"); // accepted after the cancel: runs
    ASSERT_TRUE(m_log.wait_for("d", "ai-chunk", 3));
    cancel("cancel d");
    ASSERT_TRUE(m_log.wait_for_end("d"));
    EXPECT_TRUE(m_log.ended_in_order({ "a", "b", "c", "d" }));
    EXPECT_EQ(m_log.end_of("a"), done);
    EXPECT_EQ(m_log.end_of("b").first, "data-primed");
    EXPECT_EQ(m_log.end_of("c"), done);
    EXPECT_EQ(m_log.count("b", "ai-chunk") + m_log.count("c", "ai-chunk"), 0u);
    EXPECT_EQ(m_log.chunks_after_mark("a", "cancel"), 0u);
    EXPECT_TRUE(std::filesystem::exists(ai::kv_model_dir("tiny") / *ai::data_kv_file_name(2, "en")));
}

TEST_F(JobOrder, ACancelRightAfterTheSubmissionIsNeverLost)
{
    start({ .ending = TinyEnding::Never });
    std::vector<std::string> accepted;
    for (int trial = 0; trial < 10; ++trial) {
        auto job = "j" + std::to_string(trial);
        accepted.push_back(job);
        submit(job);
        cancel("cancel " + job); // a lost cancel would let the answer run to 6,000 tokens
        ASSERT_TRUE(m_log.wait_for_end(job));
        EXPECT_EQ(m_log.chunks_after_mark(job, "cancel " + job), 0u) << job;
        EXPECT_EQ(m_log.end_of(job), done);
    }
    EXPECT_TRUE(m_log.ended_in_order(accepted));
}

TEST_F(JobOrder, JobsSubmittedWhileOneStreamsFollowItInOrder)
{
    start({ .ending = TinyEnding::Random }); // answers of a few hundred tokens, ending by themselves
    submit("a"); // running or about to run while the others come: its answer may end at once
    submit_prime("b");
    submit("c");
    submit("d");
    ASSERT_TRUE(m_log.wait_for_end("d"));
    EXPECT_TRUE(m_log.ended_in_order({ "a", "b", "c", "d" }));
    EXPECT_EQ(m_log.end_of("b").first, "data-primed");
    EXPECT_EQ(m_log.end_of("d"), done);
}

TEST_F(JobOrder, UnloadCancelsTheRunningJobEndsTheQueueAndLetsGo)
{
    start({ .ending = TinyEnding::Never });
    submit("a");
    ASSERT_TRUE(m_log.wait_for("a", "ai-chunk", 3));
    submit("b");
    submit_prime("c");
    std::thread unloading([] { ai::unload_model(); });
    while (ai::model_ready_flag.load() != 0)
        std::this_thread::yield();
    submit("d"); // accepted while the worker stops
    unloading.join();
    m_log.mark("unloaded");
    submit("e");
    ASSERT_TRUE(m_log.wait_for_end("e"));
    EXPECT_TRUE(m_log.ended_in_order({ "a", "b", "c", "d", "e" }));
    EXPECT_EQ(m_log.end_of("a"), done);
    EXPECT_EQ(m_log.end_of("b"), done);
    EXPECT_EQ(m_log.end_of("c"), cancelled_prime);
    EXPECT_EQ(m_log.end_of("d"), not_ready);
    EXPECT_EQ(m_log.end_of("e"), not_ready);
    EXPECT_EQ(m_log.count("worker", "ai-model-unloaded"), 1u); // before unload_model returned
    EXPECT_TRUE(ai::wait_for_backend_release(std::chrono::seconds(0)));
    EXPECT_EQ(m_log.count("b", "ai-chunk") + m_log.count("c", "ai-chunk"), 0u);

    // A start right behind the unload waits for it rather than failing.
    ai::spawn_model_worker(m_worker);
    ASSERT_TRUE(m_log.wait_for("worker", "ai-model-ready", 2));
    EXPECT_EQ(m_log.count("worker", "ai-model-error"), 0u);
}

TEST_F(JobOrder, StartQueuedBehindAnUnloadLoadsAfterIt)
{
    start({ .ending = TinyEnding::Never });
    submit("a");
    ASSERT_TRUE(m_log.wait_for("a", "ai-chunk", 3));
    std::thread unloading([] { ai::unload_model(); });
    while (ai::model_ready_flag.load() != 0)
        std::this_thread::yield();
    ai::spawn_model_worker(m_worker); // its turn comes after the unload's
    unloading.join();
    ASSERT_TRUE(m_log.wait_for("worker", "ai-model-ready", 2));
    EXPECT_EQ(m_log.count("worker", "ai-model-error"), 0u);
    EXPECT_EQ(m_log.end_of("a"), done);
    submit("b", "Hi");
    ASSERT_TRUE(m_log.wait_for("b", "ai-chunk"));
    cancel("cancel b");
    ASSERT_TRUE(m_log.wait_for_end("b"));
}

TEST_F(JobOrder, ReloadEndsTheQueueBeforeTheNewWorkerIsReady)
{
    start({ .ending = TinyEnding::Never });
    submit("a");
    ASSERT_TRUE(m_log.wait_for("a", "ai-chunk", 3));
    submit("b");
    ai::reload_model(m_worker);
    ASSERT_TRUE(m_log.wait_for("worker", "ai-model-ready", 2));
    EXPECT_TRUE(m_log.ended_in_order({ "a", "b" }));
    EXPECT_EQ(m_log.end_of("b"), done);
    EXPECT_EQ(m_log.count("b", "ai-chunk"), 0u);
    auto entries = m_log.entries();
    auto b_end = std::find_if(entries.begin(), entries.end(), [](auto const& e) { return e.source == "b"; });
    auto unloaded = std::find_if(entries.begin(), entries.end(), [](auto const& e) { return e.name == "ai-model-unloaded"; });
    EXPECT_LT(b_end, unloaded);
    submit("c");
    ASSERT_TRUE(m_log.wait_for("c", "ai-chunk", 3));
    cancel("cancel c");
    ASSERT_TRUE(m_log.wait_for_end("c"));
}

TEST_F(JobOrder, OverlappingReloadsEachAnswerAndLeaveOneWorker)
{
    start({});
    std::vector<std::thread> reloads;
    for (int i = 0; i < 3; ++i) {
        reloads.emplace_back([this] { ai::reload_model(m_worker); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + 2 * i));
    }
    for (auto& reload : reloads)
        reload.join(); // a reload that never answered would hang here
    ASSERT_TRUE(m_log.wait_for("worker", "ai-model-ready", 4));
    EXPECT_EQ(m_log.count("worker", "ai-model-unloaded"), 3u);
    EXPECT_EQ(m_log.count("worker", "ai-model-error"), 0u);
    EXPECT_EQ(ai::model_ready_flag.load(), 1);
    submit("a");
    ASSERT_TRUE(m_log.wait_for_end("a"));
    EXPECT_EQ(m_log.end_of("a"), done);
}

TEST_F(JobOrder, CancelDuringAStateBuildStopsAnAnswerButNotAPriming)
{
    set_memory(8 * gib); // N_CTX 12000
    start({});
    auto const state_file = ai::kv_model_dir("tiny") / *ai::data_kv_file_name(2, "en");
    ::testing::internal::CaptureStdout();
    submit("w");
    submit_on_data("a", std::string(5500, 'x'), "Write."); // eleven batches of prompt feed
    ASSERT_TRUE(m_log.wait_for_end("w"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // most often a is building now
    cancel("cancel a");
    ASSERT_TRUE(m_log.wait_for_end("a"));
    auto log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_log.end_of("a"), done);
    EXPECT_EQ(m_log.count("a", "ai-chunk"), 0u);
    EXPECT_EQ(log.find("ensure_sys: built kind=1"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(state_file));

    // The same state, built by a priming that a view's cancel meets while it builds or waits.
    submit("v");
    submit_prime("p", std::string(5500, 'x'));
    ASSERT_TRUE(m_log.wait_for_end("v"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel("cancel p");
    ASSERT_TRUE(m_log.wait_for_end("p"));
    EXPECT_EQ(m_log.end_of("p").first, "data-primed");
    EXPECT_TRUE(std::filesystem::exists(state_file));
}

TEST_F(JobOrder, APromptThatCannotFitEndsWithItsOwnCode)
{
    set_memory(8 * gib); // N_CTX 12000: one-shot turns get 6000 positions
    start({});
    submit("long", std::string(7000, 'x'));
    auto chat = one_shot_job(std::string(12500, 'x'));
    chat.app = m_log.app_for("chat");
    chat.continue_conversation = 1;
    ai::submit_ai_job(std::move(chat));
    submit("short");
    ASSERT_TRUE(m_log.wait_for_end("short"));
    EXPECT_TRUE(m_log.ended_in_order({ "long", "chat", "short" }));
    Ends const too_long { "ai-error", "\"prompt_too_long\"" };
    EXPECT_EQ(m_log.end_of("long"), too_long);
    EXPECT_EQ(m_log.end_of("chat"), too_long);
    EXPECT_EQ(m_log.end_of("short"), done);
}

TEST_F(JobOrder, ARefusalThatCannotStartItsThreadLeavesNothingQueued)
{
    auto job = one_shot_job();
    job.app = m_log.app_for("a");
    bool thrown = false;
    {
        AddressSpaceCap cap;
        ASSERT_TRUE(cap.capped());
        try {
            ai::submit_ai_job(std::move(job)); // no worker: refused
        } catch (std::system_error const&) {
            thrown = true; // the thread could not start: not accepted
        }
    }
    submit("b");
    ASSERT_TRUE(m_log.wait_for_end("b"));
    // An earlier test of this process may have started the thread already.
    EXPECT_TRUE(m_log.ended_in_order(thrown ? std::vector<std::string> { "b" } : std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(m_log.end_of("a"), thrown ? Ends {} : not_ready);
    EXPECT_EQ(m_log.end_of("b"), not_ready);
    start({}); // the worker opens the queue once the refused jobs have ended
}
