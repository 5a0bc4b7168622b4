// The queue through which the GUI layer hears the input: which events each
// frame gets, what the GUI layer then sees of the buttons and the pointer,
// and when the queue asks for frames.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

#include "app/GuiInputQueue.h"

namespace {

using Q = GuiInputQueue;

// One event as text: b0+ a button pressed (- released), k65+ a key pressed
// (- released, r a repeat), 'a' a character, w the wheel, @x,y a pointer move.
std::string text(const Q::Event& e) {
    const char* change = e.action == GLFW_PRESS ? "+" : e.action == GLFW_RELEASE ? "-" : "r";
    switch (e.kind) {
        case Q::Kind::Button: return "b" + std::to_string(e.code) + change;
        case Q::Kind::Key: return "k" + std::to_string(e.code) + change;
        case Q::Kind::Char: return std::string("'") + char(e.code) + "'";
        case Q::Kind::Wheel: return "w";
        case Q::Kind::Cursor: return "@" + std::to_string(int(e.x)) + "," + std::to_string(int(e.y));
    }
    return "?";
}

// The frames the queue hands out until it is empty, "|" between frames.
std::string drain(Q& q) {
    std::string out;
    for (int guard = 0; guard < 100 && !q.empty(); ++guard) {
        if (!out.empty()) out += " | ";
        std::string frame;
        for (const Q::Event& e : q.takeFrame()) frame += (frame.empty() ? "" : " ") + text(e);
        out += frame;
    }
    return out;
}

const int ctrl = GLFW_KEY_LEFT_CONTROL, keyA = GLFW_KEY_A, keyB = GLFW_KEY_B;

// A key or character the window routes when a frame hands it over.
Q::Event undecided(Q::Event e) {
    e.undecided = true;
    return e;
}

}  // namespace

TEST(GuiInputQueueTest, EachFrameGetsAtMostOneChangeOfEachButtonAndKeyInOrder) {
    const int left = GLFW_MOUSE_BUTTON_LEFT, right = GLFW_MOUSE_BUTTON_RIGHT;
    struct Case {
        const char* what;
        std::vector<Q::Event> events;
        const char* frames;
    };
    const Case cases[] = {
        {"a double click between two frames: two clicks",
         {Q::button(left, GLFW_PRESS), Q::button(left, GLFW_RELEASE), Q::button(left, GLFW_PRESS),
          Q::button(left, GLFW_RELEASE)},
         "b0+ | b0- | b0+ | b0-"},
        {"Ctrl+A within a frame: the chord is seen whole, then let go",
         {Q::key(ctrl, 0, GLFW_PRESS, 0), Q::key(keyA, 0, GLFW_PRESS, GLFW_MOD_CONTROL),
          Q::key(keyA, 0, GLFW_RELEASE, GLFW_MOD_CONTROL), Q::key(ctrl, 0, GLFW_RELEASE, GLFW_MOD_CONTROL)},
         "k341+ k65+ | k65- k341-"},
        {"typing: each character with its key, in order",
         {Q::key(keyA, 0, GLFW_PRESS, 0), Q::character('a'), Q::key(keyA, 0, GLFW_RELEASE, 0),
          Q::key(keyB, 0, GLFW_PRESS, 0), Q::character('b'), Q::key(keyB, 0, GLFW_RELEASE, 0)},
         "k65+ 'a' | k65- k66+ 'b' | k66-"},
        {"a click moved away from: the press is seen where it was made",
         {Q::cursor(10, 20), Q::button(left, GLFW_PRESS), Q::cursor(30, 40), Q::cursor(50, 60),
          Q::button(left, GLFW_RELEASE)},
         "@10,20 b0+ | @50,60 b0-"},
        {"changes of different buttons and keys share a frame",
         {Q::button(left, GLFW_PRESS), Q::button(right, GLFW_PRESS), Q::key(keyA, 0, GLFW_PRESS, 0), Q::wheel(0, 1)},
         "b0+ b1+ k65+ w"},
        {"keys typed behind a click wait for a frame that has run on its release, in order",
         {Q::button(left, GLFW_PRESS), Q::button(left, GLFW_RELEASE), undecided(Q::key(keyA, 0, GLFW_PRESS, 0)),
          undecided(Q::character('a')), undecided(Q::key(keyA, 0, GLFW_RELEASE, 0))},
         "b0+ | b0- |  | k65+ 'a' | k65-"},
        {"key repeats end no frame, and one waits at a time",
         {Q::key(keyA, 0, GLFW_PRESS, 0), Q::key(keyA, 0, GLFW_REPEAT, 0), Q::key(keyA, 0, GLFW_REPEAT, 0),
          Q::key(keyA, 0, GLFW_RELEASE, 0)},
         "k65+ k65r | k65-"},
    };
    for (const Case& c : cases) {
        Q q;
        for (const Q::Event& e : c.events) q.push(e);
        EXPECT_EQ(drain(q), c.frames) << c.what;
    }
}

TEST(GuiInputQueueTest, TheButtonsAndThePointerAreAsTheEventsTakenLeftThem) {
    Q q;
    double xy[2] = {-1, -1};
    EXPECT_FALSE(q.takenPointer(xy)) << "no move taken yet";
    q.push(Q::cursor(5, 6));
    q.push(Q::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS));
    q.push(Q::cursor(7, 8));
    q.push(Q::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE));
    EXPECT_FALSE(q.buttonDown(GLFW_MOUSE_BUTTON_LEFT)) << "nothing taken: the GUI layer saw no press yet";
    q.takeFrame();
    EXPECT_TRUE(q.buttonDown(GLFW_MOUSE_BUTTON_LEFT)) << "held in this frame, released though it is";
    ASSERT_TRUE(q.takenPointer(xy));
    EXPECT_EQ(xy[0], 5);
    EXPECT_EQ(xy[1], 6);
    EXPECT_TRUE(q.cursorPending()) << "the move after the press waits";
    q.takeFrame();
    EXPECT_FALSE(q.buttonDown(GLFW_MOUSE_BUTTON_LEFT));
    ASSERT_TRUE(q.takenPointer(xy));
    EXPECT_EQ(xy[0], 7);
    EXPECT_FALSE(q.cursorPending());
    EXPECT_FALSE(q.buttonDown(-1));
    EXPECT_FALSE(q.buttonDown(Q::kButtons));
}

// A queue that holds changes asks for frames; one that holds only a key
// repeat (a key held still) does not.
TEST(GuiInputQueueTest, OnlyChangesAskForFrames) {
    Q q;
    EXPECT_FALSE(q.holdsChanges());
    q.push(Q::key(keyA, 0, GLFW_REPEAT, 0));
    EXPECT_FALSE(q.holdsChanges());
    EXPECT_FALSE(q.empty());
    q.push(Q::character('a'));
    EXPECT_TRUE(q.holdsChanges());
    q.takeFrame();
    EXPECT_TRUE(q.empty());
    q.push(Q::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS));
    q.push(Q::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE));
    q.takeFrame();
    EXPECT_TRUE(q.holdsChanges()) << "the release waits for its frame";
    q.takeFrame();
    EXPECT_FALSE(q.holdsChanges());
}

// A key or character waits undecided while the GUI layer's wish for the
// keyboard does not yet reflect a button change before it: one queued, one
// handed over in the last frame, or an undecided key queued before it. A
// waiting repeat asks for frames: it has yet to be routed.
TEST(GuiInputQueueTest, KeysWaitWhileTheGuiLayersWishLagsBehindAClick) {
    Q q;
    EXPECT_FALSE(q.keyboardWishPending());
    q.push(Q::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS));
    EXPECT_TRUE(q.keyboardWishPending()) << "a press queued";
    q.takeFrame();
    EXPECT_TRUE(q.keyboardWishPending()) << "the press handed over in the last frame";
    q.push(undecided(Q::key(keyA, 0, GLFW_REPEAT, 0)));
    EXPECT_TRUE(q.holdsChanges()) << "an undecided repeat";
    EXPECT_TRUE(q.takeFrame().empty()) << "the repeat waits a frame after the press";
    EXPECT_TRUE(q.keyboardWishPending()) << "the repeat still waits";
    EXPECT_EQ(q.takeFrame().size(), 1u);
    EXPECT_FALSE(q.keyboardWishPending());
    q.push(Q::key(keyA, 0, GLFW_RELEASE, 0));
    EXPECT_FALSE(q.keyboardWishPending()) << "a key decided as it came holds nothing back";
}

// A click over the view while no field has the keyboard cannot move the GUI
// layer's wish: a key right behind it is decided at once. While an event
// waits undecided, everything behind it waits too and comes out in order;
// while the keyboard focus moves to an item, keys wait for it to land.
TEST(GuiInputQueueTest, OnlyWhatMayMoveTheWishHoldsKeysAndNothingOvertakesWhatWaits) {
    const int left = GLFW_MOUSE_BUTTON_LEFT;
    Q view;
    Q::Event press = Q::button(left, GLFW_PRESS), release = Q::button(left, GLFW_RELEASE);
    press.movesKeyboard = release.movesKeyboard = false;
    view.push(press);
    view.push(release);
    EXPECT_FALSE(view.keyboardWishPending()) << "a click over the view, queued";
    view.takeFrame();
    EXPECT_FALSE(view.keyboardWishPending()) << "handed over";

    Q panel;
    panel.push(Q::button(left, GLFW_PRESS));
    panel.push(Q::button(left, GLFW_RELEASE));
    EXPECT_FALSE(panel.holdsUndecided());
    panel.push(undecided(Q::key(GLFW_KEY_Z, 0, GLFW_PRESS, GLFW_MOD_CONTROL)));
    EXPECT_TRUE(panel.holdsUndecided());
    panel.push(undecided(Q::cursor(3, 4)));
    panel.push(undecided(Q::button(left, GLFW_PRESS)));
    EXPECT_EQ(drain(panel), "b0+ | b0- |  | k90+ @3,4 b0+") << "the press behind the key comes after it";
    EXPECT_FALSE(panel.holdsUndecided());

    Q focus;
    focus.setKeyboardFocusMoving(true);
    EXPECT_TRUE(focus.keyboardWishPending()) << "the focus moves: a key that comes waits";
    focus.push(undecided(Q::character('a')));
    EXPECT_TRUE(focus.takeFrame().empty()) << "it waits while the focus moves";
    focus.setKeyboardFocusMoving(false);
    EXPECT_EQ(drain(focus), "'a'");
}
