// GuiInputQueue.h - the input events the GUI layer hears, handed to it a
// frame at a time.
//
// Dear ImGui reads the state of the mouse buttons and keys once a frame: two
// changes of one button between two frames (a click made within a frame, the
// second click of a quick double click) would be one to it, and a key
// pressed and let go within a frame (the A of a quick Ctrl+A) none. The
// window shell therefore queues what the GUI layer hears, in the order it
// comes, and each frame takes the events up to the first one that would
// change a button or a key a second time in that frame, or that moves the
// pointer after a button changed (a press is seen where it was made). The
// events after it wait for the next frame, and a queue that still holds
// changes asks for frames until it is drained: no press, release or chord is
// lost however quick, and the first frame after a quiet spell sees them in
// order. Key repeats change no state; they never end a frame's share, and a
// queue that holds nothing else asks for no frame.
//
// Where a key or character goes past the GUI layer depends on whether the
// GUI layer wants the keyboard, which a click can change (a click into a
// field, or out of one). A key or character that comes while the GUI
// layer's wish does not yet reflect a button change before it that may move
// it (one still queued, or handed over in the last frame, whose wish was
// read before the change), or while the GUI layer's keyboard focus is still
// on its way to an item (keyboardFocusMoving), is queued undecided: a frame
// hands it over only after a whole frame has run on those changes and the
// focus has landed, and the window then decides where it goes. A button
// change the window knows cannot move the wish (a press over the view while
// no field has the keyboard, its release) holds nothing back. Nothing
// overtakes what waits undecided: every event that comes behind it, a press,
// a move or the wheel too, is queued undecided in turn, and the window
// handles it, in order, when a frame hands it over. Each event also carries
// when it came, and a button change when the display says it was made, so
// that the GUI layer can time a double click by when its presses were made,
// not by the frames that handed them over.
//
//   queue.push(GuiInputQueue::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS));
//   for (const GuiInputQueue::Event& e : queue.takeFrame()) apply(e);
//   io.MouseDown[0] = queue.buttonDown(0);
#pragma once

#include <bitset>
#include <deque>
#include <vector>

class GuiInputQueue {
public:
    enum class Kind { Button, Key, Char, Wheel, Cursor };

    struct Event {
        Kind kind = Kind::Cursor;
        int code = 0;    // the button, the key or the character's code point
        int action = 0;  // GLFW's action: press, release or repeat
        int scancode = 0;
        int mods = 0;
        double x = 0, y = 0;  // the pointer's position (also at a button change), or the wheel's offsets
        double time = 0;       // when it came, in seconds on the window's clock (its button events)
        long long made = -1;   // when the display says a button change was made (ms), -1 unknown
        bool undecided = false;  // an event the window handles at its handover
        // A button change that may move the GUI layer's wish for the
        // keyboard (the panels took it, or a field had the keyboard).
        bool movesKeyboard = true;
    };

    static Event button(int button, int action, int mods = 0);
    static Event key(int key, int scancode, int action, int mods);
    static Event character(unsigned codePoint);
    static Event wheel(double dx, double dy);
    static Event cursor(double x, double y);

    // Adds an event at the end. A pointer move right after another one
    // replaces it, and a key repeat right after a repeat of the same key is
    // dropped: the GUI layer sees one position and one repeat a frame.
    void push(const Event& e);
    // Whether a key or character that comes now is queued undecided (see
    // above): a button change that may move the wish still waits or was
    // handed over in the last frame, the keyboard focus moves, or an
    // undecided event waits.
    bool keyboardWishPending() const;
    // Whether an undecided event waits: every event that comes now waits too.
    bool holdsUndecided() const;
    // Whether the GUI layer's keyboard focus is on its way to an item (set
    // by the window before each frame's share and as it changes).
    void setKeyboardFocusMoving(bool moving) { focusMoving_ = moving; }
    // The events of the next frame, taken out of the queue (see above).
    std::vector<Event> takeFrame();
    // Whether a button is down after the events taken so far (the GUI
    // layer's view of it); buttons outside 0..7 never are.
    bool buttonDown(int button) const;
    // Whether an event waits other than a key repeat already decided.
    bool holdsChanges() const;
    // Whether a pointer move waits: the pointer the GUI layer sees is then
    // where the last move taken left it (takenPointer), not where it is now.
    bool cursorPending() const;
    // The position of the last pointer move taken; false before the first.
    bool takenPointer(double xy[2]) const;
    bool empty() const { return events_.empty(); }

    static constexpr int kButtons = 8;
    static constexpr int kKeys = 512;

private:
    std::deque<Event> events_;
    std::bitset<kButtons> down_;
    double pointer_[2] = {0, 0};
    bool pointerTaken_ = false;
    bool buttonsChangedLastFrame_ = false;  // a change that may move the keyboard wish
    bool focusMoving_ = false;
};
