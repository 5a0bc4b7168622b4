// ToolEvent.h - the one record through which a tool hears an input event.
//
// The controllers build it once per mouse-button, cursor, wheel or key event
// that they hand to a tool (CoreIF), from the GLFW event and the input state
// as it stands at that moment: which keys and buttons are held (GLFW's names;
// Shift, Control and Alt also as "either side"), the pointer in view
// coordinates, the mode's pick record (made by the last frame's view
// drawing) and the view gesture. A tool's handlers read all of it here and
// nothing from the window or the gesture's statics.
//
// The gesture's press and drag, and the pointer, are asked when the tool
// asks: the drag latch is decided by the first ask after the pointer moved,
// whether an event's or a frame's (ViewGesture.h), and reading the pointer
// is a round trip to the display, so the record hands those questions on
// rather than answers taken before the tool needed them.
//
//   void UnitFill::onMouseButton(const ToolEvent& e) {
//       if (e.isPress(GLFW_MOUSE_BUTTON_LEFT)) fill(e.pick<UnitPickState>().hover);
//   }
#pragma once

#include <array>

class CoreIF;
class GesturePicks;

namespace zq {
class BaseWindow;
}

// No mouse button: the gesture's answer while no press or drag is held.
constexpr int kNoButton = -1;
// No key and no action: the fields of the events that have none (GLFW's
// GLFW_KEY_UNKNOWN, and no GLFW action).
constexpr int kNoKey = -1;
constexpr int kNoAction = -1;
// No GLFW_MOD_* bit.
constexpr int kNoMods = 0;

struct ToolEvent {
    enum class Kind { Button, Cursor, Scroll, Key };

    Kind kind = Kind::Button;
    int button = kNoButton;  // button events: GLFW_MOUSE_BUTTON_*
    int key = kNoKey;        // key events: GLFW_KEY_*
    int scancode = 0;
    int action = kNoAction;  // button and key events: GLFW_PRESS, GLFW_RELEASE or GLFW_REPEAT
    int mods = kNoMods;      // button and key events: GLFW_MOD_* bits
    double x = 0, y = 0;        // cursor events: the pointer in the window
    double dx = 0, dy = 0;      // wheel events: the offsets
    // The pointer's move since the cursor event before while a button is
    // held (the window's drag).
    std::array<float, 2> drag = {0, 0};

    ToolEvent() = default;
    explicit ToolEvent(Kind k) : kind(k) {}
    static ToolEvent ofButton(int button, int action, int mods);
    static ToolEvent ofKey(int key, int scancode, int action, int mods);
    static ToolEvent ofCursor(double x, double y);
    static ToolEvent ofScroll(double dx, double dy);

    // Where the pointer is in view coordinates: read when asked, as a
    // pointer query costs a round trip to the display.
    using CursorSource = std::array<float, 2> (*)();

    // Takes the input state the event comes with: the window's held keys
    // and buttons, where to read the pointer in the view, the mode's picks
    // and the view gesture.
    ToolEvent& with(const zq::BaseWindow& window, CursorSource cursor, GesturePicks& modePicks);

    // The pointer in view coordinates, read when the tool asks ({0, 0}
    // without a source).
    std::array<float, 2> viewCursor() const;

    // A press or a release (of button b); a key's press.
    bool isPress() const;
    bool isRelease() const;
    bool isPress(int b) const { return button == b && isPress(); }
    bool isRelease(int b) const { return button == b && isRelease(); }
    bool isKeyPress(int k) const;
    // A left or right button's event: the two buttons of a stroke.
    bool strokeButton() const;

    // Whether a key (GLFW_KEY_*) is held; Shift, Control and Alt count either side.
    bool keyHeld(int k) const;
    bool shiftHeld() const;
    bool controlHeld() const;
    bool altHeld() const;
    // Whether a mouse button (GLFW_MOUSE_BUTTON_*) is held; any of the three.
    bool buttonHeld(int b) const;
    bool anyButtonHeld() const { return left || right || middle; }

    // The mode's pick record (UnitPickState, StagPickState) for this event.
    template <class Picks>
    Picks& pick() const {
        return static_cast<Picks&>(*picks);
    }

    // The view gesture: the button of its press record, the pressed button
    // once the press has become a drag (its latch), and the tool holding it
    // (ViewGesture.h); kNoButton and null for an event not from the view.
    int pressedButton() const;
    int dragButton() const;
    CoreIF* gestureOwner() const;

private:
    static constexpr int kKeySlots = 400;  // the window's key table
    std::array<unsigned char, kKeySlots> keys{};
    bool left = false, right = false, middle = false;
    GesturePicks* picks = nullptr;
    CursorSource cursorSource = nullptr;
    bool fromView = false;
};
