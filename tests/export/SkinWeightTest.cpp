/*
 * Checks how a point is bound to at most two bones by its distance to their segments. The parts
 * are tested first, namely the point to segment distance and the left and right name check, then
 * computeSkinWeight, which combines them. Its inputs are parallel lists: bones in preorder, one
 * segment per bone from boneSegments, and one flag per bone, so index j must mean the same bone in
 * all three. A result holds two bone indices, with -1 for none, and the weight of the first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "document/Bone.h"
#include "export/SkinWeight.h"

namespace {

zq::Line3 seg(zq::Vec3 a, zq::Vec3 b) { return zq::Line3{{a, b}}; }

// Beyond an end the distance goes to that end, not to the line carried on: (-3, 4, 0) is 5 from
// the head at the origin, where the endless line would give 4. The two segments of zero length
// check that the projection does not divide by their length.
TEST(SkinWeightTest, PointSegmentDistance) {
    struct Case {
        zq::Vec3 p;
        zq::Line3 s;
        double d;
    };
    const zq::Line3 x = seg(zq::Vec3(0, 0, 0), zq::Vec3(4, 0, 0));
    const Case cases[] = {
        {zq::Vec3(2, 3, 0), x, 3.0},                                     // over the middle
        {zq::Vec3(2, 0, 0), x, 0.0},                                     // on the segment
        {zq::Vec3(-3, 4, 0), x, 5.0},                                    // before the head
        {zq::Vec3(7, 0, 4), x, 5.0},                                     // past the tail
        {zq::Vec3(1, 1, 1), seg(zq::Vec3(1, 1, 4), zq::Vec3(1, 1, 4)), 3.0},  // no length: its point
        {zq::Vec3(0, 0, 0), seg(zq::Vec3(3, 4, 0), zq::Vec3(3, 4, 0)), 5.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(pointSegmentDistance3D(c.p, c.s), c.d, 1e-6);
}

// Sides are told by the upper-case endings _L and _R. A bare "L", "xL" without the underscore or a
// lower-case "_l" has no side, and names too short for an ending must be handled too.
TEST(SkinWeightTest, OppositeSides) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"UpperLeg_L", "UpperLeg_R", true}, {"Hand_R", "Hand_L", true},   {"UpperLeg_L", "LowerLeg_L", false},
        {"L", "R", false},                  {"xL", "R", false},           {"arm_l", "arm_r", false},
        {"Spine1", "Spine2", false},        {"", "", false},
    };
    for (const auto& [a, b, opposite] : cases) EXPECT_EQ(isOppositeSide(a, b), opposite) << a << " / " << b;
}

// A small skeleton along x: the root, then five bones in preorder with
// segments given directly (bone j lies on x = 10 j).
class SkinWeightBonesTest : public ::testing::Test {
protected:
    Skeleton sk;
    zq::Mem1<Bone*> bones;
    zq::Mem1<zq::Line3> segments;

    void SetUp() override {
        sk.initialized = 1;
        // Each bone hangs from the root, whose tail is at the origin, and runs from y = 0 to y =
        // 4. A point at y = 2 is therefore as far from bone j as its x is from 10 j.
        for (int j = 1; j <= 5; ++j) sk.root.addChild(zq::Vec3(10.0 * j, 0, 0), zq::Vec3(0, 4, 0), "bone");
        bones = sk.bones();
        // Segments are worked out once here, so tests may change names or layer refs afterwards,
        // but moving a bone would need a new call.
        segments = boneSegments(bones, zq::eyeMat(4, 4));
    }
    zq::Mem1<int> allFlags() const {
        zq::Mem1<int> f(bones.count());
        f.fill(1);
        return f;
    }
};

// The weights follow sqrt(d2 / (2 d1)), with d1 the nearest distance and d2 the next. Equal
// distances give sqrt(0.5); 4 and 6 give sqrt(6 / 8); 15 and 25 give sqrt(25 / 30). The value
// reaches 1 at d2 = 2 d1, which is where the second bone drops out, so the weight does not jump
// there.
TEST_F(SkinWeightBonesTest, WorkedCases) {
    struct Case {
        zq::Vec3 p;
        int first, second;
        float weight;
    };
    const Case cases[] = {
        {zq::Vec3(20, 2, 0), 2, -1, 1.0f},                     // on bone 2: d1 = 0, alone
        {zq::Vec3(25, 2, 0), 2, 3, 0.70710677f},               // equal distances: the lower index first
        {zq::Vec3(24, 2, 0), 2, 3, float(std::sqrt(0.75))},    // d1 = 4, d2 = 6
        {zq::Vec3(22, 2, 0), 2, -1, 1.0f},                     // d2 = 8 is not below 2 d1
        {zq::Vec3(-5, 2, 0), 1, 2, float(std::sqrt(5.0 / 6))},  // the root (at the origin) never skins
    };
    const zq::Mem1<int> flags = allFlags();
    for (const Case& c : cases) {
        const SkinWeight w = computeSkinWeight(c.p, bones, segments, flags);
        EXPECT_EQ(w.first, c.first) << c.p.x;
        EXPECT_EQ(w.second, c.second) << c.p.x;
        EXPECT_FLOAT_EQ(w.weight, c.weight) << c.p.x;
    }
}

// Bones 2 and 3 are both 5 away and would share the point, as in the worked cases, but their names
// put them on opposite sides. The first then takes the full weight. Bones 1 and 4 are 15 away,
// past the limit of 10, so neither could step in.
TEST_F(SkinWeightBonesTest, OppositeSidesNeverPair) {
    bones.data[2]->name = "Leg_L";
    bones.data[3]->name = "Leg_R";
    const SkinWeight w = computeSkinWeight(zq::Vec3(25, 2, 0), bones, segments, allFlags());
    EXPECT_EQ(w.first, 2);
    EXPECT_EQ(w.second, -1);
    EXPECT_EQ(w.weight, 1.0f);
}

TEST_F(SkinWeightBonesTest, OnlyBonesActingOnTheLayerCount) {
    const int layer2 = 2;
    // Refs list the layers a bone acts on, and an empty list means all of them. Bone 2 now acts on
    // layer 2 but not on layer 0, while the others keep both.
    bones.data[2]->refs.append(&layer2, 1);
    const zq::Mem1<int> onLayer0 = boneLayerFlags(bones, 0), onLayer2 = boneLayerFlags(bones, 2);
    const int expected0[6] = {1, 1, 0, 1, 1, 1};
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(onLayer0.data[j], expected0[j]);
        EXPECT_EQ(onLayer2.data[j], 1);
    }
    // Bone 2 is out of reach on layer 0: bones 1 and 3 tie.
    const SkinWeight w = computeSkinWeight(zq::Vec3(20, 2, 0), bones, segments, onLayer0);
    EXPECT_EQ(w.first, 1);
    EXPECT_EQ(w.second, 3);
    EXPECT_FLOAT_EQ(w.weight, 0.70710677f);

    // With no bone allowed, both indices are -1 and the weight is still 1, so callers must look at
    // first before using the weight.
    zq::Mem1<int> none(bones.count());
    none.fill(0);
    const SkinWeight unbound = computeSkinWeight(zq::Vec3(20, 2, 0), bones, segments, none);
    EXPECT_EQ(unbound.first, -1);
    EXPECT_EQ(unbound.second, -1);
    EXPECT_EQ(unbound.weight, 1.0f);
}

TEST(SkinWeightTest, RootAloneSkinsNothing) {
    Skeleton sk;
    const zq::Mem1<Bone*> bones = sk.bones();
    zq::Mem1<int> flags(1);
    // The root is flagged as acting and still must not be chosen: it is left out by its place in
    // the list, not by its flag.
    flags.fill(1);
    const SkinWeight w = computeSkinWeight(zq::Vec3(1, 2, 3), bones, boneSegments(bones, zq::eyeMat(4, 4)), flags);
    EXPECT_EQ(w.first, -1);
    EXPECT_EQ(w.second, -1);
    EXPECT_EQ(w.weight, 1.0f);
}

// Heads add up the offsets and vectors of every ancestor; the segments go
// through the matrix.
TEST(SkinWeightTest, SegmentsFollowTheChainThroughTheMatrix) {
    Skeleton sk;
    sk.root.pos = zq::Vec3(1, 0, 0);
    sk.root.vec = zq::Vec3(0, 2, 0);
    Bone* a = sk.root.addChild(zq::Vec3(0, 1, 0), zq::Vec3(3, 0, 0), "a");
    a->addChild(zq::Vec3(0, 0, 1), zq::Vec3(0, 0, 2), "b");
    zq::Mat m = zq::eyeMat(4, 4);
    // Doubles each axis and then adds 10 to y, the translation being in column 3. The head of a at
    // (1, 3, 0) thus becomes (2, 2 * 3 + 10, 0) = (2, 16, 0).
    m(0, 0) = m(1, 1) = m(2, 2) = 2;
    m(1, 3) = 10;
    const zq::Mem1<zq::Line3> s = boneSegments(sk.bones(), m);
    ASSERT_EQ(s.count(), 3);
    const float expected[3][6] = {
        {2, 10, 0, 2, 14, 0},   // root: (1, 0, 0) to (1, 2, 0)
        {2, 16, 0, 8, 16, 0},   // a: (1, 3, 0) to (4, 3, 0)
        {8, 16, 2, 8, 16, 6},   // b: (4, 3, 1) to (4, 3, 3)
    };
    for (int i = 0; i < 3; ++i) {
        const float got[6] = {s.data[i].p[0].x, s.data[i].p[0].y, s.data[i].p[0].z,
                              s.data[i].p[1].x, s.data[i].p[1].y, s.data[i].p[1].z};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], expected[i][k]) << "bone " << i << " value " << k;
    }
}

}  // namespace
