#include "app/ButtonStamps.h"

#include <algorithm>
#include <cstdint>

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // Xlib's hooks; it defines min and max as macros
#undef min
#undef max

// GLFW's X11 access (glfw3native.h would also want the XRandR headers).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

ButtonStamps recorded;

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
WireToEvent previousPress = nullptr;
WireToEvent previousRelease = nullptr;
Display* hooked = nullptr;

// Xlib's conversion of a button event read off the wire, then its stamp
// recorded. The display is locked while Xlib reads, so no other thread
// meets the record.
Bool stampButton(Display* d, XEvent* event, xEvent* wire) {
    const bool press = (wire->u.u.type & 0x7f) == ButtonPress;
    const WireToEvent previous = press ? previousPress : previousRelease;
    const Bool kept = previous(d, event, wire);
    if (kept) recorded.record(event->xbutton.window, event->xbutton.button, press, event->xbutton.time);
    return kept;
}

// X numbers the buttons left 1, middle 2, right 3, the wheel 4 to 7, the
// rest from 8; GLFW left 0, right 1, middle 2, the rest from 3 (as GLFW's
// own event handling maps them). -1 for the wheel.
int glfwButtonOf(unsigned xButton) {
    switch (xButton) {
        case Button1: return GLFW_MOUSE_BUTTON_LEFT;
        case Button2: return GLFW_MOUSE_BUTTON_MIDDLE;
        case Button3: return GLFW_MOUSE_BUTTON_RIGHT;
        default: return xButton >= 8 ? int(xButton) - int(Button1) - 4 : -1;
    }
}

}  // namespace

void ButtonStamps::install(GLFWwindow* window) {
    Display* d = window ? glfwGetX11Display() : nullptr;
    if (!d || hooked == d) return;
    hooked = d;
    previousPress = XESetWireToEvent(d, ButtonPress, stampButton);
    previousRelease = XESetWireToEvent(d, ButtonRelease, stampButton);
}

long long ButtonStamps::take(GLFWwindow* window, int glfwButton, bool press) {
    if (!window || !hooked) return -1;
    return recorded.take(glfwGetX11Window(window), glfwButton, press);
}

void ButtonStamps::record(unsigned long window, unsigned xButton, bool press, unsigned long xTime) {
    const int button = glfwButtonOf(xButton);
    if (button < 0) return;
    const unsigned long time = xTime & 0xffffffffUL;
    // The server's clock runs on across its 32-bit wrap: the step from the
    // last stamp is taken modulo 2^32.
    if (unwrapped_ < 0) {
        unwrapped_ = (long long)time;
    } else {
        unwrapped_ += (long long)(int32_t(uint32_t(time - lastTime_)));
    }
    lastTime_ = time;
    stamps_.push_back({window, button, press, unwrapped_});
    if (stamps_.size() > kKept) stamps_.pop_front();
}

long long ButtonStamps::take(unsigned long window, int glfwButton, bool press) {
    const auto match = std::find_if(stamps_.begin(), stamps_.end(), [&](const Stamp& s) {
        return s.window == window && s.button == glfwButton && s.press == press;
    });
    if (match == stamps_.end()) return -1;
    const long long made = match->made;
    stamps_.erase(stamps_.begin(), match + 1);
    return made;
}
