#include "app/CaretBlink.h"

#include <cmath>

namespace zq {

namespace {

constexpr float kPeriod = 1.2f;
constexpr float kShownFor = 0.8f;

}  // namespace

bool caretShown(float timer) { return timer <= 0.0f || std::fmod(timer, kPeriod) <= kShownFor; }

bool caretChangeDue(float timer, double elapsed) {
    // The timer at which the caret next changes: hidden past kShownFor of a
    // period, shown again at the period's end.
    float next = kShownFor;
    if (timer > 0.0f) {
        const float phase = std::fmod(timer, kPeriod);
        next = timer - phase + (phase <= kShownFor ? kShownFor : kPeriod);
    }
    return double(timer) + elapsed > double(next);
}

}  // namespace zq
