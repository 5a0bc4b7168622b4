// UnitPen.h - the pen tool (UnitToolId::Pen): recolours voxels that exist. A left
// press recolours the brush cube under the cursor with the current colour
// (or the mix), a drag the row of brush cubes from the press cube to the
// release cube on the hit side of the surface (with Shift the whole box they
// span). Empty voxels stay empty. A middle press takes the colour under the
// cursor; the wheel sets the brush size shared with the block tool.
//
// Strokes follow the block tool's rules: the press writes in an undo step of
// its own (taken back when nothing changed) and a drag release joins it while
// it is still the current step, else it opens its own.
#pragma once

#include "unit/UnitBlock.h"
#include "unit/UnitUtil.h"

class UnitPen : public UnitUtil, public virtual CoreIF {
public:
    // What the tool keeps between events; resetRecord puts it back as at start-up.
    using Record = BrushStrokeRecord;
    static Record record;

    void resetRecord() override { record.reset(); }
    void drawPanel() override { drawSidePanel(); }
    void drawView() override;
    void onMouseButton(const ToolEvent& e) override;
    void onScroll(const ToolEvent& e) override;
    // A stroke's press becomes a drag once it has moved half a brush cube.
    double dragThreshold() const override { return brushSize; }

    static void applyStroke(const ToolEvent& e);
};

// Recolours the solid voxels of the box (and their mirror images) with the
// current colour or the mix, clipped to the unit's current layer.
bool paintBox(Unit& unit, const IntBox& box, int mirror);
