// The render tools in the real editor window under Xvfb: entering the render
// tool of each mode traces the default cube until the picture converges,
// "save png" does nothing before that and then writes the picture on display
// as an 8-bit RGBA PNG of the canvas size, a write that fails says so, and
// the editor stops asking for frames once the converged picture is shown.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <chrono>
#include <functional>
#include <cstring>
#include <filesystem>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/LoadMessage.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/ProjectImport.h"
#include "app/ToolRegistry.h"
#include "document/HistoryStep.h"
#include "document/ProjectFile.h"
#include "document/RenderWorker.h"
#include "document/Stage.h"
#include "render/CoreRender.h"
#include "render/RenderTool.h"
#include "support/DrawFixtures.h"
#include "support/EditorWindow.h"
#include "support/ExternalReaders.h"
#include "support/PanelProbe.h"
#include "support/ScreenGrab.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"
#include "unit/UnitMain.h"

namespace {

class RenderToolTest : public support::EditorWindowTest {
protected:
    void TearDown() override {
        if (!opened) return;
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
        ImGui::ClosePopupsOverWindow(nullptr, false);
        CoreData::shell.pendingTool = unitTool(UnitToolId::View);
        CoreData::shell.pendingController = controllerOfMode(0);
        frames(2);
        CoreRender::waitIdle();
    }

    static CoreRender& settings(CoreIF* tool) { return *dynamic_cast<CoreRender*>(tool); }

    // A small canvas without ground, so that the picture converges soon and
    // its background is exactly the canvas colour.
    static void quickCanvas(CoreRender& s) {
        s.canvasSize[0] = 256;
        s.canvasSize[1] = 256;
        s.ground.visible = false;
        s.vignette = 0;
    }

    // Frames until the tool's picture can be saved; false after the deadline.
    static bool renderUntilConverged(CoreRender& s) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!s.canSave()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frames(1);
        }
        return true;
    }

    // Drives the loop as run() does, for `ms` milliseconds or until `done`
    // says so: a frame whenever one cannot be left out. Returns the frames
    // drawn; `pictures` counts the frames that found a picture handed over.
    static int runLoop(long ms, int& pictures, const std::function<bool()>& done = {}) {
        int drawn = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !(done && done())) {
            const bool ready = CoreRender::shared.imageReady;
            if (!pacedFrame()) continue;
            pictures += ready ? 1 : 0;
            ++drawn;
        }
        return drawn;
    }

    // Puts the pointer on "save png" (right of the progress bar) and clicks.
    static bool pressSavePng() {
        if (!hoverItem("##side", itemId("##side", "save png"), 160, 1000, 3)) return false;
        clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
        return true;
    }

    // The picture on display shows the cube: opaque, not white, in the
    // middle, and the canvas colour in the corners.
    static void expectCube(const zq::Mem2<zq::Col4>& p) {
        ASSERT_EQ(p.dims[0], 256);
        ASSERT_EQ(p.dims[1], 256);
        const zq::Col4 corner = p.data[0];
        EXPECT_EQ(corner.r, 255);
        EXPECT_EQ(corner.a, 128);
        int cube = 0;
        for (int i = 0; i < p.count(); ++i) cube += p.data[i].a == 255 && p.data[i].r < 240;
        EXPECT_GT(cube, p.count() / 40) << "cube pixels";
        const zq::Col4 middle = p.data[128 + 256 * 128];
        EXPECT_EQ(middle.a, 255);
        EXPECT_LT(middle.r, 240);
    }

    // The file holds the picture exactly, and pngcheck accepts it.
    static void expectPngOf(const std::string& path, const zq::Mem2<zq::Col4>& p) {
        int w = 0, h = 0, n = 0;
        unsigned char* back = stbi_load(path.c_str(), &w, &h, &n, 0);
        ASSERT_NE(back, nullptr) << path;
        EXPECT_EQ(w, p.dims[0]);
        EXPECT_EQ(h, p.dims[1]);
        EXPECT_EQ(n, 4);
        if (w == p.dims[0] && h == p.dims[1] && n == 4) {
            EXPECT_EQ(std::memcmp(back, p.data, size_t(p.count()) * 4), 0) << "the file holds the shown picture";
        }
        stbi_image_free(back);
        if (!support::toolAvailable("pngcheck")) return;
        const support::ToolRun check = support::pngcheck(path);
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_NE(check.output.find("256x256, 32-bit RGB+alpha"), std::string::npos) << check.output;
    }

    // The ID of item `label` of the side window under ImGui::PushID(n).
    static ImGuiID sideItemUnder(int n, const char* label) {
        const ImGuiWindow* w = ImGui::FindWindowByName("##side");
        return w ? ImHashStr(label, 0, ImHashData(&n, sizeof(n), w->ID)) : 0;
    }
    // Clicks a row of the side window, then `choice` in the menu it opens.
    static bool chooseFromRowMenu(ImGuiID row, const char* choice) {
        if (!hoverItem("##side", row, 30, 1000, 3)) return false;
        clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
        const ImGuiWindow* menu = findWindow("##Popup_");
        if (!menu || !hoverItem(menu->Name, ImHashStr(choice, 0, menu->ID), 4, 8, 3)) return false;
        clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
        return true;
    }
    static bool clickSideButton(const char* label) {
        if (!hoverItem("##side", itemId("##side", label), 100, 1000, 3)) return false;
        clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
        return true;
    }

    static bool samePicture(const zq::Mem2<zq::Col4>& a, const zq::Mem2<zq::Col4>& b) {
        return a.dims[0] == b.dims[0] && a.dims[1] == b.dims[1] && a.count() == b.count() &&
               std::memcmp(a.data, b.data, size_t(a.count()) * sizeof(zq::Col4)) == 0;
    }

    // A new document whose stage holds the default cube placed once.
    static void stageOfOneCube() {
        CtrlUtil::newDocument(nullptr);
        Stage& stage = *stageHistory.current();
        support::makeDefaultCube(**stage.currentUnit());
        stage.insertLayout(-1);
        stage.layouts.back()->assign(*stage.currentUnit(), zq::Transform(), "");
    }
    // Stage mode, looking at `pivot` from `distance` away, 15 degrees above.
    static void lookAtStage(const zq::Vec3& pivot, float distance) {
        CoreData::shell.pendingController = controllerOfMode(1);
        frames(2);
        controllerOfMode(1)->reset();
        ViewPose& v = CoreData::shell.view;
        v.rot = zq::Quat{0.1305262f, 0, 0, 0.9914449f};  // 15 degrees about x
        v.pivot = pivot;
        v.pos = zq::subVec(zq::Vec3(0, 0, distance), zq::rotVec(v.rot, v.pivot));
        CoreView::animateCameraTo(nullptr, nullptr, -1);  // the reset's one-frame jump would undo it
    }

    // Makes the render tool current with a quick canvas; its settings.
    static CoreRender& useQuickly(CoreIF* tool) {
        CoreRender& s = settings(tool);
        quickCanvas(s);
        CoreData::shell.pendingTool = tool;
        frames(2);
        EXPECT_EQ(CoreData::shell.currentTool, tool);
        return s;
    }

    // The converged picture of `tool` entered afresh (left for the mode's
    // View tool, then entered again): the reference for the document as it
    // is now.
    static zq::Mem2<zq::Col4> freshRender(CoreIF* tool, CoreIF* viewTool) {
        CoreData::shell.pendingTool = viewTool;
        frames(2);
        CoreData::shell.pendingTool = tool;
        frames(2);
        EXPECT_EQ(CoreData::shell.currentTool, tool);
        EXPECT_TRUE(renderUntilConverged(settings(tool)));
        return settings(tool).shown;
    }

    // Pixels of the tool's outline overlay that carry a line.
    static int overlayLinePixels(CoreIF* tool) {
        const RenderTool& t = *dynamic_cast<RenderTool*>(tool);
        if (!t.overlay) return -1;
        int n = 0;
        for (int i = 0; i < t.overlay->count(); ++i) n += t.overlay->data[i].a > 0;
        return n;
    }

    // The default cube with its upper half removed, as one new undo step.
    static void cutCubeInHalf() {
        UnitStep step(unitHistory, StepEdits::currentLayer);
        Unit& u = step.unit();
        Model& m = step.layer();
        step.keep();
        for (int z = 0; z < m.size[2]; ++z)
            for (int y = 24; y < m.size[1]; ++y)
                for (int x = 0; x < m.size[0]; ++x) m.state.data[m.index(x, y, z)] = -127;
        m.updateMesh(u);
        frames(2);
    }

    static bool errorShown(const char* text) {
        for (int i = 0; i < 10; ++i) {
            const Popup* p = Popup::at(i);
            if (p->body && p->id && std::string(p->id) == "error" && std::strstr(p->text, text)) return true;
        }
        return false;
    }
};

TEST_F(RenderToolTest, UnitModeRendersTheCubeUntilItConvergesAndSavesIt) {
    CoreData::shell.currentController->init();
    frames(2);
    ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(0));
    CoreRender& s = settings(unitTool(UnitToolId::Render));
    quickCanvas(s);
    CoreData::shell.pendingTool = unitTool(UnitToolId::Render);
    frames(2);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Render));

    support::TempDir dir;
    support::ScriptedDialog dialog;
    dialog.answer = dir.file("cube");
    ASSERT_LT(CoreRender::shared.tracerProgress.load(), 1.0f);
    ASSERT_TRUE(pressSavePng());
    EXPECT_TRUE(dialog.requests.empty()) << "no saving before the picture has converged";

    ASSERT_TRUE(renderUntilConverged(s));
    expectCube(s.shown);
    frames(3);
    EXPECT_FALSE(MainWindow::instance().wantsFrame()) << "nothing more to show: the loop may go quiet";

    ASSERT_TRUE(pressSavePng());
    ASSERT_EQ(dialog.requests.size(), 1u);
    const FileDialogRequest& r = dialog.requests[0];
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.title, "save png");
    EXPECT_EQ(std::filesystem::path(r.defaultPath).filename(), "model.png");
    ASSERT_EQ(r.patterns.size(), 1u);
    EXPECT_EQ(r.patterns[0], "*.png");
    EXPECT_EQ(r.description, "png format");
    expectPngOf(dir.file("cube.png"), s.shown);

    // A file that cannot be written: the pop-up says so, which file and why,
    // and nothing is left.
    dialog.answer = dir.file("missing/cube");
    ASSERT_TRUE(pressSavePng());
    EXPECT_TRUE(errorShown("save error"));
    const std::string said =
        "save error\n" + shortenedInMiddle(dir.file("missing/cube.png"), 30) + ": the folder does not exist";
    EXPECT_TRUE(errorShown(said.c_str())) << said;
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST_F(RenderToolTest, StageModeRendersItsLayoutsAndSavesThePicture) {
    stageOfOneCube();
    // Look at the layout's cube from the front, a little above.
    lookAtStage(zq::Vec3(0, 24, 0), 150);
    ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(1));
    CoreRender& s = settings(stageTool(StageToolId::Render));
    quickCanvas(s);
    CoreData::shell.pendingTool = stageTool(StageToolId::Render);
    frames(2);
    ASSERT_EQ(CoreData::shell.currentTool, stageTool(StageToolId::Render));
    ASSERT_TRUE(renderUntilConverged(s));
    expectCube(s.shown);

    support::TempDir dir;
    support::ScriptedDialog dialog;
    dialog.answer = dir.file("stage.png");
    ASSERT_TRUE(pressSavePng());
    ASSERT_EQ(dialog.requests.size(), 1u);
    expectPngOf(dir.file("stage.png"), s.shown);
}

TEST_F(RenderToolTest, TheLightsPanelDeletesAndAddsTheLights) {
    CoreData::shell.currentController->init();
    frames(2);
    CoreRender& s = settings(unitTool(UnitToolId::Render));
    quickCanvas(s);
    s.lights.clear();
    const CoreRender::LightData light;
    s.lights.append(&light, 1);
    s.ambient.intensity = 0.5f;
    CoreData::shell.pendingTool = unitTool(UnitToolId::Render);
    frames(2);

    // Deleting the only light: "add light" shows, and the tracer's light
    // passes drop to none on the next frame.
    ASSERT_TRUE(chooseFromRowMenu(sideItemUnder(0, "light"), "delete"));
    EXPECT_EQ(s.lights.count(), 0);
    CoreRender::waitIdle();
    frames(1);
    CoreRender::waitIdle();
    EXPECT_EQ(CoreRender::shared.renderTracer->wanted[1], 0);
    EXPECT_EQ(CoreRender::shared.renderTracer->lights.count(), 0);
    ASSERT_TRUE(clickSideButton("add light"));
    ASSERT_EQ(s.lights.count(), 1);
    EXPECT_EQ(s.lights.data[0].pitch, 20);
    EXPECT_EQ(s.lights.data[0].yaw, 20);
    EXPECT_EQ(s.lights.data[0].intensity, 0.5f);
    EXPECT_EQ(s.lights.data[0].shadow, 1.0f);
    ASSERT_TRUE(clickSideButton("add light"));
    EXPECT_EQ(s.lights.count(), 2);
    EXPECT_FALSE(hoverItem("##side", itemId("##side", "add light"), 100, 1000, 3)) << "two lights at most";

    // The ambient light: deleted it gives way to "add ambient", which brings
    // it back with the reset values (intensity 0.8, not the first 0.5).
    ASSERT_TRUE(chooseFromRowMenu(itemId("##side", "ambient"), "delete"));
    EXPECT_FALSE(s.ambient.on);
    ASSERT_TRUE(clickSideButton("add ambient"));
    EXPECT_TRUE(s.ambient.on);
    EXPECT_EQ(s.ambient.intensity, 0.8f);
    EXPECT_EQ(s.ambient.shadow, 0.8f);

    // Yaw runs one past either end and wraps around.
    s.lights.data[0].yaw = 181;
    s.lights.data[1].yaw = -181;
    frames(1);
    EXPECT_EQ(s.lights.data[0].yaw, -180);
    EXPECT_EQ(s.lights.data[1].yaw, 180);
    s.lights.resize(1, nullptr);
}

// Resizing the canvas while passes run: until a picture of the new size
// arrives the view shows the preview, and no picture of the old size is
// ever taken for display.
TEST_F(RenderToolTest, APictureOfAnOldCanvasSizeIsNeverShown) {
    CoreData::shell.currentController->init();
    frames(2);
    CoreRender& s = settings(unitTool(UnitToolId::Render));
    quickCanvas(s);
    CoreData::shell.pendingTool = unitTool(UnitToolId::Render);
    frames(2);
    for (int i = 0; i < 10; ++i) frames(1);
    s.canvasSize[0] = 320;
    s.canvasSize[1] = 240;
    int shownNew = 0;
    for (int i = 0; i < 400 && shownNew < 3; ++i) {
        frames(1);
        if (s.shown.count() > 0) {
            EXPECT_EQ(s.shown.dims[0], 320);
            EXPECT_EQ(s.shown.dims[1], 240);
            ++shownNew;
        }
        if (s.received.count() > 0) {
            EXPECT_EQ(s.received.dims[0], 320);
        }
    }
    EXPECT_EQ(shownNew, 3);
    s.canvasSize[0] = 256;
    s.canvasSize[1] = 256;
}

// Undo and redo in the unit render tool: the scene follows the unit ring, the
// picture of the step left is dropped at once, and the picture that converges
// is exactly that of the render tool entered afresh on the restored step.
TEST_F(RenderToolTest, UnitModeRendersTheStepThatUndoAndRedoReach) {
    freshDocument();
    ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(0));
    cutCubeInHalf();
    CoreRender& s = useQuickly(unitTool(UnitToolId::Render));
    ASSERT_TRUE(renderUntilConverged(s));
    const zq::Mem2<zq::Col4> half = s.shown;

    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Render));
    EXPECT_FALSE(s.canSave()) << "the picture of the undone step is gone";
    ASSERT_TRUE(renderUntilConverged(s));
    const zq::Mem2<zq::Col4> whole = s.shown;
    expectCube(whole);
    EXPECT_FALSE(samePicture(whole, half)) << "the undone cut no longer shows";
    EXPECT_TRUE(samePicture(whole, freshRender(unitTool(UnitToolId::Render), unitTool(UnitToolId::View))));

    key(GLFW_KEY_Y, GLFW_MOD_CONTROL);
    EXPECT_FALSE(s.canSave());
    ASSERT_TRUE(renderUntilConverged(s));
    EXPECT_TRUE(samePicture(s.shown, half)) << "redo brings the cut back";
}

// "save png" never saves a picture of a step that is no longer current: not
// when the history moves in the very frame of the press, and after the
// picture of the new step converged, the file holds that picture.
TEST_F(RenderToolTest, SavePngAfterAHistoryMoveSavesTheCurrentStep) {
    freshDocument();
    cutCubeInHalf();
    CoreRender& s = useQuickly(unitTool(UnitToolId::Render));
    ASSERT_TRUE(renderUntilConverged(s));
    ASSERT_TRUE(hoverItem("##side", itemId("##side", "save png"), 160, 1000, 3));

    support::TempDir dir;
    support::ScriptedDialog dialog;
    dialog.answer = dir.file("shot.png");
    keyStroke(GLFW_KEY_Z, GLFW_MOD_CONTROL);  // handled before the press's frame
    clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
    EXPECT_TRUE(dialog.requests.empty()) << "the picture on display shows the undone step";
    EXPECT_FALSE(std::filesystem::exists(dir.file("shot.png")));

    ASSERT_TRUE(renderUntilConverged(s));
    expectCube(s.shown);
    ASSERT_TRUE(pressSavePng());
    ASSERT_EQ(dialog.requests.size(), 1u);
    expectPngOf(dir.file("shot.png"), s.shown);
}

// The stage render tool: the scene follows undo and redo of the stage ring,
// and the outline follows the "edge" and "grid" toggles of the option window.
TEST_F(RenderToolTest, StageModeFollowsItsHistoryAndTheLineToggles) {
    stageOfOneCube();
    // Step 1: a second copy beside the first.
    openKeptStep(stageHistory);
    Stage& second = *stageHistory.current();
    second.insertLayout(-1);
    zq::Transform beside;
    beside.pos = zq::Vec3(20, 0, 0);
    second.layouts.back()->assign(*second.currentUnit(), beside, "");
    lookAtStage(zq::Vec3(10, 24, 0), 200);
    ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(1));
    CoreRender& s = useQuickly(stageTool(StageToolId::Render));
    ASSERT_TRUE(renderUntilConverged(s));
    const zq::Mem2<zq::Col4> two = s.shown;

    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    ASSERT_EQ(stageHistory.currentStep, 0);
    EXPECT_FALSE(s.canSave()) << "the picture of the undone step is gone";
    ASSERT_TRUE(renderUntilConverged(s));
    const zq::Mem2<zq::Col4> one = s.shown;
    EXPECT_FALSE(samePicture(one, two));
    EXPECT_TRUE(samePicture(one, freshRender(stageTool(StageToolId::Render), stageTool(StageToolId::View))));
    key(GLFW_KEY_Y, GLFW_MOD_CONTROL);
    ASSERT_TRUE(renderUntilConverged(s));
    EXPECT_TRUE(samePicture(s.shown, two)) << "redo brings the second copy back";

    // "edge" off: no line is left in the outline, and the picture that
    // converges is that of the tool entered with the edges off.
    Unit& unit = **stageHistory.current()->currentUnit();
    ASSERT_TRUE(unit.edge);
    ASSERT_FALSE(unit.grid);
    const int edgeLines = overlayLinePixels(stageTool(StageToolId::Render));
    EXPECT_GT(edgeLines, 0);
    ASSERT_TRUE(hoverOptionButton("StagOption", "edge", 100));
    clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
    ASSERT_FALSE(unit.edge);
    frames(1);
    EXPECT_EQ(overlayLinePixels(stageTool(StageToolId::Render)), 0) << "the outline follows the edge toggle";
    // The toggle acts on its press, so a quick canvas may already have
    // converged again by now: a picture that may be saved is of the new look.
    if (s.canSave()) {
        EXPECT_FALSE(samePicture(s.shown, two)) << "the picture with the edges is gone";
    }
    ASSERT_TRUE(renderUntilConverged(s));
    const zq::Mem2<zq::Col4> plain = s.shown;
    EXPECT_FALSE(samePicture(plain, two));
    EXPECT_TRUE(samePicture(plain, freshRender(stageTool(StageToolId::Render), stageTool(StageToolId::View))));

    // "grid" on: the grid lines join the outline.
    ASSERT_TRUE(hoverOptionButton("StagOption", "grid", 160));
    clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
    ASSERT_TRUE(unit.grid);
    frames(1);
    EXPECT_GT(overlayLinePixels(stageTool(StageToolId::Render)), edgeLines) << "every voxel's grid lines";
    ASSERT_TRUE(renderUntilConverged(s));
    EXPECT_FALSE(samePicture(s.shown, plain));
    const zq::Mem2<zq::Col4> grid = freshRender(stageTool(StageToolId::Render), stageTool(StageToolId::View));
    EXPECT_TRUE(samePicture(s.shown, grid));

    // A dropped file imported while the tool is current: the import stops
    // the passes while it appends the units; the tool then builds the scene
    // of the grown stage and renders on (units without layouts add nothing).
    support::TempDir dir;
    Stage other;
    support::makeDefaultCube(**other.currentUnit());
    ASSERT_NE(saveDocument(dir.file("other.zvr").c_str(), other), nullptr);
    ASSERT_TRUE(importFile(dir.file("other.zvr")));
    ASSERT_EQ(stageHistory.current()->units.count(), 2);
    EXPECT_FALSE(RenderWorker::enabled);
    frames(1);
    EXPECT_TRUE(RenderWorker::enabled) << "rendering resumes on the grown stage";
    EXPECT_FALSE(s.canSave());
    ASSERT_TRUE(renderUntilConverged(s));
    EXPECT_TRUE(samePicture(s.shown, grid));
    unit.edge = true;
    unit.grid = false;
}

// A drag that orbits the view ends at its release wherever the pointer is:
// over the side panel or outside the window. The view then stays put when
// the pointer comes back without a button, and the picture of the new view
// converges.
TEST_F(RenderToolTest, AViewDragEndsAtItsReleaseOverThePanelOrOutsideTheWindow) {
    freshDocument();
    CoreRender& s = useQuickly(unitTool(UnitToolId::Render));
    const RenderTool& tool = *dynamic_cast<RenderTool*>(unitTool(UnitToolId::Render));
    const std::array<int, 4> r = MainWindow::getViewRect();
    const double cx = r[0] + r[2] / 2.0, cy = r[1] + r[3] / 2.0;
    const struct {
        const char* where;
        double x, y;
    } ends[] = {{"over the side panel", 100, 400}, {"outside the window", -40, 300}};
    for (const auto& e : ends) {
        ASSERT_TRUE(renderUntilConverged(s)) << e.where;
        const zq::Mem2<zq::Col4> before = s.shown;
        const ViewPose start = CoreData::shell.view;
        moveTo(cx, cy, 2);
        press(GLFW_MOUSE_BUTTON_LEFT);
        for (int i = 1; i <= 8; ++i) moveTo(cx - 10 * i, cy + 3 * i, 1);
        EXPECT_TRUE(tool.viewMoving) << e.where;
        EXPECT_FALSE(zq::cmpQuat(CoreData::shell.view.rot, start.rot, 1e-4)) << e.where << ": the drag orbits";
        moveTo(e.x, e.y, 1);
        release(GLFW_MOUSE_BUTTON_LEFT);
        EXPECT_FALSE(window().anyButtonHeld()) << e.where;
        EXPECT_FALSE(tool.viewMoving) << e.where;
        const ViewPose end = CoreData::shell.view;
        for (int i = 0; i < 6; ++i) moveTo(cx + 15 * i, cy - 5 * i, 1);
        EXPECT_TRUE(zq::cmpQuat(CoreData::shell.view.rot, end.rot, 1e-6)) << e.where << ": the drag has ended";
        EXPECT_TRUE(zq::cmpVec(CoreData::shell.view.pos, end.pos, 1e-6)) << e.where;
        ASSERT_TRUE(renderUntilConverged(s)) << e.where;
        EXPECT_FALSE(samePicture(s.shown, before)) << e.where << ": the picture of the new view";
    }
}

// While passes run and nothing else changes, the loop draws a frame for
// each picture a pass hands over (the frame takes it over and launches the
// next pass), not one per refresh of the display: driven as run() drives it,
// it draws about as many frames as there are pictures, after the quiet frames
// that follow the last input. Whether it also waits between pictures depends
// on how fast passes come compared with frames (on a slow display every frame
// may find a picture), so only the count of frames is checked.
TEST_F(RenderToolTest, PassesAskForAFramePerPicture) {
    freshDocument();
    CoreRender& s = useQuickly(unitTool(UnitToolId::Render));
    MainWindow& w = window();
    int pictures = 0;
    const int drawn = runLoop(5 * 60 * 1000, pictures, [&s] { return s.canSave(); });
    ASSERT_TRUE(s.canSave());
    EXPECT_GT(pictures, 3);
    EXPECT_LE(drawn, zq::BaseWindow::kQuietFrames + 2 * pictures + 4) << pictures << " pictures";
    // Converged and shown: nothing asks for frames any more.
    for (int i = 0; i < zq::BaseWindow::kQuietFrames + 3 && !w.frameCanBeSkipped(); ++i) w.frame();
    CoreRender::waitIdle();
    EXPECT_TRUE(w.frameCanBeSkipped());
}

// A mouse button held still over a converged picture, in the view or over
// the side panel, changes nothing: driven as run() drives it, the loop goes
// quiet after the quiet frames that follow the press, and no pass hands over
// a picture.
TEST_F(RenderToolTest, AButtonHeldStillOverAConvergedPictureDrawsNothing) {
    freshDocument();
    CoreRender& s = useQuickly(unitTool(UnitToolId::Render));
    const std::array<int, 4> r = MainWindow::getViewRect();
    const struct {
        const char* where;
        double x, y;
    } spots[] = {{"in the view", r[0] + r[2] / 2.0, r[1] + r[3] / 2.0}, {"over the side panel", 100, 700}};
    MainWindow& w = window();
    for (const auto& spot : spots) {
        ASSERT_TRUE(renderUntilConverged(s)) << spot.where;
        moveTo(spot.x, spot.y, 2);
        press(GLFW_MOUSE_BUTTON_LEFT);
        int pictures = 0;
        const int drawn =
            runUntilQuiet(zq::BaseWindow::kQuietFrames + 3, [&] { pictures += CoreRender::shared.imageReady; });
        EXPECT_TRUE(w.anyButtonHeld()) << spot.where;
        EXPECT_TRUE(w.frameCanBeSkipped()) << spot.where;
        EXPECT_LE(drawn, zq::BaseWindow::kQuietFrames + 3) << spot.where;
        EXPECT_EQ(pictures, 0) << spot.where;
        release(GLFW_MOUSE_BUTTON_LEFT);
    }
}

// A picture that converges while a mouse button is held still over the side
// panel, long after the last input, is shown without waiting for the
// release, and the loop then goes quiet.
TEST_F(RenderToolTest, APictureThatConvergesWhileAButtonIsHeldIsShown) {
    freshDocument();
    CoreRender& s = useQuickly(unitTool(UnitToolId::Render));
    ASSERT_LT(CoreRender::shared.tracerProgress.load(), 1.0f) << "passes still to run";
    moveTo(100, 700, 2);
    press(GLFW_MOUSE_BUTTON_LEFT);
    int pictures = 0;
    runLoop(2 * 60 * 1000, pictures, [] { return CoreRender::shared.tracerProgress == 1.0f; });
    runUntilQuiet(zq::BaseWindow::kQuietFrames + 3, [&] { pictures += CoreRender::shared.imageReady; });
    EXPECT_TRUE(window().anyButtonHeld());
    EXPECT_EQ(CoreRender::shared.tracerProgress, 1.0f);
    EXPECT_TRUE(s.canSave()) << "the converged picture on display";
    EXPECT_GT(pictures, zq::BaseWindow::kQuietFrames / 2) << "passes went on well past the quiet frames";
    EXPECT_TRUE(window().frameCanBeSkipped());
    release(GLFW_MOUSE_BUTTON_LEFT);
}

// A render that converges with no input after its start, driven as run()
// drives the loop, ends with the frame that shows everything the completion
// changed: the picture and, in the panel drawn before it, "save png"
// enabled, as the screen shows it, in both modes.
TEST_F(RenderToolTest, TheLastFrameOfAConvergedRenderShowsSavePngEnabled) {
    struct Row {
        const char* mode;
        std::function<void()> document;
        CoreIF* tool;
    };
    const Row rows[] = {
        {"unit", [] { freshDocument(); }, unitTool(UnitToolId::Render)},
        {"stage",
         [] {
             stageOfOneCube();
             lookAtStage(zq::Vec3(0, 24, 0), 150);
         },
         stageTool(StageToolId::Render)},
    };
    // The button's face: the style's button colour, or the lighter grey it
    // has while the picture cannot be saved.
    const std::array<unsigned char, 3> enabled{217, 217, 217}, disabled{230, 230, 230};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        row.document();
        CoreRender& s = useQuickly(row.tool);
        ImRect side;
        ASSERT_TRUE(support::PanelProbe::ready() && support::PanelProbe::windowRect("##side", side));
        side.Min.x += 110;
        double x = -1, y = -1;
        for (const support::PanelProbe::Item& it : support::PanelProbe::sweep(side, 6, 3))
            if (it.id == itemId("##side", "save png")) x = it.x, y = it.y;
        ASSERT_GE(x, 0) << "the button is found";
        const std::array<int, 4> r = MainWindow::getViewRect();
        moveTo(r[0] + r[2] / 2.0, r[1] + r[3] / 2.0, 1);
        int pictures = 0;
        runLoop(5 * 60 * 1000, pictures,
                [] { return CoreRender::shared.tracerProgress == 1.0f && !RenderWorker::busy; });
        runUntilQuiet(zq::BaseWindow::kQuietFrames + 10);
        ASSERT_TRUE(s.canSave());
        support::ScreenGrab screen;
        ASSERT_TRUE(screen.take(window().window));
        const int bx = int(x) - 20, by = int(y) - 5;
        EXPECT_GT(screen.count(bx, by, 40, 10, enabled), 100) << "save png enabled on screen";
        EXPECT_EQ(screen.count(bx, by, 40, 10, disabled), 0);
    }
}

// The render panels' buttons and menu rows act on the press of the mouse
// button, before its release, and the view follows what they did without
// further input.
TEST_F(RenderToolTest, ThePanelButtonsActOnThePress) {
    freshDocument();
    CoreRender& s = useQuickly(unitTool(UnitToolId::Render));
    s.lights.clear();
    const CoreRender::LightData light;
    s.lights.append(&light, 1);
    ASSERT_TRUE(renderUntilConverged(s));
    const zq::Mem2<zq::Col4> lit = s.shown;
    frames(3);
    ASSERT_FALSE(window().wantsFrame());

    // "delete" in the light's menu.
    ASSERT_TRUE(hoverItem("##side", sideItemUnder(0, "light"), 30, 1000, 3));
    clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
    const ImGuiWindow* menu = findWindow("##Popup_");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(hoverItem(menu->Name, ImHashStr("delete", 0, menu->ID), 4, 8, 3));
    press(GLFW_MOUSE_BUTTON_LEFT);
    EXPECT_EQ(s.lights.count(), 0) << "deleted at the press";
    EXPECT_TRUE(window().wantsFrame());
    letGo();
    ASSERT_TRUE(renderUntilConverged(s));
    EXPECT_FALSE(samePicture(s.shown, lit)) << "the picture without the light";

    // "add light".
    ASSERT_TRUE(hoverItem("##side", itemId("##side", "add light"), 100, 1000, 3));
    press(GLFW_MOUSE_BUTTON_LEFT);
    EXPECT_EQ(s.lights.count(), 1) << "added at the press";
    release(GLFW_MOUSE_BUTTON_LEFT);
    EXPECT_EQ(s.lights.count(), 1);

    // "save png".
    ASSERT_TRUE(renderUntilConverged(s));
    EXPECT_TRUE(samePicture(s.shown, lit));
    support::TempDir dir;
    support::ScriptedDialog dialog;
    dialog.answer = dir.file("pressed.png");
    ASSERT_TRUE(hoverItem("##side", itemId("##side", "save png"), 160, 1000, 3));
    press(GLFW_MOUSE_BUTTON_LEFT);
    EXPECT_EQ(dialog.requests.size(), 1u) << "saved at the press";
    release(GLFW_MOUSE_BUTTON_LEFT);
    EXPECT_EQ(dialog.requests.size(), 1u);
    expectPngOf(dir.file("pressed.png"), s.shown);
}

}  // namespace
