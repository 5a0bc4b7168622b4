// UnitCut.h - the cut tool (UnitToolId::Cut): a cookie cutter. The left button
// paints a stroke of discs over the 3-D view (the right button drags a
// straight tapered line); at the release every voxel of the current layer
// whose centre lies under the stroke is removed through the whole depth of
// the layer, in one undo step. Voxels behind the surface of another visible
// layer are kept, unless the layer panel's transparent mode is on. The wheel
// sets the brush radius, 6 to 40 pixels in steps of 4.
//
// The stroke is rendered into an offscreen mask the size of the view, the
// other visible layers' depth into a second target; both are read back and
// every voxel of the layer is tested against them (cutVoxels).
#pragma once

#include "unit/ScreenStroke.h"
#include "unit/UnitUtil.h"
#include "zq/CamParam.h"
#include "zq/Pose.h"

class UnitCut : public UnitUtil, public virtual CoreIF {
public:
    // What the tool keeps between events; resetRecord puts it back as at start-up.
    struct Record {
        ScreenStroke stroke;

        void reset() { *this = Record(); }
    };
    static Record record;

    void resetRecord() override { record.reset(); }
    void drawPanel() override { drawSidePanel(); }
    void drawView() override;
    void onKey(const ToolEvent& e) override;
    void onMouseButton(const ToolEvent& e) override;
    void onCursor(const ToolEvent& e) override;
    void onScroll(const ToolEvent& e) override;
    // The second button cancels the stroke.
    bool takesSecondButton() const override { return true; }

    // Cuts the current layer along the stroke: one undo step, taken back
    // when nothing was removed.
    static void applyCut();
    // Removes (with their mirror images) the voxels of the unit's current
    // layer whose centre projects onto a pixel under the mask (mask non-zero
    // over more than half of the square of the voxel's pixel size around it)
    // and lies no farther than the occluders' depth there (0: none). Mask and
    // depth are camera-sized images, row 0 at the top; an empty depth image
    // means no occluder anywhere.
    static bool cutVoxels(Unit& unit, const zq::CamParam& camera, const zq::Pose& viewPose,
                          const zq::Mem2<unsigned char>& mask, const zq::Mem2<float>& depth, bool perspective,
                          int mirror);
};
