#include <gtest/gtest.h>

#include <chrono>

#include "app/FramePacer.h"

namespace {

using zq::FramePacer;
using Clock = FramePacer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr Clock::duration hz(int rate) { return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / rate; }

TEST(FramePacerTest, PeriodFollowsTheRefreshRate) {
    const struct {
        int rate;
        Clock::duration period;
    } cases[] = {{60, hz(60)}, {144, hz(144)}, {75, hz(75)}, {0, hz(60)}, {-5, hz(60)}};
    for (const auto& c : cases) {
        FramePacer p;
        p.setRefreshRate(c.rate);
        EXPECT_EQ(p.period(), c.period) << c.rate;
    }
    EXPECT_EQ(FramePacer().period(), hz(60));
}

// A swap that returns at once: each frame begins one period after the last,
// also when the sleeps overshoot (no drift), so 100 frames take 100 periods.
TEST(FramePacerTest, SwapThatDoesNotWaitIsPacedToThePeriod) {
    FramePacer p;
    p.setRefreshRate(60);
    const Clock::time_point t0{};
    Clock::time_point start = t0;
    EXPECT_EQ(p.afterSwap(start + milliseconds(3)), start + milliseconds(3));  // the first frame never waits
    start += milliseconds(3);
    for (int k = 1; k <= 100; ++k) {
        const Clock::time_point wake = p.afterSwap(start + milliseconds(3));
        ASSERT_EQ(wake, t0 + milliseconds(3) + k * hz(60)) << k;
        start = wake + microseconds(400);  // the sleep ends a little late
    }
}

// A swap that waits for the display returns about one period after the last
// one, with some jitter either way: the pacer never adds a wait of its own.
TEST(FramePacerTest, SwapThatWaitsIsNeverSlowedDown) {
    FramePacer p;
    p.setRefreshRate(60);
    const Clock::time_point t0{};
    const microseconds jitter[] = {microseconds(0), microseconds(900), microseconds(-700), microseconds(1500),
                                   microseconds(-1500), microseconds(100)};
    for (int k = 0; k < 60; ++k) {
        const Clock::time_point back = t0 + k * hz(60) + jitter[k % 6];
        EXPECT_EQ(p.afterSwap(back), back) << k;
    }
}

TEST(FramePacerTest, LongFrameOrRestartBeginsTheCountAfresh) {
    FramePacer p;
    p.setRefreshRate(60);
    const Clock::time_point t0{};
    p.afterSwap(t0);
    const Clock::time_point slow = t0 + milliseconds(40);  // a frame longer than the period
    EXPECT_EQ(p.afterSwap(slow), slow);
    EXPECT_EQ(p.afterSwap(slow + milliseconds(2)), slow + hz(60));  // counted from the slow frame

    p.restart();  // frames without a swap came between
    const Clock::time_point back = slow + milliseconds(20);
    EXPECT_EQ(p.afterSwap(back), back);
    EXPECT_EQ(p.afterSwap(back + milliseconds(1)), back + hz(60));
}

}  // namespace
