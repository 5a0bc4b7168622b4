// The record of the display's stamps of button events: each event GLFW
// hands over takes the stamp recorded for it, in order, whatever was
// recorded for other windows, the wheel or events GLFW dropped; the
// server's 32-bit clock is followed across its wrap.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "app/ButtonStamps.h"

namespace {

constexpr unsigned long kWindow = 7, kOther = 9;
constexpr unsigned kLeft = 1, kMiddle = 2, kRight = 3, kWheelUp = 4;

}  // namespace

TEST(ButtonStampsTest, EachEventTakesItsOwnStampInOrder) {
    ButtonStamps s;
    s.record(kWindow, kLeft, true, 100);
    s.record(kOther, kLeft, true, 105);
    s.record(kWindow, kWheelUp, true, 108);
    s.record(kWindow, kLeft, false, 110);
    s.record(kWindow, kRight, true, 120);
    s.record(kWindow, kMiddle, true, 130);
    s.record(kWindow, kLeft, true, 140);
    EXPECT_EQ(s.size(), 6u) << "the wheel is not recorded";
    EXPECT_EQ(s.take(kWindow, GLFW_MOUSE_BUTTON_LEFT, true), 100);
    EXPECT_EQ(s.take(kWindow, GLFW_MOUSE_BUTTON_LEFT, false), 110) << "past the other window's press";
    EXPECT_EQ(s.take(kWindow, GLFW_MOUSE_BUTTON_MIDDLE, true), 130) << "the right press, handed nowhere, goes";
    EXPECT_EQ(s.take(kWindow, GLFW_MOUSE_BUTTON_RIGHT, true), -1) << "nothing recorded: no stamp";
    EXPECT_EQ(s.take(kWindow, GLFW_MOUSE_BUTTON_LEFT, true), 140) << "a miss takes nothing";
    EXPECT_EQ(s.size(), 0u);
}

TEST(ButtonStampsTest, TheServersClockIsFollowedAcrossItsWrap) {
    ButtonStamps s;
    s.record(kWindow, kLeft, true, 0xFFFFFFF0UL);
    s.record(kWindow, kLeft, false, 0x10UL);
    const long long press = s.take(kWindow, GLFW_MOUSE_BUTTON_LEFT, true);
    EXPECT_EQ(s.take(kWindow, GLFW_MOUSE_BUTTON_LEFT, false) - press, 0x20);
}

TEST(ButtonStampsTest, AnUnreadRecordIsBounded) {
    ButtonStamps s;
    for (unsigned long t = 0; t < 3 * ButtonStamps::kKept; ++t) s.record(kOther, kLeft, true, t);
    EXPECT_EQ(s.size(), ButtonStamps::kKept);
}
