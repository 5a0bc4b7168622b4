/*
 * Picks, drags, extrudes and draws the bones of the current unit's skeleton. A press stores the
 * camera, the view matrix and the handle's base point in the shared static record, and drawView
 * then calls applyDrag once a frame to turn the cursor into a new position from that stored state.
 * The undo step is opened by the drag itself rather than by the press, and opening it changes
 * which unit is written, so bone pointers must be fetched again from the step. endDrag closes the
 * cycle by releasing the handle and keeping the step. The template builder fills a skeleton
 * independently of any drag.
 */
#include "unit/UnitBone.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/EditState.h"
#include "app/Gizmo.h"
#include "app/Overlay2D.h"
#include "app/SceneDraw.h"
#include "app/WindowState.h"
#include "document/ValueBounds.h"
#include "unit/AxisDrag.h"
#include "unit/UnitBonePanel.h"
#include "unit/VoxelEdit.h"

UnitBone::Record UnitBone::record;

namespace {

using zq::Vec3;

constexpr double kSelectRadius = 20;  // pixels
// With this a tail 12 pixels away beats a middle part 8 pixels away, since 8 + 5 = 13.
constexpr double kBodyPenalty = 5;    // pixels added to a middle-part distance
// Less than one drag step of 0.5, so the first step the handle takes is already enough to extrude.
constexpr double kExtrudeDistance = 0.4;

const zq::Col3 kSelectedColour = {200, 240, 60};
const zq::Col3 kBoneColour = {110, 110, 180};

// Returns a reference so that dragHandle can change one axis in place; an axis other than 0 or 1
// means z.
float& component(Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// An exact test: a bone of no length has no direction, so it gets no middle part to pick and no
// spindle.
bool isZero(const Vec3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// A unit point in view pixels; false for a point on or behind the eye plane
// of a perspective view, which has no place on the screen.
bool toPixel(const zq::CamParam& camera, const zq::Pose& pose, const Vec3& p, float out[2]) {
    const Vec3 c = zq::mulPoseVec(pose, p);
    if (camera.type == 0 && !(c.z > 0)) return false;
    projectToPixel(camera, c, out);
    return true;
}

// The middle part of a bone, head + 0.2 v to tail - 0.2 v, in view pixels.
bool bodySegment(const zq::CamParam& camera, const zq::Pose& pose, const Bone& b, float seg[4]) {
    // The far end is written as head + 0.8 v, the same point as tail - 0.2 v. In perspective both
    // ends must lie in front of the eye, because projectedSegment divides by z without checking
    // it.
    const Vec3 head = b.headTail(false);
    const Vec3 a = zq::mulPoseVec(pose, zq::addVec(head, zq::scaleVec(b.vec, 0.2)));
    const Vec3 e = zq::mulPoseVec(pose, zq::addVec(head, zq::scaleVec(b.vec, 0.8)));
    const bool perspective = camera.type == 0;
    if (perspective && !(a.z > 0 && e.z > 0)) return false;
    zq::Vec2 ends[2];
    projectedSegment(a, e, perspective, ends);
    for (int k = 0; k < 2; ++k) {
        seg[2 * k] = float(double(camera.fx) * ends[k].x + camera.cx);
        seg[2 * k + 1] = float(double(camera.fy) * ends[k].y + camera.cy);
    }
    // A bone seen exactly end-on shrinks to a point and is refused, so the distance test gets a
    // segment with a length.
    return std::hypot(double(seg[2]) - seg[0], double(seg[3]) - seg[1]) > 0;
}

// The human template: bone, parent, offset and vector in template units.
struct TemplateBone {
    const char* name;
    const char* parent;
    float offset[3];
    float vector[3];
};

// The order matters: applyTemplateAt looks each parent up by name and uses the result unchecked,
// so a parent must stand above its children and "center" must name the root. Offsets count from
// the parent's tail, so a zero offset joins the bone to it.
const TemplateBone kHuman[] = {
    {"Spine1", "center", {0, 1, 0}, {0, 1.5f, 0}},
    {"Spine2", "Spine1", {0, 0, 0}, {0, 4, 0}},
    {"Neck", "Spine2", {0, 0, 0}, {0, 1.3f, 0}},
    {"Head", "Neck", {0, 0, 0}, {0, 3, 0}},
    {"Shoulder_L", "Spine2", {0, 0, 0}, {2, 0, 0}},
    {"Shoulder_R", "Spine2", {0, 0, 0}, {-2, 0, 0}},
    {"UpperArm_L", "Shoulder_L", {0, 0, 0}, {1.4f, 0, 0}},
    {"UpperArm_R", "Shoulder_R", {0, 0, 0}, {-1.4f, 0, 0}},
    {"LowerArm_L", "UpperArm_L", {0, 0, 0}, {1.4f, 0, 0}},
    {"LowerArm_R", "UpperArm_R", {0, 0, 0}, {-1.4f, 0, 0}},
    {"Hand_L", "LowerArm_L", {0, 0, 0}, {1, 0, 0}},
    {"Hand_R", "LowerArm_R", {0, 0, 0}, {-1, 0, 0}},
    {"UpperLeg_L", "center", {1.2f, 1, 0}, {0, -2.5f, 0}},
    {"UpperLeg_R", "center", {-1.2f, 1, 0}, {0, -2.5f, 0}},
    {"LowerLeg_L", "UpperLeg_L", {0, 0, 0}, {0, -2, 0}},
    {"LowerLeg_R", "UpperLeg_R", {0, 0, 0}, {0, -2, 0}},
    {"Foot_L", "LowerLeg_L", {0, 0, 0}, {0, -0.2f, 1}},
    {"Foot_R", "LowerLeg_R", {0, 0, 0}, {0, -0.2f, 1}},
};

// The right button is left out because a right press selects and does not take a handle.
bool mouseButtonHeld() {
    const zq::BaseWindow& w = WindowState::inputWindow();
    return w.mouseLeft.held() || w.mouseMiddle.held();
}

// A drag's first change opens the undo step that the rest of the drag
// writes (held open across frames, never taken back); returns the selected
// bone of the new step.
Bone* openDragStep() {
    // Callers must go on with the returned bone, because the pointer they held came from the unit
    // that was current before the step.
    UnitBone::record.dragStep = UnitStep(unitHistory);
    UnitBone::record.boneUndoPending = false;
    return UnitBone::record.dragStep.unit().skeleton.selected;
}

// The unit a drag writes: its step's while that is live. Should something
// else have moved the ring on mid-drag, the drag's step stays as it is and
// its next change takes a step of its own.
Unit& dragUnit() {
    // Three cases: a live step gives its own unit; an open step that is no longer live is kept and
    // the pending flag set again; with no step yet, the current unit is read until the first
    // change.
    UnitStep& step = UnitBone::record.dragStep;
    if (step.live()) return step.unit();
    if (step.isOpen()) {
        step.keep();
        UnitBone::record.boneUndoPending = true;
    }
    return currentUnit();
}

// Ends a drag: no held axis, and its step (when it made one) kept.
void endDrag() {
    // With handle at -1 applyDrag returns early, so a drag stays ended until a press picks an axis
    // again.
    UnitBone::record.active = 0;
    UnitBone::record.handle = -1;
    UnitBone::record.dragStep.keep();
}

}  // namespace

// The caller must make sure that z is not zero in perspective; the quotients are formed in double
// and narrowed at the end.
void projectedSegment(const Vec3& a, const Vec3& b, bool perspective, zq::Vec2 out[2]) {
    if (perspective) {
        out[0] = {float(double(a.x) / a.z), float(double(a.y) / a.z)};
        out[1] = {float(double(b.x) / b.z), float(double(b.y) / b.z)};
    } else {
        out[0] = {a.x, a.y};
        out[1] = {b.x, b.y};
    }
}

void UnitBone::applyTemplate(Skeleton& skeleton, int index, const Model* layer) {
    applyTemplateAt(skeleton, index, layer ? layer->size[1] : 20);
}

void UnitBone::applyTemplateAt(Skeleton& skeleton, int index, int layerHeight) {
    skeleton.reset();
    const Vec3 zero(0, 0, 0);
    if (index == 0) {
        skeleton.initialized = 1;
        skeleton.root.addChild(zero, Vec3(0, 8, 0), "bone.1");
        return;
    }
    // An index other than 0 or 1 leaves the skeleton just reset, without a template.
    if (index != 1) return;
    skeleton.initialized = 1;
    // A height of 20 gives 1 and 40 gives 2; a height of 10 would give 0.5 but is held at 0.6, and
    // from 200 up the scale stays 10.
    const float s = float(std::clamp(layerHeight / 20.0, 0.6, 10.0));
    // k s in single precision, then a whole number.
    auto r = [s](float k) { return double(roundHalfAway(double(float(double(k) * s)))); };
    // Each component is rounded by itself, halves away from zero. At scale 1 an arm's 1.4 becomes
    // 1, the spine's 1.5 becomes 2 and the leg's -2.5 becomes -3; at scale 2 the arm's 2.8 becomes
    // 3.
    auto vec = [&r](const float k[3]) { return Vec3(r(k[0]), r(k[1]), r(k[2])); };
    skeleton.root.vec = Vec3(0, r(-6), 0);
    for (const TemplateBone& b : kHuman)
        skeleton.root.find(b.parent)->addChild(vec(b.offset), vec(b.vector), b.name);
    // Entries pair with the bones above the foot, nearest first (see UnitBonePanel::ikChain): the
    // first, limited one belongs to the lower leg and the second, free one to the upper leg.
    // Swapping the two appends would move the limit to the upper leg.
    Bone::IK limited, free;
    limited.lock = true;
    limited.min = Vec3(-180, 0, 0);
    for (const char* foot : {"Foot_L", "Foot_R"}) {
        Bone* b = skeleton.root.find(foot);
        b->ik.append(&limited, 1);
        b->ik.append(&free, 1);
    }
}

// Ending the drag here also keeps a step that was still open, and the flags are cleared because
// they described the selection and press that are now gone.
void UnitBone::enter() {
    currentUnit().skeleton.selected = nullptr;
    endDrag();
    record.boneExtrudeArmed = false;
    record.boneBodyPicked = false;
    record.boneUndoPending = false;
}

void UnitBone::drawPanel() {
    ImGui::Begin("##side", nullptr, 0);
    drawModePanel();
    ImGui::Separator();
    drawViewPanel();
    ImGui::Separator();
    UnitBonePanel::drawSkeletonList();
    ImGui::Separator();
    drawLayerPanel();
    ImGui::End();
    // The option and bone windows are windows of their own, so they come after End. The bone
    // window is last and therefore already shows a bone clicked in the list during this frame.
    drawOptionWindow();
    UnitBonePanel::drawBoneWindow();
}

// Keeps the best distance so far, starting at the radius. The comparison is strict, so exactly 20
// pixels is a miss and on a tie the earlier candidate stays. With the penalty, a middle part has
// to be nearer than 15 pixels to count.
Bone* UnitBone::pickBone(Skeleton& skeleton, const ViewPose& v, const zq::CamParam& camera, const float cursor[2],
                         bool* body) {
    *body = false;
    if (!skeleton.initialized) return nullptr;
    const zq::Pose pose = viewPoseOf(v);
    const zq::Mem1<Bone*> bones = skeleton.bones();
    Bone* found = nullptr;
    double best = kSelectRadius;
    for (int i = 0; i < bones.count(); ++i) {
        Bone* b = bones.data[i];
        float tail[2];
        if (toPixel(camera, pose, b->headTail(true), tail)) {
            const double d = std::hypot(double(tail[0]) - cursor[0], double(tail[1]) - cursor[1]);
            if (d < best) {
                found = b;
                *body = false;
                best = d;
            }
        }
        float seg[4];
        // Index 0 is the root, which is drawn without a spindle and so can be picked by its tail
        // alone.
        if (i >= 1 && !isZero(b->vec) && bodySegment(camera, pose, *b, seg)) {
            const double d = pointSegmentDistance2D(cursor, seg) + kBodyPenalty;
            if (d < best) {
                found = b;
                *body = true;
                best = d;
            }
        }
    }
    return found;
}

// A left or middle press never changes the selection; with no bone selected it does nothing. A
// right press that misses every bone deselects.
void UnitBone::press(int button, const float cursor[2], const zq::CamParam& camera, const ViewPose& v) {
    Skeleton& skeleton = currentUnit().skeleton;
    if ((button == GLFW_MOUSE_BUTTON_LEFT || button == GLFW_MOUSE_BUTTON_MIDDLE) && skeleton.selected) {
        const Bone& b = *skeleton.selected;
        const zq::Mat matrix = zq::poseMat(viewPoseOf(v), 4, 4);
        if (record.boneBodyPicked) {
            beginHandleDrag(camera, matrix, b.center(), 1.0);
            record.boneExtrudeArmed = false;
        } else {
            beginHandleDrag(camera, matrix, b.headTail(true), 1.0);
            // Armed even if no handle turns out to be under the cursor; applyDrag then returns
            // before it looks at the flag, and the next press on a selected bone sets it anew.
            record.boneExtrudeArmed = button == GLFW_MOUSE_BUTTON_MIDDLE;
            // Kept apart from startCursor because extrudeChild needs the press position again to
            // take the child's handle.
            if (button == GLFW_MOUSE_BUTTON_MIDDLE) record.bonePressCursor = {cursor[0], cursor[1]};
        }
        record.boneUndoPending = true;
        // Must follow beginHandleDrag, whose camera, matrix and base point it reads from the
        // record.
        pickGizmoAxisPoint(cursor);
    } else if (button == GLFW_MOUSE_BUTTON_RIGHT) {
        skeleton.selected = pickBone(skeleton, v, camera, cursor, &record.boneBodyPicked);
    }
}

void UnitBone::onMouseButton(const ToolEvent& e) {
    // Runs for presses too, so pressing a second button ends the running drag before it starts
    // anything new.
    endDrag();
    if (!e.isPress()) return;
    press(e.button, e.viewCursor().data(), makeViewCamParam(shell.view), shell.view);
}

// Sets point as well as startPoint, so that dragHandle returns the base unchanged while no axis is
// held. It does not touch the handle; pickGizmoAxisPoint has to follow.
void UnitBone::beginHandleDrag(const zq::CamParam& camera, const zq::Mat& matrix, const Vec3& base, double gain) {
    record.cam = camera;
    record.viewMatrix = matrix;
    record.startPoint = base;
    record.point = base;
    record.scale = gain;
}

int UnitBone::pickGizmoAxisPoint(const float cursor[2]) {
    record.active = 0;
    record.handle = -1;
    const double s = pixelScale(record.cam, record.viewMatrix, record.startPoint);
    // The leading :: is needed, since inside the class the member of the same name hides the free
    // function.
    const int axis = ::pickGizmoAxisPoint(s, record.viewMatrix, record.cam, record.startPoint, cursor);
    if (axis >= 0) {
        record.handle = axis;
        record.startCursor = {cursor[0], cursor[1]};
        record.active = 1;
    }
    return record.handle;
}

// Works from the start point and start cursor each time instead of adding to the last result, so
// rounding does not build up over a long drag.
Vec3 UnitBone::dragHandle(const float cursor[2]) {
    if (record.handle < 0) return record.point;
    const double s = pixelScale(record.cam, record.viewMatrix, record.startPoint);
    const zq::Line3 ends = gizmoHandleEndsPoint(record.startPoint, record.handle, record.active, s);
    const Vec3 d = projectAxisDrag(record.cam, record.viewMatrix, ends.p[0], zq::subVec(ends.p[1], ends.p[0]),
                                   record.startCursor, {cursor[0], cursor[1]}, record.scale);
    const float along[3] = {d.x, d.y, d.z};
    record.point = record.startPoint;
    float& held = component(record.point, record.handle);
    // The movement is rounded, not the position: a movement of 0.7 doubles to 1.4, rounds to 1 and
    // gives 0.5, so a coordinate of 3.2 becomes 3.7. A movement of 0.2 gives 0.
    held = float(double(held) + roundHalfAway(2.0 * along[record.handle]) * 0.5);
    return record.point;
}

// Needs a selected bone, which applyDrag has checked. The parent is read from the new step's unit,
// so the child is added there and the unit before the step keeps its old skeleton.
Bone* UnitBone::extrudeChild(const float cursor[2]) {
    record.boneExtrudeArmed = false;
    record.dragStep = UnitStep(unitHistory);
    Skeleton& skeleton = record.dragStep.unit().skeleton;
    Bone* parent = skeleton.selected;
    // The first child of "center" is called "bone.1", and the first child of that one "bone.1.1".
    const std::string base = parent->name == "center" ? "bone" : parent->name;
    const std::string name = base + "." + std::to_string(parent->children.used + 1);
    // The child starts with no length, its tail on the parent's tail; the drag then gives it its
    // vector.
    Bone* child = parent->addChild(Vec3(0, 0, 0), Vec3(0, 0, 0), name.c_str());
    skeleton.selected = child;
    // Restarts the drag on the child's tail from the original press cursor, so the distance
    // already covered goes into the child rather than being lost.
    beginHandleDrag(record.cam, record.viewMatrix, child->headTail(true), 1.0);
    const float pressed[2] = {record.bonePressCursor.x, record.bonePressCursor.y};
    pickGizmoAxisPoint(pressed);
    dragHandle(cursor);
    // The step is already open, so the child's further changes are written into it instead of
    // opening a second one.
    record.boneUndoPending = false;
    return child;
}

// Recomputes the whole result from the cursor each frame. Picked by its middle, the bone keeps its
// vector and changes its offset; picked by its tail, it keeps its offset and changes its vector.
void UnitBone::applyDrag(const float cursor[2]) {
    Bone* b = dragUnit().skeleton.selected;
    if (!b || record.handle < 0) return;
    if (record.boneBodyPicked) {
        const Vec3 p = dragHandle(cursor);
        if (record.boneUndoPending) b = openDragStep();
        // The centre is parent tail + offset + half the vector, solved here for the offset. With
        // the parent tail at y 8, a vector of 4 and the centre dragged to 12, the offset is 12 - 8
        // - 2 = 2.
        const Vec3 head = zq::subVec(zq::subVec(p, b->parentTail()), zq::scaleVec(b->vec, 0.5));
        b->pos = ValueBounds::clampCoordinates(head);
        record.boneExtrudeArmed = false;
        return;
    }
    Vec3 t = dragHandle(cursor);
    if (record.boneExtrudeArmed && zq::normVec(zq::subVec(b->headTail(true), t)) > kExtrudeDistance) {
        b = extrudeChild(cursor);
        // extrudeChild has already run dragHandle for the child, so its result is taken from the
        // record.
        t = record.point;
    }
    const Vec3 F = zq::subVec(t, b->parentTail());
    // A tail dragged onto the parent's tail is not taken over, and the bone keeps its last vector.
    // The root, kind 0, is exempt.
    if (b->kind != 0 && zq::cmpVec(F, Vec3(0, 0, 0), 1e-6)) return;
    const Vec3 vec = ValueBounds::clampCoordinates(zq::subVec(F, b->pos));
    // The comparison keeps a press without movement from opening a step. The bone is replaced
    // before the write, so that the vector lands in the step's unit.
    if (record.boneUndoPending && !zq::cmpVec(b->vec, vec, 1e-6)) b = openDragStep();
    b->vec = vec;
}

// Expects the pixel projection set by begin2D. The centre is rounded to a whole pixel, and the
// sides lie 5.5 to each side of it, 11 pixels apart.
void UnitBone::drawMarker(const zq::CamParam& camera, const ViewPose& v, zq::Col3 colour, const Vec3& p) {
    float q[2];
    if (!toPixel(camera, viewPoseOf(v), p, q)) return;
    const double x = roundHalfAway(q[0]), y = roundHalfAway(q[1]);
    glLineWidth(1);
    glColor3ub(colour.r, colour.g, colour.b);
    glBegin(GL_LINE_LOOP);
    glVertex2d(x - 5.5, y - 5.5);
    glVertex2d(x + 5.5, y - 5.5);
    glVertex2d(x + 5.5, y + 5.5);
    glVertex2d(x - 5.5, y + 5.5);
    glEnd();
}

// Works in two passes: the tail mark in view pixels, then the spindle in unit coordinates under
// the view pose. It leaves its projection and the disabled depth test behind; drawView saves and
// restores them around the bones.
void UnitBone::drawBone(const ViewPose& v, const Bone& bone, zq::Col3 shape, zq::Col3 marker) {
    const zq::CamParam camera = makeViewCamParam(v);
    const float noPan[2] = {0, 0};
    begin2D(camera, noPan, 1);
    const Vec3 tail = bone.headTail(true);
    if (bone.kind == 0) {
        drawMarker(camera, v, marker, tail);
        return;
    }
    float q[2];
    if (toPixel(camera, viewPoseOf(v), tail, q)) {
        glLineWidth(1);
        glColor3ub(marker.r, marker.g, marker.b);
        glBegin(GL_LINE_STRIP);
        // 37 points 10 degrees apart; the last falls on the first and closes the open line strip.
        for (int i = 0; i <= 36; ++i) {
            const double a = 2 * zq::kPiF * i / 36;
            glVertex2d(q[0] + 6 * std::cos(a), q[1] + 6 * std::sin(a));
        }
        glEnd();
    }
    loadProjection(camera, noPan, 1, 1, 10000);
    loadGLMatrix(zq::poseMat(viewPoseOf(v), 4, 4));
    glDisable(GL_DEPTH_TEST);
    if (isZero(bone.vec)) return;
    const Vec3 e = zq::scaleVec(bone.vec, 0.2);
    // A fifth of the length sets the spindle's width, but at least 0.7 so that short bones stay
    // visible: length 10 gives 2 and corners at 0.8, length 2 gives 0.7 and corners at 0.28.
    const double w = std::max(double(zq::normVec(e)), 0.7);
    const Vec3 head = bone.headTail(false);
    const Vec3 waist = zq::addVec(head, e);
    const zq::Quat q0 = zq::quatFromDir(e);
    float M[9];
    // Negating x, y and z gives the conjugate, the opposite rotation. Columns 0 and 1 of M then
    // serve as the two directions in which the waist corners are set out.
    zq::quatToRot(M, 3, zq::unitQuat({-q0.x, -q0.y, -q0.z, q0.w}));
    Vec3 corners[4];
    // Listed in ring order, so that joining each corner to the next draws a square and not its
    // diagonals.
    const int signs[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int k = 0; k < 4; ++k) {
        const double a = 0.4 * signs[k][0] * w, b = 0.4 * signs[k][1] * w;
        corners[k] = zq::addVec(waist, Vec3(M[0] * a + M[1] * b, M[3] * a + M[4] * b, M[6] * a + M[7] * b));
    }
    glLineWidth(1);
    glColor3ub(shape.r, shape.g, shape.b);
    glBegin(GL_LINES);
    auto segment = [](const Vec3& p, const Vec3& r) {
        glVertex3f(p.x, p.y, p.z);
        glVertex3f(r.x, r.y, r.z);
    };
    for (const Vec3& c : corners) segment(head, c);
    for (int k = 0; k < 4; ++k) segment(corners[k], corners[(k + 1) % 4]);
    for (const Vec3& c : corners) segment(c, tail);
    glEnd();
}

void UnitBone::drawView() {
    Skeleton& skeleton = currentUnit().skeleton;
    // Attributes and both matrix stacks are saved because the drawing below overwrites them;
    // pushes and pops must stay paired, in reverse order.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const zq::CamParam camera = makeViewCamParam(shell.view);
    const float noPan[2] = {0, 0};
    if (skeleton.initialized) {
        const zq::Mem1<Bone*> bones = skeleton.bones();
        for (int i = 0; i < bones.count(); ++i) {
            const zq::Col3 c = bones.data[i] == skeleton.selected ? kSelectedColour : kBoneColour;
            drawBone(shell.view, *bones.data[i], c, c);
        }
        // Set again because a skeleton with just the root leaves drawBone's pixel projection in
        // place.
        loadProjection(camera, noPan, 1, 1, 10000);
        loadGLMatrix(zq::poseMat(viewPoseOf(shell.view), 4, 4));
        glDisable(GL_DEPTH_TEST);
        glPointSize(7);
        glColor3ub(kBoneColour.r, kBoneColour.g, kBoneColour.b);
        const Vec3 t = skeleton.root.headTail(true);
        glBegin(GL_POINTS);
        glVertex3f(t.x, t.y, t.z);
        glEnd();
    }
    if (skeleton.selected) {
        // A release that the view never saw (taken by the GUI layer) ends the drag too.
        if (!mouseButtonHeld()) endDrag();
        loadProjection(camera, noPan, 1, 1, 10000);
        const std::array<float, 2> cursor = WindowState::getViewCursor();
        const Bone& b = *skeleton.selected;
        // The same choice as in press, so the handle is drawn where a press will look for it.
        const Vec3 base = record.boneBodyPicked ? b.center() : b.headTail(true);
        drawMoveGizmoPoint(shell.view, zq::eyeMat(4, 4), base, cursor.data(), record.handle);
        // Comes last because it can open a step or add a child, after which skeleton and b may no
        // longer belong to the current unit. The gizmo drawn above therefore shows the position
        // before this frame's movement.
        applyDrag(cursor.data());
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}
