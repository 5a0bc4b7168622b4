// Cursor picking on synthetic depth buffers, the drag latch, and the brush
// cells of strokes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/EditState.h"
#include "app/ViewGesture.h"
#include "unit/UnitPickState.h"

namespace {

// The camera looks along +z at a 48^3 layer centred on the origin, 100 units
// away: voxel (x, y, z) sits at camera (x - 23.5, y - 23.5, z + 76.5).
constexpr int kW = 400, kH = 300;
// The focal length is 540 pixels and the optical centre (199.5, 149.5), halfway between the first
// and last pixel centres.
constexpr double kF = 1.8 * 300, kCx = (kW - 1) / 2.0, kCy = (kH - 1) / 2.0;

// A pick state with a hand-made layer and two depth buffers of constant value. The depths are not
// computed from the voxels, so a test has to set a depth that matches the voxels it places, or
// leave them apart to see which one decides.
struct Scene {
    UnitPickState pick;
    std::shared_ptr<Model> layer = std::make_shared<Model>();
    double voxelDepth = 0;  // depth of every voxel-buffer pixel (0: none)
    double wallDepth = 124;

    // An unrotated camera 100 units away. The same layer is both the current one and the only
    // entry of the list.
    Scene() {
        pick.view.rot = {0, 0, 0, 1};
        pick.view.pos = zq::Vec3(0, 0, 100);
        pick.view.perspective = true;
        pick.layer = layer;
        pick.layers = zq::Mem1<std::shared_ptr<Model>>(1);
        pick.layers.data[0] = layer;
    }
    void set(int x, int y, int z, short colour) {
        const int i = layer->index(x, y, z);
        layer->state.data[i] = 127;
        layer->color.data[i] = colour;
    }
    // The cursor over the centre of voxel column (x, y) at camera depth d.
    static void cursorAt(double x, double y, double d, float out[2]) {
        // Column (30, 12) at depth 86 gives 199.5 + 540 * 6.5 / 86 = 240.3 across and 149.5 - 540
        // * 11.5 / 86 = 77.3 down. The depth matters: the same column at another depth falls on
        // another pixel.
        out[0] = float(kCx + kF * (x - 23.5) / d);
        out[1] = float(kCy + kF * (y - 23.5) / d);
    }
    void pickAt(const float cursor[2]) {
        PickDepths d;
        d.width = kW;
        d.height = kH;
        const double v = voxelDepth, w = wallDepth;
        // The depths are captured by value, so the functions do not depend on the scene while the
        // pick runs.
        d.voxel = [v](int, int) { return v; };
        d.wall = [w](int, int) { return w; };
        pick.pickWithDepths(cursor, d);
    }
};

void expectVec(const zq::Vec3& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-4) << what;
    EXPECT_NEAR(v.y, y, 1e-4) << what;
    EXPECT_NEAR(v.z, z, 1e-4) << what;
}

}  // namespace

TEST(UnitPickStateTest, AFaceSeenStraightOn) {
    Scene s;
    // A slab at z = 10..13; its front face z = 9.5 lies at depth 86.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            for (int z = 10; z < 14; ++z) s.set(x, y, z, 5);
    // Depth is z + 76.5, and the front face is half a cell before the centre of voxel 10: 9.5 +
    // 76.5 = 86.
    s.voxelDepth = 86;
    float cursor[2];
    Scene::cursorAt(30, 12, 86, cursor);
    s.pickAt(cursor);
    const UnitPick& h = s.pick.hover;
    EXPECT_EQ(h.valid, 1);
    EXPECT_EQ(h.kind, 1);
    expectVec(h.hitCell, 30, 12, 10, "the voxel hit");
    expectVec(h.emptyCell, 30, 12, 9, "its neighbour towards the eye");
    // The camera looks along +z, so the face it sees points to -z, and the empty cell is hitCell
    // plus this normal.
    expectVec(h.normal, 0, 0, -1, "the face's outward axis");
    EXPECT_EQ(h.colour, 5);
    EXPECT_NEAR(h.viewPoint.z, 86, 1e-9);
}

TEST(UnitPickStateTest, ColoursAreComparedByFullIndex) {
    struct Case {
        short colour;
        int picked;
    };
    // 261 and 383 have the low bytes 5 and 127, so a comparison on 8 bits would wrongly find
    // palette colours. From 128 on, the pick reports -1 as the colour but still counts as a voxel
    // hit.
    const Case cases[] = {{5, 5}, {127, 127}, {128, -1}, {256 + 5, -1}, {383, -1}};
    for (const Case& c : cases) {
        Scene s;
        for (int y = 10; y < 14; ++y)
            for (int x = 28; x < 33; ++x) s.set(x, y, 10, c.colour);
        s.voxelDepth = 86;
        float cursor[2];
        Scene::cursorAt(30, 12, 86, cursor);
        s.pickAt(cursor);
        EXPECT_EQ(s.pick.hover.kind, 1) << c.colour;
        EXPECT_EQ(s.pick.hover.colour, c.picked) << c.colour;
    }
}

TEST(UnitPickStateTest, KindsFromTheTwoDepths) {
    struct Case {
        const char* what;
        double voxel, wall;
        int kind;
    };
    // A depth of 0 means that nothing was drawn there. The wall is the far side of the layer, 47.5
    // + 76.5 = 124, and on equal depths the voxel wins.
    const Case cases[] = {
        {"voxel in front of the wall", 86, 124, 1},
        {"voxel exactly at the wall counts as a voxel", 124, 124, 1},
        {"only the wall", 0, 124, 2},
        {"only a voxel", 86, 0, 1},
        {"nothing", 0, 0, 0},
    };
    for (const Case& c : cases) {
        Scene s;
        // The voxels stay at z = 10 in all five cases; only the depths change, so the kind must
        // come from these.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) s.set(x, y, 10, 1);
        s.voxelDepth = c.voxel;
        s.wallDepth = c.wall;
        float cursor[2];
        Scene::cursorAt(30, 12, 86, cursor);
        s.pickAt(cursor);
        EXPECT_EQ(s.pick.hover.kind, c.kind) << c.what;
        EXPECT_EQ(s.pick.hover.valid, c.kind != 0) << c.what;
    }
}

TEST(UnitPickStateTest, EmptySpaceGivesTheFarWall) {
    Scene s;
    s.voxelDepth = 0;
    s.wallDepth = 124;  // the far wall z = 47.5
    float cursor[2];
    // Aimed with the wall's depth, since the pixel for column (30, 12) is different at depth 86.
    Scene::cursorAt(30, 12, 124, cursor);
    s.pickAt(cursor);
    const UnitPick& h = s.pick.hover;
    EXPECT_EQ(h.kind, 2);
    expectVec(h.hitCell, 30, 12, 47, "the cell at the wall");
    EXPECT_EQ(h.colour, -1);
    // Outside the view and before any pick render: nothing.
    const float outside[2] = {-5, 10};
    s.pickAt(outside);
    EXPECT_EQ(s.pick.hover.kind, 0);
    // A default PickDepths stands for the time before the first render. The cursor is a good one
    // here, so the missing buffers alone make the pick invalid.
    PickDepths none;
    s.pick.pickWithDepths(cursor, none);
    EXPECT_EQ(s.pick.hover.valid, 0);
    EXPECT_EQ(s.pick.hover.colour, -1);
}

TEST(UnitPickStateTest, OnlyTheCentreSampleDecidesAVoxelHit) {
    Scene s;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) s.set(x, y, 10, 1);
    float cursor[2];
    Scene::cursorAt(30, 12, 86, cursor);
    // The nearest whole pixel, (240, 77) for this cursor, which is the centre sample.
    const int u = int(cursor[0] + 0.5), v = int(cursor[1] + 0.5);
    PickDepths d;
    d.width = kW;
    d.height = kH;
    d.wall = [](int, int) { return 124.0; };
    // A silhouette: the centre misses, a sample two pixels away hits.
    d.voxel = [u, v](int x, int y) { return x == u && y == v ? 0.0 : 86.0; };
    // The neighbours see the voxel at 86, yet the result is the wall: a cursor just outside an
    // outline must not pick the object beside it.
    s.pick.pickWithDepths(cursor, d);
    EXPECT_EQ(s.pick.hover.kind, 2);
    // The centre hits: the nearest of the five samples gives the depth.
    d.voxel = [u, v](int x, int y) { return x == u + 2 && y == v ? 80.0 : 86.0; };
    s.pick.pickWithDepths(cursor, d);
    EXPECT_EQ(s.pick.hover.kind, 1);
    // The centre only decides that there is a hit. The depth is the smallest of the samples, here
    // 80 from the pixel two to the right, not the centre's 86.
    EXPECT_NEAR(s.pick.hover.viewPoint.z, 80, 1e-9);
}

TEST(UnitPickStateTest, LinearDepth) {
    EXPECT_EQ(linearPickDepth(1.0, true, 1, 10000), 0) << "a cleared buffer";
    // With near 1 and far 10000, a perspective value of 0.5 gives 10000 / (10000 - 0.5 * 9999) =
    // 1.9998, so half the buffer's range lies within two units of the eye.
    EXPECT_NEAR(linearPickDepth(0.5, true, 1, 10000), 1.9998, 1e-3);
    // Without perspective the depth is linear: 1 + 0.5 * 9999 = 5000.5.
    EXPECT_NEAR(linearPickDepth(0.5, false, 1, 10000), 5000.5, 1e-6);
    EXPECT_EQ(linearPickDepth(-0.1, false, 1, 10000), 0) << "in front of the near plane";
}

TEST(UnitPickStateTest, PressRecordOfLeftAndRightPressesAndItsDistance) {
    UnitPickState p;
    // A negative distance means that there is none to measure, which a caller can tell from 0, the
    // pointer resting on the press point.
    EXPECT_LT(p.pressDistance(), 0) << "both records invalid";
    p.hover.valid = 1;
    p.hover.viewPoint = zq::Vec3(0, 0, 50);
    // Only buttons 0 and 1 leave a record; a middle press must not become the start of a stroke.
    EXPECT_FALSE(p.takePress(2)) << "a middle press keeps no record";
    EXPECT_LT(p.pressDistance(), 0) << "press invalid";
    EXPECT_TRUE(p.takePress(1));
    EXPECT_EQ(p.pressDistance(), 0);
    p.hover.viewPoint = zq::Vec3(0.3, 0.4, 50);
    // The square root of 0.09 + 0.16 is 0.5.
    EXPECT_NEAR(p.pressDistance(), 0.5, 1e-6) << "camera-space distance";
    zq::Vec3 point;
    ASSERT_TRUE(p.hoverPoint(&point));
    EXPECT_EQ(point.x, 0.3f);
    p.hover.valid = 0;
    // The press record is still valid here, but a distance needs both ends, so leaving the model
    // gives no old value.
    EXPECT_LT(p.pressDistance(), 0) << "hover invalid, even with a button held";
    EXPECT_FALSE(p.hoverPoint(&point));
    p.clearPress();
    EXPECT_FALSE(p.press.valid);
}

TEST(UnitPickStateTest, DragLatchWithTheToolsThreshold) {
    // A drag begins beyond half of this value, so the limit in this test is 0.5.
    struct Brush : CoreIF {
        double dragThreshold() const override { return 1; }
    } tool;
    UnitPickState p;
    p.hover.valid = 1;
    p.hover.viewPoint = zq::Vec3(0, 0, 50);
    // From here on the gesture refers to p: dragButton() takes no argument but follows the changes
    // made to p.hover. endPress() must therefore run before p and tool go out of scope.
    ViewGesture::takePress(p, 0, &tool);
    p.hover.viewPoint = zq::Vec3(0.4, 0, 50);
    EXPECT_EQ(ViewGesture::dragButton(), -1) << "0.4 is not beyond half of 1";
    p.hover.viewPoint = zq::Vec3(0.6, 0, 50);
    EXPECT_EQ(ViewGesture::dragButton(), 0) << "0.6 is";
    p.hover.viewPoint = p.press.viewPoint;
    // Distance 0 again. Once a drag has begun, it must not turn back into a click when the pointer
    // returns to its start.
    EXPECT_EQ(ViewGesture::dragButton(), 0) << "the latch holds";
    ViewGesture::endPress();
    EXPECT_FALSE(p.press.valid) << "the press record ends with the press";
    EXPECT_EQ(ViewGesture::dragButton(), -1);
    EXPECT_EQ(ViewGesture::pressedButton(), -1);
}

namespace {

// Turns the cells into nested integer vectors, which GoogleTest can compare and print whole when a
// case fails.
std::vector<std::vector<int>> cellsOf(const zq::Mem1<zq::Vec3>& cells) {
    std::vector<std::vector<int>> out;
    for (int i = 0; i < cells.count(); ++i)
        out.push_back({int(cells.data[i].x), int(cells.data[i].y), int(cells.data[i].z)});
    return out;
}

// The hit cell and the empty cell are the same at both ends, so the result does not depend on
// which of the two a call asks for.
UnitPickState stroke(const zq::Vec3& from, const zq::Vec3& to) {
    UnitPickState p;
    p.press.valid = p.hover.valid = 1;
    p.press.hitCell = p.press.emptyCell = from;
    p.hover.hitCell = p.hover.emptyCell = to;
    return p;
}

}  // namespace

TEST(UnitPickStateTest, StrokeCells) {
    // The cells are limited by the current layer, which is global, so its size has to be known
    // before the table below can hold.
    resetUnitHistory(unitHistory);  // a 48^3 current layer
    struct Case {
        const char* what;
        zq::Vec3 from, to;
        int brush;
        std::vector<std::vector<int>> cells;
    };
    // Results are in brush cells, the voxel cell divided by the brush size and rounded down: 4 and
    // 5 both give 2 at brush 2, and 13 gives 3 at brush 4. The longest axis advances by one and
    // the others are rounded: y is 1/3, then 2/3, so it steps at x = 2. A target of 60 is cut to
    // 47.
    const Case cases[] = {
        {"one brush cell", zq::Vec3(4, 4, 4), zq::Vec3(5, 5, 5), 2, {{2, 2, 2}}},
        {"a diagonal move of (3, 1, 0)", zq::Vec3(0, 0, 0), zq::Vec3(3, 1, 0), 1,
         {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}},
        {"backwards along z", zq::Vec3(2, 2, 6), zq::Vec3(2, 2, 3), 1, {{2, 2, 6}, {2, 2, 5}, {2, 2, 4}, {2, 2, 3}}},
        {"clamped into the layer", zq::Vec3(46, 0, 0), zq::Vec3(60, 0, 0), 1, {{46, 0, 0}, {47, 0, 0}}},
        {"brush 4", zq::Vec3(0, 0, 0), zq::Vec3(13, 0, 0), 4, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
    };
    for (const Case& c : cases) {
        const UnitPickState p = stroke(c.from, c.to);
        EXPECT_EQ(cellsOf(p.strokeCells(true, c.brush)), c.cells) << c.what;
    }
    UnitPickState none;
    // With neither a press nor a hover there is no stroke, and the result is empty rather than a
    // cell at the origin.
    EXPECT_EQ(none.strokeCells(true, 1).count(), 0);
    EXPECT_EQ(none.lineCells(true, 2), (IntBox{0, 0, 0, 0, 0, 0}));
}

TEST(UnitPickStateTest, LineCellsSpanTheBrushCubes) {
    resetUnitHistory(unitHistory);
    const UnitPickState p = stroke(zq::Vec3(0, 0, 0), zq::Vec3(4, 0, 2));  // cells (0,0,0) .. (2,0,1) at brush 2
    // The upper ends are exclusive and cover the whole last cube: brush cell (2, 0, 1) starts at
    // (4, 0, 2) and ends at (6, 2, 4). At brush 1 the last cell (4, 0, 2) ends at (5, 1, 3).
    EXPECT_EQ(p.lineCells(false, 2), (IntBox{0, 0, 0, 6, 2, 4}));
    EXPECT_EQ(p.lineCells(false, 1), (IntBox{0, 0, 0, 5, 1, 3}));
}

TEST(UnitPickStateTest, NearCellsAndDominantAxisVector) {
    // Halfway on x: both neighbours are candidates, the one nearer to the previous cell wins.
    const zq::Vec3 a = UnitPickState::nearCells(zq::Vec3(3, 0, 0), zq::Vec3(2.5, 0.2, 0));
    EXPECT_EQ(a.x, 3);
    EXPECT_EQ(a.y, 0);
    const zq::Vec3 b = UnitPickState::nearCells(zq::Vec3(0, 0, 0), zq::Vec3(2.5, 0.6, 0));
    // The same 2.5 now goes to 2, because the previous cell lies at 0, while 0.6 is not halfway
    // and simply rounds to 1.
    EXPECT_EQ(b.x, 2);
    EXPECT_EQ(b.y, 1);
    expectVec(dominantAxisVector(zq::Vec3(0, 0, 0)), 0, 0, 0, "zero");
    // The largest component by size decides the axis and its sign is kept, so -0.4 on y gives -1.
    expectVec(dominantAxisVector(zq::Vec3(0.3, -0.4, 0.1)), 0, -1, 0, "y");
    expectVec(dominantAxisVector(zq::Vec3(-0.4, 0.4, 0.4)), -1, 0, 0, "a tie keeps x");
    expectVec(dominantAxisVector(zq::Vec3(0.1, 0.1, 0.2)), 0, 0, 1, "z strictly largest");
}
