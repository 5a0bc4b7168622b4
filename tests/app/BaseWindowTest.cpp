// Input handling of the window shell, driven through the same handlers the
// GLFW callbacks call, without a window.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/BaseWindow.h"
#include "support/ImGuiHarness.h"

namespace {

// Records what reaches the on-operations; optionally claims events first.
class Probe : public zq::BaseWindow {
public:
    std::vector<int> keysSeen, buttonsSeen;
    int cursorCalls = 0, scrollCalls = 0, dropCount = -1;
    bool claimMouse = false;

    void onKey(int key, int, int, int) override { keysSeen.push_back(key); }
    void onMouseButton(int button, int, int) override { buttonsSeen.push_back(button); }
    void onCursor(double, double) override { ++cursorCalls; }
    void onScroll(double, double) override { ++scrollCalls; }
    void onDrop(int count, const char**) override { dropCount = count; }
    bool captureMouseButton(int, int, int) override { return claimMouse; }
    bool captureScroll(double, double) override {
        if (claimMouse) wheel = 0;
        return claimMouse;
    }
};

// A window past its quiet frames, with no event and no animation: its next
// paced frame can be left out unless something asks for it.
class QuietWindow : public zq::BaseWindow {
public:
    QuietWindow() {
        quietFrames = kQuietFrames;
        events = 0;
    }
    bool wantsFrame() override { return false; }
};

}  // namespace

TEST(BaseWindowTest, StartState) {
    Probe w;
    EXPECT_EQ(w.events, unsigned(zq::BaseWindow::EventFocus)) << "the first frame sees the focus bit";
    EXPECT_EQ(w.navScale, 1.0);
    EXPECT_EQ(w.window, nullptr);
}

TEST(BaseWindowTest, KeysAndCombinedModifierBytes) {
    struct Case {
        int key, action;
        int byte, combined;
        bool eventBit;
    };
    const Case cases[] = {
        {65, 1, 65, -1, true},   {65, 2, 65, -1, false},  // repeat: byte 2, no event bit
        {340, 1, 340, 349, true}, {344, 0, 344, 349, true}, {341, 1, 341, 350, true},
        {345, 1, 345, 350, true}, {342, 1, 342, 351, true}, {346, 1, 346, 351, true},
    };
    for (const Case& c : cases) {
        Probe w;
        w.events = 0;
        w.handleKey(c.key, 0, c.action, 0);
        EXPECT_EQ(w.keys[c.byte], c.action) << c.key;
        if (c.combined >= 0) {
            EXPECT_EQ(w.keys[c.combined], c.action) << c.key;
        }
        EXPECT_EQ((w.events & zq::BaseWindow::EventKey) != 0, c.eventBit) << c.key;
        EXPECT_EQ(w.keysSeen, std::vector<int>{c.key});
    }
}

TEST(BaseWindowTest, NegativeKeyChangesNothing) {
    Probe w;
    w.events = 0;
    w.handleKey(-1, 0, 1, 0);
    EXPECT_EQ(w.events, 0u);
    EXPECT_TRUE(w.keysSeen.empty());
}

TEST(BaseWindowTest, ButtonsTransitionsAndDrag) {
    Probe w;
    w.handleCursor(10, 10);
    w.handleCursor(15, 12);
    EXPECT_EQ(w.drag[0], 0.0f) << "no button held: drag keeps its value";
    w.handleMouseButton(0, 1, 0);
    EXPECT_EQ(w.mouseLeft.action, 1);
    EXPECT_EQ(w.mouseLeft.transition, 1);
    w.handleCursor(20, 10);
    EXPECT_EQ(w.drag[0], 5.0f);
    EXPECT_EQ(w.drag[1], -2.0f);
    w.endFrameInput();
    EXPECT_EQ(w.mouseLeft.transition, 0);
    EXPECT_EQ(w.mouseLeft.action, 1);
    w.handleMouseButton(0, 0, 0);
    EXPECT_EQ(w.mouseLeft.transition, -1);

    w.events = 0;
    w.handleMouseButton(4, 1, 0);  // an extra button reaches the controller but no record
    EXPECT_TRUE(w.events & zq::BaseWindow::EventMouseButton);
    EXPECT_EQ(w.buttonsSeen.back(), 4);
    EXPECT_EQ(w.mouseMiddle.action, 0);
}

TEST(BaseWindowTest, CapturedEventsStopAtTheGuiLayer) {
    Probe w;
    w.claimMouse = true;
    w.handleMouseButton(0, 1, 0);
    w.handleScroll(0, 2);
    EXPECT_TRUE(w.buttonsSeen.empty());
    EXPECT_EQ(w.scrollCalls, 0);
    EXPECT_EQ(w.wheel, 0.0) << "a scroll the GUI takes leaves no wheel";
    EXPECT_EQ(w.mouseLeft.action, 1) << "state is recorded before the GUI sees the event";
    w.claimMouse = false;
    w.handleScroll(0, 2);
    EXPECT_EQ(w.wheel, 2.0);
    EXPECT_EQ(w.scrollCalls, 1);
    const char* paths[] = {"a.zvr"};
    w.handleDrop(1, paths);
    EXPECT_EQ(w.dropCount, 1);
}

TEST(BaseWindowTest, WindowIntrinsics) {
    const zq::CamParam c = zq::BaseWindow::windowCamParam(800, 600);
    EXPECT_EQ(c.type, 0);
    EXPECT_FLOAT_EQ(c.fx, 1120);
    EXPECT_FLOAT_EQ(c.fy, 1120);
    EXPECT_FLOAT_EQ(c.cx, 399.5f);
    EXPECT_FLOAT_EQ(c.cy, 299.5f);
}

TEST(BaseWindowTest, PacedFramesAreLeftOutOnlyWhenNothingWouldChange) {
    class Quiet : public zq::BaseWindow {
    public:
        bool animating = false, due = false;
        bool wantsFrame() override { return animating; }
        bool frameDue() override { return due; }
    };
    struct Case {
        const char* what;
        int quietFrames;
        unsigned events;
        bool charTaken, wake, animating, due, skipped;
    };
    const int n = zq::BaseWindow::kQuietFrames;
    const unsigned chr = zq::BaseWindow::EventChar;
    const Case cases[] = {
        {"after enough quiet frames", n, 0, false, false, false, false, true},
        {"one quiet frame too few", n - 1, 0, false, false, false, false, false},
        {"an event bit", n, zq::BaseWindow::EventKey, false, false, false, false, false},
        {"a callback without event bit (a window exposed)", n, 0, false, true, false, false, false},
        {"an animation", n, 0, false, false, true, false, false},
        {"a timed change due (a caret's blink)", n, 0, false, false, false, true, false},
        {"a character nothing took", n, chr, false, false, false, false, true},
        {"a character the GUI layer took", n, chr, true, false, false, false, false},
        {"a character nothing took, and a key", n, chr | zq::BaseWindow::EventKey, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        Quiet w;
        w.quietFrames = c.quietFrames;
        w.events = c.events;
        w.charTaken = c.charTaken;
        w.wakePending = c.wake;
        w.animating = c.animating;
        w.due = c.due;
        EXPECT_EQ(w.frameCanBeSkipped(), c.skipped) << c.what;
    }
    // The shell's base class keeps drawing unless told otherwise.
    zq::BaseWindow plain;
    plain.quietFrames = n;
    plain.events = 0;
    EXPECT_FALSE(plain.frameCanBeSkipped());
}

// Input the GUI layer has yet to see keeps the frames coming until each of
// its changes has had its frame; a key held still (repeats alone) does not.
TEST(BaseWindowTest, InputQueuedForTheGuiLayerKeepsFramesComing) {
    QuietWindow w;
    ASSERT_TRUE(w.frameCanBeSkipped());
    w.guiInput.push(GuiInputQueue::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS));
    w.guiInput.push(GuiInputQueue::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE));
    EXPECT_FALSE(w.frameCanBeSkipped());
    w.guiInput.takeFrame();
    EXPECT_FALSE(w.frameCanBeSkipped()) << "the release waits for a frame of its own";
    w.guiInput.takeFrame();
    EXPECT_TRUE(w.frameCanBeSkipped());
    w.guiInput.push(GuiInputQueue::key(GLFW_KEY_A, 0, GLFW_REPEAT, 0));
    EXPECT_TRUE(w.frameCanBeSkipped()) << "a repeat changes nothing";
}

// A frame asked for from another thread is drawn even by a quiet loop; the
// request lasts until a frame is drawn.
TEST(BaseWindowTest, AFrameAskedForFromAnotherThreadIsNotLeftOut) {
    QuietWindow w;
    ASSERT_FALSE(zq::BaseWindow::frameRequested()) << "no request left by an earlier test";
    ASSERT_TRUE(w.frameCanBeSkipped());
    std::thread([] { zq::BaseWindow::requestFrame(); }).join();
    EXPECT_TRUE(zq::BaseWindow::frameRequested());
    EXPECT_FALSE(w.frameCanBeSkipped());
    EXPECT_FALSE(w.frameCanBeSkipped()) << "asking does not draw";
}

// The idle release runs once the window has been idle kIdleRelease seconds,
// once per idle period.
TEST(BaseWindowTest, IdleMemoryIsReleasedOncePerIdlePeriod) {
    class Idle : public zq::BaseWindow {
    public:
        int releases = 0;
        void releaseIdleMemory() override { ++releases; }
    } w;
    using Clock = zq::BaseWindow::Clock;
    const auto idle = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(zq::BaseWindow::kIdleRelease));
    const Clock::time_point t0 = Clock::now();
    w.lastActive = t0;
    w.releaseWhenIdle(t0 + idle - std::chrono::milliseconds(1));
    EXPECT_EQ(w.releases, 0) << "not yet idle long enough";
    w.releaseWhenIdle(t0 + idle);
    EXPECT_EQ(w.releases, 1);
    w.releaseWhenIdle(t0 + 3 * idle);
    EXPECT_EQ(w.releases, 1) << "once per idle period";
}

// The first input event of any kind after the idle release restores what it
// freed, once, before the event reaches anything that could use it (the GUI
// layer's capture hooks come first); later events restore nothing.
TEST(BaseWindowTest, TheFirstInputAfterTheIdleReleaseRestoresBeforeItIsHeard) {
    class Idle : public zq::BaseWindow {
    public:
        std::vector<std::string> log;
        void restoreAfterIdle() override { log.push_back("restore"); }
        bool captureMouseButton(int, int, int) override { return heard(); }
        bool captureCursor(double, double) override { return heard(); }
        bool captureScroll(double, double) override { return heard(); }
        bool captureKey(int, int, int, int) override { return heard(); }
        bool captureChar(unsigned) override { return heard(); }
        bool captureDrop(int, const char**) override { return heard(); }
        bool captureFocus(int) override { return heard(); }
        bool heard() {
            log.push_back("heard");
            return true;
        }
    };
    const char* path = "a.zvr";
    const std::vector<std::pair<const char*, std::function<void(Idle&)>>> events = {
        {"button", [](Idle& w) { w.handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0); }},
        {"cursor", [](Idle& w) { w.handleCursor(10, 20); }},
        {"scroll", [](Idle& w) { w.handleScroll(0, 1); }},
        {"key", [](Idle& w) { w.handleKey(GLFW_KEY_A, 0, GLFW_PRESS, 0); }},
        {"char", [](Idle& w) { w.handleChar('a'); }},
        {"drop", [&](Idle& w) { w.handleDrop(1, &path); }},
        {"focus", [](Idle& w) { w.handleFocus(1); }},
    };
    for (const auto& [name, event] : events) {
        Idle w;
        w.lastActive = zq::BaseWindow::Clock::now();
        event(w);
        EXPECT_EQ(w.log, (std::vector<std::string>{"heard"})) << name << ": nothing was released";
        w.log.clear();
        w.releaseWhenIdle(w.lastActive + std::chrono::seconds(60));
        event(w);
        event(w);
        EXPECT_EQ(w.log, (std::vector<std::string>{"restore", "heard", "heard"})) << name;
    }
}

// The GUI layer's items held under a mouse button keep the frames coming
// (ImGui acts on them frame by frame: a step button repeats); a button held
// on a window's empty space, or an item active without a button (a text
// field), does not.
TEST(BaseWindowTest, AnItemHeldUnderAButtonIsSeenAsHeld) {
    ImGuiHarness gui;
    int steps = 0;
    float slider = 0.5f, drag = 0.5f;
    char text[16] = "abc";
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 400));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoMove);
        ImGui::InputInt("steps", &steps, 1, 1);
        ImGui::SliderFloat("slider", &slider, 0, 1);
        ImGui::DragFloat("drag", &drag, 0.01f, 0, 1);
        ImGui::InputText("text", text, sizeof text);
        ImGui::End();
    };
    const auto frame = [&] {
        gui.newFrame();
        draw();
        gui.endFrame();
    };
    frame();
    const ImGuiID stepsId = ImGuiHarness::itemId("panel", "steps");
    struct Case {
        const char* what;
        ImGuiID id;  // 0: the window's empty space
        bool held;
    };
    const Case cases[] = {
        {"a step button", ImHashStr("+", 0, stepsId), true},
        {"a slider", ImGuiHarness::itemId("panel", "slider"), true},
        {"a drag", ImGuiHarness::itemId("panel", "drag"), true},
        {"the window's empty space", 0, false},
    };
    for (const Case& c : cases) {
        ImVec2 at(150, 380);  // below the items
        if (c.id) {
            ASSERT_TRUE(gui.findItem("panel", c.id, draw, &at)) << c.what;
        }
        gui.setMouse(at.x, at.y, true);
        frame();
        frame();
        EXPECT_EQ(zq::BaseWindowIMGUI::itemHeld(), c.held) << c.what;
        gui.setMouse(at.x, at.y, false);
        frame();
        EXPECT_FALSE(zq::BaseWindowIMGUI::itemHeld()) << c.what << ", let go";
    }
    EXPECT_GT(steps, 0) << "the step button stepped";

    // A text field clicked stays active after the release: nothing is held.
    ImVec2 at;
    ASSERT_TRUE(gui.findItem("panel", ImGuiHarness::itemId("panel", "text"), draw, &at));
    gui.setMouse(at.x, at.y, true);
    frame();
    gui.setMouse(at.x, at.y, false);
    frame();
    ASSERT_NE(GImGui->ActiveId, 0u) << "the field takes text";
    EXPECT_FALSE(zq::BaseWindowIMGUI::itemHeld());
}
