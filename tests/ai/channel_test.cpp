/*
 * Checks the blocking and closing rules of a job channel that holds two jobs. Sends and receives
 * wait on each other across threads, and moving one end into a short-lived variable is how a test
 * drops that end. Jobs are told apart by user_text alone, which also shows that they arrive in
 * sending order.
 */
#include "ai/jobs.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace varno;

namespace {

ai::AiJob job_named(std::string text)
{
    ai::AiJob job;
    job.user_text = std::move(text);
    return job;
}

}

TEST(JobChannel, ThirdSendWaitsForRoom)
{
    auto [sender, receiver] = ai::make_job_channel(2);
    auto a = job_named("a"), b = job_named("b"), c = job_named("c");
    ASSERT_TRUE(sender.send(a));
    ASSERT_TRUE(sender.send(b));
    std::atomic<bool> third_sent { false };
    std::thread third([&] {
        third_sent = sender.send(c);
    });
    // Gives the thread time to reach its send; if it starts late, the flag is still false and the
    // check below holds anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(third_sent.load());
    EXPECT_EQ(receiver.queued(), 2u);
    // Frees the slot that the third send waits for, so it has to come before the join, which would
    // otherwise never return.
    EXPECT_EQ(receiver.receive()->user_text, "a");
    third.join();
    EXPECT_TRUE(third_sent.load());
    EXPECT_EQ(receiver.receive()->user_text, "b");
    EXPECT_EQ(receiver.receive()->user_text, "c");
}

TEST(JobChannel, DrainsQueuedJobsThenReportsClosed)
{
    auto [sender, receiver] = ai::make_job_channel(2);
    auto a = job_named("a"), b = job_named("b");
    ASSERT_TRUE(sender.send(a));
    ASSERT_TRUE(sender.send(b));
    { auto dropped = std::move(sender); }
    EXPECT_EQ(receiver.receive()->user_text, "a");
    EXPECT_EQ(receiver.receive()->user_text, "b");
    EXPECT_FALSE(receiver.receive().has_value());
}

TEST(JobChannel, SendFailsWhenReceiverIsGoneAndKeepsTheJob)
{
    auto channel = ai::make_job_channel(2);
    auto sender = std::move(channel.first);
    { auto receiver = std::move(channel.second); }
    auto a = job_named("a");
    EXPECT_FALSE(sender.send(a));
    // The job is passed as an lvalue, so a failed send must not have moved its text away.
    EXPECT_EQ(a.user_text, "a");
}

TEST(JobChannel, ReceiveWaitsUntilASenderDrops)
{
    auto [sender, receiver] = ai::make_job_channel(2);
    std::thread closer([s = std::move(sender)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        auto dropped = std::move(s);
    });
    EXPECT_FALSE(receiver.receive().has_value());
    closer.join();
}
