// Vectors, colours, quaternions, poses and Transform: the rotation
// conventions the whole program relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "zq/Transform.h"

using namespace zq;

namespace {

constexpr double kPi = 3.14159265358979323846;

::testing::AssertionResult near(const Vec3& a, const Vec3& b, double eps = 1e-5) {
    // The helpers return an AssertionResult so that a failure prints both operands instead of just
    // "false".
    if (cmpVec(a, b, eps)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

::testing::AssertionResult same(const Quat& a, const Quat& b, double eps = 1e-5) {
    if (cmpQuat(a, b, eps)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// Components run x, y, z, w, with the scalar part last.
const Quat kIdentity{0, 0, 0, 1};

}  // namespace

TEST(RotationTest, UnitVecAndUnitQuatGuards) {
    EXPECT_TRUE(near(unitVec(Vec3(0, 0, 0)), Vec3(0, 0, 0), 1e-12));
    // Nonzero, but short enough to count as zero; plain division by the length would give (1, 0,
    // 0).
    EXPECT_TRUE(near(unitVec(Vec3(1e-21, 0, 0)), Vec3(0, 0, 0), 1e-12));
    EXPECT_TRUE(near(unitVec(Vec3(0, 3, 4)), Vec3(0, 0.6, 0.8)));

    struct Case {
        Quat in, out;
    };
    // The results have unit length and w not below 0. For (0, 0, 3, -4) the length is 5 and the
    // sign flips, giving (0, 0, -0.6, 0.8); the zero quaternion becomes the identity.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 1}},
        {{0, 0, 0, -2}, {0, 0, 0, 1}},
        {{1, 0, 0, 0}, {1, 0, 0, 0}},  // w = 0 keeps its sign
        {{0, 0, 3, -4}, {0, 0, -0.6f, 0.8f}},
    };
    for (const Case& c : cases) {
        const Quat q = unitQuat(c.in);
        EXPECT_FLOAT_EQ(q.x, c.out.x);
        EXPECT_FLOAT_EQ(q.y, c.out.y);
        EXPECT_FLOAT_EQ(q.z, c.out.z);
        EXPECT_FLOAT_EQ(q.w, c.out.w);
    }
}

TEST(RotationTest, CmpQuatTreatsNegationAsSame) {
    const Quat q{0.1f, -0.5f, 0.3f, 0.8f};
    // A quaternion and its negation describe the same rotation, while flipping w alone gives the
    // inverse one.
    EXPECT_TRUE(cmpQuat(q, {-q.x, -q.y, -q.z, -q.w}, 1e-6));
    EXPECT_FALSE(cmpQuat(q, {q.x, q.y, q.z, -q.w}, 1e-6));
}

TEST(RotationTest, AxisRotationsTurnCounterClockwise) {
    struct Case {
        Quat q;
        Vec3 in, out;
    };
    // Positive angles follow the right-hand rule: x to y about z, y to z about x, z to x about y.
    // An axis need not have unit length, and a zero axis or zero rotation vector means no
    // rotation, whatever the angle.
    const Case cases[] = {
        {quatRotZ(kPi / 2), Vec3(1, 0, 0), Vec3(0, 1, 0)},
        {quatRotX(kPi / 2), Vec3(0, 1, 0), Vec3(0, 0, 1)},
        {quatRotY(kPi / 2), Vec3(0, 0, 1), Vec3(1, 0, 0)},
        {quatRotX(-kPi / 2), Vec3(0, 1, 0), Vec3(0, 0, -1)},
        {quatFromAxisAngle(Vec3(0, 0, 5), kPi), Vec3(1, 0, 0), Vec3(-1, 0, 0)},
        {quatFromRotVec(Vec3(0, 0, 0)), Vec3(1, 2, 3), Vec3(1, 2, 3)},
        {quatFromAxisAngle(Vec3(0, 0, 0), 2.0), Vec3(1, 2, 3), Vec3(1, 2, 3)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(near(rotVec(c.q, c.in), c.out));
        EXPECT_GE(c.q.w, 0.0f);
    }
    // The half angles are -45 and 135 degrees, whose cosines have opposite signs, yet both
    // describe the same rotation.
    EXPECT_TRUE(same(quatRotX(-kPi / 2), quatRotX(3 * kPi / 2)));
}

TEST(RotationTest, ProductAppliesRightFactorFirst) {
    const Quat a = quatRotZ(kPi / 2), b = quatRotX(kPi / 2);
    const Vec3 v(0, 1, 0);
    // The vector tells the two orders apart: b takes y to z, which a leaves alone, whereas a first
    // would take y to -x, which b leaves alone.
    EXPECT_TRUE(near(rotVec(mulQuat(a, b), v), rotVec(a, rotVec(b, v))));
}

TEST(RotationTest, EulerAnglesRoundTrip) {
    // A fixed seed makes the engine deliver the same sequence on each run.
    std::mt19937 rng(7);
    // The ranges stay inside plus or minus pi for x and z and pi / 2 for y. Outside them another
    // triple describes the same rotation, and the angles could not be compared directly.
    std::uniform_real_distribution<double> full(-3.1, 3.1), half(-1.5, 1.5);
    for (int i = 0; i < 500; ++i) {
        const Vec3 angles(full(rng), half(rng), full(rng));
        const Quat q = quatFromAngles(angles);
        // The rotation about x acts first, then y, then z.
        EXPECT_TRUE(same(q, mulQuat(quatRotZ(angles.z), mulQuat(quatRotY(angles.y), quatRotX(angles.x)))));
        // The wide tolerance is needed near y = 1.5, close to the pole at about 1.571, where small
        // float errors grow in the recovered angles.
        EXPECT_TRUE(near(quatToAngles(q), angles, 2e-3)) << i;
    }
}

TEST(RotationTest, EulerAnglesAtThePolesGiveTheSameRotation) {
    // At the poles x and z turn about the same line, so only their combination is determined.
    // Different angles may come back, hence the rotations are compared.
    for (double y : {kPi / 2, -kPi / 2}) {
        for (double x : {0.0, 0.7, -2.0}) {
            for (double z : {0.0, 1.1, -2.9}) {
                const Quat q = quatFromAngles(Vec3(x, y, z));
                const Vec3 a = quatToAngles(q);
                EXPECT_TRUE(same(quatFromAngles(a), q, 1e-4)) << x << " " << y << " " << z;
            }
        }
    }
}

TEST(RotationTest, RotationVectors) {
    EXPECT_TRUE(near(quatToRotVec(kIdentity), Vec3(0, 0, 0), 1e-12));
    // About 8e-7 radians, small enough to be returned as no rotation at all.
    EXPECT_TRUE(near(quatToRotVec(unitQuat({4e-7f, 0, 0, 1})), Vec3(0, 0, 0), 1e-12));
    EXPECT_TRUE(near(quatToRotVec(quatRotZ(kPi / 2)), Vec3(0, 0, kPi / 2)));
    // Its length, the angle, is 1.3; staying below pi keeps the way back unique.
    const Vec3 v(0.3, -0.4, 1.2);
    EXPECT_TRUE(near(quatToRotVec(quatFromRotVec(v)), v, 1e-4));
}

TEST(RotationTest, DirectionOntoZ) {
    EXPECT_TRUE(same(quatFromDir(Vec3(0, 0, 5)), kIdentity));
    // For the opposite direction any perpendicular axis would do; the half turn about x is the one
    // fixed here.
    EXPECT_TRUE(same(quatFromDir(Vec3(0, 0, -1)), quatRotX(kPi)));
    EXPECT_TRUE(same(quatFromDir(Vec3(0, 0, 0)), kIdentity));
    const Vec3 dirs[] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0.2), Vec3(-1, 2, 3), Vec3(0.5, -0.5, -4)};
    // The rotation takes the direction onto +z, not +z onto the direction.
    for (const Vec3& d : dirs) EXPECT_TRUE(near(rotVec(quatFromDir(d), unitVec(d)), Vec3(0, 0, 1)));
}

TEST(RotationTest, TransformPoseUsesDegreesAndIgnoresScale) {
    Transform t;
    EXPECT_TRUE(near(t.scale, Vec3(1, 1, 1), 1e-9));
    EXPECT_FALSE(t.flags[0] || t.flags[1] || t.flags[2]);
    t.rot = Vec3(90, 0, 0);
    t.pos = Vec3(1, 2, 3);
    t.scale = Vec3(5, 5, 5);
    const Pose p = t.getPose();
    // The angle of 90 is in degrees, and had the scale entered the pose, the result would not have
    // unit length.
    EXPECT_TRUE(near(rotVec(p.rot, Vec3(0, 1, 0)), Vec3(0, 0, 1)));
    EXPECT_TRUE(near(p.pos, Vec3(1, 2, 3), 1e-9));
}

TEST(RotationTest, InversePoseCancels) {
    Pose p;
    p.rot = quatFromAngles(Vec3(0.3, -0.9, 2.0));
    p.pos = Vec3(4, -5, 6);
    const Pose inv = invPose(p);
    for (const Vec3& v : {Vec3(0, 0, 0), Vec3(1, 2, 3), Vec3(-7, 0.5, 9)}) {
        // The inverse must cancel on either side, and the last check fixes the order within a
        // pose: rotate first, then translate.
        EXPECT_TRUE(near(mulPoseVec(mulPose(inv, p), v), v, 1e-4));
        EXPECT_TRUE(near(mulPoseVec(mulPose(p, inv), v), v, 1e-4));
        EXPECT_TRUE(near(mulPoseVec(p, v), addVec(rotVec(p.rot, v), p.pos), 1e-5));
    }
}

TEST(RotationTest, PoseToMatShapes) {
    Pose p;
    p.rot = quatRotZ(kPi / 2);
    p.pos = Vec3(1, 2, 3);
    float m44[16];
    poseToMat(m44, 4, 4, p);
    // Storage is row by row, so the translation sits at the end of each row, at 3, 7 and 11.
    EXPECT_FLOAT_EQ(m44[3], 1);
    EXPECT_FLOAT_EQ(m44[7], 2);
    EXPECT_FLOAT_EQ(m44[11], 3);
    EXPECT_FLOAT_EQ(m44[12], 0);
    EXPECT_FLOAT_EQ(m44[13], 0);
    EXPECT_FLOAT_EQ(m44[14], 0);
    EXPECT_FLOAT_EQ(m44[15], 1);
    EXPECT_NEAR(m44[1], -1, 1e-6);  // row 0: (cos, -sin, 0)

    // A 2 x 2 target is not a supported shape, and the buffer must stay as it was.
    float m22[4] = {9, 9, 9, 9};
    poseToMat(m22, 2, 2, p);
    for (float v : m22) EXPECT_EQ(v, 9);

    // The 1 x 6 shape holds the rotation vector followed by the position.
    float m16[6];
    poseToMat(m16, 1, 6, p);
    EXPECT_NEAR(m16[0], 0, 1e-6);
    EXPECT_NEAR(m16[1], 0, 1e-6);
    EXPECT_NEAR(m16[2], kPi / 2, 1e-6);
    EXPECT_EQ(m16[3], 1);
    EXPECT_EQ(m16[5], 3);
}

TEST(RotationTest, HsvToRgb) {
    struct Case {
        Vec3 hsv;
        int r, g, b;
    };
    // Hue is in radians, with 2 pi / 3 for green. Values outside the circle are not wrapped: 7
    // would wrap to about 0.72, an orange, but gives pure red. Without saturation the hue is
    // irrelevant, and 0.5 * 255 = 127.5 rounds up to 128.
    const Case cases[] = {
        {Vec3(0, 1, 1), 255, 0, 0},       {Vec3(2.5, 0, 0.5), 128, 128, 128},
        {Vec3(-0.1, 1, 1), 255, 0, 0},    {Vec3(7, 1, 1), 255, 0, 0},
        {Vec3(0, 0, 0.8), 204, 204, 204}, {Vec3(kPi * 2 / 3, 1, 1), 0, 255, 0},
    };
    for (const Case& c : cases) {
        Col3 out;
        hsvToRgb(c.hsv, out);
        EXPECT_EQ(int(out.r), c.r) << c.hsv.x;
        EXPECT_EQ(int(out.g), c.g) << c.hsv.x;
        EXPECT_EQ(int(out.b), c.b) << c.hsv.x;
    }
}

TEST(RotationTest, CmpMaterialColourBoundIsFixed) {
    Material a{0.5f, 0.5f, 0.5f, 1, {0, 0, 0, 0, 0}};
    Material b = a;
    // A colour difference of 1e-5 counts even with a tolerance of 1.0; only params follow the
    // tolerance passed in.
    b.g += 1e-5f;
    EXPECT_FALSE(cmpMaterial(a, b, 1.0));
    b = a;
    b.params[2] = 0.5f;
    EXPECT_TRUE(cmpMaterial(a, b, 1.0));
    EXPECT_FALSE(cmpMaterial(a, b, 0.1));
}

TEST(RotationTest, PointSegmentDistance) {
    const float seg[4] = {0, 0, 10, 0};
    struct Case {
        float p[2];
        double d;
    };
    // (5, 3) projects inside the segment. (-3, 4) and (13, 4) project beyond its ends, so the
    // distance is to the end point: sides 3 and 4 give 5.
    const Case cases[] = {{{5, 3}, 3}, {{-3, 4}, 5}, {{13, 4}, 5}, {{0, 0}, 0}};
    for (const Case& c : cases) EXPECT_NEAR(pointSegmentDistance2D(c.p, seg), c.d, 1e-6);
    const float dot[4] = {2, 2, 2, 2};
    const float p[2] = {5, 6};
    // A segment of length zero acts as a point; the offset (3, 4) again gives 5.
    EXPECT_NEAR(pointSegmentDistance2D(p, dot), 5, 1e-6);
}
