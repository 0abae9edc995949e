#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <thread>

namespace varno::platform {
namespace {

// Work sent from another thread runs on the main thread, from its loop, even when no loop runs
// at the time (before the main loop starts, after it ends): never on the sending thread.
TEST(MainThread, WorkFromAnotherThreadWaitsForTheMainLoop)
{
    set_main_thread();
    auto const main_id = std::this_thread::get_id();
    std::atomic<bool> ran { false };
    std::thread::id ran_on;
    std::thread sender([&] {
        run_on_main([&] {
            ran_on = std::this_thread::get_id();
            ran = true;
        });
    });
    sender.join();
    EXPECT_FALSE(ran.load());

    for (int turn = 0; turn < 100 && !ran; ++turn)
        g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(ran.load());
    EXPECT_EQ(ran_on, main_id);

    // On the main thread itself the work runs at once.
    bool at_once = false;
    run_on_main([&] { at_once = true; });
    EXPECT_TRUE(at_once);
}

}
}
