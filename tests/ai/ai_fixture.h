#pragma once

#include "ai/jobs.h"
#include "ai/kv_cache.h"
#include "ai/model_path.h"
#include "ai/worker.h"
#include "common/temp_data_home.h"
#include "common/tiny_gguf.h"
#include "platform/system_info.h"
#include "recording_app.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace varno::testing {

inline constexpr std::uint64_t gib = 1ull << 30;

// A persona job of novel 1 in English, stamped as the builders stamp their jobs.
inline ai::AiJob test_job(std::shared_ptr<AppHandle> app, std::string user_text)
{
    ai::AiJob job;
    job.novel_id = 1;
    job.app = std::move(app);
    job.lang = "en";
    job.system_text = "You are a test.";
    job.user_text = std::move(user_text);
    job.kind = ai::StateKind::Persona;
    job.state_epoch = ai::state_epoch();
    return job;
}

// A fresh data folder, 16 GiB of memory and two processors for the worker; the worker is
// unloaded after each test.
class AiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_memory(16 * gib);
        unsetenv("MODEL_PATH");
        ai::set_active_model(std::nullopt);
    }

    void TearDown() override
    {
        ai::unload_model(); // waits until the worker has ended its jobs and freed the backend
        EXPECT_TRUE(ai::wait_for_backend_release(std::chrono::seconds(0)));
        unsetenv("MODEL_PATH");
        ai::set_active_model(std::nullopt);
        platform::install_system_info_queries({});
    }

    void set_memory(std::optional<std::uint64_t> bytes)
    {
        platform::install_system_info_queries({
            .total_memory = [bytes] { return bytes; },
            .processor_count = [] { return std::optional<unsigned>(2); },
        });
    }

    // Writes a tiny model into the temporary folder and points MODEL_PATH at it.
    std::filesystem::path use_model(TinyModelOptions const& options, std::string const& name = "tiny.gguf")
    {
        auto path = m_home.path() / name;
        EXPECT_TRUE(write_tiny_gguf(path, options));
        setenv("MODEL_PATH", path.c_str(), 1);
        return path;
    }

    // Starts a worker and waits for "ai-model-ready".
    void load(TinyModelOptions const& options)
    {
        use_model(options);
        ai::spawn_model_worker(m_app);
        ASSERT_TRUE(m_app->wait_for("ai-model-ready")) << "model did not load";
    }

    ai::AiJob one_shot_job(std::string user_text = "hello") { return test_job(m_app, std::move(user_text)); }

    TempDataHome m_home;
    std::shared_ptr<RecordingApp> m_app { std::make_shared<RecordingApp>() };
};

}
