/*
 * Selects, gathers, moves, scales, deletes and draws layouts for the tools built on this class. A
 * cursor move without a button stores the lifted transform, the cursor and the arrow under it in
 * the record; a later move with the left button held measures the whole drag from those values and
 * writes the result to the stage of the held undo step. The panel fields write through that same
 * step, so drags and typed values of one layout merge. The overlay reads the record and the shared
 * pick state but changes neither. Drag, wheel and panel edits need a valid layoutIndex, which is
 * checked first.
 */
#include "stage/StagLayoutTool.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <vector>

#include "app/EditState.h"
#include "app/FieldScope.h"
#include "app/Gizmo.h"
#include "app/NumberField.h"
#include "app/SceneDraw.h"
#include "app/StageDraw.h"
#include "app/ViewGesture.h"
#include "app/Widgets.h"
#include "app/WindowState.h"
#include "document/HistoryStep.h"
#include "document/Stage.h"
#include "stage/LayoutRules.h"
#include "stage/StagPickState.h"
#include "unit/AxisDrag.h"

namespace {

// The list is built on the first call, inside the constructor of the first tool, so it exists
// whatever order the tools are created in and outlives tools of static lifetime.
std::vector<StagLayoutTool*>& liveTools() {
    static std::vector<StagLayoutTool*> tools;
    return tools;
}

// The transform's position without rotation, with its scale.
zq::Transform unrotated(const zq::Transform& t) {
    // Rotation and flags keep their default values, so the gizmo's arrows stay on the world axes
    // however far the layout is turned.
    zq::Transform u;
    u.pos = t.pos;
    u.scale = t.scale;
    return u;
}

// The gizmo's model matrix in world space (the gizmo drawing adds the view).
zq::Mat gizmoWorldMatrix(const zq::Transform& lifted) {
    return zq::mulPoseMat({{0, 0, 0, 1}, lifted.pos}, layoutScaleMatrix(lifted));
}

zq::Vec3 boxCentre(const UnitBox& b) { return zq::scaleVec(zq::addVec(b.min, b.max), 0.5); }

void drawRubberBandRect(const layout::RubberBand& band, float y) {
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Without the depth test the outline stays visible through the ground and the layouts. The
    // attribute push covers the enable flags only; line width, colour and blend function keep the
    // values set here.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0xF0F0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    loadPoseMatrix(viewPoseOf(CoreData::shell.view));
    glLineWidth(2.0f);
    glColor4ub(100, 100, 200, 150);
    glBegin(GL_LINE_LOOP);
    glVertex3d(band.minX, y, band.minZ);
    glVertex3d(band.maxX, y, band.minZ);
    glVertex3d(band.maxX, y, band.maxZ);
    glVertex3d(band.minX, y, band.maxZ);
    glEnd();
    glPopMatrix();
    glPopAttrib();
}

void drawLayoutBoxAt(const Layout& l) {
    if (l.unit) drawLayoutBox(CoreData::shell.view, *l.unit, liftedTransform(l, LayoutLift::Exact), false);
}

void readOnlyValue(const char* format, double v) {
    ImGui::BeginGroup();
    ImGui::Text(format, v);
    vspace(1);
    ImGui::EndGroup();
}

// Tells a real panel edit from a frame in which nothing was typed. The tolerance of 1e-6 per
// component keeps float noise from opening an undo step, while the flags must match exactly.
bool sameTransform(const zq::Transform& a, const zq::Transform& b) {
    return zq::cmpVec(a.rot, b.rot, 1e-6) && zq::cmpVec(a.pos, b.pos, 1e-6) && zq::cmpVec(a.scale, b.scale, 1e-6) &&
           a.flags[0] == b.flags[0] && a.flags[1] == b.flags[1] && a.flags[2] == b.flags[2];
}

}  // namespace

StagLayoutTool::StagLayoutTool() { liveTools().push_back(this); }

StagLayoutTool::~StagLayoutTool() {
    auto& tools = liveTools();
    tools.erase(std::remove(tools.begin(), tools.end(), this), tools.end());
}

void StagLayoutTool::forgetEdits() {
    for (StagLayoutTool* t : liveTools()) {
        t->record.endEdits();
        // The selection holds indices, not layouts: after the stage changes underneath, the same
        // index can name a different layout or none.
        t->record.multiSelection.clear();
    }
}

int StagLayoutTool::pickGizmoAxisBox(const zq::CamParam& camera, const zq::Mat& M, const UnitBox& box,
                                     const float cursor[2]) {
    const double u = gizmoScale(camera, M, boxCentre(box));
    // The leading :: is needed: without it the name would find this member, which takes four
    // arguments, instead of the free function.
    return ::pickGizmoAxisBox(u, M, camera, box, cursor);
}

zq::Mat StagLayoutTool::gizmoMatrix(const zq::Transform& lifted) { return layoutMatrix(shell.view, unrotated(lifted)); }

namespace {

bool blocked(bool space, const StagPick& hover) { return space || !hover.valid || ImGui::GetIO().WantCaptureMouse; }

}  // namespace

bool StagLayoutTool::mouseBlocked(const ToolEvent& e) {
    return blocked(e.keyHeld(GLFW_KEY_SPACE), e.pick<StagPickState>().hover);
}

bool StagLayoutTool::mouseBlocked() { return blocked(spaceHeld(), stagePick.hover); }

bool StagLayoutTool::hasLayouts() { return stage().layouts.count() > 0; }

bool StagLayoutTool::hasCurrentLayout() {
    const Stage& s = stage();
    return s.layoutIndex >= 0 && s.layoutIndex < s.layouts.count();
}

void StagLayoutTool::selectAt(const StagPick& pick) {
    Stage& s = stage();
    // An id outside the layout list, as over empty ground, deselects. The current unit is then
    // left as it was.
    s.layoutIndex = (pick.id >= 0 && pick.id < s.layouts.count()) ? pick.id : -1;
    if (s.layoutIndex < 0) return;
    const std::shared_ptr<Unit>& unit = s.layouts.data[s.layoutIndex].unit;
    // A unit that is not in the stage's list falls back to index 0.
    int found = 0;
    for (int i = 0; i < s.units.count(); ++i)
        if (s.units.data[i] == unit) {
            found = i;
            break;
        }
    s.unitIndex = found;
}

void StagLayoutTool::gather(const StagPickState& picks) {
    const layout::RubberBand band = layout::rubberBand(picks.hover.groundPoint, picks.press.worldPoint);
    zq::Mem1<int> found = layout::gatherLayouts(stage(), band);
    // Found indices are added behind those already gathered. The ascending order that
    // deleteSelection relies on therefore holds when the list is empty beforehand.
    record.multiSelection.append(found);
}

void StagLayoutTool::takeDragStart(const std::array<float, 2>& cursor) {
    if (!hasLayouts() || !hasCurrentLayout()) return;
    const Layout& selected = *stage().currentLayout();
    if (!selected.unit) return;
    record.dragStart = liftedTransform(selected, LayoutLift::Exact);
    record.dragCursor[0] = cursor[0];
    record.dragCursor[1] = cursor[1];
    // The arrow is picked with the transform and cursor just stored, so the drag begins at exactly
    // the point where the arrow was hit.
    record.hoverAxis = pickGizmoAxisBox(makeViewCamParam(shell.view), gizmoMatrix(record.dragStart),
                                        getUnitBox(*selected.unit), record.dragCursor);
}

// Without a button this only refreshes the drag start. With the left button on an arrow it
// recomputes the position from the fixed start on every move, so rounding never adds up over a
// long drag.
void StagLayoutTool::editCursor(const ToolEvent& e) {
    if (!hasLayouts() || !hasCurrentLayout()) return;
    if (!stage().currentLayout()->unit) return;
    if (!e.anyButtonHeld()) {
        takeDragStart(e.viewCursor());
        return;
    }
    const zq::CamParam cam = makeViewCamParam(shell.view);
    if (record.hoverAxis < 0 || !e.buttonHeld(GLFW_MOUSE_BUTTON_LEFT)) return;
    // A new undo step opens when another layout is edited or the held step is no longer live;
    // otherwise the drag goes on writing into the held one.
    if (stage().layoutIndex != record.undoLayout || !record.layoutStep.live()) {
        record.undoLayout = stage().layoutIndex;
        record.layoutStep = StageStep(stageHistory);
    }
    // Taken only after the step is settled above, so the reference points into the stage that step
    // writes.
    Layout& moved = *record.editedStage().currentLayout();
    const UnitBox box = getUnitBox(*moved.unit);
    // The matrix comes from the drag start and not from the layout's present place, so d is the
    // whole displacement since the press.
    const zq::Mat M0 = layoutMatrix(shell.view, unrotated(record.dragStart));
    const std::array<float, 2> now = e.viewCursor();
    const zq::Vec3 d = projectAxisDrag(cam, M0, zq::Vec3(0, 0, 0), axisDir[record.hoverAxis], {now[0], now[1]},
                                       {record.dragCursor[0], record.dragCursor[1]}, 1.0);
    const double sx = moved.transform.scale.x;
    // The matrix includes the scale, so d counts in the unit's own coordinates and is multiplied
    // back by the scale. Its sign runs against the movement: from x = 10 with scale 2, d.x = -3
    // gives 10 + 3 * 2 = 16.
    const float px = float(record.dragStart.pos.x - layout::roundAway(d.x) * sx);
    const float py = float(record.dragStart.pos.y - layout::roundAway(d.y) * sx);
    const float pz = float(record.dragStart.pos.z - layout::roundAway(d.z) * sx);
    // dragStart holds the lifted height, while the stage stores the height of the lowest point.
    // With box.min.y = -5 and scale 1, a stored 0 is lifted to 5, and adding the lift of -5 gives
    // 0 again.
    const int lift = layout::roundAway(double(box.min.y) * moved.transform.scale.y);
    moved.transform.pos = zq::Vec3(layout::clampPosition(float(layout::roundAway(px))),
                                   layout::clampPosition(float(layout::roundAway(py) + lift)),
                                   layout::clampPosition(float(layout::roundAway(pz))));
}

void StagLayoutTool::editScroll(const ToolEvent& e, double maxScale) {
    if (!hasLayouts() || !hasCurrentLayout()) return;
    zq::Transform& t = stage().currentLayout()->transform;
    if (e.controlHeld()) {
        // Only the Y scale is read and the result goes to all three axes, so unequal scales become
        // uniform at the first Ctrl + wheel turn.
        const float s = layout::wheelScale(t.scale.y, e.dy, maxScale);
        t.scale = zq::Vec3(s, s, s);
    } else {
        t.rot.y = layout::wheelYawEditing(t.rot.y, e.dy);
    }
}

bool StagLayoutTool::deleteSelection() {
    const bool gathered = record.multiSelection.count() > 0;
    if (!gathered && !hasCurrentLayout()) return false;
    editStep(stageHistory, [this, gathered](StageStep& step) {
        Stage& s = step.stage();
        if (gathered) {
            // Erasing from the highest index down keeps the remaining indices valid. With 1 and 3
            // gathered, erasing 1 first would move layout 3 to index 2, and the next erase would
            // hit the wrong one.
            for (int k = record.multiSelection.count() - 1; k >= 0; --k) s.eraseLayout(record.multiSelection.data[k]);
            record.multiSelection.clear();
        } else {
            s.eraseLayout(s.layoutIndex);
        }
        s.layoutIndex = -1;
        return true;
    });
    // Makes StagMain::drawView render the pick pictures again, so the deleted layouts can no
    // longer be hit.
    shell.pickRedraw = true;
    return true;
}

// Draws one of three overlays, in this order: the gathered boxes, the running rubber band, the
// gizmo of the selected layout. The first that applies hides the others.
void StagLayoutTool::drawEditOverlay(bool selectedBox) {
    if (spaceHeld() || !hasLayouts()) return;
    const float noPan[2] = {0, 0};
    loadProjection(makeViewCamParam(shell.view), noPan, 1, 1, 10000);
    const Stage& s = stage();
    if (record.multiSelection.count() > 0) {
        for (int k = 0; k < record.multiSelection.count(); ++k) {
            const int i = record.multiSelection.data[k];
            // Gathered indices are checked against the present list, which may have become
            // shorter.
            if (i >= 0 && i < s.layouts.count()) drawLayoutBoxAt(s.layouts.data[i]);
        }
        return;
    }
    const StagPick& hover = stagePick.hover;
    const StagPick& press = stagePick.press;
    // A band is shown only when the drag did not start on an arrow and both its corners hit
    // something.
    if (record.hoverAxis < 0 && ViewGesture::dragButton() != kNoButton && hover.valid && press.valid) {
        // Built from the same two points as in gather, so the preview spans the band that a
        // gathering at this moment would use.
        const layout::RubberBand band = layout::rubberBand(hover.groundPoint, press.worldPoint);
        for (int i = 0; i < s.layouts.count(); ++i)
            if (band.contains(s.layouts.data[i].transform.pos)) drawLayoutBoxAt(s.layouts.data[i]);
        drawRubberBandRect(band, press.worldPoint.y);
        return;
    }
    if (!hasCurrentLayout()) return;
    const Layout& selected = s.layouts.data[s.layoutIndex];
    if (!selected.unit) return;
    if (selectedBox) drawLayoutBoxAt(selected);
    const std::array<float, 2> c = WindowState::getViewCursor();
    const float cursor[2] = {c[0], c[1]};
    drawMoveGizmoBox(shell.view, gizmoWorldMatrix(liftedTransform(selected, LayoutLift::Exact)), getUnitBox(*selected.unit), cursor,
                     record.hoverAxis);
}

void StagLayoutTool::drawLayoutPanel(Panel panel, const zq::Transform& preview, double maxScale) {
    vspace(4);
    ImGui::BeginChild("##side_layout", ImVec2(0, sidePanelHeight(2)), false, ImGuiWindowFlags_NoScrollbar);
    // Edit without a selected layout leaves the panel empty, but the child window is still opened
    // to hold its place in the side window. ImGui requires EndChild on both paths.
    const bool editing = panel == Panel::Edit && hasLayouts() && hasCurrentLayout();
    if (!editing && panel != Panel::Preview) {
        ImGui::EndChild();
        return;
    }
    drawTransformFields(editing, editing ? stage().currentLayout()->transform : preview, maxScale);
    ImGui::EndChild();
}

// The fields work on v, a copy of the transform. The stage is written once at the end, after the
// undo step has been chosen, so no field changes the layout before its step exists.
void StagLayoutTool::drawTransformFields(bool editing, zq::Transform v, double maxScale) {
    const FieldScope fields("layout", editing ? stage().layoutIndex : -1);
    vspace(1);
    ImGui::Text("transform");
    ImGui::PushItemWidth(95);
    ImGui::BeginGroup();
    const char* axes[3] = {"X", "Y", "Z"};
    float* position[3] = {&v.pos.x, &v.pos.y, &v.pos.z};
    for (int i = 0; i < 3; ++i) {
        fieldRowLabel(axes[i]);
        // The three rows share one field label; the pushed index gives each its own ImGui
        // identity.
        ImGui::PushID(i);
        if (editing) {
            NumberField::inputFloat("##edit_layer position", *position[i], 1.0f, 1.0f, "%.1f");
            *position[i] = layout::clampPosition(*position[i]);
        } else {
            readOnlyValue("%.1lf", *position[i]);
        }
        ImGui::PopID();
        // Pairs with fieldRowLabel: each row must pop its two style values before the next label.
        ImGui::PopStyleVar(2);
    }
    ImGui::EndGroup();
    vspace(1);
    ImGui::BeginGroup();
    fieldRowLabel("A");
    if (editing) {
        // Yaw is edited in whole degrees and wrapped after each entry, so the stored angle stays
        // in the range wrapYaw gives.
        int k = layout::roundAway(v.rot.y);
        NumberField::inputInt("##edit_layer angle", k, 1, 1, 0);
        v.rot.y = float(layout::wrapYaw(k));
    } else {
        ImGui::BeginGroup();
        ImGui::Text("%d", layout::roundAway(v.rot.y));
        vspace(1);
        ImGui::EndGroup();
    }
    ImGui::PopStyleVar(2);
    fieldRowLabel("S");
    if (editing) {
        // The X scale stands for all three axes; the clamped value is written back to each of
        // them.
        float s = v.scale.x;
        NumberField::inputFloat("##edit_layer scale", s, 0.1f, 0.1f, "%.1f");
        s = layout::clampScale(s, maxScale);
        v.scale = zq::Vec3(s, s, s);
    } else {
        readOnlyValue("%.1f", v.scale.x);
    }
    ImGui::PopStyleVar(2);
    if (editing) {
        // A step opens only when a value differs and no live step for this layout is held. Showing
        // the panel alone thus adds nothing to the history, and successive entries share one step.
        if (!sameTransform(v, stage().currentLayout()->transform) &&
            (stage().layoutIndex != record.undoLayout || !record.layoutStep.live())) {
            record.undoLayout = stage().layoutIndex;
            record.layoutStep = StageStep(stageHistory);
        }
        record.editedStage().currentLayout()->transform = v;
    }
    ImGui::EndGroup();
    ImGui::PopItemWidth();
}
