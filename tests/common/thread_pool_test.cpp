#include "common/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace varno {
namespace {

TEST(ThreadPool, RunsEveryTaskBeforeItEnds)
{
    std::atomic<int> done { 0 };
    {
        ThreadPool pool(3);
        for (int i = 0; i < 100; ++i)
            pool.submit([&done] { done.fetch_add(1); });
    }
    EXPECT_EQ(done.load(), 100);
}

TEST(ThreadPool, ATaskThatThrowsLeavesTheWorkerRunning)
{
    std::atomic<int> done { 0 };
    {
        ThreadPool pool(1);
        pool.submit([] { throw std::runtime_error("task failed"); });
        pool.submit([&done] { done.fetch_add(1); });
    }
    EXPECT_EQ(done.load(), 1);
}

TEST(ThreadPool, WaitIdleReturnsOnceTheQueuedAndRunningTasksAreDone)
{
    using namespace std::chrono;
    ThreadPool pool(2);
    std::atomic<int> done { 0 };
    std::atomic<bool> release { false };
    pool.submit([&] {
        while (!release.load())
            std::this_thread::sleep_for(milliseconds(1));
        done.fetch_add(1);
    });
    for (int i = 0; i < 10; ++i)
        pool.submit([&done] { done.fetch_add(1); });

    // A task still running keeps the pool busy until the deadline.
    EXPECT_FALSE(pool.wait_idle(steady_clock::now() + milliseconds(50)));
    release = true;
    EXPECT_TRUE(pool.wait_idle(steady_clock::now() + seconds(30)));
    EXPECT_EQ(done.load(), 11);
    // An idle pool answers at once, past deadline or not.
    EXPECT_TRUE(pool.wait_idle(steady_clock::now()));
}

TEST(ThreadPool, FinishCommandsWaitsForHeldWork)
{
    using namespace std::chrono;
    std::atomic<bool> release { false };
    std::atomic<bool> ended { false };
    std::thread writer([&] {
        FinishBeforeEnd const held;
        while (!release.load())
            std::this_thread::sleep_for(milliseconds(1));
        ended = true;
    });
    while (true) {
        // The writer holds its work once it has started; until then nothing is held.
        if (!finish_commands(steady_clock::now()))
            break;
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_FALSE(finish_commands(steady_clock::now() + milliseconds(50)));
    release = true;
    EXPECT_TRUE(finish_commands(steady_clock::now() + seconds(30)));
    EXPECT_TRUE(ended.load());
    writer.join();
}

// Caps the address space just above what the process uses, so that only a few workers' stacks
// fit, and starts a pool of many: 0 when the constructor reports the failure.
[[noreturn]] void start_pool_beyond_address_space()
{
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    auto used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    rlimit limit {};
    limit.rlim_cur = limit.rlim_max = used + (64u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(2);
    try {
        ThreadPool pool(1000);
    } catch (std::system_error const&) {
        std::_Exit(0);
    }
    std::_Exit(1);
}

TEST(ThreadPoolDeathTest, AWorkerThatCannotStartIsReportedAsAnError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_pool_beyond_address_space(), ::testing::ExitedWithCode(0), "");
}

}
}
