/*
 * Checks a Unit's layers, palette, merged model, skeleton bindings and copies. Visibility flags
 * and bone references address layers by index, so adding, removing or moving a layer has to update
 * them together, and the helpers build named layers and read the bindings back as short strings to
 * show it. Layers may be shared between units after a shallow copy, so edits must detach them
 * first. Some tests also compare what the layer operations print to stdout, and one sets the
 * global floatingLayer and must clear it again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/Unit.h"
#include "support/VoxelCount.h"

namespace {

// Writes the two grids directly, without rebuilding the mesh or marking the colour as used. Tests
// that depend on either call updateMesh afterwards. State 127 is a solid voxel and -127 an empty
// one.
void fill(Model& m, int i, short color, signed char state = 127) {
    m.state.data[i] = state;
    m.color.data[i] = color;
}

// A unit with n layers named L0..L(n-1), visibility alternating, and one bone
// per layer bound to that layer.
std::shared_ptr<Unit> unitWithLayers(int n) {
    auto u = std::make_shared<Unit>();
    // Starts at 1 because a new Unit already has one layer. After the loop the last layer is
    // current, which the index checks in the remove tests rely on.
    for (int i = 1; i < n; ++i) u->addLayer(-1);
    u->skeleton.initialized = 1;
    for (int i = 0; i < n; ++i) {
        u->layers.data[i]->name = "L" + std::to_string(i);
        u->visible.data[i] = i % 2 == 0;
        Bone* b = u->skeleton.root.addChild(zq::Vec3(0.0, 0.0, 0.0), zq::Vec3(0.0, 1.0, 0.0), nullptr);
        b->refs.append(&i, 1);
    }
    return u;
}

// Gives the layers' original numbers in their present order, such as "+012" after an insert at the
// front. Names need a single digit after the L for the positions to stay readable.
std::string order(const Unit& u) {
    std::string s;
    for (int i = 0; i < u.layers.count(); ++i) {
        const std::string& n = u.layers.data[i]->name;
        s += n[0] == 'L' ? n.substr(1) : "+";  // + for a layer added by the test
    }
    return s;
}

// Bone k was bound to original layer k: returns, per bone, the name of the layer
// it now names ("-" when it has no reference).
std::string boneTargets(Unit& u) {
    std::string s;
    zq::Mem1<Bone*> all = u.skeleton.bones();
    // Bone 0 is the skeleton's root, so bone k + 1 belongs to original layer k. A reference that
    // slid onto an added layer would show as text like "ayer 02" in place of a digit.
    for (int b = 1; b < all.count(); ++b) {
        const Bone& bone = *all.data[b];
        s += bone.refs.count() == 0 ? "-" : u.layers.data[bone.refs.data[0]]->name.substr(1);
    }
    return s;
}

// Visibility follows the layer: original layer k was visible when k is even.
void expectVisibilityFollowsLayers(const Unit& u) {
    for (int i = 0; i < u.layers.count(); ++i) {
        const std::string& n = u.layers.data[i]->name;
        if (n[0] != 'L') continue;
        EXPECT_EQ(u.visible.data[i], std::stoi(n.substr(1)) % 2 == 0) << n;
    }
}

TEST(UnitTest, NewUnit) {
    Unit u;
    ASSERT_EQ(u.layers.count(), 1);
    EXPECT_EQ(u.visible.count(), 1);
    EXPECT_TRUE(u.visible.data[0]);
    EXPECT_EQ(u.merged, u.layers.data[0]);
    EXPECT_EQ(u.layers.data[0]->size[0], 48);
    EXPECT_EQ(u.name, "model");
    EXPECT_TRUE(u.edge);
    EXPECT_FALSE(u.grid);
    EXPECT_EQ(u.colorIndex, 0);
    EXPECT_EQ(u.colorMix.mode, 1);
    EXPECT_EQ(u.dscl, 1.0f);
    ASSERT_EQ(u.palette.count(), 128);
    EXPECT_FLOAT_EQ(u.palette.data[0].r, 0.8f);
    EXPECT_FLOAT_EQ(u.palette.data[0].a, 1.0f);
    for (int i = 1; i < 128; ++i) EXPECT_EQ(u.palette.data[i].g, 1.0f);
    EXPECT_EQ(u.refImage.alpha, 0.5f);
    EXPECT_EQ(u.refImage.rect[2], 1.0f);
    EXPECT_EQ(u.skeleton.bones().count(), 1);
}

TEST(UnitTest, PaletteRGBA) {
    Unit u;
    u.palette.data[3] = {1.2f, 0.5f, -0.1f, 1.0f, {}};
    const zq::Col4 c = u.paletteRGBA(3);
    EXPECT_EQ(c.r, 255);
    // 0.5 * 255 is 127.5 and rounds up to 128, while 1.2 and -0.1 are clamped to 255 and 0.
    EXPECT_EQ(c.g, 128);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 255);
    for (int i : {-1, 128, 5000}) {
        const zq::Col4 w = u.paletteRGBA(i);
        // An index outside the palette reads as opaque white, whose four channels add up to 1020.
        EXPECT_EQ(w.r + w.g + w.b + w.a, 4 * 255);
    }
    u.palette.data[4].params[0] = 0.25f;
    u.setPaletteRGBA(4, {51, 0, 255, 255});
    EXPECT_FLOAT_EQ(u.palette.data[4].r, 0.2f);
    // Setting a colour replaces the RGBA part and must keep the entry's other parameters.
    EXPECT_EQ(u.palette.data[4].params[0], 0.25f);
    u.setPaletteRGBA(-1, {0, 0, 0, 0});
    u.setPaletteRGBA(128, {0, 0, 0, 0});  // past the end: nothing
}

TEST(UnitTest, MovingAPaletteEntryRecoloursTheLayerCopyOnWrite) {
    auto prev = std::make_shared<Unit>();
    Model& m = *prev->layers.data[0];
    fill(m, 0, 5);
    fill(m, 1, 9);
    prev->palette.data[5] = {1, 0, 0, 1, {}};
    prev->palette.data[9] = {0, 0, 1, 1, {}};
    m.updateMesh(*prev);
    Unit u;
    u.copyFrom(*prev, false);
    // The first argument is the destination and the second the source; false means move. Entry 9
    // turns red, entry 5 goes back to white, and voxel 0 changes from 5 to 9. The shallow copy
    // shares its layer with prev, so the layer must be detached before its colour grid is written.
    u.setPaletteEntry(9, 5, false);
    EXPECT_EQ(u.colorIndex, 9);
    EXPECT_EQ(u.paletteRGBA(9).r, 255);
    EXPECT_EQ(u.paletteRGBA(5).g, 255);  // white
    const Model& now = *u.layers.data[0];
    EXPECT_NE(&now, &m);  // detached
    // Detaching copies the grids but keeps the mesh object, so the vertex colours are rewritten in
    // the mesh that both models point to.
    EXPECT_EQ(now.mesh, m.mesh);
    EXPECT_EQ(now.color.data[0], 9);
    EXPECT_EQ(now.color.data[1], 9);
    EXPECT_EQ(m.color.data[0], 5);  // the previous step keeps its grid
    EXPECT_TRUE(now.usedColors.data[9]);
    EXPECT_FALSE(now.usedColors.data[5]);
    const VertexData& vd = *now.mesh;
    ASSERT_GT(vd.colors.count(), 0);
    for (int i = 0; i < vd.colors.count(); ++i) {
        EXPECT_EQ(vd.paletteIndices.data[i], 9);
        EXPECT_EQ(vd.colors.data[i].r, 255);
        // Voxel 1 had colour 9 all along and was blue; it turns red because the entry itself
        // changed, so its vertices need refreshing too.
        EXPECT_EQ(vd.colors.data[i].b, 0);
    }
}

TEST(UnitTest, CopyingAPaletteEntryLeavesTheSource) {
    Unit u;
    Model& m = *u.layers.data[0];
    fill(m, 0, 5);
    fill(m, 1, 9);
    u.palette.data[5] = {1, 0, 0, 1, {}};
    m.updateMesh(u);
    u.setPaletteEntry(9, 5, true);
    const Model& now = *u.layers.data[0];
    EXPECT_EQ(now.color.data[0], 5);
    EXPECT_EQ(now.color.data[1], 9);
    EXPECT_EQ(u.paletteRGBA(5).r, 255);
    EXPECT_EQ(u.paletteRGBA(5).g, 0);
    const VertexData& vd = *now.mesh;
    // Entry 9 was white, with green at 255, until the red of entry 5 was copied over it. Zero
    // green on all vertices shows that voxel 1 was recoloured as well.
    for (int i = 0; i < vd.colors.count(); ++i) EXPECT_EQ(vd.colors.data[i].g, 0);
    // Entries past the 512 flags neither crash nor touch flags.
    u.palette.reset(600);
    u.setPaletteEntry(599, 5, false);
    u.setPaletteEntry(3, 599, false);
    EXPECT_EQ(u.layers.data[0]->usedColors.count(), 512);
}

TEST(UnitTest, MovingAnEntryPastTheUsedColourFlagsStillMovesItsVoxels) {
    auto prev = std::make_shared<Unit>();
    prev->palette.reset(600);
    Model& m = *prev->layers.data[0];
    fill(m, 0, 550);
    prev->palette.data[550] = {0, 1, 0, 1, {}};
    m.updateMesh(*prev);
    Unit u;
    u.copyFrom(*prev, false);
    // There are just 512 used-colour flags, so colour 550 has none. The move cannot take a missing
    // flag to mean that no voxel has the colour.
    u.setPaletteEntry(3, 550, false);
    const Model& now = *u.layers.data[0];
    ASSERT_NE(&now, &m) << "the layer was detached first";
    EXPECT_EQ(now.color.data[0], 3);
    EXPECT_EQ(u.paletteRGBA(3).g, 255);
    EXPECT_EQ(m.color.data[0], 550) << "the earlier step keeps its voxels";
}

TEST(UnitTest, MergedModelEarlierSolidWinsHiddenAddsNothing) {
    Unit u;
    u.addLayer(-1);
    u.addLayer(-1);
    Model& a = *u.layers.data[0];
    Model& b = *u.layers.data[1];
    Model& c = *u.layers.data[2];
    // Cell 10 is solid in b alone, so it gets colour 4. Cell 20 is solid in a and b, and the
    // earlier layer's colour 1 wins. Cell 30 is solid only in the hidden layer c, so it stays
    // empty.
    fill(b, 10, 4);
    fill(a, 20, 1);
    fill(b, 20, 2);
    fill(c, 30, 7);
    u.visible.data[2] = false;
    u.rebuildMerged();
    ASSERT_NE(u.merged, u.layers.data[0]);
    const Model& m = *u.merged;
    EXPECT_EQ(m.state.data[10], 127);
    EXPECT_EQ(m.color.data[10], 4);
    EXPECT_EQ(m.color.data[20], 1);
    EXPECT_EQ(m.state.data[30], -127);
    EXPECT_GT(m.mesh->triangleCount(), 0);
}

TEST(UnitTest, MergedModelOfLayersOfOtherSizesMergesByCoordinates) {
    Unit u;
    const int small[3] = {4, 4, 4};
    u.layers.data[0]->clear(small);
    u.addLayer(-1);
    const int big[3] = {6, 5, 7};
    Model& b = *u.layers.data[1];
    b.clear(big);
    // The two grids differ in size, so the same flat index means different cells in them. Copying
    // by index would misplace this voxel; it has to arrive at (1, 2, 3) in the merged grid, which
    // takes its size from layer 0.
    fill(b, b.index(1, 2, 3), 6);
    fill(b, b.index(5, 4, 6), 6);  // outside the merged grid
    u.rebuildMerged();
    const Model& m = *u.merged;
    EXPECT_EQ(m.size[0], 4);
    EXPECT_EQ(m.state.data[m.index(1, 2, 3)], 127);
    EXPECT_EQ(support::solidVoxels(m), 1);
}

// With one visible layer the merged model can be the layer itself, without a copy. That holds only
// while the layer has the unit's size and an unscaled transform; otherwise, or with two visible
// layers, a separate model is built.
TEST(UnitTest, MergedModelOfOneVisibleLayerIsThatLayer) {
    auto u = unitWithLayers(2);  // layer 0 visible, layer 1 hidden
    fill(*u->layers.data[0], 3, 2);
    u->rebuildMerged();
    EXPECT_EQ(u->merged, u->layers.data[0]);
    u->setLayerVisible(0, false);
    u->setLayerVisible(1, true);
    u->rebuildMerged();
    EXPECT_EQ(u->merged, u->layers.data[1]);
    // A layer that merging would not copy as it is gets a merged model of its own.
    u->layers.data[1]->transform.scale = zq::Vec3(2.0, 1.0, 1.0);
    u->rebuildMerged();
    EXPECT_NE(u->merged, u->layers.data[1]);
    EXPECT_EQ(u->merged->transform.scale.x, 1.0f);
    u->layers.data[1]->transform.scale = zq::Vec3(1.0, 1.0, 1.0);
    const int other[3] = {8, 8, 8};
    u->layers.data[1]->clear(other);
    u->rebuildMerged();
    EXPECT_NE(u->merged, u->layers.data[1]);
    // The size comes from layer 0, even though that layer is hidden at this point.
    EXPECT_EQ(u->merged->size[0], 48);
    u->setLayerVisible(0, true);
    u->rebuildMerged();
    EXPECT_NE(u->merged, u->layers.data[0]);
    EXPECT_EQ(u->merged->state.data[3], 127);
}

TEST(UnitTest, UnitBox) {
    Unit u;
    UnitBox box = getUnitBox(u);
    // The grid is centred on the origin, so 48 cells reach from -24 to 24, and a scale of 2
    // doubles that on its axis.
    EXPECT_FLOAT_EQ(box.min.x, -24.0f);
    EXPECT_FLOAT_EQ(box.max.z, 24.0f);
    u.layers.data[0]->transform.scale = zq::Vec3(2.0, 1.0, 1.0);
    box = getUnitBox(u);
    EXPECT_FLOAT_EQ(box.min.x, -48.0f);
    EXPECT_FLOAT_EQ(box.max.x, 48.0f);
    EXPECT_FLOAT_EQ(box.max.y, 24.0f);

    // The floating layer stands in for the current layer.
    floatingLayer = std::make_shared<Model>();
    const int s[3] = {2, 2, 2};
    floatingLayer->clear(s);
    box = getUnitBox(u);
    // Half of the two cells. Layer 0 alone would give 48, so the floating layer replaces it in the
    // box and is not merely added to it.
    EXPECT_FLOAT_EQ(box.max.x, 1.0f);
    EXPECT_EQ(u.currentModel(), floatingLayer);
    // This is a global, so leaving it set would change currentModel and the box in later tests.
    floatingLayer.reset();
    EXPECT_EQ(u.currentModel(), u.layers.data[0]);
}

TEST(UnitTest, AddLayerTakesTheCurrentLayersExtentsAndTransform) {
    Unit u;
    const int s[3] = {32, 64, 16};
    u.layers.data[0]->clear(s);
    u.layers.data[0]->transform.scale = zq::Vec3(2.0, 2.0, 2.0);
    testing::internal::CaptureStdout();
    u.addLayer(-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "add -1\n");
    ASSERT_EQ(u.layers.count(), 2);
    const Model& m = *u.layers.data[1];
    EXPECT_EQ(m.size[1], 64);
    EXPECT_EQ(m.transform.scale.z, 2.0f);
    // The number in the name is the new layer count, and the empty cells of the new grid have
    // colour -1.
    EXPECT_EQ(m.name, "layer 02");
    EXPECT_EQ(u.layerIndex, 1);
    EXPECT_TRUE(u.visible.data[1]);
    EXPECT_EQ(m.color.data[0], -1);
}

TEST(UnitTest, AddLayerStopsAtTwenty) {
    Unit u;
    // The first layer exists already, so 19 calls reach the limit of 20. The next call must return
    // before it prints or changes anything.
    for (int i = 1; i < 20; ++i) u.addLayer(-1);
    ASSERT_EQ(u.layers.count(), 20);
    testing::internal::CaptureStdout();
    u.addLayer(-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(u.layers.count(), 20);
}

TEST(UnitTest, InsertingKeepsBonesAndVisibilityWithTheirLayers) {
    auto u = unitWithLayers(3);
    testing::internal::CaptureStdout();
    u->addLayer(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "add 0\n");
    EXPECT_EQ(u->layerIndex, 0);
    EXPECT_EQ(order(*u), "+012");
    // The references move up with their layers: the bone of L0 now holds index 1. After the second
    // insert the order is "+0+12", and the three bones hold 1, 3 and 4.
    EXPECT_EQ(boneTargets(*u), "012");
    EXPECT_TRUE(u->visible.data[0]);
    expectVisibilityFollowsLayers(*u);
    u->addLayer(2);
    EXPECT_EQ(boneTargets(*u), "012");
    expectVisibilityFollowsLayers(*u);
}

TEST(UnitTest, RemoveLayer) {
    auto u = unitWithLayers(4);
    u->removeLayer(2);
    EXPECT_EQ(order(*u), "013");
    EXPECT_EQ(u->layerIndex, 2);
    // The bone of the removed layer loses its reference, and the bone of L3 goes from index 3 to
    // 2. The current index drops from 3 to 2 in the same step.
    EXPECT_EQ(boneTargets(*u), "01-3");
    expectVisibilityFollowsLayers(*u);
    u->removeLayer(2);  // the last one
    EXPECT_EQ(u->layerIndex, 1);
    EXPECT_EQ(boneTargets(*u), "01--");
}

TEST(UnitTest, RemovingDownToOneKeepsThatLayersBinding) {
    auto u = unitWithLayers(2);
    u->removeLayer(0);
    ASSERT_EQ(u->layers.count(), 1);
    // This reads as two bones, not as minus one: the first has no reference left and the second
    // still names L1, now at index 0.
    EXPECT_EQ(boneTargets(*u), "-1");
    EXPECT_EQ(u->layerIndex, 0);
}

TEST(UnitTest, RemovingTheOnlyLayerLeavesAFreshOne) {
    auto u = unitWithLayers(1);
    std::weak_ptr<Model> old = u->layers.data[0];
    u->layers.data[0]->transform.scale = zq::Vec3(3.0, 3.0, 3.0);
    testing::internal::CaptureStdout();
    u->removeLayer(0);
    // The line is the one addLayer(-1) prints. Unlike an ordinary added layer, though, the
    // replacement must not inherit the old scale of 3.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "add -1\n");
    ASSERT_EQ(u->layers.count(), 1);
    EXPECT_EQ(u->visible.count(), 1);
    EXPECT_EQ(u->layers.data[0]->name, "layer 01");
    EXPECT_EQ(u->layers.data[0]->size[0], 48);
    EXPECT_EQ(u->layers.data[0]->transform.scale.x, 1.0f);
    EXPECT_EQ(boneTargets(*u), "-");
    // The merged model may be the removed layer itself, and that pointer would keep it alive, so
    // it is released before the check.
    if (u->merged == old.lock()) u->merged.reset();
    EXPECT_TRUE(old.expired());  // the removed layer is freed
}

TEST(UnitTest, MoveLayer) {
    struct Case {
        // target is a gap between layers, counted before the source is taken out. Moving 0 to gap
        // 3 takes L0 out of "0123" and puts it at index 2, giving "1203"; gap 4 is the end. A
        // layer moved to the gap just before or after itself stays where it is, but still becomes
        // current.
        int target, source;
        const char* order;
        int current;
        const char* printed;
    } cases[] = {
        {3, 0, "1203", 2, "s 0 , t 3\n"},
        {1, 3, "0312", 1, "s 3 , t 1\n"},
        {4, 0, "1230", 3, "s 0 , t 4\n"},
        {0, 2, "2013", 0, "s 2 , t 0\n"},
        {1, 0, "0123", 0, "s 0 , t 1\n"},
        {2, 2, "0123", 2, "s 2 , t 2\n"},
    };
    for (const Case& c : cases) {
        auto u = unitWithLayers(4);
        testing::internal::CaptureStdout();
        u->moveLayer(c.target, c.source);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(order(*u), c.order) << c.printed;
        EXPECT_EQ(u->layerIndex, c.current) << c.printed;
        EXPECT_EQ(boneTargets(*u), "0123") << c.printed;
        expectVisibilityFollowsLayers(*u);
    }
}

TEST(UnitTest, DetachLayerCopiesGridsAndSharesTheMesh) {
    auto u = std::make_shared<Unit>();
    fill(*u->layers.data[0], 5, 3);
    u->layers.data[0]->usedColors.data[3] = true;
    u->layers.data[0]->name = "x";
    const std::shared_ptr<Model> old = u->layers.data[0];
    std::shared_ptr<Model>* slot = u->detachLayer(0);
    // The detached model is stored back in the same slot, and the returned pointer is that slot's
    // address, so callers can edit through it.
    ASSERT_EQ(slot, &u->layers.data[0]);
    const std::shared_ptr<Model> now = *slot;
    EXPECT_NE(now, old);
    EXPECT_EQ(now->mesh, old->mesh);
    EXPECT_EQ(now->name, "x");
    EXPECT_TRUE(now->usedColors.data[3]);
    EXPECT_EQ(now->state.data[5], 127);
    // The state grids must be separate: writing to the new layer leaves the old one's cell at
    // -127.
    now->state.data[6] = 127;
    EXPECT_EQ(old->state.data[6], -127);
}

TEST(UnitTest, ReplaceModelMakesANewLayerWithItsOwnMesh) {
    Unit u;
    auto src = std::make_shared<Model>();
    fill(*src, 0, 2);
    src->name = "clone";
    std::shared_ptr<Model>* slot = u.replaceModel(0, src);
    EXPECT_NE(*slot, src);
    // Unlike detachLayer, which shares the mesh, this gives the layer a mesh of its own.
    EXPECT_NE((*slot)->mesh, src->mesh);
    EXPECT_EQ((*slot)->name, "clone");
    EXPECT_EQ((*slot)->state.data[0], 127);
}

TEST(UnitTest, VisibleLayersAndLayerAccess) {
    auto u = unitWithLayers(3);
    zq::Mem1<std::shared_ptr<Model>> v = u->visibleLayers(u->visible);
    // Hidden layers stay in the list as null pointers, so a position in it is still the layer's
    // index.
    ASSERT_EQ(v.count(), 3);
    EXPECT_EQ(v.data[0], u->layers.data[0]);
    EXPECT_EQ(v.data[1], nullptr);
    EXPECT_EQ(v.data[2], u->layers.data[2]);
    u->layerIndex = 1;
    EXPECT_EQ(u->layer(-1), u->layers.data[1]);
    EXPECT_EQ(u->currentLayer(), u->layers.data[1]);
    EXPECT_FALSE(u->isLayerVisible(1));
    u->setLayerVisible(1, true);
    EXPECT_TRUE(u->isLayerVisible(1));
    zq::Mem1<std::shared_ptr<Model>> list = u->layerList();
    EXPECT_EQ(list.data[2], u->layers.data[2]);
}

TEST(UnitTest, ShallowAndDeepCopies) {
    auto src = unitWithLayers(2);
    fill(*src->layers.data[1], 0, 3);
    src->name = "thing";
    // The temporary vector lives until the end of this statement, long enough for append to read
    // from it.
    src->colorMix.sources.append(std::vector<short>{4, 5}.data(), 2);
    src->refImage.pixels = std::make_shared<zq::Mem2<zq::Col4>>(2, 2);
    src->refImage.texture = std::make_shared<zq::Texture>();
    src->skeleton.selected = src->skeleton.bones().data[2];

    Unit shallow;
    shallow.copyFrom(*src, false);
    EXPECT_EQ(shallow.layers.data[1], src->layers.data[1]);
    EXPECT_EQ(shallow.merged, src->merged);
    EXPECT_EQ(shallow.name, "thing");
    EXPECT_EQ(shallow.colorMix.sources.count(), 2);
    EXPECT_EQ(shallow.refImage.texture, src->refImage.texture);
    ASSERT_TRUE(shallow.refImage.pixels);
    EXPECT_EQ(shallow.refImage.pixels->count(), 4);
    EXPECT_EQ(shallow.refImage.pixels, src->refImage.pixels) << "the picture is shared, not copied";
    EXPECT_EQ(shallow.skeleton.bones().count(), 3);
    // Bones are copied even in a shallow copy, so the selected pointer has to be moved to the
    // matching bone of the new skeleton; the old address belongs to src.
    EXPECT_EQ(shallow.skeleton.selected, shallow.skeleton.bones().data[2]);
    EXPECT_EQ(shallow.visible.count(), 2);

    Unit deep;
    deep.copyFrom(*src, true);
    EXPECT_NE(deep.layers.data[1], src->layers.data[1]);
    EXPECT_NE(deep.layers.data[1]->mesh, src->layers.data[1]->mesh);
    EXPECT_EQ(deep.layers.data[1]->state.data[0], 127);
    EXPECT_EQ(deep.layers.data[1]->name, "L1");
    // One voxel has six faces of two triangles. fill built no mesh in the source, so the deep copy
    // must have built this one from the copied grids.
    EXPECT_EQ(deep.layers.data[1]->mesh->triangleCount(), 12);
    EXPECT_NE(deep.merged, src->merged);
    // The reference picture and its texture stay shared even when the layers are copied deeply.
    EXPECT_EQ(deep.refImage.texture, src->refImage.texture);
    EXPECT_EQ(deep.refImage.pixels, src->refImage.pixels);
}

}  // namespace
