// The box gizmo under an orthographic camera: arrow lengths, which arrow a
// cursor picks, drags by whole voxels along the picked axis, and the box
// rules shared by the primitive and select tools.
#include <gtest/gtest.h>

#include <cmath>

#include "unit/BoxGizmo.h"

namespace {

// Orthographic, f pixels per voxel, layer x right and y down on screen, z at the viewer.
zq::CamParam camera(float f) { return zq::CamParam{1, 200, 200, f, f, 100, 100, {}}; }

zq::Mat facingZ() {
    zq::Mat m = zq::eyeMat(4, 4);
    m(2, 3) = 100;
    return m;
}

double length(const zq::Line3& l) { return zq::normVec(zq::subVec(l.p[1], l.p[0])); }

}  // namespace

TEST(BoxGizmoTest, ArrowsHaveTheirVoxelLengthWithinSixtyToOneSixtyPixels) {
    struct Case {
        const char* what;
        IntBox box;
        double u;  // layer length drawn two pixels long
        double expected;
    } cases[] = {
        {"1^3: clamp(0.5, 2, 12) x 1.5", {0, 0, 0, 1, 1, 1}, 0.05, 3},
        {"sizes summing to 72: 18 voxels", {0, 0, 0, 24, 24, 24}, 0.4, 18},
        {"sizes summing to more still 18", {0, 0, 0, 48, 48, 48}, 0.4, 18},
        {"7^3 divides as a float: 5.25", {0, 0, 0, 7, 7, 7}, 0.1, 5.25},
        {"too long on screen: 160 pixels", {0, 0, 0, 7, 7, 7}, 0.05, 80 * 0.05},
        {"too short on screen: 60 pixels", {0, 0, 0, 1, 1, 1}, 2, 30 * 2},
    };
    for (const Case& c : cases) {
        const zq::Line3 l = BoxGizmo::handleEnds(c.box, 1, 1, c.u);
        EXPECT_NEAR(length(l), c.expected, 1e-4) << c.what;
        EXPECT_FLOAT_EQ(l.p[0].y, float(c.box[1] + (c.box[4] - 1) * 0.5)) << c.what << ": from the centre";
        EXPECT_GT(l.p[1].y, l.p[0].y) << c.what << ": along +Y";
    }
}

TEST(BoxGizmoTest, PickTakesTheNearestArrowWithinEightPixels) {
    // 40 px per voxel: the 1^3 box's arrows are 3 voxels, 120 px, from (100, 100).
    struct Case {
        const char* what;
        float cursor[2];
        int expected;
    } cases[] = {
        {"7.99 px from X", {150, 107.99f}, 0},
        {"exactly 8 px picks nothing", {150, 108}, -1},
        {"on Y", {100, 180}, 1},
        {"beyond the tip", {230, 100}, -1},
        {"a tie goes to the lower axis", {104, 104}, 0},
    };
    for (const Case& c : cases) {
        BoxGizmo g;
        g.begin(camera(40), facingZ(), {0, 0, 0, 1, 1, 1}, 1.0);
        EXPECT_EQ(g.pick(c.cursor), c.expected) << c.what;
        EXPECT_EQ(g.handle, c.expected) << c.what;
        EXPECT_EQ(g.active, c.expected >= 0 ? 1 : 0) << c.what;
    }
}

TEST(BoxGizmoTest, AnArrowSeenEndOnCannotBePicked) {
    // Layer x runs at the viewer; layer z runs to the right.
    zq::Mat m(4, 4);
    const float rows[16] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 100, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) m.data[i] = rows[i];
    BoxGizmo g;
    g.begin(camera(40), m, {0, 0, 0, 1, 1, 1}, 1.0);
    const float atOrigin[2] = {100, 100};
    EXPECT_EQ(g.pick(atOrigin), 1) << "X would win the tie at its origin; it is skipped";
    const float onZ[2] = {200, 101};
    EXPECT_EQ(g.pick(onZ), 2);
}

TEST(BoxGizmoTest, DragsMoveByWholeVoxelsFromTheStart) {
    // X arrow of the box at x = 10: 3 voxels drawn 120 px long from (500, 100);
    // pressed 40 px along it.
    struct Case {
        const char* what;
        float to[2];
        int expectedX;
    } cases[] = {
        {"half the arrow: 1.5 voxels, rounded away", {600, 101}, 12},
        {"-0.5 voxels moves by -1", {520, 101}, 9},
        {"0.49 voxels moves nothing", {559.6f, 101}, 10},
        {"across the arrow moves nothing", {540, 161}, 10},
        {"back at the start", {540, 101}, 10},
    };
    BoxGizmo g;
    g.begin(camera(40), facingZ(), {10, 0, 5, 1, 1, 3}, 1.0);
    const float press[2] = {540, 101};
    ASSERT_EQ(g.pick(press), 0);
    for (const Case& c : cases) {
        g.dragBox(c.to);
        EXPECT_EQ(g.box[0], c.expectedX) << c.what;
        const IntBox rest = {g.box[0], 0, 5, 1, 1, 3};
        EXPECT_EQ(g.box, rest) << c.what << ": the other fields stay";
    }
    g.clear();
    g.dragBox(cases[0].to);
    EXPECT_EQ(g.box[0], 10) << "no drag without a handle";
}

TEST(BoxGizmoTest, BoxesKeepAVoxelInTheLayer) {
    const int L[3] = {48, 48, 48};
    struct Case {
        const char* what;
        IntBox in, expected;
    } cases[] = {
        {"inside stays", {3, 4, 5, 6, 7, 8}, {3, 4, 5, 6, 7, 8}},
        {"far beyond the high side", {60, 47, 100, 2, 2, 2}, {47, 47, 47, 2, 2, 2}},
        {"far beyond the low side", {-60, -1, -9, 4, 4, 4}, {-3, -1, -3, 4, 4, 4}},
        {"too large shrinks about its centre", {-10, 0, 0, 100, 1, 1}, {16, 0, 0, 48, 1, 1}},
        {"empty sizes become 1", {5, 5, 5, 0, -3, 1}, {5, 3, 5, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        IntBox b = c.in;
        keepBoxInLayer(b, L);
        EXPECT_EQ(b, c.expected) << c.what;
    }
    EXPECT_EQ(roundToCell(zq::Vec3(0.5, -0.5, 2.49)), (IntBox{1, -1, 2, 1, 1, 1}));
}
