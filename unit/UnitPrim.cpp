/*
 * Places a cube, ellipsoid or elliptic cylinder in an integer box and previews it in floatingLayer
 * before it joins the current layer. A click (startBox), the wheel, a handle drag and the panel
 * all edit record.params; updatePreview then fits the box to the layer, copies the layer afresh
 * into floatingLayer and has voxelize write the shape. confirmPreview commits that copy and
 * dropPreview discards it. Whether floatingLayer exists tells the handlers if a preview is up.
 */
#include "unit/UnitPrim.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/EditState.h"
#include "app/Gizmo.h"
#include "app/Overlay.h"
#include "app/Overlay2D.h"
#include "app/SceneDraw.h"
#include "app/ViewGesture.h"
#include "app/Widgets.h"
#include "app/WindowState.h"
#include "unit/ToolSettings.h"

UnitPrim::Record UnitPrim::record;

namespace {

bool popupOpen() { return ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId); }

std::array<float, 2> viewCursor() { return WindowState::getViewCursor(); }

}  // namespace

int UnitPrim::defaultHalfFor(const int size[3]) {
    // The smallest axis decides, by integer division: 32 gives 5, 48 and more give 8, and anything
    // under 18 gives 2.
    const int h = std::min({8, size[0] / 6, size[1] / 6, size[2] / 6});
    return h < 3 ? 2 : h;
}

IntBox UnitPrim::placeBox(const zq::Vec3& c, const int size[3], int h) {
    const float p[3] = {c.x, c.y, c.z};
    IntBox box;
    for (int a = 0; a < 3; ++a) {
        // lim is how far the centre may go from L / 2 with the whole box inside: with L 32 and h 5
        // it is 11, so a point at 20 gives position 16 + 11 - 5 = 22 and the box ends at 32. In a
        // layer thinner than the box it is 0.
        const int L = size[a], lim = std::max(L / 2 - h, 0);
        const int v = std::clamp(roundHalfAway(p[a]), -lim, lim);
        box[a] = L / 2 + v - h;
        box[3 + a] = 2 * h;
    }
    return box;
}

void UnitPrim::wheelBox(IntBox& box, double dy) {
    // Only the sign of dy counts. Moving the position by k and the size by 2k keeps the centre:
    // position 4 and size 10 become 3 and 12 on a notch up.
    const int step = dy > 0 ? 1 : -1;
    for (int a = 0; a < 3; ++a) {
        const int k = std::max(-(box[3 + a] / 2), step);
        box[a] -= k;
        box[3 + a] += 2 * k;
    }
}

bool UnitPrim::voxelize(Model& target, const Unit& unit, const PrimParams& p, signed char state, bool noColour,
                        int mirror) {
    const IntBox& b = p.box;
    int lo[3], hi[3];
    clipBoxToGrid(b, target.size, lo, hi);
    // Voxels are tested at their integer coordinates, so position 4 and size 10 give centre 8.5
    // and half extent 5. Voxel 4 is then 4.5 away, a ratio of 0.9, whose square 0.81 leaves 0.19
    // for the other two axes.
    const float c[3] = {float(b[0] + (b[3] - 1) * 0.5), float(b[1] + (b[4] - 1) * 0.5), float(b[2] + (b[5] - 1) * 0.5)};
    const float e[3] = {b[3] * 0.5f, b[4] * 0.5f, b[5] * 0.5f};
    bool changed = false;
    for (int z = lo[2]; z < hi[2]; ++z)
        for (int y = lo[1]; y < hi[1]; ++y)
            for (int x = lo[0]; x < hi[0]; ++x) {
                float d[3] = {x - c[0], y - c[1], z - c[2]};
                if (p.shape == 1 || p.shape == 2) {
                    // Without its component along the axis the sum is an ellipse test, the same in
                    // every slice. The colour lookup below sees the zero too.
                    if (p.shape == 2) d[p.axis] = 0;
                    float sum = 0;
                    for (int a = 0; a < 3; ++a) sum += (d[a] / e[a]) * (d[a] / e[a]);
                    if (sum > 1) continue;
                }
                short colour = -1;
                // d plus the box size is positive for every voxel of the box and moves with the
                // box, so the colour pattern does as well. Cutting out and noColour leave -1.
                if (state > 0 && !noColour)
                    colour = paintColorAt(unit, int(std::roundf(d[0] + b[3])), int(std::roundf(d[1] + b[4])),
                                          int(std::roundf(d[2] + b[5])));
                changed |= setVoxelMirrored(target, x, y, z, state, colour, mirror);
            }
    return changed;
}

void UnitPrim::enter() {
    dropPreview();
    record.defaultHalf = defaultHalfFor(currentUnit().currentLayer()->size);
    record.params = PrimParams();
    record.params.box = {0, 0, 0, 2 * record.defaultHalf, 2 * record.defaultHalf, 2 * record.defaultHalf};
    record.lastParams = record.params;
}

void UnitPrim::leave() {
    // commit may be refused and keep its preview; the tool ends all the same, so dropPreview
    // follows in either case.
    if (floatingLayer) commit();
    dropPreview();
}

void UnitPrim::reset() { dropPreview(); }

void UnitPrim::dropPreview() {
    record.boxPlaced = false;
    floatingLayer.reset();
    record.gizmo.clear();
}

void UnitPrim::commit() { confirmPreview(); }

void UnitPrim::confirmPreview() {
    if (!floatingLayer) return;
    updatePreview(false);  // written again when the layer under it changed
    if (commitFloating()) dropPreview();
}

void UnitPrim::startBox(const std::array<float, 2>& cursor) {
    record.params.inverse = false;
    const Model& layer = *currentUnit().currentLayer();
    const zq::Vec3 centre = zq::rotVec(shell.view.rot, layer.transform.pos);
    // The depth of the layer's centre in camera space; the click is placed in the plane facing the
    // camera at that depth.
    const double d = double(centre.z) + shell.view.pos.z;
    const zq::CamParam cam = makeViewCamParam(shell.view);
    const double u = (cursor[0] - cam.cx) / cam.fx, v = (cursor[1] - cam.cy) / cam.fy;
    // A perspective ray spreads with depth, so u and v are multiplied by d; an orthographic one
    // has the same x and y at every depth.
    const zq::Vec3 q = cam.type == 0 ? zq::Vec3(u * d, v * d, d) : zq::Vec3(u, v, d);
    const zq::Mat toCamera = zq::mulPoseMat(viewPoseOf(shell.view), layer.getPoseMat());
    const zq::Mat inverse = zq::invMat(toCamera);
    const zq::Vec3 c = inverse.count() ? zq::Mat::mulVec(inverse, q) : zq::Vec3(0, 0, 0);
    record.params.box = placeBox(c, layer.size, record.defaultHalf);
    updatePreview(true);
}

void UnitPrim::updatePreview(bool force) {
    Unit& u = currentUnit();
    const Model& layer = *u.currentLayer();
    if (record.gizmo.handle >= 0) {
        record.gizmo.dragBox(viewCursor().data());
        record.params.box = record.gizmo.box;
    }
    // Fitted before the comparison, so that a drag against the layer's edge that ends in the same
    // box causes no rebuild.
    keepBoxInLayer(record.params.box, layer.size);
    const bool stale = floatingLayer && floatingStale();
    if (!(record.params == record.lastParams) || force || stale || (shell.changeWord & (ChangePalette | ChangeOptions))) {
        record.lastParams = record.params;
        floatingWritten();
        const signed char state = record.params.inverse ? -127 : 127;
        const bool noColour = ViewGesture::pressedButton() == GLFW_MOUSE_BUTTON_RIGHT;
        if (!floatingLayer) floatingLayer = std::make_shared<Model>();
        // Starting from the bare layer each time removes the shape as it was last written.
        floatingLayer->copyFrom(layer);
        voxelize(*floatingLayer, u, record.params, state, noColour, shell.unitOptions.mirror);
        floatingLayer->updateMesh(u);
    }
}

void UnitPrim::onScroll(const ToolEvent& e) {
    // updatePreview makes a floating layer when there is none, so a notch alone brings up a
    // preview. boxPlaced stays as it was; while it is false, a click beside the handles does not
    // commit.
    wheelBox(record.params.box, e.dy);
    updatePreview(true);
}

void UnitPrim::onMouseButton(const ToolEvent& e) {
    record.gizmo.clear();
    if (!e.isPress()) return;
    if (e.button == GLFW_MOUSE_BUTTON_RIGHT) {
        dropPreview();
        return;
    }
    if (e.button != GLFW_MOUSE_BUTTON_LEFT) return;
    if (!floatingLayer) {
        if (e.pick<UnitPickState>().hover.valid) {
            startBox(e.viewCursor());
            record.boxPlaced = true;
        }
        return;
    }
    record.gizmo.beginOnLayer(shell.view, *currentUnit().currentLayer(), record.params.box);
    if (record.gizmo.pick(e.viewCursor().data()) < 0 && record.boxPlaced) commit();
}

void UnitPrim::onHistoryKey(int n) {
    // Ctrl+Z drops the preview as a key does: only while the current layer
    // is shown (after the step). Over a hidden layer it stays, and is built
    // again on the layer the step brought back.
    if (n < 0 && floatingLayer && currentLayerVisible()) dropPreview();
}

void UnitPrim::onKey(const ToolEvent& e) {
    if (!floatingLayer || popupOpen() || e.action != GLFW_PRESS) return;
    if (e.key == GLFW_KEY_ENTER) commit();
}

void UnitPrim::drawPanel() {
    // The settings can confirm or drop the preview, so floatingLayer is tested again below;
    // updatePreview could otherwise make a new one.
    drawSidePanel(floatingLayer ? drawSettings : nullptr);
    // After the settings and the option window, so that the preview follows
    // an edit of either (a mirror toggle) in the frame it is made.
    if (floatingLayer) updatePreview(false);
}

void UnitPrim::drawSettings() {
    ImGui::BeginChild("##side2", ImVec2(0, sidePanelHeight(2)), false, ImGuiWindowFlags_NoScrollbar);
    vspace(8);
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(1, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
    ImGui::Text("shape");
    const bool cylinder = record.params.shape == 2;
    static const char* letters[3] = {"X", "Y", "Z"};
    if (cylinder)
        for (int a = 0; a < 3; ++a) {
            ImGui::SameLine(112.0f + 25 * a);
            ImGui::Text("%s", letters[a]);
        }
    ImGui::SetCursorPosX(3);
    ImGui::PushItemWidth(90);
    ImGui::Combo("##type", &record.params.shape, "cube\0sphere\0cylinder\0");
    ImGui::PopItemWidth();
    if (cylinder) {
        static const char* ids[3] = {"##prim_X", "##prim_Y", "##prim_Z"};
        for (int a = 0; a < 3; ++a) {
            ImGui::SameLine(107.0f + 25 * a);
            ImGui::RadioButton(ids[a], &record.params.axis, a);
        }
    }
    vspace(8);
    ImGui::Text("position & size");
    const int* L = currentUnit().currentLayer()->size;
    for (int a = 0; a < 3; ++a) {
        int& pos = record.params.box[a];
        int& size = record.params.box[3 + a];
        // Offsets count from the layer's centre: with L 32, position 22 and size 10 show as 11 and
        // 5, and boxFromFields turns them back into 22 and 10. An odd size comes back even, 5 as
        // 4.
        int offset = pos + size / 2 - L[a] / 2, half = size / 2;
        axisIntRow(a, "##edit_prim position", &offset, "##edit_prim size", &half);
        boxFromFields(L[a], offset, half, pos, size);
    }
    vspace(8);
    ImGui::Text("inverse");
    ImGui::SameLine();
    ImGui::Checkbox("##inverse", &record.params.inverse);
    ImGui::PopStyleVar(2);
    ImGui::EndGroup();
    const int pressed = bottomButtons("ok", "cancel");
    if (pressed == 1) confirmPreview();
    if (pressed == 2) dropPreview();
    ImGui::EndChild();
}

void UnitPrim::boxFromFields(int L, int offset, int half, int& pos, int& size) {
    half = std::clamp(half, 1, std::max(L, 1));
    offset = std::clamp(offset, -2 * L, 2 * L);
    pos = L / 2 + offset - half;
    size = 2 * half;
}

void UnitPrim::drawView() {
    if (spaceHeld()) {
        ViewGesture::endPress();
        return;
    }
    const zq::CamParam cam = makeViewCamParam(shell.view);
    const float noPan[2] = {0, 0};
    if (floatingLayer) {
        loadProjection(cam, noPan, 1, 1, 10000);
        const Unit& u = currentUnit();
        const zq::Mat M = u.currentLayer()->getMat();
        const zq::Col4 c = u.paletteRGBA(u.colorIndex);
        drawRegionBox(shell.view, M, record.params.box.data(), contrastColor({c.r, c.g, c.b}), true);
        drawMoveGizmoRegion(shell.view, M, record.params.box.data(), viewCursor().data(), record.gizmo.handle);
        return;
    }
    if (!pickState.hover.valid || ImGui::GetIO().WantCaptureMouse) return;
    begin2D(cam, noPan, 1);
    const std::array<float, 2> p = viewCursor();
    glLineWidth(2);
    glColor3ub(100, 100, 200);
    glBegin(GL_LINES);
    glVertex2f(p[0] - 4, p[1]);
    glVertex2f(p[0] + 4, p[1]);
    glVertex2f(p[0], p[1] - 4);
    glVertex2f(p[0], p[1] + 4);
    glEnd();
}
