/*
 * Checks that posting to a CommandQueue never waits for the command being started. The first start
 * blocks the worker until the test sets release, while the test fills the queue and overfills it
 * by two. Both callbacks and the test share their state under one mutex.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "modules/CommandQueue.h"

using harnel::commands::CommandQueue;

TEST(CommandQueueTest, AStuckStartHoldsUpNoPost)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::vector<std::size_t> started;
    std::size_t dropped = 0;
    // Waits for the worker; the limit only keeps a broken build from hanging the suite.
    auto waitFor = [&](std::unique_lock<std::mutex>& lock, auto done) {
        return changed.wait_for(lock, std::chrono::seconds(30), done);
    };

    // Declared after the state its callbacks use, so it is destroyed before that state.
    CommandQueue queue(
        [&](std::size_t command) {
            std::unique_lock lock(mutex);
            started.push_back(command);
            changed.notify_all();
            waitFor(lock, [&] { return release; });
        },
        [&](std::size_t count) {
            std::lock_guard lock(mutex);
            dropped += count;
        });

    ASSERT_TRUE(queue.Post(100));
    {
        std::unique_lock lock(mutex);
        // Once the worker has taken 100 out, the whole capacity is free for the loop below.
        ASSERT_TRUE(waitFor(lock, [&] { return started.size() == 1; }));
    }
    // The worker is stuck in its first start: the queue still takes what fits.
    for (std::size_t i = 0; i < CommandQueue::kCapacity; ++i) EXPECT_TRUE(queue.Post(i)) << i;
    EXPECT_FALSE(queue.Post(98));
    EXPECT_FALSE(queue.Post(99));

    std::unique_lock lock(mutex);
    // Stays true, so the later starts return without blocking.
    release = true;
    changed.notify_all();
    ASSERT_TRUE(waitFor(lock, [&] { return started.size() == CommandQueue::kCapacity + 1; }));
    std::vector<std::size_t> expected{100};
    for (std::size_t i = 0; i < CommandQueue::kCapacity; ++i) expected.push_back(i);
    // Accepted commands start in the order posted, without 98 and 99.
    EXPECT_EQ(started, expected);
    EXPECT_EQ(dropped, 2u);
}
