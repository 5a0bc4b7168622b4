// Move gizmos: handle lengths per selection kind, the gizmo scale, picking as
// a table of cursor positions (8-pixel boundary, earlier axis on ties, arrows
// pointing at the viewer skipped) and the arrow's triangle count.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>

#include "app/Gizmo.h"
#include "support/DrawFixtures.h"

using zq::Vec3;

namespace {

// Orthographic, 10 pixels per unit, principal point at the origin: a model
// point (x, y, z) under the identity lands at pixel (10 x, 10 y).
zq::CamParam orthoCam() {
    zq::CamParam c = {};
    c.type = 1;
    c.width = c.height = 400;
    c.fx = c.fy = 10;
    return c;
}

double handleLength(const zq::Line3& h) { return zq::normVec(zq::subVec(h.p[1], h.p[0])); }

}  // namespace

TEST(GizmoTest, HandleLengthsClampToScreenSize) {
    const UnitBox box = {Vec3(0, 0, 0), Vec3(48, 48, 48)};
    const int unitRegion[6] = {0, 0, 0, 1, 1, 1};
    const int bigRegion[6] = {0, 0, 0, 100, 100, 100};
    struct Case {
        const char* what;
        zq::Line3 h;
        double length;
    } cases[] = {
        {"box 48^3 at s 0.25: 1.5 * 141 / 12", gizmoHandleEndsBox(box, 0, 1, 0.25), 17.625},
        {"box at large s: raised to 30 s", gizmoHandleEndsBox(box, 1, 1, 1.0), 30},
        {"box at small s: cut to 80 s", gizmoHandleEndsBox(box, 2, 1, 0.1), 8},
        {"region 1^3 at s 0.25: raised to 7.5", gizmoHandleEndsRegion(unitRegion, 0, 1, 0.25), 7.5},
        {"region 100^3 at s 0.5: 1.5 * 12", gizmoHandleEndsRegion(bigRegion, 0, 1, 0.5), 18},
        {"point at s 0.1: cut to 40 s", gizmoHandleEndsPoint(Vec3(1, 2, 3), 1, 1, 0.1), 4},
        {"point at s 0.15: 6", gizmoHandleEndsPoint(Vec3(1, 2, 3), 1, 1, 0.15), 6},
    };
    for (const Case& c : cases) EXPECT_NEAR(handleLength(c.h), c.length, 1e-4) << c.what;

    // Centres and directions.
    const zq::Line3 hb = gizmoHandleEndsBox(box, 1, 1, 0.25);
    EXPECT_TRUE(zq::cmpVec(hb.p[0], Vec3(24, 24, 24), 1e-6));
    EXPECT_TRUE(zq::cmpVec(hb.p[1], Vec3(24, 24 + 17.625, 24), 1e-4));
    const int region[6] = {2, 4, 6, 3, 4, 5};
    const zq::Line3 hr = gizmoHandleEndsRegion(region, 2, -1, 0.25);
    EXPECT_TRUE(zq::cmpVec(hr.p[0], Vec3(3, 5.5, 8), 1e-6));
    EXPECT_LT(hr.p[1].z, hr.p[0].z);
}

TEST(GizmoTest, ScaleIsTheLengthDrawnTwoPixelsLong) {
    const zq::Mat I = zq::eyeMat(4, 4);
    EXPECT_NEAR(gizmoScale(orthoCam(), I, Vec3(3, 4, 5)), 0.2, 1e-6);  // 10 px per unit
    zq::CamParam persp = orthoCam();
    persp.type = 0;
    persp.fx = persp.fy = 100;
    zq::Mat M = zq::eyeMat(4, 4);
    M(2, 3) = 50;  // 50 units ahead: 2 pixels per unit
    EXPECT_NEAR(gizmoScale(persp, M, Vec3(0, 0, 0)), 1.0, 1e-4);
    // A singular model-view gives a zero distance and s = 1000.
    zq::Mat Z = zq::eyeMat(4, 4);
    Z(0, 0) = Z(1, 1) = Z(2, 2) = 0;
    EXPECT_NEAR(gizmoScale(orthoCam(), Z, Vec3(0, 0, 0)), 1000, 1e-3);
}

TEST(GizmoTest, PickingTable) {
    // Point gizmo at the origin with s = 0.1: handles 4 units = 40 pixels;
    // X to (40, 0), Y to (0, 40); Z points at the viewer and is skipped.
    const zq::Mat I = zq::eyeMat(4, 4);
    // Turned so that model X points at the viewer: camera (x, y, z) = (z, y, -x).
    zq::Mat T = zq::eyeMat(4, 4);
    T(0, 0) = 0, T(0, 2) = 1, T(2, 0) = -1, T(2, 2) = 0;
    struct Case {
        const zq::Mat* mv;
        float x, y;
        int axis;
    } cases[] = {
        {&I, 20, 7.9f, 0},  // just inside X's 8 pixels
        {&I, 20, 8, -1},    // exactly 8 pixels picks nothing
        {&I, 20, -8.5f, -1},
        {&I, 5, 5, 0},      // equal distance to X and Y: X wins
        {&I, 3, 10, 1},
        {&I, 0, 0, 0},      // at the centre every visible handle ties
        {&I, 45, 0, 0},     // 5 pixels beyond X's tip
        {&I, 48, 0, -1},
        {&I, 0, 47.9f, 1},
        {&I, -7, -7, -1},   // 9.9 pixels from the shared start
        {&T, 5, 5, 1},      // X skipped; Y and Z tie: Y wins
        {&T, 10, 1, 2},
        {&T, 200, 200, -1},
    };
    for (const Case& c : cases) {
        const float cursor[2] = {c.x, c.y};
        EXPECT_EQ(pickGizmoAxisPoint(0.1, *c.mv, orthoCam(), Vec3(0, 0, 0), cursor), c.axis)
            << c.x << ", " << c.y << (c.mv == &T ? " turned" : "");
    }
    // Box and region pickers use their own handles: a 48^3 box centred at the
    // origin at s = 0.25 has 17.625-unit handles (176 pixels).
    const UnitBox box = {Vec3(-24, -24, -24), Vec3(24, 24, 24)};
    const float nearTip[2] = {170, 3}, pastTip[2] = {190, 0};
    EXPECT_EQ(pickGizmoAxisBox(0.25, I, orthoCam(), box, nearTip), 0);
    EXPECT_EQ(pickGizmoAxisBox(0.25, I, orthoCam(), box, pastTip), -1);
    const int region[6] = {0, 0, 0, 1, 1, 1};  // centre (0, 0, 0), handle 7.5 units
    const float onY[2] = {2, 70};
    EXPECT_EQ(pickGizmoAxisRegion(0.25, I, orthoCam(), region, onY), 1);
}

TEST(GizmoTest, ScaleMeshesMultipliesEveryCoordinate) {
    const zq::Mesh3 in[2] = {{{Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9)}},
                             {{Vec3(-1, 0, 1), Vec3(0, 0, 0), Vec3(2, 2, 2)}}};
    zq::Mesh3 out[2];
    scaleMeshes(out, 2, in, 0.5);
    EXPECT_TRUE(zq::cmpVec(out[0].p[2], Vec3(3.5, 4, 4.5), 1e-7));
    EXPECT_TRUE(zq::cmpVec(out[1].p[0], Vec3(-0.5, 0, 0.5), 1e-7));
}

class GizmoDrawTest : public support::DrawTest {};

TEST_F(GizmoDrawTest, ArrowIs216Triangles) {
    const auto prims = support::captureFeedback([] {
        glViewport(0, 0, 200, 200);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-20, 20, -20, 20, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_CULL_FACE);
        drawArrow(Vec3(0, 0, 0), Vec3(10, 3, 1), 0.5);
    });
    EXPECT_EQ(support::countTriangles(prims), 216);
}
