/*
 * Checks the skeleton prepared for PMX export against the unit's own: bone order, places, indices
 * and the conventional names. Most tests fill a Unit, hand it to preparePmxSkeleton and read the
 * flat bone list of the result, where entry 0 is the root. Bones are then matched to the unit's by
 * name and compared by their end points, because parents and offsets may differ once the tree is
 * reshaped. The last test needs no unit and passes plain strings to the two naming functions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/Unit.h"
#include "export/PmxSkeleton.h"
#include "support/ExportFixtures.h"

namespace {

// Copies the names in list order, so one comparison checks both which bones are present and their
// sequence.
std::vector<std::string> names(const zq::Mem1<Bone*>& bones) {
    std::vector<std::string> out;
    for (int i = 0; i < bones.count(); ++i) out.push_back(bones.data[i]->name);
    return out;
}

// Exact on purpose, with no tolerance: reshaping may rewrite a bone's offset but must not shift
// its ends by even a rounding step.
bool same(const zq::Vec3& a, const zq::Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST(PmxSkeletonTest, HumanTemplateTakesThePmxOrderAndKeepsEveryBoneInPlace) {
    Unit unit;
    support::addHumanSkeleton(unit.skeleton, 48);
    const auto pmx = preparePmxSkeleton(unit);
    const std::vector<std::string> want = {
        "center",     "Spine1",     "UpperLeg_L", "LowerLeg_L", "Foot_L",     "UpperLeg_R", "LowerLeg_R",
        "Foot_R",     "Spine2",     "Neck",       "Head",       "Shoulder_L", "UpperArm_L", "LowerArm_L",
        "Hand_L",     "Shoulder_R", "UpperArm_R", "LowerArm_R", "Hand_R"};
    EXPECT_EQ(names(pmx->bones), want);
    for (int i = 0; i < pmx->bones.count(); ++i) {
        const Bone& b = *pmx->bones.data[i];
        const Bone& own = *unit.skeleton.root.find(b.name.c_str());
        // Spine1 comes out reversed: its headTail(false) must equal the unit's headTail(true) and
        // the other way round. The other bones keep their direction.
        const bool swapped = b.name == "Spine1";
        EXPECT_TRUE(same(b.headTail(false), own.headTail(swapped))) << b.name;
        EXPECT_TRUE(same(b.headTail(true), own.headTail(!swapped))) << b.name;
    }
    // The unit's own skeleton is only read.
    EXPECT_EQ(unit.skeleton.root.find("Spine2")->parent->name, "Spine1");
    // An index is the position in the order above: center is 0, Spine1 1, the left leg 2 to 4, so
    // Foot_R, last of the right leg, is 7. An unknown name gives -1.
    EXPECT_EQ(pmx->skeleton.boneIndex("Foot_R"), 7);
    EXPECT_EQ(pmx->skeleton.boneIndex("center"), 0);
    EXPECT_EQ(pmx->skeleton.boneIndex("Tail"), -1);
}

TEST(PmxSkeletonTest, UnitWithoutSkeletonGivesTheCentreAlone) {
    Unit unit;
    // The child is in the tree, but initialized is not set here, so the export must leave it out
    // and give a root with zero offset and vector.
    unit.skeleton.root.addChild(zq::Vec3(1.0, 2.0, 3.0), zq::Vec3(0.0, 1.0, 0.0), "ignored");  // never set up
    const auto pmx = preparePmxSkeleton(unit);
    ASSERT_EQ(pmx->bones.count(), 1);
    const Bone& root = *pmx->bones.data[0];
    EXPECT_EQ(root.name, "center");
    EXPECT_TRUE(same(root.pos, zq::Vec3(0.0, 0.0, 0.0)) && same(root.vec, zq::Vec3(0.0, 0.0, 0.0)));
}

// Skeletons built from (name, parent) rows, every bone one voxel up from its
// parent's tail.
struct Row {
    // A row's parent must be center or the name of an earlier row, since the parent is looked up
    // and used at once while the tree is being built.
    const char* name;
    const char* parent;
};

struct ShapeCase {
    const char* what;
    std::vector<Row> rows;
    std::vector<std::string> order;
};

TEST(PmxSkeletonTest, ShapesOtherThanTheTemplate) {
    const ShapeCase cases[] = {
        {"spines side by side: Spine2 goes to the end of the root's children",
         {{"Spine2", "center"}, {"Spine1", "center"}, {"Arm", "center"}},
         {"center", "Spine1", "Arm", "Spine2"}},
        {"Spine1 without Spine2: nothing is reshaped",
         {{"Spine1", "center"}, {"UpperLeg_L", "center"}},
         {"center", "Spine1", "UpperLeg_L"}},
        {"direct hips go, their children move to the root",
         {{"Hip_L", "center"}, {"Thigh_L", "Hip_L"}, {"Knee_L", "Thigh_L"}, {"Hip_R", "center"}, {"Thigh_R", "Hip_R"}},
         {"center", "Thigh_L", "Knee_L", "Thigh_R"}},
        {"a hip below the root stays",
         {{"Spine1", "center"}, {"Hip_L", "Spine1"}},
         {"center", "Spine1", "Hip_L"}},
    };
    for (const ShapeCase& c : cases) {
        Unit unit;
        Skeleton& s = unit.skeleton;
        // Marks the skeleton as set up; without it the rows would be left out, as in the test
        // above.
        s.initialized = 1;
        for (const Row& r : c.rows)
            s.root.find(r.parent)->addChild(zq::Vec3(0.5, 1.0, 0.0), zq::Vec3(0.0, 2.0, 0.25), r.name);
        const auto pmx = preparePmxSkeleton(unit);
        EXPECT_EQ(names(pmx->bones), c.order) << c.what;
        // Starts at 1 to pass over the root. When a hip goes, its child's offset has to absorb the
        // hip's: Hip_L runs from (0.5, 1, 0) to (0.5, 3, 0.25), so Thigh_L must still start at (1,
        // 4, 0.25) although it now hangs from the root.
        for (int i = 1; i < pmx->bones.count(); ++i) {
            const Bone& b = *pmx->bones.data[i];
            const Bone& own = *s.root.find(b.name.c_str());
            // Spine1 is reversed only if the unit also has a Spine2; alone it keeps its direction.
            const bool swapped = b.name == "Spine1" && s.root.find("Spine2");
            EXPECT_TRUE(same(b.headTail(false), own.headTail(swapped))) << c.what << ": " << b.name;
        }
    }
}

// Names match as a whole and by case, so "foot_l" and "Foot_L " with a trailing space pass through
// unchanged. Hip_L has an empty conventional name. The IK name is the unit's own name plus a
// full-width suffix, except for the feet, which have fixed names.
TEST(PmxSkeletonTest, ConventionalNames) {
    const struct {
        const char* own;
        const char* pmx;
        const char* ik;
    } cases[] = {
        {"center", "センター", "centerＩＫ"},
        {"Spine1", "下半身", "Spine1ＩＫ"},
        {"Hip_L", "", "Hip_LＩＫ"},
        {"Foot_L", "左足首", "左足ＩＫ"},
        {"Foot_R", "右足首", "右足ＩＫ"},
        {"Hand_L", "左手首", "Hand_LＩＫ"},
        {"foot_l", "foot_l", "foot_lＩＫ"},
        {"Foot_L ", "Foot_L ", "Foot_L ＩＫ"},
        {"尻尾", "尻尾", "尻尾ＩＫ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pmxBoneName(c.own), c.pmx) << c.own;
        EXPECT_EQ(pmxIkBoneName(c.own), c.ik) << c.own;
    }
}

}  // namespace
