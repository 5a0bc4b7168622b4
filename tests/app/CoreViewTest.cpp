// Camera maths: default framing, intrinsics, orbit, wheel zoom and the
// camera animation, on the process-wide view, without a window.
#include <gtest/gtest.h>

#include <cmath>

#include "app/BaseWindow.h"
#include "app/CoreView.h"
#include "document/Unit.h"

using zq::Vec3;

namespace {

// A view looking straight at a pivot `depth` units ahead.
ViewPose straightView(double depth, bool perspective = true) {
    // The pose maps world to camera space, so with no rotation a `pos` of (0, 0, depth) puts the
    // world origin, which is also the pivot, `depth` units along the camera's +Z.
    ViewPose v;
    v.rot = {0, 0, 0, 1};
    v.pos = Vec3(0, 0, depth);
    v.pivot = Vec3(0, 0, 0);
    v.perspective = perspective;
    return v;
}

class CoreViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shell outlives a test, so an animation left by an earlier one is ended here, before
        // the view is set; a later animation step would otherwise move the view away from its
        // start.
        CoreData::shell.animFrames = -1;
        CoreData::shell.view = straightView(100);
    }
    zq::BaseWindow input;
};

}  // namespace

TEST_F(CoreViewTest, DefaultPoseDependsOnSortedClampedSize) {
    struct Case {
        int size[3];
        float z;
    };
    // The sizes 5 and 10 both give 24, which shows the lower clamp; 48 and the uneven 100 x 20 x 5
    // lie above it and get distances of their own.
    const Case cases[] = {{{48, 48, 48}, 116}, {{5, 5, 5}, 24}, {{10, 10, 10}, 24}, {{100, 20, 5}, 136}};
    for (const Case& c : cases) EXPECT_EQ(CoreView::getDefaultPose(c.size).pos.z, c.z) << c.size[0];
    // Both arrays hold 16, 32 and 48 in a different order, so equal poses show that the order of
    // the sides does not matter.
    const int a[3] = {16, 48, 32}, b[3] = {48, 32, 16};
    const zq::Pose pa = CoreView::getDefaultPose(a), pb = CoreView::getDefaultPose(b);
    EXPECT_TRUE(zq::cmpQuat(pa.rot, pb.rot, 1e-7));
    EXPECT_EQ(pa.pos.z, pb.pos.z);
    // World +Y points up on screen (camera -Y) and the view is tilted down 20 degrees.
    const Vec3 up = zq::rotVec(pa.rot, Vec3(0, 1, 0));
    // A tilt of 20 degrees leaves -cos 20, about -0.94, of the up vector on the camera's Y axis,
    // so -0.9 leaves a small margin.
    EXPECT_LT(up.y, -0.9f);
}

TEST_F(CoreViewTest, Intrinsics) {
    // The centre is that of the pixel grid, (928 - 1) / 2 = 463.5 and (750 - 1) / 2 = 374.5. The
    // perspective focal length of 1350 is 1.8 times the height; without perspective it is divided
    // by the pivot's depth, 1350 / 100 = 13.5.
    const int rect[2] = {928, 750};
    ViewPose v = straightView(100);
    zq::CamParam c = makeViewCamParam(v, rect);
    EXPECT_EQ(c.type, 0);
    EXPECT_FLOAT_EQ(c.fx, 1350);
    EXPECT_FLOAT_EQ(c.cx, 463.5f);
    EXPECT_FLOAT_EQ(c.cy, 374.5f);
    v.perspective = false;
    c = makeViewCamParam(v, rect);
    EXPECT_EQ(c.type, 1);
    EXPECT_FLOAT_EQ(c.fx, 13.5f);
    // A pivot behind the eye must not give an infinite or negative scale.
    v.pos = Vec3(0, 0, -5);
    // The view is still orthographic here, and dividing by the depth of -5 as it stands would give
    // a scale of -270.
    c = makeViewCamParam(v, rect);
    EXPECT_TRUE(std::isfinite(c.fx));
    EXPECT_GT(c.fx, 0);
}

// A notch takes 6 percent off the distance: 100 becomes 94, and the second notch makes 94 * 0.94 =
// 88.36, which is 100 - 11.64. Starting from the half-way view instead of the first target would
// lose part of the first notch. `onMouse` also sets the wheel back to 0, so a notch counts once.
TEST_F(CoreViewTest, WheelNotchesAnimateAndAddUp) {
    input.wheel = 1;
    CoreView::onMouse(1, input);
    EXPECT_EQ(input.wheel, 0.0);
    EXPECT_EQ(CoreData::shell.animFrames, 5);
    EXPECT_NEAR(CoreData::shell.animTarget.pos.z, 94, 1e-4);
    CoreView::stepCameraAnimation();
    input.wheel = 1;  // a second notch within the animation starts from the first target
    CoreView::onMouse(1, input);
    EXPECT_NEAR(CoreData::shell.animTarget.pos.z, 100 - 11.64, 1e-3);
    for (int i = 0; i < 5; ++i) CoreView::stepCameraAnimation();
    EXPECT_NEAR(CoreData::shell.view.pos.z, 100 - 11.64, 1e-3);
}

// A drag of 100 pixels turns by 0.6 radians, or 0.006 a pixel. The pivot is the world origin, so
// its camera position must stay at (0, 0, 100) while the rotation changes.
TEST_F(CoreViewTest, TurntableOrbitKeepsThePivotOnScreen) {
    input.mouseLeft.action = 1;
    input.drag[0] = 100;
    input.drag[1] = 0;
    CoreView::onMouse(1, input);
    // 0.6 radians about the world's vertical axis through the pivot.
    const Vec3 pivotCam = zq::mulPoseVec(viewPoseOf(CoreData::shell.view), Vec3(0, 0, 0));
    EXPECT_NEAR(pivotCam.x, 0, 1e-4);
    EXPECT_NEAR(pivotCam.z, 100, 1e-3);
    const zq::Quat expected = zq::quatRotY(0.6);
    EXPECT_TRUE(zq::cmpQuat(CoreData::shell.view.rot, expected, 1e-5));
}

// The pivot lies at depth -10, where a shift scaled by depth would run against the cursor; the
// drag must leave the position as it was.
TEST_F(CoreViewTest, PanRefusesAPivotBehindTheCamera) {
    CoreData::shell.view.pos = Vec3(0, 0, -10);
    input.mouseMiddle.action = 1;
    input.drag[0] = 30;
    const ViewPose before = CoreData::shell.view;
    CoreView::onMouse(1, input);
    EXPECT_TRUE(zq::cmpVec(CoreData::shell.view.pos, before.pos, 1e-9));
}

TEST_F(CoreViewTest, MiddleDragPansThePivotWithTheCursor) {
    input.mouseMiddle.action = 1;
    input.drag[0] = 20;
    input.drag[1] = -10;
    const int rect[2] = {928, 750};
    zq::Pose v = viewPoseOf(CoreData::shell.view);
    const zq::CamParam K = makeViewCamParam(CoreData::shell.view, rect);
    // `mouseToPose` is called directly on a local pose, so the shell's view stays put and `K`
    // still belongs to the view before the drag. At depth 100 and a focal length of 1350, 20
    // pixels are about 1.48 units.
    ASSERT_TRUE(CoreView::mouseToPose(v, input, K, 1.0, {{0, 0, 0, 1}, Vec3(0, 0, 0)}));
    // The pivot's projection moved by exactly the drag.
    const Vec3 p = zq::mulPoseVec(v, Vec3(0, 0, 0));
    EXPECT_NEAR(K.fx * p.x / p.z, 20, 1e-3);
    EXPECT_NEAR(K.fy * p.y / p.z, -10, 1e-3);
}

// With 25 frames, the 25th step lands on the target but the animation still counts as running; it
// takes a 26th step to end it. Code that waits for the end must allow for that extra frame.
TEST_F(CoreViewTest, AnimationFrameCount) {
    zq::Pose target = {zq::quatRotY(1.0), Vec3(3, 4, 50)};
    const Vec3 pivot(1, 2, 3);
    CoreView::animateCameraTo(&target, &pivot, 25);
    for (int i = 0; i < 25; ++i) {
        EXPECT_TRUE(CoreView::isCameraAnimating()) << i;
        CoreView::stepCameraAnimation();
    }
    EXPECT_TRUE(CoreView::isCameraAnimating());
    EXPECT_TRUE(zq::cmpVec(CoreData::shell.view.pos, target.pos, 1e-9));
    // The position is held to 1e-9 but the pivot to 1e-4, so the pivot may come back with a small
    // rounding error.
    EXPECT_TRUE(zq::cmpVec(CoreData::shell.view.pivot, pivot, 1e-4));
    CoreView::stepCameraAnimation();
    EXPECT_FALSE(CoreView::isCameraAnimating());
}

TEST_F(CoreViewTest, TurnAroundAndAxisViewsKeepThePivotPoint) {
    const zq::Pose v = viewPoseOf(CoreData::shell.view);
    const Vec3 pivot(5, -2, 7);
    // This is where the pivot sits in camera space. Both the turn and the axis views must leave it
    // there, so the point looked at does not jump on screen.
    const Vec3 before = zq::mulPoseVec(v, pivot);
    const zq::Pose turned = CoreView::turnViewAround(v, pivot);
    EXPECT_TRUE(zq::cmpVec(zq::mulPoseVec(turned, pivot), before, 1e-3));
    const Vec3 looks[3] = {Vec3(-1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, -1)};
    for (int axis = 0; axis < 3; ++axis) {
        const zq::Pose a = CoreView::setAxisView(v, pivot, axis);
        EXPECT_TRUE(zq::cmpVec(zq::mulPoseVec(a, pivot), before, 1e-3)) << axis;
        // The camera's forward axis (+Z in camera space) is the world direction looked along.
        const Vec3 forward = zq::rotVec(zq::invPose(a).rot, Vec3(0, 0, 1));
        EXPECT_TRUE(zq::cmpVec(forward, looks[axis], 1e-5)) << axis;
    }
}

TEST_F(CoreViewTest, FitViewFramesTheUnitFromFurtherBack) {
    Unit unit;  // one empty 48^3 layer, centred on the origin
    const UnitBox box = getUnitBox(unit);
    // The corners add up to zero when the box is centred on the origin; the zero x and y expected
    // of the fitted pose below rest on that.
    ASSERT_TRUE(zq::cmpVec(zq::addVec(box.min, box.max), Vec3(0, 0, 0), 1e-6));
    const zq::Pose p = CoreView::fitView(unit);
    const int size[3] = {48, 48, 48};
    EXPECT_TRUE(zq::cmpQuat(p.rot, CoreView::getDefaultPose(size).rot, 1e-7));
    EXPECT_EQ(p.pos.x, 0);
    EXPECT_EQ(p.pos.y, 0);
    EXPECT_EQ(p.pos.z, 139) << "116 units back, times 1.2, rounded";
}
