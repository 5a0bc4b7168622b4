/*
 * Builds, picks and draws a three-axis move gizmo for a box, a region or a point. The
 * gizmoHandleEnds functions turn each kind of target into one segment per axis, and drawing and
 * picking both take their handles from them, so the handle lit under the cursor is the one a pick
 * returns. All sizes follow the scale s, which gizmoScale gives at the gizmo's centre. A caller
 * that picks by itself needs the s of the same camera, matrix and centre to match the drawn
 * handles.
 */
#include "app/Gizmo.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/CoreData.h"
#include "app/CoreView.h"
#include "app/Overlay2D.h"
#include "app/SceneDraw.h"
#include "zq/Mesh.h"

using zq::Vec3;

namespace {

constexpr double kPickRadius = 8.0;

Vec3 boxCentre(const UnitBox& b) { return zq::scaleVec(zq::addVec(b.min, b.max), 0.5); }

// Handle from c along sign * axis, raw length L0 clamped to [30 s, Lmax s].
zq::Line3 handle(const Vec3& c, double L0, double Lmax, int axis, int sign, double s) {
    // With L0 = 9 and Lmax = 80, s = 0.1 cuts the length to 8, s = 0.2 leaves it at 9, and s = 0.5
    // raises it to 15.
    const double L = L0 > Lmax * s ? Lmax * s : std::max(30 * s, L0);
    const Vec3 dir = zq::unitVec(zq::scaleVec(axisDir[axis], sign));
    return {{c, zq::addVec(c, zq::scaleVec(dir, L))}};
}

using HandleFn = std::function<zq::Line3(int axis, double s)>;

// The projected handle of an axis; false when it points at the viewer.
bool projectHandle(const zq::Line3& h, const zq::Mat& mv, const zq::CamParam& cam, float seg[4]) {
    // seg receives x and y of the start, then x and y of the end, in pixels. Drawing and picking
    // both skip a handle that gives false.
    projectToPixel(cam, zq::Mat::mulVec(mv, h.p[0]), seg);
    projectToPixel(cam, zq::Mat::mulVec(mv, h.p[1]), seg + 2);
    return !(std::fabs(seg[2] - seg[0]) < 1e-6 && std::fabs(seg[3] - seg[1]) < 1e-6);
}

int pickAxis(const HandleFn& ends, double s, const zq::Mat& mv, const zq::CamParam& cam, const float cursor[2]) {
    // Starting at the radius with a strict comparison means that a distance of exactly 8 misses
    // and that a tie goes to the lower axis: distances 5, 3, 3 pick axis 1. With nothing in reach
    // the result stays -1.
    double best = kPickRadius;
    int result = -1;
    for (int a = 0; a < 3; ++a) {
        float seg[4];
        if (!projectHandle(ends(a, s), mv, cam, seg)) continue;
        const double d = pointSegmentDistance2D(cursor, seg);
        if (d < best) {
            best = d;
            result = a;
        }
    }
    return result;
}

// Face normal of (p0, p1, p2), zero when degenerate.
void triangleWithNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    // The order of the points sets the side the normal faces; swapping two of them turns it round.
    const Vec3 n = zq::unitVec(zq::crossVec(zq::subVec(p1, p0), zq::subVec(p2, p0)));
    glNormal3d(n.x, n.y, n.z);
    glBegin(GL_TRIANGLES);
    glVertex3d(p0.x, p0.y, p0.z);
    glVertex3d(p1.x, p1.y, p1.z);
    glVertex3d(p2.x, p2.y, p2.z);
    glEnd();
}

void drawGizmo(const ViewPose& view, const zq::Mat& model, const Vec3& c,
               const std::function<zq::Line3(int, double)>& ends,
               const std::function<int(double, const zq::Mat&, const zq::CamParam&, const float*)>& pick,
               const float cursor[2], int activeAxis) {
    const zq::Mat MV = zq::mulPoseMat(viewPoseOf(view), zq::resizeMat(4, 4, model));
    const zq::CamParam cam = makeViewCamParam(view);
    const double s = gizmoScale(cam, MV, c);
    // Only the enable flags are saved here; the blend function, colour and matrix mode set below
    // remain in force afterwards.
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Without the depth test the gizmo shows through the model, and drawing order decides what
    // covers what: the centre sphere comes last, over the starts of the handles.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);
    const zq::Mem1<zq::Mesh3> sphere = zq::makeSphere(1.1, 1);
    const int hover = pick(s, MV, cam, cursor);
    // A given activeAxis wins over the hover, so its handle stays lit even when the cursor is
    // nearer to another one.
    const int lit = activeAxis >= 0 ? activeAxis : hover;
    for (int a = 0; a < 3; ++a) {
        const zq::Line3 h = ends(a, s);
        float seg[4];
        if (!projectHandle(h, MV, cam, seg)) continue;
        glColor4ub(axisColor[a].r, axisColor[a].g, axisColor[a].b, a == lit ? 250 : 100);
        loadGLMatrix(MV);
        drawArrow(h.p[0], h.p[1], s);
    }
    glColor4ub(150, 150, 150, 100);
    // The matrix places the sphere and the scaled meshes give its size, so s never scales the
    // position c.
    loadGLMatrix(zq::mulMat(MV, zq::poseMat({{0, 0, 0, 1}, c}, 4, 4)));
    zq::Mem1<zq::Mesh3> scaled(sphere.count());
    scaleMeshes(scaled.data, sphere.count(), sphere.data, s);
    for (int i = 0; i < scaled.count(); ++i) drawTriangle(scaled.data[i]);
    glPopMatrix();
    glPopAttrib();
}

}  // namespace

Vec3 regionCentre(const int r[6]) {
    // A region is a start and a size per axis, with cells centred on whole coordinates: start 2
    // and size 3 cover cells 2 to 4, centre 2 + 2 / 2 = 3. Size 4 gives 3.5.
    return Vec3(r[0] + (r[3] - 1) / 2.0, r[1] + (r[4] - 1) / 2.0, r[2] + (r[5] - 1) / 2.0);
}

double gizmoScale(const zq::CamParam& cam, const zq::Mat& modelView, const zq::Vec3& c) {
    return pixelScale(cam, modelView, c);
}

zq::Line3 gizmoHandleEndsBox(const UnitBox& box, int axis, int sign, double s) {
    const double ex = box.max.x - box.min.x, ey = box.max.y - box.min.y, ez = box.max.z - box.min.z;
    // The clamp keeps L0 between 9 and 36: extents of 49 on each axis give 144 / 12 = 12, so L0 =
    // 18, while extents of 13 give 3, raised to 6, so L0 = 9.
    const double L0 = 1.5 * std::clamp(((ex - 1) + (ey - 1) + (ez - 1)) / 12, 6.0, 24.0);
    return handle(boxCentre(box), L0, 80, axis, sign, s);
}

zq::Line3 gizmoHandleEndsRegion(const int region[6], int axis, int sign, double s) {
    // Sizes of 16 on each axis give 48 / 6 = 8, so L0 = 12; the clamp keeps L0 between 3 and 18.
    const double L0 = 1.5 * std::clamp((region[3] + region[4] + region[5]) / 6.0, 2.0, 12.0);
    return handle(regionCentre(region), L0, 80, axis, sign, s);
}

zq::Line3 gizmoHandleEndsPoint(const zq::Vec3& p, int axis, int sign, double s) {
    // A point has no extent, so its length starts from a fixed 6, with a lower cap of 40 s.
    return handle(p, 6, 40, axis, sign, s);
}

int pickGizmoAxisBox(double s, const zq::Mat& mv, const zq::CamParam& cam, const UnitBox& box,
                     const float cursor[2]) {
    // Only the handles with sign 1 are tested, the same ones drawMoveGizmoBox draws.
    return pickAxis([&](int a, double k) { return gizmoHandleEndsBox(box, a, 1, k); }, s, mv, cam, cursor);
}

int pickGizmoAxisRegion(double s, const zq::Mat& mv, const zq::CamParam& cam, const int region[6],
                        const float cursor[2]) {
    return pickAxis([&](int a, double k) { return gizmoHandleEndsRegion(region, a, 1, k); }, s, mv, cam, cursor);
}

int pickGizmoAxisPoint(double s, const zq::Mat& mv, const zq::CamParam& cam, const zq::Vec3& p,
                       const float cursor[2]) {
    return pickAxis([&](int a, double k) { return gizmoHandleEndsPoint(p, a, 1, k); }, s, mv, cam, cursor);
}

void drawArrow(const zq::Vec3& from, const zq::Vec3& to, double s) {
    const Vec3 d = zq::subVec(to, from);
    const zq::Quat q = zq::quatFromDir(d);
    float R[9];
    zq::quatToRot(R, 3, zq::unitQuat(zq::conjQuat(q)));
    const Vec3 u(R[0], R[3], R[6]);  // R * (1, 0, 0)
    const Vec3 w(R[1], R[4], R[7]);  // R * (0, 1, 0)
    const double len = zq::normVec(d);
    // h is the head's share of the arrow: length 40 with s = 1 gives 0.2, so the head starts at
    // 0.8 of the way. An arrow shorter than 8 s would put base behind from; gizmo handles are at
    // least 30 s long. Zero length gives h = 0 and avoids the division.
    const double h = len > 0 ? 8 * s / len : 0;
    const Vec3 base = zq::addVec(from, zq::scaleVec(d, 1 - h));
    // Steps of 10 degrees, so 36 of them close the circle.
    const double step = 10 * zq::kPiF / 180;
    auto ring = [&](int i, double r) {
        const double t = i * step;
        return zq::addVec(zq::scaleVec(u, r * std::cos(t)), zq::scaleVec(w, r * std::sin(t)));
    };
    for (int i = 0; i < 36; ++i) {
        const Vec3 r0 = ring(i, 3 * s), r1 = ring(i + 1, 3 * s);
        triangleWithNormal(zq::addVec(base, r0), zq::addVec(base, r1), to);
        // The ring points are swapped against the cone side above, so this disc's normal faces the
        // opposite way along the arrow.
        triangleWithNormal(zq::addVec(base, r1), zq::addVec(base, r0), base);
    }
    for (int j = 0; j < 36; ++j) {
        const Vec3 r0 = ring(j, s), r1 = ring(j + 1, s);
        const Vec3 f0 = zq::addVec(from, r0), f1 = zq::addVec(from, r1);
        const Vec3 b0 = zq::addVec(base, r0), b1 = zq::addVec(base, r1);
        // Both triangles of a shaft quad share the diagonal from f0 to b1 and run the same way
        // round, so their normals agree.
        triangleWithNormal(f0, f1, b1);
        triangleWithNormal(b1, b0, f0);
        drawTriangle({{f1, f0, from}});
        drawTriangle({{b0, b1, base}});
    }
}

void drawMoveGizmoBox(const ViewPose& view, const zq::Mat& model, const UnitBox& box, const float cursor[2],
                      int activeAxis) {
    drawGizmo(
        view, model, boxCentre(box), [&](int a, double s) { return gizmoHandleEndsBox(box, a, 1, s); },
        [&](double s, const zq::Mat& mv, const zq::CamParam& cam, const float* cur) {
            return pickGizmoAxisBox(s, mv, cam, box, cur);
        },
        cursor, activeAxis);
}

void drawMoveGizmoRegion(const ViewPose& view, const zq::Mat& model, const int region[6], const float cursor[2],
                         int activeAxis) {
    drawGizmo(
        view, model, regionCentre(region), [&](int a, double s) { return gizmoHandleEndsRegion(region, a, 1, s); },
        [&](double s, const zq::Mat& mv, const zq::CamParam& cam, const float* cur) {
            return pickGizmoAxisRegion(s, mv, cam, region, cur);
        },
        cursor, activeAxis);
}

void drawMoveGizmoPoint(const ViewPose& view, const zq::Mat& model, const zq::Vec3& p, const float cursor[2],
                        int activeAxis) {
    drawGizmo(
        view, model, p, [&](int a, double s) { return gizmoHandleEndsPoint(p, a, 1, s); },
        [&](double s, const zq::Mat& mv, const zq::CamParam& cam, const float* cur) {
            return pickGizmoAxisPoint(s, mv, cam, p, cur);
        },
        cursor, activeAxis);
}

void scaleMeshes(zq::Mesh3* out, int count, const zq::Mesh3* in, const double& s) {
    // Each result depends only on the mesh at the same index; out must have room for count meshes.
    for (int i = 0; i < count; ++i) out[i] = zq::scaleMesh3(in[i], s);
}
