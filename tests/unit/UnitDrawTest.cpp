// The draw tool's painting on a synthetic identifier image, without a
// window: only voxels seen under the brush (well inside their visible face)
// take the colour, other layers hide what is behind them, and mix colours
// and mirror images follow; and the used-colour flags rebuilt from voxels.
#include <gtest/gtest.h>

#include "app/EditState.h"
#include "unit/UnitDraw.h"

namespace {

// An 8^3 layer of colour 1, seen along +Z by a 100 x 100 orthographic camera
// at 4 pixels per voxel: the identifier image shows the front face (z = 0),
// voxel (x, y) covering pixels 34 + 4x .. 37 + 4x and 34 + 4y .. 37 + 4y.
class DrawOnIds : public ::testing::Test {
protected:
    void SetUp() override {
        resetUnitHistory(unitHistory);
        Unit& u = currentUnit();
        const int size[3] = {8, 8, 8};
        u.currentLayer()->clear(size);
        u.colorIndex = 1;
        fillBox(u, {0, 0, 0, 8, 8, 8}, 127, 0, 0);
        u.colorIndex = 5;
        cam = {1, 100, 100, 4, 4, 50, 50, {}};
        pose = {{0, 0, 0, 1}, zq::Vec3(0, 0, 100)};
        ids.resize(100, 100, nullptr);
        for (int Y = 0; Y < 100; ++Y)
            for (int X = 0; X < 100; ++X) {
                const int x = (X - 34) / 4, y = (Y - 34) / 4;
                const bool on = X >= 34 && Y >= 34 && x < 8 && y < 8;
                const int id = on ? x + 8 * y : 0xFFFFFF;
                ids.data[X + 100 * Y] = {(unsigned char)(id & 255), (unsigned char)((id >> 8) & 255),
                                         (unsigned char)(id >> 16)};
            }
    }
    void TearDown() override { resetUnitHistory(unitHistory); }
    bool dab(float x, float y, float r, int mirror = 0) {
        zq::Mem1<zq::Vec3> stroke;
        const zq::Vec3 p(x, y, r);
        stroke.append(&p, 1);
        return UnitDraw::paintStroke(currentUnit(), ids, cam, pose, stroke, mirror);
    }
    static short colourAt(int x, int y, int z) {
        const Model& m = *currentUnit().currentLayer();
        return m.color.data[m.index(x, y, z)];
    }
    int painted() const {
        const Model& m = *currentUnit().currentLayer();
        int n = 0;
        for (int i = 0; i < m.voxelCount(); ++i) n += m.color.data[i] != 1;
        return n;
    }
    zq::CamParam cam;
    zq::Pose pose;
    zq::Mem2<zq::Col3> ids;
};

}  // namespace

TEST_F(DrawOnIds, ADabPaintsTheVisibleVoxelsUnderTheBrush) {
    // Radius 10 at (52, 52): the samples inside a face lie on pixels 36 + 4k;
    // those nearer than 10 - 4 / 2 pixels belong to voxels 3 .. 5 on each axis.
    ASSERT_TRUE(dab(52, 52, 10));
    EXPECT_EQ(painted(), 9);
    for (int y = 3; y <= 5; ++y)
        for (int x = 3; x <= 5; ++x) {
            EXPECT_EQ(colourAt(x, y, 0), 5) << x << "," << y;
            EXPECT_EQ(colourAt(x, y, 1), 1) << "the voxel behind keeps its colour";
        }
    EXPECT_FALSE(dab(52, 52, 10)) << "already the current colour";
}

TEST_F(DrawOnIds, FaceEdgesAndOtherLayersAreNotPainted) {
    struct Case {
        const char* name;
        float x, y, r;
        int painted;
    };
    // A radius-2 dab samples its centre pixel alone; a radius-6 dab the
    // pixels 2 apart within 6 - 4 / 2 pixels of its centre. Samples on a face
    // edge (another voxel beside them) do not count.
    const Case cases[] = {
        {"one sample inside a face", 48, 48, 2, 1},
        {"one sample on a face edge", 50, 48, 2, 0},
        {"around a face interior", 48, 48, 6, 1},  // its neighbours' samples lie on edges
        {"around a corner", 50, 50, 6, 4},         // the diagonal samples fall inside four faces
        {"outside the image", -40, 50, 10, 0},
        {"over empty pixels", 10, 10, 10, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        dab(c.x, c.y, c.r);
        EXPECT_EQ(painted(), c.painted) << c.name;
    }
    // Another visible layer (white) in front of the left half.
    SetUp();
    for (int Y = 0; Y < 100; ++Y)
        for (int X = 0; X < 50; ++X) ids.data[X + 100 * Y] = {255, 255, 255};
    dab(52, 52, 10);
    EXPECT_EQ(colourAt(3, 4, 0), 1);
    EXPECT_EQ(colourAt(4, 4, 0), 5);
}

TEST_F(DrawOnIds, MixColoursAndMirrorImages) {
    Unit& u = currentUnit();
    u.colorMix.mode = 0;
    addSource(u.colorMix, 6);
    addSource(u.colorMix, 7);
    u.colorIndex = 1024;
    ASSERT_TRUE(dab(52, 52, 10, 4));  // mirror Z: z -> 7 - z
    EXPECT_EQ(colourAt(4, 4, 0), 6) << "4 + 4 + 0 is even";
    EXPECT_EQ(colourAt(4, 3, 0), 7);
    EXPECT_EQ(colourAt(4, 4, 7), 6) << "the image takes the colour of its voxel";
    EXPECT_EQ(colourAt(4, 4, 6), 1);
}

TEST(UnitDrawTest, MarkVisibleFlagsTheColoursOfPresentVoxels) {
    Model m;
    const int size[3] = {4, 4, 4};
    m.clear(size);
    m.usedColors.data[9] = true;  // stale
    const struct {
        int i;
        signed char state;
        short colour;
    } voxels[] = {{0, 127, 3}, {1, 0, 4}, {2, -127, 5}, {3, 127, -1}, {4, 127, 600}};
    for (const auto& v : voxels) {
        m.state.data[v.i] = v.state;
        m.color.data[v.i] = v.colour;
    }
    UnitDraw::markVisible(m);
    ASSERT_EQ(m.usedColors.count(), 512);
    int set = 0;
    for (int c = 0; c < 512; ++c) set += m.usedColors.data[c];
    EXPECT_EQ(set, 2);
    EXPECT_TRUE(m.usedColors.data[3]);
    EXPECT_TRUE(m.usedColors.data[4]) << "state 0 counts as present";
}
