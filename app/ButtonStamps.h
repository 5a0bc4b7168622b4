// ButtonStamps.h - when the display says each mouse button press and
// release was made.
//
// GLFW hands a window its button events when the frame loop polls for them,
// once a frame: at one to three frames a second the two presses of a double
// click reach the window up to a second apart although they were made 0.1 s
// apart. The X server stamps every event with the time it was made (in
// milliseconds on its own clock); GLFW does not pass the stamp on. install()
// hooks Xlib's reading of button events off the connection, so that each
// button event's stamp is recorded, in order, before GLFW takes the event
// from the queue; take() gives the stamp of the event GLFW hands over now.
// The stamps of two events tell how far apart they were made; the clock's
// origin means nothing. Without an X display nothing is recorded and take()
// answers -1.
//
//   ButtonStamps::install(glfwWindow);
//   long long made = ButtonStamps::take(glfwWindow, GLFW_MOUSE_BUTTON_LEFT, true);
#pragma once

#include <cstddef>
#include <deque>

struct GLFWwindow;

class ButtonStamps {
public:
    // Starts recording the stamps of the button events of the display of
    // `window` (once per process).
    static void install(GLFWwindow* window);
    // The stamp (ms) of the button event of `window` that GLFW hands over
    // now; -1 when it was not recorded.
    static long long take(GLFWwindow* window, int glfwButton, bool press);

    // The record behind them, callable without a display.
    struct Stamp {
        unsigned long window;  // the X window
        int button;            // GLFW's number
        bool press;
        long long made;        // ms, unwrapped from the server's 32 bits
    };
    // Records an event read off the connection: X's button number and its
    // 32-bit stamp, which wraps every 49.7 days. The wheel's buttons (4 to
    // 7), which GLFW turns into scrolling, are not recorded.
    void record(unsigned long window, unsigned xButton, bool press, unsigned long xTime);
    // The stamp of the first recorded event of `window` for this button and
    // change; the records before it, which GLFW handed nowhere, go with it.
    // -1 when none matches (none is then taken).
    long long take(unsigned long window, int glfwButton, bool press);
    size_t size() const { return stamps_.size(); }

    static constexpr size_t kKept = 256;  // more records drop the oldest

private:
    std::deque<Stamp> stamps_;
    unsigned long lastTime_ = 0;
    long long unwrapped_ = -1;
};
