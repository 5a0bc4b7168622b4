// The primitive tool's shapes and boxes without a window: voxelized cubes,
// spheres and cylinders, "inverse", mirror images and mix colours, the
// default box size, placing a box near a layer edge, and the wheel.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

#include "support/VoxelCount.h"
#include "unit/BoxGizmo.h"
#include "unit/UnitPrim.h"

namespace {

// Grids are cubic. Most tests use the default side of 48 and write their expected numbers for it,
// such as a mirror image of x at 47 - x.
std::unique_ptr<Model> emptyLayer(int s = 48) {
    auto m = std::make_unique<Model>();
    const int size[3] = {s, s, s};
    m->clear(size);
    return m;
}

// A voxel counts as solid from state 1 upwards. The index is not checked here, so the coordinates
// must lie inside the grid.
bool solidAt(const Model& m, int x, int y, int z) { return m.state.data[m.index(x, y, z)] >= 1; }

// The box holds the low corner first and then the sizes. In these tests kind 0 is the cube, 1 the
// sphere and 2 the cylinder, and an axis of 1 means Y.
PrimParams shape(int kind, IntBox box, int axis = 1) {
    PrimParams p;
    p.shape = kind;
    p.axis = axis;
    p.box = box;
    return p;
}

}  // namespace

TEST(UnitPrimTest, ShapesFillTheirBox) {
    Unit unit;
    unit.init();
    struct Case {
        const char* what;
        PrimParams params;
        // Number of solid voxels in a 48^3 layer. The cube gives 4 * 5 * 6 = 120. The box at 46
        // with size 4 covers 46 to 49 but only 46 and 47 exist, so 2 * 2 * 2 = 8 remain.
        int expected;
    } cases[] = {
        {"a 1^3 sphere is one voxel", shape(1, {5, 5, 5, 1, 1, 1}), 1},
        {"a sphere in 2^3 is all 8 voxels", shape(1, {5, 5, 5, 2, 2, 2}), 8},
        {"a cube fills its box", shape(0, {1, 2, 3, 4, 5, 6}), 120},
        {"an unknown shape is a cube", shape(7, {1, 2, 3, 4, 5, 6}), 120},
        {"a box over the edge is clipped", shape(0, {46, 46, 46, 4, 4, 4}), 8},
        {"a 16^3 sphere", shape(1, {8, 8, 8, 16, 16, 16}), 2176},
    };
    for (const Case& c : cases) {
        // Each case gets a new layer, so voxels of an earlier shape cannot add to the count.
        const auto m = emptyLayer();
        EXPECT_TRUE(UnitPrim::voxelize(*m, unit, c.params, 127, false, 0)) << c.what;
        EXPECT_EQ(support::solidVoxels(*m), c.expected) << c.what;
    }
}

TEST(UnitPrimTest, CylinderRowsAlongItsAxisAreFullAndItsSectionAnEllipse) {
    Unit unit;
    unit.init();
    const auto m = emptyLayer();
    // The section lies across X and Z with sizes 10 and 6, and the axis runs over the 4 voxels of
    // Y from 20 to 23.
    const PrimParams p = shape(2, {10, 20, 30, 10, 4, 6}, 1);
    UnitPrim::voxelize(*m, unit, p, 127, false, 0);
    int columns = 0;
    for (int z = 30; z < 36; ++z)
        for (int x = 10; x < 20; ++x) {
            // Measured from the middle of the voxel centres: 10 + 9 / 2 = 14.5 and 30 + 5 / 2 =
            // 32.5, with half sizes 5 and 3. The corner (10, 30) gives 0.81 + 0.69, more than 1,
            // so it stays empty.
            const double dx = (x - 14.5) / 5, dz = (z - 32.5) / 3;
            const bool inside = dx * dx + dz * dz <= 1;
            for (int y = 20; y < 24; ++y) ASSERT_EQ(solidAt(*m, x, y, z), inside) << x << " " << y << " " << z;
            columns += inside;
        }
    // The loop looks only inside the box. An equal total over the whole layer shows that nothing
    // was written outside it.
    EXPECT_EQ(support::solidVoxels(*m), columns * 4);
    // The ellipse's area is about 3.14 * 5 * 3 = 47. The upper bound of 60 is the full 10 x 6
    // rectangle, so a box passed off as a cylinder fails.
    EXPECT_GT(columns, 30);
    EXPECT_LT(columns, 60);
}

TEST(UnitPrimTest, InverseEmptiesTheSameVoxels) {
    Unit unit;
    unit.init();
    const auto m = emptyLayer();
    m->state.fill(127);
    m->color.fill(2);
    // The value -127 empties voxels where 127 fills them. The sphere is the one counted as 2176
    // above, so exactly that many must go from the full layer.
    UnitPrim::voxelize(*m, unit, shape(1, {8, 8, 8, 16, 16, 16}), -127, false, 0);
    EXPECT_EQ(support::solidVoxels(*m), 48 * 48 * 48 - 2176);
    EXPECT_FALSE(solidAt(*m, 16, 16, 16));
}

TEST(UnitPrimTest, ColoursMirrorsAndMixes) {
    Unit unit;
    unit.init();
    unit.colorIndex = 9;
    {
        const auto m = emptyLayer();
        UnitPrim::voxelize(*m, unit, shape(0, {1, 2, 3, 1, 1, 1}), 127, false, 1 | 4);
        EXPECT_EQ(support::solidVoxels(*m), 4) << "the voxel and its images across X, Z and both";
        // The image across both axes: x becomes 47 - 1 = 46, z becomes 47 - 3 = 44, and y stays 2
        // because its bit is not set.
        EXPECT_EQ(m->color.data[m->index(46, 2, 44)], 9);
    }
    {
        const auto m = emptyLayer();
        UnitPrim::voxelize(*m, unit, shape(0, {1, 2, 3, 1, 1, 1}), 127, true, 0);
        EXPECT_TRUE(solidAt(*m, 1, 2, 3));
        EXPECT_EQ(m->color.data[m->index(1, 2, 3)], 0) << "no colour: stored as 0";
    }
    {
        // Ordered mix of two sources: the pattern is anchored to the box.
        unit.colorMix.mode = 0;
        unit.colorMix.sources.clear();
        const short sources[2] = {4, 7};
        unit.colorMix.sources.append(sources, 2);
        unit.colorIndex = 1024;
        const auto a = emptyLayer(), b = emptyLayer();
        UnitPrim::voxelize(*a, unit, shape(0, {0, 0, 0, 2, 1, 1}), 127, false, 0);
        // The boxes start 5 apart, an odd distance. A pattern alternating from voxel to voxel but
        // tied to the layer would come out swapped here, and the two comparisons below would fail.
        UnitPrim::voxelize(*b, unit, shape(0, {5, 0, 0, 2, 1, 1}), 127, false, 0);
        EXPECT_NE(a->color.data[a->index(0, 0, 0)], a->color.data[a->index(1, 0, 0)]);
        EXPECT_EQ(a->color.data[a->index(0, 0, 0)], b->color.data[b->index(5, 0, 0)]);
        EXPECT_EQ(a->color.data[a->index(1, 0, 0)], b->color.data[b->index(6, 0, 0)]);
    }
}

TEST(UnitPrimTest, DefaultHalfFollowsTheLayerSize) {
    struct Case {
        int size[3];
        // The values fit a sixth of the smallest side, kept between 2 and 8: 30 gives 5, while 160
        // would give 26 and is held at 8.
        int expected;
    } cases[] = {{{48, 48, 48}, 8}, {{24, 24, 24}, 4}, {{8, 8, 8}, 2}, {{64, 96, 30}, 5}, {{160, 160, 160}, 8}};
    for (const Case& c : cases) EXPECT_EQ(UnitPrim::defaultHalfFor(c.size), c.expected) << c.size[0];
}

TEST(UnitPrimTest, PlacedBoxesStayWholeInTheLayer) {
    const int L[3] = {48, 48, 48};
    struct Case {
        const char* what;
        zq::Vec3 at;
        // The point is relative to the layer's centre, so the low corner is 24 + the rounded
        // coordinate - 8. For 2.5 that is 24 + 3 - 8 = 19. For 30 it would be 46, which is pulled
        // back to 48 - 16 = 32 so that the box keeps its full size.
        IntBox expected;
    } cases[] = {
        {"at the centre", zq::Vec3(0, 0, 0), {16, 16, 16, 16, 16, 16}},
        {"rounded half away", zq::Vec3(2.5, -2.5, 0.4), {19, 13, 16, 16, 16, 16}},
        {"flush against the edges", zq::Vec3(30, -100, 16.2), {32, 0, 32, 16, 16, 16}},
    };
    for (const Case& c : cases) EXPECT_EQ(UnitPrim::placeBox(c.at, L, 8), c.expected) << c.what;
}

TEST(UnitPrimTest, WheelGrowsAndShrinksEveryAxis) {
    struct Case {
        const char* what;
        IntBox box;
        double dy;
        // A step up moves the low corner by -1 and adds 2 to the size, so the box grows about its
        // centre. An axis of size 1 does not shrink, but size 2 reaches 0, so the result has to be
        // clamped before use.
        IntBox expected;
    } cases[] = {
        {"a notch up", {10, 10, 10, 4, 5, 1}, 1, {9, 9, 9, 6, 7, 3}},
        {"a notch down", {10, 10, 10, 4, 5, 3}, -1, {11, 11, 11, 2, 3, 1}},
        {"size 1 stays", {10, 10, 10, 1, 1, 1}, -1, {10, 10, 10, 1, 1, 1}},
        {"size 2 becomes 0 (the clamp makes it 1)", {10, 10, 10, 2, 2, 2}, -2, {11, 11, 11, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        IntBox b = c.box;
        UnitPrim::wheelBox(b, c.dy);
        EXPECT_EQ(b, c.expected) << c.what;
    }
}

// The panel's position and size fields of an axis, as typed (a digit a
// frame, so every prefix of a long number is taken on the way): the box
// they give, once kept within the layer. Numbers past the layer give what
// the layer's edge allows, never an overflowing sum.
TEST(UnitPrimTest, TypedPositionAndSizeKeepTheBoxInTheLayer) {
    const int L[3] = {48, 48, 48};
    struct Case {
        const char* what;
        int offset, half;
        // Size is twice the half, and position is 24 + offset - half: 24 + 0 - 8 = 16. Unlike
        // placeBox, a far offset may leave the box partly outside: 47 with size 2, or -1 with size
        // 2, still overlaps the layer by one voxel.
        int pos, size;  // after keepBoxInLayer
    } cases[] = {
        {"centred, half 8", 0, 8, 16, 16},
        {"half 0 is 1", 0, 0, 23, 2},
        {"ten nines typed into the size", 0, 1410065407, 0, 48},
        {"the largest size", 0, INT_MAX, 0, 48},
        {"the largest offset", INT_MAX, 1, 47, 2},
        {"the smallest offset", INT_MIN, 1, -1, 2},
        {"both at their largest", INT_MAX, INT_MAX, 47, 48},
    };
    for (const Case& c : cases) {
        IntBox box = {0, 0, 0, 1, 1, 1};
        // Only the X entries are filled in. The other two axes keep position 0 and size 1, which
        // already fit the layer.
        UnitPrim::boxFromFields(L[0], c.offset, c.half, box[0], box[3]);
        keepBoxInLayer(box, L);
        EXPECT_EQ(box[0], c.pos) << c.what;
        EXPECT_EQ(box[3], c.size) << c.what;
    }
}
