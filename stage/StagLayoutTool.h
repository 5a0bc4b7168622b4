// StagLayoutTool.h - what the two layout tools (StagAdd, StagMove) share: the
// editing of the selected layout and of a gathered group of layouts.
//
// Selecting: a press over a layout makes it current and its unit the current
// unit. Gathering: a drag from empty ground spans a rubber band in X and Z
// that collects the layouts standing in it. The layout gizmo: three arrows
// along the world axes from the centre of the selected layout's box; dragging
// an arrow with the left button moves the layout along that axis in whole
// multiples of its scale, to whole coordinates within [-1500, 1500]. The wheel
// turns the selected layout in 15-degree steps, Ctrl + wheel scales it in
// steps of 0.1. Delete or Backspace removes the gathered layouts or the
// selected one. The layout panel shows and edits the selected layout's
// position, yaw and uniform scale (or a placement preview, read-only).
//
// A button's release ends a gizmo drag wherever the pointer is.
//
// A layout is drawn and dragged at its lifted transform (liftedTransform in
// app/StageDraw.h): its stored Y is the height its unit's lowest point rests at.
//
// Undo: every gizmo drag step and panel change of one layout shares one stage
// undo step (the undo mark `undoLayout`), which the tool holds and writes
// through; the wheel pushes none. Undo and redo make every layout tool forget
// its undo mark and gathered layouts (forgetEdits), so an edit after them
// takes a step of its own and a Delete never removes layouts gathered in
// another step.
#pragma once

#include <array>

#include "app/CoreIF.h"
#include "app/ToolEvent.h"
#include "document/HistoryStep.h"
#include "document/Unit.h"
#include "stage/StagPickState.h"
#include "stage/StagUtil.h"
#include "zq/CamParam.h"
#include "zq/Mat.h"
#include "zq/Mem.h"
#include "zq/Transform.h"

struct StagPick;

class StagLayoutTool : public StagUtil, public virtual CoreIF {
public:
    // What a layout tool keeps between events; resetRecord puts it back as at start-up.
    struct Record {
        int undoLayout = -1;           // the layout whose edits the current undo step holds; -1 none
        StageStep layoutStep;          // that undo step, kept in the ring and written while it is open
        zq::Mem1<int> multiSelection;  // gathered layouts, ascending
        zq::Transform dragStart;       // the selected layout's lifted transform before a drag
        float dragCursor[2] = {0, 0};  // the view cursor taken with dragStart
        int hoverAxis = -1;            // gizmo axis under the cursor or dragged; -1 none
        void reset() { *this = Record(); }
        // No undo mark: the held step is left in the ring as it is.
        void endEdits() {
            undoLayout = -1;
            layoutStep.keep();
        }
        // The stage the layout edits write: the held step's while it is live
        // (once another step or an undo moved the ring on, the next edit
        // takes a step of its own).
        Stage& editedStage() { return layoutStep.live() ? layoutStep.stage() : stage(); }
    };
    Record record;

    StagLayoutTool();
    void resetRecord() override { record.reset(); }
    ~StagLayoutTool() override;
    StagLayoutTool(const StagLayoutTool&) = delete;
    StagLayoutTool& operator=(const StagLayoutTool&) = delete;

    // Every layout tool: no undo mark, nothing gathered.
    static void forgetEdits();

    // The arrow of the layout gizmo that lies within 8 pixels of the cursor
    // (the nearest; X before Y before Z on ties), or -1. M maps the unit's
    // coordinates to camera space.
    static int pickGizmoAxisBox(const zq::CamParam& camera, const zq::Mat& M, const UnitBox& box,
                                const float cursor[2]);
    // The camera-space gizmo matrix of a lifted transform: the view pose, the
    // transform's position without its rotation, its scale.
    static zq::Mat gizmoMatrix(const zq::Transform& lifted);

    // What the layout panel shows.
    enum class Panel { Empty, Preview, Edit };

protected:
    // Space held, nothing under the cursor, or ImGui holding the mouse:
    // mouse buttons do nothing (for an event, and as the frame sees it).
    static bool mouseBlocked(const ToolEvent& e);
    static bool mouseBlocked();
    static bool hasLayouts();
    static bool hasCurrentLayout();
    // Current layout := the layout under the cursor (-1 for none); over a
    // layout its unit also becomes the current unit.
    static void selectAt(const StagPick& pick);
    // The rubber band of the picks' hover and press: the gathered layouts.
    void gather(const StagPickState& picks);
    // The gizmo's start: the selected layout's lifted transform as it is
    // now, the view cursor, and the arrow under it (hoverAxis). Taken on every
    // cursor move without a button and again at a left press, so a drag starts
    // from the layout as the press finds it, not as a wheel turn, a scaling or
    // an undo since the last move left it.
    void takeDragStart(const std::array<float, 2>& cursor);
    // Gizmo hover (no button held) and drag (left button on an arrow).
    void editCursor(const ToolEvent& e);
    // The wheel on the selected layout: turn, or with Ctrl scale up to maxScale.
    void editScroll(const ToolEvent& e, double maxScale);
    // Delete: the gathered layouts, else the selected one, in one undo step;
    // nothing is selected afterwards. False when there was nothing to delete.
    bool deleteSelection();
    // The overlay of editing: the gathered boxes, the rubber band while it is
    // dragged, or the selected layout's gizmo (and box with selectedBox).
    void drawEditOverlay(bool selectedBox);
    // The layout panel "##side_layout" in the side window.
    void drawLayoutPanel(Panel panel, const zq::Transform& preview, double maxScale);

private:
    // The panel's position, angle and scale rows for transform v: fields of
    // the selected layout when editing, else read-only values.
    void drawTransformFields(bool editing, zq::Transform v, double maxScale);
};
