#include "app/EditorTools.h"

#include "app/ToolRegistry.h"
#include "export/ExportWindow.h"
#include "render/CoreRender.h"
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

}  // namespace

void registerEditorTools() {
    CoreIF* const unitTools[kUnitToolCount] = {&unitView, &unitLayer, &unitRender, &unitBlock,
                                               &unitCut,  &unitPrim,  &unitPen,    &unitDraw,
                                               &unitFill, &unitSelect, &unitRef,   &unitBone};
    CoreIF* const stageTools[kStageToolCount] = {&stagView, &stagAdd, &stagMove, &stagRender};
    for (int i = 0; i < kUnitToolCount; ++i) setUnitTool(i, unitTools[i]);
    for (int i = 0; i < kStageToolCount; ++i) setStageTool(i, stageTools[i]);
    setControllerOfMode(0, &unitMain);
    setControllerOfMode(1, &stagMain);
    installExportDialog();
}

void shutdownEditorTools() { CoreRender::shutdown(); }
