// The cut tool's screen-space pieces without the editor window: stroke
// densifying, the wheel radius, reading depth back as eye-space depth, and
// the voxel test against synthetic masks and occluder depths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/EditState.h"
#include "support/GlContext.h"
#include "support/ToolDriver.h"
#include "unit/ScreenStroke.h"
#include "unit/UnitCut.h"

namespace {

zq::Mem1<zq::Vec3> points(const std::vector<zq::Vec3>& v) {
    zq::Mem1<zq::Vec3> m;
    for (const zq::Vec3& p : v) m.append(&p, 1);
    return m;
}

}  // namespace

TEST(UnitCutTest, DensifyPutsAPointEveryPixel) {
    EXPECT_EQ(densifyStroke(points({})).count(), 0);
    const zq::Mem1<zq::Vec3> one = densifyStroke(points({zq::Vec3(5, 6, 10)}));
    ASSERT_EQ(one.count(), 1);
    EXPECT_TRUE(zq::cmpVec(one.data[0], zq::Vec3(5, 6, 10), 1e-6));

    // 10 pixels: 0 .. 8 one pixel apart (then within 1.5 of the end), then the end.
    const zq::Mem1<zq::Vec3> line = densifyStroke(points({zq::Vec3(0, 0, 10), zq::Vec3(6, 8, 20)}));
    ASSERT_EQ(line.count(), 10);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(line.data[i].x, 0.6 * i, 1e-4) << i;
        EXPECT_NEAR(line.data[i].y, 0.8 * i, 1e-4) << i;
        EXPECT_NEAR(line.data[i].z, 10 + i, 1e-4) << "radius grows by (rb - ra) / L";
    }
    EXPECT_TRUE(zq::cmpVec(line.data[9], zq::Vec3(6, 8, 20), 1e-6));

    // A repeated point adds nothing; a short pair gives its first point.
    const zq::Mem1<zq::Vec3> steps =
        densifyStroke(points({zq::Vec3(1, 1, 8), zq::Vec3(1, 1, 8), zq::Vec3(2, 1, 8), zq::Vec3(5, 1, 8)}));
    ASSERT_EQ(steps.count(), 4);
    const float xs[4] = {1, 2, 3, 5};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(steps.data[i].x, xs[i], 1e-5) << i;
}

TEST(UnitCutTest, TheWheelStepsTheRadiusAndTapersALine) {
    struct Case {
        int from;
        double offset;
        int to;
    };
    const Case cases[] = {{10, 1, 14}, {10, -1, 6}, {6, -1, 6}, {38, 1, 40}, {40, 3, 40},
                          {10, 0.5, 12}, {10, -0.375, 9}, {10, 0.375, 12}};
    const float cursor[2] = {50, 60};
    for (const Case& c : cases) {
        ScreenStroke s;
        s.radius = c.from;
        s.scroll(c.offset, cursor, false, false);
        EXPECT_EQ(s.radius, c.to) << c.from << " " << c.offset;
    }
    // A right-button line: its end moves to the cursor with the new radius.
    ScreenStroke s;
    const float a[2] = {1, 2};
    s.append(a);
    s.append(a);
    s.scroll(1, cursor, false, true);
    ASSERT_EQ(s.count(), 2);
    EXPECT_TRUE(zq::cmpVec(s.points.data[0], zq::Vec3(1, 2, 10), 1e-6));
    EXPECT_TRUE(zq::cmpVec(s.points.data[1], zq::Vec3(50, 60, 14), 1e-6));
    s.scroll(1, a, true, true);  // both buttons: the line stays
    EXPECT_TRUE(zq::cmpVec(s.points.data[1], zq::Vec3(50, 60, 14), 1e-6));
}

TEST(UnitCutTest, LinearDepthReadsRowsFromTheTop) {
    ZQ_REQUIRE_GL();
    zq::FrameBuffer target;
    const int size[2] = {8, 6};
    target.resize(size, 1);
    target.bind();
    glDepthMask(GL_TRUE);
    glClearDepth(1);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 8, 2);  // the bottom two rows of the picture
    glClearDepth(0.5);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearDepth(1);
    target.unbind();
    zq::Mem2<float> out(8, 6);
    linearDepth(target, out, true, 1, 10000);
    EXPECT_EQ(out.data[3], 0) << "the far plane reads as no surface";
    EXPECT_NEAR(out.data[3 + 5 * 8], 10000 / 5000.5, 1e-3) << "perspective: near far / (far - d (far - near))";
    linearDepth(target, out, false, 1, 10000);
    EXPECT_NEAR(out.data[4 * 8], 1 + 0.5 * 9999, 0.5) << "orthographic: near + d (far - near)";
    EXPECT_EQ(out.data[3 * 8], 0);
    zq::FrameBuffer empty;
    linearDepth(empty, out, true, 1, 10000);  // nothing to read
}

namespace {

// An 8^3 layer, full, seen straight along +Z from 100 units away by a
// 100 x 100 camera: orthographic at 4 pixels per voxel, voxel x centred on
// pixel 36 + 4x (x = 0 .. 7), y likewise.
class CutVoxels : public ::testing::Test {
protected:
    void SetUp() override {
        resetUnitHistory(unitHistory);
        Unit& u = currentUnit();
        Model& m = *u.currentLayer();
        const int size[3] = {8, 8, 8};
        m.clear(size);
        fillBox(u, {0, 0, 0, 8, 8, 8}, 127, 0, 0);
        cam = {1, 100, 100, 4, 4, 50, 50, {}};
        pose = {{0, 0, 0, 1}, zq::Vec3(0, 0, 100)};
        mask.resize(100, 100, nullptr);
        mask.fillZero();
        depth.resize(100, 100, nullptr);
        depth.fillZero();
    }
    void TearDown() override { resetUnitHistory(unitHistory); }
    bool cut(int mirror = 0, bool perspective = false) {
        return UnitCut::cutVoxels(currentUnit(), cam, pose, mask, depth, perspective, mirror);
    }
    void maskColumns(int from, int to) {
        for (int y = 0; y < 100; ++y)
            for (int x = from; x < to; ++x) mask.data[x + 100 * y] = 255;
    }
    static bool solid(int x, int y, int z) {
        const Model& m = *currentUnit().currentLayer();
        return m.state.data[m.index(x, y, z)] >= 1;
    }
    static int solidVoxels() { return support::solidVoxels(*currentUnit().currentLayer()); }
    zq::CamParam cam;
    zq::Pose pose;
    zq::Mem2<unsigned char> mask;
    zq::Mem2<float> depth;
};

}  // namespace

TEST_F(CutVoxels, AStrokeCutsThroughTheWholeDepth) {
    EXPECT_FALSE(cut()) << "an empty mask";
    EXPECT_EQ(solidVoxels(), 512);
    // Pixels 0 .. 49: the centres of x = 0 .. 3 (pixels 36 .. 48) lie under
    // it; x = 3's square (44 .. 52) is more than half under, x = 4's (48 .. 56) not.
    maskColumns(0, 50);
    EXPECT_TRUE(cut());
    for (int z = 0; z < 8; ++z) {
        EXPECT_FALSE(solid(3, 5, z)) << z;
        EXPECT_TRUE(solid(4, 5, z)) << z;
    }
    EXPECT_EQ(solidVoxels(), 256);
}

TEST_F(CutVoxels, TheRimNeedsMoreThanHalfTheSquare) {
    struct Case {
        int from, to;  // masked columns
        bool cutX4;    // voxel x = 4, centred on pixel 52, square 48 .. 56
    };
    const Case cases[] = {{48, 53, true}, {48, 52, false}, {52, 53, false}, {0, 100, true}};
    for (const Case& c : cases) {
        SetUp();
        maskColumns(c.from, c.to);
        cut();
        EXPECT_EQ(!solid(4, 0, 0), c.cutX4) << c.from << ".." << c.to;
    }
}

TEST_F(CutVoxels, OccludersProtectWhatLiesBehindThem) {
    maskColumns(0, 100);
    // Another layer's surface at depth 100: voxels z = 4 .. 7 (depth 100.5 ..
    // 103.5) lie behind it.
    depth.fill(100.0f);
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x) depth.data[x + 100 * y] = 0;  // no surface on the right half
    EXPECT_TRUE(cut());
    EXPECT_FALSE(solid(1, 1, 3));
    EXPECT_TRUE(solid(1, 1, 4));
    EXPECT_FALSE(solid(6, 1, 7)) << "no occluder there";
}

TEST_F(CutVoxels, MirrorImagesAndPerspective) {
    maskColumns(0, 42);  // x = 0 and 1
    EXPECT_TRUE(cut(1));
    EXPECT_FALSE(solid(0, 2, 2));
    EXPECT_FALSE(solid(7, 2, 2)) << "the mirror image of x = 0";
    EXPECT_FALSE(solid(6, 2, 2));
    EXPECT_TRUE(solid(5, 2, 2));

    // In perspective a voxel at depth about 100 is fx / Z = 4 pixels wide.
    SetUp();
    cam = {0, 100, 100, 400, 400, 50, 50, {}};
    maskColumns(0, 50);
    EXPECT_TRUE(cut(0, true));
    EXPECT_FALSE(solid(2, 4, 0));
    EXPECT_TRUE(solid(5, 4, 0));
    // Voxels behind the eye are skipped.
    SetUp();
    pose.pos = zq::Vec3(0, 0, -200);
    maskColumns(0, 100);
    EXPECT_FALSE(cut(0, true));
}
