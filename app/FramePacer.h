// FramePacer.h - keeps the frame loop to the display's refresh rate where the
// buffer swap does not.
//
// With a swap interval of 1 the swap waits for the display, and the loop runs
// at its refresh rate. Some displays never make it wait (virtual displays,
// remote desktops, some drivers): the loop would then draw as fast as it can
// and keep cores busy for frames nobody sees. After each swap, afterSwap()
// says when the next frame may begin: one refresh period after the previous
// frame's, when the swap came back more than a quarter period before that;
// otherwise at once (the swap did wait, or the frame took most of the period).
// A swap that waits comes back about one period after the last one, give or
// take the scheduler's jitter, which the quarter period covers: a display that
// paces the loop itself is not slowed down.
//
//   pacer.setRefreshRate(hz);   // the display's rate; <= 0 means unknown: 60
//   glfwSwapBuffers(window);
//   std::this_thread::sleep_until(pacer.afterSwap(Clock::now()));
#pragma once

#include <chrono>

namespace zq {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kFallbackHz = 60;

    void setRefreshRate(int hz);
    Clock::duration period() const { return period_; }

    // The time at which the next frame may begin, given the time the swap
    // returned; `now` itself when there is nothing to wait for.
    Clock::time_point afterSwap(Clock::time_point now);
    // Forgets the last frame (after frames that did not swap).
    void restart() { started_ = false; }

private:
    Clock::duration period_ = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / kFallbackHz;
    Clock::time_point last_{};
    bool started_ = false;
};

}  // namespace zq
