#pragma once

#include "ai/context_size.h"
#include "ai/generation.h"
#include "ai/job_end.h"
#include "common/temp_data_home.h"
#include "common/tiny_gguf.h"
#include "recording_app.h"

#include <gtest/gtest.h>
#include <ostream>

namespace varno::ai {

inline void PrintTo(JobEnd const& end, std::ostream* out)
{
    *out << "{kind " << static_cast<int>(end.kind) << ", error " << job_error_code(end.error) << ", sys_len "
         << end.sys_len << "}";
}

}

namespace varno::testing {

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
class LlamaSessionTest : public ::testing::Test {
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

