// The voxel edit core: the mirrored writer, box fill, colour mixing, undo
// and redo with re-meshing, and the drawing list with a floating layer.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "app/EditState.h"
#include "unit/UnitUtil.h"
#include "unit/VoxelEdit.h"

namespace {

using Cell = std::tuple<int, int, int>;

std::shared_ptr<Model> layerOf(int sx, int sy, int sz) {
    auto m = std::make_shared<Model>();
    const int size[3] = {sx, sy, sz};
    m->clear(size);
    return m;
}

// A voxel counts as solid from state 1 upwards, so erased ones at -127 are left out. Returning a
// set lets tests compare whole layers without caring about scan order.
std::set<Cell> solidCells(const Model& m) {
    std::set<Cell> out;
    for (int z = 0; z < m.size[2]; ++z)
        for (int y = 0; y < m.size[1]; ++y)
            for (int x = 0; x < m.size[0]; ++x)
                if (m.state.data[m.index(x, y, z)] >= 1) out.insert({x, y, z});
    return out;
}

// Reads the stored colour whether or not the voxel is solid, which lets a test look at the colour
// of an erased one. The coordinates must lie inside the layer.
short colourAt(const Model& m, int x, int y, int z) { return m.color.data[m.index(x, y, z)]; }

}  // namespace

TEST(VoxelEditTest, MirroredWriterWritesEachImageOnce) {
    struct Case {
        const char* what;
        int size, x, y, z, mirror;
        std::set<Cell> written;
    };
    // The mirror value is a bit mask: 1 for X, 2 for Y, 4 for Z. Each set bit reflects a
    // coordinate to size - 1 - c, so x = 10 in 48 gives 37, and combined bits give every
    // combination of images: 5 writes four voxels, 7 writes eight. In the odd size 5 the centre 2
    // maps to 4 - 2 = 2, so all images fall on one voxel.
    const Case cases[] = {
        {"no mirror", 48, 10, 3, 4, 0, {{10, 3, 4}}},
        {"X on 48 wide", 48, 10, 3, 4, 1, {{10, 3, 4}, {37, 3, 4}}},
        {"X next to the plane", 48, 24, 3, 4, 1, {{24, 3, 4}, {23, 3, 4}}},
        {"Y", 48, 10, 3, 4, 2, {{10, 3, 4}, {10, 44, 4}}},
        {"Z", 48, 10, 3, 4, 4, {{10, 3, 4}, {10, 3, 43}}},
        {"X and Z", 48, 1, 2, 3, 5, {{1, 2, 3}, {46, 2, 3}, {1, 2, 44}, {46, 2, 44}}},
        {"Y and Z", 48, 1, 2, 3, 6, {{1, 2, 3}, {1, 45, 3}, {1, 2, 44}, {1, 45, 44}}},
        {"X, Y and Z",
         48,
         1,
         2,
         3,
         7,
         {{1, 2, 3}, {46, 2, 3}, {1, 45, 3}, {46, 45, 3}, {1, 2, 44}, {46, 2, 44}, {1, 45, 44}, {46, 45, 44}}},
        {"centre of an odd size", 5, 2, 2, 2, 7, {{2, 2, 2}}},
        {"outside clamps onto the border", 8, -3, 9, 2, 0, {{0, 7, 2}}},
    };
    for (const Case& c : cases) {
        auto m = layerOf(c.size, c.size, c.size);
        EXPECT_TRUE(setVoxelMirrored(*m, c.x, c.y, c.z, 127, 5, c.mirror)) << c.what;
        EXPECT_EQ(solidCells(*m), c.written) << c.what;
        // The same write again finds every image already solid in colour 5, so the result is
        // false. Callers can thus tell a real edit from a repeated one.
        EXPECT_FALSE(setVoxelMirrored(*m, c.x, c.y, c.z, 127, 5, c.mirror)) << c.what << ": written again";
    }
}

TEST(VoxelEditTest, WriterReportsOnlyRealChanges) {
    auto m = layerOf(4, 4, 4);
    // A strength of 0 only recolours, and it needs a solid voxel to work on.
    EXPECT_FALSE(writeVoxel(*m, 1, 1, 1, 0, 3)) << "recolouring an empty voxel";
    EXPECT_TRUE(writeVoxel(*m, 1, 1, 1, 127, 3));
    EXPECT_FALSE(writeVoxel(*m, 1, 1, 1, 0, 3)) << "recolouring to its own colour";
    EXPECT_TRUE(writeVoxel(*m, 1, 1, 1, 0, 4));
    EXPECT_EQ(colourAt(*m, 1, 1, 1), 4);
    EXPECT_TRUE(writeVoxel(*m, 1, 1, 1, -127, -1));
    EXPECT_EQ(colourAt(*m, 1, 1, 1), 0) << "a stored colour never goes below 0";
    // An erased voxel that was once written counts as a change on every erase,
    // one never written does not.
    EXPECT_TRUE(writeVoxel(*m, 1, 1, 1, -127, -1));
    EXPECT_FALSE(writeVoxel(*m, 2, 2, 2, -127, -1));
}

TEST(VoxelEditTest, FillBoxClipsToTheCurrentLayerAndUsesTheCurrentColour) {
    Unit u;
    u.colorIndex = 9;
    // The box is a corner followed by a size: x runs from -2 to 1 and y from 46 to 49. Clipped to
    // a 48-wide layer, that leaves x 0 to 1 and y 46 to 47, four voxels.
    const IntBox halfOut = {-2, 46, 10, 4, 4, 1};
    EXPECT_TRUE(fillBox(u, halfOut, 127, 0, 0));
    const Model& m = *u.currentLayer();
    const std::set<Cell> expected = {{0, 46, 10}, {1, 46, 10}, {0, 47, 10}, {1, 47, 10}};
    EXPECT_EQ(solidCells(m), expected);
    EXPECT_EQ(colourAt(m, 1, 47, 10), 9);
    EXPECT_FALSE(fillBox(u, halfOut, 127, 0, 0));
    EXPECT_TRUE(fillBox(u, halfOut, -127, 1, 0));
    EXPECT_TRUE(solidCells(m).empty());
    EXPECT_FALSE(fillBox(u, {0, 0, 0, 0, 5, 5}, 127, 0, 0)) << "an empty box";
    // A floating layer never receives the fill.
    floatingLayer = layerOf(48, 48, 48);
    EXPECT_TRUE(fillBox(u, {3, 3, 3, 1, 1, 1}, 127, 0, 0));
    EXPECT_TRUE(solidCells(*floatingLayer).empty());
    // The floating layer is a global, so it would stay set for the tests that follow.
    floatingLayer.reset();
}

TEST(VoxelEditTest, MixColoursByPosition) {
    Unit::ColorMix mix;
    EXPECT_EQ(colorAt(mix, 0, 0, 0), -1) << "no sources";
    // Only the last six sources are kept: adding a seventh pushes out the oldest, so 1 is gone and
    // 2 to 7 remain.
    for (short i = 1; i <= 7; ++i) addSource(mix, i);
    ASSERT_EQ(mix.sources.count(), 6);
    EXPECT_EQ(mix.sources.data[0], 2);
    EXPECT_EQ(mix.sources.data[5], 7);
    ASSERT_EQ(mix.table.count(), 512);
    int counts[8] = {};
    for (int j = 0; j < 512; ++j) ++counts[mix.table.data[j]];
    // 512 table cells shared by 6 sources come to 85.3 each, so an even spread gives every source
    // at least 85.
    for (int s = 2; s <= 7; ++s) EXPECT_GE(counts[s], 85) << "source " << s << " keeps its share";

    Unit::ColorMix ordered;
    ordered.mode = 0;
    addSource(ordered, 3);
    addSource(ordered, 5);
    // In mode 0 neighbours alternate between the two sources: one step in x moves from 3 to 5, and
    // a further step in y returns to 3.
    EXPECT_EQ(colorAt(ordered, 0, 0, 0), 3);
    EXPECT_EQ(colorAt(ordered, 1, 0, 0), 5);
    EXPECT_EQ(colorAt(ordered, 1, 1, 0), 3);
    // Random mode tiles space in 8^3 blocks, the same for the same sources.
    Unit::ColorMix again;
    addSource(again, 3);
    addSource(again, 5);
    // Coordinates repeat every 8, so (9, 10, 19) reduces to (1, 2, 3).
    EXPECT_EQ(colorAt(again, 1, 2, 3), colorAt(again, 9, 10, 19));
    // The table is laid out as z * 64 + y * 8 + x, here 384 + 40 + 4 = 428. It depends on the
    // sources and not on the mode, which is why the ordered mix's table can serve as the
    // reference.
    EXPECT_EQ(colorAt(again, 4, 5, 6), ordered.table.data[6 * 64 + 5 * 8 + 4]);
    again.mode = 2;
    EXPECT_EQ(colorAt(again, 0, 0, 0), -1);
    clearMix(again);
    EXPECT_EQ(again.sources.count(), 0);
    EXPECT_EQ(again.table.count(), 0);

    // A fill with a mix colour takes the pattern by voxel position.
    Unit u;
    u.colorMix.mode = 0;
    clearMix(u.colorMix);
    addSource(u.colorMix, 3);
    addSource(u.colorMix, 5);
    // This index selects the mix, so the fill stores a source colour for each voxel and not the
    // index itself.
    u.colorIndex = 1024;
    fillBox(u, {0, 0, 0, 2, 1, 1}, 127, 0, 0);
    EXPECT_EQ(colourAt(*u.currentLayer(), 0, 0, 0), 3);
    EXPECT_EQ(colourAt(*u.currentLayer(), 1, 0, 0), 5);
}

TEST(VoxelEditTest, BoxUnionAndDominantAxis) {
    // One zero size is enough to make a box empty. Its corner must then be ignored, or the 5s
    // would stretch the union.
    const IntBox empty = {5, 5, 5, 0, 3, 3}, a = {0, 0, 0, 2, 2, 2}, b = {4, -1, 1, 1, 1, 1};
    EXPECT_EQ(boxUnion(empty, b), b);
    EXPECT_EQ(boxUnion(a, empty), a);
    // The union also covers the gap between the boxes: x spans 0 to 5, y spans -1 to 2 and z spans
    // 0 to 2, giving sizes 5, 3 and 2.
    EXPECT_EQ(boxUnion(a, b), (IntBox{0, -1, 0, 5, 3, 2}));
    struct Case {
        zq::Vec3 v;
        int axis;
    };
    // Magnitudes are compared without their sign, and a tie goes to the earlier axis: (-3, 3, 0)
    // gives X and (0, 2, 2) gives Y.
    const Case cases[] = {{zq::Vec3(1, 1, 1), 0}, {zq::Vec3(1, -2, 1), 1}, {zq::Vec3(1, 1, -1.5), 2},
                          {zq::Vec3(-3, 3, 0), 0}, {zq::Vec3(0, 2, 2), 1}};
    for (const Case& c : cases) EXPECT_EQ(dominantAxis(c.v), c.axis) << c.v.x << " " << c.v.y << " " << c.v.z;
}

TEST(VoxelEditTest, StepHistoryClampsAndRemeshes) {
    resetUnitHistory(unitHistory);
    Unit& first = currentUnit();
    const IntBox one = {1, 1, 1, 1, 1, 1};
    UnitStep step(unitHistory, StepEdits::currentLayer);
    fillBox(step.unit(), one, 127, 0, 0);
    step.unit().updateCurrentLayer();
    step.keep();
    // A lone voxel is a cube of six faces with two triangles each.
    EXPECT_EQ(currentUnit().currentLayer()->mesh->triangleCount(), 12);
    // The detached layer shares its mesh with the first step's layer.
    EXPECT_EQ(first.currentLayer()->mesh, currentUnit().currentLayer()->mesh);
    UnitUtil::stepHistory(-1);
    EXPECT_EQ(&currentUnit(), &first);
    // The mesh is shared between the steps and still held the cube after the edit. Without
    // re-meshing, undo would show 12 triangles for a layer whose voxels are empty.
    EXPECT_EQ(currentUnit().currentLayer()->mesh->triangleCount(), 0) << "undo re-meshes the step made current";
    UnitUtil::stepHistory(-1);
    EXPECT_EQ(unitHistory.currentStep, 0) << "undo at the oldest step";
    // Five steps forward from 0 stop at 1, the newest step.
    UnitUtil::stepHistory(5);
    EXPECT_EQ(unitHistory.currentStep, 1);
    EXPECT_EQ(currentUnit().currentLayer()->mesh->triangleCount(), 12);
    resetUnitHistory(unitHistory);
}

TEST(VoxelEditTest, FloatingLayerCommitAndDrawingList) {
    resetUnitHistory(unitHistory);
    UnitUtil::commitFloating();
    EXPECT_EQ(unitHistory.currentStep, 0) << "no floating layer, no step";
    Unit& u = currentUnit();
    u.addLayer(-1);
    u.layerIndex = 0;
    floatingLayer = layerOf(48, 48, 48);
    setVoxelMirrored(*floatingLayer, 2, 2, 2, 127, 1, 0);
    zq::Mem1<bool> flags = u.visible;
    zq::Mem1<std::shared_ptr<Model>> list = layersForDrawing(u, flags);
    ASSERT_EQ(list.count(), 2);
    // The floating layer takes the current layer's place in the list, so the count stays 2 and the
    // other layer keeps its index.
    EXPECT_EQ(list.data[0], floatingLayer);
    EXPECT_EQ(list.data[1], u.layers.data[1]);
    u.setLayerVisible(0, false);
    list = layersForDrawing(u, flags);
    EXPECT_EQ(list.data[0], u.layers.data[0]) << "a hidden current layer keeps its own entry";
    u.setLayerVisible(0, true);

    UnitUtil::commitFloating();
    EXPECT_EQ(unitHistory.currentStep, 1);
    // The commit lands in a new step, so the layer is fetched through currentUnit() again; u still
    // refers to the step before.
    EXPECT_EQ(solidCells(*currentUnit().currentLayer()), (std::set<Cell>{{2, 2, 2}}));
    EXPECT_NE(currentUnit().currentLayer(), floatingLayer) << "a copy is put down";
    EXPECT_TRUE(floatingLayer) << "its tool drops the floating layer";
    floatingLayer.reset();
    resetUnitHistory(unitHistory);
}

TEST(VoxelEditTest, ExtrudeCellsStayInsideTheLayer) {
    Unit u;
    Model& m = *u.currentLayer();
    zq::Mem1<zq::Vec3> region;
    for (int x = 0; x < 2; ++x) {
        const zq::Vec3 p(x, 45, 5);
        region.append(&p, 1);
        setVoxelMirrored(m, x, 45, 5, 127, 7, 0);
    }
    // Differs from the region's colour 7, so the checks below can tell a copied colour from the
    // current one.
    u.colorIndex = 2;
    // Five up from y = 45 in a 48-high layer: only y = 46 and 47 exist.
    EXPECT_TRUE(extrudeCells(u, region, zq::Vec3(0, 5, 0), 127, true, 0));
    // Two region voxels plus two new ones above each make six; the heights beyond y = 47 are
    // dropped.
    EXPECT_EQ(solidCells(m).size(), 6u);
    EXPECT_EQ(colourAt(m, 1, 47, 5), 7) << "copies the region voxel's colour";
    // With the copy flag off, y = 46 is repainted from 7 to 2, and mirror bit 4 adds images at z =
    // 47 - 5 = 42.
    EXPECT_TRUE(extrudeCells(u, region, zq::Vec3(0, 1, 0), 127, false, 4));
    EXPECT_EQ(colourAt(m, 0, 46, 5), 2) << "the current colour";
    EXPECT_EQ(colourAt(m, 0, 46, 42), 2) << "and its Z mirror image";
    // Carving starts with the face voxel itself.
    EXPECT_TRUE(extrudeCells(u, region, zq::Vec3(0, -2, 0), -127, true, 0));
    EXPECT_EQ(m.state.data[m.index(0, 45, 5)], -127);
    EXPECT_EQ(m.state.data[m.index(0, 44, 5)], -127);
    EXPECT_FALSE(extrudeCells(u, region, zq::Vec3(0, 0.2, 0), 127, true, 0)) << "a height that rounds to 0";
}
