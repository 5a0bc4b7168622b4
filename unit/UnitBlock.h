// UnitBlock.h - the block tool, unit tool 3: the left button adds cubes of
// the brush size, the right button erases them; a drag writes the row of
// cubes from the press cube to the release cube (with Shift the whole box
// they span). While Alt or E is held a press and drag on a face extrudes or
// carves the flat face region under the press instead. A middle press takes
// the colour under the cursor; the wheel doubles or halves the brush size,
// 1 to 8, which the pen tool shares.
//
// The press writes its cube in an undo step of its own, taken back when it
// changed nothing; the release row joins that step when the press changed
// something and the step is still the current one, else it opens its own.
#pragma once

#include "unit/UnitUtil.h"

class UnitBlock : public UnitUtil, public virtual CoreIF {
public:
    static bool strokeChanged;  // the stroke's press changed a voxel
    static int strokeStep;      // the history step that press wrote

    void drawPanel() override { drawSidePanel(); }
    void drawView() override;
    void onMouseButton(int button, int action, int mods) override;
    void onScroll(double dx, double dy) override;

    static void applyStroke();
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
    // The drag from press to hover along the press normal, rounded per axis
    // and clamped so the face stays within the layer; first is the region's
    // (or outline's) first point.
    static zq::Vec3 extrudeHeight(const Model& layer, const zq::Mem1<zq::Vec3>& shape);
    // The height's component along the normal's axis clamped so that the
    // shape's first point plus the height stays within 0 .. size.
    static zq::Vec3 clampExtrudeHeight(const Model& layer, const zq::Mem1<zq::Vec3>& shape, const zq::Vec3& normal,
                                       zq::Vec3 height);
    static void applyExtrude();
    static void drawExtrudePreview();
};
