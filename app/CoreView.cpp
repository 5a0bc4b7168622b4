/*
 * Turns drags, wheel turns and panel buttons into changes of the shared view pose, and builds the
 * camera parameters and image matrix for drawing. A pose takes world points to camera space,
 * rotation first, then translation. Drags write the view at once; the wheel, the buttons and
 * movePivotTo only set the animation's target and frame count, which stepCameraAnimation works off
 * one step per call. There is one such animation, so a new request replaces a running one.
 */
#include "app/CoreView.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/BaseWindow.h"
#include "app/EditState.h"
#include "app/ToolRegistry.h"
#include "app/Widgets.h"
#include "app/WindowState.h"
#include "document/Model.h"
#include "document/Unit.h"

using zq::Pose;
using zq::Quat;
using zq::Vec3;

// The zero quaternion is no rotation, so a real target must be set before animFrames goes above 0.
zq::Pose CoreView::animTarget = {{0, 0, 0, 0}, Vec3(0, 0, 0)};
zq::Vec3 CoreView::animPivot = Vec3(0, 0, 0);
// Steps left while positive. The last step leaves 0, and the next stepCameraAnimation call turns
// that into -1, which means idle.
int CoreView::animFrames = -1;

namespace {

constexpr double kDeg = zq::kPiF / 180.0;

Pose translation(const Vec3& v) { return {{0, 0, 0, 1}, v}; }

Vec3 negate(const Vec3& v) { return zq::scaleVec(v, -1.0); }

float dragLength(const zq::BaseWindow& in) {
    return float(std::sqrt(double(in.drag[0]) * in.drag[0] + double(in.drag[1]) * in.drag[1]));
}

// The pose whose pivot keeps its camera-space point under a new rotation.
Pose keepPivot(const Pose& v, const Vec3& pivot, const Quat& rot) {
    Pose r;
    r.rot = rot;
    // Solves rot * pivot + pos = v.rot * pivot + v.pos for pos.
    r.pos = zq::subVec(zq::addVec(zq::rotVec(v.rot, pivot), v.pos), zq::rotVec(rot, pivot));
    return r;
}

}  // namespace

zq::Pose viewPoseOf(const ViewPose& v) { return {v.rot, v.pos}; }

ViewPose CoreView::homePose() {
    const int box[3] = {48, 48, 48};
    const Pose p = getDefaultPose(box);
    ViewPose h;
    h.rot = p.rot;
    h.pos = p.pos;
    h.pivot = Vec3(0, 0, 0);
    h.perspective = view.perspective;
    return h;
}

zq::Pose CoreView::getDefaultPose(const int size[3]) {
    // Edges below 10 count as 10, so even an empty box gets a distance of 24 instead of 0.
    int s[3] = {std::max(size[0], 10), std::max(size[1], 10), std::max(size[2], 10)};
    std::sort(s, s + 3, std::greater<int>());
    // Sorted first, so the longest edge weighs most whichever axis it lies on: 100 x 40 x 10 gives
    // (100 + 28 + 4) / 2.6 = 50.8 and a distance of 152.
    const double d = (s[0] + 0.7 * s[1] + 0.4 * s[2]) / 2.6;
    Pose p;
    p.rot = zq::mulQuat(zq::quatRotX(20 * kDeg), zq::mulQuat(zq::quatRotY(30 * kDeg), zq::quatRotX(180 * kDeg)));
    p.pos = Vec3(0.0, 0.0, std::round(3 * d));
    return p;
}

zq::Pose CoreView::fitView(const Unit& unit) {
    const UnitBox box = getUnitBox(unit);
    const Vec3 c = zq::scaleVec(zq::addVec(box.min, box.max), 0.5);
    const int size[3] = {int(std::ceil(std::fabs(box.max.x - box.min.x))),
                         int(std::ceil(std::fabs(box.max.y - box.min.y))),
                         int(std::ceil(std::fabs(box.max.z - box.min.z)))};
    const Pose D = getDefaultPose(size);
    Pose P;
    P.rot = D.rot;
    // Rotating -c and adding D.pos puts the box's centre exactly where the default pose puts the
    // origin.
    P.pos = zq::addVec(zq::rotVec(D.rot, negate(c)), D.pos);
    P.pos.z *= 1.2f;
    P.pos = Vec3(std::round(P.pos.x), std::round(P.pos.y), std::round(P.pos.z));
    return P;
}

zq::Pose CoreView::getModelViewPose(const Model& model) {
    const Pose D = getDefaultPose(model.size);
    const Pose M = model.transform.getPose();
    const Vec3& s = model.transform.scale;
    Pose S;
    S.rot = D.rot;
    S.pos = Vec3(double(D.pos.x) * s.x, double(D.pos.y) * s.y, double(D.pos.z) * s.z);
    // The model's pose is undone first, then the default one applied, so the camera stands to the
    // model's own axes as the default view does to the world's.
    Pose P = zq::mulPose(S, zq::invPose(M));
    P.pos = Vec3(std::round(P.pos.x), std::round(P.pos.y), std::round(P.pos.z));
    return P;
}

zq::Pose CoreView::turnViewAround(const zq::Pose& v, const zq::Vec3& pivot) {
    // The half turn is multiplied on the left, so it is about the camera's vertical axis, not the
    // world's.
    return keepPivot(v, pivot, zq::mulQuat(zq::quatRotY(-zq::kPiF), v.rot));
}

zq::Pose CoreView::setAxisView(const zq::Pose& v, const zq::Vec3& pivot, int axis) {
    Quat rot;
    // The X view adds a quarter turn about the camera's z axis, which rolls the picture but keeps
    // the direction looked along.
    if (axis == 0)
        rot = zq::mulQuat(zq::quatRotZ(-zq::kPiF / 2), zq::quatFromDir(Vec3(-1, 0, 0)));
    else if (axis == 1)
        rot = zq::quatFromDir(Vec3(0, -1, 0));
    else
        rot = zq::quatFromDir(Vec3(0, 0, -1));
    return keepPivot(v, pivot, rot);
}

bool CoreView::mouseToPose(zq::Pose& v, const zq::BaseWindow& in, const zq::CamParam& K, double scale,
                           const zq::Pose& P) {
    // With P moving the pivot to the origin, Q.pos is the pivot's camera-space point, and a change
    // of Q.rot turns the view about the pivot. A pivot behind the eye leaves v untouched.
    Pose Q = zq::mulPose(v, zq::invPose(P));
    Vec3 r = Q.pos;
    if (r.z < 0) return false;
    bool moved = false;
    const float len = dragLength(in);
    if (in.mouseMiddle.held() && len > 0) {
        // Makes the pivot follow the pointer. In perspective with fx 1800, depth 180 and scale 1,
        // a drag of 10 moves it 10 / 1800 * 180 = 1 unit; an orthographic fx already has the depth
        // divided in.
        const double w = (K.type != 0 ? 1.0 : double(r.z)) / scale;
        r.x = float(r.x + in.drag[0] / double(K.fx) * w);
        r.y = float(r.y + in.drag[1] / double(K.fy) * w);
        moved = true;
    }
    if (in.mouseLeft.held() && len > 0) {
        const Vec3 axis = zq::unitVec(Vec3(in.drag[1], -in.drag[0], 0.0));
        Q.rot = zq::mulQuat(zq::quatFromRotVec(zq::scaleVec(axis, len * 0.01)), Q.rot);
        moved = true;
    }
    if (in.wheel != 0) {
        // Moves along the line from the eye to the pivot by 2% of the depth per wheel unit, so
        // steps shrink as the pivot comes near.
        r = zq::subVec(r, zq::scaleVec(zq::unitVec(r), r.z * in.wheel * 0.02));
        moved = true;
    }
    Q.pos = r;
    v = zq::mulPose(Q, P);
    return moved;
}

void CoreView::onMouse(int rotationLock) { onMouse(rotationLock, WindowState::inputWindow()); }

void CoreView::onMouse(int rotationLock, zq::BaseWindow& in) {
    const Pose toPivot = translation(negate(view.pivot));
    if (in.wheel != 0) {
        // Starting from the pending target lets quick wheel turns add up; starting from the
        // half-moved view would lose part of the earlier ones.
        Pose start = animFrames > 0 ? animTarget : viewPoseOf(view);
        in.wheel *= 3;
        mouseToPose(start, in, makeViewCamParam(view), in.navScale, toPivot);
        animTarget = start;
        animPivot = view.pivot;
        // The wheel is used up here, so a second call with the same input does not zoom again.
        in.wheel = 0;
        animFrames = 5;
        return;
    }
    const float len = dragLength(in);
    if (!(len > 0)) return;
    Pose V = viewPoseOf(view);
    if (in.mouseLeft.held()) {
        Pose Q = zq::mulPose(V, translation(view.pivot));
        // Locked, a vertical drag tilts about the camera's x axis and a horizontal one spins about
        // the world's y axis, so the view gains no roll. Unlocked, the axis lies in the image
        // plane, square to the drag.
        if (rotationLock)
            Q.rot = zq::mulQuat(zq::mulQuat(zq::quatRotX(in.drag[1] * 0.006), Q.rot), zq::quatRotY(in.drag[0] * 0.006));
        else
            Q.rot = zq::mulQuat(zq::quatFromAxisAngle(Vec3(in.drag[1], -in.drag[0], 0.0), len * 0.006), Q.rot);
        V = zq::mulPose(Q, toPivot);
    } else {
        mouseToPose(V, in, makeViewCamParam(view), in.navScale, toPivot);
    }
    view.rot = V.rot;
    view.pos = V.pos;
}

// A null target or pivot keeps the one set before.
void CoreView::animateCameraTo(const zq::Pose* target, const zq::Vec3* pivot, int frames) {
    if (target) animTarget = *target;
    animFrames = frames;
    if (pivot) animPivot = *pivot;
}

void CoreView::movePivotTo(const zq::Vec3& v) {
    const zq::Pose pose = viewPoseOf(view);
    const zq::Vec3 q = zq::mulPoseVec(pose, view.pivot);
    // v is in camera space. The shift centres it at the old pivot's depth: v = (10, 5, 120) with
    // q.z = 100 shifts by (10, 5, 20) and lands on (0, 0, 100).
    const zq::Pose target = {view.rot, zq::subVec(view.pos, zq::Vec3(v.x, v.y, double(v.z) - q.z))};
    const zq::Vec3 pivot = zq::mulPoseVec(zq::invPose(pose), v);
    animateCameraTo(&target, &pivot, 25);
}

void CoreView::stepCameraAnimation() {
    if (animFrames > 0) {
        const int n = animFrames--;
        interpolateCamera(view, animTarget, animPivot, n);
        // Copying the target drops the rounding error gathered over the steps.
        if (animFrames == 0) {
            view.rot = animTarget.rot;
            view.pos = animTarget.pos;
        }
    } else {
        animFrames = -1;
    }
}

void CoreView::drawViewPanel() {
    ImGui::BeginChild("##side_view", ImVec2(0, 44), false, ImGuiWindowFlags_NoScrollbar);
    vspace(12);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, -1));
    if (pressButton("home", 60)) {
        const ViewPose h = homePose();
        animTarget = {h.rot, h.pos};
        animPivot = h.pivot;
        animFrames = 25;
    }
    // Four equal columns on the same line: "X", "Y", "Z" and "B".
    ImGui::SameLine();
    // Read after the push above, so that it is the narrowed spacing the columns really get.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float column = (ImGui::GetContentRegionAvail().x - 3 * spacing) / 4;
    // In unit mode the axis views look along the current layer's own axes.
    zq::Quat q = {0, 0, 0, 1};
    if (controllerOfTool(currentTool) == controllerOfMode(0)) {
        const std::shared_ptr<Model> m = floatingLayer ? floatingLayer : currentUnit().currentModel();
        if (m) q = zq::quatFromAngles(zq::scaleVec(m->transform.rot, kDeg));
    }
    const zq::Quat conj = zq::conjQuat(q);
    const char* labels[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        if (pressButton(labels[i], column)) {
            const Pose a = setAxisView(viewPoseOf(view), view.pivot, i);
            // The conjugate on the right undoes the layer's rotation before the axis view's
            // applies; outside unit mode q is the identity.
            animTarget = {zq::mulQuat(a.rot, conj), a.pos};
            animFrames = 25;
        }
        ImGui::SameLine();
    }
    // The half turn is relative to the present view, so during an animation it would start from a
    // passing pose.
    if (pressButton("B", column) && animFrames < 0) {
        animTarget = turnViewAround(viewPoseOf(view), view.pivot);
        animFrames = 25;
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

void interpolateCamera(ViewPose& view, const zq::Pose& target, const zq::Vec3& targetPivot, int framesLeft) {
    // Taking 1/k of what remains gives even steps: a pivot 100 away with 5 frames left moves 20,
    // then a quarter of 80, again 20. At 1 the whole rest is covered.
    const double k = std::max(framesLeft, 1);
    const Vec3 p = view.pivot;
    // Both poses are taken at the pivot, so the rotation is blended about it rather than about the
    // world's origin.
    Pose C = zq::mulPose(viewPoseOf(view), {{0, 0, 0, 1}, p});
    const Pose H = zq::mulPose(target, {{0, 0, 0, 1}, p});
    const Pose delta = zq::mulPose(zq::invPose(C), H);
    Pose step;
    step.rot = zq::quatFromRotVec(zq::scaleVec(zq::quatToRotVec(delta.rot), 1.0 / k));
    step.pos = zq::scaleVec(delta.pos, 1.0 / k);
    C = zq::mulPose(C, step);
    const Pose V = zq::mulPose(C, {{0, 0, 0, 1}, zq::scaleVec(p, -1.0)});
    view.rot = V.rot;
    view.pos = V.pos;
    view.pivot = zq::addVec(p, zq::scaleVec(zq::subVec(targetPivot, p), 1.0 / k));
}

zq::CamParam makeCamParam(bool perspective, const int size[2], double depth) {
    zq::CamParam c = {};
    c.type = perspective ? 0 : 1;
    c.width = size[0];
    c.height = size[1];
    // An 800 x 600 view gives f = 1080; orthographic at depth 100 gives 10.8 pixels per unit, the
    // same size perspective has at the pivot.
    double f = 1.8 * std::min(size[0], size[1]);
    // An orthographic view whose pivot sits at or behind the eye has no scale
    // of its own: keep a small positive depth instead of dividing by zero.
    if (!perspective) f /= std::max(depth, 1e-3);
    c.fx = c.fy = float(f);
    c.cx = float((size[0] - 1) * 0.5);
    c.cy = float((size[1] - 1) * 0.5);
    return c;
}

zq::CamParam makeViewCamParam(const ViewPose& view, const int* size) {
    int wh[2];
    if (size) {
        wh[0] = size[0];
        wh[1] = size[1];
    } else {
        const std::array<int, 4> r = WindowState::getViewRect();
        wh[0] = r[2];
        wh[1] = r[3];
    }
    const double depth = zq::mulPoseVec(viewPoseOf(view), view.pivot).z;
    return makeCamParam(view.perspective, wh, depth);
}

double hiDpiScale() {
    GLFWwindow* w = glfwGetCurrentContext();
    if (!w) return 1.0;
    int ww, wh, fw, fh;
    glfwGetWindowSize(w, &ww, &wh);
    glfwGetFramebufferSize(w, &fw, &fh);
    // A window of zero size has no ratio to take, so the scale falls back to 1.
    if (ww <= 0 || wh <= 0) return 1.0;
    return (double(fw) / ww + double(fh) / wh) * 0.5;
}

zq::Mat imageViewMatrix(int w, int h, const float pan[2], double zoom) {
    GLint vp[4];
    // Needs a current GL context with the viewport already set.
    glGetIntegerv(GL_VIEWPORT, vp);
    const double vw = vp[2], vh = vp[3];
    zq::Mat m1 = zq::eyeMat(4, 4);
    m1(0, 0) = float(zoom);
    m1(1, 1) = float(zoom);
    // Puts the image's middle pixel at the viewport's centre plus pan: w = 101, zoom 2, vw = 800
    // and no pan give 300, and pixel 50 lands on 50 * 2 + 300 = 400.
    m1(0, 3) = float(vw / 2 + pan[0] - (w - 1) / 2.0 * zoom);
    m1(1, 3) = float(vh / 2 + pan[1] - (h - 1) / 2.0 * zoom);
    const double s = hiDpiScale();
    zq::Mat m2 = zq::eyeMat(4, 4);
    m2(0, 0) = float(s);
    m2(1, 1) = float(s);
    // Scales about the viewport's centre: with s = 2 and vw = 800 the offset is -400, so x = 400
    // stays at 400.
    m2(0, 3) = float(vw / 2 * (1 - s));
    m2(1, 3) = float(vh / 2 * (1 - s));
    return zq::mulMat(m2, m1);
}
