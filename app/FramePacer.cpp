#include "app/FramePacer.h"

namespace zq {

void FramePacer::setRefreshRate(int hz) {
    if (hz <= 0) hz = kFallbackHz;
    period_ = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / hz;
}

FramePacer::Clock::time_point FramePacer::afterSwap(Clock::time_point now) {
    if (started_) {
        const Clock::time_point due = last_ + period_;
        // Back more than a quarter period early: the swap did not wait.
        if (now + period_ / 4 < due) {
            last_ = due;
            return due;
        }
    }
    started_ = true;
    last_ = now;
    return now;
}

}  // namespace zq
