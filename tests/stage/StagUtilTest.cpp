// The stage option window's place: the view's top right corner, 2 pixels in,
// kept inside the view as far as the view's size allows.
#include <gtest/gtest.h>

#include <array>

#include "stage/StagUtil.h"

TEST(StagUtilTest, OptionWindowStaysInsideTheView) {
    struct Case {
        const char* what;
        std::array<int, 4> view;  // x, y, width, height
        int width, height;
        float x, y;
    };
    const Case cases[] = {
        {"start-up window", {217, 5, 928, 750}, 216, 150, 927, 7},
        {"exactly fits", {217, 5, 928, 750}, 216, 746, 927, 7},
        // The room is 116 high: the window moves up so its bottom stays in.
        {"too tall by four", {217, 5, 928, 120}, 216, 120, 927, 3},
        // It never moves above the top of the window.
        {"far too tall", {217, 5, 928, 100}, 216, 150, 927, 0},
        // Narrower than the window: its left edge stays in the view.
        {"too narrow", {217, 5, 100, 750}, 216, 150, 219, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::array<float, 2> at = StagUtil::optionWindowPos(c.view, c.width, c.height);
        EXPECT_EQ(at[0], c.x);
        EXPECT_EQ(at[1], c.y);
        if (c.height <= c.view[3] - 4) {
            EXPECT_GE(at[1], c.view[1] + 2);
            EXPECT_LE(at[1] + c.height, c.view[1] + c.view[3] - 2);
        }
    }
}
