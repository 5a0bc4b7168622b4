// When the caret of an active text field changes: shown for 0.8 s of each
// 1.2 s once its timer passes 0, and a change due once the time since the
// last frame reaches the next one.
#include <gtest/gtest.h>

#include "app/CaretBlink.h"

TEST(CaretBlinkTest, ShownWhileTypingAndForTheFirstPartOfEachPeriod) {
    const struct {
        float timer;
        bool shown;
    } cases[] = {{-0.3f, true}, {0.0f, true},  {0.5f, true},  {0.8f, true},  {0.81f, false},
                 {1.19f, false}, {1.21f, true}, {2.0f, true},  {2.01f, false}, {3.59f, false}};
    for (const auto& c : cases) EXPECT_EQ(zq::caretShown(c.timer), c.shown) << c.timer;
}

TEST(CaretBlinkTest, AChangeIsDueOnceTheTimeSinceTheLastFramePassesTheNextOne) {
    const struct {
        float timer;
        double elapsed;
        bool due;
    } cases[] = {
        {-0.3f, 0.5, false}, {-0.3f, 1.2, true},  // just typed: first hidden past 0.8
        {0.5f, 0.2, false},  {0.5f, 0.31, true},  // shown: hidden past 0.8
        {0.9f, 0.2, false},  {0.9f, 0.31, true},  // hidden: shown again at 1.2
        {2.5f, 0.69, false}, {2.5f, 0.71, true},  // a later period
        {0.5f, 0.8, true},                        // two changes passed: the caret looks the same, but was missed
    };
    for (const auto& c : cases) EXPECT_EQ(zq::caretChangeDue(c.timer, c.elapsed), c.due) << c.timer << " + " << c.elapsed;
    // Frame by frame at 60 Hz, a change is due exactly when the next frame
    // would show the caret otherwise.
    const double frame = 1.0 / 60;
    for (float t = -0.3f; t < 5.0f; t += 0.005f)
        EXPECT_EQ(zq::caretChangeDue(t, frame), zq::caretShown(t) != zq::caretShown(float(t + frame))) << t;
}
