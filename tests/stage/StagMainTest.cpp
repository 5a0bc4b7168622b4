// Stage mode in the real editor window under Xvfb, driven like a user: the
// mode bar keeps the edited unit across the switch, placed layouts are picked
// back by their index, Ctrl+Z and Ctrl+Y step the stage history, a gizmo drag
// after an undo takes an undo step of its own, a dropped project file can be
// imported into the stage, "+" and "import" take a stage step each, a pause
// that frees the pick pictures changes no pick, a press right after a move
// selects the layout under the pointer, and Ctrl+A selects the unit name
// being typed.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/BudgetGuard.h"
#include "app/CoreView.h"
#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/Gizmo.h"
#include "app/IdlePickRelease.h"
#include "app/MainWindow.h"
#include "app/Overlay2D.h"
#include "app/Popup.h"
#include "app/StageDraw.h"
#include "app/ToolRegistry.h"
#include "document/DocumentBudget.h"
#include "document/HistoryStep.h"
#include "document/ProjectFile.h"
#include "document/Stage.h"
#include "stage/StagAdd.h"
#include "stage/StagLayoutTool.h"
#include "stage/StagPickState.h"
#include "stage/StagUtil.h"
#include "support/DrawFixtures.h"
#include "support/EditorWindow.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"
#include "support/VoxelCount.h"
#include "support/XInput.h"

namespace {

class StagMainTest : public support::EditorWindowTest {
protected:
    static Stage& stage() { return *stageHistory.current(); }
    // A new document in stage mode with the given stage tool current.
    static void freshStage(StageToolId tool) {
        CtrlUtil::newDocument(nullptr);
        support::makeDefaultCube(**stage().currentUnit());
        CoreData::shell.pendingTool = stageTool(tool);
        frames(2);
        ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(1));
        ASSERT_EQ(CoreData::shell.currentTool, stageTool(tool));
        controllerOfMode(1)->reset();  // back to the stage home view
        CoreData::shell.pendingTool = stageTool(tool);
        frames(3);
    }
    // The window point where a layout's cube is seen: the default cube fills
    // the middle third of its 48-high box, so its centre is 24 above the layout.
    static std::array<double, 2> cubeCentre(const Layout& l) {
        const zq::Vec3 c = zq::addVec(l.transform.pos, zq::Vec3(0, 24, 0));
        float px[2];
        projectToPixel(makeViewCamParam(CoreData::shell.view), zq::mulPoseVec(viewPoseOf(CoreData::shell.view), c), px);
        return windowPoint(px[0], px[1]);
    }
    // The window point `along` (0 .. 1) of the way along the picture of the
    // selected layout's X arrow, and the arrow's unit direction on screen.
    static std::array<double, 2> onXArrow(double along, double dir[2]) {
        const Layout& l = *stage().currentLayout();
        const zq::CamParam cam = makeViewCamParam(CoreData::shell.view);
        const zq::Mat M = StagLayoutTool::gizmoMatrix(liftedTransform(l, LayoutLift::Exact));
        const UnitBox box = getUnitBox(*l.unit);
        const zq::Vec3 c = zq::scaleVec(zq::addVec(box.min, box.max), 0.5);
        const zq::Line3 arrow = gizmoHandleEndsBox(box, 0, 1, gizmoScale(cam, M, c));
        float a[2], b[2];
        projectToPixel(cam, zq::Mat::mulVec(M, arrow.p[0]), a);
        projectToPixel(cam, zq::Mat::mulVec(M, arrow.p[1]), b);
        const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
        dir[0] = (b[0] - a[0]) / len;
        dir[1] = (b[1] - a[1]) / len;
        return windowPoint(float(a[0] + along * (b[0] - a[0])), float(a[1] + along * (b[1] - a[1])));
    }
    // A left press at the pointer, four moves of 20 pixels along dir, the release.
    static void dragFromPointer(const double dir[2]) {
        const double x = window().cursor[0], y = window().cursor[1];
        window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        frames(1);
        for (int k = 1; k <= 4; ++k) {
            pointerTo(x + 20 * k * dir[0], y + 20 * k * dir[1]);
            frames(1);
        }
        window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        frames(2);
    }
    // A window point of the view: the view rectangle's corner plus view pixels.
    static std::array<double, 2> windowPoint(float vx, float vy) {
        const std::array<int, 4> r = MainWindow::getViewRect();
        return {r[0] + double(vx), r[1] + double(vy)};
    }
};

}  // namespace

TEST_F(StagMainTest, TheModeBarCarriesTheEditedUnitBothWays) {
    frames(1);
    ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(0));
    Unit& edited = currentUnit();
    edited.name = "ship";
    const std::shared_ptr<Model> layer = edited.layers.data[0];
    ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", "stage")));
    frames(1);
    ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(1));
    Unit& staged = **stage().currentUnit();
    EXPECT_EQ(staged.name, "ship");
    EXPECT_EQ(staged.layers.data[0], layer) << "the layers are shared, not copied";

    staged.name = "boat";
    ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", "unit")));
    frames(1);
    ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(0));
    EXPECT_EQ(currentUnit().name, "boat");
    EXPECT_EQ(currentUnit().layers.data[0], layer);
}

TEST_F(StagMainTest, PlacedLayoutsArePickedBackByTheirIndex) {
    freshStage(StageToolId::Add);
    const float points[3][2] = {{300, 420}, {460, 440}, {620, 420}};
    for (const auto& p : points) {
        const auto w = windowPoint(p[0], p[1]);
        pointerTo(w[0], w[1]);
        frames(2);
        ASSERT_TRUE(StagData::stagePick.hover.valid) << "the ground under the pointer";
        clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);  // arms the ghost
        clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);  // places one copy
        frames(2);
    }
    ASSERT_EQ(stage().layouts.count(), 3);
    EXPECT_EQ(stageHistory.currentStep, 3);
    for (int i = 0; i < 3; ++i) {
        const auto w = cubeCentre(stage().layouts.data[i]);
        pointerTo(w[0], w[1]);
        frames(2);
        EXPECT_EQ(StagData::stagePick.hover.id, i);
        EXPECT_TRUE(StagData::stagePick.hover.valid);
        EXPECT_GT(StagData::stagePick.hover.worldPoint.y, 15) << "the point lies on the cube, not the ground";
    }
    // Between the layouts lies the ground.
    const auto gap = windowPoint(380, 300);
    pointerTo(gap[0], gap[1]);
    frames(2);
    EXPECT_EQ(StagData::stagePick.hover.id, -1);

    // Ctrl+Z and Ctrl+Y step the stage history, and the pictures follow.
    const auto third = cubeCentre(stage().layouts.data[2]);
    keyStroke(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    frames(2);
    EXPECT_EQ(stageHistory.currentStep, 2);
    EXPECT_EQ(stage().layouts.count(), 2);
    pointerTo(third[0], third[1]);
    frames(2);
    EXPECT_EQ(StagData::stagePick.hover.id, -1) << "the undone layout is not picked";
    keyStroke(GLFW_KEY_Y, GLFW_MOD_CONTROL);
    frames(2);
    EXPECT_EQ(stageHistory.currentStep, 3);
    EXPECT_EQ(StagData::stagePick.hover.id, 2);
    // Ctrl alone with A switches no tool.
    keyStroke(GLFW_KEY_A, GLFW_MOD_CONTROL);
    frames(1);
    EXPECT_EQ(CoreData::shell.currentTool, stageTool(StageToolId::Add));
}

// After two seconds without input the window frees the pick pictures; the
// first input draws them again before anything hears of it, and the pick
// under the pointer comes out as before the pause.
TEST_F(StagMainTest, APauseThatFreesThePickPicturesChangesNoPick) {
    struct KeepBudget {
        double kept = IdlePickRelease::budget;
        ~KeepBudget() { IdlePickRelease::budget = kept; }
    } keepBudget;
    IdlePickRelease::budget = 1e9;  // whatever the passes take here
    freshStage(StageToolId::Add);
    const auto ground = windowPoint(460, 440);
    pointerTo(ground[0], ground[1]);
    frames(2);
    clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);  // arms the ghost
    clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);  // places one copy
    frames(2);
    ASSERT_EQ(stage().layouts.count(), 1);
    for (const auto& at : {cubeCentre(stage().layouts.data[0]), windowPoint(380, 300)}) {
        pointerTo(at[0], at[1]);
        frames(3);
        const StagPick before = StagData::stagePick.hover;
        window().releaseWhenIdle(zq::BaseWindow::Clock::now() + std::chrono::seconds(3));
        EXPECT_EQ(StagData::stagePick.depthBuffer.width, 0) << "an idle window frees the pick pictures";
        EXPECT_EQ(StagData::stagePick.idBuffer.width, 0);
        pointerTo(at[0], at[1] + 1);
        frames(1);
        EXPECT_GT(StagData::stagePick.idBuffer.width, 0) << "the first input draws them again";
        pointerTo(at[0], at[1]);
        frames(2);
        const StagPick& after = StagData::stagePick.hover;
        EXPECT_EQ(after.valid, before.valid);
        EXPECT_EQ(after.id, before.id);
        EXPECT_EQ(after.worldPoint.x, before.worldPoint.x);
        EXPECT_EQ(after.worldPoint.y, before.worldPoint.y);
        EXPECT_EQ(after.worldPoint.z, before.worldPoint.z);
    }
}

// The pointer rests on one layout, then moves to another and presses before
// a frame is drawn: the press selects the layout where it is made, not the
// one the last frame read under the pointer.
TEST_F(StagMainTest, APressRightAfterAMoveSelectsTheLayoutUnderThePointer) {
    freshStage(StageToolId::Add);
    StagAdd& add = *dynamic_cast<StagAdd*>(stageTool(StageToolId::Add));
    for (const auto& p : {windowPoint(300, 420), windowPoint(620, 420)}) {
        pointerTo(p[0], p[1]);
        frames(2);
        clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);  // arms the ghost
        clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);  // places one copy
        frames(2);
    }
    ASSERT_EQ(stage().layouts.count(), 2);
    const auto first = cubeCentre(stage().layouts.data[0]), second = cubeCentre(stage().layouts.data[1]);
    for (const int button : {GLFW_MOUSE_BUTTON_RIGHT, GLFW_MOUSE_BUTTON_MIDDLE}) {
        SCOPED_TRACE(button == GLFW_MOUSE_BUTTON_RIGHT ? "right" : "middle");
        add.placement.editState = 0;  // placing, where a right or middle press selects
        add.placement.armed = false;
        stage().layoutIndex = -1;
        pointerTo(first[0], first[1]);
        frames(3);
        ASSERT_EQ(StagData::stagePick.hover.id, 0);
        pointerTo(second[0], second[1]);  // no frame between the move and the press
        support::XInput::button(button, true);
        frames(1);
        release(button);
        EXPECT_EQ(stage().layoutIndex, 1) << "the layout under the pointer";
    }
}

// Ctrl+A in the unit menu's name field selects the whole name, so that what
// is typed next replaces it: also when Ctrl goes down right after the click
// into the field, before the frame in which the field takes the keyboard
// (the window then keeps the Ctrl press, and ImGui learns of Ctrl from the
// A it takes).
TEST_F(StagMainTest, CtrlAInTheUnitNameFieldSelectsTheWholeName) {
    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "Ctrl right after the click" : "Ctrl a few frames after the click");
        freshStage(StageToolId::Add);
        Unit& unit = **stage().currentUnit();
        unit.name = "ship";
        const ImGuiWindow* thumbnail = findWindow("tex##model");
        ASSERT_NE(thumbnail, nullptr) << "the unit list shows the unit";
        moveTo(thumbnail->Pos.x + 30, thumbnail->Pos.y + 30, 2);
        click(GLFW_MOUSE_BUTTON_RIGHT);
        ASSERT_EQ(GImGui->OpenPopupStack.Size, 1) << "the unit menu";
        const ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
        ASSERT_NE(menu, nullptr);
        // The name field is the menu's first row.
        moveTo(menu->Pos.x + 40, menu->Pos.y + menu->WindowPadding.y + 6, 2);
        support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
        support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
        if (!quick) frames(3);
        support::XInput::key(GLFW_KEY_LEFT_CONTROL, true);
        frames(3);
        ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the click went into the name field";
        support::XInput::stroke(GLFW_KEY_A);
        frames(2);
        support::XInput::key(GLFW_KEY_LEFT_CONTROL, false);
        frames(2);
        support::XInput::type("boat");
        frames(6);
        EXPECT_EQ(unit.name, "boat") << "the typed name replaced the selected one";
        ImGui::ClosePopupsOverWindow(nullptr, false);
        frames(2);
    }
}

TEST_F(StagMainTest, AGizmoDragAfterAnUndoTakesAnUndoStepOfItsOwn) {
    freshStage(StageToolId::Move);
    openKeptStep(stageHistory);
    stage().insertLayout(-1);
    zq::Transform t;
    stage().currentLayout()->assign(*stage().currentUnit(), t, "");
    ASSERT_EQ(stageHistory.currentStep, 1);
    frames(2);

    // Drags the X arrow of the selected layout 80 pixels along its picture.
    auto dragX = [&] {
        double u[2];
        const auto start = onXArrow(0.7, u);
        pointerTo(start[0], start[1]);
        frames(2);
        dragFromPointer(u);
    };

    stage().layoutIndex = 0;
    frames(1);
    dragX();
    EXPECT_EQ(stageHistory.currentStep, 2);
    const float moved = stage().layouts.data[0].transform.pos.x;
    EXPECT_GT(moved, 5);
    EXPECT_EQ(moved, std::round(moved)) << "whole coordinates";
    EXPECT_EQ(stage().layouts.data[0].transform.pos.y, 0) << "a drag along X keeps the height";

    keyStroke(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    frames(2);
    ASSERT_EQ(stageHistory.currentStep, 1);
    ASSERT_EQ(stage().layouts.data[0].transform.pos.x, 0);
    dragX();
    EXPECT_EQ(stageHistory.currentStep, 2) << "the drag took a new step";
    EXPECT_GT(stage().layouts.data[0].transform.pos.x, 5);
    keyStroke(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    frames(1);
    ASSERT_EQ(stage().layouts.count(), 1);
    EXPECT_EQ(stage().layouts.data[0].transform.pos.x, 0) << "the restored step kept its layout";
}

TEST_F(StagMainTest, AProjectFileDroppedOnTheStageCanBeImported) {
    freshStage(StageToolId::View);
    support::TempDir dir;
    const std::string path = dir.file("two units.zvr");
    Stage file;
    file.addUnit(-1);
    support::makeDefaultCube(*file.units.data[1]);
    file.units.data[1]->name = "dropped";
    ASSERT_NE(saveDocument(path.c_str(), file), nullptr);

    const int before = stage().units.count();
    const char* paths[] = {path.c_str()};
    window().handleDrop(1, paths);
    frames(2);
    ASSERT_TRUE(clickItem("drag and drop", itemId("drag and drop", "ok##message"), true));
    frames(2);
    ASSERT_EQ(stage().units.count(), before + 2) << "import is the default choice";
    EXPECT_EQ(stage().units.data[before + 1]->name, "dropped");
    EXPECT_EQ(CoreData::shell.currentController, controllerOfMode(1));
}

// A gizmo drag starts from the layout as the press finds it: a Ctrl+wheel
// scaling with the pointer resting on the arrow does not move the layout's
// height, and after an undo a press and a wiggle re-apply nothing.
TEST_F(StagMainTest, AGizmoDragStartsFromTheLayoutAsThePressFindsIt) {
    freshStage(StageToolId::Move);
    openKeptStep(stageHistory);
    stage().insertLayout(-1);
    stage().currentLayout()->assign(*stage().currentUnit(), zq::Transform(), "");
    stage().layoutIndex = 0;
    frames(2);
    double u[2];
    const auto start = onXArrow(0.4, u);
    pointerTo(start[0], start[1]);
    frames(2);

    window().handleKey(GLFW_KEY_LEFT_CONTROL, 0, GLFW_PRESS, 0);
    window().handleScroll(0, 1);
    frames(1);
    window().handleKey(GLFW_KEY_LEFT_CONTROL, 0, GLFW_RELEASE, 0);
    frames(1);
    ASSERT_FLOAT_EQ(stage().layouts.data[0].transform.scale.y, 1.1f);
    dragFromPointer(u);
    EXPECT_GT(stage().layouts.data[0].transform.pos.x, 5) << "the arrow was dragged";
    EXPECT_EQ(stage().layouts.data[0].transform.pos.y, 0) << "a drag along X keeps the height";

    const int step = stageHistory.currentStep;
    keyStroke(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    frames(2);
    ASSERT_EQ(stageHistory.currentStep, step - 1);
    ASSERT_EQ(stage().layouts.data[0].transform.pos.x, 0);
    window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    frames(1);
    const double x = window().cursor[0], y = window().cursor[1];
    for (const double d : {2.0, -2.0, 0.0}) {
        pointerTo(x + d, y);
        frames(1);
    }
    window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    frames(2);
    EXPECT_EQ(stage().layouts.data[0].transform.pos.x, 0) << "the undone move is not re-applied";
    EXPECT_EQ(stageHistory.currentStep, step - 1);
    EXPECT_EQ(stageHistory.newest, step) << "the redo is kept";
}

// A release outside the view ends the gesture: a placing drag released over
// the side window leaves no press behind, so the next click places one copy.
TEST_F(StagMainTest, APlacingDragReleasedOutsideTheViewLeavesNothingBehind) {
    freshStage(StageToolId::Add);
    const auto p = windowPoint(300, 420), q = windowPoint(620, 420), r = windowPoint(460, 460);
    pointerTo(p[0], p[1]);
    frames(2);
    clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);  // arms the ghost
    frames(1);
    window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    frames(1);
    for (int k = 1; k <= 4; ++k) {
        pointerTo(p[0] + (q[0] - p[0]) * k / 4, p[1]);
        frames(1);
    }
    pointerTo(110, 400);  // over the side window
    frames(2);
    window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    frames(2);
    EXPECT_FALSE(StagData::stagePick.press.valid) << "the press ended with its release";
    const int before = stage().layouts.count();
    pointerTo(r[0], r[1]);
    frames(2);
    ASSERT_TRUE(StagData::stagePick.hover.valid);
    clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
    frames(1);
    EXPECT_EQ(stage().layouts.count(), before + 1) << "one copy at the click, no grid from the old press";
}

// A right press during a latched left drag of the placement tool reaches no
// tool: the tool stays placing (no switch to editing, no selection), and the
// left release still places what the drag spanned.
TEST_F(StagMainTest, ASecondButtonDuringAPlacingDragReachesNoTool) {
    freshStage(StageToolId::Add);
    StagAdd& add = *dynamic_cast<StagAdd*>(stageTool(StageToolId::Add));
    const auto p = windowPoint(300, 420), q = windowPoint(460, 420);
    pointerTo(p[0], p[1]);
    frames(2);
    clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);  // arms the ghost
    ASSERT_TRUE(add.placement.armed);
    window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    frames(1);
    for (int k = 1; k <= 4; ++k) {
        pointerTo(p[0] + (q[0] - p[0]) * k / 4, p[1]);
        frames(1);
    }
    window().handleMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
    frames(1);
    EXPECT_EQ(add.placement.editState, 0) << "still placing";
    EXPECT_TRUE(add.placement.armed) << "the ghost stays armed";
    EXPECT_EQ(stage().layoutIndex, -1);
    window().handleMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
    frames(1);
    window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    frames(2);
    EXPECT_GE(stage().layouts.count(), 1) << "the left release places";
    EXPECT_EQ(add.placement.editState, 0);
}

// Every stage tool: a left press in the view, a drag, the release outside the
// view (over the side window, or beside the view). The release ends the drag:
// no arrow stays held, no press stays recorded, and nothing follows the
// pointer back into the view.
TEST_F(StagMainTest, EveryStageGestureEndsAtAReleaseOutsideTheView) {
    const auto leftovers = [] {
        std::ostringstream s;
        s << stageHistory.currentStep << ' ' << stageHistory.newest << ' ' << stage().layoutIndex;
        for (int i = 0; i < stage().layouts.count(); ++i) {
            const zq::Transform& t = stage().layouts.data[i].transform;
            s << ' ' << t.pos.x << ',' << t.pos.y << ',' << t.pos.z << ',' << t.rot.y << ',' << t.scale.x;
        }
        const ViewPose& v = CoreData::shell.view;
        s << ' ' << v.pos.x << ',' << v.pos.y << ',' << v.pos.z << ',' << v.rot.x << ',' << v.rot.y;
        return s.str();
    };
    struct Row {
        const char* name;
        StageToolId tool;
        std::function<void()> aim;  // the pointer to where the press goes
    };
    const Row rows[] = {
        {"view", StageToolId::View, [] { pointerTo(windowPoint(460, 300)[0], windowPoint(460, 300)[1]); }},
        {"move tool's arrow", StageToolId::Move,
         [] {
             stage().layoutIndex = 0;
             frames(1);
             double u[2];
             const auto at = onXArrow(0.5, u);
             pointerTo(at[0], at[1]);
         }},
        {"move tool's rubber band", StageToolId::Move,
         [] { pointerTo(windowPoint(200, 600)[0], windowPoint(200, 600)[1]); }},
        {"add tool's arrow", StageToolId::Add,
         [] {
             const auto c = cubeCentre(stage().layouts.data[0]);
             pointerTo(c[0], c[1]);
             frames(2);
             clickAtPointer(GLFW_MOUSE_BUTTON_RIGHT);  // selects it for editing
             ASSERT_EQ(stage().layoutIndex, 0);
             double u[2];
             const auto at = onXArrow(0.5, u);
             pointerTo(at[0], at[1]);
         }},
    };
    for (const double outsideX : {110.0, 214.0})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (outsideX < 200 ? " over the side window" : " beside the view"));
            freshStage(row.tool);
            openKeptStep(stageHistory);
            stage().insertLayout(-1);
            stage().currentLayout()->assign(*stage().currentUnit(), zq::Transform(), "");
            stage().layoutIndex = -1;
            frames(2);
            row.aim();
            if (HasFatalFailure()) return;
            frames(2);
            const double x0 = window().cursor[0], y0 = window().cursor[1];
            window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
            frames(1);
            for (int k = 1; k <= 4; ++k) {
                pointerTo(x0 + 10 * k, y0 + 5 * k);
                frames(1);
            }
            pointerTo(outsideX, 400);
            frames(2);
            window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
            frames(2);
            if (const auto* t = dynamic_cast<const StagLayoutTool*>(stageTool(row.tool))) {
                EXPECT_EQ(t->record.hoverAxis, -1) << "no arrow stays held";
            }
            EXPECT_FALSE(StagData::stagePick.press.valid);
            const std::string after = leftovers();
            for (const double dx : {-60.0, 0.0, 60.0}) {
                pointerTo(x0 + dx, y0 + 20);
                frames(2);
            }
            EXPECT_EQ(leftovers(), after) << "nothing follows the pointer back into the view";
        }
}

// A clone of a unit, or a new one, that would take the document past the
// budget is refused: the clone's step is undone and leaves no redo, and the
// pop-up says why.
TEST_F(StagMainTest, AUnitCloneOrNewUnitBeyondTheBudgetIsRefused) {
    freshStage(StageToolId::View);
    const int units = stage().units.count(), step = stageHistory.currentStep;
    const int64_t limit = DocumentBudget::stageBytes(stage()) + 1024;
    DocumentBudget::setLimit(limit);
    StagUtil::cloneCurrentUnit();  // the unit list's "clone"
    frames(2);
    DocumentBudget::setLimit(0);
    EXPECT_EQ(stage().units.count(), units);
    EXPECT_EQ(stageHistory.currentStep, step);
    EXPECT_EQ(stageHistory.newest, step) << "nothing to redo";
    std::string shown = takePopupText();
    EXPECT_TRUE(isEditRefusal(shown, limit));
    frames(2);

    StagUtil::cloneCurrentUnit();
    frames(2);
    EXPECT_EQ(stage().units.count(), units + 1) << "within the budget the clone stays";

    // "+" is refused before the unit is added.
    const int64_t tight = DocumentBudget::stageBytes(stage()) + 1024;
    DocumentBudget::setLimit(tight);
    StagUtil::addEmptyUnit();
    DocumentBudget::setLimit(0);
    EXPECT_EQ(stage().units.count(), units + 1);
    shown = takePopupText();
    EXPECT_TRUE(isEditRefusal(shown, tight));
    frames(2);
}

namespace {

// The unit ring and the mode bar: which unit unit mode opens with which
// history, and the budget held where the rings move.
class StagUnitHistoryTest : public StagMainTest {
protected:
    // Unit mode's step that adds one voxel at (v, v, v) to the current layer.
    static void voxelStep(int v) {
        editStep(unitHistory, StepEdits::currentLayer, [v](UnitStep& step) {
            Model& m = step.layer();
            m.state.data[m.index(v, v, v)] = 127;
            m.color.data[m.index(v, v, v)] = 0;
            step.unit().updateCurrentLayer();
            return true;
        });
    }
    static bool solidAt(const Unit& u, int v) {
        const Model& m = *u.layers.data[0];
        return m.state.data[m.index(v, v, v)] >= 1;
    }
    static void modeBar(const char* mode) {
        ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", mode)));
        frames(2);
        ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(std::string(mode) == "stage" ? 1 : 0));
    }
    // A single click on the thumbnail of unit i in the unit list.
    static void clickTile(int i) {
        std::vector<const ImGuiWindow*> tiles;
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, "tex##model")) tiles.push_back(w);
        std::sort(tiles.begin(), tiles.end(), [](const ImGuiWindow* a, const ImGuiWindow* b) {
            return a->Pos.y != b->Pos.y ? a->Pos.y < b->Pos.y : a->Pos.x < b->Pos.x;
        });
        ASSERT_LT(i, int(tiles.size()));
        moveTo(tiles[size_t(i)]->Pos.x + 30, tiles[size_t(i)]->Pos.y + 30, 2);
        click(0);
        frames(2);
        ASSERT_EQ(stage().unitIndex, i);
    }
    static void clickLayerPlus() {
        const ImGuiWindow* header = findWindow("##side_layer");
        ASSERT_TRUE(header);
        ASSERT_TRUE(hoverItem("##side_layer", ImHashStr("+##LayerEdit", 0, header->ID), 1, 4, 4));
        click(0);
        frames(2);
    }
    // A button of the unit list's header ("+", " import "), clicked.
    static void clickUnitListButton(const char* label) {
        const ImGuiWindow* list = nullptr;
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, "##side_model") && w->ParentWindow &&
                !std::strstr(w->ParentWindow->Name, "##side_model"))
                list = w;
        ASSERT_TRUE(list);
        ASSERT_TRUE(hoverItem(list->Name, ImHashStr(label, 0, list->ID), 80, 4, 4));
        click(0);
        frames(2);
    }
    static int64_t documentBytes() {
        return CoreData::shell.currentController == controllerOfMode(0)
                   ? DocumentBudget::editedBytes(stage(), &currentUnit())
                   : DocumentBudget::stageBytes(stage());
    }
};

// The mode bar opens the stage's current unit with the unit ring's history
// only when the ring holds that unit's steps: with another unit made
// current in the stage, the ring starts over, so that an undo never brings
// back another unit's step and the switch back never writes it into this
// unit. Under a budget just above the stage, that undo would also have
// passed it.
TEST_F(StagUnitHistoryTest, TheModeBarOpensAnotherUnitWithAHistoryOfItsOwn) {
    for (const bool budget : {false, true}) {
        SCOPED_TRACE(budget ? "under a budget just above the stage" : "the machine's budget");
        ASSERT_NO_FATAL_FAILURE(freshStage(StageToolId::View));
        const std::shared_ptr<Unit> a = *stage().currentUnit();
        StagUtil::addEmptyUnit();  // the unit list's "+": unit B, current
        frames(2);
        const std::shared_ptr<Unit> b = *stage().currentUnit();
        ASSERT_NE(a, b);
        ASSERT_NO_FATAL_FAILURE(modeBar("unit"));
        for (int v : {2, 4, 6}) voxelStep(v);
        ASSERT_NO_FATAL_FAILURE(modeBar("stage"));
        ASSERT_NO_FATAL_FAILURE(clickTile(0));
        ASSERT_NO_FATAL_FAILURE(modeBar("unit"));
        EXPECT_EQ(support::solidVoxels(*currentUnit().layers.data[0]), 16 * 16 * 16) << "unit mode shows A";
        if (budget) DocumentBudget::setLimit(DocumentBudget::stageBytes(stage()) + 1024);
        key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
        EXPECT_EQ(unitHistory.currentStep, unitHistory.oldest) << "A has nothing to undo";
        EXPECT_EQ(support::solidVoxels(*currentUnit().layers.data[0]), 16 * 16 * 16) << "A stays shown";
        EXPECT_LE(documentBytes(), DocumentBudget::limit());
        DocumentBudget::setLimit(0);
        voxelStep(8);
        ASSERT_NO_FATAL_FAILURE(modeBar("stage"));
        EXPECT_EQ(support::solidVoxels(*a->layers.data[0]), 16 * 16 * 16 + 1) << "A with its own edit";
        EXPECT_TRUE(solidAt(*a, 8));
        EXPECT_FALSE(solidAt(*a, 6));
        EXPECT_EQ(support::solidVoxels(*b->layers.data[0]), 3) << "B as it was left";
        // The same unit again keeps its history.
        ASSERT_NO_FATAL_FAILURE(modeBar("unit"));
        key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
        EXPECT_FALSE(solidAt(currentUnit(), 8)) << "A's own edit undone";
    }
}

// "+" and "import" each take a stage undo step of their own: after a
// clone, Ctrl+Z takes back the added units alone, the clone stays, and
// Ctrl+Y brings the same units again.
TEST_F(StagUnitHistoryTest, PlusAndImportEachTakeAStageStepOfTheirOwn) {
    support::TempDir dir;
    const std::string pair = dir.file("pair.zvr");
    Stage file;  // two units
    file.addUnit(-1);
    ASSERT_NE(saveDocument(pair.c_str(), file), nullptr);
    support::ScriptedDialog dialog;
    dialog.answer = pair;
    const struct {
        const char* button;
        int added;
    } cases[] = {{"+##side_model", 1}, {" import ##side_model", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_NO_FATAL_FAILURE(freshStage(StageToolId::View));
        StagUtil::cloneCurrentUnit();
        frames(2);
        const int step = stageHistory.currentStep;
        ASSERT_NO_FATAL_FAILURE(clickUnitListButton(c.button));
        ASSERT_EQ(stage().units.count(), 2 + c.added);
        EXPECT_EQ(stageHistory.currentStep, step + 1) << "a step of its own";
        const std::shared_ptr<Unit> first = stage().units.data[2];
        key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
        EXPECT_EQ(stage().units.count(), 2) << "Ctrl+Z takes back the added units, and the clone stays";
        key(GLFW_KEY_Y, GLFW_MOD_CONTROL);
        ASSERT_EQ(stage().units.count(), 2 + c.added) << "Ctrl+Y brings them again";
        EXPECT_EQ(stage().units.data[2], first);
    }
}

// Work once lost: clone, "+", three blocks drawn into the new unit, back to
// the stage, Ctrl+Z. The person makes again whatever that Ctrl+Z took back
// beyond "+" (a clone), then Ctrl+Y, and saves: the file holds the blocks.
// Had Ctrl+Z taken back the clone with "+", the clone made again would have
// dropped the step that held the drawn unit.
TEST_F(StagUnitHistoryTest, AnUndoneNewUnitComesBackWithWhatWasDrawnIntoIt) {
    support::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(freshStage(StageToolId::View));
    StagUtil::cloneCurrentUnit();
    frames(2);
    ASSERT_NO_FATAL_FAILURE(clickUnitListButton("+##side_model"));
    ASSERT_EQ(stage().units.count(), 3);
    ASSERT_EQ(stage().unitIndex, 2) << "the new unit is current";
    ASSERT_NO_FATAL_FAILURE(modeBar("unit"));
    for (int v : {2, 4, 6}) voxelStep(v);
    ASSERT_NO_FATAL_FAILURE(modeBar("stage"));
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    if (stage().units.count() < 2) {
        StagUtil::cloneCurrentUnit();
        frames(2);
    }
    EXPECT_EQ(stage().units.count(), 2) << "one Ctrl+Z takes back one action";
    key(GLFW_KEY_Y, GLFW_MOD_CONTROL);
    saveWithCtrlS(dir.file("stage.zvr"));
    Stage saved;
    ASSERT_TRUE(loadDocument(dir.file("stage.zvr").c_str(), saved));
    ASSERT_EQ(saved.units.count(), 3) << "the new unit is saved";
    EXPECT_EQ(support::solidVoxels(*saved.units.data[2]->layers.data[0]), 3) << "with the blocks drawn into it";
}

// Undo and redo are held to the budget as edits are: a stage undo that
// brings a clone back beside a unit grown in unit mode, or a unit redo that
// brings a layer back into a stage grown by a clone, is refused, says so,
// and leaves the document where it was, within the budget and so savable.
TEST_F(StagUnitHistoryTest, AnUndoOrRedoPastTheBudgetIsRefused) {
    // Stage: clone the unit, delete the clone; unit mode: a layer added;
    // stage: Ctrl+Z would bring the clone back.
    ASSERT_NO_FATAL_FAILURE(freshStage(StageToolId::View));
    StagUtil::cloneCurrentUnit();
    StagUtil::deleteCurrentUnit();
    frames(2);
    ASSERT_EQ(stage().units.count(), 1);
    ASSERT_NO_FATAL_FAILURE(modeBar("unit"));
    ASSERT_NO_FATAL_FAILURE(clickLayerPlus());
    ASSERT_EQ(currentUnit().layerCount(), 2);
    ASSERT_NO_FATAL_FAILURE(modeBar("stage"));
    int64_t limit = documentBytes() + 1024;
    DocumentBudget::setLimit(limit);
    const int step = stageHistory.currentStep;
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    DocumentBudget::setLimit(0);
    EXPECT_TRUE(isEditRefusal(takePopupText(), limit));
    EXPECT_EQ(stageHistory.currentStep, step) << "the undo is refused";
    EXPECT_EQ(stage().units.count(), 1);
    EXPECT_LE(documentBytes(), limit);
    ImGui::ClosePopupsOverWindow(nullptr, false);
    frames(2);
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(stage().units.count(), 2) << "within the budget it goes";

    // Unit mode: "+", Ctrl+Z; stage: clone, A current again; unit mode:
    // Ctrl+Y would bring the layer back beside the clone.
    ASSERT_NO_FATAL_FAILURE(freshStage(StageToolId::View));
    ASSERT_NO_FATAL_FAILURE(modeBar("unit"));
    ASSERT_NO_FATAL_FAILURE(clickLayerPlus());
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    ASSERT_EQ(currentUnit().layerCount(), 1);
    ASSERT_NO_FATAL_FAILURE(modeBar("stage"));
    StagUtil::cloneCurrentUnit();
    frames(2);
    ASSERT_NO_FATAL_FAILURE(clickTile(0));
    ASSERT_NO_FATAL_FAILURE(modeBar("unit"));
    limit = documentBytes() + 1024;
    DocumentBudget::setLimit(limit);
    const int unitStep = unitHistory.currentStep;
    key(GLFW_KEY_Y, GLFW_MOD_CONTROL);
    DocumentBudget::setLimit(0);
    EXPECT_TRUE(isEditRefusal(takePopupText(), limit));
    EXPECT_EQ(unitHistory.currentStep, unitStep) << "the redo is refused";
    EXPECT_EQ(currentUnit().layerCount(), 1);
    ImGui::ClosePopupsOverWindow(nullptr, false);
    frames(2);
    ASSERT_NO_FATAL_FAILURE(modeBar("stage"));
    EXPECT_LE(documentBytes(), limit) << "the stage can be saved";
}

}  // namespace
