/*
 * Recolours voxels of the current layer by brushing over them in the view. renderIdImage draws the
 * scene into an image whose pixel colours are read as voxel indices, and paintStroke looks up the
 * pixels under the brush there, so it works on what the last rendering showed. A press opens an
 * undo step, applyStroke paints into it, and the release closes it.
 */
#include "unit/UnitDraw.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/EditState.h"
#include "app/Overlay2D.h"
#include "app/PickDraw.h"
#include "app/SceneDraw.h"
#include "app/WindowState.h"
#include "unit/UnitBlock.h"
#include "zq/FrameBuffer.h"

UnitDraw::Record UnitDraw::record;

namespace {

// The target of the identifier image, made on first use and kept for the run.
zq::FrameBuffer idTarget;

// The identifier of image pixel (x, y); -1 for none.
int idAt(const zq::Mem2<zq::Col3>& ids, int x, int y) {
    // Red is the low byte: (4, 1, 0) gives 4 + 256 = 260. White is the colour renderIdImage clears
    // to, so it stands for no voxel.
    const zq::Col3 c = ids.data[x + y * ids.dims[0]];
    const int id = c.r | (c.g << 8) | (c.b << 16);
    return id == 0xFFFFFF ? -1 : id;
}

}  // namespace

void UnitDraw::enter() { renderIdImage(); }

void UnitDraw::renderIdImage() {
    const zq::CamParam cam = makeViewCamParam(shell.view);
    const int size[2] = {cam.width, cam.height};
    if (size[0] <= 0 || size[1] <= 0) return;
    record.idImage.resize(size[0], size[1], nullptr);
    idTarget.resize(size, 1);
    idTarget.bind();
    glClearColor(1, 1, 1, 1);
    // glClear leaves the depth buffer untouched while depth writes are masked off, so they are
    // enabled first.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float noPan[2] = {0, 0};
    loadProjection(cam, noPan, 1, 1, 10000);
    Unit& u = currentUnit();
    const zq::Mem1<bool> shown = u.visible;
    u.visible = drawnLayerFlags(u);
    drawUnitModels(viewPoseOf(shell.view), u);
    u.visible = shown;
    idTarget.unbind();
    const unsigned char* rgba = static_cast<const unsigned char*>(readTarget(idTarget, GL_RGBA, GL_UNSIGNED_BYTE));
    for (int i = 0; i < size[1]; ++i) {
        // OpenGL returns the bottom row first while the image has row 0 at the top: at height 480,
        // row 0 comes from row 479.
        const unsigned char* row = rgba + size_t(size[1] - 1 - i) * size_t(size[0]) * 4;
        for (int x = 0; x < size[0]; ++x)
            record.idImage.data[x + i * size[0]] = {row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    }
}

void UnitDraw::drawPanel() {
    drawSidePanel();
    if (viewMayHaveChanged()) record.refreshPending = true;
    // The request waits in refreshPending until no button is held and the camera rests, so a drag
    // does not cause a full readback each frame.
    if (record.refreshPending && !WindowState::inputWindow().anyButtonHeld() && !isCameraAnimating()) {
        renderIdImage();
        record.refreshPending = false;
    }
}

void UnitDraw::onKey(const ToolEvent& e) {
    if (e.action == GLFW_RELEASE) renderIdImage();
}

void UnitDraw::onMouseButton(const ToolEvent& e) {
    if (e.strokeButton() && e.isPress()) {
        record.stroke.clear();
        record.stroke.append(e.viewCursor().data());
        applyStroke();
        return;
    }
    if (e.strokeButton() && e.isRelease() && record.stroke.count() > 0) {
        // A right-button line is painted here because onCursor paints only for the left button; it
        // must happen before end closes the step.
        if (e.button == GLFW_MOUSE_BUTTON_RIGHT) applyStroke();
        record.strokeStep.end(record.strokeChanged);
        record.stroke.clear();
        record.strokeChanged = false;
        return;
    }
    if (e.isPress(GLFW_MOUSE_BUTTON_MIDDLE)) UnitBlock::takeHoverColour(e);
}

void UnitDraw::onCursor(const ToolEvent& e) {
    if (record.stroke.count() == 0) return;
    const bool left = e.buttonHeld(GLFW_MOUSE_BUTTON_LEFT);
    // The oldest point goes as the new one comes, so each left-button call paints just the latest
    // piece of the path.
    if (left)
        record.stroke.dropFirst();
    else if (e.buttonHeld(GLFW_MOUSE_BUTTON_RIGHT))
        record.stroke.dropLast();
    record.stroke.append(e.viewCursor().data());
    if (left) applyStroke();
}

void UnitDraw::onScroll(const ToolEvent& e) {
    record.stroke.scroll(e.dy, e.viewCursor().data(), e.buttonHeld(GLFW_MOUSE_BUTTON_LEFT),
                         e.buttonHeld(GLFW_MOUSE_BUTTON_RIGHT));
}

void UnitDraw::applyStroke() {
    if (record.stroke.count() == 0) return;
    // A single point is taken as the start of a stroke and opens its undo step; longer strokes
    // continue in the open one.
    if (record.stroke.count() == 1) {
        record.strokeStep = UnitStep(unitHistory, StepEdits::currentLayer);
        record.strokeChanged = false;
    }
    // A stroke whose step something else moved the ring on from paints no more.
    if (!record.strokeStep.live()) return;
    Unit& u = record.strokeStep.unit();
    if (paintStroke(u, record.idImage, makeViewCamParam(shell.view), viewPoseOf(shell.view), record.stroke.points,
                    shell.unitOptions.mirror)) {
        record.strokeChanged = true;
        Model& layer = *u.currentLayer();
        layer.recolorFromGrid(u);
        markVisible(layer);
    }
}

bool UnitDraw::paintStroke(Unit& unit, const zq::Mem2<zq::Col3>& ids, const zq::CamParam& camera,
                           const zq::Pose& viewPose, const zq::Mem1<zq::Vec3>& points, int mirror) {
    Model& L = *unit.layers.data[unit.layerIndex];
    const int sx = L.size[0], sy = L.size[1];
    const int W = std::min(camera.width, ids.dims[0]), H = std::min(camera.height, ids.dims[1]);
    if (W <= 0 || H <= 0 || ids.count() == 0) return false;
    const double c0[3] = {(sx - 1) / 2.0, (sy - 1) / 2.0, (L.size[2] - 1) / 2.0};
    const bool perspective = camera.type == 0;
    bool changed = false;
    const zq::Mem1<zq::Vec3> dense = densifyStroke(points);
    for (int p = 0; p < dense.count(); ++p) {
        const double px = dense.data[p].x, py = dense.data[p].y;
        const int R = int(dense.data[p].z - 0.1) + 1;
        for (int dy = -R; dy <= R; dy += 2)
            for (int dx = -R; dx <= R; dx += 2) {
                if (std::sqrt(double(dx * dx + dy * dy)) >= R) continue;
                const int X = roundHalfAway(px + dx), Y = roundHalfAway(py + dy);
                if (X < 0 || Y < 0 || X >= W || Y >= H) continue;
                const int id = idAt(ids, X, Y);
                if (id < 0 || id >= L.voxelCount()) continue;
                // The four direct neighbours must show the same voxel, which leaves out outline
                // pixels and slivers. At the image border a neighbour is clamped to the pixel
                // itself and passes.
                if (idAt(ids, std::min(X + 1, W - 1), Y) != id || idAt(ids, X, std::min(Y + 1, H - 1)) != id ||
                    idAt(ids, std::max(X - 1, 0), Y) != id || idAt(ids, X, std::max(Y - 1, 0)) != id)
                    continue;
                // Undoes x + y * sx + z * sx * sy: with sx 8 and sy 4, id 77 gives x 5, y 1, z 2.
                const int x = id % sx, y = (id % (sx * sy)) / sx, z = id / (sx * sy);
                const zq::Vec3 P = zq::mulPoseVec(viewPose, zq::Vec3(x - c0[0], y - c0[1], z - c0[2]));
                if (P.z < 1e-20) continue;
                const double s = perspective ? camera.fx / P.z : camera.fx;
                // Half a voxel's pixel width at this depth is taken off the radius, so that barely
                // touched voxels stay unpainted. With R 14, fx 800 and z 100, s is 8 and the limit
                // 10 pixels. The limit never drops below 1.
                if (std::hypot(X - px, Y - py) >= std::max(R - s / 2, 1.0)) continue;
                changed |= setVoxelMirrored(L, x, y, z, 0, paintColorAt(unit, x, y, z), mirror);
            }
    }
    return changed;
}

// Rebuilds usedColors from the whole grid, since a repaint can remove the last voxel of a colour
// as well as add a new one. Cells with a negative state or a colour outside the table do not
// count.
void UnitDraw::markVisible(Model& layer) {
    layer.usedColors.resize(Model::kUsedColors, nullptr);
    layer.usedColors.fill(false);
    const int n = layer.voxelCount();
    for (int i = 0; i < n; ++i) {
        const short c = layer.color.data[i];
        if (layer.state.data[i] >= 0 && c >= 0 && c < Model::kUsedColors) layer.usedColors.data[c] = true;
    }
}

void UnitDraw::drawView() {
    if (spaceHeld() || ImGui::GetIO().WantCaptureMouse) return;
    const zq::Col4 c = currentUnit().currentColorRGBA();
    const unsigned char tint[4] = {c.r, c.g, c.b, 100}, rim[4] = {c.r, c.g, c.b, c.a};
    drawStrokeOverlay(record.stroke, WindowState::getViewCursor().data(), tint, rim, 2, false);
}
