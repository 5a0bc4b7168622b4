// The bone window drawn in a Dear ImGui context without a window: which
// target-layer combos and IK buttons it offers, the limits it keeps within
// a half turn, and "-" on the IK entry on show.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/EditState.h"
#include "support/ImGuiHarness.h"
#include "unit/UnitBone.h"
#include "unit/UnitBonePanel.h"

namespace {

// The title carries its leading space and the "##bone" part because ImGui hashes the string when
// it looks a window up; leave out either and FindWindowByName returns null.
constexpr const char* kWindow = " status##bone";

class BoneWindow : public ::testing::Test {
protected:
    void SetUp() override {
        resetUnitHistory(unitHistory);
        Unit& u = currentUnit();
        UnitBone::applyTemplate(u.skeleton, 1, u.currentLayer().get());
        // The panel state is static and outlives a test, while the reset above replaces the unit
        // and its bones, so a pointer kept from the last test is cleared here.
        UnitData::unitEdit.bonePanel.boneIkBone = nullptr;
    }
    void TearDown() override { resetUnitHistory(unitHistory); }
    static void draw() { UnitBonePanel::drawBoneWindow(); }
    static Bone* select(const char* name) {
        Skeleton& s = currentUnit().skeleton;
        s.selected = s.root.find(name);
        return s.selected;
    }
    // Rebuilds the ID as ImGui does: the window's ID seeds the tab bar's hash, and that seeds the
    // tab's. The window exists only after it has been drawn once, so a test calls frame() first;
    // before that the result is 0.
    static ImGuiID tab(const char* label) {
        const ImGuiWindow* w = ImGui::FindWindowByName(kWindow);
        return w ? ImHashStr(label, 0, ImHashStr("BoneTabBar", 0, w->ID)) : 0;
    }
    static ImGuiID in(const char* tabLabel, const char* label) { return ImHashStr(label, 0, tab(tabLabel)); }
    bool has(ImGuiID id) {
        ImVec2 at;
        return ui.findItem(kWindow, id, draw, &at);
    }
    // ImGui's buttons act on the release, so one frame presses, the next releases, and a third
    // draws the changed state. A failed ASSERT_TRUE leaves only this helper, not the calling test.
    void click(ImGuiID id) {
        ImVec2 at;
        ASSERT_TRUE(ui.findItem(kWindow, id, draw, &at));
        for (bool down : {true, false, false}) {
            ui.setMouse(at.x, at.y, down);
            frame();
        }
    }
    void frame() {
        ui.newFrame();
        draw();
        ui.endFrame();
    }
    ImGuiHarness ui;
};

TEST_F(BoneWindow, TargetLayerCombos) {
    struct Case {
        const char* bone;
        int layers, targets;
        bool firstCombo, sixthCombo, newCombo;
    };
    // The new combo goes once each layer is a target (2 of 2) or six combos are shown: with 8
    // layers, 5 targets still offer it and 6 do not. A single layer or the root offers none.
    const Case cases[] = {
        {"UpperArm_L", 2, 0, false, false, true},  {"UpperArm_L", 2, 2, true, false, false},
        {"UpperArm_L", 8, 6, true, true, false},   {"UpperArm_L", 8, 5, true, false, true},
        {"UpperArm_L", 1, 0, false, false, false}, {"center", 3, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bone) + " " + std::to_string(c.layers) + " " + std::to_string(c.targets));
        resetUnitHistory(unitHistory);
        Unit& u = currentUnit();
        UnitBone::applyTemplate(u.skeleton, 1, u.currentLayer().get());
        // Starts at 1 because a fresh unit already has one layer.
        for (int i = 1; i < c.layers; ++i) u.addLayer(-1);
        Bone* b = select(c.bone);
        for (int k = 0; k < c.targets; ++k) b->refs.append(&k, 1);
        frame();
        EXPECT_EQ(has(in("basic", "##combo0")), c.firstCombo);
        EXPECT_EQ(has(in("basic", "##combo5")), c.sixthCombo);
        EXPECT_EQ(has(in("basic", "##b combo new")), c.newCombo);
    }
}

TEST_F(BoneWindow, IkButtonsFollowTheChain) {
    struct Case {
        const char* bone;
        bool plus, minus, limit;
    };
    // Foot_L: two entries for two chain bones; Head: none for three;
    // Spine1 hangs from the root: an empty chain.
    const Case cases[] = {{"Foot_L", false, true, true}, {"Head", true, false, false}, {"Spine1", false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bone);
        select(c.bone);
        frame();
        click(tab("pmx"));
        EXPECT_EQ(has(in("pmx", "+##bone")), c.plus);
        EXPECT_EQ(has(in("pmx", "-##bone")), c.minus);
        EXPECT_EQ(has(in("pmx", "angle limit")), c.limit);
    }
    Bone* head = select("Head");
    frame();
    // Head's chain has three bones, so the fourth turn finds no button. The check comes first
    // because click() fails the test when the item is missing.
    for (int k = 0; k < 4; ++k)
        if (has(in("pmx", "+##bone"))) click(in("pmx", "+##bone"));
    EXPECT_EQ(head->ik.count(), 3) << "one entry per chain bone at the most";
}

TEST_F(BoneWindow, LimitsAreClampedOnTheNextFrame) {
    Bone* foot = select("Foot_L");
    foot->ik.data[0].max = zq::Vec3(200, -500, 12.5);
    foot->ik.data[0].min = zq::Vec3(-181, 0, 1000);
    frame();
    click(tab("pmx"));
    // The test never sets the index; drawing a bone that has entries must leave it on the first.
    EXPECT_EQ(UnitData::unitEdit.bonePanel.boneIkIndex, 0);
    EXPECT_EQ(foot->ik.data[0].max.x, 180);
    EXPECT_EQ(foot->ik.data[0].max.y, -180);
    EXPECT_EQ(foot->ik.data[0].max.z, 12.5f);
    EXPECT_EQ(foot->ik.data[0].min.x, -180);
    EXPECT_EQ(foot->ik.data[0].min.z, 180);
}

// "-" removes the entry on show; the window then shows the one before it.
TEST_F(BoneWindow, RemovingTheEntryOnShow) {
    Bone* foot = select("Foot_L");
    frame();
    click(tab("pmx"));
    // Shows the second of Foot_L's two entries, so the first removal falls back from 1 to 0 and
    // the second, which empties the list, from 0 to -1.
    UnitData::unitEdit.bonePanel.boneIkIndex = 1;
    click(in("pmx", "-##bone"));
    EXPECT_EQ(foot->ik.count(), 1);
    EXPECT_EQ(UnitData::unitEdit.bonePanel.boneIkIndex, 0);
    click(in("pmx", "-##bone"));
    EXPECT_EQ(foot->ik.count(), 0);
    EXPECT_EQ(UnitData::unitEdit.bonePanel.boneIkIndex, -1);
    EXPECT_FALSE(has(in("pmx", "angle limit")));
}

}  // namespace
