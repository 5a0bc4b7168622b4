// The real main window in a window under Xvfb: start-up, the frame's
// switching of controllers and tools, the change word, input routing, panel
// buttons clicked faster than a frame, and keys and double clicks given
// faster than slow frames.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/CoreView.h"
#include "app/EditorTools.h"
#include "app/FileDialog.h"
#include "app/Popup.h"
#include "app/EditState.h"
#include "app/GuiResources.h"
#include "app/MainWindow.h"
#include "app/QuitGuard.h"
#include "app/ToolRegistry.h"
#include "app/CtrlUtil.h"
#include "document/Stage.h"
#include "export/ExportSettings.h"
#include "export/ExportWindow.h"
#include "render/CoreRender.h"
#include "support/DrawFixtures.h"
#include "support/EditorWindow.h"
#include "support/PanelProbe.h"
#include "support/ScreenGrab.h"
#include "support/TempDir.h"
#include "support/UnitWindow.h"
#include "support/VoxelCount.h"
#include "support/WindowCover.h"
#include "support/XInput.h"
#include "unit/UnitData.h"
#include "unit/UnitLayer.h"
#include "unit/UnitMain.h"
#include "zq/FrameBuffer.h"

namespace {

// A window point over the offset X field (its text, or its + button) of the
// layer tool's settings window; false when none is found.
bool findOffsetX(const ImGuiWindow* settings, bool plus, double& x, double& y) {
    ImRect rect;
    if (!settings || !support::PanelProbe::ready() || !support::PanelProbe::windowRect("##side2", rect)) return false;
    const int axisX = 0;
    // A number field's text has the field's own ID; its buttons are within it.
    const ImGuiID field = ImHashStr("##edit_layer offset", 0, ImHashData(&axisX, sizeof axisX, settings->ID));
    const ImGuiID id = plus ? ImHashStr("+", 0, field) : field;
    for (const support::PanelProbe::Item& it : support::PanelProbe::sweep(rect, 3, 3))
        if (it.id == id) {
            x = it.x, y = it.y;
            return true;
        }
    return false;
}

class MainWindowTest : public support::EditorWindowTest {
protected:
    // No pop-up left open by an earlier test.
    static void closePopups() {
        for (int i = 0; i < Popup::kCount; ++i) Popup::at(i)->reset();
        ImGui::ClosePopupsOverWindow(nullptr, false);
        frames(2);
    }
};



}  // namespace

TEST_F(MainWindowTest, StartsInUnitModeWithTheDefaultCube) {
    EXPECT_EQ(CoreData::shell.currentController, controllerOfMode(0));
    EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::View));
    const Unit& u = currentUnit();
    ASSERT_EQ(u.layerCount(), 1);
    const Model& m = **u.layers.at(0);
    EXPECT_EQ(support::solidVoxels(m), 16 * 16 * 16);
    EXPECT_EQ(MainWindow::getViewRect(), (std::array<int, 4>{217, 5, 928, 750}));
}

// The window shows the view's picture texel for texel where no panel covers
// it, and opaque: its translucent lines (the layer's frame) leave alpha below
// 1 in the samples, which must not let the window's clear colour through.
TEST_F(MainWindowTest, TheViewShowsItsPictureTexelForTexel) {
    freshDocument();
    frames(3);
    const zq::FrameBuffer& picture = UnitMain::viewPicture();
    const std::array<int, 4> r = MainWindow::getViewRect();
    ASSERT_EQ(picture.width, r[2]);
    ASSERT_EQ(picture.height, r[3]);
    ASSERT_TRUE(picture.opaqueColor);
    std::vector<unsigned char> texels(size_t(4 * r[2] * r[3]));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, picture.color);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // The frame as drawn (the swap leaves it in the back buffer here).
    int W = 0, H = 0;
    glfwGetFramebufferSize(glfwGetCurrentContext(), &W, &H);
    std::vector<unsigned char> shown(texels.size());
    glReadPixels(r[0], H - r[1] - r[3], r[2], r[3], GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
    // Window pixel (x, y) from the top left lies under a GUI window.
    const auto covered = [](int x, int y) {
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->WasActive && !w->Hidden && x >= w->Pos.x && x < w->Pos.x + w->Size.x && y >= w->Pos.y &&
                y < w->Pos.y + w->Size.y)
                return true;
        return false;
    };
    long translucent = 0, compared = 0, differing = 0, coloured = 0;
    for (int row = 0; row < r[3]; ++row)
        for (int col = 0; col < r[2]; ++col) {
            const unsigned char* t = &texels[size_t(4 * (row * r[2] + col))];
            const unsigned char* s = &shown[size_t(4 * (row * r[2] + col))];
            translucent += t[3] != 255;
            coloured += t[0] != t[2];
            if (covered(r[0] + col, r[1] + r[3] - 1 - row)) continue;
            ++compared;
            differing += !std::equal(t, t + 3, s);
        }
    EXPECT_EQ(translucent, 0);
    EXPECT_GT(coloured, 0);  // the picture is not the blank background
    EXPECT_GT(compared, long(r[2]) * r[3] / 2);
    EXPECT_EQ(differing, 0);
}

// A key held still (Space for the view tool, E for the extrude) sends
// repeats and, for Space and E, characters that nothing takes: driven as
// run() drives it, the loop goes quiet after the quiet frames that follow
// the press; the release is drawn.
TEST_F(MainWindowTest, AKeyHeldStillDrawsNoFramePerRepeat) {
    freshDocument();
    frames(3);
    const std::array<int, 4> r = MainWindow::getViewRect();
    moveTo(r[0] + r[2] / 2.0, r[1] + r[3] / 2.0, 2);
    MainWindow& w = window();
    for (const auto& [key, character] : {std::pair{GLFW_KEY_SPACE, ' '}, std::pair{GLFW_KEY_E, 'e'}}) {
        zq::BaseWindow::keyCallback(w.window, key, 0, GLFW_PRESS, 0);
        zq::BaseWindow::charCallback(w.window, unsigned(character));
        auto nextRepeat = std::chrono::steady_clock::now();
        const int drawn = runUntilQuiet(zq::BaseWindow::kQuietFrames + 3, [&] {
            if (std::chrono::steady_clock::now() < nextRepeat) return;
            zq::BaseWindow::keyCallback(w.window, key, 0, GLFW_REPEAT, 0);
            zq::BaseWindow::charCallback(w.window, unsigned(character));
            nextRepeat += std::chrono::milliseconds(30);
        });
        EXPECT_TRUE(w.keyHeld(key)) << character;
        EXPECT_TRUE(w.frameCanBeSkipped()) << character;
        EXPECT_LE(drawn, zq::BaseWindow::kQuietFrames + 3) << character;
        zq::BaseWindow::keyCallback(w.window, key, 0, GLFW_RELEASE, 0);
        EXPECT_FALSE(w.frameCanBeSkipped()) << character << ": the release is drawn";
        frames(2);
    }
}

TEST_F(MainWindowTest, CrossModeToolRequestSwitchesControllerAndToolInOneFrame) {
    CoreData::shell.pendingTool = stageTool(StageToolId::Move);
    frames(1);
    EXPECT_EQ(CoreData::shell.currentController, controllerOfMode(1));
    EXPECT_EQ(CoreData::shell.currentTool, stageTool(StageToolId::Move));
    CoreData::shell.pendingTool = unitTool(UnitToolId::View);
    frames(1);
    EXPECT_EQ(CoreData::shell.currentController, controllerOfMode(0));
    EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::View));
}

TEST_F(MainWindowTest, ToolRequestResetsTheSnapshotSoTheNextFrameReportsChanges) {
    frames(2);
    EXPECT_EQ(CoreData::shell.changeWord, 0);
    CoreData::shell.pendingTool = unitTool(UnitToolId::View);  // already current: only the snapshot resets
    frames(1);
    const int expected = CoreData::ChangeLayer | CoreData::ChangeHistory | CoreData::ChangePalette |
                         (currentUnit().edge ? CoreData::ChangeOptions : 0);
    EXPECT_EQ(CoreData::shell.changeWord, expected);
    frames(1);
    EXPECT_EQ(CoreData::shell.changeWord, 0);
}

TEST_F(MainWindowTest, ViewChangeSetsBitTwoInTheNextFrameOnly) {
    frames(1);
    CoreData::shell.view.pos.z += 5;
    frames(1);
    EXPECT_EQ(CoreData::shell.changeWord, CoreData::ChangeView);
    frames(1);
    EXPECT_EQ(CoreData::shell.changeWord, 0);
}

TEST_F(MainWindowTest, WheelInsideTheViewZoomsThroughTheViewTool) {
    MainWindow& w = MainWindow::instance();
    // The real pointer goes there too: ImGui reads it, and takes the wheel
    // wherever the pointer rests over one of its windows.
    pointerTo(600, 400);
    frames(1);
    w.handleScroll(0, 1);
    EXPECT_EQ(CoreData::shell.animFrames, 5);
    frames(8);
    pointerTo(100, 400);  // over the side panel: the view tool gets nothing
    frames(1);
    const int before = CoreData::shell.animFrames;
    w.handleScroll(0, 1);
    EXPECT_EQ(CoreData::shell.animFrames, before);
}

TEST_F(MainWindowTest, TitleFollowsTheProjectPath) {
    struct Case {
        const char* path;
        const char* title;
    };
    const Case cases[] = {
        {"C:\\my models\\ship.zvr", "ZEVRA 0.10.5 [ship.zvr]"},
        {"\"C:\\my models\\ship.zvr\"", "ZEVRA 0.10.5"},
        {"/home/me/ship.ZVR", "ZEVRA 0.10.5"},
        {"/home/me/ship.zvr.", "ZEVRA 0.10.5 [ship.zvr.]"},
        {"zvr", "ZEVRA 0.10.5 [zvr]"},
        {"", "ZEVRA 0.10.5"},
    };
    for (const Case& c : cases) {
        MainWindow::setFilePath(c.path);
        EXPECT_EQ(makeWindowTitle(), c.title) << c.path;
    }
    MainWindow::setFilePath("");
}

TEST_F(MainWindowTest, EventsTheGuiTakesNeverReachTheController) {
    MainWindow& w = MainWindow::instance();
    // The pointer over the side panel: ImGui wants the mouse from the next frame on.
    glfwSetCursorPos(w.window, 100, 300);
    frames(3);
    ASSERT_TRUE(ImGui::GetIO().WantCaptureMouse);
    CoreData::shell.animFrames = -1;
    w.handleCursor(600, 400);  // even a cursor the shell records inside the view
    w.handleScroll(0, 1);
    EXPECT_EQ(w.wheel, 0.0) << "a scroll the GUI takes leaves no wheel";
    EXPECT_EQ(CoreData::shell.animFrames, -1) << "the view tool saw the scroll";
    glfwSetCursorPos(w.window, 600, 400);
    frames(3);
    EXPECT_FALSE(ImGui::GetIO().WantCaptureMouse);
}

TEST_F(MainWindowTest, ADroppedFileAsksWhatToDoWithIt) {
    MainWindow& w = MainWindow::instance();
    const char* one[] = {"/tmp/some model.zvr"};
    const char* two[] = {"/tmp/a.zvr", "/tmp/b.zvr"};
    auto asked = [] {
        for (int i = 0; i < 10; ++i)
            if (Popup::at(i)->body && std::string(Popup::at(i)->id) == "drag and drop") return true;
        return false;
    };
    w.handleDrop(2, two);
    frames(1);
    EXPECT_FALSE(asked()) << "several files are ignored";
    w.handleDrop(1, one);
    frames(2);
    EXPECT_TRUE(asked());
}

namespace {

// Tools and controllers that write what the frame asks of them into one log.
struct Log {
    std::vector<std::string> calls;
};

struct RecordingTool : CoreIF {
    RecordingTool(Log& l, std::string n) : log(l), name(std::move(n)) {}
    void enter() override { log.calls.push_back(name + ".enter"); }
    void leave() override { log.calls.push_back(name + ".leave"); }
    Log& log;
    std::string name;
};

// Wraps a real controller: records enter and leave, forwards everything.
struct RecordingController : CtrlIF {
    RecordingController(Log& l, std::string n, CtrlIF* r) : log(l), name(std::move(n)), real(r) {}
    void enter() override {
        log.calls.push_back(name + ".enter");
        real->enter();
    }
    void leave() override {
        log.calls.push_back(name + ".leave");
        real->leave();
    }
    void drawSideWindow() override { real->drawSideWindow(); }
    void drawToolPanel() override { real->drawToolPanel(); }
    void drawView() override {
        ++views;
        real->drawView();
    }
    Log& log;
    std::string name;
    CtrlIF* real;
    int views = 0;
};

}  // namespace

TEST_F(MainWindowTest, CrossModeSwitchCallsLeaveLeaveEnterLeaveEnterInOneFrame) {
    Log log;
    RecordingTool unitView(log, "UnitView"), stagView(log, "StagView"), stagMove(log, "StagMove");
    RecordingController unitCtrl(log, "UnitMain", controllerOfMode(0)), stagCtrl(log, "StagMain", controllerOfMode(1));
    CoreIF* realUnitView = setUnitTool(UnitToolId::View, &unitView);
    CoreIF* realStagView = setStageTool(StageToolId::View, &stagView);
    CoreIF* realStagMove = setStageTool(StageToolId::Move, &stagMove);
    setControllerOfMode(0, &unitCtrl);
    setControllerOfMode(1, &stagCtrl);
    CoreData::shell.currentController = &unitCtrl;
    CoreData::shell.currentTool = &unitView;
    frames(1);
    log.calls.clear();

    CoreData::shell.pendingTool = &stagMove;
    frames(1);
    // StagMain's enter makes its View tool current without calling its enter.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"UnitView.leave", "UnitMain.leave", "StagMain.enter",
                                                    "StagView.leave", "StagMove.enter"}));
    EXPECT_EQ(CoreData::shell.currentController, &stagCtrl);
    EXPECT_EQ(CoreData::shell.currentTool, &stagMove);

    // Back to unit mode for the other tests.
    log.calls.clear();
    CoreData::shell.pendingTool = &unitView;
    frames(1);
    // UnitMain's enter already made the requested View tool current: no further calls.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"StagMove.leave", "StagMain.leave", "UnitMain.enter"}));
    setUnitTool(UnitToolId::View, realUnitView);
    setStageTool(StageToolId::View, realStagView);
    setStageTool(StageToolId::Move, realStagMove);
    setControllerOfMode(0, unitCtrl.real);
    setControllerOfMode(1, stagCtrl.real);
    CoreData::shell.currentController = controllerOfMode(0);
    CoreData::shell.currentTool = unitTool(UnitToolId::View);
}

TEST_F(MainWindowTest, APendingChangeEndsTheFrameAfterTheSideWindow) {
    Log log;
    // A side window that asks for a tool: the frame ends before the view.
    struct Asking : RecordingController {
        using RecordingController::RecordingController;
        void drawSideWindow() override {
            real->drawSideWindow();
            if (ask) CoreData::shell.pendingTool = unitTool(UnitToolId::View);
        }
        bool ask = false;
    } ctrl(log, "UnitMain", controllerOfMode(0));
    setControllerOfMode(0, &ctrl);
    CoreData::shell.currentController = &ctrl;
    frames(1);
    const int views = ctrl.views;
    const int word = CoreData::shell.changeWord;
    CoreData::shell.view.pos.z += 3;  // would set bit 2 in a full frame
    ctrl.ask = true;
    frames(1);
    ctrl.ask = false;
    EXPECT_EQ(ctrl.views, views) << "the view was drawn";
    EXPECT_EQ(CoreData::shell.changeWord, word) << "the change word keeps last frame's value";
    frames(1);
    EXPECT_EQ(ctrl.views, views + 1);
    setControllerOfMode(0, ctrl.real);
    CoreData::shell.currentController = controllerOfMode(0);
}

namespace {

// Panel buttons clicked with a press and a release that both come before
// the next frame, the pointer having reached the button in the same poll
// (the last frame saw it over the view, so ImGui did not want the mouse).
class PanelClickTest : public support::EditorWindowTest {
protected:
    void TearDown() override {
        if (!opened) return;
        CoreData::shell.pendingTool = unitTool(UnitToolId::View);
        CoreData::shell.pendingController = controllerOfMode(0);
        frames(2);
        CoreRender::waitIdle();
    }
    // The ID of a tool's button (Widgets.h toolButton, pushed with its slot
    // and showing its icon) in the side window's mode panel.
    template <class Id>
    static ImGuiID toolButtonId(Id slot) {
        const ImGuiWindow* mode = findWindow("##side_mode");
        if (!mode) return 0;
        const int n = int(slot);
        const void* t = reinterpret_cast<void*>(static_cast<intptr_t>(getTextureId(describe(slot).icon)));
        const ImGuiID scope = ImHashData(&t, sizeof t, ImHashData(&n, sizeof n, mode->ID));
        return ImHashStr("#image", 0, scope);
    }
};

}  // namespace

TEST_F(PanelClickTest, APressReleasedBeforeTheNextFrameActs) {
    struct Row {
        const char* name;
        int mode;
        const char* window;
        std::function<ImGuiID()> id;
        std::function<bool()> acted;
    };
    const Row rows[] = {
        {"stage render button", 1, "##side_mode", [] { return toolButtonId(StageToolId::Render); },
         [] {
             if (CoreData::shell.currentTool != stageTool(StageToolId::Render)) return false;
             // The render starts: a picture comes without further input.
             const CoreRender& render = *dynamic_cast<CoreRender*>(stageTool(StageToolId::Render));
             for (int i = 0; i < 3000 && !render.hasImage; ++i) frames(1);
             return render.hasImage;
         }},
        {"unit render button", 0, "##side_mode", [] { return toolButtonId(UnitToolId::Render); },
         [] { return CoreData::shell.currentTool == unitTool(UnitToolId::Render); }},
        {"block tool button", 0, "##side_mode", [] { return toolButtonId(UnitToolId::Block); },
         [] { return CoreData::shell.currentTool == unitTool(UnitToolId::Block); }},
        {"mode bar", 0, "##side", [] { return menuBarItemId("##side", "stage"); },
         [] { return CoreData::shell.currentController == controllerOfMode(1); }},
    };
    for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
    ImGui::ClosePopupsOverWindow(nullptr, false);
    frames(2);
    // A stage that shows something to render: the default cube placed once.
    CtrlUtil::newDocument(nullptr);
    Stage& stage = *stageHistory.current();
    support::makeDefaultCube(**stage.currentUnit());
    stage.insertLayout(-1);
    stage.layouts.back()->assign(*stage.currentUnit(), zq::Transform(), "");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CoreData::shell.pendingController = controllerOfMode(row.mode);
        frames(2);
        CoreData::shell.pendingTool = row.mode == 0 ? unitTool(UnitToolId::View) : stageTool(StageToolId::View);
        frames(2);
        CoreRender& render = *dynamic_cast<CoreRender*>(stageTool(StageToolId::Render));
        render.canvasSize[0] = render.canvasSize[1] = 128;
        ImRect rect;
        ASSERT_TRUE(support::PanelProbe::ready() && support::PanelProbe::windowRect(row.window, rect));
        const ImGuiID id = row.id();
        double x = -1, y = -1;
        for (const support::PanelProbe::Item& it : support::PanelProbe::sweep(rect, 4, 4))
            if (it.id == id) x = it.x, y = it.y;
        ASSERT_GE(x, 0) << "the button is found";
        moveTo(217 + 464, 380, 3);
        ASSERT_FALSE(ImGui::GetIO().WantCaptureMouse);
        pointerTo(x, y);
        window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        frames(2);
        EXPECT_TRUE(row.acted());
    }
}

// A step button ("+" of the layer settings' offset) held still under the
// pointer, driven as run() drives the loop: the frames keep coming for as
// long as it is held and it keeps stepping, well past the quiet frames that
// follow the press; after the release the loop goes quiet, and the last
// frame drawn shows the value kept (a step is made after the field has
// drawn its number, so a frame that stepped shows the value before it).
TEST_F(MainWindowTest, AHeldStepButtonStepsUntilItsReleaseAndShowsTheValueKept) {
    using Clock = std::chrono::steady_clock;
    closePopups();
    freshDocument();
    CoreData::shell.pendingTool = unitTool(UnitToolId::Layer);
    frames(2);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Layer));
    double x = -1, y = -1;
    ASSERT_TRUE(findOffsetX(findWindow("##side2"), true, x, y)) << "the + of offset X is found";
    moveTo(x, y, 2);
    const int& kept = UnitLayer::record.offset[0];
    const int start = kept;

    MainWindow& w = window();
    support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
    // Held for a second and a half at least, and for as many frames as the
    // steps counted: a busy machine draws fewer frames in that time. The
    // minutes only guard against a hang.
    const Clock::time_point pressed = Clock::now(), giveUp = pressed + std::chrono::minutes(5);
    int drawn = 0, atOneSecond = -1, drawnAfterASecond = 0;
    Clock::time_point quietSince = Clock::time_point::max();
    while (Clock::now() < giveUp) {
        const double held = std::chrono::duration<double>(Clock::now() - pressed).count();
        if (atOneSecond < 0 && held >= 1.0) atOneSecond = kept;
        if (held >= 1.6 && drawn >= 2 * zq::BaseWindow::kQuietFrames && drawnAfterASecond >= 4) break;
        if (pacedFrame()) {
            ++drawn;
            drawnAfterASecond += atOneSecond >= 0;
            quietSince = Clock::time_point::max();
        } else if (quietSince == Clock::time_point::max()) {
            quietSince = Clock::now();
        } else if (Clock::now() - quietSince >= std::chrono::milliseconds(600)) {
            break;  // the loop went quiet with the button held
        }
    }
    EXPECT_GE(drawn, 2 * zq::BaseWindow::kQuietFrames) << "frames came while the button was held";
    EXPECT_FALSE(w.frameCanBeSkipped());
    ASSERT_GE(atOneSecond, start);
    EXPECT_GE(kept - atOneSecond, 3) << "still stepping after a second";

    // The release: frames until the loop is quiet, and the value each drawn
    // frame ended with; the last frame shows what the one before it kept.
    support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
    std::vector<int> values;
    const int after = runUntilQuiet(zq::BaseWindow::kQuietFrames + 5, [&] {
        if (values.empty() || values.back() != kept) values.push_back(kept);
    });
    EXPECT_LE(after, zq::BaseWindow::kQuietFrames + 3) << "the loop goes quiet after the release";
    EXPECT_TRUE(w.frameCanBeSkipped());
    EXPECT_EQ(values.size(), 1u) << "no step after the release";
    EXPECT_GT(kept, start);
    CoreData::shell.pendingTool = unitTool(UnitToolId::View);
    frames(2);
}

// A window without the focus that the system asks to paint again (here: it
// was covered by another window and uncovered) shows its picture again, as
// it was, while that frame applies no pending request and opens no pop-up;
// both wait for the focus. Without the repaint the cover's pixels would stay.
TEST_F(MainWindowTest, ARepaintWithoutTheFocusShowsThePictureAgain) {
    closePopups();
    freshDocument();
    MainWindow& w = window();
    moveTo(214, 400, 3);  // between the side window and the view: nothing hovered
    runUntilQuiet(zq::BaseWindow::kQuietFrames + 5);
    support::ScreenGrab before;
    ASSERT_TRUE(before.take(w.window));

    support::XInput::dropFocus();
    ASSERT_FALSE(glfwGetWindowAttrib(w.window, GLFW_FOCUSED));
    for (int i = 0; i < 3; ++i) w.frame();
    int opened = 0;
    Popup* popup = Popup::alloc();
    ASSERT_NE(popup, nullptr);
    Popup::openMessage(popup, "repaint probe", "a message", [&opened] { ++opened; }, [] {}, nullptr);
    CoreData::shell.pendingTool = unitTool(UnitToolId::Block);

    const unsigned long magenta = 0xff00ff;
    ASSERT_TRUE(support::WindowCover::coverAndUncover(w.window, magenta));
    for (int i = 0; i < 10; ++i) pacedFrame();
    support::ScreenGrab after;
    ASSERT_TRUE(after.take(w.window));
    EXPECT_EQ(after.count(0, 0, after.width, after.height, {255, 0, 255}), 0) << "the cover's pixels are gone";
    EXPECT_LE(after.differing(before), long(before.width) * before.height / 1000) << "the picture as it was";
    EXPECT_EQ(opened, 0) << "no pop-up opens without the focus";
    EXPECT_TRUE(popup->openRequest);
    EXPECT_EQ(CoreData::shell.pendingTool, unitTool(UnitToolId::Block)) << "the request waits for the focus";
    EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::View));

    ASSERT_TRUE(takeFocus());
    frames(2);
    EXPECT_EQ(opened, 1) << "with the focus the pop-up opens";
    EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Block));
    popup->reset();
    ImGui::ClosePopupsOverWindow(nullptr, false);
    CoreData::shell.pendingTool = unitTool(UnitToolId::View);
    frames(2);
}

namespace {

// Answers every file dialog as zenity's is left on a display without a
// window manager: the dialog held the input focus, and when it went the
// focus fell to the root window.
class FocusTakingDialog {
public:
    explicit FocusTakingDialog(std::string path) : answer(std::move(path)) {
        installExportDialog();
        setFileDialogHook([this](const FileDialogRequest&) {
            ++asked;
            support::XInput::focusToRoot();
            return FileDialogAnswer(answer);
        });
    }
    ~FocusTakingDialog() { setFileDialogHook(nullptr); }
    FocusTakingDialog(const FocusTakingDialog&) = delete;
    FocusTakingDialog& operator=(const FocusTakingDialog&) = delete;

    std::string answer;
    int asked = 0;
};

// Whether ImGui drew the window in the last frame, visible.
bool drawnInLastFrame(const char* name) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active && !w->Hidden;
}

}  // namespace

// What follows a file dialog is shown and the window hears input again,
// though the dialog took the input focus and nothing gave it back: a write
// that fails says so (the message is opened and drawn in focused frames
// only). The frames after the dialog are the loop's own, drawn on demand.
TEST_F(MainWindowTest, WhatFollowsAFileDialogShowsThoughTheDialogTookTheFocus) {
    if (!support::XInput::available()) GTEST_SKIP() << "no XTEST";
    support::TempDir dir;
    const std::string gone = (dir.path() / "gone").string();
    const struct Row {
        const char* item;    // in the "file" menu
        std::string answer;  // the dialog's
        const char* window;  // that shows the failure
        std::function<std::string()> said;
        const char* begins;  // what it says
    } rows[] = {
        {"save as", gone + "/model.zvr", "error", [] { return takePopupText(); }, "save error"},
        {"load", gone + "/model.zvr", "error", [] { return takePopupText(); }, "load error"},
        {"export", gone + "/model.ply", "##export window", [] { return exportSettings().message; }, "export error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        closePopups();
        freshDocument();
        markDocumentSaved();
        FocusTakingDialog dialog(row.answer);
        ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", "file")));
        frames(1);
        ASSERT_TRUE(clickItem("##Menu_00", itemId("##Menu_00", row.item), true));
        if (std::string(row.item) == "export") {
            frames(2);
            const ImGuiWindow* win = ImGui::FindWindowByName("##export window");
            ASSERT_NE(win, nullptr);
            moveTo(win->Pos.x + 241, win->Pos.y + win->Size.y - 19);  // "ok"
            clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
        }
        ASSERT_EQ(dialog.asked, 1);
        runUntilQuiet(200);
        EXPECT_TRUE(glfwGetWindowAttrib(window().window, GLFW_FOCUSED)) << "the window has the focus back";
        EXPECT_TRUE(drawnInLastFrame(row.window)) << "the failure is on screen";
        const std::string said = row.said();
        EXPECT_EQ(said.rfind(row.begins, 0), 0u) << said;
        EXPECT_FALSE(std::filesystem::exists(gone));
    }
    closePopups();
}

namespace {

// Input given faster than a slow machine draws frames: every event of a
// gesture comes before the frame that hands the first of them over, and
// the frames follow one another as at a low frame rate.
class SlowFrameTest : public support::UnitWindowTest {
protected:
    void TearDown() override {
        if (!opened) return;
        support::XInput::releaseAll();
        moveTo(kGapX, kOutsideY, 1);  // lets go of any field
        click(GLFW_MOUSE_BUTTON_LEFT);
        CoreData::shell.pendingController = controllerOfMode(0);
        CoreData::shell.pendingTool = unitTool(UnitToolId::View);
        frames(2);
    }
    // At least n frames, each drawn `gap` after the last, and more while
    // input waits for the GUI layer.
    static void slowFrames(int n, std::chrono::milliseconds gap) {
        for (int i = 0; i < n || window().guiInput.holdsChanges(); ++i) {
            std::this_thread::sleep_for(gap);
            takeFocus();
            window().frame();
        }
    }
    // A click at the pointer, given with nothing between its press and release.
    static void quickClick() {
        support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
        support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
    }
};

}  // namespace

// At about ten frames a second, keys typed right after a click, before a
// frame has shown the click to the panels, go where the click sends the
// keyboard: digits typed into the number field just clicked reach it, and
// a tool's key typed right after a click in the view, which ends the
// typing in a field, reaches the tools.
TEST_F(SlowFrameTest, KeysTypedRightAfterAClickGoWhereTheClickSentTheKeyboard) {
    const std::chrono::milliseconds gap(90);
    useTool(UnitToolId::Layer);
    double fieldX = -1, fieldY = -1;
    ASSERT_TRUE(findOffsetX(findWindow("##side2"), false, fieldX, fieldY)) << "the offset field is found";
    ASSERT_EQ(UnitLayer::record.offset[0], 0);

    // Into the field: "75" typed right after the click.
    moveTo(fieldX, fieldY, 2);
    quickClick();
    support::XInput::type("75");
    slowFrames(2, gap);
    moveTo(kGapX, kOutsideY, 1);
    click(GLFW_MOUSE_BUTTON_LEFT);
    EXPECT_EQ(UnitLayer::record.offset[0], 75) << "the digits reached the field";

    // Out of it: the field is typed in, then a click in the view and the
    // block tool's key A right after it.
    moveTo(fieldX, fieldY, 2);
    click(GLFW_MOUSE_BUTTON_LEFT);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the field takes the keyboard";
    moveTo(kCentreX, kCentreY, 2);
    ASSERT_TRUE(ImGui::GetIO().WantCaptureKeyboard);
    quickClick();
    support::XInput::stroke(GLFW_KEY_A);
    slowFrames(2, gap);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "the click ended the typing";
    EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Block)) << "A reached the tools";
}

// At about five frames a second, two clicks of no length 80 ms apart are a
// double click wherever they are made: each press and release reaches the
// panels in a frame of its own, and the double click is timed by when the
// presses were made, not by the frames that handed them over. A double
// click on a unit's tile in the stage edits the unit; on a layer's row it
// opens the row's name field.
TEST_F(SlowFrameTest, TwoQuickClicksAreADoubleClickAtALowFrameRate) {
    const struct Row {
        const char* name;
        int mode;
        std::function<bool()> hover;
        std::function<bool()> acted;
    } rows[] = {
        {"a unit's tile", 1,
         [] {
             const ImGuiWindow* tile = findWindow("tex##model");
             if (!tile) return false;
             moveTo(tile->Pos.x + 30, tile->Pos.y + 30, 2);
             return true;
         },
         [] { return CoreData::shell.currentController == controllerOfMode(0); }},
        {"a layer's row", 0, [] { return hoverLayerRow(0); },
         [] { return UnitData::unitEdit.layerPanel.renameIndex == 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CoreData::shell.pendingController = controllerOfMode(row.mode);
        frames(3);
        ASSERT_TRUE(row.hover());
        quickClick();
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        quickClick();
        slowFrames(4, std::chrono::milliseconds(170));
        EXPECT_TRUE(row.acted());
    }
}

namespace {

// The block tool's clicks at two points of the default cube and a history
// key between them, as a user gives them faster than a slow frame.
class OrderAtLowFrameRateTest : public SlowFrameTest {
protected:
    // A fresh default cube with the block tool, the camera still: while
    // it moves to frame the cube, the view's picks are not drawn again.
    static void freshCube() {
        freshUnitWith(UnitToolId::Block);
        for (int i = 0; i < 600 && CoreView::isCameraAnimating(); ++i) frames(1);
        ASSERT_FALSE(CoreView::isCameraAnimating()) << "the camera still moves after 600 frames";
        frames(2);
    }
    // Ctrl with a key, a stroke.
    static void chord(int key) {
        support::XInput::key(GLFW_KEY_LEFT_CONTROL, true);
        support::XInput::stroke(key);
        support::XInput::key(GLFW_KEY_LEFT_CONTROL, false);
    }
    // What a sequence leaves: the layer's fingerprint, and the history's
    // current and newest steps counted from where it stood before.
    struct Outcome {
        std::uint64_t layer;
        int current, newest;
        bool operator==(const Outcome&) const = default;
    };
    // On a fresh cube, at one point of it: a click, Ctrl+Z and a second
    // click (its press held for three frames when `held`). Given `quick`,
    // all before a frame, as at a slow frame rate; else with frames between
    // every event, as at a fast one.
    static Outcome clickUndoClick(bool quick, bool held) {
        freshCube();
        moveTo(kCentreX, kCentreY, 3);
        const int start = unitHistory.currentStep;
        {
            std::optional<support::XInput::HeldPolls> slowFrame;
            if (quick) slowFrame.emplace();
            const auto step = [quick] {
                if (!quick) frames(2);
            };
            support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
            step();
            support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
            step();
            chord(GLFW_KEY_Z);
            step();
            support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
            step();
            if (!held) support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
        }
        slowFrames(3, std::chrono::milliseconds(100));
        support::XInput::releaseAll();
        slowFrames(2, std::chrono::milliseconds(100));
        return {voxelHash(layer()), unitHistory.currentStep - start, unitHistory.newest - start};
    }
};

}  // namespace

// At about ten frames a second: a click of the block tool, Ctrl+Z and a
// second click, all given before a frame hands the first click over, leave
// the layer and the history as they do given with frames between them: the
// Ctrl+Z takes back the first click, not the second, whether the second
// press is let go or still held when the key is handed over (then it was
// dropped, as history keys wait while a button is held).
TEST_F(OrderAtLowFrameRateTest, ACtrlZRightBehindAClickTakesBackThatClick) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "the second press held" : "the second click let go");
        const Outcome slow = clickUndoClick(false, held);
        const Outcome quick = clickUndoClick(true, held);
        // A press held across frames extrudes its block from where the
        // picks of the frame before it put the press, which differ: its
        // voxels are compared only when let go at once.
        if (!held) EXPECT_EQ(quick.layer, slow.layer) << "the same voxels";
        EXPECT_EQ(quick.current, slow.current) << "the same step";
        EXPECT_EQ(quick.newest, slow.newest) << "the same steps to redo";
    }
}

// At two to three frames a second, two quick clicks whose second click the
// frame loop polls a slow frame after the first are a double click: they
// are timed by when the display says they were made. On a layer's row the
// double click opens the row's name field, and what is typed right after it
// goes into the field, its first character too; on a unit's tile in the
// stage it edits the unit.
TEST_F(SlowFrameTest, ADoubleClickIsOneWhateverFramesCarryIt) {
    const struct Row {
        const char* name;
        int mode;
        std::function<bool()> hover;
        const char* typed;
        std::function<bool()> acted;
    } rows[] = {
        {"a layer's row", 0, [] { return hoverLayerRow(0); }, "ab",
         [] {
             // The field keeps its caret from an earlier rename: the name
             // holds what was typed, whole, where the caret was.
             return UnitData::unitEdit.layerPanel.renameIndex == 0 &&
                    currentUnit().layers.data[0]->name.find("ab") != std::string::npos;
         }},
        {"a unit's tile", 1,
         [] {
             const ImGuiWindow* tile = findWindow("tex##model");
             if (!tile) return false;
             moveTo(tile->Pos.x + 30, tile->Pos.y + 30, 2);
             return true;
         },
         "", [] { return CoreData::shell.currentController == controllerOfMode(0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CoreData::shell.pendingController = controllerOfMode(row.mode);
        frames(3);
        ASSERT_TRUE(row.hover());
        quickClick();  // polled as it came: the last frame had just ended
        {
            support::XInput::HeldPolls slowFrame;
            quickClick();
            support::XInput::type(row.typed);
        }
        slowFrames(4, std::chrono::milliseconds(400));
        EXPECT_TRUE(row.acted()) << "layer 0 is named \"" << currentUnit().layers.data[0]->name << "\"";
    }
}
