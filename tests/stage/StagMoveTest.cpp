// The move tool without a window: the left button selects, deselects and
// gathers; entering deselects; the wheel scales up to 5; undo and redo make
// the layout tools forget what they gathered and the layout they edit.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "app/EditState.h"
#include "app/ViewGesture.h"
#include "document/HistoryStep.h"
#include "document/Stage.h"
#include "stage/StagAdd.h"
#include "stage/StagMove.h"
#include "stage/StagUtil.h"
#include "support/ImGuiHarness.h"
#include "support/StageFixture.h"
#include "support/ToolDriver.h"

namespace {

class StagMoveTest : public support::StageFixture {
protected:
    // The picks must be in place before the event goes out, because the tool handles it inside
    // this call.
    void button(int b, int action, const StagPick& hover, const StagPick* press) {
        setPicks(hover, press);
        tool.onMouseButton(support::buttonEvent(b, action, StagData::stagePick));
    }
    StagMove tool;
};

}  // namespace

TEST_F(StagMoveTest, LeftClicksSelectALayoutWithItsUnitAndDeselectOnTheGround) {
    resetStage(2);
    addLayout(0, zq::Vec3(0, 0, 0));
    addLayout(1, zq::Vec3(60, 0, 0));
    tool.enter();
    EXPECT_EQ(stage().layoutIndex, -1) << "entering leaves nothing selected";
    // The same pick serves for press and release, so the cursor has not moved and the pair counts
    // as a click, not a drag.
    const StagPick over = pickAt(zq::Vec3(60, 30, 0), 1);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, over, nullptr);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, over, &over);
    EXPECT_EQ(stage().layoutIndex, 1);
    EXPECT_EQ(stage().unitIndex, 1);
    // Right and middle clicks change nothing.
    const StagPick ground = pickAt(zq::Vec3(300, 0, 0), -1);
    // Both clicks land on the ground, where a left click would deselect, so a selection that
    // survives shows that these buttons are ignored.
    for (int b : {GLFW_MOUSE_BUTTON_RIGHT, GLFW_MOUSE_BUTTON_MIDDLE}) {
        button(b, GLFW_PRESS, ground, nullptr);
        button(b, GLFW_RELEASE, ground, &ground);
        EXPECT_EQ(stage().layoutIndex, 1);
    }
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, ground, nullptr);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, ground, &ground);
    EXPECT_EQ(stage().layoutIndex, -1);
    // Selecting and deselecting are not edits and take no undo step.
    EXPECT_EQ(stageHistory.currentStep, 0);
}

TEST_F(StagMoveTest, CtrlWheelScalesTheSelectedLayoutUpToFive) {
    stage().layoutIndex = addLayout(0, zq::Vec3(0, 0, 0));
    holdCtrl(true);
    // A hundred notches run well past the limit, so the result is the clamp itself. The second
    // loop then starts from 5 and must stop at 0.2.
    for (int i = 0; i < 100; ++i) tool.onScroll(support::scrollEvent(1, StagData::stagePick));
    EXPECT_FLOAT_EQ(stage().layouts.data[0].transform.scale.x, 5.0f);
    for (int i = 0; i < 100; ++i) tool.onScroll(support::scrollEvent(-1, StagData::stagePick));
    EXPECT_FLOAT_EQ(stage().layouts.data[0].transform.scale.x, 0.2f);
}

TEST_F(StagMoveTest, UndoAndRedoMakeTheLayoutToolsForgetTheirEdits) {
    for (int i = 0; i < 3; ++i) addLayout(0, zq::Vec3(20.0 * i, 0, 0));
    stage().layoutIndex = -1;
    openKeptStep(stageHistory);
    // The higher index goes first, so that index 1 still names the same layout for the next call.
    stage().eraseLayout(2);
    stage().eraseLayout(1);
    stage().layoutIndex = -1;
    // Layout 0 gathered and edited in this step (step 1, one layout left).
    StagAdd add;
    // The casts give the list one element type, so the loop can preset the same record in both
    // tools.
    for (StagLayoutTool* t : {static_cast<StagLayoutTool*>(&tool), static_cast<StagLayoutTool*>(&add)}) {
        t->record.undoLayout = 0;
        const int gathered = 0;
        t->record.multiSelection.append(&gathered, 1);
    }
    // Index 0 is still in range after the undo, so a record left over would point Delete at a
    // layout of the restored step.
    StagUtil::stepHistory(-1);
    ASSERT_EQ(stage().layouts.count(), 3);
    for (StagLayoutTool* t : {static_cast<StagLayoutTool*>(&tool), static_cast<StagLayoutTool*>(&add)}) {
        EXPECT_EQ(t->record.undoLayout, -1);
        EXPECT_EQ(t->record.multiSelection.count(), 0);
    }
    // So Delete removes nothing of the restored step and pushes nothing.
    tool.onKey(support::keyEvent(GLFW_KEY_DELETE, GLFW_PRESS, StagData::stagePick));
    EXPECT_EQ(stage().layouts.count(), 3);
    EXPECT_EQ(stageHistory.currentStep, 0);
    EXPECT_EQ(stageHistory.newest, 1) << "the redo step is kept";

    // Undo at the oldest step and redo at the newest stay where they are.
    StagUtil::stepHistory(-1);
    EXPECT_EQ(stageHistory.currentStep, 0);
    StagUtil::stepHistory(1);
    // The first redo goes from step 0 to 1, the newest. This second one has nowhere to go.
    StagUtil::stepHistory(1);
    EXPECT_EQ(stageHistory.currentStep, 1);
}

TEST_F(StagMoveTest, ALeftDragFromTheGroundGathersAndDeleteRemovesThemTogether) {
    // The layouts stand at x = 0, 20, 40 and 60. The drag spans x from -1 to 41 and z from -5 to
    // 5, so it takes in the first three and leaves the one at 60.
    for (int i = 0; i < 4; ++i) addLayout(0, zq::Vec3(20.0 * i, 0, 0));
    stage().layoutIndex = -1;
    const StagPick from = pickAt(zq::Vec3(-1, 0, -5), -1), to = pickAt(zq::Vec3(41, 0, 5), -1);
    // The press as the controller leaves it: the snapshot taken, no move yet.
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, from, &from);
    ASSERT_EQ(ViewGesture::dragButton(), -1) << "a press that has not moved is no drag";
    // Only the hover pick moves. The press pick stays at the start, and the distance between them
    // makes the drag.
    setPicks(to, &from);
    ASSERT_EQ(ViewGesture::dragButton(), 0) << "the fixture's records make a drag";
    tool.onMouseButton(support::buttonEvent(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, StagData::stagePick));
    ASSERT_EQ(tool.record.multiSelection.count(), 3);
    tool.onKey(support::keyEvent(GLFW_KEY_BACKSPACE, GLFW_PRESS, StagData::stagePick));
    EXPECT_EQ(stage().layouts.count(), 1);
    // Three layouts went, but in a single undo step.
    EXPECT_EQ(stageHistory.currentStep, 1);
}

namespace {

// The move tool's layout panel, drawn alone in a window.
struct PanelProbe : StagMove {
    using StagLayoutTool::drawLayoutPanel;
    // The panel's widgets need an open frame and window around them, so the order of these calls
    // matters.
    void frame(ImGuiHarness& gui) {
        gui.newFrame();
        ImGui::Begin("##side");
        drawLayoutPanel(Panel::Edit, zq::Transform(), 5.0);
        ImGui::End();
        gui.endFrame();
    }
};

}  // namespace

TEST_F(StagMoveTest, ShowingThePanelNormalisesTheLayoutInOneUndoStepPerLayout) {
    addLayout(0, zq::Vec3(0, 0, 0));
    addLayout(0, zq::Vec3(60, 0, 0));
    for (int i = 0; i < 2; ++i) {
        zq::Transform& t = stage().layouts.data[i].transform;
        // The angle is wrapped and rounded to whole degrees: 45.4 gives 45, and 225.4 - 360 =
        // -134.6 gives -135.
        t.rot.y = 45.4f + 180 * i;  // 225.4 wraps to -135
        t.scale = zq::Vec3(2, 3, 2);
    }
    PanelProbe panel;
    stage().layoutIndex = 0;
    panel.frame(gui());
    // Drawing is enough to open the step. undoLayout then holds the layout's index, which keeps
    // the next frame from opening another.
    EXPECT_EQ(stageHistory.currentStep, 1);
    EXPECT_EQ(panel.record.undoLayout, 0);
    EXPECT_EQ(stage().layouts.data[0].transform.rot.y, 45);
    EXPECT_FLOAT_EQ(stage().layouts.data[0].transform.scale.y, 2.0f);
    panel.frame(gui());
    EXPECT_EQ(stageHistory.currentStep, 1) << "the same layout stays in its step";

    stage().layoutIndex = 1;
    panel.frame(gui());
    EXPECT_EQ(stageHistory.currentStep, 2);
    EXPECT_EQ(stage().layouts.data[1].transform.rot.y, -135);
    // This holds only if the step is opened before the panel writes the normalised values.
    stageHistory.step(-1);
    EXPECT_FLOAT_EQ(stage().layouts.data[1].transform.rot.y, 225.4f) << "undo restores the layout as it was";
}

TEST_F(StagMoveTest, UnitListEditsTakeOneUndoStepEach) {
    resetStage(2);
    addLayout(1, zq::Vec3(0, 0, 0));
    addLayout(0, zq::Vec3(60, 0, 0));
    // These pointers identify the units later, when moves and inserts have changed their indices.
    const std::shared_ptr<Unit> first = stage().units.data[0], second = stage().units.data[1];

    // A preset index makes the reset to -1 visible.
    tool.record.undoLayout = 1;
    StagUtil::addEmptyUnit();
    EXPECT_EQ(stage().units.count(), 3);
    EXPECT_EQ(stage().unitIndex, 2);
    EXPECT_EQ(stage().layoutIndex, -1);
    EXPECT_EQ(stageHistory.currentStep, 1);
    EXPECT_EQ(tool.record.undoLayout, -1);
    stageHistory.step(-1);
    EXPECT_EQ(stage().units.count(), 2) << "undo takes the new unit back";
    stageHistory.step(1);
    EXPECT_EQ(stage().units.count(), 3);

    StagUtil::moveUnit(1, 1);  // a thumbnail dropped on itself
    EXPECT_EQ(stageHistory.currentStep, 1);
    // The order goes from first, second, new to second, new, first.
    StagUtil::moveUnit(0, 2);
    EXPECT_EQ(stageHistory.currentStep, 2);
    EXPECT_EQ(stage().units.data[2], first);
    EXPECT_EQ(stage().unitIndex, 2) << "the moved unit is current";

    stage().unitIndex = 0;  // the second unit, now first
    tool.record.undoLayout = 0;
    // The copy goes in right behind its source, giving second, copy, new, first, and becomes
    // current.
    StagUtil::cloneCurrentUnit();
    EXPECT_EQ(stageHistory.currentStep, 3);
    ASSERT_EQ(stage().units.count(), 4);
    EXPECT_EQ(stage().unitIndex, 1);
    EXPECT_NE(stage().units.data[1]->layers.data[0], second->layers.data[0]) << "a deep copy";
    EXPECT_EQ(tool.record.undoLayout, -1);

    // Index 0 is the second unit, which layout 0 uses. Layout 1 uses the first unit and must stay.
    stage().unitIndex = 0;
    StagUtil::deleteCurrentUnit();
    EXPECT_EQ(stageHistory.currentStep, 4);
    ASSERT_EQ(stage().layouts.count(), 1) << "the unit's layout went with it";
    EXPECT_EQ(stage().layouts.data[0].unit, first);
    stageHistory.step(-1);
    EXPECT_EQ(stage().layouts.count(), 2);
}
