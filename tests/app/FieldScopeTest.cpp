// Typed fields in the real window stay with the item they were typed for: a
// value typed into the stage layout panel, the bone window or the select
// tool's panel and left without Enter is applied to that item (or dropped)
// and never written into the layout, bone or selection chosen next, whether
// a click in the view or a click in a panel's list changes the selection.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "app/CoreView.h"
#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Overlay2D.h"
#include "app/ToolRegistry.h"
#include "document/HistoryStep.h"
#include "document/Stage.h"
#include "stage/StagPickState.h"
#include "stage/StagUtil.h"
#include "support/DrawFixtures.h"
#include "support/EditorWindow.h"
#include "unit/UnitBonePanel.h"
#include "unit/UnitSelect.h"

namespace {

using zq::Vec3;

class FieldScopeTest : public support::EditorWindowTest {
protected:
    // Lets go of any field and returns to unit mode with its View tool.
    void TearDown() override {
        if (!opened) return;
        moveTo(kGapX, 400, 1);
        click(0);
        CoreData::shell.pendingTool = unitTool(UnitToolId::View);
        CoreData::shell.pendingController = controllerOfMode(0);
        frames(2);
    }
    static constexpr double kGapX = 214;

    // Stage ------------------------------------------------------------------

    static Stage& stage() { return *stageHistory.current(); }
    // A new document whose stage holds the default cube twice, at x -25 and
    // +25, in stage mode with stage tool `tool` and nothing selected.
    static void twoCopies(StageToolId tool) {
        CtrlUtil::newDocument(nullptr);
        support::makeDefaultCube(**stage().currentUnit());
        CoreData::shell.pendingController = controllerOfMode(1);
        frames(2);
        openKeptStep(stageHistory);
        for (float x : {-25.0f, 25.0f}) {
            stage().insertLayout(-1);
            zq::Transform t;
            t.pos = Vec3(x, 0, 0);
            stage().currentLayout()->assign(*stage().currentUnit(), t, "");
        }
        controllerOfMode(1)->reset();
        CoreData::shell.pendingTool = stageTool(tool);
        frames(3);
        stage().layoutIndex = -1;
        frames(2);
    }
    // The window point where a copy's cube is seen, above the height of the
    // selected copy's X arrow (the cube's centre is 24 above the layout).
    static std::array<double, 2> cubePoint(int layout) {
        const Vec3 c = zq::addVec(stage().layouts.data[layout].transform.pos, Vec3(0, 30, 0));
        float px[2];
        projectToPixel(makeViewCamParam(CoreData::shell.view), zq::mulPoseVec(viewPoseOf(CoreData::shell.view), c), px);
        const std::array<int, 4> r = MainWindow::getViewRect();
        return {r[0] + double(px[0]), r[1] + double(px[1])};
    }
    static void clickCopy(int layout, int button) {
        const std::array<double, 2> p = cubePoint(layout);
        moveTo(p[0], p[1], 3);
        ASSERT_EQ(StagData::stagePick.hover.id, layout);
        click(button);
    }

    static void selectTool() { freshUnitWith(UnitToolId::Select); }

    // Bones ------------------------------------------------------------------

    static Bone* bone(const char* name) { return currentUnit().skeleton.root.find(name); }
    // Unit mode, a fresh document, the bone tool and the human skeleton.
    static void humanSkeleton() {
        ASSERT_NO_FATAL_FAILURE(freshUnitWith(UnitToolId::Bone));
        UnitData::unitEdit.bonePanel.boneTemplateIndex = 1;
        const ImGuiWindow* side = findWindow("##side_model");
        ASSERT_NE(side, nullptr);
        ASSERT_TRUE(hoverItem("##side_model", ImHashStr("init", 0, side->ID), 140, 1e4f));
        click(0);
        ASSERT_EQ(currentUnit().skeleton.initialized, 1);
    }
    static std::array<double, 2> tailOnScreen(const Bone& b) {
        const zq::CamParam cam = makeViewCamParam(CoreData::shell.view);
        float q[2];
        projectToPixel(cam, zq::mulPoseVec(viewPoseOf(CoreData::shell.view), b.headTail(true)), q);
        const std::array<int, 4> r = MainWindow::getViewRect();
        return {r[0] + double(q[0]), r[1] + double(q[1])};
    }
    // A right click on a bone's tail, as the user selects a bone in the view.
    static void selectInView(const Bone& b) {
        const std::array<double, 2> t = tailOnScreen(b);
        moveTo(t[0], t[1], 2);
        click(1);
    }
    // The ID of item `label` on tab `tab` of the bone window.
    static ImGuiID boneTabItem(const char* tab, const char* label) {
        const ImGuiWindow* w = findWindow(" status##bone");
        if (!w) return 0;
        const ImGuiID tabs = ImHashStr("BoneTabBar", 0, w->ID);
        const ImGuiID t = ImHashStr(tab, 0, tabs);
        return label ? ImHashStr(label, 0, t) : t;
    }
};

// The move tool selects with the left button, the placement tool with the
// right one; either way the X typed for the first copy stays with it.
TEST_F(FieldScopeTest, AValueTypedForOneLayoutNeverReachesTheNext) {
    const struct {
        StageToolId tool;
        int button;
    } cases[] = {{StageToolId::Move, GLFW_MOUSE_BUTTON_LEFT}, {StageToolId::Add, GLFW_MOUSE_BUTTON_RIGHT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool == StageToolId::Move ? "move tool" : "placement tool");
        twoCopies(c.tool);
        clickCopy(0, c.button);
        ASSERT_EQ(stage().layoutIndex, 0);
        const int step = stageHistory.currentStep;
        const std::vector<ItemSpot> fields = column("##side_layout", 40, 2);
        ASSERT_GE(fields.size(), 5u) << "X, Y, Z, angle and scale";
        typeInto(fields[0], "7");
        EXPECT_EQ(stage().layouts.data[0].transform.pos.x, 7) << "the typed X moves the copy";
        EXPECT_EQ(stageHistory.currentStep, step + 1) << "in a step of its own";

        clickCopy(1, c.button);
        EXPECT_EQ(stage().layoutIndex, 1);
        frames(3);
        EXPECT_EQ(stage().layouts.data[1].transform.pos.x, 25) << "the next copy keeps its X";
        EXPECT_EQ(stage().layouts.data[0].transform.pos.x, 7);
        EXPECT_EQ(stageHistory.currentStep, step + 1) << "no step the user never made";
        EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "the field was let go";
    }
}

// The bone window's name and vector fields, left active while another bone
// is selected by a right click in the view.
TEST_F(FieldScopeTest, AValueTypedForOneBoneNeverReachesTheNext) {
    enum Field { kName, kV0, kV1 };
    for (const Field field : {kName, kV0, kV1}) {
        SCOPED_TRACE("field " + std::to_string(field));
        humanSkeleton();
        Bone* head = bone("Head");
        Bone* hand = bone("Hand_L");
        ASSERT_TRUE(head && hand);
        const std::string handName = hand->name;
        const Vec3 handPos = hand->pos, handVec = hand->vec;
        selectInView(*head);
        ASSERT_EQ(currentUnit().skeleton.selected, head);
        const int step = unitHistory.currentStep;
        // Below the tab bar, over the name and the first number of V0 and V1.
        const std::vector<ItemSpot> fields = column(" status##bone", 60, 30);
        ASSERT_GE(fields.size(), 3u) << "name, V0, V1";
        typeInto(fields[field], field == kName ? "Q" : "9");
        if (field == kName) {
            EXPECT_NE(head->name.find('Q'), std::string::npos);
        }
        if (field == kV0) {
            EXPECT_EQ(head->pos.x, 9);
        }
        if (field == kV1) {
            EXPECT_EQ(head->vec.x, 9);
        }

        selectInView(*hand);
        ASSERT_EQ(currentUnit().skeleton.selected, hand);
        frames(3);
        EXPECT_EQ(hand->name, handName);
        EXPECT_TRUE(zq::cmpVec(hand->pos, handPos, 1e-9)) << "V0 of the next bone";
        EXPECT_TRUE(zq::cmpVec(hand->vec, handVec, 1e-9)) << "V1 of the next bone";
        EXPECT_EQ(unitHistory.currentStep, step);
        EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "the field was let go";
    }
}

// An IK limit of the pmx tab, left active while another bone with IK
// entries is selected by a right click in the view.
TEST_F(FieldScopeTest, AnIkLimitTypedForOneBoneNeverReachesTheNext) {
    humanSkeleton();
    Bone* left = bone("Hand_L");
    Bone* right = bone("Hand_R");
    ASSERT_TRUE(left && right);
    for (Bone* b : {left, right}) {
        Bone::IK entry;
        entry.lock = true;
        b->ik.append(&entry, 1);
    }
    const zq::Vec3 rightMax = right->ik.data[0].max;
    selectInView(*left);
    ASSERT_EQ(currentUnit().skeleton.selected, left);
    ASSERT_TRUE(hoverItem(" status##bone", boneTabItem("pmx", nullptr), 1, 8, 4));
    click(0);
    const ImGuiWindow* list = findWindow("##ik list");
    const ImGuiWindow* w = findWindow(" status##bone");
    ASSERT_TRUE(list && w);
    // Below the list: the "angle limit" box, then the first number of max and min.
    const std::vector<ItemSpot> fields = column(" status##bone", 70, list->Pos.y + list->Size.y - w->Pos.y + 2);
    ASSERT_GE(fields.size(), 3u) << "the box, max and min";
    typeInto(fields[fields.size() - 2], "45");
    EXPECT_EQ(left->ik.data[0].max.x, 45);

    selectInView(*right);
    ASSERT_EQ(currentUnit().skeleton.selected, right);
    frames(3);
    EXPECT_TRUE(zq::cmpVec(right->ik.data[0].max, rightMax, 1e-9)) << "the next bone keeps its limit";
    EXPECT_EQ(left->ik.data[0].max.x, 45);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "the field was let go";
}

// The select tool's "select" numbers belong to the selection they were typed
// for: a click in the view that selects another voxel gets the same box as
// without the typing.
TEST_F(FieldScopeTest, AValueTypedForOneSelectionNeverReachesTheNext) {
    ASSERT_NO_FATAL_FAILURE(selectTool());
    const double a[2] = {217 + 464.0 - 40, 380.0 - 30}, b[2] = {217 + 464.0 + 50, 380.0 + 40};
    const auto selectAt = [](const double p[2]) {
        moveTo(p[0], p[1], 3);
        click(0);
    };
    selectAt(a);
    ASSERT_EQ(UnitSelect::record.state, 0);
    selectAt(b);
    const IntBox reference = UnitSelect::record.selectParams.selBox;
    selectAt(a);
    ASSERT_NE(UnitSelect::record.selectParams.selBox, reference);
    const std::vector<ItemSpot> fields = column("##side2", 40, 2);
    ASSERT_GE(fields.size(), 3u) << "the lower X, Y and Z of the box";
    typeInto(fields[0], "9");
    selectAt(b);
    frames(2);
    EXPECT_EQ(UnitSelect::record.selectParams.selBox, reference);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "the field was let go";
}

// A field left active is drawn again only when its caret blinks: driven as
// run() drives the loop, the quiet frames after the typing are followed by
// one frame per change of the caret (0.8 s shown, 0.4 s hidden), each of
// which shows the field otherwise, not by a frame per refresh of the display.
TEST_F(FieldScopeTest, AFieldLeftActiveIsDrawnAgainOnlyWhenItsCaretBlinks) {
    ASSERT_NO_FATAL_FAILURE(selectTool());
    moveTo(217 + 464.0, 380.0, 3);
    click(0);  // a voxel selected: the panel shows its box's numbers
    const std::vector<ItemSpot> fields = column("##side2", 40, 2);
    ASSERT_FALSE(fields.empty());
    typeInto(fields[0], "9");
    MainWindow& w = window();
    for (int i = 0; i < zq::BaseWindow::kQuietFrames + 3 && !w.frameCanBeSkipped(); ++i) w.frame();
    ASSERT_TRUE(w.frameCanBeSkipped()) << "only the caret changes";
    // The field's row as the frame left it (the swap leaves it in the back buffer here).
    int W = 0, H = 0;
    glfwGetFramebufferSize(glfwGetCurrentContext(), &W, &H);
    const auto row = [&] {
        std::vector<unsigned char> px(size_t(4 * 120 * 16));
        glReadPixels(int(fields[0].x) - 40, H - int(fields[0].y) - 8, 120, 16, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    };
    std::vector<unsigned char> last = row();
    // Four frames drawn, each when the caret changes (every 0.4 or 0.8 s),
    // however long a busy machine takes to draw them; the minutes only guard
    // against a loop that went quiet for good. A loop that drew frames the
    // caret does not change would show an unchanged row in one of them.
    int drawn = 0, changed = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (drawn < 4 && std::chrono::steady_clock::now() < giveUp) {
        if (!pacedFrame()) continue;
        ++drawn;
        const std::vector<unsigned char> now = row();
        changed += now != last;
        last = now;
    }
    ASSERT_EQ(drawn, 4) << "the caret blinks on: a frame every 0.4 or 0.8 s";
    EXPECT_EQ(changed, drawn) << "every frame drawn shows the caret changed";
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the field is still active";
    zq::BaseWindow::charCallback(w.window, '7');
    EXPECT_FALSE(w.frameCanBeSkipped()) << "a character the field takes is drawn";
}

}  // namespace
