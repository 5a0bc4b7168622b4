// The select tool's geometry without a window: selections tightened to solid
// voxels, connected pieces, block bounds, and a floating block mirrored,
// turned, moved, cut out and clipped, with the footprint that outlines it.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "support/VoxelCount.h"
#include "unit/UnitSelect.h"

namespace {

// A null size gives the default grid, which the tests below take to be 48 on each side.
// Coordinates are used as indices unchecked, so they must lie inside it.
std::unique_ptr<Model> layerWith(std::initializer_list<std::array<int, 3>> voxels, short colour = 5) {
    auto m = std::make_unique<Model>();
    m->clear(nullptr);
    for (const auto& v : voxels) {
        m->state.data[m->index(v[0], v[1], v[2])] = 127;
        m->color.data[m->index(v[0], v[1], v[2])] = colour;
    }
    return m;
}

// The bounds test comes first, so a point outside the grid reads as empty and is never used as an
// index.
bool solidAt(const Model& m, int x, int y, int z) { return m.isInside(x, y, z) && m.state.data[m.index(x, y, z)] >= 1; }

// The floating box starts equal to the selection, which means no movement. Tests that move the
// block change floatBox afterwards. Angles are degrees about X, Y and Z.
SelectParams params(IntBox sel, std::array<int, 3> angle = {}, std::array<bool, 3> rev = {}) {
    SelectParams p;
    p.selBox = sel;
    p.floatBox = sel;
    p.angle = angle;
    p.rev = rev;
    return p;
}

}  // namespace

TEST(UnitSelectTest, SelectionsTightenToTheirSolidVoxels) {
    const auto m = layerWith({{3, 4, 5}, {6, 4, 9}, {40, 40, 40}});
    struct Case {
        const char* what;
        // Sizes count both end voxels: x from 3 to 6 is 4, y is 1, and z from 5 to 9 is 5. The
        // voxel at 40 lies outside the first box and must not widen it.
        IntBox box, expected;
    } cases[] = {
        {"a large box around two voxels", {0, 0, 0, 20, 20, 20}, {3, 4, 5, 4, 1, 5}},
        {"one voxel", {3, 4, 5, 1, 1, 1}, {3, 4, 5, 1, 1, 1}},
        {"partly outside the grid", {30, 30, 30, 40, 40, 40}, {40, 40, 40, 1, 1, 1}},
        {"no voxel inside: the zero box", {10, 10, 10, 5, 5, 5}, {0, 0, 0, 0, 0, 0}},
        {"all outside", {-9, -9, -9, 5, 5, 5}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(UnitSelect::solidBounds(*m, c.box), c.expected) << c.what;
    // Over the whole block the far voxel counts too: 40 - 3 + 1 = 38, then 37 and 36.
    EXPECT_EQ(UnitSelect::boundsOfBlock(*m), (IntBox{3, 4, 5, 38, 37, 36}));
    const auto empty = layerWith({});
    EXPECT_EQ(UnitSelect::boundsOfBlock(*empty), (IntBox{}));
}

TEST(UnitSelectTest, ARightClickTakesTheFaceConnectedPieceOfAnyColour) {
    auto m = layerWith({{10, 10, 10}, {11, 10, 10}, {11, 11, 10}, {11, 11, 11}, {12, 12, 12}, {20, 20, 20}});
    // This voxel is a link in the middle of the piece. A search that stopped at a change of colour
    // would end before it and return a 2 x 1 x 1 box.
    m->color.data[m->index(11, 11, 10)] = 9;
    struct Case {
        const char* what;
        std::array<int, 3> at;
        IntBox expected;
    } cases[] = {
        {"the piece; the corner neighbour stays out", {10, 10, 10}, {10, 10, 10, 2, 2, 2}},
        {"the corner neighbour alone", {12, 12, 12}, {12, 12, 12, 1, 1, 1}},
        {"an empty voxel: nothing", {0, 0, 0}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(UnitSelect::pieceBounds(*m, c.at.data()), c.expected) << c.what;
}

TEST(UnitSelectTest, QuarterTurnsPivotOnVoxelCentres) {
    struct Case {
        const char* what;
        SelectParams p;
        // About Z, +90 takes an offset (dx, dy) from the pivot to (-dy, dx). In the 4 x 4 case
        // (10, 10) is (-1.5, -1.5) from 11.5, which becomes (1.5, -1.5), or (13, 10). With sizes 3
        // and 4 the true centre (11, 11.5) would land voxels between cells, hence the whole-voxel
        // pivot. In the last case, turning about Y first would give (0, 0, 0).
        std::array<int, 3> from, to;
    } cases[] = {
        // 4 x 4 x 1: both sizes across Z even, pivot (11.5, 11.5).
        {"4x4 corner about Z", params({10, 10, 10, 4, 4, 1}, {0, 0, 90}), {10, 10, 10}, {13, 10, 10}},
        {"4x4 other corner", params({10, 10, 10, 4, 4, 1}, {0, 0, 90}), {13, 10, 10}, {13, 13, 10}},
        // 3 x 4 x 1: an odd size, pivot the voxel (11, 11).
        {"3x4 about Z", params({10, 10, 10, 3, 4, 1}, {0, 0, 90}), {10, 10, 10}, {12, 10, 10}},
        {"3x4 about Z, -90", params({10, 10, 10, 3, 4, 1}, {0, 0, -90}), {10, 10, 10}, {10, 12, 10}},
        {"180 about Y", params({10, 10, 10, 2, 1, 2}, {0, 180, 0}), {10, 10, 10}, {11, 10, 11}},
        {"90 about X", params({0, 0, 0, 1, 2, 2}, {90, 0, 0}), {0, 0, 0}, {0, 1, 0}},
        {"X, then Y", params({0, 0, 0, 2, 2, 2}, {90, 90, 0}), {0, 0, 0}, {0, 1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(UnitSelect::destination(c.p, c.from.data()), c.to) << c.what;
}

TEST(UnitSelectTest, BlocksAreMirroredThenTurnedThenMoved) {
    // One solid voxel at the low corner of a 3 x 4 x 1 selection.
    const auto block = layerWith({{10, 10, 10}});
    struct Case {
        const char* what;
        SelectParams p;
        // Where the voxel lands before the move is added. The last case fixes the order: turning
        // first gives (12, 10), which the mirror would bring back to (10, 10) instead of (12, 12).
        std::array<int, 3> lands;
    } cases[] = {
        {"as it was", params({10, 10, 10, 3, 4, 1}), {10, 10, 10}},
        {"turned", params({10, 10, 10, 3, 4, 1}, {0, 0, 90}), {12, 10, 10}},
        {"mirrored", params({10, 10, 10, 3, 4, 1}, {}, {true, false, false}), {12, 10, 10}},
        // Mirrored to (12, 10), which the turn takes to (12, 12).
        {"mirrored, then turned", params({10, 10, 10, 3, 4, 1}, {0, 0, 90}, {true, false, false}), {12, 12, 10}},
    };
    // Taken by value, because the floating box is changed for each case.
    for (Case c : cases) {
        // Only the difference between floatBox and selBox moves the block. The turn still pivots
        // within the selection, so the landing voxel is simply shifted by (20, 0, -3).
        c.p.floatBox[0] += 20;
        c.p.floatBox[2] -= 3;
        const auto target = layerWith({});
        EXPECT_TRUE(UnitSelect::transformBlock(*target, *block, c.p, 0)) << c.what;
        EXPECT_EQ(support::solidVoxels(*target), 1) << c.what;
        EXPECT_TRUE(solidAt(*target, c.lands[0] + 20, c.lands[1], c.lands[2] - 3)) << c.what << ": moved by (20, 0, -3)";
    }
}

TEST(UnitSelectTest, WritingABlockKeepsTheLayerAndClips) {
    // A 4 x 4 x 4 cube of colour 5 lifted from a layer that also holds a voxel of colour 8.
    auto block = layerWith({});
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) block->state.data[block->index(x, y, z)] = 127;
    block->color.fill(5);
    SelectParams p = params({0, 0, 0, 4, 4, 4});

    // The layer's own voxel lies inside the target range, x 8 to 11. The count therefore stays 64,
    // and the colour check below shows whose voxel won.
    auto layer = layerWith({{10, 1, 1}}, 8);
    p.floatBox = {8, 0, 0, 4, 4, 4};
    UnitSelect::transformBlock(*layer, *block, p, 0);
    EXPECT_EQ(support::solidVoxels(*layer), 64) << "pasted over the layer's own voxel";
    EXPECT_EQ(layer->color.data[layer->index(10, 1, 1)], 5);

    layer = layerWith({});
    // The block would cover x 46 to 49. Only 46 and 47 exist, so 2 * 4 * 4 = 32 voxels are left.
    p.floatBox = {46, 0, 0, 4, 4, 4};
    UnitSelect::transformBlock(*layer, *block, p, 0);
    EXPECT_EQ(support::solidVoxels(*layer), 32) << "the half beyond the layer is lost";

    layer = layerWith({});
    p.floatBox = {0, 0, 0, 4, 4, 4};
    // Mirror value 1 adds the image across X: x 0 to 3 also appears at 47 down to 44, without
    // overlap, so the count doubles.
    UnitSelect::transformBlock(*layer, *block, p, 1);
    EXPECT_EQ(support::solidVoxels(*layer), 128) << "with its mirror image across X";
    EXPECT_TRUE(solidAt(*layer, 47, 0, 0));

    layer = layerWith({});
    layer->state.fill(127);
    p.inverse = true;
    p.floatBox = {20, 20, 20, 4, 4, 4};
    UnitSelect::transformBlock(*layer, *block, p, 0);
    EXPECT_EQ(support::solidVoxels(*layer), 48 * 48 * 48 - 64) << "inverse cuts the shape out and adds nothing";
    EXPECT_FALSE(solidAt(*layer, 21, 22, 23));
}

TEST(UnitSelectTest, TheFootprintHoldsEveryDestination) {
    const int L[3] = {48, 48, 48};
    const SelectParams cases[] = {
        params({10, 10, 10, 3, 4, 1}, {0, 0, 90}),
        params({10, 12, 14, 5, 2, 7}, {90, -90, 180}, {true, false, true}),
        [] {
            SelectParams p = params({0, 0, 0, 6, 3, 2}, {0, 90, 0});
            // This box sticks out of the layer at high x and low y, so the result has to be
            // trimmed at both kinds of edge.
            p.floatBox = {44, -1, 3, 6, 3, 2};
            return p;
        }(),
    };
    for (const SelectParams& p : cases) {
        const IntBox& f = p.floatBox;
        // The expected box starts as the floating box's centre voxel, with halves rounded away
        // from zero, and then grows by the destination of each selected voxel. For the first case
        // the seed is (11, 12, 10).
        IntBox expected = {roundHalfAway(f[0] + (f[3] - 1) * 0.5), roundHalfAway(f[1] + (f[4] - 1) * 0.5),
                           roundHalfAway(f[2] + (f[5] - 1) * 0.5), 1, 1, 1};
        for (int z = p.selBox[2]; z < p.selBox[2] + p.selBox[5]; ++z)
            for (int y = p.selBox[1]; y < p.selBox[1] + p.selBox[4]; ++y)
                for (int x = p.selBox[0]; x < p.selBox[0] + p.selBox[3]; ++x) {
                    const int v[3] = {x, y, z};
                    const auto d = UnitSelect::destination(p, v);
                    expected = boxUnion(expected, {d[0], d[1], d[2], 1, 1, 1});
                }
        for (int a = 0; a < 3; ++a) {
            const int lo = std::max(expected[a], 0);
            // The far end needs the untrimmed start, so the size is written before the start is.
            // In y the third case runs from -1 with size 3: the far end is 2, the start becomes 0
            // and the size 2.
            expected[3 + a] = std::min(expected[a] + expected[3 + a], L[a]) - lo;
            expected[a] = lo;
        }
        EXPECT_EQ(UnitSelect::footprint(p, L), expected);
    }
}
