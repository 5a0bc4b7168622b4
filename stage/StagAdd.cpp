/*
 * Turns mouse, wheel and key events into new layouts of the stage's current unit, and draws a
 * preview of them. The placement state is shared by all handlers: editState 0 is placing and 1 is
 * editing, where most input goes to the inherited edit methods. In placing, one left release arms
 * the ghost and the next one calls place, which puts down a single copy or a grid depending on
 * whether the press point is valid. The drawing methods read the same state and use the same snap
 * and grid plan, so the preview matches the positions that place computes.
 */
#include "stage/StagAdd.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>

#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/SceneDraw.h"
#include "app/StageDraw.h"
#include "app/ViewGesture.h"
#include "document/HistoryStep.h"
#include "document/Stage.h"
#include "stage/LayoutRules.h"
#include "stage/StagPickState.h"
#include "zq/Mesh.h"

namespace {

// Degrees to radians: the preview yaw is kept in degrees, while the marker's quaternion is built
// from radians (90 becomes about 1.571).
constexpr double kDeg = zq::kPiF / 180.0;

// Built on the first call and kept for the rest of the run, so the returned reference stays valid
// and later frames reuse the mesh.
const zq::Mem1<zq::Mesh3>& markerMesh() {
    static const zq::Mem1<zq::Mesh3> sphere = zq::makeSphere(1.2, 2);
    return sphere;
}

// Returns a shared owner, so the unit stays alive while a caller works with it. Callers
// dereference the result unchecked, so a unit must be current.
std::shared_ptr<Unit> currentStageUnit() { return *StagUtil::stage().currentUnit(); }

// The lift of a ghost: the unit's lowest point times the scale, to a whole number.
float ghostLift(const Unit& unit, float scale) {
    // Callers subtract this value, so a unit reaching below its origin is raised: a lowest point
    // of -3 at scale 1.5 gives -4.5, rounded to -5, and the ghost moves up by 5.
    return float(layout::roundAway(double(getUnitBox(unit).min.y * scale)));
}

void tellTooManyCopies(long long copies) {
    // Static, so the pointer handed to the popup outlives this call; the next message overwrites
    // it.
    static char text[160];
    std::snprintf(text, sizeof text, "%lld copies: one drag places at most %lld", copies, layout::kMaxGridCopies);
    if (Popup* p = Popup::alloc()) Popup::openMessage(p, "error", text, nullptr, [] {}, nullptr);
}

}  // namespace

zq::Vec3 StagAdd::snapToGrid(const zq::Vec3& p) { return layout::snapToGrid(p); }

void StagAdd::enter() { reset(); }

void StagAdd::resetRecord() {
    StagLayoutTool::resetRecord();
    placement.reset();
}

// Back to unarmed placing at scale 1 and yaw 0. The stage's own layoutIndex is not touched here.
void StagAdd::reset() {
    placement.armed = false;
    placement.previewScale = 1.0f;
    placement.previewYaw = 0;
    record.undoLayout = -1;
    placement.editState = 0;
    record.hoverAxis = -1;
    record.multiSelection.clear();
}

// Leaves the position unset; each caller fills in pos for the copy it places or draws.
zq::Transform StagAdd::previewTransform() const {
    zq::Transform t;
    t.rot = zq::Vec3(0, placement.previewYaw, 0);
    t.scale = zq::Vec3(placement.previewScale, placement.previewScale, placement.previewScale);
    return t;
}

void StagAdd::place(const StagPickState& picks) {
    // Disarmed before the outcome is known, so a refused grid also needs a fresh left release to
    // arm again.
    placement.armed = false;
    const std::shared_ptr<Unit> unit = currentStageUnit();
    zq::Transform t = previewTransform();
    const StagPick& hover = picks.hover;
    const StagPick& press = picks.press;
    if (!press.valid) {
        editStep(stageHistory, [&](StageStep& step) {
            Stage& s = step.stage();
            s.insertLayout(-1);
            t.pos = snapToGrid(hover.worldPoint);
            s.currentLayout()->assign(unit, t, "");
            return true;
        });
    } else {
        // With cells of 8 along X and Z, a drag from (0, 0, 0) to (20, 0, -8) gives counts 2, 0
        // and 1, so 3 x 1 x 2 = 6 copies, at X 0, 8, 16 and Z 0, -8.
        const layout::GridPlan plan = layout::planGrid(snapToGrid(press.worldPoint), snapToGrid(hover.worldPoint),
                                                       getUnitBox(*unit), placement.previewScale);
        // Tested before editStep, so a refused drag inserts nothing and the loops below run at
        // most kMaxGridCopies times.
        if (!plan.allowed()) {
            tellTooManyCopies(plan.total());
        } else {
            editStep(stageHistory, [&](StageStep& step) {
                Stage& s = step.stage();
                for (int iz = 0; iz <= plan.count[2]; ++iz)
                    for (int iy = 0; iy <= plan.count[1]; ++iy)
                        for (int ix = 0; ix <= plan.count[0]; ++ix) {
                            // The assign below relies on the inserted layout having become the
                            // current one.
                            s.insertLayout(-1);
                            t.pos = plan.position(ix, iy, iz);
                            s.currentLayout()->assign(unit, t, "");
                        }
                return true;
            });
        }
    }
    record.undoLayout = -1;
}

void StagAdd::onMouseButton(const ToolEvent& e) {
    const int button = e.button;
    // Must come before the blocked test, which returns early: in editing, a left press records its
    // drag start even when the rest is skipped.
    if (placement.editState == 1 && e.isPress(GLFW_MOUSE_BUTTON_LEFT)) takeDragStart(e.viewCursor());
    if (mouseBlocked(e)) {
        // A release still lets go of the axis when blocked; otherwise it would stay held after the
        // button is up.
        if (e.isRelease()) record.hoverAxis = -1;
        return;
    }
    record.multiSelection.clear();
    const StagPickState& picks = e.pick<StagPickState>();
    const StagPick& hover = picks.hover;
    const bool press = e.isPress(), release = e.isRelease();
    if (placement.editState == 0) {
        if (button == GLFW_MOUSE_BUTTON_LEFT && release) {
            if (!placement.armed) {
                placement.armed = true;
                placement.previewYaw = 0;
                // The display scale a file gave the unit, within the scales
                // a placement takes; one that is no size (zero, negative,
                // not a number) gives the unit's own size.
                const float dscl = currentStageUnit()->dscl;
                // The test comes first because clampScale would turn zero or a negative into 0.2.
                // So 12 gives 8, 0.05 gives 0.2 and -1 gives 1.
                placement.previewScale =
                    (dscl > 0 && std::isfinite(dscl)) ? layout::clampScale(dscl, layout::kMaxScalePlacing) : 1.0f;
                record.undoLayout = -1;
            } else {
                place(picks);
            }
            record.hoverAxis = -1;
        } else if (button == GLFW_MOUSE_BUTTON_MIDDLE) {
            if (press && hover.id >= 0) selectAt(hover);
            if (release) record.hoverAxis = -1;
        } else if (button == GLFW_MOUSE_BUTTON_RIGHT) {
            placement.armed = false;
            if (press) {
                placement.editState = 1;
                record.undoLayout = -1;
                // Cleared before the pick, so a press on empty ground enters editing with nothing
                // selected. If the stage has layouts and no axis is hovered, the release of that
                // click then reaches the editing branch below and returns to placing.
                stage().layoutIndex = -1;
                if (hover.id >= 0) selectAt(hover);
            }
            if (release) record.hoverAxis = -1;
        }
        return;
    }
    if (button == GLFW_MOUSE_BUTTON_LEFT) {
        if (!release) return;
        // A release that held no axis leaves editing, unarmed, so it takes another left release to
        // arm. The axis is cleared only after this test.
        if (record.hoverAxis < 0) {
            placement.editState = 0;
            placement.armed = false;
        }
        record.hoverAxis = -1;
    } else if (button == GLFW_MOUSE_BUTTON_MIDDLE) {
        if (release) record.hoverAxis = -1;
    } else if (button == GLFW_MOUSE_BUTTON_RIGHT) {
        if (!hasLayouts() || record.hoverAxis >= 0) {
            if (release) record.hoverAxis = -1;
            return;
        }
        if (press) {
            selectAt(hover);
        } else if (release) {
            const bool dragged = e.dragButton() != kNoButton;
            // A drag needs both end points to span a band. If either is invalid, it is treated
            // like a click and leaves editing when nothing is under the cursor.
            if (dragged && hover.valid && picks.press.valid) {
                gather(picks);
            } else if (hover.id < 0) {
                placement.editState = 0;
                stage().layoutIndex = -1;
                placement.armed = false;
            }
            record.hoverAxis = -1;
        }
    }
}

void StagAdd::onCursor(const ToolEvent& e) {
    if (placement.editState == 1) editCursor(e);
}

// In placing, Ctrl with the wheel scales by 0.1 per whole notch and the plain wheel turns by 15
// degrees. The yaw wraps: one notch up from 180 gives 195, stored as -165.
void StagAdd::onScroll(const ToolEvent& e) {
    if (placement.editState == 1) {
        editScroll(e, layout::kMaxScalePlacing);
        return;
    }
    if (e.controlHeld())
        placement.previewScale = layout::wheelScale(placement.previewScale, e.dy, layout::kMaxScalePlacing);
    else
        placement.previewYaw = layout::wheelYawPlacing(placement.previewYaw, e.dy);
}

void StagAdd::onKey(const ToolEvent& e) {
    if (!e.isKeyPress(GLFW_KEY_BACKSPACE) && !e.isKeyPress(GLFW_KEY_DELETE)) return;
    if (placement.editState == 1) {
        // In editing the ghost is disarmed only if something was deleted; in placing the keys
        // simply cancel it.
        if (deleteSelection()) placement.armed = false;
    } else {
        placement.armed = false;
    }
    record.hoverAxis = -1;
}

void StagAdd::drawPlacementMarker(bool usePress) const {
    const StagPick& pick = usePress ? stagePick.press : stagePick.hover;
    if (!pick.valid) return;
    const zq::Pose at = {zq::quatFromAngles(zq::Vec3(0, placement.previewYaw * kDeg, 0)), snapToGrid(pick.worldPoint)};
    beginSeeThrough();
    // The marker's own pose applies first, then the view's, which takes it from stage to view
    // space.
    loadGLMatrix(zq::poseMat(zq::mulPose(viewPoseOf(view), at), 4, 4));
    glColor4ub(100, 100, 200, 100);
    const zq::Mem1<zq::Mesh3>& mesh = markerMesh();
    for (int i = 0; i < mesh.count(); ++i) drawTriangle(mesh.data[i]);
    endSeeThrough();
}

void StagAdd::drawPlacementGhost(bool usePress) const {
    const StagPick& pick = usePress ? stagePick.press : stagePick.hover;
    if (!pick.valid) return;
    const std::shared_ptr<Unit> unit = currentStageUnit();
    zq::Transform t = previewTransform();
    t.pos = snapToGrid(pick.worldPoint);
    // Lowers or raises only this drawing copy; place stores the snapped position without the lift.
    t.pos.y -= ghostLift(*unit, placement.previewScale);
    drawLayoutUnit(view, *unit, t, 1.0f);
    drawLayoutEdges(view, *unit, t);
    drawPlacementMarker(usePress);
    drawLayoutBox(view, *unit, t, false);
}

void StagAdd::drawGridPreview() const {
    const std::shared_ptr<Unit> unit = currentStageUnit();
    const layout::GridPlan plan =
        layout::planGrid(snapToGrid(stagePick.press.worldPoint), snapToGrid(stagePick.hover.worldPoint),
                         getUnitBox(*unit), placement.previewScale);
    const float lift = ghostLift(*unit, placement.previewScale);
    zq::Transform t = previewTransform();
    long long drawn = 0;
    for (int iz = 0; iz <= plan.count[2]; ++iz)
        for (int iy = 0; iy <= plan.count[1]; ++iy)
            for (int ix = 0; ix <= plan.count[0]; ++ix) {
                // A grid beyond the limit is not placed; its first copies still show where it goes.
                if (drawn++ >= layout::kMaxGridCopies) return;
                t.pos = plan.position(ix, iy, iz);
                t.pos.y -= lift;
                drawLayoutUnit(view, *unit, t, 1.0f);
                drawLayoutEdges(view, *unit, t);
                drawLayoutBox(view, *unit, t, false);
            }
}

void StagAdd::drawView() {
    if (placement.editState == 1) {
        drawEditOverlay(true);
        return;
    }
    // The preview is hidden while the right button is held or the mouse is blocked.
    if (mouseBlocked() || MainWindow::instance().mouseRight.held()) return;
    const float noPan[2] = {0, 0};
    loadProjection(makeViewCamParam(view), noPan, 1, 1, 10000);
    if (!placement.armed)
        drawPlacementMarker(false);
    else if (!stagePick.press.valid)
        drawPlacementGhost(false);
    else
        drawGridPreview();
}

void StagAdd::drawPanel() {
    drawSidePanel();
    ImGui::Begin("##side", nullptr, 0);
    zq::Transform preview = previewTransform();
    // Filled in even when the hover point is invalid; Panel::Preview is chosen only for a valid
    // one.
    preview.pos = snapToGrid(stagePick.hover.worldPoint);
    Panel panel = Panel::Empty;
    if (placement.editState == 1)
        panel = Panel::Edit;
    else if (placement.armed && stagePick.hover.valid)
        panel = Panel::Preview;
    drawLayoutPanel(panel, preview, layout::kMaxScalePlacing);
    ImGui::End();
}
