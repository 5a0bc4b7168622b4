/*
 * Keeps input events in arrival order and hands them out in frame-sized shares. Events leave only
 * through takeFrame, which walks from the front and stops at the first one that cannot join the
 * frame. On the way it records the button and pointer state that buttonDown and takenPointer
 * report, and buttonsChangedLastFrame_, which both keyboardWishPending and the next takeFrame
 * consult. The other queries scan the waiting events without changing them.
 */
#include "app/GuiInputQueue.h"

#include <GLFW/glfw3.h>

#include <algorithm>

GuiInputQueue::Event GuiInputQueue::button(int button, int action, int mods) {
    return {.kind = Kind::Button, .code = button, .action = action, .mods = mods};
}

GuiInputQueue::Event GuiInputQueue::key(int key, int scancode, int action, int mods) {
    return {.kind = Kind::Key, .code = key, .action = action, .scancode = scancode, .mods = mods};
}

GuiInputQueue::Event GuiInputQueue::character(unsigned codePoint) {
    return {.kind = Kind::Char, .code = int(codePoint)};
}

GuiInputQueue::Event GuiInputQueue::wheel(double dx, double dy) { return {.kind = Kind::Wheel, .x = dx, .y = dy}; }

GuiInputQueue::Event GuiInputQueue::cursor(double x, double y) { return {.kind = Kind::Cursor, .x = x, .y = y}; }

namespace {

bool isRepeat(const GuiInputQueue::Event& e) {
    return e.kind == GuiInputQueue::Kind::Key && e.action == GLFW_REPEAT;
}

bool isButtonChange(const GuiInputQueue::Event& e) {
    return e.kind == GuiInputQueue::Kind::Button && e.action != GLFW_REPEAT;
}

bool movesKeyboard(const GuiInputQueue::Event& e) { return isButtonChange(e) && e.movesKeyboard; }

bool isKeyboard(const GuiInputQueue::Event& e) {
    return e.kind == GuiInputQueue::Kind::Key || e.kind == GuiInputQueue::Kind::Char;
}

}  // namespace

void GuiInputQueue::push(const Event& e) {
    if (!events_.empty()) {
        Event& last = events_.back();
        if (e.kind == Kind::Cursor && last.kind == Kind::Cursor) {
            last = e;
            return;
        }
        // A decided and an undecided repeat of one key stay separate, since they take different
        // routes at the handover.
        if (isRepeat(e) && isRepeat(last) && last.code == e.code && last.undecided == e.undecided) return;
    }
    events_.push_back(e);
}

bool GuiInputQueue::keyboardWishPending() const {
    return buttonsChangedLastFrame_ || focusMoving_ || std::any_of(events_.begin(), events_.end(), [](const Event& e) {
               return movesKeyboard(e) || e.undecided;
           });
}

bool GuiInputQueue::holdsUndecided() const {
    return std::any_of(events_.begin(), events_.end(), [](const Event& e) { return e.undecided; });
}

// Press, release and press of one button, queued together, take three frames, one change each. A
// press that may move the wish, followed by an undecided key, gives the press, then an empty
// frame, then the key, provided the focus is not moving.
std::vector<GuiInputQueue::Event> GuiInputQueue::takeFrame() {
    std::vector<Event> frame;
    std::bitset<kButtons> buttonsChanged;
    std::bitset<kKeys> keysChanged;
    bool wishMoved = false;
    while (!events_.empty()) {
        const Event& e = events_.front();
        // An undecided key waits until the GUI layer's wish has been read
        // after a whole frame on every change before it that may move it,
        // and until the keyboard focus has landed; all behind it wait too.
        if (e.undecided && isKeyboard(e) && (wishMoved || buttonsChangedLastFrame_ || focusMoving_)) break;
        const bool inButtons = e.code >= 0 && e.code < kButtons;
        const bool inKeys = e.code >= 0 && e.code < kKeys;
        if (e.kind == Kind::Button && inButtons && e.action != GLFW_REPEAT) {
            if (buttonsChanged[size_t(e.code)]) break;
            buttonsChanged.set(size_t(e.code));
            down_[size_t(e.code)] = e.action == GLFW_PRESS;
            wishMoved = wishMoved || e.movesKeyboard;
        } else if (e.kind == Kind::Key && inKeys && e.action != GLFW_REPEAT) {
            if (keysChanged[size_t(e.code)]) break;
            keysChanged.set(size_t(e.code));
        } else if (e.kind == Kind::Cursor) {
            // Stopping here keeps pointer_ at the place of the press for the whole frame; a move
            // queued before the press still goes in with it.
            if (buttonsChanged.any()) break;
            pointer_[0] = e.x;
            pointer_[1] = e.y;
            pointerTaken_ = true;
        }
        frame.push_back(e);
        events_.pop_front();
    }
    // Stored even when the frame is empty: that clears the flag, so a waiting undecided key can go
    // in the next frame.
    buttonsChangedLastFrame_ = wishMoved;
    return frame;
}

bool GuiInputQueue::buttonDown(int button) const {
    // The range is tested first because the bitset's operator[] does not check its index.
    return button >= GLFW_MOUSE_BUTTON_1 && button < kButtons && down_[size_t(button)];
}

bool GuiInputQueue::holdsChanges() const {
    // An undecided repeat counts, as the window has yet to handle it.
    return std::any_of(events_.begin(), events_.end(), [](const Event& e) { return !isRepeat(e) || e.undecided; });
}

bool GuiInputQueue::cursorPending() const {
    return std::any_of(events_.begin(), events_.end(), [](const Event& e) { return e.kind == Kind::Cursor; });
}

bool GuiInputQueue::takenPointer(double xy[2]) const {
    if (!pointerTaken_) return false;
    xy[0] = pointer_[0];
    xy[1] = pointer_[1];
    return true;
}
