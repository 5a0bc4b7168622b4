// The rule of how a gesture of the view ends, with recording tools: a press
// starts a gesture with the tool under the pointer, every button of the
// gesture reaches that tool (also where no tool would take a press), and a
// release outside a gesture reaches none. The press record's drag latch,
// decided by the threshold of the tool the press went to, and its gate,
// which holds back other buttons beyond half a unit.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

#include "app/ViewGesture.h"
#include "app/ToolEvent.h"

namespace {

struct Recorder : CoreIF {
    std::vector<std::string> seen;
    void onMouseButton(const ToolEvent& e) override {
        seen.push_back(std::to_string(e.button) + (e.action == GLFW_PRESS ? "+" : "-"));
    }
};

constexpr int P = GLFW_PRESS, R = GLFW_RELEASE;

// A tool with a drag threshold of its own.
struct Brush : CoreIF {
    double threshold = 1;
    double dragThreshold() const override { return threshold; }
};

// Pick records reduced to how far the pointer has moved since the press
// (negative: a record is invalid); the middle button keeps no press.
struct Picks : GesturePicks {
    double moved = 0;
    bool pressHeld = false;
    bool takePress(int button) override {
        if (button == GLFW_MOUSE_BUTTON_MIDDLE) return false;
        pressHeld = true;
        return true;
    }
    void clearPress() override { pressHeld = false; }
    double pressDistance() const override { return pressHeld ? moved : -1; }
    bool hoverPoint(zq::Vec3*) const override { return false; }
    void pickAgainAt(const float*) override {}
};

TEST(ViewGestureTest, EveryButtonOfAGestureReachesTheToolThatTookItsPress) {
    Recorder a, b;
    struct Step {
        CoreIF* target;  // the tool under the pointer (null: outside the view)
        int button, action;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> a, b;
    };
    const Case cases[] = {
        {"a click in the view", {{&a, 0, P}, {&a, 0, R}}, {"0+", "0-"}, {}},
        {"released outside the view", {{&a, 0, P}, {nullptr, 0, R}}, {"0+", "0-"}, {}},
        {"released over another tool's ground", {{&a, 1, P}, {&b, 1, R}}, {"1+", "1-"}, {}},
        {"a second button, pressed and let go outside",
         {{&a, 0, P}, {nullptr, 1, P}, {nullptr, 0, R}, {nullptr, 1, R}},
         {"0+", "1+", "0-", "1-"},
         {}},
        {"a press outside, released in the view", {{nullptr, 0, P}, {&a, 0, R}}, {}, {}},
        {"a release with no press", {{&a, 2, R}}, {}, {}},
        {"one gesture after another", {{&a, 2, P}, {nullptr, 2, R}, {&b, 0, P}, {&b, 0, R}}, {"2+", "2-"}, {"0+", "0-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.seen.clear();
        b.seen.clear();
        for (const Step& s : c.steps) ViewGesture::route(s.target, ToolEvent::ofButton(s.button, s.action, 0));
        EXPECT_EQ(a.seen, c.a);
        EXPECT_EQ(b.seen, c.b);
        EXPECT_FALSE(ViewGesture::held()) << "every gesture ends with its last release";
    }
}

TEST(ViewGestureTest, EndingAGestureReleasesEachHeldButtonOnce) {
    Recorder a;
    ViewGesture::route(&a, ToolEvent::ofButton(0, P, 0));
    ViewGesture::route(&a, ToolEvent::ofButton(2, P, 0));
    ASSERT_TRUE(ViewGesture::held());
    EXPECT_EQ(ViewGesture::tool(), &a);
    EXPECT_TRUE(ViewGesture::holds(2));
    EXPECT_FALSE(ViewGesture::holds(1));
    std::vector<int> released;
    ViewGesture::end([&](int button) {
        released.push_back(button);
        ViewGesture::route(nullptr, ToolEvent::ofButton(button, R, 0));  // as the controller hands it on
    });
    EXPECT_EQ(released, (std::vector<int>{0, 2}));
    EXPECT_EQ(a.seen, (std::vector<std::string>{"0+", "2+", "0-", "2-"}));
    EXPECT_FALSE(ViewGesture::held());
    // The buttons' own releases come later and find no gesture.
    ViewGesture::route(&a, ToolEvent::ofButton(0, R, 0));
    EXPECT_EQ(a.seen.size(), 4u);
}

TEST(ViewGestureTest, APressBecomesADragOnceItMovesBeyondHalfItsToolsThreshold) {
    struct Case {
        const char* name;
        double threshold;
        int button;
        std::vector<double> moves;  // the pointer's distance from the press, one per query
        std::vector<int> drag;      // dragButton after each
    };
    const Case cases[] = {
        {"moves within half a large brush", 4, 0, {1, 1.9, 2}, {-1, -1, -1}},
        {"beyond half the brush, latched when back", 4, 0, {1, 2.1, 0}, {-1, 0, 0}},
        {"the right button with the default threshold", 1, 1, {0.5, 0.51}, {-1, 1}},
        {"threshold 0: any move", 0, 0, {0, 0.01}, {-1, 0}},
        {"an invalid record hides even a latched drag", 1, 0, {-1, 5, -1, 0}, {-1, 0, -1, 0}},
        {"a middle press keeps no record", 1, 2, {5}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Brush tool;
        tool.threshold = c.threshold;
        Picks picks;
        ViewGesture::takePress(picks, c.button, &tool);
        std::vector<int> drag;
        for (double m : c.moves) {
            picks.moved = m;
            drag.push_back(ViewGesture::dragButton());
        }
        EXPECT_EQ(drag, c.drag);
        ViewGesture::endPress();
        EXPECT_FALSE(picks.pressHeld) << "ending the press clears the picks' record";
        EXPECT_EQ(ViewGesture::pressedButton(), -1);
        EXPECT_FALSE(ViewGesture::dragLatched());
    }
}

// Other buttons are held back once the press has moved beyond half a unit,
// whatever the tool's own threshold, or once the tool's drag has latched;
// asking for the gate never decides the tool's drag.
TEST(ViewGestureTest, APressHoldsBackOtherButtonsBeyondHalfAUnitWhateverItsToolsThreshold) {
    struct Case {
        const char* name;
        double threshold;
        bool askDrag;               // the tool asks for its drag before each gate
        std::vector<double> moves;  // the pointer's distance from the press, one per query
        std::vector<int> gate;      // gateButton after each
        std::vector<int> drag;      // dragButton after each (asked at the end when not before)
    };
    const Case cases[] = {
        {"a brush of 4", 4, true, {0.4, 0.6, 1.9, 2.1}, {-1, 0, 0, 0}, {-1, -1, -1, 0}},
        {"latched when back", 8, true, {0.6, 0.1}, {0, 0}, {-1, -1}},
        {"threshold 0: the tool's drag holds back too", 0, true, {0.01}, {0}, {0}},
        {"the default threshold", 1, true, {0.5, 0.51}, {-1, 0}, {-1, 0}},
        {"an invalid record hides the latch", 4, true, {-1, 0.6, -1}, {-1, 0, -1}, {-1, -1, -1}},
        {"the gate leaves the drag undecided", 4, false, {2.5, 0.1}, {0, 0}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Brush tool;
        tool.threshold = c.threshold;
        Picks picks;
        ViewGesture::takePress(picks, 0, &tool);
        std::vector<int> gate, drag;
        for (double m : c.moves) {
            picks.moved = m;
            if (c.askDrag) drag.push_back(ViewGesture::dragButton());
            gate.push_back(ViewGesture::gateButton());
        }
        if (!c.askDrag) drag.push_back(ViewGesture::dragButton());
        EXPECT_EQ(gate, c.gate);
        EXPECT_EQ(drag, c.drag);
        ViewGesture::endPress();
        EXPECT_EQ(ViewGesture::gateButton(), -1) << "ending the press ends the gate";
    }
}

TEST(ViewGestureTest, TheGesturesToolDecidesTheDragOfAnotherPress) {
    Brush owner, other;
    owner.threshold = 8;
    other.threshold = 1;
    Picks picks;
    ViewGesture::route(&owner, ToolEvent::ofButton(0, P, 0));
    // A second press under another tool joins the gesture and its threshold.
    ViewGesture::takePress(picks, 1, &other);
    ViewGesture::route(&other, ToolEvent::ofButton(1, P, 0));
    EXPECT_EQ(ViewGesture::dragThreshold(), 8);
    picks.moved = 3;
    EXPECT_EQ(ViewGesture::dragButton(), -1);
    picks.moved = 4.5;
    EXPECT_EQ(ViewGesture::dragButton(), 1);
    ViewGesture::end([](int button) { ViewGesture::route(nullptr, ToolEvent::ofButton(button, R, 0)); });
    ViewGesture::endPress();
    // Without a tool (a press outside the view) the threshold is 1.
    ViewGesture::takePress(picks, 0, nullptr);
    EXPECT_EQ(ViewGesture::dragThreshold(), 1);
    ViewGesture::endPress();
}

}  // namespace
