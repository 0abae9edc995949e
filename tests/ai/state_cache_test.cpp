/*
 * Drives a real worker on a tiny model to check when a system state is built, loaded from its file
 * or reused from memory. prime() submits a job and returns the count that the worker reports,
 * while the captured standard output tells which path was taken: builds and loads print a line, a
 * reuse from memory prints none. restart() empties memory but leaves the files, which separates
 * the two kinds of reuse. The last test needs no worker and checks only how state files are found
 * and deleted across model folders.
 */
#include "ai/kv_cache.h"
#include "ai_fixture.h"

#include <fstream>

using namespace varno;
using namespace varno::testing;

namespace {

std::size_t occurrences(std::string const& text, std::string const& part)
{
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class StateCache : public AiTest {
protected:
    ai::AiJob prime_job(std::int64_t novel, std::string context = "Characters: Ali, a clerk.")
    {
        // With no user text the job only prepares its state, which is why prime() waits for
        // "data-primed" and not for an answer.
        ai::AiJob job = one_shot_job("");
        job.novel_id = novel;
        job.kind = ai::StateKind::Data;
        job.system_context = std::move(context);
        // state_file() derives its path from the same call with the same "en"; change the language
        // in both places or the file checks look at the wrong path.
        job.kv_file = ai::data_kv_file_name(novel, "en");
        return job;
    }

    // Submits a prime job and returns its "data-primed" count.
    std::uint64_t prime(ai::AiJob job)
    {
        // The count is taken before submitting. Read afterwards, it could already include this
        // job's event, and the wait would then be for one more that never comes.
        auto before = m_app->count("data-primed");
        ai::submit_ai_job(std::move(job));
        EXPECT_TRUE(m_app->wait_for("data-primed", before + 1));
        // Reads the newest event, so "data-primed" has to be the last thing the worker emits for
        // the job.
        return std::stoull(m_app->events().back().payload);
    }

    void restart()
    {
        // The order matters: the unload drops the states held in memory and emits its own event,
        // clear() then erases that and the earlier "ai-model-ready", and only then can the wait
        // below be met by the new worker alone.
        ai::unload_model();
        m_app->clear();
        ai::spawn_model_worker(m_app);
        ASSERT_TRUE(m_app->wait_for("ai-model-ready"));
    }

    std::filesystem::path state_file(std::int64_t novel) const
    {
        // States lie in one folder per model, here "tiny". The file name is optional because
        // unusable parts give none; it is dereferenced unchecked since "en" is a valid part.
        return m_home.path() / "VarnoNovels" / "kv_cache" / "tiny" / *ai::data_kv_file_name(novel, "en");
    }
};

}

TEST_F(StateCache, ReuseLoadRebuildAndInvalidate)
{
    load({});
    ::testing::internal::CaptureStdout();
    auto built = prime(prime_job(1));
    EXPECT_GT(built, 0u);
    EXPECT_TRUE(std::filesystem::exists(state_file(1)));
    EXPECT_EQ(prime(prime_job(1)), built); // from memory: no file, no line
    ai::invalidate_data_kv(1);
    EXPECT_FALSE(std::filesystem::exists(state_file(1)));
    EXPECT_EQ(prime(prime_job(1)), built); // the held state was dropped with the file
    auto log = ::testing::internal::GetCapturedStdout();
    // Two builds for three primes: the first and the one after the invalidation. The prime between
    // them was served from memory and added no line.
    EXPECT_EQ(occurrences(log, "[AI] ✅ ensure_sys: built kind=1 n=" + std::to_string(built)), 2u) << log;

    restart();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(prime(prime_job(1)), built);
    log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(log, "[AI] ✅ ensure_sys: loaded KV kind=1 n=" + std::to_string(built)), 1u) << log;

    // Only the state is spoilt; its ".meta" record stays as it was, so the worker has to notice
    // the damage from the content.
    std::ofstream(state_file(1), std::ios::trunc) << "not a state";
    restart();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(prime(prime_job(1)), built);
    log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(log, "ensure_sys: built"), 1u) << log;
    // The garbage is 11 bytes long, so a size above 20 shows that the rebuilt state was written
    // over it.
    EXPECT_GT(std::filesystem::file_size(state_file(1)), 20u);
}

TEST_F(StateCache, AStateOfOtherWeightsIsRebuilt)
{
    auto model = use_model({});
    ai::spawn_model_worker(m_app);
    ASSERT_TRUE(m_app->wait_for("ai-model-ready"));
    auto built = prime(prime_job(1));
    EXPECT_TRUE(ai::data_kv_exists(1, "en"));
    auto const first_time = std::filesystem::last_write_time(model);

    // Other weights imported under the same name: same size here, another modification time.
    ai::unload_model();
    ASSERT_TRUE(write_tiny_gguf(model, { .seed = 2 }));
    // The time is set explicitly because two writes in quick succession could carry the same
    // timestamp, and the size does not differ either.
    std::filesystem::last_write_time(model, first_time + std::chrono::seconds(10));
    EXPECT_FALSE(ai::data_kv_exists(1, "en")); // the file is there, but not of these weights
    restart();
    ::testing::internal::CaptureStdout();
    // The token count is the same for both sets of weights, so this line cannot tell which state
    // was used; the log counts below do.
    EXPECT_EQ(prime(prime_job(1)), built);
    restart();
    EXPECT_EQ(prime(prime_job(1)), built);
    auto log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(log, "ensure_sys: built"), 1u) << log;  // the other weights' state
    EXPECT_EQ(occurrences(log, "ensure_sys: loaded"), 1u) << log; // then its own file

    // A file without its record is not trusted.
    std::filesystem::remove(std::filesystem::path(state_file(1)) += ".meta");
    // The restart is needed here: with the state still in memory, the missing record would not
    // come into play.
    restart();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(prime(prime_job(1)), built);
    log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(log, "ensure_sys: built"), 1u) << log;
}

TEST_F(StateCache, RenamedNovelStatesAreNeitherReusedNorSavedFromOldTexts)
{
    load({});
    ::testing::internal::CaptureStdout();
    auto built = prime(prime_job(1));
    // This job and the one made after forget_novel_states() have identical texts. What sets them
    // apart is the moment they were created, so it must be built before that call.
    auto before_rename = prime_job(1); // texts read before the rename
    ai::forget_novel_states(1);
    EXPECT_FALSE(std::filesystem::exists(state_file(1)));
    EXPECT_EQ(prime(std::move(before_rename)), built); // built for this job only
    EXPECT_FALSE(std::filesystem::exists(state_file(1)));
    EXPECT_EQ(prime(prime_job(1)), built); // not reused: built again, and saved
    EXPECT_TRUE(std::filesystem::exists(state_file(1)));
    EXPECT_EQ(prime(prime_job(1)), built); // now held in memory
    auto log = ::testing::internal::GetCapturedStdout();
    // Three builds for four primes: the original state, the one for the old texts, which is not
    // kept, and the one for the new texts, which then serves the last prime from memory.
    EXPECT_EQ(occurrences(log, "ensure_sys: built"), 3u) << log;
}

TEST_F(StateCache, AStateLoadedWhileAnInvalidationDeletesItsFileIsNotKept)
{
    load({});
    auto built = prime(prime_job(1));
    auto const file = state_file(1);
    auto const record = std::filesystem::path(file) += ".meta";
    auto const kept = m_home.path() / "kept";
    // The copies go outside the cache folder, out of reach of the deletion that they are meant to
    // survive.
    std::filesystem::create_directories(kept);
    std::filesystem::copy_file(file, kept / "state");
    std::filesystem::copy_file(record, kept / "meta");
    auto before_rename = prime_job(1); // texts read before the rename
    restart();                         // nothing held in memory: the state comes from its file

    // The worker reads the file after the rename has been counted but before its files are
    // gone: forget_novel_states marks first and deletes afterwards.
    ai::forget_novel_states(1);
    // State and record are both put back, since a state without its record would be rebuilt and
    // not loaded. This replays on one thread a race that could not be timed reliably.
    std::filesystem::copy_file(kept / "state", file);
    std::filesystem::copy_file(kept / "meta", record);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(prime(std::move(before_rename)), built); // the old state serves its old texts
    // With both files gone, the next prime can come only from memory or from a build, so the
    // single "built" line proves that the loaded state was not held.
    std::filesystem::remove(file);
    std::filesystem::remove(record);
    EXPECT_EQ(prime(prime_job(1)), built); // texts after the rename: the old state is not reused
    auto log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(log, "ensure_sys: loaded"), 1u) << log;
    EXPECT_EQ(occurrences(log, "ensure_sys: built"), 1u) << log;
}

TEST_F(StateCache, DataContextIsCutToKbLimit)
{
    set_memory(8 * gib); // N_CTX 12000, KB_LIMIT 6000
    load({});
    // An empty context gives the size of the fixed part, against which the other two counts are
    // measured. Each job uses its own novel id, so none finds another's state.
    auto bare = prime(prime_job(2, ""));
    auto cut = prime(prime_job(3, std::string(7000, 'x'))); // one token per byte
    // The limit covers all that is added to the bare state, separator included: 6000 and not 6002.
    EXPECT_EQ(cut, bare + 6000);
    auto persona = prime_job(4, std::string(7000, 'x'));
    persona.kind = ai::StateKind::Persona; // only data states are cut
    EXPECT_EQ(prime(persona), bare + 2 + 7000); // "\n\n" is two tokens here
}

TEST_F(StateCache, TurnsStreamBehindTheState)
{
    // A model that never ends its answer keeps the job streaming until it is cancelled, so the
    // waits for three chunks cannot run short.
    load({ .ending = TinyEnding::Never });
    auto job = one_shot_job("Write.");
    ai::submit_ai_job(job);
    ASSERT_TRUE(m_app->wait_for("ai-chunk", 3));
    ai::cancel_ai_jobs();
    ASSERT_TRUE(m_app->wait_for("ai-done"));
    auto chat = one_shot_job("Hi");
    chat.continue_conversation = 1;
    chat.history_text = "<|im_start|>user\nq<|im_end|>\n<|im_start|>assistant\na<|im_end|>\n";
    ai::submit_ai_job(chat);
    // The first job's "ai-done" has already arrived, so the further chunks belong to the chat.
    // Some may be in the count already, which only makes the test wait for later ones.
    ASSERT_TRUE(m_app->wait_for("ai-chunk", m_app->count("ai-chunk") + 3));
    ai::cancel_ai_jobs();
    ASSERT_TRUE(m_app->wait_for("ai-done", 2));
    // A cancelled job ends with "ai-done" and no error event.
    EXPECT_EQ(m_app->names_without_chunks(), (std::vector<std::string> { "ai-model-ready", "ai-done", "ai-done" }));
}

TEST(StateFiles, ExistenceAndInvalidationAcrossModelFolders)
{
    TempDataHome home;
    // With neither this variable nor an active model, the folder in use is "default".
    unsetenv("MODEL_PATH");
    ai::set_active_model(std::nullopt);
    EXPECT_FALSE(ai::data_kv_exists(7, "ar"));
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "VarnoNovels" / "kv_cache" / "default"));
    // A language that would lead out of the folder is answered with false, not looked up as a
    // path.
    EXPECT_FALSE(ai::data_kv_exists(7, "../x"));

    auto root = ai::kv_cache_dir();
    // Per model folder, two files must go (novel 7's data states) and five must stay: two persona
    // states of the same novel, two data states of novel 8 and one trace state.
    std::vector<std::filesystem::path> gone, kept;
    for (auto model : { "m1", "m2" }) {
        std::filesystem::create_directories(root / model);
        for (auto lang : { "ar", "en" }) {
            gone.push_back(root / model / ("data__7__" + std::string(lang) + ".bin"));
            kept.push_back(root / model / ("persona__7__" + std::string(lang) + ".bin"));
            kept.push_back(root / model / ("data__8__" + std::string(lang) + ".bin"));
        }
        kept.push_back(root / model / "trace__style__ar.bin");
    }
    for (auto const& path : gone)
        std::ofstream(path) << "s";
    for (auto const& path : kept)
        std::ofstream(path) << "s";
    std::ofstream(root / "default" / "data__7__ar.bin") << "s";
    // No model is set up here, and the file counts as existing without a ".meta" record beside it.
    EXPECT_TRUE(ai::data_kv_exists(7, "ar"));
    // Existence is asked of the current folder alone, but the invalidation has to reach "m1" and
    // "m2" as well, or switching models would bring back stale states.
    ai::invalidate_data_kv(7);
    EXPECT_FALSE(ai::data_kv_exists(7, "ar"));
    for (auto const& path : gone)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (auto const& path : kept)
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    ai::invalidate_persona_kv(99); // nothing to delete
}
