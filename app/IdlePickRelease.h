// IdlePickRelease.h - whether an idle window may free a mode's pick pictures.
// The first input after the pause draws them again before anything hears of
// it, so the pictures go only when that costs little: when they show the
// scene as it stands, no gesture is under way, and the mode's last pick
// passes took at most `budget` seconds, finished on the GL side. A scene
// whose passes take longer keeps its pictures, and the first input after a
// pause does not wait for them. A mode's first passes are not timed: they
// also pay the GL driver's one-time set-up (with a cold shader cache, many
// times the passes' own cost); until passes have been timed the pictures
// may go, and the passes that draw them again are timed.
#pragma once

#include <chrono>

namespace zq {
struct FrameBuffer;
}

class IdlePickRelease {
public:
    // Two frames at 60 Hz; the tests change it.
    static double budget;

    // Call around a mode's pick passes: end() waits for the GL side to finish
    // them (the frame reads a texel back from them next anyway) and keeps
    // their time, except the first time.
    void begin() { start = std::chrono::steady_clock::now(); }
    void end();

    // Frees a mode's two pictures when they are there and an idle window
    // may free them now (see above).
    void release(zq::FrameBuffer& a, zq::FrameBuffer& b);
    // Whether they were freed since they were last drawn; true once, for the
    // pass that draws them again.
    bool takeRestore();
    bool released() const { return freed; }

private:
    bool allowed() const;

    std::chrono::steady_clock::time_point start{};
    double seconds = 0;
    bool first = true;
    bool freed = false;
};
