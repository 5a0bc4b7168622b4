// ScreenGrab.h - what the X server shows of a GLFW window: its pixels as they
// are on screen (XGetImage), not as its GL context last drew them. A test
// that must see what a user sees (a frame drawn and shown, a window painted
// again after it was uncovered) reads them here.
//
//   support::ScreenGrab shot;
//   ASSERT_TRUE(shot.take(window));
//   const auto [r, g, b] = shot.at(10, 20);
#pragma once

#include <array>
#include <vector>

struct GLFWwindow;

namespace support {

class ScreenGrab {
public:
    // Reads the whole window; false when there is no X display or the
    // window cannot be read (not mapped).
    bool take(GLFWwindow* window);
    // The RGB of window pixel (x, y), origin top left; black outside.
    std::array<unsigned char, 3> at(int x, int y) const;
    // The pixels that differ from another grab of the same size (all of
    // them when the sizes differ).
    long differing(const ScreenGrab& other) const;
    // The pixels of the rectangle (x, y, width, height) that have the colour.
    long count(int x, int y, int width, int height, std::array<unsigned char, 3> colour) const;

    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // rows from the top, 3 bytes a pixel
};

}  // namespace support
