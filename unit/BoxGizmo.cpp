/*
 * Drags an integer box along one layer axis and fits boxes into a layer. begin stores the camera,
 * matrix and box, pick adds the arrow and the cursor of the press, and dragBox derives each new
 * position from these stored values, so the calls must come in that order.
 */
#include "unit/BoxGizmo.h"

#include <algorithm>

#include "app/CoreView.h"
#include "app/Gizmo.h"
#include "unit/AxisDrag.h"

void BoxGizmo::begin(const zq::CamParam& camera, const zq::Mat& matrix, const IntBox& b, double gain) {
    cam = camera;
    view = matrix;
    startBox = b;
    box = b;
    scale = gain;
}

void BoxGizmo::beginOnLayer(const ViewPose& v, const Model& layer, const IntBox& b) {
    begin(makeViewCamParam(v), zq::mulPoseMat(viewPoseOf(v), layer.getMat()), b, 1.0);
}

zq::Line3 BoxGizmo::handleEnds(const IntBox& b, int axis, int sign, double u) {
    return gizmoHandleEndsRegion(b.data(), axis, sign, u);
}

int BoxGizmo::pick(const float cursor[2]) {
    clear();
    const double u = gizmoScale(cam, view, regionCentre(startBox.data()));
    handle = pickGizmoAxisRegion(u, view, cam, startBox.data(), cursor);
    if (handle >= 0) {
        // dragBox hands active to handleEnds as the arrow's sign, so it is more than a flag.
        active = 1;
        startCursor[0] = cursor[0];
        startCursor[1] = cursor[1];
    }
    return handle;
}

void BoxGizmo::dragBox(const float cursor[2]) {
    if (handle < 0) return;
    // Measured on startBox, not the moved box, so the arrow keeps its length during the drag.
    const double u = gizmoScale(cam, view, regionCentre(startBox.data()));
    const zq::Line3 ends = handleEnds(startBox, handle, active, u);
    const zq::Vec2 from = {startCursor[0], startCursor[1]};
    const zq::Vec2 to = {cursor[0], cursor[1]};
    const zq::Vec3 d = projectAxisDrag(cam, view, ends.p[0], zq::subVec(ends.p[1], ends.p[0]), from, to, scale);
    const float moved[3] = {d.x, d.y, d.z};
    box[handle] = startBox[handle] + roundHalfAway(moved[handle]);
}

IntBox roundToCell(const zq::Vec3& p) {
    return {roundHalfAway(p.x), roundHalfAway(p.y), roundHalfAway(p.z), 1, 1, 1};
}

void keepBoxInLayer(IntBox& b, const int size[3]) {
    for (int a = 0; a < 3; ++a) {
        const int L = size[a], s = b[3 + a];
        const int t = s > L ? L : std::max(s, 1);
        // With L = 10, a box at 2 of size 14 becomes size 10 at 2 + (14 - 10) / 2 = 4.
        b[a] += (s - t) / 2;
        b[3 + a] = t;
        b[a] = b[a] > L - 1 ? L - 1 : std::max(b[a], 1 - t);
    }
}
