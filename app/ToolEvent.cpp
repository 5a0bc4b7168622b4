/*
 * Builds the record of one input event in two steps: a factory sets the kind and that kind's own
 * fields, then with() adds the input state around the event. The held-key and held-button queries
 * read the copies made there, so later input does not change their answers. viewCursor instead
 * asks its source anew on each call.
 */
#include "app/ToolEvent.h"

#include <GLFW/glfw3.h>

#include <algorithm>

#include "app/BaseWindow.h"

static_assert(kNoKey == GLFW_KEY_UNKNOWN);

ToolEvent ToolEvent::ofButton(int button, int action, int mods) {
    ToolEvent e(Kind::Button);
    e.button = button;
    e.action = action;
    e.mods = mods;
    return e;
}

ToolEvent ToolEvent::ofKey(int key, int scancode, int action, int mods) {
    ToolEvent e(Kind::Key);
    e.key = key;
    e.scancode = scancode;
    e.action = action;
    e.mods = mods;
    return e;
}

ToolEvent ToolEvent::ofCursor(double x, double y) {
    ToolEvent e(Kind::Cursor);
    e.x = x;
    e.y = y;
    return e;
}

ToolEvent ToolEvent::ofScroll(double dx, double dy) {
    ToolEvent e(Kind::Scroll);
    e.dx = dx;
    e.dy = dy;
    return e;
}

// Keys and buttons are copied, but the picks are kept by address, so the pick record must outlive
// the event. Setting fromView lets the gesture queries answer from the live gesture; without this
// call they give kNoButton and null.
ToolEvent& ToolEvent::with(const zq::BaseWindow& window, CursorSource cursor, GesturePicks& modePicks) {
    static_assert(kKeySlots == zq::BaseWindow::kKeySlots, "a copy of the window's key table");
    std::copy(std::begin(window.keys), std::end(window.keys), keys.begin());
    left = window.mouseLeft.held();
    right = window.mouseRight.held();
    middle = window.mouseMiddle.held();
    cursorSource = cursor;
    drag = {window.drag[0], window.drag[1]};
    picks = &modePicks;
    fromView = true;
    return *this;
}

std::array<float, 2> ToolEvent::viewCursor() const {
    return cursorSource ? cursorSource() : std::array<float, 2>{0, 0};
}

// Key events carry an action too, so the kind test keeps a key's press from passing as a button's.
bool ToolEvent::isPress() const { return kind == Kind::Button && action == GLFW_PRESS; }

bool ToolEvent::isRelease() const { return kind == Kind::Button && action == GLFW_RELEASE; }

bool ToolEvent::isKeyPress(int k) const { return kind == Kind::Key && key == k && action == GLFW_PRESS; }

bool ToolEvent::strokeButton() const {
    return kind == Kind::Button && (button == GLFW_MOUSE_BUTTON_LEFT || button == GLFW_MOUSE_BUTTON_RIGHT);
}

// The range test runs before the lookup, so kNoKey (-1) reads as not held instead of indexing the
// table.
bool ToolEvent::keyHeld(int k) const { return k > kNoKey && k < kKeySlots && keys[size_t(k)] != GLFW_RELEASE; }

bool ToolEvent::shiftHeld() const { return keyHeld(zq::BaseWindow::kKeyAnyShift); }

bool ToolEvent::controlHeld() const { return keyHeld(zq::BaseWindow::kKeyAnyControl); }

bool ToolEvent::altHeld() const { return keyHeld(zq::BaseWindow::kKeyAnyAlt); }

bool ToolEvent::buttonHeld(int b) const {
    switch (b) {
        case GLFW_MOUSE_BUTTON_LEFT: return left;
        case GLFW_MOUSE_BUTTON_RIGHT: return right;
        case GLFW_MOUSE_BUTTON_MIDDLE: return middle;
        default: return false;
    }
}
