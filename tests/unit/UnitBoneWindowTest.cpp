// The skeleton editor in the real main window under Xvfb: "init" in the side
// panel, bones picked with the right button in the view, a handle dragged
// and a child pulled out with the middle button, a drag whose release the
// side panel takes, the bone list and the deletes of its menu and of the
// bone window, and saving the edited skeleton with Ctrl+S.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/CtrlData.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Overlay2D.h"
#include "app/ToolRegistry.h"
#include "document/ProjectFile.h"
#include "support/EditorWindow.h"
#include "support/TempDir.h"
#include "unit/UnitBone.h"
#include "unit/UnitBonePanel.h"

namespace {

using zq::Vec3;

class UnitBoneWindowTest : public support::EditorWindowTest {
protected:
    void SetUp() override {
        EditorWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        CoreData::shell.currentController->init();
        frames(3);
        CoreData::shell.pendingTool = unitTool(UnitToolId::Bone);
        frames(2);
        ASSERT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Bone));
    }
    static Bone* bone(const char* name) { return currentUnit().skeleton.root.find(name); }
    // A unit point in window pixels.
    static std::array<double, 2> onScreen(const Vec3& p) {
        const zq::CamParam cam = makeViewCamParam(CoreData::shell.view);
        float q[2];
        projectToPixel(cam, zq::mulPoseVec(viewPoseOf(CoreData::shell.view), p), q);
        const std::array<int, 4> r = MainWindow::getViewRect();
        return {r[0] + double(q[0]), r[1] + double(q[1])};
    }
    // Pixels per unit along an axis at a point, as a window-pixel direction.
    static std::array<double, 2> axisOnScreen(const Vec3& p, const Vec3& axis) {
        const std::array<double, 2> a = onScreen(p), b = onScreen(zq::addVec(p, axis));
        return {b[0] - a[0], b[1] - a[1]};
    }
    static void clickItem(const char* window, ImGuiID id, float xStart = 1, float xStep = 6) {
        ASSERT_TRUE(hoverItem(window, id, xStart, xStep));
        click(0);
    }
    // Puts the pointer over the bone list's row of bone i (rows are indented
    // 5 pixels per ancestor; the list has no padding).
    static bool hoverRow(int i) {
        const ImGuiWindow* list = findWindow("##bones list");
        if (!list) return false;
        const Bone* b = currentUnit().skeleton.bones().data[i];
        int depth = 0;
        for (const Bone* p = b->parent; p; p = p->parent) ++depth;
        const ImGuiID id = ImHashStr((b->name + "##bone row").c_str(), 0, ImHashData(&i, sizeof i, list->ID));
        return hoverItem("##bones list", id, 5.0f * depth + 6, 1e4f, 5);
    }
    // Clicks "init" with the human template.
    static void initHuman() {
        UnitData::unitEdit.bonePanel.boneTemplateIndex = 1;
        const ImGuiWindow* side = findWindow("##side_model");
        ASSERT_NE(side, nullptr);
        clickItem("##side_model", ImHashStr("init", 0, side->ID), 140, 1e4f);
        ASSERT_EQ(currentUnit().skeleton.initialized, 1);
    }
    // Presses the button on the handle of the selected bone's tail along
    // the axis, 25 pixels out, drags it by `pixels` along the axis's image
    // in a few frames and releases.
    static void dragHandle(int button, const Vec3& axis, double pixels) {
        const Vec3 tail = currentUnit().skeleton.selected->headTail(true);
        const std::array<double, 2> at = onScreen(tail), d = axisOnScreen(tail, axis);
        const double len = std::hypot(d[0], d[1]);
        const double ux = d[0] / len, uy = d[1] / len;
        moveTo(at[0] + 25 * ux, at[1] + 25 * uy);
        MainWindow& w = MainWindow::instance();
        w.handleMouseButton(button, GLFW_PRESS, 0);
        frames(1);
        for (int k = 1; k <= 4; ++k) {
            const double x = at[0] + (25 + pixels * k / 4) * ux, y = at[1] + (25 + pixels * k / 4) * uy;
            glfwSetCursorPos(w.window, x, y);
            w.handleCursor(x, y);
            frames(1);
        }
        w.handleMouseButton(button, GLFW_RELEASE, 0);
        frames(2);
    }
    static void key(int k, int mods) {
        MainWindow& w = MainWindow::instance();
        w.handleKey(k, 0, GLFW_PRESS, mods);
        w.handleKey(k, 0, GLFW_RELEASE, mods);
        frames(2);
    }
};

TEST_F(UnitBoneWindowTest, TemplatePickDragExtrudeAndSave) {
    ASSERT_EQ(currentUnit().skeleton.initialized, 0);
    const int step = unitHistory.currentStep;
    initHuman();
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    EXPECT_EQ(currentUnit().skeleton.root.vec.y, -14);
    EXPECT_EQ(currentUnit().skeleton.bones().count(), 19);

    // A right click 3 pixels beside Head's tail.
    const std::array<double, 2> tail = onScreen(bone("Head")->headTail(true));
    moveTo(tail[0] + 3, tail[1]);
    click(1);
    ASSERT_EQ(currentUnit().skeleton.selected, bone("Head"));
    EXPECT_FALSE(UnitBone::record.boneBodyPicked);
    const ImGuiWindow* window = findWindow(" status##bone");
    ASSERT_NE(window, nullptr) << "the bone window";
    EXPECT_EQ(window->Size.x, 216);
    EXPECT_EQ(window->Pos.x + 216, 217 + 928 - 2);

    // Along X by about 2.2 units: the tail moves along X only, in half units.
    const Vec3 before = bone("Head")->headTail(true);
    const std::array<double, 2> unitX = axisOnScreen(before, Vec3(1, 0, 0));
    dragHandle(0, Vec3(1, 0, 0), 2.2 * std::hypot(unitX[0], unitX[1]));
    const Vec3 after = bone("Head")->headTail(true);
    EXPECT_EQ(unitHistory.currentStep, step + 2) << "one step for the drag";
    EXPECT_GE(after.x - before.x, 1.5f);
    EXPECT_LE(after.x - before.x, 2.5f);
    EXPECT_EQ(std::fmod((after.x - before.x) * 2, 1.0f), 0);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.z, before.z);

    // The middle button pulls a child out of the tail.
    const Vec3 headVec = bone("Head")->vec;
    dragHandle(2, Vec3(0, 1, 0), 2 * std::hypot(unitX[0], unitX[1]));
    ASSERT_NE(bone("Head.1"), nullptr);
    EXPECT_EQ(currentUnit().skeleton.selected, bone("Head.1"));
    EXPECT_TRUE(zq::cmpVec(bone("Head")->vec, headVec, 1e-9));
    EXPECT_GT(bone("Head.1")->vec.y, 0);
    EXPECT_EQ(unitHistory.currentStep, step + 3);

    support::TempDir dir;
    const std::string path = dir.file("bones.zvr");
    saveWithCtrlS(path);
    Stage loaded;
    ASSERT_NE(loadDocument(path.c_str(), loaded), nullptr);
    Skeleton& back = (*loaded.currentUnit())->skeleton;
    ASSERT_NE(back.root.find("Head.1"), nullptr);
    EXPECT_TRUE(zq::cmpVec(back.root.find("Head.1")->vec, bone("Head.1")->vec, 1e-9));
    EXPECT_TRUE(zq::cmpVec(back.root.find("Head")->vec, bone("Head")->vec, 1e-9));

    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(bone("Head.1"), nullptr) << "undo takes the child away";
}

// The side panel takes the release: the bone stops following the pointer.
TEST_F(UnitBoneWindowTest, ADragEndsWhenTheReleaseGoesElsewhere) {
    initHuman();
    const std::array<double, 2> tail = onScreen(bone("Head")->headTail(true));
    moveTo(tail[0], tail[1]);
    click(1);
    ASSERT_EQ(currentUnit().skeleton.selected, bone("Head"));
    const Vec3 t = bone("Head")->headTail(true);
    const std::array<double, 2> d = axisOnScreen(t, Vec3(1, 0, 0));
    const double len = std::hypot(d[0], d[1]);
    moveTo(tail[0] + 25 * d[0] / len, tail[1] + 25 * d[1] / len);
    MainWindow& w = MainWindow::instance();
    w.handleMouseButton(0, GLFW_PRESS, 0);
    frames(1);
    ASSERT_EQ(UnitBone::record.handle, 0);
    moveTo(100, 300);
    w.handleMouseButton(0, GLFW_RELEASE, 0);
    frames(2);
    const Vec3 left = bone("Head")->headTail(true);
    for (double k : {60.0, 90.0}) moveTo(tail[0] + k * d[0] / len, tail[1] + k * d[1] / len);
    EXPECT_EQ(UnitBone::record.handle, -1);
    EXPECT_TRUE(zq::cmpVec(bone("Head")->headTail(true), left, 1e-9));
}

TEST_F(UnitBoneWindowTest, BoneListAndTheTwoDeletes) {
    initHuman();
    // Two bones named alike: each delete takes the selected one.
    bone("Hand_R")->name = "Hand_L";
    Bone* second = currentUnit().skeleton.bones().data[12];
    ASSERT_EQ(second->parent->name, "LowerArm_R");
    ASSERT_TRUE(hoverRow(12));
    click(0);
    EXPECT_EQ(currentUnit().skeleton.selected, second);
    EXPECT_TRUE(UnitBone::record.boneUndoPending);

    click(1);
    ImGuiWindow* menu = nullptr;
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
        if (win->Active && (win->Flags & ImGuiWindowFlags_Popup)) menu = win;
    ASSERT_NE(menu, nullptr) << "the bone menu";
    const int step = unitHistory.currentStep;
    clickItem(menu->Name, ImHashStr("delete##side_model", 0, menu->ID), 20, 1e4f);
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    EXPECT_EQ(currentUnit().skeleton.selected, nullptr);
    EXPECT_EQ(bone("LowerArm_R")->children.used, 0);
    ASSERT_NE(bone("Hand_L"), nullptr);

    // The bone window's delete, on LowerArm_R.
    const int lower = 11;
    ASSERT_EQ(currentUnit().skeleton.bones().data[lower]->name, "LowerArm_R");
    ASSERT_TRUE(hoverRow(lower));
    click(0);
    ASSERT_EQ(currentUnit().skeleton.selected->name, "LowerArm_R");
    const ImGuiWindow* window = findWindow(" status##bone");
    ASSERT_NE(window, nullptr);
    const ImGuiID tabs = ImHashStr("BoneTabBar", 0, window->ID);
    const ImGuiID basic = ImHashStr("basic", 0, tabs);
    clickItem(" status##bone", ImHashStr("delete##bone", 0, basic), 108, 1e4f);
    EXPECT_EQ(bone("LowerArm_R"), nullptr);
    EXPECT_EQ(currentUnit().skeleton.bones().count(), 17);
    EXPECT_EQ(findWindow(" status##bone"), nullptr) << "no selection, no bone window";

    // The root takes the whole skeleton; the template chooser returns.
    currentUnit().skeleton.selected = &currentUnit().skeleton.root;
    frames(2);
    window = findWindow(" status##bone");
    ASSERT_NE(window, nullptr);
    clickItem(" status##bone", ImHashStr("delete##bone", 0, basic), 108, 1e4f);
    EXPECT_EQ(currentUnit().skeleton.initialized, 0);
    EXPECT_NE(findWindow("##side_model"), nullptr);
    EXPECT_EQ(findWindow("##bones list"), nullptr);
}

// Forty nines typed into the first number of V1 are beyond the float range
// (infinity): the field keeps the last number it could take, and the saved
// document opens again.
TEST_F(UnitBoneWindowTest, ANumberFieldTakesNoNumberBeyondItsBound) {
    initHuman();
    const std::array<double, 2> tail = onScreen(bone("Head")->headTail(true));
    moveTo(tail[0] + 3, tail[1]);
    click(1);
    ASSERT_EQ(currentUnit().skeleton.selected, bone("Head"));
    const ImGuiWindow* boneWindow = findWindow(" status##bone");
    ASSERT_NE(boneWindow, nullptr);
    const ImGuiID basic = ImHashStr("basic", 0, ImHashStr("BoneTabBar", 0, boneWindow->ID));
    // The bone's fields are scoped by its place in the list (FieldScope.h).
    const zq::Mem1<Bone*> all = currentUnit().skeleton.bones();
    int head = 0;
    while (head < all.count() && all.data[head] != bone("Head")) ++head;
    const ImGuiID fields = ImHashData(&head, sizeof head, ImHashStr("bone", 0, basic));
    const int first = 0;
    const ImGuiID x = ImHashStr("", 0, ImHashData(&first, sizeof first, ImHashStr("##V1", 0, fields)));
    clickItem(" status##bone", x, 60, 1e4f);
    ASSERT_EQ(ImGui::GetCurrentContext()->ActiveId, x) << "the field is being edited";
    for (int k = 0; k < 40; ++k) {
        window().handleChar('9');
        frames(1);
    }
    // Enter held over a frame, as ImGui reads it, ends the edit.
    window().handleKey(GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
    frames(1);
    window().handleKey(GLFW_KEY_ENTER, 0, GLFW_RELEASE, 0);
    frames(2);
    ASSERT_EQ(ImGui::GetCurrentContext()->ActiveId, 0u);
    const float v = bone("Head")->vec.x;
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(v, 999999.0f) << "six nines are the last number within the bound";

    support::TempDir dir;
    const std::string path = dir.file("nines.zvr");
    saveWithCtrlS(path);
    ASSERT_TRUE(std::filesystem::exists(path)) << "saved";
    Stage reread;
    LoadError why = LoadError::None;
    EXPECT_NE(loadDocument(path.c_str(), reread, &why), nullptr);
    EXPECT_EQ(why, LoadError::None);
}

}  // namespace
