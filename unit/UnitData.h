// UnitData.h - the process-wide editing state of unit mode, reached by the
// controller and every unit tool through this virtual base: the brush size
// of the block and pen tools, the displacement of the drawn unit while the
// layer tool previews a move, and the pick state under the cursor. The
// display options (unitOptions) and the floating layer (floatingLayer) live
// with the shell and the document, which read them too.
#pragma once

#include "app/CoreData.h"
#include "unit/UnitPickState.h"
#include "zq/Pose.h"

class UnitData : public virtual CoreData {
public:
    static int brushSize;  // 1 .. 8, a power of two on the wheel
    static zq::Pose layerPreviewPose;
    static UnitPickState pickState;
};
