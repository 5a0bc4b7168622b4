#include "support/XInput.h"

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// GLFW's X11 access (glfw3native.h would also want the XRandR headers).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace support {

namespace {

bool buttons[8] = {};
std::set<int> keys;
// When the server had taken each key's last press. GLFW drops a key press
// whose X time (in milliseconds) equals that of the key's previous press,
// taking it for a copy made by the input method: presses of one key are kept
// apart. The time is read once the server has the press (after the sync), as
// a loaded server may stamp it later than it was sent.
std::map<int, std::chrono::steady_clock::time_point> lastPress;
constexpr auto kPressGap = std::chrono::milliseconds(3);
bool pollsHeld = false;

// X numbers the buttons left 1, middle 2, right 3; GLFW left 0, right 1, middle 2.
unsigned xButton(int glfwButton) {
    if (glfwButton == GLFW_MOUSE_BUTTON_RIGHT) return 3;
    if (glfwButton == GLFW_MOUSE_BUTTON_MIDDLE) return 2;
    return unsigned(glfwButton) + 1;
}

int glfwKeyOf(char c, bool* shift) {
    *shift = c >= 'A' && c <= 'Z';
    if (*shift) return GLFW_KEY_A + (c - 'A');
    if (c >= 'a' && c <= 'z') return GLFW_KEY_A + (c - 'a');
    if (c >= '0' && c <= '9') return GLFW_KEY_0 + (c - '0');
    switch (c) {
        case ' ': return GLFW_KEY_SPACE;
        case '.': return GLFW_KEY_PERIOD;
        case ',': return GLFW_KEY_COMMA;
        case '-': return GLFW_KEY_MINUS;
        case '+': *shift = true; return GLFW_KEY_EQUAL;
        default: return GLFW_KEY_UNKNOWN;
    }
}

}  // namespace

bool XInput::available() {
    Display* d = glfwGetX11Display();
    if (!d) return false;
    int event, error, major, minor;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) return false;
    XAutoRepeatOff(d);
    return true;
}

void XInput::sync() {
    if (Display* d = glfwGetX11Display()) XSync(d, False);
    if (!pollsHeld) glfwPollEvents();
}

XInput::HeldPolls::HeldPolls() { pollsHeld = true; }

XInput::HeldPolls::~HeldPolls() { pollsHeld = false; }

void XInput::button(int glfwButton, bool press) {
    Display* d = glfwGetX11Display();
    if (!d || glfwButton < 0 || glfwButton >= 8) return;
    buttons[glfwButton] = press;
    XTestFakeButtonEvent(d, xButton(glfwButton), press ? True : False, CurrentTime);
    sync();
}

void XInput::pointerTo(GLFWwindow* window, double x, double y) {
    Display* d = glfwGetX11Display();
    if (!d || !window) return;
    XWarpPointer(d, None, glfwGetX11Window(window), 0, 0, 0, 0, int(x), int(y));
    sync();
}

void XInput::wheel(int notches) {
    Display* d = glfwGetX11Display();
    if (!d) return;
    const unsigned b = notches > 0 ? 4 : 5;
    for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
        XTestFakeButtonEvent(d, b, True, CurrentTime);
        XTestFakeButtonEvent(d, b, False, CurrentTime);
    }
    sync();
}

void XInput::key(int glfwKey, bool press) {
    Display* d = glfwGetX11Display();
    const int code = glfwGetKeyScancode(glfwKey);
    if (!d || code <= 0) return;
    if (press) {
        auto at = lastPress.find(glfwKey);
        if (at != lastPress.end()) std::this_thread::sleep_until(at->second + kPressGap);
        keys.insert(glfwKey);
    } else {
        keys.erase(glfwKey);
    }
    XTestFakeKeyEvent(d, unsigned(code), press ? True : False, CurrentTime);
    sync();
    if (press) lastPress[glfwKey] = std::chrono::steady_clock::now();
}

void XInput::stroke(int glfwKey) {
    key(glfwKey, true);
    key(glfwKey, false);
}

void XInput::type(const std::string& text) {
    for (char c : text) {
        bool shift = false;
        const int k = glfwKeyOf(c, &shift);
        if (k == GLFW_KEY_UNKNOWN) continue;
        const bool addShift = shift && !keyHeld(GLFW_KEY_LEFT_SHIFT);
        if (addShift) key(GLFW_KEY_LEFT_SHIFT, true);
        stroke(k);
        if (addShift) key(GLFW_KEY_LEFT_SHIFT, false);
    }
}

void XInput::dropFocus() {
    Display* d = glfwGetX11Display();
    if (!d) return;
    XSetInputFocus(d, None, RevertToNone, CurrentTime);
    sync();
}

void XInput::focusToRoot() {
    Display* d = glfwGetX11Display();
    if (!d) return;
    XSetInputFocus(d, DefaultRootWindow(d), RevertToParent, CurrentTime);
    XSync(d, False);
}

bool XInput::buttonHeld(int glfwButton) { return glfwButton >= 0 && glfwButton < 8 && buttons[glfwButton]; }

bool XInput::keyHeld(int glfwKey) { return keys.count(glfwKey) != 0; }

void XInput::releaseAll() {
    for (int b = 0; b < 8; ++b)
        if (buttons[b]) button(b, false);
    while (!keys.empty()) key(*keys.begin(), false);
}

}  // namespace support
