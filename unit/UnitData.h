// UnitData.h - the process-wide editing state of unit mode, reached by the
// controller, every unit tool and the panels through this virtual base: the
// mode's editing record (UnitEditState.h) and the pick state under the
// cursor. The display options (CoreData::shell.unitOptions) and the floating
// layer (floatingLayer) live with the shell and the document, which read
// them too.
#pragma once

#include "app/CoreData.h"
#include "unit/UnitEditState.h"
#include "unit/UnitPickState.h"
#include "zq/Pose.h"

class UnitData : public virtual CoreData {
public:
    static UnitEditState unitEdit;
    static UnitPickState pickState;
};
