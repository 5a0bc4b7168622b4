// The placement tool without a window: arming and placing copies singly or as
// a grid (one undo step, a copy limit that is told), selecting and gathering
// with the right button, Delete, and the wheel on the ghost and on a layout.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <string>

#include "app/EditState.h"
#include "app/Popup.h"
#include "document/Stage.h"
#include "stage/StagAdd.h"
#include "support/StageFixture.h"
#include "support/ToolDriver.h"

namespace {

// Drives the tool through its event handlers alone: each test sets the pick records by hand and
// then sends button, key or wheel events built from the same records. gtest constructs the fixture
// anew for each test, so the tool's armed flag, preview scale and edit state never carry over.
class StagAddTest : public support::StageFixture {
protected:
    void SetUp() override {
        StageFixture::SetUp();
        tool.enter();
    }
    // A press and a release of `button` with the given records.
    void click(int button, const StagPick& press, const StagPick& release) {
        // The press goes out with no earlier press on record; the release carries it, so the tool
        // sees both ends of a drag. The last call clears it, or the next gesture would start with
        // an old press.
        setPicks(press, nullptr);
        tool.onMouseButton(support::buttonEvent(button, GLFW_PRESS, stagePick));
        setPicks(release, &press);
        tool.onMouseButton(support::buttonEvent(button, GLFW_RELEASE, stagePick));
        setPicks(release, nullptr);
    }
    // Both ends are the same point, so the span is empty and a placing click yields one copy.
    void click(int button, const StagPick& at) { click(button, at, at); }
    StagAdd tool;
};

// Gives the text of the first of the ten pop-up slots that has a body, or an empty string when
// none is open.
std::string openMessage() {
    for (int i = 0; i < 10; ++i)
        if (Popup::at(i)->body) return Popup::at(i)->text;
    return "";
}

}  // namespace

TEST_F(StagAddTest, AClickArmsTheGhostAndTheNextPlacesOneSnappedCopy) {
    // Snapping takes X and Z to multiples of 4 and Y to whole numbers: 5.2 becomes 4, 0.3 becomes
    // 0 and -3.0 becomes -4. The id -1 stands for ground, with no layout hit.
    const StagPick ground = pickAt(zq::Vec3(5.2, 0.3, -3.0), -1);
    // Set before the first click, because arming is when the ghost takes the unit's scale.
    stage().units.data[0]->dscl = 1.5f;
    click(GLFW_MOUSE_BUTTON_LEFT, ground);
    EXPECT_TRUE(tool.placement.armed);
    EXPECT_FLOAT_EQ(tool.placement.previewScale, 1.5f) << "the unit's display scale";
    EXPECT_EQ(stage().layouts.count(), 0);
    EXPECT_EQ(stageHistory.currentStep, 0);

    // Placing disarms the ghost, so each placement takes a pair of clicks.
    click(GLFW_MOUSE_BUTTON_LEFT, ground);
    EXPECT_FALSE(tool.placement.armed);
    ASSERT_EQ(stage().layouts.count(), 1);
    EXPECT_EQ(stageHistory.currentStep, 1);
    const Layout& l = stage().layouts.data[0];
    EXPECT_EQ(l.unit, stage().units.data[0]);
    EXPECT_EQ(l.transform.pos.x, 4);
    EXPECT_EQ(l.transform.pos.y, 0);
    EXPECT_EQ(l.transform.pos.z, -4);
    EXPECT_FLOAT_EQ(l.transform.scale.y, 1.5f);
    EXPECT_EQ(stage().layoutIndex, 0);

    // A press where nothing was picked: one copy at the release point.
    click(GLFW_MOUSE_BUTTON_LEFT, ground);
    // If the empty record counted as a start at the origin, cells of 48 x 1.5 = 72 would give two
    // copies, at 0 and 72.
    click(GLFW_MOUSE_BUTTON_LEFT, StagPick(), pickAt(zq::Vec3(100, 0, 0), -1));
    ASSERT_EQ(stage().layouts.count(), 2);
    EXPECT_EQ(stage().layouts.data[1].transform.pos.x, 100);
}

// A display scale as a file may give it: the ghost takes it within the
// scales a placement takes, and one that is no size as 1.
TEST_F(StagAddTest, TheGhostTakesTheDisplayScaleWithinThePlacementScales) {
    const struct {
        // Positive scales are clamped to 0.2 .. 8; zero and negative ones become 1 instead of the
        // lower limit.
        float dscl, taken;
    } cases[] = {{1e7f, 8.0f}, {3e38f, 8.0f}, {0.01f, 0.2f}, {3.0f, 3.0f}, {0.0f, 1.0f}, {-2.0f, 1.0f}};
    const StagPick ground = pickAt(zq::Vec3(0, 0, 0), -1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dscl);
        stage().units.data[0]->dscl = c.dscl;
        click(GLFW_MOUSE_BUTTON_LEFT, ground);
        // A click that failed to arm would swap the roles of all later clicks, so the test stops
        // here.
        ASSERT_TRUE(tool.placement.armed);
        EXPECT_FLOAT_EQ(tool.placement.previewScale, c.taken);
        click(GLFW_MOUSE_BUTTON_LEFT, ground);
        // The stage keeps the copies of earlier cases, so the newest layout is the last one.
        EXPECT_FLOAT_EQ(stage().layouts.data[stage().layouts.count() - 1].transform.scale.x, c.taken);
    }
}

TEST_F(StagAddTest, ADragPlacesAGridInOneUndoStep) {
    click(GLFW_MOUSE_BUTTON_LEFT, pickAt(zq::Vec3(0, 0, 0), -1));
    // The box is 48 wide at scale 1, and 100 holds two whole cells: copies at 0, 48 and 96, while
    // one at 144 would pass the cursor.
    click(GLFW_MOUSE_BUTTON_LEFT, pickAt(zq::Vec3(0, 0, 0), -1), pickAt(zq::Vec3(100, 0, 0), -1));
    ASSERT_EQ(stage().layouts.count(), 3);
    const float xs[3] = {0, 48, 96};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stage().layouts.data[i].transform.pos.x, xs[i]);
    EXPECT_EQ(stage().layoutIndex, 2) << "the last copy is current";
    EXPECT_EQ(stageHistory.currentStep, 1);
    stageHistory.step(-1);
    EXPECT_EQ(stage().layouts.count(), 0);
}

TEST_F(StagAddTest, AGridBeyondTheCopyLimitPlacesNothingAndSaysSo) {
    click(GLFW_MOUSE_BUTTON_LEFT, pickAt(zq::Vec3(0, 0, 0), -1));
    // Set after arming, which would overwrite it. 48 x 0.2 = 9.6 rounds to 10; 1496 holds 149 such
    // cells, so 150 copies per axis and 150 x 150 = 22500 in all.
    tool.placement.previewScale = 0.2f;  // cells of 10
    click(GLFW_MOUSE_BUTTON_LEFT, pickAt(zq::Vec3(0, 0, 0), -1), pickAt(zq::Vec3(1496, 0, 1496), -1));
    EXPECT_EQ(stage().layouts.count(), 0);
    EXPECT_EQ(stageHistory.currentStep, 0) << "no empty undo step";
    const std::string message = openMessage();
    EXPECT_NE(message.find("22500"), std::string::npos) << message;
    EXPECT_NE(message.find("1000"), std::string::npos) << message;
    // The slots are shared through a static call, so a message left open could be found by a later
    // test.
    for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
}

TEST_F(StagAddTest, RightPressSelectsTheLayoutAndItsUnitAndStartsEditing) {
    resetStage(2);
    addLayout(0, zq::Vec3(0, 0, 0));
    addLayout(1, zq::Vec3(60, 0, 0));
    // Clears the selection so that the index checked below can only come from the press.
    stage().layoutIndex = -1;
    click(GLFW_MOUSE_BUTTON_RIGHT, pickAt(zq::Vec3(60, 30, 0), 1));
    EXPECT_EQ(tool.placement.editState, 1);
    EXPECT_EQ(stage().layoutIndex, 1);
    EXPECT_EQ(stage().unitIndex, 1);
    // A right click on empty ground goes back to placing with nothing selected.
    click(GLFW_MOUSE_BUTTON_RIGHT, pickAt(zq::Vec3(300, 0, 0), -1));
    EXPECT_EQ(tool.placement.editState, 0);
    EXPECT_EQ(stage().layoutIndex, -1);
}

TEST_F(StagAddTest, ARightDragGathersLayoutsThatDeleteRemovesInOneStep) {
    for (int i = 0; i < 4; ++i) addLayout(0, zq::Vec3(20.0 * i, 0, 0));
    click(GLFW_MOUSE_BUTTON_RIGHT, pickAt(zq::Vec3(60, 30, 0), 3));  // editing, layout 3 selected
    ASSERT_EQ(tool.placement.editState, 1);
    ASSERT_EQ(stage().layoutIndex, 3);
    // The band spans X from -1 to 41 and takes in the layouts at 0, 20 and 40; the one at 60 lies
    // beyond it, even with the margin of 2.
    StagPick from = pickAt(zq::Vec3(-1, 0, -5), -1), to = pickAt(zq::Vec3(41, 0, 5), -1);
    setPicks(from, nullptr);
    tool.onMouseButton(support::buttonEvent(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, stagePick));
    setPicks(to, &from);
    tool.onMouseButton(support::buttonEvent(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, stagePick));
    ASSERT_EQ(tool.record.multiSelection.count(), 3);
    EXPECT_EQ(stage().layoutIndex, -1) << "the right press over the ground selected nothing";
    // Delete works on the gathered set although no single layout is selected.
    tool.onKey(support::keyEvent(GLFW_KEY_DELETE, GLFW_PRESS, stagePick));
    ASSERT_EQ(stage().layouts.count(), 1);
    EXPECT_EQ(stage().layouts.data[0].transform.pos.x, 60);
    EXPECT_EQ(stage().layoutIndex, -1);
    EXPECT_EQ(stageHistory.currentStep, 1);
    stageHistory.step(-1);
    EXPECT_EQ(stage().layouts.count(), 4);
    // Nothing gathered and nothing selected: Delete pushes no step.
    stageHistory.step(1);
    // Backspace acts as Delete does; the step count must stay at 1.
    tool.onKey(support::keyEvent(GLFW_KEY_BACKSPACE, GLFW_PRESS, stagePick));
    EXPECT_EQ(stageHistory.currentStep, 1);
}

TEST_F(StagAddTest, TheWheelTurnsAndScalesTheGhostOrTheSelectedLayoutWithoutUndoSteps) {
    // 13 notches of 15 degrees make 195, which wraps to -165.
    for (int i = 0; i < 13; ++i) tool.onScroll(support::scrollEvent(1, stagePick));
    EXPECT_EQ(tool.placement.previewYaw, -165);
    holdCtrl(true);
    // A notch adds 0.1, so 100 of them would add 10; the scale stops at the placing limit.
    for (int i = 0; i < 100; ++i) tool.onScroll(support::scrollEvent(1, stagePick));
    EXPECT_FLOAT_EQ(tool.placement.previewScale, 8.0f);
    holdCtrl(false);

    const int i = addLayout(0, zq::Vec3(0, 0, 0));
    stage().layouts.data[i].transform.scale = zq::Vec3(2, 3, 2);
    stage().layouts.data[i].transform.rot.y = 170;
    // In the editing state the wheel acts on the selected layout instead of the ghost.
    tool.placement.editState = 1;
    tool.onScroll(support::scrollEvent(1, stagePick));
    // The first notch takes 170 + 15 = 185 to the nearest multiple of 15, 180; the second gives
    // 195.
    tool.onScroll(support::scrollEvent(1, stagePick));
    EXPECT_EQ(stage().layouts.data[i].transform.rot.y, 195) << "a layout's yaw is not wrapped by the wheel";
    holdCtrl(true);
    // The new scale comes from Y, 3 + 0.1 = 3.1, and goes to all three axes; taken from X it would
    // be 2.1.
    tool.onScroll(support::scrollEvent(1, stagePick));
    const zq::Vec3 s = stage().layouts.data[i].transform.scale;
    EXPECT_FLOAT_EQ(s.x, 3.1f);
    EXPECT_FLOAT_EQ(s.y, 3.1f);
    EXPECT_FLOAT_EQ(s.z, 3.1f);
    EXPECT_EQ(stageHistory.currentStep, 0);
}
