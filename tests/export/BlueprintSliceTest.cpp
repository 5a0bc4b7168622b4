#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "document/Unit.h"
#include "export/BlueprintSlice.h"
#include "support/ExportFixtures.h"

namespace {

struct Slices {
    zq::Mem1<zq::Mem2<zq::Col3>> images;
    zq::Mem1<zq::Mem2<int>> marks;
    zq::Mem1<zq::Col3> colours;
    zq::Mem1<int> counts;

    explicit Slices(const Unit& u) { EXPECT_TRUE(sliceBlueprintLayers(images, marks, colours, counts, u)); }
    int width() const { return images.data[0].dims[0]; }
    int height() const { return images.data[0].dims[1]; }
    int mark(int slice, int c, int r) const { return marks.data[slice].data[c + width() * r]; }
    zq::Col3 pixel(int slice, int c, int r) const { return images.data[slice].data[c + width() * r]; }
    // How many cells of a slice hold the mark.
    int countMarks(int slice, int value) const {
        int n = 0;
        for (int i = 0; i < marks.data[slice].count(); ++i) n += marks.data[slice].data[i] == value;
        return n;
    }
    std::vector<int> legendCounts() const { return std::vector<int>(counts.data, counts.data + counts.count()); }
};

bool white(const zq::Col3& c) { return c.r == 255 && c.g == 255 && c.b == 255; }

std::shared_ptr<Unit> unitWithBox(const int lo[3], const int hi[3], int colour) {
    auto u = std::make_shared<Unit>();
    support::fillBox(*u->layers.data[0], lo, hi, colour);
    return u;
}

TEST(BlueprintSliceTest, DefaultCube) {
    const int lo[3] = {16, 16, 16}, hi[3] = {31, 31, 31};
    auto u = unitWithBox(lo, hi, 0);
    const Slices s(*u);
    ASSERT_EQ(s.images.count(), 16);
    ASSERT_EQ(s.marks.count(), 16);
    EXPECT_EQ(s.width(), 16);
    EXPECT_EQ(s.height(), 16);
    for (int k = 0; k < 16; ++k) {
        const bool cap = k == 0 || k == 15;
        EXPECT_EQ(s.countMarks(k, 0), cap ? 256 : 60) << k;
        EXPECT_EQ(s.countMarks(k, -1), cap ? 0 : 196) << k;
        EXPECT_EQ(s.countMarks(k, -2), 0);
    }
    EXPECT_EQ(s.mark(5, 0, 0), 0);
    EXPECT_EQ(s.mark(5, 1, 1), -1);
    EXPECT_TRUE(white(s.pixel(5, 1, 1)));
    const zq::Col4 grey = u->paletteRGBA(0);
    EXPECT_EQ(s.pixel(5, 0, 0).r, grey.r);
    ASSERT_EQ(s.colours.count(), 1);
    EXPECT_EQ(s.colours.data[0].g, grey.g);
    EXPECT_EQ(s.legendCounts(), std::vector<int>{1352});
}

TEST(BlueprintSliceTest, EmptyUnitGivesOneBlankSlice) {
    Unit u;
    const Slices s(u);
    ASSERT_EQ(s.images.count(), 1);
    EXPECT_EQ(s.width(), 16);
    EXPECT_EQ(s.height(), 16);
    EXPECT_EQ(s.countMarks(0, -1), 256);
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(white(s.images.data[0].data[i]));
    EXPECT_EQ(s.colours.count(), 0);
    EXPECT_EQ(s.counts.count(), 0);
}

TEST(BlueprintSliceTest, CornerlessBlockHasOnePlainBlock) {
    const int lo[3] = {10, 10, 10}, hi[3] = {12, 12, 12};
    auto u = unitWithBox(lo, hi, 3);
    u->setPaletteRGBA(3, {255, 255, 255, 255});  // a white colour keeps its own entry
    Model& m = *u->layers.data[0];
    m.state.data[m.index(12, 12, 12)] = -127;
    const Slices s(*u);
    ASSERT_EQ(s.images.count(), 3);
    // The rectangle starts at the 16 x 16 square (16, 16) and grows to x, z = 10.
    EXPECT_EQ(s.width(), 22);
    EXPECT_EQ(s.mark(1, 1, 1), -2);
    EXPECT_TRUE(white(s.pixel(1, 1, 1)));
    EXPECT_EQ(s.mark(1, 0, 1), 3);
    EXPECT_TRUE(hasPlainBlocks(s.marks));
    ASSERT_EQ(s.colours.count(), 2);
    EXPECT_TRUE(white(s.colours.data[0]) && white(s.colours.data[1]));
    EXPECT_EQ(s.legendCounts(), (std::vector<int>{25, 1}));
}

TEST(BlueprintSliceTest, FullLayerShowsOnlyItsShell) {
    const int size[3] = {8, 8, 8}, lo[3] = {0, 0, 0}, hi[3] = {7, 7, 7};
    Unit u;
    u.layers.data[0]->clear(size);
    support::fillBox(*u.layers.data[0], lo, hi, 0);
    const Slices s(u);
    ASSERT_EQ(s.images.count(), 8);
    // The 16-wide rectangle starts at x = -4: columns 4 .. 11 are the grid.
    EXPECT_EQ(s.countMarks(0, 0), 64);
    EXPECT_EQ(s.countMarks(3, 0), 28);
    EXPECT_EQ(s.mark(3, 5, 5), -1);
    EXPECT_EQ(s.mark(3, 3, 5), -1) << "outside the grid";
    EXPECT_FALSE(hasPlainBlocks(s.marks));
    EXPECT_EQ(s.legendCounts(), std::vector<int>{8 * 8 * 8 - 6 * 6 * 6});
}

// Layers: hidden ones count, the earlier layer's colour wins, a solid voxel
// without a colour occupies but shows nothing, empty layers between shown
// ones stay, and equal colours share a legend entry.
TEST(BlueprintSliceTest, LayersAndColours) {
    Unit u;
    u.setPaletteRGBA(1, {200, 0, 0, 255});
    u.setPaletteRGBA(2, {200, 0, 0, 255});
    u.setPaletteRGBA(4, {0, 0, 200, 255});
    u.addLayer(-1);
    u.addLayer(-1);
    const int a[3] = {20, 5, 20}, b[3] = {21, 9, 20}, far[3] = {40, 5, 2};
    support::fillBox(*u.layers.data[0], a, a, 1);
    support::fillBox(*u.layers.data[1], a, a, 4);
    support::fillBox(*u.layers.data[1], far, far, 2);
    support::fillBox(*u.layers.data[2], b, b, -1);
    support::fillBox(*u.layers.data[2], b, b, 4);
    u.layers.data[2]->color.data[u.layers.data[2]->index(21, 9, 20)] = -1;
    u.setLayerVisible(1, false);
    const Slices s(u);
    // y 5 .. 5: the colourless voxel at y 9 shows nothing, so it is not kept.
    ASSERT_EQ(s.images.count(), 1);
    EXPECT_EQ(s.width(), 25);   // x 16 .. 40
    EXPECT_EQ(s.height(), 30);  // z 2 .. 31
    EXPECT_EQ(s.mark(0, 20 - 16, 20 - 2), 1);
    EXPECT_EQ(s.mark(0, 40 - 16, 0), 2);
    ASSERT_EQ(s.colours.count(), 1);
    EXPECT_EQ(s.colours.data[0].r, 200);
    EXPECT_EQ(s.legendCounts(), std::vector<int>{2});

    // A block at y 9 keeps the empty layers 6 .. 8 between.
    const int top[3] = {22, 9, 20};
    support::fillBox(*u.layers.data[0], top, top, 4);
    const Slices t(u);
    ASSERT_EQ(t.images.count(), 5);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(t.countMarks(k, -1), t.width() * t.height());
    EXPECT_EQ(t.legendCounts(), (std::vector<int>{2, 1}));
}

// The blueprint reads every layer in the current layer's grid: a smaller
// layer is empty beyond its own extents, never repeating its border.
TEST(BlueprintSliceTest, SmallerLayersAreEmptyOutsideTheirGrid) {
    Unit u;
    u.addLayer(-1);
    const int small[3] = {2, 2, 2}, corner[3] = {1, 1, 1};
    u.layers.data[1]->clear(small);
    support::fillBox(*u.layers.data[1], corner, corner, 0);
    u.layerIndex = 0;
    const Slices s(u);
    ASSERT_EQ(s.images.count(), 1);
    EXPECT_EQ(s.legendCounts(), std::vector<int>{1});
    EXPECT_EQ(s.width(), 31);  // 1 .. 31 with the start square
    EXPECT_EQ(s.countMarks(0, 0), 1);
}

TEST(BlueprintSliceTest, RectangleGrowsToTheSolidVoxels) {
    const struct {
        int at[3];
        int rect[2];  // width, height
    } cases[] = {{{0, 0, 0}, {32, 32}}, {{47, 3, 47}, {32, 32}}, {{20, 0, 40}, {16, 25}}};
    for (const auto& c : cases) {
        auto u = unitWithBox(c.at, c.at, 0);
        const Slices s(*u);
        EXPECT_EQ(s.width(), c.rect[0]) << c.at[0] << "," << c.at[2];
        EXPECT_EQ(s.height(), c.rect[1]) << c.at[0] << "," << c.at[2];
        EXPECT_EQ(s.countMarks(0, 0), 1);
    }
}

}  // namespace
