// Stage picking without a window: the depth linearisation, the cursor's
// pixel, the record made from the texels read under the cursor, the ground
// ray, and the drag latch.
#include <gtest/gtest.h>

#include <cmath>

#include "app/CoreView.h"
#include "app/ViewGesture.h"
#include "stage/StagPickState.h"

namespace {

// Looking straight down from (0, 100, 0): world +X is camera +X, world +Z is
// camera +Y (down the picture), world -Y is the viewing direction.
ViewPose topView(bool perspective) {
    ViewPose v;
    v.rot = zq::quatRotX(-zq::kPiF / 2);
    v.pos = zq::Vec3(0, 0, 100);
    v.perspective = perspective;
    return v;
}

constexpr int kSize[2] = {201, 101};

}  // namespace

TEST(StagPickStateTest, DepthIsLinearisedBetweenTheNearAndFarPlanesOnly) {
    struct Case {
        float depth;
        bool perspective;
        double z;  // 0: invalid
    };
    const Case cases[] = {
        {0.0f, true, 0},       // exactly the near plane
        {1.0f, true, 0},       // the far plane (the cleared background)
        {0.5f, true, 10000.0 / (10000 - 9999 * 0.5)},
        {0.0f, false, 0},      // orthographic: 0 maps to 1
        {1.0f, false, 0},      // and 1 to 10000
        {0.5f, false, 1 + 0.5 * 9999},
    };
    for (const Case& c : cases) EXPECT_NEAR(StagPickState::linearDepth(c.depth, c.perspective), c.z, 1e-6 * c.z + 1e-9);
}

TEST(StagPickStateTest, CursorsRoundHalfAwayFromZeroToTheirPixel) {
    struct Case {
        float x, y;
        bool inside;
        int px, py;
    };
    const int size[2] = {100, 50};
    const Case cases[] = {{-0.5f, 3, false, -1, 3}, {-0.49f, 3, true, 0, 3}, {99.49f, 49.49f, true, 99, 49},
                          {99.5f, 3, false, 100, 3}, {10.5f, 2.5f, true, 11, 3}};
    for (const Case& c : cases) {
        const float cursor[2] = {c.x, c.y};
        int pixel[2];
        EXPECT_EQ(StagPickState::cursorPixel(cursor, size, pixel), c.inside) << c.x;
        EXPECT_EQ(pixel[0], c.px) << c.x;
        EXPECT_EQ(pixel[1], c.py) << c.y;
    }
}

TEST(StagPickStateTest, ValidDepthGivesTheSurfacePointInCameraAndWorld) {
    const ViewPose v = topView(true);
    const zq::CamParam cam = makeViewCamParam(v, kSize);
    // 10 pixels right of the centre, at depth 100 (the ground).
    const float cursor[2] = {cam.cx + 10, cam.cy};
    const float depth = float((10000 - 10000.0 / 100) / 9999);
    const StagPick p = StagPickState::makePick(v, kSize, cursor, depth, 7, StagPick());
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(p.id, 7);
    EXPECT_NEAR(p.viewPoint.z, 100, 1e-2);
    EXPECT_NEAR(p.viewPoint.x, 10 * 100 / cam.fx, 1e-3);
    EXPECT_NEAR(p.worldPoint.x, 10 * 100 / cam.fx, 1e-3);
    EXPECT_NEAR(p.worldPoint.y, 0, 1e-2);
    EXPECT_NEAR(p.worldPoint.z, 0, 1e-3);
    EXPECT_NEAR(p.groundPoint.x, p.worldPoint.x, 1e-3);

    // The background: an invalid record that keeps its id and cursor.
    const StagPick bg = StagPickState::makePick(v, kSize, cursor, 1.0f, -1, StagPick());
    EXPECT_FALSE(bg.valid);
    EXPECT_EQ(bg.kind, 0);
    EXPECT_EQ(bg.id, -1);
    EXPECT_EQ(bg.cursor[0], cursor[0]);
}

TEST(StagPickStateTest, GroundRayMeetsTheSquareAtThePressHeight) {
    struct Case {
        const char* what;
        ViewPose view;
        float dx, dy;  // cursor offset from the centre in pixels
        double height;
        bool hits;
        zq::Vec3 point;
    };
    ViewPose side;  // looking horizontally along world -Z
    side.rot = zq::quatRotX(zq::kPiF);
    side.pos = zq::Vec3(0, 10, 100);  // the eye 10 above the ground
    ViewPose far = topView(true);
    far.pos = zq::Vec3(-3000, 0, 100);  // the camera above x = 3000
    // Focal lengths of the 201 x 101 view: 1.8 x 101 in perspective, that
    // over the pivot's depth (100) in orthographic projection.
    const double fp = 1.8 * 101, fo = fp / 100;
    const Case cases[] = {
        {"straight down", topView(true), 0, 0, 0, true, zq::Vec3(0, 0, 0)},
        {"down to a pressed height", topView(true), 0, 0, 12, true, zq::Vec3(0, 12, 0)},
        // Camera +X is world +X, camera +Y (down the picture) world +Z.
        {"perspective, off centre", topView(true), 30, -20, 0, true, zq::Vec3(30 * 100 / fp, 0, -20 * 100 / fp)},
        {"perspective, off centre at a pressed height", topView(true), 30, -20, 12, true,
         zq::Vec3(30 * 88 / fp, 12, -20 * 88 / fp)},
        {"orthographic, off centre", topView(false), 30, -20, 0, true, zq::Vec3(30 / fo, 0, -20 / fo)},
        {"orthographic, off centre at a pressed height", topView(false), 30, -20, 12, true,
         zq::Vec3(30 / fo, 12, -20 / fo)},
        {"the plane behind the camera", topView(true), 0, 0, 150, false, zq::Vec3(0, 0, 0)},
        {"parallel to the ground", side, 0, 0, 0, false, zq::Vec3(0, 0, 0)},
        {"outside the square", far, 0, 0, 0, false, zq::Vec3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        const zq::CamParam cam = makeViewCamParam(c.view, kSize);
        const float cursor[2] = {cam.cx + c.dx, cam.cy + c.dy};
        zq::Vec3 p(0, 0, 0);
        EXPECT_EQ(StagPickState::groundPoint(c.view, cam, cursor, c.height, &p), c.hits) << c.what;
        if (!c.hits) continue;
        EXPECT_NEAR(p.x, c.point.x, 1e-3) << c.what;
        EXPECT_NEAR(p.y, c.point.y, 1e-3) << c.what;
        EXPECT_NEAR(p.z, c.point.z, 1e-3) << c.what;
    }
    // A valid press moves the ground to its height.
    const ViewPose v = topView(true);
    const zq::CamParam cam = makeViewCamParam(v, kSize);
    const float cursor[2] = {cam.cx + 20, cam.cy};
    StagPick press;
    press.valid = true;
    press.worldPoint = zq::Vec3(0, 12, 0);
    const StagPick p = StagPickState::makePick(v, kSize, cursor, 0.99f, -1, press);
    EXPECT_NEAR(p.groundPoint.y, 12, 1e-4);
    EXPECT_NEAR(p.groundPoint.x, 20 * 88 / cam.fx, 1e-3);
}

TEST(StagPickStateTest, DragLatchesOnceTheSurfacePointMovesHalfTheThreshold) {
    StagPickState s;
    s.hover.valid = true;
    s.hover.viewPoint = zq::Vec3(0, 0, 100);
    EXPECT_EQ(ViewGesture::dragButton(), -1) << "no press";
    EXPECT_FALSE(s.takePress(2)) << "a middle press keeps no record";
    ViewGesture::takePress(s, 1, nullptr);
    EXPECT_EQ(ViewGesture::dragButton(), -1);
    s.hover.viewPoint = zq::Vec3(0.5, 0, 100);
    EXPECT_EQ(ViewGesture::dragButton(), -1) << "exactly half the threshold is no drag";
    s.hover.viewPoint = zq::Vec3(0.51, 0, 100);
    EXPECT_EQ(ViewGesture::dragButton(), 1);
    s.hover.viewPoint = zq::Vec3(0, 0, 100);
    EXPECT_EQ(ViewGesture::dragButton(), 1) << "latched until the release";
    ViewGesture::endPress();
    EXPECT_EQ(ViewGesture::pressedButton(), -1);
    EXPECT_FALSE(s.press.valid);
    EXPECT_EQ(ViewGesture::dragButton(), -1);
}
