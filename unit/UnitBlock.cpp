/*
 * Turns mouse events into voxel edits of the current layer, either brush strokes or face extrudes,
 * and draws the matching preview over the view. onMouseButton chooses the path: applyStroke writes
 * cubes or a box through applyBrushStroke, while applyExtrude finds the connected face region,
 * measures the drag along its normal and writes the cells. Edits run inside a UnitStep on the unit
 * history. The static record carries the mark of the press's step to the release, so that a drag
 * can join that step. drawView only reads the pick state and draws; it writes no voxels.
 */
#include "unit/UnitBlock.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/BaseWindow.h"
#include "app/EditState.h"
#include "app/Overlay.h"
#include "app/SceneDraw.h"
#include "app/ViewGesture.h"
#include "document/HistoryStep.h"
#include "unit/AxisDrag.h"
#include "unit/FaceRegion.h"

UnitBlock::Record UnitBlock::record;

namespace {

// Alt or E held: a press and drag on a face extrudes or carves it.
bool extrudeHeld(const ToolEvent& e) { return e.altHeld() || e.keyHeld(GLFW_KEY_E); }
// The same, and Shift, as the frame's overlay sees them.
bool extrudeHeldNow() {
    return UnitUtil::keyHeld(zq::BaseWindow::kKeyAnyAlt) || UnitUtil::keyHeld(GLFW_KEY_E);
}
bool shiftHeldNow() { return UnitUtil::keyHeld(zq::BaseWindow::kKeyAnyShift); }

zq::Vec3 roundVec(const zq::Vec3& v) { return zq::Vec3(roundHalfAway(v.x), roundHalfAway(v.y), roundHalfAway(v.z)); }

// Coordinates are clamped, so a cell outside the layer reads as the nearest border voxel: in a
// layer 16 wide, x = 16 reads x = 15.
signed char stateAt(const Model& m, int x, int y, int z) {
    x = std::clamp(x, 0, m.size[0] - 1);
    y = std::clamp(y, 0, m.size[1] - 1);
    z = std::clamp(z, 0, m.size[2] - 1);
    return m.state.data[m.index(x, y, z)];
}

// The mask's column and row axes for a face normal along axis a.
void planeAxes(int a, int& colAxis, int& rowAxis) {
    // The column takes the lower of the two remaining axes: a = 0 gives (1, 2), a = 1 gives (0, 2)
    // and a = 2 gives (0, 1).
    colAxis = a == 0 ? 1 : 0;
    rowAxis = a == 2 ? 1 : 2;
}

}  // namespace

// Unit vector from the cell on the hit side to the cell in front of it, at the given brush size.
zq::Vec3 pickRayDirection(const UnitPickState& pick, int which, int brushSize) {
    return zq::unitVec(zq::subVec(pick.cellAt(which, false, brushSize), pick.cellAt(which, true, brushSize)));
}

zq::Col3 currentColorRGB(const Unit& unit) {
    const zq::Col4 c = unit.currentColorRGBA();
    return {c.r, c.g, c.b};
}

int UnitBlock::wheelBrushSize(int size, double yoffset) {
    return std::clamp(yoffset > 0 ? size * 2 : size / 2, 1, 8);
}

// The cell is in units of the brush size; the cube is snapped to the grid of that size and
// returned as origin, then extent. With s = 4, a coordinate of 2.5 becomes v = 10, and 10 - 10 % 4
// = 8, so the cube covers 8 to 11.
IntBox UnitBlock::brushCube(const zq::Vec3& cell, int s) {
    const float c[3] = {cell.x, cell.y, cell.z};
    IntBox box;
    for (int a = 0; a < 3; ++a) {
        const int v = roundHalfAway(double(c[a]) * s);
        box[a] = v - v % s;
        box[3 + a] = s;
    }
    return box;
}

void UnitBlock::onScroll(const ToolEvent& e) { unitEdit.brushSize = wheelBrushSize(unitEdit.brushSize, e.dy); }

void UnitBlock::onMouseButton(const ToolEvent& e) {
    if (e.strokeButton()) {
        // Every press starts a stroke of its own: a row never joins the step
        // of an earlier stroke, also after a press that wrote nothing.
        if (e.isPress()) {
            record.reset();
        }
        // An extrude writes nothing at the press; the whole edit is made at the release, when the
        // drag's length is known.
        if (extrudeHeld(e)) {
            if (e.isRelease()) {
                applyExtrude(e);
                ViewGesture::endPress();
            }
            return;
        }
        // A press writes at once. Its release writes again only when this button was dragging, so
        // a plain click edits once.
        if (e.isPress())
            applyStroke(e);
        else if (e.isRelease() && e.dragButton() == e.button)
            applyStroke(e);
        // The exchange hands the mark over and leaves an empty one behind, so no later gesture can
        // end with it.
        if (e.isRelease()) UnitStep::endGesture(unitHistory, std::exchange(record.pressStep, {}));
        return;
    }
    if (e.isPress(GLFW_MOUSE_BUTTON_MIDDLE)) takeHoverColour(e);
}

void UnitBlock::takeHoverColour(const ToolEvent& e) {
    const UnitPick& hover = e.pick<UnitPickState>().hover;
    // A negative colour means there is none to take, and the current one stays.
    if (hover.colour >= 0) currentUnit().colorIndex = hover.colour;
}

// The right button erases the cells that were hit (state -127); otherwise the cells in front of
// the hit face are filled (state 127).
void UnitBlock::applyStroke(const ToolEvent& e) {
    const bool erase = e.pressedButton() == GLFW_MOUSE_BUTTON_RIGHT;
    applyBrushStroke(e, erase, record, [erase](Unit& u, const IntBox& box) {
        return fillBox(u, box, erase ? -127 : 127, erase, shell.unitOptions.mirror);
    });
}

// Runs one press or release as a history step. The caller's write function gets each box and
// returns whether it changed the unit; that result decides both the mesh update and how the step
// ends. Without a valid hover no step is opened.
void UnitBlock::applyBrushStroke(const ToolEvent& e, bool hitSide, BrushStrokeRecord& stroke,
                                 const std::function<bool(Unit&, const IntBox&)>& write) {
    UnitPickState& pick = e.pick<UnitPickState>();
    if (!pick.hover.valid) return;
    // A drag's release joins the press's step while that is still the current step.
    const bool dragRelease = pick.press.valid && e.dragButton() != kNoButton;
    UnitStep step = dragRelease ? UnitStep::join(unitHistory, stroke.pressStep, StepEdits::currentLayer)
                                : UnitStep(unitHistory, StepEdits::currentLayer);
    Unit& u = step.unit();
    bool changed = false;
    // Shift writes one box for the whole drag; otherwise each cell along the stroke gets its own
    // cube.
    if (e.shiftHeld()) {
        changed = write(u, pick.lineCells(hitSide, unitEdit.brushSize));
    } else {
        const zq::Mem1<zq::Vec3> cells = pick.strokeCells(hitSide, unitEdit.brushSize);
        // The compound assignment still calls write once changed is true, so no cube is skipped.
        for (int i = 0; i < cells.count(); ++i) changed |= write(u, brushCube(cells.data[i], unitEdit.brushSize));
    }
    if (changed) u.currentLayer()->updateMesh(u);
    UnitStep::Mark mark = step.endMarked(changed);
    // The press's mark lives until its gesture's release: it holds what the
    // ring held before the press, for a refusal of the whole gesture.
    stroke.pressStep = e.dragButton() == kNoButton ? std::move(mark) : UnitStep::Mark();
}

// Collects the cells of the face region around the picked cell: those in the same slice, joined
// through shared edges, whose cell in front has the same state as the one in front of the pick. A
// nonzero which takes the press, zero the hover. The result is empty when the pick is invalid or
// its cell has a negative state; these early returns leave outline as it was, so pass an empty
// one.
zq::Mem1<zq::Vec3> UnitBlock::buildExtrudeShape(const UnitPickState& pick, int which, const Model& layer,
                                                 zq::Mem1<zq::Vec3>* outline) {
    zq::Mem1<zq::Vec3> region;
    const UnitPick& rec = which ? pick.press : pick.hover;
    if (!rec.valid) return region;
    const int h[3] = {roundHalfAway(rec.hitCell.x), roundHalfAway(rec.hitCell.y), roundHalfAway(rec.hitCell.z)};
    const int n[3] = {roundHalfAway(rec.normal.x), roundHalfAway(rec.normal.y), roundHalfAway(rec.normal.z)};
    if (stateAt(layer, h[0], h[1], h[2]) < 0) return region;
    // On a face at the layer's border the clamped lookup returns the hit cell's own state, and the
    // mask test below then compares each voxel's own state with it.
    const signed char front = stateAt(layer, h[0] + n[0], h[1] + n[1], h[2] + n[2]);
    const int a = dominantAxis(zq::Vec3(n[0], n[1], n[2]));
    int ca, ra;
    planeAxes(a, ca, ra);
    const int cols = layer.size[ca], rows = layer.size[ra];
    // Maps column j and row i of the mask to a voxel in the slice of the hit cell.
    auto voxel = [&](int j, int i, int v[3]) {
        v[a] = h[a];
        v[ca] = j;
        v[ra] = i;
    };
    zq::Mem2<unsigned char> mask(cols, rows);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            int v[3];
            voxel(j, i, v);
            const bool on = stateAt(layer, v[0], v[1], v[2]) >= 0 &&
                            stateAt(layer, v[0] + n[0], v[1] + n[1], v[2] + n[2]) == front;
            mask.data[j + i * cols] = on ? 255 : 0;
        }
    zq::Mem2<int> labels;
    labelConnected2D(labels, mask);
    const int hc = std::clamp(h[ca], 0, cols - 1), hr = std::clamp(h[ra], 0, rows - 1);
    // A hit cell inside the layer passes the mask test itself, so its label is 0 or more and never
    // the background's -1.
    const int L = labels.data[hc + hr * cols];
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            // The picked component becomes label 0 and everything else background, so
            // maskToContours below yields a single contour at index 0.
            int& l = labels.data[j + i * cols];
            if (l == L) {
                l = 0;
                int v[3];
                voxel(j, i, v);
                const zq::Vec3 p(v[0], v[1], v[2]);
                region.append(&p, 1);
            } else {
                l = -1;
            }
        }
    if (outline) {
        outline->clear();
        const zq::Mem1<zq::Mem1<zq::Vec2>> contours = maskToContours(labels);
        if (contours.count() > 0) {
            const zq::Mem1<zq::Vec2>& c = contours.data[0];
            for (int k = 0; k < c.count(); ++k) {
                double p[3];
                // The outline lies on the face itself, half a cell out from the cell centres: h =
                // 4 gives 4.5 for normal +1 and 3.5 for -1.
                p[a] = h[a] + 0.5 * n[a];
                p[ca] = c.data[k].x;
                p[ra] = c.data[k].y;
                const zq::Vec3 q(p[0], p[1], p[2]);
                outline->append(&q, 1);
            }
        }
    }
    return region;
}

// Projects the cursor's movement since the press onto the pressed face's normal, in the layer's
// space, then rounds it to whole voxels and limits it to the layer.
zq::Vec3 UnitBlock::extrudeHeight(const UnitPickState& pick, const Model& layer, const zq::Mem1<zq::Vec3>& shape) {
    const zq::CamParam cam = makeViewCamParam(shell.view);
    const zq::Mat M = zq::mulPoseMat(viewPoseOf(shell.view), layer.getMat());
    const zq::Vec2 from = {pick.press.cursor[0], pick.press.cursor[1]};
    const zq::Vec2 to = {pick.hover.cursor[0], pick.hover.cursor[1]};
    const zq::Vec3 drag = projectAxisDrag(cam, M, pick.press.hitCell, pick.press.normal, from, to, 1);
    return clampExtrudeHeight(layer, shape, pick.press.normal, roundVec(drag));
}

// Limits only the component along the normal, so that base plus height stays within 0 and the
// layer's size. With base 4, a height of -9 reaches -5, is raised to 0 and comes back as -4. The
// first point is enough because the whole shape shares one coordinate on that axis; an empty shape
// returns the height unchanged.
zq::Vec3 UnitBlock::clampExtrudeHeight(const Model& layer, const zq::Mem1<zq::Vec3>& shape, const zq::Vec3& normal,
                                       zq::Vec3 height) {
    if (shape.count() == 0) return height;
    const int a = dominantAxis(normal);
    float* hv = &height.x;
    const float first[3] = {shape.data[0].x, shape.data[0].y, shape.data[0].z};
    const int b = roundHalfAway(first[a]);
    hv[a] = float(std::clamp(b + int(hv[a]), 0, layer.size[a]) - b);
    return height;
}

void UnitBlock::applyExtrude(const ToolEvent& e) {
    const UnitPickState& pick = e.pick<UnitPickState>();
    const std::shared_ptr<Model> layer = currentUnit().currentLayer();
    const zq::Mem1<zq::Vec3> region = buildExtrudeShape(pick, 1, *layer, nullptr);
    const zq::Vec3 height = extrudeHeight(pick, *layer, region);
    const bool copyColour = e.pressedButton() != GLFW_MOUSE_BUTTON_RIGHT;
    // A drag that rounds to no voxels leaves the history alone.
    if (zq::normVec(height) == 0) return;
    // Dragging out along the normal adds voxels, dragging against it carves them away.
    const signed char state = zq::dotVec(height, pick.press.normal) > 0 ? 127 : -127;
    editStep(unitHistory, StepEdits::currentLayer, [&](UnitStep& step) {
        Unit& u = step.unit();
        // Returning false reports that no cell changed, and the layer update is skipped.
        if (!extrudeCells(u, region, height, state, copyColour, shell.unitOptions.mirror)) return false;
        u.updateCurrentLayer();
        return true;
    });
}

void UnitBlock::drawExtrudePreview() {
    const UnitPickState& pick = pickState;
    const std::shared_ptr<Model> layer = currentUnit().currentLayer();
    zq::Mem1<zq::Vec3> outline;
    zq::Vec3 height(0, 0, 0);
    // During a press the outline stays on the pressed face and follows the drag; otherwise it
    // marks the hovered face at height zero.
    if (pick.press.valid && ViewGesture::pressedButton() != GLFW_MOUSE_BUTTON_MIDDLE) {
        buildExtrudeShape(pick, 1, *layer, &outline);
        height = extrudeHeight(pick, *layer, outline);
    } else {
        buildExtrudeShape(pick, 0, *layer, &outline);
    }
    if (outline.count() > 0) drawPrismOutline(shell.view, layer->getMat(), outline, height, {120, 120, 255});
}

// Must succeed before an overlay is drawn, as it loads the view's projection. While space is held
// or ImGui wants the mouse it ends the press and returns false, and the caller draws nothing.
bool UnitBlock::beginBrushOverlay() {
    if (spaceHeld() || ImGui::GetIO().WantCaptureMouse) {
        ViewGesture::endPress();
        return false;
    }
    const float noPan[2] = {0, 0};
    loadProjection(makeViewCamParam(shell.view), noPan, 1, 1, 10000);
    return true;
}

void UnitBlock::drawView() {
    if (!beginBrushOverlay()) return;
    if (extrudeHeldNow()) {
        drawExtrudePreview();
        return;
    }
    const bool erase = ViewGesture::pressedButton() == GLFW_MOUSE_BUTTON_RIGHT;
    const zq::Col3 colour = erase ? zq::Col3{230, 230, 230} : currentColorRGB(currentUnit());
    drawBrushOverlay(colour, erase, true);
}

// Shows one of three things: the cells of a running drag, the cube at a press that has not moved
// yet, or the hovered face with its cube. With showStroke false only the hover is drawn.
void UnitBlock::drawBrushOverlay(zq::Col3 colour, bool hitSide, bool showStroke) {
    UnitPickState& pick = pickState;
    const zq::Mat M = currentUnit().currentLayer()->getMat();
    if (showStroke && ViewGesture::dragButton() != kNoButton) {
        if (!shiftHeldNow()) {
            drawCursorLine(shell.view, M, pick.strokeCells(hitSide, unitEdit.brushSize), colour, unitEdit.brushSize);
        } else {
            const IntBox box = pick.lineCells(hitSide, unitEdit.brushSize);
            drawRegionBox(shell.view, M, box.data(), colour, false);
        }
    } else if (showStroke && pick.press.valid) {
        drawCursorCube(shell.view, M, pick.cellAt(1, hitSide, unitEdit.brushSize), colour, unitEdit.brushSize);
    } else if (pick.hover.valid) {
        // The hover marks the hit cell whatever hitSide says, since the highlighted face belongs
        // to that cell.
        const zq::Vec3 hit = pick.cellAt(0, true, unitEdit.brushSize);
        drawVoxelFaceHighlight(shell.view, M, hit, pickRayDirection(pick, 0, unitEdit.brushSize), colour,
                               unitEdit.brushSize);
        drawCursorCube(shell.view, M, hit, colour, unitEdit.brushSize);
    }
}
