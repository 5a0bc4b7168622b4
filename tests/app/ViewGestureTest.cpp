// The rule of how a gesture of the view ends, with recording tools: a press
// starts a gesture with the tool under the pointer, every button of the
// gesture reaches that tool (also where no tool would take a press), and a
// release outside a gesture reaches none.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

#include "app/ViewGesture.h"

namespace {

struct Recorder : CoreIF {
    std::vector<std::string> seen;
    void onMouseButton(int button, int action, int) override {
        seen.push_back(std::to_string(button) + (action == GLFW_PRESS ? "+" : "-"));
    }
};

constexpr int P = GLFW_PRESS, R = GLFW_RELEASE;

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
        for (const Step& s : c.steps) ViewGesture::route(s.target, s.button, s.action, 0);
        EXPECT_EQ(a.seen, c.a);
        EXPECT_EQ(b.seen, c.b);
        EXPECT_FALSE(ViewGesture::held()) << "every gesture ends with its last release";
    }
}

TEST(ViewGestureTest, EndingAGestureReleasesEachHeldButtonOnce) {
    Recorder a;
    ViewGesture::route(&a, 0, P, 0);
    ViewGesture::route(&a, 2, P, 0);
    ASSERT_TRUE(ViewGesture::held());
    EXPECT_EQ(ViewGesture::tool(), &a);
    EXPECT_TRUE(ViewGesture::holds(2));
    EXPECT_FALSE(ViewGesture::holds(1));
    std::vector<int> released;
    ViewGesture::end([&](int button) {
        released.push_back(button);
        ViewGesture::route(nullptr, button, R, 0);  // as the controller hands it on
    });
    EXPECT_EQ(released, (std::vector<int>{0, 2}));
    EXPECT_EQ(a.seen, (std::vector<std::string>{"0+", "2+", "0-", "2-"}));
    EXPECT_FALSE(ViewGesture::held());
    // The buttons' own releases come later and find no gesture.
    ViewGesture::route(&a, 0, R, 0);
    EXPECT_EQ(a.seen.size(), 4u);
}

}  // namespace
