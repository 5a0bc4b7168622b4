// UnitBlock.h - the block tool (UnitToolId::Block): the left button adds cubes of
// the brush size, the right button erases them; a drag writes the row of
// cubes from the press cube to the release cube (with Shift the whole box
// they span). While Alt or E is held a press and drag on a face extrudes or
// carves the flat face region under the press instead. A middle press takes
// the colour under the cursor; the wheel doubles or halves the brush size,
// 1 to 8, which the pen tool shares.
//
// The press writes its cube in an undo step of its own, taken back when it
// changed nothing; the release row joins that step (UnitStep::join) when the
// press changed something and the step is still the current one, else it
// opens its own.
#pragma once

#include <functional>

#include "document/HistoryStep.h"
#include "unit/UnitUtil.h"

// What a brush tool (the block tool, the pen) keeps of its stroke between
// events: the step its press kept (invalid when the press changed no voxel).
struct BrushStrokeRecord {
    UnitStep::Mark pressStep;

    void reset() { *this = BrushStrokeRecord(); }
};

class UnitBlock : public UnitUtil, public virtual CoreIF {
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
    // The middle press of the brush tools: the colour under the cursor, when
    // there is one, becomes the current colour (no undo step).
    static void takeHoverColour(const ToolEvent& e);
    // One step of a brush stroke, the block tool's and the pen's alike: opens
    // an undo step unless a drag release joins the press's (stroke is the
    // tool's record of its press), writes the brush cubes of
    // the stroke's cells on the hit or the empty side (with Shift the one box
    // they span) through write into the step's unit, then rebuilds the
    // layer's mesh or takes back the step it opened.
    static void applyBrushStroke(const ToolEvent& e, bool hitSide, BrushStrokeRecord& stroke,
                                 const std::function<bool(Unit&, const IntBox&)>& write);
    // Sets the view's projection for the brush overlay; false (the stroke in
    // progress cancelled) while Space is held or the GUI layer has the mouse.
    static bool beginBrushOverlay();
    // The brush overlay: while showStroke, a drag's row or box and a press's
    // cube; otherwise, and when nothing is pressed, the hovered face and cube.
    static void drawBrushOverlay(zq::Col3 colour, bool hitSide, bool showStroke);
    // The brush size after one wheel step.
    static int wheelBrushSize(int size, double yoffset);
    // The voxel box of brush cell c at brush size s.
    static IntBox brushCube(const zq::Vec3& cell, int s);

    // The face extrude: the region of exposed faces around the picked face
    // (press when which is non-zero, else hover) in layer, with its outline
    // on the face plane when asked for; empty for an invalid pick or an empty
    // hit cell.
    static zq::Mem1<zq::Vec3> buildExtrudeShape(const UnitPickState& pick, int which, const Model& layer,
                                                zq::Mem1<zq::Vec3>* outline);
    // The drag from the pick's press to its hover along the press normal,
    // rounded per axis and clamped so the face stays within the layer; first
    // is the region's (or outline's) first point.
    static zq::Vec3 extrudeHeight(const UnitPickState& pick, const Model& layer, const zq::Mem1<zq::Vec3>& shape);
    // The height's component along the normal's axis clamped so that the
    // shape's first point plus the height stays within 0 .. size.
    static zq::Vec3 clampExtrudeHeight(const Model& layer, const zq::Mem1<zq::Vec3>& shape, const zq::Vec3& normal,
                                       zq::Vec3 height);
    static void applyExtrude(const ToolEvent& e);
    static void drawExtrudePreview();
};

// The unit vector from the hit cell to the empty cell of a pick (which 0
// hover, else press) at the brush size: the direction the hit face looks in.
zq::Vec3 pickRayDirection(const UnitPickState& pick, int which, int brushSize);
// The RGB of the unit's current colour (a mix: its first source).
zq::Col3 currentColorRGB(const Unit& unit);
