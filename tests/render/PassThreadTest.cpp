// Tests of the render pass worker: jobs run one at a time on one thread,
// waitIdle waits for them, and shutdown (or destruction) finishes what was
// posted and joins, so no worker outlives its owner.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "render/PassThread.h"

namespace {

TEST(PassThreadTest, RunsJobsOnOneWorkerThreadAndWaitsForThem) {
    PassThread t;
    EXPECT_FALSE(t.running());
    std::thread::id first, second;
    t.post([&] { first = std::this_thread::get_id(); });
    t.waitIdle();
    t.post([&] { second = std::this_thread::get_id(); });
    t.waitIdle();
    EXPECT_TRUE(t.running());
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(first, second);
}

TEST(PassThreadTest, ShutdownFinishesThePostedJobAndJoins) {
    std::atomic<int> ran{0};
    PassThread t;
    t.post([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++ran;
    });
    t.shutdown();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(t.running());
    // A job after a shutdown starts a fresh worker.
    t.post([&] { ++ran; });
    t.waitIdle();
    EXPECT_EQ(ran, 2);
}

TEST(PassThreadTest, DestructionJoinsARunningJob) {
    std::atomic<bool> done{false};
    {
        PassThread t;
        t.post([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            done = true;
        });
    }
    EXPECT_TRUE(done);
}

TEST(PassThreadTest, AThrowingJobLeavesTheWorkerServing) {
    PassThread t;
    std::atomic<int> ran{0};
    t.post([] { throw std::runtime_error("pass failed"); });
    t.waitIdle();
    t.post([&] { ++ran; });
    t.waitIdle();
    EXPECT_EQ(ran, 1);
}

}  // namespace
