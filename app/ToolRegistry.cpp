#include "app/ToolRegistry.h"

#include <utility>

#include "render/StagRender.h"
#include "render/UnitRender.h"
#include "stage/StagAdd.h"
#include "stage/StagMain.h"
#include "stage/StagMove.h"
#include "stage/StagView.h"
#include "unit/UnitBlock.h"
#include "unit/UnitBone.h"
#include "unit/UnitCut.h"
#include "unit/UnitDraw.h"
#include "unit/UnitFill.h"
#include "unit/UnitLayer.h"
#include "unit/UnitMain.h"
#include "unit/UnitPen.h"
#include "unit/UnitPrim.h"
#include "unit/UnitRef.h"
#include "unit/UnitSelect.h"
#include "unit/UnitView.h"

namespace {

// The tool and controller singletons: one static object each, for the whole run.
UnitView unitView;
UnitLayer unitLayer;
UnitRender unitRender;
UnitBlock unitBlock;
UnitCut unitCut;
UnitPrim unitPrim;
UnitPen unitPen;
UnitDraw unitDraw;
UnitFill unitFill;
UnitSelect unitSelect;
UnitRef unitRef;
UnitBone unitBone;
StagView stagView;
StagAdd stagAdd;
StagMove stagMove;
StagRender stagRender;
UnitMain unitMain;
StagMain stagMain;

CoreIF* unitTools[12] = {&unitView, &unitLayer, &unitRender, &unitBlock, &unitCut,  &unitPrim,
                               &unitPen,  &unitDraw,  &unitFill,   &unitSelect, &unitRef, &unitBone};
CoreIF* stageTools[4] = {&stagView, &stagAdd, &stagMove, &stagRender};

CtrlIF* controllers[2] = {&unitMain, &stagMain};

}  // namespace

CoreIF* unitTool(int i) { return unitTools[(i >= 0 && i < 12) ? i : 0]; }

CoreIF* stageTool(int i) { return stageTools[(i >= 0 && i < 4) ? i : 0]; }

CtrlIF* controllerOfMode(int mode) { return controllers[mode == 1 ? 1 : 0]; }

CtrlIF* controllerOfTool(CoreIF* tool) {
    CoreIF* t = CoreData::pendingTool ? CoreData::pendingTool : tool;
    if (!t) return nullptr;
    for (CoreIF* u : unitTools)
        if (u == t) return controllers[0];
    for (CoreIF* s : stageTools)
        if (s == t) return controllers[1];
    return nullptr;
}

CoreIF* setUnitTool(int i, CoreIF* tool) { return std::exchange(unitTools[i], tool); }

CoreIF* setStageTool(int i, CoreIF* tool) { return std::exchange(stageTools[i], tool); }

CtrlIF* setControllerOfMode(int mode, CtrlIF* controller) { return std::exchange(controllers[mode], controller); }
