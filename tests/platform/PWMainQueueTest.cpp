// The main thread's task queue: tasks posted from any thread run on the
// draining thread in the order posted, keep what they capture alive until
// they have run, and a waiter learns of a post without polling.
#include "PWMainQueue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(PWMainQueueTest, RunsTasksOnTheDrainingThreadInTheOrderPosted) {
    PWMainQueue queue;
    // A plain vector is enough, without a lock: the tasks only run inside drain(), on this thread,
    // after the poster has been joined.
    std::vector<int> ran;
    std::thread::id drainer = std::this_thread::get_id();
    bool onDrainer = true;
    std::thread poster([&] {
        for (int i = 0; i < 100; i++)
            queue.post([&, i] {
                ran.push_back(i);
                onDrainer = onDrainer && std::this_thread::get_id() == drainer;
            });
    });
    // Joining first makes the counts below exact, as all 100 posts are done by then.
    poster.join();
    EXPECT_EQ(queue.size(), 100u);
    EXPECT_EQ(queue.drain(), 100u);
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; i++) EXPECT_EQ(ran[size_t(i)], i);
    EXPECT_TRUE(onDrainer);
    EXPECT_EQ(queue.size(), 0u);
}

TEST(PWMainQueueTest, ATaskPostedByARunningTaskWaitsForTheNextDrain) {
    PWMainQueue queue;
    int second = 0;
    // The outer task posts while drain() is running. Each drain covers only what was queued when
    // it began, so a task that keeps posting cannot hold the main thread forever.
    queue.post([&] { queue.post([&] { second++; }); });
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(second, 1);
}

TEST(PWMainQueueTest, APostedTaskKeepsWhatItCapturesAliveUntilItHasRun) {
    std::weak_ptr<int> watch;
    {
        PWMainQueue queue;
        {
            auto object = std::make_shared<int>(7);
            watch = object;
            // The copy inside the task is the only owner once this block ends.
            queue.post([object] { EXPECT_EQ(*object, 7); });
        }
        EXPECT_FALSE(watch.expired());
        queue.drain();
        // The drain must also destroy the tasks it ran, while the queue itself lives on.
        EXPECT_TRUE(watch.expired());

        // A task never run lets go when the queue is destroyed.
        auto object = std::make_shared<int>(8);
        // The local pointer dies before the queue does, being declared later, so the queued task
        // is the last owner until the queue goes.
        watch = object;
        queue.post([object] {});
    }
    EXPECT_TRUE(watch.expired());
}

TEST(PWMainQueueTest, WaitForTaskReturnsOnAPostOrAtItsDeadline) {
    PWMainQueue queue;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.waitForTask(0.05));
    // Five milliseconds of slack below the 50 asked for allow for differences in timing.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

    std::atomic<bool> posted{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Set before the post, so a wait that returns true because of that post must find it true.
        // A wait that woke too early would fail the check.
        posted = true;
        queue.post([] {});
    });
    EXPECT_TRUE(queue.waitForTask(30));
    EXPECT_TRUE(posted);
    poster.join();
    // A task already queued: at once.
    EXPECT_TRUE(queue.waitForTask(0));
    // Waiting takes nothing off the queue: after two successful waits the one task is still there.
    EXPECT_EQ(queue.drain(), 1u);
}

TEST(PWMainQueueTest, ManyPostersOneDrainerLoseNothing) {
    PWMainQueue queue;
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; t++)
        posters.emplace_back([&] {
            for (int i = 0; i < 500; i++) queue.post([&] { ran++; });
        });
    int drained = 0;
    // The time limit turns a lost task into a failed count instead of a test that hangs.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (drained < 2000 && std::chrono::steady_clock::now() < end) {
        queue.waitForTask(0.01);
        drained += int(queue.drain());
    }
    for (auto &t : posters) t.join();
    // After the joins nothing more can be posted, so this last drain collects whatever was left if
    // the loop ran out of time.
    drained += int(queue.drain());
    EXPECT_EQ(drained, 2000);
    EXPECT_EQ(ran.load(), 2000);
}
