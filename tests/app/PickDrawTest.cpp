// Colour-id picking: identifier colours, the voxel-id pass of a unit (current
// layer in voxel ids, other visible layers in white, hidden ones absent) and
// the layout-id pass of a stage, read back from offscreen pictures.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>

#include "app/CoreView.h"
#include "app/Overlay2D.h"
#include "app/PickDraw.h"
#include "app/SceneDraw.h"
#include "app/StageDraw.h"
#include "support/DrawFixtures.h"

using zq::Vec3;

namespace {

class PickDrawTest : public support::DrawTest {};

constexpr int W = 256;

// Looking along +z at the layer's -z faces; the pivot 92 units deep makes an
// orthographic scale of about 5 pixels per voxel (the whole layer in view).
ViewPose frontView(bool perspective = false) {
    ViewPose v;
    v.rot = {0, 0, 0, 1};
    v.pos = Vec3(0, 0, 200);
    v.pivot = Vec3(0, 0, -108);
    v.perspective = perspective;
    return v;
}

zq::CamParam camOf(const ViewPose& v) {
    const int size[2] = {W, W};
    return makeViewCamParam(v, size);
}

support::Picture pickPicture(const ViewPose& v, const std::function<void()>& draw) {
    const float white[4] = {1, 1, 1, 1};
    return support::renderPicture(W, W, white, [&] {
        const float off[2] = {0, 0};
        loadProjection(camOf(v), off, 1, 1, 10000);
        draw();
    });
}

int idAt(const support::Picture& pic, const ViewPose& v, const Vec3& world) {
    float px[2];
    projectToPixel(camOf(v), zq::mulPoseVec(viewPoseOf(v), world), px);
    const int x = int(std::lround(px[0])), y = int(std::lround(px[1]));
    if (x < 0 || y < 0 || x >= pic.width || y >= pic.height) {
        ADD_FAILURE() << "outside the picture: " << x << ", " << y;
        return -2;
    }
    return pickIdFromColor(pic.at(x, y));
}

// The centre of the -z face of voxel (x, y, z) of a 48^3 layer placed at the origin.
Vec3 frontFace(int x, int y, int z) { return Vec3(x - 23.5, y - 23.5, z - 24.0); }

void setVoxel(Model& m, int x, int y, int z) {
    const int lo[3] = {x, y, z}, hi[3] = {x + 1, y + 1, z + 1};
    support::fillBlock(m, lo, hi, 0);
}

}  // namespace

TEST(PickColorTest, EncodesLowByteFirst) {
    const struct {
        int id;
        zq::Col3 c;
    } cases[] = {{0, {0, 0, 0}}, {300, {44, 1, 0}}, {7009, {97, 27, 0}}, {0xFFFFFE, {254, 255, 255}},
                 {0x1000001, {1, 0, 0}}};
    for (const auto& k : cases) {
        const zq::Col3 c = pickColor(k.id);
        EXPECT_EQ(c.r, k.c.r) << k.id;
        EXPECT_EQ(c.g, k.c.g) << k.id;
        EXPECT_EQ(c.b, k.c.b) << k.id;
    }
    const unsigned char white[3] = {255, 255, 255}, c300[3] = {44, 1, 0};
    EXPECT_EQ(pickIdFromColor(white), -1);
    EXPECT_EQ(pickIdFromColor(c300), 300);
}

TEST_F(PickDrawTest, VoxelPassReadsBackVoxelIdsAndHidesBehindOtherLayers) {
    Unit unit;
    Model& current = *unit.layers.data[0];
    setVoxel(current, 1, 2, 3);
    setVoxel(current, 40, 30, 10);
    setVoxel(current, 20, 20, 20);
    current.updateMesh(unit);
    unit.addLayer(-1);
    Model& front = *unit.layers.data[1];
    setVoxel(front, 20, 20, 0);  // in front of voxel (20, 20, 20)
    front.updateMesh(unit);
    unit.layerIndex = 0;

    const ViewPose v = frontView();
    auto draw = [&] { drawUnitModels(viewPoseOf(v), unit); };
    support::Picture pic = pickPicture(v, draw);
    EXPECT_EQ(idAt(pic, v, frontFace(1, 2, 3)), 7009);  // drawn as (97, 27, 0)
    EXPECT_EQ(idAt(pic, v, frontFace(40, 30, 10)), current.index(40, 30, 10));
    EXPECT_EQ(idAt(pic, v, frontFace(20, 20, 20)), -1);  // the other layer covers it in white
    EXPECT_EQ(idAt(pic, v, frontFace(10, 10, 0)), -1);   // background
    const unsigned char* c = pic.at(0, 0);
    EXPECT_EQ(c[0] + c[1] + c[2], 3 * 255);

    unit.setLayerVisible(1, false);
    pic = pickPicture(v, draw);
    EXPECT_EQ(idAt(pic, v, frontFace(20, 20, 20)), current.index(20, 20, 20));  // a hidden layer covers nothing
}

namespace {

// A stage whose one unit is a 4^3 block centred in a 48^3 layer (unit box
// -24 .. 24) and whose layouts sit at the given x positions.
Stage blockStage(const std::vector<float>& xs) {
    Stage stage;
    Unit& u = **stage.units.at(0);
    const int lo[3] = {22, 22, 22}, hi[3] = {26, 26, 26};
    support::fillBlock(*u.layers.data[0], lo, hi, 0);
    u.layers.data[0]->updateMesh(u);
    u.rebuildMerged();
    for (float x : xs) {
        stage.insertLayout(-1);
        Layout& l = *stage.layout(stage.layouts.count() - 1);
        l.unit = *stage.units.at(0);
        l.transform.pos = Vec3(x, -24, 0);  // lifted by 24: the block's centre lands at y = 0
    }
    return stage;
}

}  // namespace

TEST_F(PickDrawTest, StagePassGivesEachLayoutItsIndex) {
    Stage stage = blockStage({-15, 0, 15});
    const ViewPose v = frontView();
    int last = 0;
    const support::Picture pic = pickPicture(v, [&] { last = drawStagePick(v, stage, 0); });
    EXPECT_EQ(last, 3);
    EXPECT_EQ(idAt(pic, v, Vec3(-15, 0, -2)), 0);
    EXPECT_EQ(idAt(pic, v, Vec3(0, 0, -2)), 1);
    EXPECT_EQ(idAt(pic, v, Vec3(15, 0, -2)), 2);
    EXPECT_EQ(idAt(pic, v, Vec3(7, 0, -2)), -1);
}

TEST_F(PickDrawTest, Layout300ReadsBackAs44_1_0) {
    // Layouts 0..299 far to the side, out of view; layout 300 at the origin.
    std::vector<float> xs(300, 5000.0f);
    xs.push_back(0);
    Stage stage = blockStage(xs);
    const ViewPose v = frontView();
    int last = 0;
    const support::Picture pic = pickPicture(v, [&] { last = drawStagePick(v, stage, 0); });
    EXPECT_EQ(last, 301);
    float px[2];
    projectToPixel(camOf(v), zq::mulPoseVec(viewPoseOf(v), Vec3(0, 0, -2)), px);
    const unsigned char* c = pic.at(int(px[0]), int(px[1]));
    EXPECT_EQ(c[0], 44);
    EXPECT_EQ(c[1], 1);
    EXPECT_EQ(c[2], 0);
}

TEST_F(PickDrawTest, LayoutPassDrawsHiddenLayersToo) {
    Stage stage = blockStage({0});
    Unit& u = **stage.units.at(0);
    u.addLayer(-1);
    const int lo[3] = {30, 22, 22}, hi[3] = {34, 26, 26};
    support::fillBlock(*u.layers.data[1], lo, hi, 0);
    u.layers.data[1]->updateMesh(u);
    u.setLayerVisible(1, false);
    u.rebuildMerged();
    const ViewPose v = frontView();
    const support::Picture pic = pickPicture(v, [&] { drawStagePick(v, stage, 7); });
    EXPECT_EQ(idAt(pic, v, Vec3(8, 0, -2)), 7);
}
