// The skeleton editor without a window: the templates, bone picking and the
// handle drags on a synthetic camera (moves in 0.5 steps, extrusion of child
// bones, one undo step per drag), deleting, the target-layer and IK helpers,
// the bone window's place, and a skeleton built in the editor saved, loaded
// again and exported.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/EditState.h"
#include "document/HistoryStep.h"
#include "document/ProjectFile.h"
#include "export/ColladaExport.h"
#include "export/ExportFormat.h"
#include "export/UnitExport.h"
#include "support/ExportFixtures.h"
#include "support/ExternalReaders.h"
#include "support/ToolDriver.h"
#include "support/TempDir.h"
#include "unit/UnitBone.h"
#include "unit/UnitBonePanel.h"

namespace {

using zq::Vec3;

::testing::AssertionResult sameVec(const Vec3& a, const Vec3& b) {
    // Compares exactly, without a tolerance. This works because the expected values are whole
    // numbers, halves or others a float holds exactly; a NaN in any component counts as different.
    if (a.x == b.x && a.y == b.y && a.z == b.z) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") != (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// Lists the names in the order of bones(): the root first, then each child followed by its own
// subtree. The root is counted too, so the human template gives 19 names.
std::vector<std::string> names(Skeleton& s) {
    std::vector<std::string> out;
    const zq::Mem1<Bone*> bones = s.bones();
    for (int i = 0; i < bones.count(); ++i) out.push_back(bones.data[i]->name);
    return out;
}

std::unique_ptr<Model> layerOfHeight(int h) {
    auto m = std::make_unique<Model>();
    // Only the height varies, since that is what the template scales by; no voxel is set.
    const int size[3] = {8, h, 8};
    m->clear(size);
    return m;
}

TEST(BoneTemplate, HumanOnA48HighLayer) {
    Skeleton s;
    const auto layer = layerOfHeight(48);
    UnitBone::applyTemplate(s, 1, layer.get());
    EXPECT_EQ(s.initialized, 1);
    EXPECT_EQ(s.selected, nullptr);
    // A bone starts at its parent's tail plus its offset and ends one vector further. Up the spine
    // the tails are at y = -14, then -14 + 2 + 4 = -8, then 2, 5 and 12 for Head; down a leg they
    // are at -18 and -23.
    EXPECT_TRUE(sameVec(s.root.vec, Vec3(0, -14, 0)));
    EXPECT_TRUE(sameVec(s.root.pos, Vec3(0, 0, 0)));
    EXPECT_EQ(s.root.kind, 0);
    const std::vector<std::string> order = {"center",     "Spine1",     "Spine2",     "Neck",       "Head",
                                            "Shoulder_L", "UpperArm_L", "LowerArm_L", "Hand_L",     "Shoulder_R",
                                            "UpperArm_R", "LowerArm_R", "Hand_R",     "UpperLeg_L", "LowerLeg_L",
                                            "Foot_L",     "UpperLeg_R", "LowerLeg_R", "Foot_R"};
    EXPECT_EQ(names(s), order);
    struct Row {
        const char* name;
        const char* parent;
        Vec3 offset, vector;
    };
    const Row rows[] = {
        {"Spine1", "center", Vec3(0, 2, 0), Vec3(0, 4, 0)},
        {"Spine2", "Spine1", Vec3(0, 0, 0), Vec3(0, 10, 0)},
        {"Neck", "Spine2", Vec3(0, 0, 0), Vec3(0, 3, 0)},
        {"Head", "Neck", Vec3(0, 0, 0), Vec3(0, 7, 0)},
        {"Shoulder_L", "Spine2", Vec3(0, 0, 0), Vec3(5, 0, 0)},
        {"Shoulder_R", "Spine2", Vec3(0, 0, 0), Vec3(-5, 0, 0)},
        {"UpperArm_L", "Shoulder_L", Vec3(0, 0, 0), Vec3(3, 0, 0)},
        {"UpperArm_R", "Shoulder_R", Vec3(0, 0, 0), Vec3(-3, 0, 0)},
        {"LowerArm_L", "UpperArm_L", Vec3(0, 0, 0), Vec3(3, 0, 0)},
        {"LowerArm_R", "UpperArm_R", Vec3(0, 0, 0), Vec3(-3, 0, 0)},
        {"Hand_L", "LowerArm_L", Vec3(0, 0, 0), Vec3(2, 0, 0)},
        {"Hand_R", "LowerArm_R", Vec3(0, 0, 0), Vec3(-2, 0, 0)},
        {"UpperLeg_L", "center", Vec3(3, 2, 0), Vec3(0, -6, 0)},
        {"UpperLeg_R", "center", Vec3(-3, 2, 0), Vec3(0, -6, 0)},
        {"LowerLeg_L", "UpperLeg_L", Vec3(0, 0, 0), Vec3(0, -5, 0)},
        {"LowerLeg_R", "UpperLeg_R", Vec3(0, 0, 0), Vec3(0, -5, 0)},
        {"Foot_L", "LowerLeg_L", Vec3(0, 0, 0), Vec3(0, 0, 2)},
        {"Foot_R", "LowerLeg_R", Vec3(0, 0, 0), Vec3(0, 0, 2)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Bone* b = s.root.find(r.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->parent->name, r.parent);
        EXPECT_EQ(b->kind, 1);
        EXPECT_TRUE(sameVec(b->pos, r.offset));
        EXPECT_TRUE(sameVec(b->vec, r.vector));
        EXPECT_EQ(b->refs.count(), 0);
        // Comparing four characters matches Foot_L and Foot_R alone; each has one entry for each
        // of the two leg bones above it.
        EXPECT_EQ(b->ik.count(), std::strncmp(r.name, "Foot", 4) == 0 ? 2 : 0);
    }
    for (const char* foot : {"Foot_L", "Foot_R"}) {
        const Bone* b = s.root.find(foot);
        ASSERT_EQ(b->ik.count(), 2);
        EXPECT_TRUE(b->ik.data[0].lock);
        EXPECT_TRUE(sameVec(b->ik.data[0].min, Vec3(-180, 0, 0)));
        EXPECT_TRUE(sameVec(b->ik.data[0].max, Vec3(0, 0, 0)));
        EXPECT_FALSE(b->ik.data[1].lock);
        EXPECT_TRUE(sameVec(b->ik.data[1].min, Vec3(0, 0, 0)));
        EXPECT_TRUE(sameVec(b->ik.data[1].max, Vec3(0, 0, 0)));
    }
}

// Layer heights at the scale's limits and between them; no layer is scale 1.
TEST(BoneTemplate, HumanScalesWithTheLayerHeight) {
    struct Case {
        int height;  // 0: no layer
        const char* bone;
        bool vector;  // else the offset
        Vec3 expected;
    };
    // Results are whole numbers, so a small change in height can move a bone by a full unit:
    // UpperArm_L is 3 long at 48 and 4 at 50. Heights 5 and 12 give the same spine, and 200 and
    // 900 the same foot, because the scale stops at its limits.
    const Case cases[] = {
        {20, "UpperArm_L", true, Vec3(1, 0, 0)},   {20, "UpperLeg_L", true, Vec3(0, -3, 0)},
        {12, "Spine2", true, Vec3(0, 2, 0)},       {5, "Spine2", true, Vec3(0, 2, 0)},
        {50, "UpperArm_L", true, Vec3(4, 0, 0)},   {200, "Foot_R", true, Vec3(0, -2, 10)},
        {900, "Foot_R", true, Vec3(0, -2, 10)},    {0, "UpperLeg_R", false, Vec3(-1, 1, 0)},
        {0, "center", true, Vec3(0, -6, 0)},       {48, "UpperLeg_R", false, Vec3(-3, 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " " + c.bone);
        Skeleton s;
        // With height 0 a layer is still built, one voxel high, but the call below passes null
        // instead of it.
        const auto layer = layerOfHeight(c.height > 0 ? c.height : 1);
        UnitBone::applyTemplate(s, 1, c.height > 0 ? layer.get() : nullptr);
        const Bone* b = s.root.find(c.bone);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(sameVec(c.vector ? b->vec : b->pos, c.expected));
    }
}

TEST(BoneTemplate, BasicAndUnknownTemplates) {
    // Unlike the human template this one ignores the height: bone.1 stays 8 long on each of the
    // three layers.
    for (int h : {8, 48, 160}) {
        Skeleton s;
        const auto layer = layerOfHeight(h);
        UnitBone::applyTemplate(s, 0, layer.get());
        EXPECT_EQ(s.initialized, 1);
        EXPECT_EQ(names(s), (std::vector<std::string>{"center", "bone.1"}));
        EXPECT_TRUE(sameVec(s.root.vec, Vec3(0, 0, 0)));
        EXPECT_TRUE(sameVec(s.root.find("bone.1")->vec, Vec3(0, 8, 0)));
    }
    Skeleton s;
    // Builds the 19 human bones first, so the unknown template has something to clear. The root is
    // a member of the skeleton itself and is still listed after a reset.
    UnitBone::applyTemplate(s, 1, nullptr);
    UnitBone::applyTemplate(s, 2, nullptr);
    EXPECT_EQ(s.initialized, 0) << "any other template leaves the skeleton reset";
    EXPECT_EQ(names(s), (std::vector<std::string>{"center"}));
}

// An orthographic camera looking down +Z: unit point p is at pixel
// (100 + 10 p.x, 100 + 10 p.y).
zq::CamParam orthoCam() {
    // The braces zero the fields not set below. Type 1 is the orthographic camera; the perspective
    // test switches it to 0.
    zq::CamParam c = {};
    c.type = 1;
    c.width = c.height = 200;
    c.fx = c.fy = 10;
    c.cx = c.cy = 100;
    return c;
}

ViewPose orthoView() {
    ViewPose v;
    // Puts the unit 50 in front of the camera. In an orthographic view the depth does not change
    // the scale, so the pixel rule above holds for any z.
    v.pos = Vec3(0, 0, 50);
    v.perspective = false;
    return v;
}

struct PickCase {
    float x, y;
    const char* bone;  // null: nothing
    bool body;
};

void expectPicks(Skeleton& s, const zq::CamParam& cam, const ViewPose& v, const std::vector<PickCase>& cases) {
    for (const PickCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        const float cursor[2] = {c.x, c.y};
        // Starts as the opposite of the expected answer, so a pick that forgets to write it fails
        // the check below.
        bool body = !c.body;
        const Bone* b = UnitBone::pickBone(s, v, cam, cursor, &body);
        if (!c.bone) {
            // The streamed message is evaluated only when the check fails, that is when b is not
            // null, so reading its name here cannot follow a null pointer.
            EXPECT_EQ(b, nullptr) << b->name;
            continue;
        }
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->name, c.bone);
        EXPECT_EQ(body, c.body);
    }
}

// A (tail at pixel (116, 180)) and B (middle part from (120, 156) to
// (120, 204), tail at (120, 220)) under the root at (100, 100).
TEST(BonePick, RadiusAndBodyPenalty) {
    // A hit on a bone's middle costs 5 pixels more than one on a tail. At (135, 180) B's middle is
    // 15 away and counts 20, so A's tail at 19 wins. At (120, 180) A's 4 beats B's 0 + 5, and at
    // (120, 175) A's 6.4 loses to it. A distance of 20 is already too far.
    Skeleton s;
    s.initialized = 1;
    s.root.addChild(Vec3(0, 0, 0), Vec3(1.6, 8, 0), "A");
    s.root.addChild(Vec3(2, 4, 0), Vec3(0, 8, 0), "B");
    expectPicks(s, orthoCam(), orthoView(),
                {
                    {135, 180, "A", false},  // 19 pixels from A's tail
                    {96, 180, nullptr, false},  // 20 pixels
                    {120, 180, "A", false},  // on B's middle, 4 pixels from A's tail
                    {120, 175, "B", true},   // on B's middle, 6.4 from A's tail
                    {126, 200, "B", true},   // 6 beside B's middle: 11
                    {120, 222, "B", false},  // B's tail
                    {101, 101, "center", false},
                    {300, 300, nullptr, false},
                });
    // Without the initialized flag nothing can be picked, though the bones are still there and the
    // cursor is right on their tails.
    s.initialized = 0;
    expectPicks(s, orthoCam(), orthoView(), {{120, 222, nullptr, false}, {100, 100, nullptr, false}});
}

TEST(BonePick, TheRootOnlyByItsTail) {
    Skeleton s;
    s.initialized = 1;
    // The root's tail moves to pixel (100, 180), and bone.1 runs from there to (180, 180). The
    // cursor at (100, 140) is on the root's own middle but 40 pixels from its tail, so it picks
    // nothing, while (140, 180) hits the middle of bone.1.
    s.root.vec = Vec3(0, 8, 0);
    s.root.addChild(Vec3(0, 0, 0), Vec3(8, 0, 0), "bone.1");
    expectPicks(s, orthoCam(), orthoView(),
                {{100, 140, nullptr, false}, {100, 181, "center", false}, {140, 180, "bone.1", true}});
}

// In perspective a tail behind the eye is nowhere on the screen.
TEST(BonePick, NothingBehindThePerspectiveEye) {
    zq::CamParam cam = orthoCam();
    cam.type = 0;
    cam.fx = cam.fy = 100;
    ViewPose v;
    // The pose adds 5 to z to get the depth in front of the eye. The root at z = 0 has depth 5, so
    // its y of -1 lands 100 / 5 = 20 pixels from the centre, just out of reach.
    v.pos = Vec3(0, 0, 5);
    Skeleton s;
    s.initialized = 1;
    s.root.pos = Vec3(0, -1, 0);  // its tail lands 20 pixels above the centre
    // The offset's y of 1 cancels the root's -1, which puts the tail on the view axis. At z = -10
    // its depth is -5, behind the eye; moved to z = 10 the depth is 15 and the tail is exactly
    // under the cursor.
    Bone* behind = s.root.addChild(Vec3(0, 1, -10), Vec3(0, 0, 0), "behind");
    expectPicks(s, cam, v, {{100, 100, nullptr, false}});
    behind->pos = Vec3(0, 1, 10);
    expectPicks(s, cam, v, {{100, 100, "behind", false}});
}

// The handle drag record on the orthographic camera: 10 pixels per unit,
// handles 6 units (60 pixels) long, X to the right and Y down the screen.
class BoneHandle : public ::testing::Test {
protected:
    void SetUp() override {
        resetUnitHistory(unitHistory);
        // The record is static, so a handle or flag left by one test would reach the next.
        UnitBone::record.handle = -1;
        UnitBone::record.active = 0;
        UnitBone::record.boneBodyPicked = UnitBone::record.boneExtrudeArmed = UnitBone::record.boneUndoPending = false;
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT, so a drag cut short there does not stay held.
        UnitBone::record.handle = -1;
        UnitBone::record.active = 0;
        resetUnitHistory(unitHistory);
    }
    static void begin(const Vec3& base) {
        // Places the handles at a point without any bone, which lets the handle arithmetic be
        // tested apart from the skeleton and its undo steps.
        UnitBone::beginHandleDrag(orthoCam(), zq::poseMat(viewPoseOf(orthoView()), 4, 4), base, 1.0);
    }
    // The projection of orthoCam() written out by hand, with z dropped. Both use the same 10
    // pixels per unit and centre of 100, so a change to one needs the same change to the other.
    static std::array<float, 2> pixel(const Vec3& p) { return {100 + 10 * p.x, 100 + 10 * p.y}; }
    // The human skeleton on the 48-high layer of a fresh history.
    static Skeleton& human() {
        // The returned reference belongs to the unit of the current step. Once a drag opens a new
        // step, currentUnit() is a copy of that unit, and the skeleton has to be fetched again.
        Unit& u = currentUnit();
        UnitBone::applyTemplate(u.skeleton, 1, u.currentLayer().get());
        return u.skeleton;
    }
    // Looks the name up at each call, because a Bone pointer kept across a new undo step still
    // points into the old step's skeleton.
    static Bone* bone(const char* name) { return currentUnit().skeleton.root.find(name); }
    // Selects a bone as a right press on its tail (or middle) would.
    static void select(const char* name, bool body) {
        const Bone* b = bone(name);
        // The two points are far enough apart to be told from each other: Head is 7 units long, so
        // its centre lies 35 pixels from its tail, outside the 20 pixel reach.
        const std::array<float, 2> at = pixel(body ? b->center() : b->headTail(true));
        UnitBone::press(1, at.data(), orthoCam(), orthoView());
        ASSERT_EQ(currentUnit().skeleton.selected, b);
        ASSERT_EQ(UnitBone::record.boneBodyPicked, body);
    }
    // A press of the button on the handle of axis 0 (X) or 1 (Y), 30
    // pixels out along it and 2 to the side.
    static void pressHandle(int button, int axis) {
        const Bone* b = currentUnit().skeleton.selected;
        // The handles start at the bone's tail, or at its centre after a pick on the middle.
        // Thirty pixels is half of a handle's length and 2 to the side is within its reach of 8,
        // while the other axis is 30 away. A bone must be selected before this is called.
        const std::array<float, 2> base = pixel(UnitBone::record.boneBodyPicked ? b->center() : b->headTail(true));
        pressAt = {base[0] + (axis == 0 ? 30.0f : 2.0f), base[1] + (axis == 1 ? 30.0f : 2.0f)};
        UnitBone::press(button, pressAt.data(), orthoCam(), orthoView());
        ASSERT_EQ(UnitBone::record.handle, axis);
    }
    // One frame of the drag with the cursor moved by (dx, dy) from the press.
    static void dragBy(float dx, float dy) {
        // Each offset counts from the press and not from the last frame, so dragBy(10, 0) followed
        // by dragBy(20, 0) ends 20 pixels out, not 30.
        const float cursor[2] = {pressAt[0] + dx, pressAt[1] + dy};
        UnitBone::applyDrag(cursor);
    }
    static std::array<float, 2> pressAt;
};

std::array<float, 2> BoneHandle::pressAt = {0, 0};

TEST_F(BoneHandle, PickWithinEightPixels) {
    begin(Vec3(1, 2, 3));  // at pixel (110, 120)
    struct Case {
        float x, y;
        int axis;
    };
    // The X handle runs from pixel 110 to 170 at y = 120. A cursor 7.9 beside it or 7.9 past its
    // end still takes it; exactly 8 beside it does not.
    const Case cases[] = {{140, 123, 0}, {140, 127.9f, 0}, {140, 128, -1}, {113, 150, 1},
                          {110, 120, 0},  // both handles start here: the lower axis
                          {177.9f, 120, 0}, {179, 120, -1}, {100, 100, -1}};
    for (const Case& c : cases) {
        const float cursor[2] = {c.x, c.y};
        EXPECT_EQ(UnitBone::pickGizmoAxisPoint(cursor), c.axis) << c.x << ", " << c.y;
        // A miss has to write the record too: the case before may have left a handle held.
        EXPECT_EQ(UnitBone::record.handle, c.axis);
        EXPECT_EQ(UnitBone::record.active, c.axis >= 0 ? 1 : 0);
    }
}

TEST_F(BoneHandle, DragSnapsToHalfUnits) {
    struct Case {
        float dx, dy;
        float x;
    };
    // 10 pixels are one unit; the held coordinate moves by whole half units.
    const Case cases[] = {{2.4f, 0, 1},    {2.6f, 0, 1.5f},  {7.4f, 0, 1.5f},  {7.6f, 0, 2},
                          {10, 0, 2},      {-10, 0, 0},      {-2.6f, 0, 0.5f}, {0, 40, 1},
                          {10, -25, 2},    {123, 7, 13.5f}};
    // Traced from x = 1: 2.4 pixels are 0.24 units and round to nothing, 2.6 are 0.26 and round to
    // 0.5, and 123 are 12.3 and round to 12.5, which gives 13.5. Movement down the screen does not
    // count on the X handle.
    for (const Case& c : cases) {
        begin(Vec3(1, 2, 3));
        const float press[2] = {140, 121};
        ASSERT_EQ(UnitBone::pickGizmoAxisPoint(press), 0);
        const float cursor[2] = {140 + c.dx, 121 + c.dy};
        EXPECT_TRUE(sameVec(UnitBone::dragHandle(cursor), Vec3(c.x, 2, 3))) << c.dx << ", " << c.dy;
    }
    UnitBone::record.handle = -1;
    const float anywhere[2] = {0, 0};
    EXPECT_TRUE(sameVec(UnitBone::dragHandle(anywhere), UnitBone::record.point)) << "no held axis: the point stays";
}

TEST_F(BoneHandle, TailDragMovesTheTailWithOneUndoStep) {
    human();
    select("Head", false);
    // Copied by value, so it can still be compared after the drag has opened a new step.
    const Vec3 tail = bone("Head")->headTail(true);
    const int step = unitHistory.currentStep;
    pressHandle(0, 0);
    dragBy(2.4f, 0);
    EXPECT_EQ(unitHistory.currentStep, step) << "less than a quarter unit changes nothing";
    EXPECT_TRUE(sameVec(bone("Head")->headTail(true), tail));
    // Ten pixels along X are one unit; the 3 down the screen have no effect on this handle. This
    // first real change is what opens the undo step.
    dragBy(10, 3);
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    EXPECT_TRUE(sameVec(bone("Head")->headTail(true), Vec3(tail.x + 1, tail.y, tail.z)));
    dragBy(20, 0);
    EXPECT_EQ(unitHistory.currentStep, step + 1) << "one step per drag";
    EXPECT_TRUE(sameVec(bone("Head")->vec, Vec3(2, 7, 0)));
    EXPECT_EQ(currentUnit().skeleton.selected, bone("Head")) << "the selection moved to the new step";

    UnitBone u;
    u.onMouseButton(support::buttonEvent(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE));
    EXPECT_EQ(UnitBone::record.handle, -1) << "a release ends the drag";
    dragBy(40, 0);
    EXPECT_TRUE(sameVec(bone("Head")->vec, Vec3(2, 7, 0)));
    // One step back undoes both moves, since the second wrote into the step the first had opened.
    unitHistory.step(-1);
    EXPECT_TRUE(sameVec(bone("Head")->vec, Vec3(0, 7, 0)));
}

TEST_F(BoneHandle, BodyDragMovesTheWholeBone) {
    human();
    select("Head", true);
    const Vec3 centre = bone("Head")->center();
    const int step = unitHistory.currentStep;
    pressHandle(0, 1);
    // Even a frame without movement opens the step, where a tail drag waits for a change.
    dragBy(0, 0);
    EXPECT_EQ(unitHistory.currentStep, step + 1) << "a body drag takes its step at once";
    EXPECT_TRUE(sameVec(bone("Head")->center(), centre));
    dragBy(0, 15);
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    EXPECT_TRUE(sameVec(bone("Head")->center(), Vec3(centre.x, centre.y + 1.5f, centre.z)));
    EXPECT_TRUE(sameVec(bone("Head")->vec, Vec3(0, 7, 0)));
    // The 15 pixels go into the offset and leave the vector alone, so Head now starts 1.5 units
    // away from the tail of Neck.
    EXPECT_TRUE(sameVec(bone("Head")->pos, Vec3(0, 1.5f, 0)));
    EXPECT_TRUE(sameVec(bone("Neck")->vec, Vec3(0, 3, 0)));
}

TEST_F(BoneHandle, MiddleDragExtrudesAChild) {
    human();
    struct Case {
        const char* bone;
        const char* child;
    };
    // The number in a new name is the count of children plus one: Spine2 has Neck and two
    // shoulders, which gives 4, and Head has none, which gives 1. Children of the root are called
    // "bone" instead of taking its name. Each case is undone at its end, so a case starts from the
    // plain template.
    for (const Case c : {Case{"Spine2", "Spine2.4"}, Case{"center", "bone.4"}, Case{"Head", "Head.1"}}) {
        SCOPED_TRACE(c.bone);
        select(c.bone, false);
        const Vec3 vec = bone(c.bone)->vec;
        const Vec3 tail = bone(c.bone)->headTail(true);
        const int step = unitHistory.currentStep;
        pressHandle(2, 0);
        dragBy(2, 0);
        EXPECT_EQ(bone(c.child), nullptr) << "a fifth of a unit: still no child";
        // Five pixels are half a unit, the smallest move that counts. The child appears in a new
        // step, so it is looked up after this call and not before.
        dragBy(5, 0);
        const Bone* child = bone(c.child);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(currentUnit().skeleton.selected, child);
        EXPECT_EQ(child->parent, bone(c.bone));
        EXPECT_EQ(child->kind, 1);
        EXPECT_TRUE(sameVec(child->headTail(false), tail));
        EXPECT_TRUE(sameVec(child->vec, Vec3(0.5f, 0, 0)));
        EXPECT_TRUE(sameVec(bone(c.bone)->vec, vec)) << "the extruded bone keeps its shape";
        // 25 pixels from the press make 2.5 units, written into the same child: no second child
        // and no second step.
        dragBy(25, 12);
        EXPECT_TRUE(sameVec(bone(c.child)->vec, Vec3(2.5f, 0, 0)));
        EXPECT_EQ(unitHistory.currentStep, step + 1);
        UnitBone u;
        u.onMouseButton(support::buttonEvent(GLFW_MOUSE_BUTTON_MIDDLE, GLFW_RELEASE));
        unitHistory.step(-1);
        EXPECT_EQ(bone(c.child), nullptr) << "one undo step removes the child";
        EXPECT_TRUE(sameVec(bone(c.bone)->vec, vec));
    }
}

TEST_F(BoneHandle, ALeftDragNeverExtrudes) {
    human();
    select("Head", false);
    pressHandle(2, 0);
    UnitBone u;
    // Ends the middle drag before it has moved, so the extrusion was armed but no child was made.
    // The flag it may leave behind is what the next press has to clear.
    u.onMouseButton(support::buttonEvent(GLFW_MOUSE_BUTTON_MIDDLE, GLFW_RELEASE));
    pressHandle(0, 0);  // a left press disarms
    dragBy(20, 0);
    EXPECT_EQ(bone("Head.1"), nullptr);
    EXPECT_TRUE(sameVec(bone("Head")->vec, Vec3(2, 7, 0)));
}

// A bone with a zero offset never takes a zero vector; the root may.
TEST_F(BoneHandle, TailOntoTheParentTail) {
    human();
    select("Spine2", false);
    const int step = unitHistory.currentStep;
    pressHandle(0, 1);
    // Spine2 is 10 units long, so 100 pixels back would make its vector zero. That frame is
    // refused and opens no step, but the handle stays held, and 95 pixels then leave 0.5.
    dragBy(0, -100);
    EXPECT_TRUE(sameVec(bone("Spine2")->vec, Vec3(0, 10, 0)));
    EXPECT_EQ(unitHistory.currentStep, step);
    dragBy(0, -95);
    EXPECT_TRUE(sameVec(bone("Spine2")->vec, Vec3(0, 0.5f, 0)));

    select("center", false);
    pressHandle(0, 1);
    // The root's vector is -14, and 140 pixels bring it to exactly zero, which is accepted here.
    dragBy(0, 140);
    EXPECT_TRUE(sameVec(bone("center")->vec, Vec3(0, 0, 0)));
}

TEST_F(BoneHandle, APressWithoutSelectionOrHandleDragsNothing) {
    human();
    // A point more than 20 pixels from each tail and middle and more than 8 from the handles, so
    // it neither picks a bone nor takes hold of one.
    const float somewhere[2] = {400, 30};
    UnitBone::press(0, somewhere, orthoCam(), orthoView());
    EXPECT_EQ(UnitBone::record.handle, -1);
    select("Head", false);
    UnitBone::press(0, somewhere, orthoCam(), orthoView());
    EXPECT_EQ(UnitBone::record.handle, -1) << "farther than 8 pixels from every handle";
    EXPECT_TRUE(UnitBone::record.boneUndoPending);
    const int step = unitHistory.currentStep;
    // The press left an undo step pending, but with no handle held the drag must not open it.
    UnitBone::applyDrag(somewhere);
    EXPECT_EQ(unitHistory.currentStep, step);
    UnitBone::press(1, somewhere, orthoCam(), orthoView());
    EXPECT_EQ(currentUnit().skeleton.selected, nullptr) << "a right press into empty space";
}

// Gives the panel tests the same camera, skeleton and press helpers under a suite name of their
// own.
class BonePanel : public BoneHandle {};

// Two bones named alike: the delete takes the selected one.
TEST_F(BonePanel, DeleteRemovesTheSelectedBone) {
    human();
    Bone* right = bone("Hand_R");
    // The left hand comes first in the tree, so a delete that searched by name would remove that
    // one. The rename is written straight into the current step and has no undo step of its own.
    right->name = "Hand_L";
    currentUnit().skeleton.selected = right;
    const int step = unitHistory.currentStep;
    ASSERT_TRUE(UnitBonePanel::deleteSelectedBone());
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    EXPECT_EQ(currentUnit().skeleton.selected, nullptr);
    ASSERT_NE(bone("Hand_L"), nullptr);
    EXPECT_EQ(bone("Hand_L")->parent->name, "LowerArm_L");
    EXPECT_EQ(bone("LowerArm_R")->children.used, 0);
    EXPECT_EQ(currentUnit().skeleton.bones().count(), 18);
    EXPECT_FALSE(UnitBonePanel::deleteSelectedBone()) << "nothing selected";

    currentUnit().skeleton.selected = bone("UpperLeg_L");
    ASSERT_TRUE(UnitBonePanel::deleteSelectedBone());
    // The leg takes LowerLeg_L and Foot_L with it: 18 - 3 = 15.
    EXPECT_EQ(currentUnit().skeleton.bones().count(), 15) << "with its subtree";
    currentUnit().skeleton.selected = &currentUnit().skeleton.root;
    ASSERT_TRUE(UnitBonePanel::deleteSelectedBone());
    EXPECT_EQ(currentUnit().skeleton.initialized, 0) << "the root takes the whole skeleton";
    // Three deletes, three steps back. The call with nothing selected opened none; otherwise this
    // would stop at 18 bones.
    unitHistory.step(-3);
    EXPECT_EQ(currentUnit().skeleton.bones().count(), 19);
    // The rename was made in the step returned to, so the right hand is back under its new name.
    EXPECT_EQ(bone("Hand_R"), nullptr);
    EXPECT_EQ(bone("LowerArm_R")->children.used, 1);
}

TEST_F(BonePanel, TargetItemsAndIkChains) {
    human();
    Unit& u = currentUnit();
    u.addLayer(-1);
    u.layers.data[1]->name = "";
    Bone* b = bone("UpperArm_L");
    // The list has one general entry and then one for each layer, with an empty name kept in its
    // place so the positions still match the layers. The general entry changes from "all" to "non"
    // once the bone has a target of its own.
    EXPECT_EQ(UnitBonePanel::targetItems(u, *b), (std::vector<std::string>{"all", "layer 01", ""}));
    const int one = 1;
    b->refs.append(&one, 1);
    EXPECT_EQ(UnitBonePanel::targetItems(u, *b), (std::vector<std::string>{"non", "layer 01", ""}));

    auto chain = [](const char* name) {
        std::vector<std::string> out;
        // The chain climbs from the parent upwards, nearest bone first, and stops before the root.
        // Spine1 has only the root above it, so its chain is empty.
        for (const Bone* c : UnitBonePanel::ikChain(*bone(name))) out.push_back(c->name);
        return out;
    };
    EXPECT_TRUE(chain("center").empty());
    EXPECT_TRUE(chain("Spine1").empty());
    EXPECT_EQ(chain("Foot_L"), (std::vector<std::string>{"LowerLeg_L", "UpperLeg_L"}));
    EXPECT_EQ(chain("Head"), (std::vector<std::string>{"Neck", "Spine2", "Spine1"}));
}

TEST(BonePanelHelpers, LimitsStayWithinAHalfTurn) {
    struct Case {
        Vec3 in, out;
    };
    // Each component is limited on its own, and values on or inside the limits pass unchanged.
    const Case cases[] = {{Vec3(200, -500, 0), Vec3(180, -180, 0)},
                          {Vec3(-180, 180, 179.5), Vec3(-180, 180, 179.5)},
                          {Vec3(1e9, -1e9, -180.1), Vec3(180, -180, -180)}};
    for (const Case& c : cases) {
        Vec3 v = c.in;
        UnitBonePanel::clampLimit(v);
        EXPECT_TRUE(sameVec(v, c.out));
    }
}

TEST(BonePanelHelpers, BoneWindowSitsInTheViewsBottomRightCorner) {
    struct Case {
        std::array<int, 4> view;
        float w, h;
        float x, y;
    };
    // The window's far corner sits 2 pixels inside the view's: 217 + 928 - 2 - 216 = 927 and 5 +
    // 750 - 2 - 260 = 493. In the view only 3 pixels high the lower margin is 1.5, and y goes
    // negative and is not pulled back.
    const Case cases[] = {
        {{217, 5, 928, 750}, 1150, 760, 217 + 928 - 2 - 216, 5 + 750 - 2 - 260},
        {{217, 5, 1778, 1235}, 2000, 1245, 217 + 1778 - 2 - 216, 5 + 1235 - 2 - 260},
        {{217, 5, 200, 3}, 422, 13, 217 + 200 - 2 - 216, 5 + 3 - 1.5f - 260},
    };
    for (const Case& c : cases) {
        const std::array<float, 2> p = UnitBonePanel::boneWindowPos(c.view, c.w, c.h, {216, 260});
        EXPECT_FLOAT_EQ(p[0], c.x);
        EXPECT_FLOAT_EQ(p[1], c.y);
    }
}

TEST(BonePanelHelpers, NameBufferIsBounded) {
    char buffer[256];
    // Filled with a visible character, so a missing terminator shows as extra text instead of
    // being hidden by zeros.
    std::memset(buffer, 'x', sizeof buffer);
    UnitBonePanel::fillNameBuffer(buffer, std::string(1000, 'a'));
    EXPECT_EQ(std::string(buffer), std::string(255, 'a'));
    // A two-byte character across the limit is left out whole.
    UnitBonePanel::fillNameBuffer(buffer, std::string(254, 'a') + "\xC3\xA9" + "b");
    // After 254 letters there is room for one more byte before the terminator, and the character
    // needs two. The "b" behind it is not moved up into the gap.
    EXPECT_EQ(std::string(buffer), std::string(254, 'a'));
    UnitBonePanel::fillNameBuffer(buffer, "Spine1");
    EXPECT_STREQ(buffer, "Spine1");
}

// A skeleton made with the editor's operations comes back from a project
// file bone for bone and goes out with the COLLADA export.
TEST_F(BonePanel, EditedSkeletonSurvivesSaveLoadAndExport) {
    std::shared_ptr<Unit> figure = support::makeFigureUnit();
    // The history is a ring, so the step number is taken modulo its capacity to find the slot.
    // This swaps the figure in for the current unit without adding a step.
    unitHistory.slots.data[unitHistory.currentStep % unitHistory.capacity] = figure;
    currentUnit().skeleton.reset();
    currentUnit().layerIndex = 0;
    // "init" with "human": one step, the template scaled by the current layer.
    openKeptStep(unitHistory);
    // Taken after the step is opened, since that changes which unit is current.
    Unit& made = currentUnit();
    UnitBone::applyTemplate(made.skeleton, 1, made.layer(made.layerIndex).get());
    select("Hand_L", false);
    pressHandle(2, 0);
    // Ten pixels are one unit, so the new child's vector is (1, 0, 0), which is checked again
    // after loading.
    dragBy(10, 0);
    UnitBone u;
    u.onMouseButton(support::buttonEvent(GLFW_MOUSE_BUTTON_MIDDLE, GLFW_RELEASE));
    ASSERT_NE(bone("Hand_L.1"), nullptr);
    bone("Hand_L.1")->name = "Finger_L";
    const int armour = 2;
    bone("UpperArm_L")->refs.append(&armour, 1);
    Bone::IK limit;
    limit.lock = true;
    limit.max = Vec3(90, 0, 45);
    bone("Finger_L")->ik.append(&limit, 1);

    support::TempDir dir;
    Stage stage;
    // Empties the stage first, so the edited unit is the only one in the file and the one
    // currentUnit() returns after loading.
    stage.units.resize(0, nullptr);
    const std::shared_ptr<Unit> edited = unitHistory.currentCopy();
    stage.units.append(&edited, 1);
    const std::string path = dir.file("skeleton.zvr");
    ASSERT_NE(saveDocument(path.c_str(), stage), nullptr);
    Stage loaded;
    ASSERT_NE(loadDocument(path.c_str(), loaded), nullptr);
    Unit& back = **loaded.currentUnit();
    ASSERT_EQ(back.skeleton.initialized, 1);
    const zq::Mem1<Bone*> a = edited->skeleton.bones(), b = back.skeleton.bones();
    // The 19 template bones and the extruded finger. The counts are asserted before the loops
    // because both lists are read with the same index.
    ASSERT_EQ(b.count(), 20);
    ASSERT_EQ(a.count(), b.count());
    for (int i = 0; i < a.count(); ++i) {
        SCOPED_TRACE(a.data[i]->name);
        EXPECT_EQ(b.data[i]->name, a.data[i]->name);
        EXPECT_TRUE(sameVec(b.data[i]->pos, a.data[i]->pos));
        EXPECT_TRUE(sameVec(b.data[i]->vec, a.data[i]->vec));
        ASSERT_EQ(b.data[i]->refs.count(), a.data[i]->refs.count());
        for (int k = 0; k < a.data[i]->refs.count(); ++k) EXPECT_EQ(b.data[i]->refs.data[k], a.data[i]->refs.data[k]);
        ASSERT_EQ(b.data[i]->ik.count(), a.data[i]->ik.count());
        for (int k = 0; k < a.data[i]->ik.count(); ++k) {
            EXPECT_EQ(b.data[i]->ik.data[k].lock, a.data[i]->ik.data[k].lock);
            EXPECT_TRUE(sameVec(b.data[i]->ik.data[k].min, a.data[i]->ik.data[k].min));
            EXPECT_TRUE(sameVec(b.data[i]->ik.data[k].max, a.data[i]->ik.data[k].max));
        }
    }
    EXPECT_TRUE(sameVec(back.skeleton.root.find("Finger_L")->vec, Vec3(1, 0, 0)));

    // From here on the loaded unit is used, so the export also shows that what came out of the
    // file is complete enough to write.
    support::meshUnit(back);
    const std::string dae = dir.file("skeleton.dae");
    ASSERT_TRUE(writeUnitMesh(dae.c_str(), back, 0.1, kExportDae));
    const std::string text = support::readFileBytes(dae);
    EXPECT_EQ(support::occurrences(text, "node id=\"armature_bone"), 19) << "one joint per bone but the root";
    EXPECT_NE(text.find("Finger_L"), std::string::npos);
    // Placed after the text checks, so those have already run where the external tool is not
    // installed.
    REQUIRE_TOOL("assimp");
    const support::AssimpInfo info = support::assimpInfo(dae);
    ASSERT_TRUE(info.loaded) << info.output;
    // A lower bound: 18 is the template without its root, and the extruded finger may or may not
    // carry weights.
    EXPECT_GE(info.bones, 18) << "the template's bones all carry weights on the figure";
}

}  // namespace
