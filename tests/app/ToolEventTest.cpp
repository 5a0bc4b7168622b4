// The event record a tool hears: the event by GLFW's names, the keys and
// buttons held as the window's input state has them when it is built, the
// pointer in the view, the mode's picks, and the view gesture asked when the
// tool asks.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "app/BaseWindow.h"
#include "app/ToolEvent.h"
#include "app/ViewGesture.h"

namespace {

// Pick records reduced to how far the pointer has moved since the press.
struct Picks : GesturePicks {
    // Set by a test to stand for the pointer's travel; it is reported only while a press is held,
    // and -1 is returned otherwise.
    double moved = 0;
    bool pressHeld = false;
    bool takePress(int) override { return pressHeld = true; }
    void clearPress() override { pressHeld = false; }
    double pressDistance() const override { return pressHeld ? moved : -1; }
    bool hoverPoint(zq::Vec3*) const override { return false; }
    void pickAgainAt(const float*) override {}
};

// Adds nothing to CoreIF, since the tests need only its address, to recognise the gesture's owner.
struct Tool : CoreIF {};

class ToolEventTest : public ::testing::Test {
protected:
    // The gesture is reached through static calls and outlives each test, so a press left open
    // would still be there for the next one.
    void TearDown() override { ViewGesture::endPress(); }
    // A fixed point unlike any window position used below, so a view position cannot be mistaken
    // for a window one.
    static std::array<float, 2> pointer() { return {12.5f, 40}; }
    // Completes a bare event as a controller would: held keys and buttons from the window, the
    // pointer source, the picks and the live gesture's answers. Input must be fed to the window
    // before this call to show up in the record.
    ToolEvent event(ToolEvent e) { return e.with(window, &pointer, picks, ViewGesture::answers()); }
    zq::BaseWindow window;
    Picks picks;
};

}  // namespace

TEST_F(ToolEventTest, HeldKeysByTheirNamesEitherSideForModifiers) {
    struct Case {
        int key;
        bool shift, control, alt, e;
    };
    const Case cases[] = {
        {GLFW_KEY_LEFT_SHIFT, true, false, false, false},    {GLFW_KEY_RIGHT_SHIFT, true, false, false, false},
        {GLFW_KEY_LEFT_CONTROL, false, true, false, false},  {GLFW_KEY_RIGHT_CONTROL, false, true, false, false},
        {GLFW_KEY_LEFT_ALT, false, false, true, false},      {GLFW_KEY_RIGHT_ALT, false, false, true, false},
        {GLFW_KEY_E, false, false, false, true},             {GLFW_KEY_SPACE, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The window is told first, because the record copies the held state when it is built.
        // Each pass releases its key again, so the next key starts with none held.
        window.handleKey(c.key, 0, GLFW_PRESS, 0);
        const ToolEvent held = event(ToolEvent::ofCursor(1, 2));
        EXPECT_EQ(held.shiftHeld(), c.shift);
        EXPECT_EQ(held.controlHeld(), c.control);
        EXPECT_EQ(held.altHeld(), c.alt);
        EXPECT_EQ(held.keyHeld(GLFW_KEY_E), c.e);
        EXPECT_TRUE(held.keyHeld(c.key));
        window.handleKey(c.key, 0, GLFW_REPEAT, 0);
        EXPECT_TRUE(event(ToolEvent::ofCursor(1, 2)).keyHeld(c.key)) << "a repeat is still held";
        window.handleKey(c.key, 0, GLFW_RELEASE, 0);
        const ToolEvent released = event(ToolEvent::ofCursor(1, 2));
        EXPECT_FALSE(released.keyHeld(c.key));
        EXPECT_FALSE(released.shiftHeld() || released.controlHeld() || released.altHeld());
        EXPECT_TRUE(held.keyHeld(c.key)) << "a record keeps the state it was built with";
    }
    // GLFW_KEY_UNKNOWN is -1, so neither this lookup nor the next has a slot in a table indexed by
    // key; both must answer false instead of reading outside it.
    EXPECT_FALSE(event(ToolEvent()).keyHeld(GLFW_KEY_UNKNOWN));
    EXPECT_FALSE(event(ToolEvent()).keyHeld(GLFW_KEY_LAST + 100)) << "past the key table";
}

TEST_F(ToolEventTest, HeldButtonsAndTheEventsOwnButton) {
    struct Case {
        int button;
        bool left, right, middle, stroke;
    };
    // Left and right count as stroke buttons, the middle one does not. The fourth button is in
    // none of the groups: it gives a valid press event, yet anyButtonHeld stays false while it is
    // down.
    const Case cases[] = {{GLFW_MOUSE_BUTTON_LEFT, true, false, false, true},
                          {GLFW_MOUSE_BUTTON_RIGHT, false, true, false, true},
                          {GLFW_MOUSE_BUTTON_MIDDLE, false, false, true, false},
                          {GLFW_MOUSE_BUTTON_4, false, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        window.handleMouseButton(c.button, GLFW_PRESS, GLFW_MOD_SHIFT);
        // The button goes in twice because the answers have two sources: buttonHeld reflects the
        // window's state, while isPress and isRelease describe the event itself.
        const ToolEvent press = event(ToolEvent::ofButton(c.button, GLFW_PRESS, GLFW_MOD_SHIFT));
        EXPECT_EQ(press.buttonHeld(GLFW_MOUSE_BUTTON_LEFT), c.left);
        EXPECT_EQ(press.buttonHeld(GLFW_MOUSE_BUTTON_RIGHT), c.right);
        EXPECT_EQ(press.buttonHeld(GLFW_MOUSE_BUTTON_MIDDLE), c.middle);
        EXPECT_EQ(press.anyButtonHeld(), c.left || c.right || c.middle);
        EXPECT_EQ(press.strokeButton(), c.stroke);
        EXPECT_TRUE(press.isPress(c.button));
        EXPECT_FALSE(press.isRelease(c.button));
        EXPECT_EQ(press.mods, GLFW_MOD_SHIFT);
        window.handleMouseButton(c.button, GLFW_RELEASE, 0);
        const ToolEvent release = event(ToolEvent::ofButton(c.button, GLFW_RELEASE, 0));
        EXPECT_TRUE(release.isRelease(c.button));
        EXPECT_FALSE(release.anyButtonHeld());
    }
    // Key and button events share the GLFW_PRESS action, so isPress has to look at the kind of
    // event as well.
    EXPECT_FALSE(event(ToolEvent::ofKey(GLFW_KEY_A, 0, GLFW_PRESS, 0)).isPress()) << "a key is no button";
    EXPECT_TRUE(event(ToolEvent::ofKey(GLFW_KEY_A, 0, GLFW_PRESS, 0)).isKeyPress(GLFW_KEY_A));
    // A repeat keeps the key held but is not a new press, so a tool acting on key presses acts
    // once per stroke.
    EXPECT_FALSE(event(ToolEvent::ofKey(GLFW_KEY_A, 0, GLFW_REPEAT, 0)).isKeyPress(GLFW_KEY_A));
}

TEST_F(ToolEventTest, PointerPicksAndWheel) {
    window.handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    window.handleCursor(10, 10);
    window.handleCursor(13, 6);
    const ToolEvent move = event(ToolEvent::ofCursor(13, 6));
    EXPECT_EQ(move.x, 13);
    EXPECT_EQ(move.y, 6);
    // The view position comes from the pointer source, not from the event's own 13, 6.
    EXPECT_EQ(move.viewCursor(), (std::array<float, 2>{12.5f, 40}));
    EXPECT_EQ(ToolEvent::ofCursor(13, 6).viewCursor(), (std::array<float, 2>{0, 0})) << "no source";
    // The drag is the step between the last two cursor positions: 13 - 10 = 3 and 6 - 10 = -4.
    EXPECT_EQ(move.drag[0], 3);
    EXPECT_EQ(move.drag[1], -4);
    // Compared by address: the record refers to the caller's picks and holds no copy, so they must
    // outlive it.
    EXPECT_EQ(&move.pick<Picks>(), &picks);
    const ToolEvent wheel = event(ToolEvent::ofScroll(0, -2));
    EXPECT_EQ(wheel.dy, -2);
    // The left button is still down in the window, yet a wheel event is neither a press nor a
    // release.
    EXPECT_FALSE(wheel.isPress() || wheel.isRelease());
}

// The drag latch is decided by the first ask after the pointer moved, so the
// record asks the gesture when the tool asks, not when it was built.
TEST_F(ToolEventTest, TheGestureIsAskedWhenTheToolAsks) {
    Tool tool;
    // Built before any press exists and asked again at the end, to show that its answers are not
    // frozen at this moment.
    const ToolEvent before = event(ToolEvent::ofCursor(0, 0));
    EXPECT_EQ(before.pressedButton(), kNoButton);
    // The press is taken with its picks and owner before the event is routed; from then on the
    // picks supply the distance that decides a drag.
    ViewGesture::takePress(picks, GLFW_MOUSE_BUTTON_RIGHT, &tool);
    ViewGesture::route(&tool, event(ToolEvent::ofButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0)));
    const ToolEvent press = event(ToolEvent::ofButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0));
    EXPECT_EQ(press.pressedButton(), GLFW_MOUSE_BUTTON_RIGHT);
    EXPECT_EQ(press.dragButton(), kNoButton);
    EXPECT_EQ(press.gestureOwner(), &tool);
    // 0.4 and 0.6 lie on either side of the limit, and the same record is asked both times, so
    // only the picks' distance can change the answer.
    picks.moved = 0.4;
    EXPECT_EQ(press.dragButton(), kNoButton) << "within half the threshold";
    picks.moved = 0.6;
    EXPECT_EQ(press.dragButton(), GLFW_MOUSE_BUTTON_RIGHT) << "a drag once moved beyond it";
    // Back at the start the distance alone would mean no drag, so the answer can only come from
    // the latch.
    picks.moved = 0;
    EXPECT_EQ(before.dragButton(), GLFW_MOUSE_BUTTON_RIGHT) << "latched until the press ends";

    // Never passed through with(), so it has no gesture to ask and gives the empty answers even
    // though a right drag is latched at this point.
    ToolEvent notFromView = ToolEvent::ofButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
    EXPECT_EQ(notFromView.pressedButton(), kNoButton);
    EXPECT_EQ(notFromView.dragButton(), kNoButton);
    EXPECT_EQ(notFromView.gestureOwner(), nullptr);
    ViewGesture::end([](int) {});
}

// The record asks the answers the controller handed in, at each ask, and
// none of the gesture's own state.
TEST_F(ToolEventTest, TheGestureQuestionsGoToTheAnswersHandedIn) {
    struct StandIn : GestureAnswers {
        int pressed = kNoButton, drag = kNoButton;
        CoreIF* holder = nullptr;
        int pressedButton() const override { return pressed; }
        int dragButton() const override { return drag; }
        CoreIF* owner() const override { return holder; }
    };
    // The answers are declared before the record that refers to them, and so outlive it. Changing
    // their fields after the record is built must show in the next ask.
    Tool tool;
    StandIn answers;
    const ToolEvent e = ToolEvent::ofCursor(0, 0).with(window, &pointer, picks, answers);
    EXPECT_EQ(e.pressedButton(), kNoButton);
    EXPECT_EQ(e.gestureOwner(), nullptr);
    answers.pressed = GLFW_MOUSE_BUTTON_MIDDLE;
    answers.drag = GLFW_MOUSE_BUTTON_MIDDLE;
    answers.holder = &tool;
    EXPECT_EQ(e.pressedButton(), GLFW_MOUSE_BUTTON_MIDDLE);
    EXPECT_EQ(e.dragButton(), GLFW_MOUSE_BUTTON_MIDDLE);
    EXPECT_EQ(e.gestureOwner(), &tool);
    EXPECT_EQ(ViewGesture::pressedButton(), kNoButton) << "the gesture itself holds no press";
}
