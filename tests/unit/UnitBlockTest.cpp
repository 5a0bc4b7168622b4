// The block tool without a window: brush sizes, strokes and their undo
// steps, the face region of the extrude and its height clamp, and the 2-D
// labelling and contour tracing behind it.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <vector>

#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/ViewGesture.h"
#include "support/ToolDriver.h"
#include "unit/FaceRegion.h"
#include "unit/UnitBlock.h"

namespace {

using support::solidVoxels;

bool solid(const Model& m, int x, int y, int z) { return m.state.data[m.index(x, y, z)] >= 1; }

// The default cube (16..31 on each axis) and a pick state whose press and
// hover are set by hand.
class BlockStroke : public support::CubeToolTest {
protected:
    void SetUp() override {
        CubeToolTest::SetUp();
        UnitBlock::record.reset();
    }
    static UnitPickState& pick() { return UnitData::pickState; }
    // The cursor on the top face (y = 31) of voxel column (x, z), empty cell above it.
    static UnitPick topFace(int x, int z, float viewX) { return support::cubeTopFace(x, z, zq::Vec3(viewX, 0, 50)); }
    // What the controller does around a press and a release.
    static void press(int button) { support::pressTool(block, button); }
    static void release(int button) { support::releaseTool(block, button); }
    static const Model& layer() { return *currentUnit().currentLayer(); }
    static UnitBlock block;
};

UnitBlock BlockStroke::block;

}  // namespace

TEST(UnitBlockTest, WheelStepsTheBrushSize) {
    struct Case {
        int from;
        double offset;
        int to;
    };
    const Case cases[] = {{2, 1, 4}, {4, 1, 8}, {8, 1, 8}, {8, -1, 4}, {4, -3, 2}, {2, -1, 1},
                          {1, -1, 1}, {2, 0, 1}, {1, 120, 2}};
    for (const Case& c : cases) EXPECT_EQ(UnitBlock::wheelBrushSize(c.from, c.offset), c.to) << c.from << " " << c.offset;
}

TEST(UnitBlockTest, BrushCubeCornersAreMultiplesOfTheSize) {
    EXPECT_EQ(UnitBlock::brushCube(zq::Vec3(3, 0, 5), 2), (IntBox{6, 0, 10, 2, 2, 2}));
    EXPECT_EQ(UnitBlock::brushCube(zq::Vec3(1, 2, 3), 4), (IntBox{4, 8, 12, 4, 4, 4}));
    EXPECT_EQ(UnitBlock::brushCube(zq::Vec3(7, 7, 7), 1), (IntBox{7, 7, 7, 1, 1, 1}));
}

TEST_F(BlockStroke, ClickAddsAndErasesABrushCube) {
    const int before = solidVoxels(layer());
    pick().hover = topFace(20, 20, 0);
    press(0);
    release(0);
    EXPECT_EQ(solidVoxels(layer()), before + 8) << "a 2^3 cube on the face";
    EXPECT_TRUE(solid(layer(), 20, 32, 20));
    EXPECT_TRUE(solid(layer(), 21, 33, 21));
    EXPECT_EQ(unitHistory.currentStep, 1);
    EXPECT_GT(layer().mesh->triangleCount(), 12 * 16 * 16) << "the mesh was rebuilt";

    // Right click on the cube just added erases the brush cube holding the hit voxel.
    pick().hover = topFace(20, 20, 0);
    pick().hover.hitCell = zq::Vec3(20, 33, 20);
    press(1);
    release(1);
    EXPECT_EQ(solidVoxels(layer()), before);
    EXPECT_EQ(unitHistory.currentStep, 2);

    // An erase where no voxel was ever written takes its step back.
    pick().hover.hitCell = zq::Vec3(40, 40, 40);
    press(1);
    release(1);
    EXPECT_EQ(unitHistory.currentStep, 2);
    EXPECT_EQ(unitHistory.newest, 2);
}

TEST_F(BlockStroke, MirroredClickWritesEveryImage) {
    unitOptions.mirror = 1;
    pick().hover = topFace(20, 20, 0);
    press(0);
    release(0);
    EXPECT_TRUE(solid(layer(), 20, 32, 20));
    EXPECT_TRUE(solid(layer(), 27, 32, 20)) << "x -> 47 - x";
    EXPECT_TRUE(solid(layer(), 26, 33, 21));
}

TEST_F(BlockStroke, DragWritesTheRowInThePressStep) {
    pick().hover = topFace(16, 20, 0);
    press(0);
    pick().hover = topFace(23, 20, 6);  // four brush cells along x
    release(0);
    for (int x = 16; x < 24; ++x) EXPECT_TRUE(solid(layer(), x, 32, 20)) << x;
    EXPECT_EQ(solidVoxels(layer()), 16 * 16 * 16 + 4 * 8);
    EXPECT_EQ(unitHistory.currentStep, 1) << "press and row share one step";
    UnitUtil::stepHistory(-1);
    EXPECT_EQ(solidVoxels(layer()), 16 * 16 * 16);
}

TEST_F(BlockStroke, DragFromAnUnchangedPressOpensItsOwnStep) {
    // The press cube is already full with the current colour: nothing changes at the press.
    const IntBox full = {16, 32, 20, 2, 2, 2};
    fillBox(currentUnit(), full, 127, 0, 0);
    pick().hover = topFace(16, 20, 0);
    pick().hover.hitCell = zq::Vec3(16, 33, 20);
    pick().hover.emptyCell = zq::Vec3(16, 33, 20);
    press(0);
    EXPECT_EQ(unitHistory.currentStep, 0) << "the press step was taken back";
    pick().hover = topFace(21, 20, 6);
    pick().hover.emptyCell = zq::Vec3(21, 33, 20);
    release(0);
    EXPECT_EQ(unitHistory.currentStep, 1);
    EXPECT_TRUE(solid(layer(), 20, 33, 20));
    UnitUtil::stepHistory(-1);
    EXPECT_FALSE(solid(layer(), 20, 33, 20)) << "one undo removes the whole row";
}

TEST_F(BlockStroke, ShiftFillsTheSpannedBox) {
    pick().hover = topFace(16, 16, 0);
    press(0);
    MainWindow::instance().keys[zq::BaseWindow::kKeyAnyShift] = GLFW_PRESS;
    pick().hover = topFace(19, 19, 6);
    release(0);
    for (int x = 16; x < 20; ++x)
        for (int z = 16; z < 20; ++z) EXPECT_TRUE(solid(layer(), x, 32, z)) << x << " " << z;
}

// The tool reads Shift in the event it is handed, as the controller built it
// when the event came, not in the window's key table afterwards.
TEST_F(BlockStroke, TheReleaseHearsShiftInItsEvent) {
    struct Case {
        bool eventShift, windowShift, box;
    };
    const Case cases[] = {{true, false, true}, {false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eventShift ? "Shift in the event" : "Shift only in the window");
        zq::BaseWindow input;
        if (c.eventShift) input.handleKey(GLFW_KEY_LEFT_SHIFT, 0, GLFW_PRESS, 0);
        MainWindow::instance().keys[zq::BaseWindow::kKeyAnyShift] = c.windowShift ? GLFW_PRESS : GLFW_RELEASE;
        const auto event = [&](int action) {
            return ToolEvent::ofButton(GLFW_MOUSE_BUTTON_LEFT, action, 0).with(input, nullptr, pick());
        };
        pick().hover = topFace(16, 16, 0);
        ViewGesture::takePress(pick(), GLFW_MOUSE_BUTTON_LEFT, &block);
        block.onMouseButton(event(GLFW_PRESS));
        pick().hover = topFace(19, 19, 6);
        block.onMouseButton(event(GLFW_RELEASE));
        ViewGesture::endPress();
        EXPECT_TRUE(solid(layer(), 19, 32, 19));
        EXPECT_EQ(solid(layer(), 19, 32, 16), c.box) << "a corner of the box off the row";
        EXPECT_EQ(unitHistory.currentStep, 1);
        UnitUtil::stepHistory(-1);
    }
}

TEST_F(BlockStroke, PressAndReleaseInOneCellWriteOnlyAtThePress) {
    pick().hover = topFace(20, 20, 0);
    press(0);
    pick().hover = topFace(21, 20, 0.5);
    release(0);
    EXPECT_EQ(solidVoxels(layer()), 16 * 16 * 16 + 8);
    EXPECT_EQ(unitHistory.currentStep, 1);
}

TEST_F(BlockStroke, ARowAfterAnUndoDoesNotWriteIntoTheSharedLayer) {
    pick().hover = topFace(16, 20, 0);
    press(0);
    // Undo while the button is held: the release must not join the undone step.
    UnitUtil::stepHistory(-1);
    const std::shared_ptr<Model> shared = currentUnit().currentLayer();
    const int sharedBefore = solidVoxels(*shared);
    pick().hover = topFace(23, 20, 6);
    release(0);
    EXPECT_EQ(solidVoxels(*shared), sharedBefore) << "the layer of the undone-to step is untouched";
    EXPECT_NE(currentUnit().currentLayer(), shared);
}

TEST_F(BlockStroke, MiddlePressTakesTheColourUnderTheCursor) {
    pick().hover = topFace(20, 20, 0);
    pick().hover.colour = 7;
    block.onMouseButton(support::buttonEvent(GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS));
    EXPECT_EQ(currentUnit().colorIndex, 7);
    pick().hover.colour = -1;
    block.onMouseButton(support::buttonEvent(GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS));
    EXPECT_EQ(currentUnit().colorIndex, 7);
    EXPECT_EQ(unitHistory.currentStep, 0);
}

TEST_F(BlockStroke, ExtrudeRegionOfAFace) {
    // A step on the top face: a voxel standing on part of it cuts the region.
    const IntBox stepOn = {16, 32, 16, 16, 1, 8};
    fillBox(currentUnit(), stepOn, 127, 0, 0);
    pick().press = topFace(20, 28, 0);
    zq::Mem1<zq::Vec3> outline;
    const zq::Mem1<zq::Vec3> region = UnitBlock::buildExtrudeShape(pick(), 1, layer(), &outline);
    EXPECT_EQ(region.count(), 16 * 8) << "only the part holding the pressed voxel";
    for (int i = 0; i < region.count(); ++i) {
        EXPECT_EQ(region.data[i].y, 31);
        EXPECT_GE(region.data[i].z, 24);
    }
    EXPECT_EQ(outline.count(), 2 * (16 + 8)) << "one point per unit edge";
    for (int i = 0; i < outline.count(); ++i) EXPECT_FLOAT_EQ(outline.data[i].y, 31.5f);
    // An empty hit cell or an invalid record give nothing.
    pick().press.hitCell = zq::Vec3(2, 2, 2);
    EXPECT_EQ(UnitBlock::buildExtrudeShape(pick(), 1, layer(), nullptr).count(), 0);
    EXPECT_EQ(UnitBlock::buildExtrudeShape(pick(), 0, layer(), nullptr).count(), 0);
}

TEST_F(BlockStroke, ExtrudeAndCarveDepthsAreClampedToTheLayer) {
    zq::Mem1<zq::Vec3> region;
    const zq::Vec3 first(20, 31, 20);
    region.append(&first, 1);
    struct Case {
        zq::Vec3 normal, height;
        float clamped;
    };
    const Case cases[] = {
        {zq::Vec3(0, 1, 0), zq::Vec3(0, 3, 0), 3},      // inside
        {zq::Vec3(0, 1, 0), zq::Vec3(0, 40, 0), 17},    // up to y = 48
        {zq::Vec3(0, 1, 0), zq::Vec3(0, -40, 0), -31},  // down to y = 0
        {zq::Vec3(0, -1, 0), zq::Vec3(0, -35, 0), -31},
    };
    for (const Case& c : cases) {
        const zq::Vec3 h = UnitBlock::clampExtrudeHeight(layer(), region, c.normal, c.height);
        EXPECT_EQ(h.y, c.clamped) << c.height.y;
        EXPECT_EQ(h.x, 0);
        EXPECT_EQ(h.z, 0);
    }
    EXPECT_EQ(UnitBlock::clampExtrudeHeight(layer(), zq::Mem1<zq::Vec3>(), zq::Vec3(0, 1, 0), zq::Vec3(0, 90, 0)).y, 90)
        << "no region, no clamp";
}

TEST(FaceRegionTest, LabelsByFourNeighbourhood) {
    struct Case {
        const char* what;
        int w, h;
        std::vector<unsigned char> mask;
        std::vector<int> labels;
    };
    const Case cases[] = {
        {"empty", 3, 2, {0, 0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1, -1}},
        {"full", 2, 2, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {"corner contact is two regions", 2, 2, {255, 0, 0, 255}, {0, -1, -1, 1}},
        {"a U joins late", 3, 3, {1, 0, 1, 1, 0, 1, 1, 1, 1}, {0, -1, 0, 0, -1, 0, 0, 0, 0}},
        {"numbered in scan order", 4, 2, {0, 1, 0, 1, 1, 0, 0, 1}, {-1, 0, -1, 1, 2, -1, -1, 1}},
    };
    for (const Case& c : cases) {
        zq::Mem2<unsigned char> mask(c.w, c.h, c.mask.data());
        zq::Mem2<int> labels;
        labelConnected2D(labels, mask);
        ASSERT_EQ(labels.dims[0], c.w) << c.what;
        ASSERT_EQ(labels.dims[1], c.h) << c.what;
        EXPECT_EQ(std::vector<int>(labels.data, labels.data + c.w * c.h), c.labels) << c.what;
    }
}

TEST(FaceRegionTest, RectsAndContours) {
    const int cells[] = {-1, 0, 0, -1, 0, -1};
    zq::Mem2<int> labels(3, 2, cells);
    const zq::Mem1<zq::Rect2> rects = maskToRects(labels);
    ASSERT_EQ(rects.count(), 1);
    EXPECT_EQ(rects.data[0].x, 1);
    EXPECT_EQ(rects.data[0].y, 0);
    EXPECT_EQ(rects.data[0].w, 2);
    EXPECT_EQ(rects.data[0].h, 2);

    const int single[] = {0};
    zq::Mem2<int> one(1, 1, single);
    const zq::Mem1<zq::Mem1<zq::Vec2>> c = maskToContours(one);
    ASSERT_EQ(c.count(), 1);
    const float expected[4][2] = {{0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}};
    ASSERT_EQ(c.data[0].count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(c.data[0].data[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(c.data[0].data[i].y, expected[i][1]) << i;
    }
    // An L of three cells: its outline has one point per unit edge, eight in all.
    EXPECT_EQ(maskToContours(labels).data[0].count(), 8);
}
