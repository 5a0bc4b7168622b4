// UnitFill.h - the fill tool (UnitToolId::Fill): a left press on a voxel of the
// current layer recolours, in one undo step, the whole face-connected region
// of voxels of the pressed voxel's colour with the current colour (or the
// mix, laid by voxel position). A middle press takes the colour under the
// cursor; the face under the cursor is highlighted in the current colour.
#pragma once

#include "unit/UnitUtil.h"

class UnitFill : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override { drawSidePanel(); }
    void drawView() override;
    void onMouseButton(const ToolEvent& e) override;

    // The undo step around fillComponent for the hovered voxel; nothing
    // unless the cursor is over a voxel.
    static void fill(const UnitPick& hover);
};

// Recolours the component of the unit's current layer that holds the voxel
// at point (rounded half away from zero, clamped into the layer): the voxels
// of its colour joined to it face to face, and the mirror images of each.
// False when that voxel is empty or nothing changed.
bool fillComponent(Unit& unit, const zq::Vec3& point, int mirror);
