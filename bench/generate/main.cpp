// Prompt evaluation and generation speed through the model worker, next to a bare llama.cpp
// loop on the same model file, threads and sampler chain. Both sides do the same work: the
// prompt figure runs from before tokenising to the state file saved (the worker builds and saves
// a data state, as priming a novel does; the bare loop tokenises, decodes and saves the same
// way). Both models stay loaded; after one warm-up round each, the rounds alternate which side
// goes first, and each figure is the median of the rounds' ratios worker / bare.
#include "bench.h"

#include "ai/context_size.h"
#include "ai/generation.h"
#include "ai/jobs.h"
#include "ai/kv_cache.h"
#include "ai/worker.h"
#include "common/app_handle.h"
#include "common/tiny_gguf.h"
#include "common/utf8.h"
#include "platform/system_info.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace varno;
using Clock = std::chrono::steady_clock;

namespace {

// Bare sets this count on its context, and main reports it as the processor count, so both sides
// are given the same figure.
constexpr unsigned threads = 2;
// Caps both sides: the worker's job is cancelled at this many chunks, and the bare loop stops at
// this many pieces.
constexpr std::size_t generated_tokens = 64;
constexpr int rounds = 5;

// Times the worker's events; stops generation after `generated_tokens` pieces.
class TimingApp final : public AppHandle {
public:
    // Times are stamped here, under the lock, rather than when wait() wakes, so the wake-up delay
    // of the main thread stays out of the figures. Chunks leave `finished` alone; only the events
    // that end a step set it.
    void emit(std::string_view event, std::string payload) override
    {
        std::lock_guard lock(mutex);
        auto now = Clock::now();
        if (event == "ai-chunk") {
            if (chunks++ == 0)
                first_chunk = now;
            // A cancel waits for the lock held while a chunk is emitted: send it from another thread.
            if (chunks == generated_tokens)
                std::thread(ai::cancel_ai_jobs).detach();
        } else if (event == "ai-done") {
            done = now;
            finished = true;
        } else if (event == "data-primed") {
            primed = now;
            // The payload must begin with a decimal token count, since std::stoull throws on
            // anything else.
            primed_tokens = std::stoull(payload);
            finished = true;
        } else if (event == "ai-model-ready") {
            finished = true;
        }
        changed.notify_all();
    }
    void app_ready() override { }
    void wait()
    {
        // The flag keeps an event that comes before the wait, so nothing is lost if the step ends
        // first. It is cleared on the way out and holds one completion only, so each submitted job
        // needs one wait() of its own before the next.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished; });
        finished = false;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool finished { false };
    std::size_t chunks { 0 };
    std::uint64_t primed_tokens { 0 };
    Clock::time_point first_chunk, done, primed;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string long_context()
{
    std::string text;
    // The size is tested before each sentence is added, so the text ends at or just past 4000
    // bytes. Ten sentences of 72 bytes and forty-five of 73 give 720 + 3285 = 4005, chapters 0 to
    // 54. Both sides use this same text.
    for (int i = 0; text.size() < 4000; ++i)
        text += "Chapter " + std::to_string(i) + ": the river keeps its secrets, and the town keeps its silence. ";
    return text;
}

// Both round() methods fill this by position, prompt first, so swapping the fields would swap the
// figures without a compile error.
struct Rates {
    double prompt_tokens_per_second;
    double generated_tokens_per_second;
};

// The worker with the model loaded once; each round primes a new novel (a new state, built and
// saved to its file) and generates one answer from it.
class Worker {
public:
    explicit Worker(std::filesystem::path const& model)
        : m_app(std::make_shared<TimingApp>())
    {
        // Set before the worker is spawned, so that the path is already in the environment when it
        // starts.
        setenv("MODEL_PATH", model.c_str(), 1);
        ai::spawn_model_worker(m_app);
        // Takes up the ai-model-ready event; left pending, it would make the first round's wait
        // return before its prompt was primed.
        m_app->wait();
    }
    ~Worker()
    {
        ai::unload_model();
    }

    Rates round(int number)
    {
        ai::AiJob prime;
        // A different id each round, 1000 for the warm-up and 1001 to 1005 after it, so no round
        // asks for a novel primed by an earlier one.
        prime.novel_id = 1000 + number;
        prime.app = m_app;
        prime.lang = "en";
        prime.kind = ai::StateKind::Data;
        prime.system_text = "You are a benchmark.";
        prime.system_context = long_context();
        prime.kv_file = ai::data_kv_file_name(*prime.novel_id, prime.lang);
        auto start = Clock::now();
        ai::submit_ai_job(prime);
        m_app->wait();
        double prompt = m_app->primed_tokens / seconds(m_app->primed - start);

        // The same novel, context and state file as the priming job, with only the user's text
        // added.
        ai::AiJob turn = prime;
        turn.user_text = "Write the next paragraph.";
        // The count must start from zero for each answer: otherwise emit() would neither stamp a
        // new first chunk nor meet its test for equality with the limit, and no cancel would be
        // sent.
        m_app->chunks = 0;
        ai::submit_ai_job(turn);
        m_app->wait();
        // The clock starts at the first chunk, so that chunk is not counted: 64 chunks in 3.2 s
        // make 63 / 3.2, about 19.7 a second. The real count is used because chunks may still
        // arrive before the cancel takes effect.
        double generated = (m_app->chunks - 1) / seconds(m_app->done - m_app->first_chunk);
        return { prompt, generated };
    }

private:
    std::shared_ptr<TimingApp> m_app;
};

// The bare loop: llama.cpp calls only, the model and context made once.
class Bare {
public:
    Bare(std::filesystem::path const& model_path, std::filesystem::path dir)
        : m_dir(std::move(dir))
    {
        m_model = llama_model_load_from_file(model_path.c_str(), llama_model_default_params());
        auto params = llama_context_default_params();
        // An unknown memory total counts as 0 bytes here.
        params.n_ctx = static_cast<std::uint32_t>(ai::context_size_for_memory(platform::total_memory_bytes().value_or(0)));
        params.n_batch = 2048;
        params.n_threads = threads;
        params.n_threads_batch = std::min<int>(params.n_threads_batch, threads);
        m_context = llama_init_from_model(m_model, params);
        m_vocab = llama_model_get_vocab(m_model);
    }
    ~Bare()
    {
        // The context refers to the model, so it is freed first.
        llama_free(m_context);
        llama_model_free(m_model);
    }

    Rates round(int number)
    {
        // Empties the previous round's cells before the clock starts, as the positions below begin
        // at 0 again.
        llama_memory_clear(llama_get_memory(m_context), true);
        auto start = Clock::now();
        auto tokens = ai::tokenize(m_model, "<|im_start|>system\nYou are a benchmark.\n\n" + long_context() + "<|im_end|>\n");
        ai::LlamaBatch owned_batch(512);
        llama_batch& batch = owned_batch.get();
        for (std::size_t done = 0; done < tokens.size();) {
            // Slices of at most 512 tokens, the capacity of the batch: a prompt of 1200 would go
            // as 512, 512 and 176.
            std::size_t size = std::min<std::size_t>(512, tokens.size() - done);
            batch.n_tokens = static_cast<int>(size);
            for (std::size_t i = 0; i < size; ++i) {
                batch.token[i] = tokens[done + i];
                batch.pos[i] = static_cast<llama_pos>(done + i);
                batch.n_seq_id[i] = 1;
                batch.seq_id[i][0] = 0;
                // Asks for logits at the very last prompt token only; with 1200 tokens that is
                // done = 1024, i = 175.
                batch.logits[i] = done + i + 1 == tokens.size();
            }
            llama_decode(m_context, batch);
            done += size;
        }
        // llama_decode may return before the computation ends, so this waits for it and keeps it
        // inside the prompt time.
        llama_synchronize(m_context);
        auto const state = (m_dir / ("bare-" + std::to_string(number) + ".bin")).string();
        llama_state_save_file(m_context, state.c_str(), tokens.data(), tokens.size());
        double prompt = tokens.size() / seconds(Clock::now() - start);

        auto turn = ai::tokenize(m_model, "<|im_start|>user\nWrite the next paragraph.<|im_end|>\n<|im_start|>assistant\n");
        ai::LlamaBatch owned_one(static_cast<std::int32_t>(turn.size()));
        llama_batch& one = owned_one.get();
        one.n_tokens = static_cast<int>(turn.size());
        for (std::size_t i = 0; i < turn.size(); ++i) {
            one.token[i] = turn[i];
            // Positions go on where the prompt stopped, so the turn follows it in sequence 0.
            one.pos[i] = static_cast<llama_pos>(tokens.size() + i);
            one.n_seq_id[i] = 1;
            one.seq_id[i][0] = 0;
            one.logits[i] = i + 1 == turn.size();
        }
        llama_decode(m_context, one);

        // A new chain each round, so no sampler state carries over from the last one.
        auto chain = ai::make_sampler_chain(m_model);
        ai::LlamaBatch owned_next(1);
        llama_batch& next = owned_next.get();
        Utf8Stream stream;
        std::size_t pieces = 0;
        llama_pos pos = static_cast<llama_pos>(tokens.size() + turn.size());
        Clock::time_point first;
        while (pieces < generated_tokens) {
            // Index -1 reads the last logits computed: those of the turn's final token at first,
            // then those of the token decoded at the end of each pass.
            llama_token token = llama_sampler_sample(chain.get(), m_context, -1);
            if (llama_vocab_is_eog(m_vocab, token))
                break;
            char piece[256];
            int n = llama_token_to_piece(m_vocab, token, piece, sizeof piece, 0, true);
            // Counts pieces of text, not tokens: when the stream hands back nothing, the token is
            // still decoded but neither counted nor used to start the clock.
            if (!stream.push(std::string_view(piece, n > 0 ? n : 0)).empty() && pieces++ == 0)
                first = Clock::now();
            next.n_tokens = 1;
            next.token[0] = token;
            // With 1200 prompt tokens and a turn of 20, the first generated token takes position
            // 1220.
            next.pos[0] = pos++;
            next.n_seq_id[0] = 1;
            next.seq_id[0][0] = 0;
            next.logits[0] = 1;
            llama_decode(m_context, next);
        }
        double generated = (pieces - 1) / seconds(Clock::now() - first);
        return { prompt, generated };
    }

private:
    std::filesystem::path m_dir;
    llama_model* m_model = nullptr;
    llama_context* m_context = nullptr;
    llama_vocab const* m_vocab = nullptr;
};

using bench::median;

}


int main()
{
    llama_log_set([](ggml_log_level, char const*, void*) { }, nullptr); // the figures only
    bench::ScratchFolder scratch("varno-bench-generate");
    auto const& dir = scratch.path();
    auto model = dir / "bench.gguf";
    std::puts("writing an 8-layer, 512-wide model with the Qwen2 vocabulary...");
    testing::TinyModelOptions options;
    options.ending = testing::TinyEnding::Never;
    options.embedding_length = 512;
    options.block_count = 8;
    options.feed_forward_length = 1408;
    // 512 / 8 gives 64 values a head, and with 2 key-value heads each is shared by 4 query heads.
    options.head_count = 8;
    options.head_count_kv = 2;
    options.real_vocabulary = true;
    if (!testing::write_tiny_gguf(model, options)) {
        std::puts("could not write the model");
        return 1;
    }
    // Installed before the worker is made, so the processor count is already in place when it
    // starts.
    platform::install_system_info_queries({ .total_memory = {}, .processor_count = [] { return std::optional<unsigned>(threads); } });

    // The worker's state files go to a data folder of the benchmark's own.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    llama_backend_init();
    {
        Worker worker(model);
        Bare bare(model, dir);
        worker.round(0);   // warm-up, alike
        bare.round(0);
        std::vector<double> prompt_ratios, generation_ratios, worker_prompt, bare_prompt, worker_gen, bare_gen;
        for (int r = 1; r <= rounds; ++r) {
            Rates w {}, b {};
            // The worker goes first in rounds 1, 3 and 5, the bare loop in 2 and 4, so neither
            // always runs on the machine as the other left it.
            if (r % 2) {
                w = worker.round(r);
                b = bare.round(r);
            } else {
                b = bare.round(r);
                w = worker.round(r);
            }
            std::printf("round %d: prompt %.1f / %.1f tok/s, generation %.1f / %.1f tok/s (worker / bare)\n", r,
                w.prompt_tokens_per_second, b.prompt_tokens_per_second, w.generated_tokens_per_second,
                b.generated_tokens_per_second);
            // Dividing within a round cancels a slowdown that hits both sides alike: 90 / 100 and
            // 45 / 50 both give 0.9. The median of these need not equal the quotient of the two
            // medians printed beside it.
            prompt_ratios.push_back(w.prompt_tokens_per_second / b.prompt_tokens_per_second);
            generation_ratios.push_back(w.generated_tokens_per_second / b.generated_tokens_per_second);
            worker_prompt.push_back(w.prompt_tokens_per_second);
            bare_prompt.push_back(b.prompt_tokens_per_second);
            worker_gen.push_back(w.generated_tokens_per_second);
            bare_gen.push_back(b.generated_tokens_per_second);
        }
        std::printf("threads %u, generated pieces %zu, %d interleaved rounds (medians)\n", threads, generated_tokens, rounds);
        std::printf("prompt evaluation  worker %9.1f tok/s   bare %9.1f tok/s   ratio %.3f\n", median(worker_prompt),
            median(bare_prompt), median(prompt_ratios));
        std::printf("generation         worker %9.1f tok/s   bare %9.1f tok/s   ratio %.3f\n", median(worker_gen),
            median(bare_gen), median(generation_ratios));
    }
    // The block above has closed, so the destructors of bare and then worker have run before the
    // backend is freed.
    llama_backend_free();
    return 0;
}
