// UnitData.h - the process-wide editing state of unit mode, reached by the
// controller and every unit tool through this virtual base: the brush size
// of the block and pen tools, the displacement of the drawn unit while the
// layer tool previews a move, the pick state under the cursor, and the
// layer and mirror flags a floating layer was written with. The display options
// (unitOptions) and the floating layer (floatingLayer) live with the shell
// and the document, which read them too.
#pragma once

#include "app/CoreData.h"
#include "unit/UnitPickState.h"
#include "zq/Pose.h"

class UnitData : public virtual CoreData {
public:
    static int brushSize;  // 1 .. 8, a power of two on the wheel
    static zq::Pose layerPreviewPose;
    static UnitPickState pickState;
    // The current layer (as stored in the unit) that the floating layer was
    // last written from. When the current layer is another one (a history
    // move, a palette move under a preview), the floating layer is stale:
    // its tool writes it again before it is shown or put down.
    static std::shared_ptr<Model> floatingBase;
    // The mirror flags the floating layer was last written with: when the
    // option window has changed them since, the floating layer is stale too.
    static int floatingMirror;
};
