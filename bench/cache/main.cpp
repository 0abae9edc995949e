// Time to the first token when the system state is built, loaded from its file, or already
// held in memory, with a system text of about 4,000 tokens. The three come in the same order in
// every round, since each needs the one before it (the state built is the one held, then
// loaded by a new worker); the ratios are medians of the rounds' own, loaded / built and held /
// built.
#include "bench.h"

#include "ai/jobs.h"
#include "ai/kv_cache.h"
#include "ai/worker.h"
#include "common/app_handle.h"
#include "common/tiny_gguf.h"
#include "platform/system_info.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace varno;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned threads = 2;
constexpr int rounds = 5;

// Stops each answer at its first piece and remembers when it came.
class FirstTokenApp final : public AppHandle {
public:
    void emit(std::string_view event, std::string) override
    {
        std::lock_guard lock(mutex);
        if (event == "ai-chunk" && !chunk) {
            chunk = Clock::now();
            // A cancel waits for the lock held while a chunk is emitted: send it from another thread.
            std::thread(ai::cancel_ai_jobs).detach();
        }
        if (event == "ai-done" || event == "ai-model-ready" || event == "ai-error" || event == "ai-model-error")
            finished = true;
        changed.notify_all();
    }
    void app_ready() override { }
    void wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished; });
        finished = false;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool finished { false };
    std::optional<Clock::time_point> chunk;
};

std::string system_text()
{
    std::string text = "You are the writing assistant of this novel. Here is what the author told you about it.\n";
    for (int i = 0; text.size() < 17000; ++i)
        text += "In chapter " + std::to_string(i) + " the ferryman counts the lanterns along the river and wonders "
            "who lit them, while the town council argues about the bridge. ";
    return text;
}

double first_token_ms(std::shared_ptr<FirstTokenApp> const& app, ai::AiJob job)
{
    {
        std::lock_guard lock(app->mutex);
        app->chunk.reset();
    }
    auto start = Clock::now();
    ai::submit_ai_job(std::move(job));
    app->wait();
    std::lock_guard lock(app->mutex);
    return app->chunk ? std::chrono::duration<double, std::milli>(*app->chunk - start).count() : -1;
}

void start_worker(std::shared_ptr<FirstTokenApp> const& app)
{
    ai::spawn_model_worker(app);
    app->wait();
}

void stop_worker()
{
    ai::unload_model();
}

}

int main()
{
    bench::ScratchFolder scratch("varno-bench-cache");
    auto const& dir = scratch.path();
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    auto model = dir / "bench.gguf";
    std::puts("writing an 8-layer, 512-wide model with the Qwen2 vocabulary...");
    testing::TinyModelOptions options;
    options.ending = testing::TinyEnding::Never;
    options.embedding_length = 512;
    options.block_count = 8;
    options.feed_forward_length = 1408;
    options.head_count = 8;
    options.head_count_kv = 2;
    options.real_vocabulary = true;
    if (!testing::write_tiny_gguf(model, options)) {
        std::puts("could not write the model");
        return 1;
    }
    setenv("MODEL_PATH", model.c_str(), 1);
    platform::install_system_info_queries({ .total_memory = {}, .processor_count = [] { return std::optional<unsigned>(threads); } });

    auto app = std::make_shared<FirstTokenApp>();
    ai::AiJob job;
    job.novel_id = 1;
    job.app = app;
    job.lang = "en";
    job.kind = ai::StateKind::Persona;
    job.system_text = system_text();
    job.user_text = "Suggest the next paragraph.";
    job.kv_file = ai::persona_kv_file_name(1, "en");

    std::vector<double> built, loaded, held;
    for (int round = 0; round < rounds; ++round) {
        start_worker(app);
        ai::invalidate_persona_kv(1);
        job.state_epoch = ai::state_epoch(); // texts read after the invalidation, as the builders stamp them
        built.push_back(first_token_ms(app, job)); // builds the state and writes its file
        held.push_back(first_token_ms(app, job));  // same key: the state is in memory
        stop_worker();
        start_worker(app);
        loaded.push_back(first_token_ms(app, job)); // a new worker reads the file
        stop_worker();
    }
    std::printf("threads %u, rounds %d (medians of time to first token, and of the rounds' ratios)\n", threads, rounds);
    std::printf("(a) built from scratch   %9.1f ms\n", bench::median(built));
    std::printf("(b) loaded from its file %9.1f ms   b/a %.3f\n", bench::median(loaded), bench::pair_of(loaded, built).ratio);
    std::printf("(c) already in memory    %9.1f ms   c/a %.3f\n", bench::median(held), bench::pair_of(held, built).ratio);
    return 0;
}
