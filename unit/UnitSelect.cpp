/*
 * Selects a box of solid voxels, lifts it as a floating block that can be moved, turned, flipped
 * or used to cut, and writes it back. record.state leads through this: -1 is no selection, 0 a
 * selection in selBox, 1 a block floating at floatBox. selectAt makes the selection; a press on a
 * handle runs copy, which cuts the voxels into record.block, and then lift. updateFloating
 * rebuilds floatingLayer from the current layer plus the block, and putDown commits it. paste
 * takes the same path from the clipboard. putDown can fail, which leaves the block floating.
 */
#include "unit/UnitSelect.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/EditState.h"
#include "app/Gizmo.h"
#include "app/Overlay.h"
#include "app/SceneDraw.h"
#include "app/ViewGesture.h"
#include "app/Widgets.h"
#include "app/WindowState.h"
#include "document/HistoryStep.h"
#include "unit/ToolSettings.h"
#include "unit/ConnectedComponents.h"
#include "zq/FrameBuffer.h"

UnitSelect::Record UnitSelect::record;

namespace {

const zq::Col3 kRed = {230, 20, 20};

// The clipboard's picture in the select panel.
zq::FrameBuffer clipThumbnail;

bool ctrlHeldNow() { return UnitUtil::keyHeld(zq::BaseWindow::kKeyAnyControl); }
bool anyModifierHeld(const ToolEvent& e) { return e.shiftHeld() || e.controlHeld() || e.altHeld(); }
bool popupOpen() { return ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId); }

std::array<float, 2> viewCursor() { return WindowState::getViewCursor(); }

Model& currentLayer() { return *currentUnit().currentLayer(); }

bool insideGrid(const int size[3], const int v[3]) {
    return v[0] >= 0 && v[0] < size[0] && v[1] >= 0 && v[1] < size[1] && v[2] >= 0 && v[2] < size[2];
}

// The turns of a block: the pivot of each axis and its rotation matrix.
struct Turns {
    float pivot[3][3];
    float rot[3][9];
    bool on[3];
};

Turns turnsOf(const SelectParams& p) {
    Turns t;
    const IntBox& s = p.selBox;
    for (int a = 0; a < 3; ++a) {
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        // A quarter turn swaps the two axes across a, so their pivot coordinates must both be
        // whole or both end in a half for voxels to land on voxels. Four by four has its pivot 1.5
        // from the low corner, and voxel 0 goes to 0 or 3. Three by four has its middle at 1 and
        // 1.5, which would give halves; with an odd side the division is whole and the pivot is 1
        // and 1.
        const bool odd = s[3 + b] % 2 != 0 || s[3 + c] % 2 != 0;
        for (int k = 0; k < 3; ++k)
            t.pivot[a][k] = odd ? float(s[k] + (s[3 + k] - 1) / 2) : float(s[k] + (s[3 + k] - 1) * 0.5);
        t.on[a] = p.angle[a] != 0;
        double axis[3] = {0, 0, 0};
        axis[a] = p.angle[a] * zq::kPiF / 180;
        zq::quatToRot(t.rot[a], 3, zq::quatFromRotVec(zq::Vec3(axis[0], axis[1], axis[2])));
    }
    return t;
}

std::array<int, 3> turnAndMove(const Turns& t, const SelectParams& p, const int v[3]) {
    float q[3] = {float(v[0]), float(v[1]), float(v[2])};
    // The X, Y and Z turns apply in this order, each to the result of the last and around its own
    // pivot. Turns about different axes do not commute, so another order moves the voxels
    // elsewhere.
    for (int a = 0; a < 3; ++a) {
        if (!t.on[a]) continue;
        const float* P = t.pivot[a];
        const float* R = t.rot[a];
        const float d[3] = {q[0] - P[0], q[1] - P[1], q[2] - P[2]};
        for (int r = 0; r < 3; ++r) q[r] = R[3 * r] * d[0] + R[3 * r + 1] * d[1] + R[3 * r + 2] * d[2] + P[r];
    }
    std::array<int, 3> out;
    // The turn happens at the selection's place; the shift comes after rounding, so it is in whole
    // voxels: from selBox 4 to floatBox 10 adds 6.
    for (int k = 0; k < 3; ++k) out[k] = roundHalfAway(q[k]) - p.selBox[k] + p.floatBox[k];
    return out;
}

IntBox growBox(const IntBox& box, const int v[3]) { return boxUnion(box, {v[0], v[1], v[2], 1, 1, 1}); }

// The clipboard drawn from the current view's direction into clipThumbnail.
void updateClipPicture() {
    Unit& u = currentUnit();
    Model& m = *UnitSelect::record.clipboard;
    if (CoreData::shell.changeWord & CoreData::ChangePalette) m.recolorFromGrid(u);
    const int size[2] = {200, 110};
    clipThumbnail.resize(size, 4);
    ViewPose v;
    v.rot = CoreData::shell.view.rot;
    v.perspective = CoreData::shell.view.perspective;
    v.pos = zq::scaleVec(CoreView::getDefaultPose(m.size).pos, 0.9 * m.transform.scale.x);
    m.transform.pos = zq::Vec3(0, 0, 0);
    zq::Mem1<std::shared_ptr<Model>> list;
    list.append(&UnitSelect::record.clipboard, 1);
    drawModelsOffscreen(clipThumbnail, v, UnitSelect::record.clipboard, list, true, u.edge);
}

// How far from the layer's centre a typed box edge may lie. A layer holds at
// most 512 voxels a side, so a box beyond this selects or moves nothing
// more; within it, the sums of a box's position and size stay far inside
// the integers, however large the number typed.
constexpr int kBoxReach = 1 << 20;

int withinReach(int v) { return std::clamp(v, -kBoxReach, kBoxReach); }

void blockSection() {
    SelectParams& p = UnitSelect::record.selectParams;
    ImGui::Text("move");
    for (int a = 0; a < 3; ++a) {
        int v = p.floatBox[a] - p.selBox[a];
        axisIntRow(a, "##edit_select move", &v, nullptr, nullptr);
        p.floatBox[a] = p.selBox[a] + withinReach(v);
    }
    vspace(8);
    ImGui::Text("angle");
    ImGui::SameLine(109);
    ImGui::Text("rev");
    static const char* letters[3] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a) {
        ImGui::PushID(a);
        ImGui::Text("%s", letters[a]);
        ImGui::SameLine(21);
        ImGui::Text("%d", p.angle[a]);
        const float h = ImGui::GetFrameHeight();
        ImGui::SameLine(59);
        if (pressButton("-##edit_select rot", h, h)) p.angle[a] -= 90;
        ImGui::SameLine(60 + h);
        if (pressButton("+##edit_select rot", h, h)) p.angle[a] += 90;
        // Past half a turn the angle continues from the other side: 180 + 90 becomes -90, the same
        // turn as 270.
        if (p.angle[a] > 180) p.angle[a] = -90;
        if (p.angle[a] < -180) p.angle[a] = 90;
        ImGui::SameLine(109);
        bool rev = p.rev[a];
        ImGui::Checkbox("##edit_select rev", &rev);
        p.rev[a] = rev;
        ImGui::PopID();
    }
    vspace(8);
    ImGui::Text("inverse");
    ImGui::SameLine();
    ImGui::Checkbox("##inverse", &p.inverse);
}

void selectSection() {
    SelectParams& p = UnitSelect::record.selectParams;
    ImGui::Text("select");
    const int* L = currentLayer().size;
    for (int a = 0; a < 3; ++a) {
        // Edges count from the layer's centre and r1 is one past the last voxel: with L 32,
        // position 4 and size 10 show as -12 and -2.
        int r0 = p.selBox[a] - L[a] / 2, r1 = p.selBox[a] + p.selBox[3 + a] - L[a] / 2;
        axisIntRow(a, "##edit_select rect0", &r0, "##edit_select rect1", &r1);
        r0 = withinReach(r0);
        r1 = withinReach(r1);
        if (r0 >= r1) r0 = r1 - 1;
        p.selBox[a] = L[a] / 2 + r0;
        p.selBox[3 + a] = r1 - r0;
    }
}

}  // namespace

// Pure geometry -------------------------------------------------------------

std::array<int, 3> UnitSelect::destination(const SelectParams& p, const int v[3]) {
    return turnAndMove(turnsOf(p), p, v);
}

bool UnitSelect::transformBlock(Model& target, const Model& source, const SelectParams& p, int mirror) {
    const Turns t = turnsOf(p);
    const IntBox& s = p.selBox;
    int lo[3], hi[3];
    clipBoxToGrid(s, source.size, lo, hi);
    bool changed = false;
    for (int z = lo[2]; z < hi[2]; ++z)
        for (int y = lo[1]; y < hi[1]; ++y)
            for (int x = lo[0]; x < hi[0]; ++x) {
                const int v[3] = {x, y, z};
                // Voxel v decides where to write, and its mirror image inside the selection what
                // to write, so flips act along the block's own axes before the turns. With s 4 and
                // size 10, v 4 reads from 13.
                int from[3] = {x, y, z};
                for (int k = 0; k < 3; ++k)
                    if (p.rev[k]) from[k] = 2 * s[k] + s[3 + k] - 1 - v[k];
                if (!insideGrid(source.size, from)) continue;
                const int i = source.index(from[0], from[1], from[2]);
                // Only solid voxels are written; the empty ones in the block leave the target as
                // it is.
                if (source.state.data[i] <= 0) continue;
                const std::array<int, 3> d = turnAndMove(t, p, v);
                if (!insideGrid(target.size, d.data())) continue;
                if (p.inverse)
                    changed |= setVoxelMirrored(target, d[0], d[1], d[2], -127, -1, mirror);
                else
                    changed |= setVoxelMirrored(target, d[0], d[1], d[2], source.state.data[i], source.color.data[i],
                                                mirror);
            }
    return changed;
}

IntBox UnitSelect::footprint(const SelectParams& p, const int size[3]) {
    const Turns t = turnsOf(p);
    const IntBox& s = p.selBox;
    const IntBox& f = p.floatBox;
    const int c[3] = {roundHalfAway(f[0] + (f[3] - 1) * 0.5), roundHalfAway(f[1] + (f[4] - 1) * 0.5),
                      roundHalfAway(f[2] + (f[5] - 1) * 0.5)};
    IntBox box = {c[0], c[1], c[2], 1, 1, 1};
    // Each destination coordinate is a rounded affine function of the voxel,
    // so the corners of the selection reach the extremes.
    if (!boxEmpty(s))
        for (int k = 0; k < 8; ++k) {
            const int v[3] = {s[0] + ((k & 1) ? s[3] - 1 : 0), s[1] + ((k & 2) ? s[4] - 1 : 0),
                              s[2] + ((k & 4) ? s[5] - 1 : 0)};
            box = growBox(box, turnAndMove(t, p, v).data());
        }
    // Cuts the box to the layer: position -3 and size 10 end at 7, which leaves position 0 and
    // size 7.
    for (int a = 0; a < 3; ++a) {
        const int lo = std::max(box[a], 0);
        box[3 + a] = std::min(box[a] + box[3 + a], size[a]) - lo;
        box[a] = lo;
    }
    return box;
}

IntBox UnitSelect::solidBounds(const Model& m, const IntBox& box) {
    int lo[3], hi[3];
    clipBoxToGrid(box, m.size, lo, hi);
    // found tells the first solid voxel from later ones, so these starting values never count.
    // Nothing solid gives the zero box, which selectAt tests with boxEmpty.
    int mn[3] = {0, 0, 0}, mx[3] = {-1, -1, -1};
    bool found = false;
    for (int z = lo[2]; z < hi[2]; ++z)
        for (int y = lo[1]; y < hi[1]; ++y)
            for (int x = lo[0]; x < hi[0]; ++x) {
                if (m.state.data[m.index(x, y, z)] <= 0) continue;
                const int v[3] = {x, y, z};
                for (int a = 0; a < 3; ++a) {
                    mn[a] = found ? std::min(mn[a], v[a]) : v[a];
                    mx[a] = found ? std::max(mx[a], v[a]) : v[a];
                }
                found = true;
            }
    if (!found) return {};
    return {mn[0], mn[1], mn[2], mx[0] - mn[0] + 1, mx[1] - mn[1] + 1, mx[2] - mn[2] + 1};
}

IntBox UnitSelect::boundsOfBlock(const Model& m) {
    return solidBounds(m, {0, 0, 0, m.size[0], m.size[1], m.size[2]});
}

IntBox UnitSelect::pieceBounds(const Model& m, const int c[3]) {
    if (!insideGrid(m.size, c) || m.state.data[m.index(c[0], c[1], c[2])] < 0) return {};
    zq::Mem3<int> labels;
    labelConnected3D(labels, m, nullptr);
    // The labels cover the whole layer, so the box may reach far beyond the given cell.
    const int L = labels.data[m.index(c[0], c[1], c[2])];
    IntBox box = {};
    for (int z = 0; z < m.size[2]; ++z)
        for (int y = 0; y < m.size[1]; ++y)
            for (int x = 0; x < m.size[0]; ++x)
                if (labels.data[m.index(x, y, z)] == L) {
                    const int v[3] = {x, y, z};
                    box = growBox(box, v);
                }
    return box;
}

// Selection -------------------------------------------------------------------

bool UnitSelect::selectAt(const ToolEvent& e, bool extend) {
    SelectParams& p = record.selectParams;
    const UnitPickState& pick = e.pick<UnitPickState>();
    // putDown leaves state 0 with the block's box as selection, so the pick adds to it. Otherwise
    // a plain pick resets the state to start anew, and extend keeps an existing selection to add
    // to.
    if (record.state == 1) {
        if (!putDown()) return false;  // its box becomes the selection; refused, it floats on
    } else if (!extend)
        record.state = -1;
    // A pick of nothing leaves the selection as it is.
    if (!pick.hover.valid) return false;
    if (record.state == -1) p.selBox = roundToCell(pick.hover.hitCell);
    const Model& layer = currentLayer();
    if (e.pressedButton() != GLFW_MOUSE_BUTTON_LEFT) {
        const IntBox cell = roundToCell(pick.hover.hitCell);
        // A hover may come from the far walls rather than a voxel, so the cell is clamped into the
        // grid before it serves as an index.
        const int c[3] = {std::clamp(cell[0], 0, layer.size[0] - 1), std::clamp(cell[1], 0, layer.size[1] - 1),
                          std::clamp(cell[2], 0, layer.size[2] - 1)};
        if (layer.state.data[layer.index(c[0], c[1], c[2])] < 0) {
            if (record.state == 0) p.selBox = boxUnion(p.selBox, cell);
            return false;
        }
        p.selBox = boxUnion(p.selBox, pieceBounds(layer, c));
    } else {
        // A click adds one cell, a drag the box between press and hover: cells 2,2,2 and 6,4,2
        // make position 2,2,2 with size 5,3,1.
        p.selBox = boxUnion(p.selBox, roundToCell(pick.hover.hitCell));
        if (e.dragButton() != kNoButton && record.state < 1 && pick.press.valid)
            p.selBox = boxUnion(p.selBox, roundToCell(pick.press.hitCell));
    }
    // Shrinks the box to its solid voxels. With none it returns before state becomes 0, so a box
    // of air alone is no new selection.
    const IntBox tight = solidBounds(layer, p.selBox);
    if (boxEmpty(tight)) return false;
    p.selBox = tight;
    record.state = 0;
    return true;
}

// Clipboard and floating block ---------------------------------------------

void UnitSelect::copy(std::shared_ptr<Model>& slot, bool cut) {
    if (record.state == -1) return;
    const IntBox region = record.state == 1 ? record.selectParams.floatBox : record.selectParams.selBox;
    Unit& u = currentUnit();
    if (!slot) slot = std::make_shared<Model>();
    // The whole grid is copied and everything outside the region emptied, so the voxels keep their
    // layer coordinates and selBox still fits the copy.
    slot->copyFrom(floatingLayer ? *floatingLayer : *u.currentLayer());
    int lo[3], hi[3];
    clipBoxToGrid(region, slot->size, lo, hi);
    Model& m = *slot;
    for (int z = 0; z < m.size[2]; ++z)
        for (int y = 0; y < m.size[1]; ++y)
            for (int x = 0; x < m.size[0]; ++x)
                if (x < lo[0] || x >= hi[0] || y < lo[1] || y >= hi[1] || z < lo[2] || z >= hi[2])
                    m.state.data[m.index(x, y, z)] = -127;
    m.updateMesh(u);
    // The slot is filled before the layer is emptied. A floating block is not in the layer yet, so
    // there is nothing to cut; resetSelection drops it instead.
    if (cut && !floatingLayer) {
        UnitStep step(unitHistory, StepEdits::currentLayer);
        Unit& now = step.unit();
        fillBox(now, region, -127, 1, shell.unitOptions.mirror);
        now.updateCurrentLayer();
        step.keep();
    }
    // This leaves selectParams alone: lift, called right after a cut in onMouseButton, still takes
    // its place from selBox.
    resetSelection();
}

void UnitSelect::paste() {
    if (!record.clipboard || !putDown()) return;
    // Clipboard coordinates are those of the layer it came from, so the block appears where it was
    // copied, and updateFloating keeps it in the current layer.
    record.selectParams.selBox = boundsOfBlock(*record.clipboard);
    lift(record.clipboard);
    // Set after lift, which may clear it through resetSelection.
    record.pastedLayer = floatingLayer;
}

bool UnitSelect::keepsOwnUndo() const {
    // pastedLayer does not own the layer, so lock gives null once the block is gone. Lifting a
    // selection never sets it.
    const std::shared_ptr<Model> pasted = record.pastedLayer.lock();
    return pasted && pasted == floatingLayer;
}

void UnitSelect::eraseSelection() {
    // A floating block needs no step: a lifted one was cut from the layer by copy and a pasted one
    // was never there, so dropping it deletes it.
    if (record.state == 0 && !floatingLayer) {
        UnitStep step(unitHistory, StepEdits::currentLayer);
        Unit& u = step.unit();
        fillBox(u, record.selectParams.selBox, -127, 1, shell.unitOptions.mirror);
        u.updateCurrentLayer();
        step.keep();
    }
    resetSelection();
}

void UnitSelect::lift(const std::shared_ptr<Model>& source) {
    if (!source) return;
    // The block gets its own copy, so later changes to the clipboard do not reach it. After a
    // handle press source is record.block itself and needs no copy.
    if (source != record.block) {
        if (!record.block) record.block = std::make_shared<Model>();
        record.block->copyFrom(*source);
    }
    if (record.state == 1) resetSelection();
    SelectParams& p = record.selectParams;
    // With no turns, no flips and floatBox equal to selBox, transformBlock puts each voxel where
    // it came from. A handle drag goes on from here, as onMouseButton began the gizmo on the same
    // box.
    p.inverse = false;
    p.rev = {};
    p.angle = {};
    p.floatBox = p.selBox;
    if (!floatingLayer) floatingLayer = std::make_shared<Model>();
    floatingLayer->copyFrom(currentLayer());
    updateFloating(true);
    record.state = 1;
}

void UnitSelect::updateFloating(bool force) {
    if (!floatingLayer) return;
    SelectParams& p = record.selectParams;
    if (record.gizmo.handle >= 0) {
        record.gizmo.dragBox(viewCursor().data());
        p.floatBox = record.gizmo.box;
    }
    Unit& u = currentUnit();
    keepBoxInLayer(p.floatBox, u.currentLayer()->size);
    // The mirror flags are read from unitOptions and not from p, so a toggle reaches the block
    // through ChangeOptions.
    if (p == record.lastSelectParams && !force && !floatingStale() && !(shell.changeWord & (ChangePalette | ChangeOptions)))
        return;
    record.lastSelectParams = p;
    floatingWritten();
    // The layer is copied again each time, so the block leaves no trace at its last place.
    floatingLayer->copyFrom(*u.currentLayer());
    if (record.block) transformBlock(*floatingLayer, *record.block, p, shell.unitOptions.mirror);
    floatingLayer->updateMesh(u);
    shell.pickRedraw = true;
}

// Tool interface --------------------------------------------------------------

void UnitSelect::clear() {
    record.clipboard.reset();
    record.block.reset();
}

// Only the block goes; the clipboard stays, so a copy survives a change of tool.
void UnitSelect::enter() {
    resetSelection();
    record.block.reset();
}

void UnitSelect::leave() {
    if (record.state == 1) {
        commit();
        record.state = -1;
    }
    resetSelection();
}

void UnitSelect::reset() { resetSelection(); }

// Drops the block unwritten. Voxels that a cut took from the layer stay out until an undo takes
// back that step.
void UnitSelect::resetSelection() {
    record.pastedLayer.reset();
    floatingLayer.reset();
    record.state = -1;
}

void UnitSelect::commit() { putDown(); }

bool UnitSelect::putDown() {
    if (!floatingLayer) return true;
    updateFloating(false);  // written again when the layer under it changed
    if (!commitFloating()) return false;
    record.pastedLayer.reset();
    floatingLayer.reset();
    if (record.state == 1) {
        record.selectParams.selBox = record.selectParams.floatBox;
        record.state = 0;
    }
    return true;
}

void UnitSelect::onMouseButton(const ToolEvent& e) {
    record.gizmo.clear();
    const std::array<float, 2> cursor = e.viewCursor();
    if (e.isPress()) {
        if (!e.strokeButton()) return;
        if (record.state == 1) {
            // A handle starts a drag. Ctrl leaves the block floating on the press; the release
            // then puts it down and extends from its box through selectAt.
            record.gizmo.beginOnLayer(shell.view, currentLayer(), record.selectParams.floatBox);
            if (record.gizmo.pick(cursor.data()) >= 0 || e.controlHeld()) return;
            record.gizmo.clear();
            if (!putDown()) return;
            record.state = -1;
            // extend is true only to skip the reset: with state -1 selectAt starts from the cell
            // under the cursor.
            selectAt(e, true);
        } else if (record.state == 0) {
            record.gizmo.beginOnLayer(shell.view, currentLayer(), record.selectParams.selBox);
            if (record.gizmo.pick(cursor.data()) < 0) return;
            // The cut is an undo step of its own, made as the drag begins; lift then sets state 1.
            copy(record.block, true);
            lift(record.block);
        }
        return;
    }
    if (!e.isRelease()) return;
    // A plain click that hits no voxel clears the selection; with a modifier or after a drag it
    // goes on to selectAt.
    if (record.state < 1 && !anyModifierHeld(e) && e.dragButton() == kNoButton &&
        e.pick<UnitPickState>().hover.kind != 1) {
        resetSelection();
        return;
    }
    if (e.strokeButton() && (record.state < 1 || e.controlHeld()))
        if (selectAt(e, e.controlHeld())) record.state = 0;
}

void UnitSelect::onHistoryKey(int n) {
    // A lifted block floats over the step an undo has just left: it goes
    // back where it came from with that step. A pasted one is in no step
    // (the controller left the history alone). A redo rebuilds a block on
    // the layer it brings.
    if (n < 0) resetSelection();
}

void UnitSelect::onKey(const ToolEvent& e) {
    const int key = e.key;
    if (popupOpen() || e.action != GLFW_PRESS) return;
    if (e.mods == GLFW_MOD_CONTROL) {
        if (key == GLFW_KEY_X) {
            // With a floating block this takes its region from the floating layer into the
            // clipboard and drops the block, without a step.
            copy(record.clipboard, true);
        } else if (key == GLFW_KEY_C) {
            // A block the budget refuses to put down floats on, uncopied.
            if (putDown()) copy(record.clipboard, false);
        } else if (key == GLFW_KEY_V) {
            paste();
        }
    }
    if (key == GLFW_KEY_ENTER && floatingLayer && putDown()) resetSelection();
    if (key == GLFW_KEY_BACKSPACE || key == GLFW_KEY_DELETE) eraseSelection();
}

// Panel and view --------------------------------------------------------------

void UnitSelect::drawPanel() {
    drawSidePanel(record.state >= 0 || record.clipboard ? drawSettings : nullptr);
    // After the settings and the option window, so that the block follows
    // an edit of either (a mirror toggle) in the frame it is made.
    updateFloating(false);
}

void UnitSelect::drawSettings() {
    if (record.clipboard) updateClipPicture();
    ImGui::BeginChild("##side2", ImVec2(0, sidePanelHeight(2)), false, ImGuiWindowFlags_NoScrollbar);
    vspace(8);
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(1, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
    if (record.clipboard && record.state == -1) {
        ImGui::Text("clip board");
        // OpenGL pictures start at the bottom row and ImGui's at the top, so the texture
        // coordinates are flipped in y.
        ImGui::Image((ImTextureID)(intptr_t)clipThumbnail.color, ImVec2(200, 110), ImVec2(0, 1), ImVec2(1, 0));
    }
    if (record.state == 0) selectSection();
    if (record.state == 1) blockSection();
    ImGui::PopStyleVar(2);
    ImGui::EndGroup();
    if (record.state == -1) {
        if (bottomButtons("paste", nullptr) == 1) UnitSelect::paste();
    } else if (record.state == 0) {
        const int b = bottomButtons("cut", "copy");
        if (b) copy(record.clipboard, b == 1);
    } else {
        const int b = bottomButtons("ok", "cancel");
        if (b == 2 || (b == 1 && putDown())) resetSelection();
    }
    ImGui::EndChild();
}

void UnitSelect::drawView() {
    const UnitPickState& pick = pickState;
    const SelectParams& p = record.selectParams;
    const float noPan[2] = {0, 0};
    loadProjection(makeViewCamParam(shell.view), noPan, 1, 1, 10000);
    const Model& layer = currentLayer();
    const zq::Mat M = layer.getMat();
    const std::array<float, 2> cursor = viewCursor();
    bool overHandle = false;
    if (record.state >= 0) {
        // A separate gizmo tests the handles, so a drag under way in record.gizmo is not
        // disturbed.
        BoxGizmo probe;
        probe.beginOnLayer(shell.view, layer, record.state == 1 ? p.floatBox : p.selBox);
        overHandle = probe.pick(cursor.data()) >= 0;
    }
    const bool space = spaceHeld(), ctrl = ctrlHeldNow();
    if (!space && record.gizmo.handle < 0) {
        const bool dragging = ViewGesture::dragButton() != kNoButton;
        if (dragging && WindowState::inputWindow().mouseLeft.held()) {
            // Shows the box selectAt will add on release, before it shrinks to solid voxels.
            if (pick.hover.valid && pick.press.valid) {
                const IntBox box = boxUnion(roundToCell(pick.press.hitCell), roundToCell(pick.hover.hitCell));
                drawRegionBox(shell.view, M, box.data(), kRed, true);
                drawCursorCube(shell.view, M, pick.hover.hitCell, kRed, 1);
            }
        } else if (record.state == -1 || ctrl) {
            if (pick.hover.valid) drawCursorCube(shell.view, M, pick.hover.hitCell, kRed, 1);
        } else if (!overHandle && !WindowState::inputWindow().anyButtonHeld() && pick.hover.valid && !dragging) {
            drawCursorCube(shell.view, M, pick.hover.hitCell, kRed, 1);
        }
    }
    if (record.state == 0) drawRegionBox(shell.view, M, p.selBox.data(), kRed, true);
    // floatBox keeps the unturned size, so the outline comes from footprint, which follows the
    // turns.
    if (record.state == 1) drawRegionBox(shell.view, M, footprint(p, layer.size).data(), kRed, true);
    if (ctrl || space) return;
    if (record.state == 0 && !WindowState::inputWindow().anyButtonHeld())
        drawMoveGizmoRegion(shell.view, M, p.selBox.data(), cursor.data(), record.gizmo.handle);
    if (record.state == 1) drawMoveGizmoRegion(shell.view, M, p.floatBox.data(), cursor.data(), record.gizmo.handle);
}
