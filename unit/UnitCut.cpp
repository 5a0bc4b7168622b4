/*
 * Collects a brush stroke over the view and, when the button is released, removes the voxels of
 * the current layer beneath it. The input handlers work on record.stroke, where an empty stroke
 * means that none is in progress, so cancelling just empties it. applyCut turns the finished
 * stroke into a mask image and the other visible layers into a depth image, then cutVoxels
 * projects each voxel centre into both.
 */
#include "unit/UnitCut.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Overlay2D.h"
#include "app/SceneDraw.h"
#include "document/HistoryStep.h"
#include "zq/FrameBuffer.h"

UnitCut::Record UnitCut::record;

namespace {

// The same pair must go to loadProjection and linearDepth, because the depth read back is compared
// directly with a voxel's view-space z in cutVoxels.
constexpr double kNear = 1, kFar = 10000;

// The offscreen targets of the cut and their images, made on first use and
// kept for the run.
zq::FrameBuffer maskTarget;
zq::FrameBuffer depthTarget;
zq::Mem2<unsigned char> maskImage;
zq::Mem2<float> depthImage;

bool leftHeld(const ToolEvent& e) { return e.buttonHeld(GLFW_MOUSE_BUTTON_LEFT); }
bool rightHeld(const ToolEvent& e) { return e.buttonHeld(GLFW_MOUSE_BUTTON_RIGHT); }

}  // namespace

void UnitCut::onMouseButton(const ToolEvent& e) {
    if (e.strokeButton()) {
        if (e.isPress()) {
            record.stroke.clear();
            record.stroke.append(e.viewCursor().data());
        } else if (e.isRelease() && record.stroke.count() > 0) {
            applyCut();
            record.stroke.clear();
        }
    }
    // Pressing the second button first restarts the stroke above and is then caught here. The
    // later releases find an empty stroke and cut nothing.
    if (leftHeld(e) && rightHeld(e)) record.stroke.clear();
}

void UnitCut::onCursor(const ToolEvent& e) {
    if (record.stroke.count() == 0) return;
    const bool left = leftHeld(e), right = rightHeld(e);
    if (left && !right) {
        record.stroke.append(e.viewCursor().data());
    } else if (right && !left) {
        // The moving end is replaced instead of added to, which keeps the line straight from the
        // press point to the cursor.
        record.stroke.dropLast();
        record.stroke.append(e.viewCursor().data());
    }
}

void UnitCut::onScroll(const ToolEvent& e) {
    record.stroke.scroll(e.dy, e.viewCursor().data(), leftHeld(e), rightHeld(e));
}

void UnitCut::onKey(const ToolEvent& e) {
    if (e.key == GLFW_KEY_SPACE) record.stroke.clear();
    // A right-button line follows the cursor; a stroke Space cleared stays cleared.
    if (rightHeld(e) && record.stroke.count() > 0) {
        record.stroke.dropLast();
        record.stroke.append(e.viewCursor().data());
    }
}

void UnitCut::applyCut() {
    const zq::CamParam cam = makeViewCamParam(view);
    // Returning before the step is opened leaves the undo history alone when there is no stroke or
    // the view has no area.
    if (record.stroke.count() == 0 || cam.width <= 0 || cam.height <= 0) return;
    UnitStep step(unitHistory, StepEdits::currentLayer);
    Unit& u = step.unit();
    const int size[2] = {cam.width, cam.height};
    const float noPan[2] = {0, 0};

    maskTarget.resize(size, 1);
    maskTarget.bind();
    begin2D(cam, noPan, 1);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4ub(255, 255, 255, 255);
    fillStrokeDiscs(record.stroke.points);
    maskTarget.unbind();
    maskImage.resize(cam.width, cam.height, nullptr);
    readLuminance(maskTarget, maskImage);

    // A copy, so the unit's own visibility flags stay as they are. With flags 1, 1, 0 and layer 0
    // current, only layer 1 remains an occluder; in transparent mode none does.
    zq::Mem1<bool> occluders = u.visible;
    bool anyOccluder = false;
    for (int i = 0; i < occluders.count(); ++i) {
        if (unitOptions.transparent || i == u.layerIndex) occluders.data[i] = false;
        anyOccluder |= occluders.data[i] == 1;
    }
    // Without another visible layer nothing lies in front: no depth image.
    depthImage.resize(anyOccluder ? cam.width : 0, anyOccluder ? cam.height : 0, nullptr);
    if (anyOccluder) {
        depthTarget.resizeDepthOnly(size);
        depthTarget.bind();
        loadProjection(cam, noPan, 1, kNear, kFar);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        drawModels(view, u.visibleLayers(occluders), 1);
        depthTarget.unbind();
        linearDepth(depthTarget, depthImage, view.perspective, kNear, kFar);
    }

    const bool changed = cutVoxels(u, cam, viewPoseOf(view), maskImage, depthImage, view.perspective, unitOptions.mirror);
    if (changed) u.currentLayer()->updateMesh(u);
    step.end(changed);
}

// The first pass marks cells by position alone, filled or empty; the second writes them.
// layerIndex must name an existing layer.
bool UnitCut::cutVoxels(Unit& unit, const zq::CamParam& camera, const zq::Pose& viewPose,
                        const zq::Mem2<unsigned char>& mask, const zq::Mem2<float>& depth, bool perspective,
                        int mirror) {
    Model& m = *unit.layers.data[unit.layerIndex];
    const zq::Mat M = zq::mulPoseMat(viewPose, m.getMat());
    const int sx = m.size[0], sy = m.size[1], sz = m.size[2];
    const int W = std::min(camera.width, mask.dims[0]), H = std::min(camera.height, mask.dims[1]);
    const bool withDepth = depth.dims[0] >= W && depth.dims[1] >= H;
    if (W <= 0 || H <= 0) return false;
    const int mw = mask.dims[0], dw = depth.dims[0];
    // Which voxels go, decided side by side; the writes follow in scan order.
    zq::Mem3<unsigned char> cut;
    const int ext[3] = {sx, sy, sz};
    cut.resize(3, ext, nullptr);
#pragma omp parallel for schedule(static) if (long(sx) * sy * sz >= 32768)
    for (int z = 0; z < sz; ++z)
        for (int y = 0; y < sy; ++y)
            for (int x = 0; x < sx; ++x) {
                // Each iteration writes just its own byte, so the threads need no lock. It is
                // zeroed before the tests because each continue below means keep.
                unsigned char& out = cut.data[m.index(x, y, z)];
                out = 0;
                const double v[3] = {double(x), double(y), double(z)};  // getMat centres the grid
                double P[3];
                for (int r = 0; r < 3; ++r) P[r] = M(r, 0) * v[0] + M(r, 1) * v[1] + M(r, 2) * v[2] + M(r, 3);
                // A centre at or behind the camera plane cannot be projected, and P[2] is a
                // divisor below.
                if (P[2] < 1e-20) continue;
                const double u = perspective ? P[0] / P[2] : P[0], w = perspective ? P[1] / P[2] : P[1];
                const int px = roundHalfAway(camera.fx * u + camera.cx), py = roundHalfAway(camera.fy * w + camera.cy);
                if (px < 0 || py < 0 || px >= W || py >= H) continue;
                if (!mask.data[px + py * mw]) continue;
                if (withDepth) {
                    const float d = depth.data[px + py * dw];
                    if (d > 0 && P[2] > d) continue;
                }
                // Reach of the sampled square, from the pixels one voxel spans at this depth. With
                // fx 1000 and z 400 that is 2.5, cut to 2: the square is 5 by 5, and at least 13
                // of its 25 pixels must be masked for sum to exceed 0. Samples beyond the border
                // repeat the edge pixel.
                const int k = int(std::clamp(perspective ? camera.fx / P[2] : double(camera.fx), 2.0, 5.0));
                int sum = 0;
                for (int j = py - k; j <= py + k; ++j) {
                    const int row = std::clamp(j, 0, H - 1) * mw;
                    for (int i = px - k; i <= px + k; ++i) sum += mask.data[row + std::clamp(i, 0, W - 1)] ? 1 : -1;
                }
                out = sum > 0;
            }
    bool changed = false;
    // Written serially because a mirrored write also reaches cells other than its own, where
    // parallel writes could collide.
    for (int z = 0; z < sz; ++z)
        for (int y = 0; y < sy; ++y)
            for (int x = 0; x < sx; ++x)
                if (cut.data[m.index(x, y, z)]) changed |= setVoxelMirrored(m, x, y, z, -127, -1, mirror);
    return changed;
}

void UnitCut::drawView() {
    if (spaceHeld() || ImGui::GetIO().WantCaptureMouse) return;
    const unsigned char tint[4] = {0, 0, 220, 100}, rim[4] = {100, 100, 200, 255};
    drawStrokeOverlay(record.stroke, MainWindow::getViewCursor().data(), tint, rim, 1.5f, true);
}
