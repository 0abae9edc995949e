#pragma once

#include <atomic>
#include <cstdint>

namespace varno::ai {

// Context sizes of the running worker, written once per successful start before any job can
// arrive and read without a lock by the job handler and the feeds.
inline std::atomic<std::uint64_t> N_CTX { 0 };
inline std::atomic<std::uint64_t> KB_LIMIT { 0 };        // N_CTX / 2: token cap of a data state
inline std::atomic<std::uint64_t> ONE_SHOT_BUDGET { 0 }; // N_CTX / 2: one-shot turn and answer
inline std::atomic<std::uint64_t> TRIM_THRESHOLD { 0 };  // 3 * N_CTX / 4

inline constexpr std::uint64_t gib = 1ull << 30;

// 12000 below 12 GiB of memory, 16000 below 24 GiB, else 24000.
constexpr std::uint64_t context_size_for_memory(std::uint64_t total_bytes)
{
    if (total_bytes < 12 * gib)
        return 12000;
    if (total_bytes < 24 * gib)
        return 16000;
    return 24000;
}

inline void publish_context_size(std::uint64_t n_ctx)
{
    N_CTX.store(n_ctx, std::memory_order_relaxed);
    KB_LIMIT.store(n_ctx / 2, std::memory_order_relaxed);
    ONE_SHOT_BUDGET.store(n_ctx / 2, std::memory_order_relaxed);
    TRIM_THRESHOLD.store(3 * n_ctx / 4, std::memory_order_relaxed);
}

}
