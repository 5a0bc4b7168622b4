// WindowCover.h - another program's window laid over a GLFW window and taken
// away again, as when a user drags a window across it. The X server keeps
// nothing of what was covered: it asks the window to paint the uncovered
// part again (an Expose event, GLFW's window refresh), and until the window
// does, the cover's pixels stay on screen.
//
//   ASSERT_TRUE(support::WindowCover::coverAndUncover(window, 0xff00ff));
#pragma once

struct GLFWwindow;

namespace support {

class WindowCover {
public:
    // Maps a window of one colour (0xRRGGBB on a 24-bit display) over the
    // whole of `window`, lets the server paint it, and destroys it; returns
    // once GLFW has handled the events that caused. False without an X display.
    static bool coverAndUncover(GLFWwindow* window, unsigned long colour);
};

}  // namespace support
