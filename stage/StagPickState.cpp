/*
 * Answers what lies under the cursor by reading one texel from a depth picture and one from an id
 * picture of the stage. A render pass stores the view it drew with, and later reads turn depth
 * back into space with that stored view, so picture and arithmetic agree even when the live camera
 * has moved on. The hover record is rebuilt at each read, and a press keeps a copy of it whose
 * world height sets the ground plane of the reads that follow.
 */
#include "stage/StagPickState.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

#include "app/CoreView.h"
#include "app/Overlay.h"
#include "app/PickDraw.h"
#include "app/SceneDraw.h"
#include "app/StageDraw.h"
#include "document/Stage.h"
#include "stage/LayoutRules.h"
#include "zq/Pose.h"

void StagPickState::renderPickBuffers(const Stage& stage, const ViewPose& current) {
    const zq::CamParam sized = makeViewCamParam(current);
    const int size[2] = {sized.width, sized.height};
    depthBuffer.resizeDepthOnly(size);
    idBuffer.resize(size, 1);
    view = current;
    if (depthBuffer.width == 0 || depthBuffer.height == 0) return;
    idle.begin();
    const zq::CamParam cam = makeViewCamParam(view, size);
    const float noPan[2] = {0, 0};

    depthBuffer.bind();
    glClear(GL_DEPTH_BUFFER_BIT);
    loadProjection(cam, noPan, 1, kNear, kFar);
    drawGroundGrid(view, true);
    drawStageLit(view, stage, 1);
    depthBuffer.unbind();

    idBuffer.bind();
    // The id is decoded from the exact colour read back, so state that could alter a drawn colour
    // is switched off first.
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glDisable(GL_DITHER);
    glDisable(GL_TEXTURE_2D);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    loadProjection(cam, noPan, 1, kNear, kFar);
    drawStagePick(view, stage, 0);
    idBuffer.unbind();
    idle.end();
}

void StagPickState::releaseBuffers() { idle.release(depthBuffer, idBuffer); }

void StagPickState::restoreBuffers(const Stage& stage) {
    if (!idle.takeRestore()) return;
    const ViewPose last = view;  // renderPickBuffers stores what it is given here
    renderPickBuffers(stage, last);
}

void StagPickState::pickAtCursor(const float cursor[2]) {
    // A fresh record has id 0, which is also the first layout's index, so after an early return
    // for empty pictures valid is what tells that nothing was read. Outside the view id is -1.
    hover = StagPick();
    if (depthBuffer.width == 0 || depthBuffer.height == 0 || idBuffer.width == 0 || idBuffer.height == 0) return;
    const int size[2] = {std::min(depthBuffer.width, idBuffer.width), std::min(depthBuffer.height, idBuffer.height)};
    int pixel[2];
    if (!cursorPixel(cursor, size, pixel)) {
        hover.id = -1;
        hover.cursor[0] = cursor[0];
        hover.cursor[1] = cursor[1];
        return;
    }
    GLint readBefore = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBefore);
    float depth = 1;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, depthBuffer.fbo);
    const int px = pixel[0], py = pixel[1];
    // GL counts rows from the bottom and the cursor from the top: in a picture 600 high, py 0
    // reads row 599.
    glReadPixels(px, depthBuffer.height - py - 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    unsigned char rgba[4] = {255, 255, 255, 255};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, idBuffer.fbo);
    glReadPixels(px, idBuffer.height - py - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readBefore));
    const int pictureSize[2] = {depthBuffer.width, depthBuffer.height};
    hover = makePick(view, pictureSize, cursor, depth, pickIdFromColor(rgba), press);
}

void StagPickState::pickAgainAt(const float cursor[2]) {
    if (!hoverFollowsPointer || (hover.cursor[0] == cursor[0] && hover.cursor[1] == cursor[1])) return;
    pickAtCursor(cursor);
}

bool StagPickState::takePress(int button) {
    if (button == GLFW_MOUSE_BUTTON_MIDDLE) return false;
    press = hover;
    return true;
}

void StagPickState::clearPress() { press = StagPick(); }

double StagPickState::pressDistance() const {
    if (!hover.valid || !press.valid) return -1;
    return zq::normVec(zq::subVec(hover.viewPoint, press.viewPoint));
}

bool StagPickState::hoverPoint(zq::Vec3* point) const {
    if (!hover.valid) return false;
    *point = hover.viewPoint;
    return true;
}

bool StagPickState::cursorPixel(const float cursor[2], const int size[2], int pixel[2]) {
    // At width 800 a cursor x of 799.5 rounds to 800 and is outside, while -0.4 rounds to 0 and is
    // inside.
    pixel[0] = layout::roundAway(cursor[0]);
    pixel[1] = layout::roundAway(cursor[1]);
    return pixel[0] >= 0 && pixel[0] < size[0] && pixel[1] >= 0 && pixel[1] < size[1];
}

double StagPickState::linearDepth(float depth, bool perspective) {
    const double d = depth;
    double z;
    if (perspective) {
        // Inverts the perspective depth curve: w falls from kFar at d 0 to kNear at d 1. For d 0.5
        // it is 5000.5, so z is about 2, where the parallel view gives 5000.5.
        const double w = kFar - (kFar - kNear) * d;
        z = w > 0.001 ? kFar * kNear / w : 0;
    } else {
        z = kNear + d * (kFar - kNear);
    }
    // Depth 1, the far end of the range, maps to kFar itself and so yields 0.
    return (z > kNear && z < kFar) ? z : 0;
}

bool StagPickState::groundPoint(const ViewPose& view, const zq::CamParam& cam, const float cursor[2], double h,
                                zq::Vec3* out) {
    const double x = (double(cursor[0]) - cam.cx) / cam.fx;
    const double y = (double(cursor[1]) - cam.cy) / cam.fy;
    const zq::Pose toWorld = zq::invPose(viewPoseOf(view));
    const bool persp = view.perspective;
    const zq::Vec3 origin = zq::mulPoseVec(toWorld, persp ? zq::Vec3(0, 0, 0) : zq::Vec3(x, y, 0));
    const zq::Vec3 dir = zq::rotVec(toWorld.rot, persp ? zq::Vec3(x, y, 1) : zq::Vec3(0, 0, 1));
    // Written as a negated comparison so that NaN is refused together with a ray parallel to the
    // ground.
    if (!(std::fabs(double(dir.y)) > 1e-12)) return false;
    const double t = (h - origin.y) / dir.y;
    if (!(t > 0)) return false;
    const double px = origin.x + t * dir.x, pz = origin.z + t * dir.z;
    if (!(std::fabs(px) <= kGroundHalfWidth && std::fabs(pz) <= kGroundHalfWidth)) return false;
    *out = zq::Vec3(px, h, pz);
    return true;
}

StagPick StagPickState::makePick(const ViewPose& view, const int size[2], const float cursor[2], float depth, int id,
                                 const StagPick& press) {
    StagPick p;
    p.id = id;
    p.cursor[0] = cursor[0];
    p.cursor[1] = cursor[1];
    const double z = linearDepth(depth, view.perspective);
    if (!(z > 0)) return p;
    p.kind = 2;
    p.valid = true;
    const zq::CamParam cam = makeViewCamParam(view, size);
    const double x = (double(cursor[0]) - cam.cx) / cam.fx;
    const double y = (double(cursor[1]) - cam.cy) / cam.fy;
    // In perspective x and y are offsets at depth 1: 100 pixels from cx with fx 500 is 0.2, which
    // at z 1000 becomes 200.
    p.viewPoint = view.perspective ? zq::Vec3(x * z, y * z, z) : zq::Vec3(x, y, z);
    zq::Vec3 ground;
    // While a press is held the plane stays at the height of the pressed point; without one it
    // lies at height 0.
    if (groundPoint(view, cam, cursor, press.valid ? press.worldPoint.y : 0.0, &ground)) p.groundPoint = ground;
    p.worldPoint = zq::mulPoseVec(zq::invPose(viewPoseOf(view)), p.viewPoint);
    return p;
}
