// UnitSelect.h - the select tool (UnitToolId::Select), with its clipboard and its
// floating block.
//
// A left click selects the voxel under the cursor, a left drag the box
// between the press and release voxels, a right click the 6-connected piece
// under the cursor (any colours); with Ctrl the selection grows. Selections
// are tightened to the solid voxels inside them. Ctrl+C copies and Ctrl+X
// cuts the selection into the clipboard, Backspace and Delete erase it,
// Ctrl+V pastes the clipboard where it was copied from, as a floating block
// that Ctrl+Z drops alone (the history stays where it is).
//
// Grabbing an arrow of a selection cuts it (one undo step) and lifts it: the
// region becomes a floating block, shown in the floating layer, moved by its
// arrows or by number, turned by quarter turns about X, Y and Z, mirrored
// ("rev") and put down as voxels or, with "inverse", as a hole. "ok", Enter,
// a click beside the arrows, leaving the tool and whatever acts on the whole
// document (saving, exporting, a mode switch, a layer-row click) put it down
// as one undo step, after which nothing of it floats; "cancel",
// Backspace/Delete and a change of the current layer drop it, and Ctrl+Z,
// whatever the layer panel shows, drops a lifted block with the step it
// floats over (the undo takes it back where it came from) and a pasted block
// alone. A block is written again on the current layer whenever that layer
// changed under it (redo), and with the mirror flags in the frame they change.
//
// Copies (clipboard, block) are whole layers emptied outside their region,
// so they remember where they came from. A block is mirrored first, then
// turned about X, Y, Z in turn, then moved; quarter turns keep voxel centres
// on voxel centres (the pivot is the box centre when both sizes across the
// axis are even, else the voxel at or below it).
#pragma once

#include <array>
#include <memory>

#include "unit/BoxGizmo.h"
#include "unit/UnitUtil.h"

struct SelectParams {
    bool inverse = false;
    std::array<bool, 3> rev = {};
    std::array<int, 3> angle = {};  // degrees: -180, -90, 0, 90, 180
    IntBox selBox = {};             // the selection; while a block floats, where it was lifted from
    IntBox floatBox = {};           // where the floating block is put
    bool operator==(const SelectParams&) const = default;
};

class UnitSelect : public UnitUtil, public virtual CoreIF {
public:
    // What the tool keeps between events; resetRecord puts it back as at start-up.
    struct Record {
        int state = -1;  // -1 nothing, 0 a selection, 1 a floating block
        std::shared_ptr<Model> clipboard;
        std::shared_ptr<Model> block;
        SelectParams selectParams;
        SelectParams lastSelectParams;  // as last written into the floating layer
        BoxGizmo gizmo;
        std::weak_ptr<Model> pastedLayer;  // the floating layer the last paste made

        void reset() { *this = Record(); }
    };
    static Record record;

    void resetRecord() override { record.reset(); }
    void clear() override;
    void enter() override;
    void leave() override;
    void reset() override;
    void drawPanel() override;
    void drawView() override;
    void onKey(const ToolEvent& e) override;
    void onMouseButton(const ToolEvent& e) override;
    void commit() override;

    static void resetSelection();
    // Puts a floating block down as one undo step and ends it: the layer
    // holds it, and its box is the selection. Nothing without a floating block.
    // False when the budget refused the step: the block still floats.
    static bool putDown();
    // Makes or, with extend, grows the selection from the event's pick and
    // press; true when it holds solid voxels.
    static bool selectAt(const ToolEvent& e, bool extend);
    static void copy(std::shared_ptr<Model>& slot, bool cut);
    static void eraseSelection();
    static void lift(const std::shared_ptr<Model>& source);
    // Puts a floating block down, then lifts the clipboard where it was
    // copied from. The pasted block is in no step until it is put down.
    static void paste();
    // While a pasted block floats, Ctrl+Z drops it and leaves the history
    // where it is.
    bool keepsOwnUndo() const override;
    // An undo drops the selection and whatever floats.
    void onHistoryKey(int n) override;
    // Any move of the picked point makes a press a box drag.
    double dragThreshold() const override { return 0; }
    static void updateFloating(bool force);
    static void drawSettings();

    // Writes the block, mirrored, turned and moved by p, into target; empty
    // block voxels never overwrite. Returns whether anything changed.
    static bool transformBlock(Model& target, const Model& block, const SelectParams& p, int mirror);
    // Where the block's voxel at v lands.
    static std::array<int, 3> destination(const SelectParams& p, const int v[3]);
    // The box the floating block covers, clipped to a layer of that size.
    static IntBox footprint(const SelectParams& p, const int size[3]);
    // The smallest box holding the model's solid voxels; the zero box when none.
    static IntBox boundsOfBlock(const Model& m);
    // The same within box (clipped to the grid).
    static IntBox solidBounds(const Model& m, const IntBox& box);
    // The bounding box of the 6-connected piece holding the voxel at c; the
    // zero box when that voxel is empty.
    static IntBox pieceBounds(const Model& m, const int c[3]);
};
