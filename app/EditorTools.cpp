/*
 * Owns one static object for each editor tool and mode controller and passes their addresses to
 * the registries. The objects sit in an unnamed namespace, so other code reaches them through
 * registry lookups such as unitTool or controllerOfMode. Registration therefore has to run before
 * the first lookup, and shutdownEditorTools before static destruction begins.
 */
#include "app/EditorTools.h"

#include <utility>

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
// Statics of one file are destroyed in reverse order, so the controllers go before the tools.
UnitMain unitMain;
StagMain stagMain;

}  // namespace

void registerEditorTools() {
    const std::pair<UnitToolId, CoreIF*> unitTools[] = {
        {UnitToolId::View, &unitView},     {UnitToolId::Layer, &unitLayer}, {UnitToolId::Render, &unitRender},
        {UnitToolId::Block, &unitBlock},   {UnitToolId::Cut, &unitCut},     {UnitToolId::Prim, &unitPrim},
        {UnitToolId::Pen, &unitPen},       {UnitToolId::Draw, &unitDraw},   {UnitToolId::Fill, &unitFill},
        {UnitToolId::Select, &unitSelect}, {UnitToolId::Ref, &unitRef},     {UnitToolId::Bone, &unitBone}};
    const std::pair<StageToolId, CoreIF*> stageTools[] = {{StageToolId::View, &stagView},
                                                          {StageToolId::Add, &stagAdd},
                                                          {StageToolId::Move, &stagMove},
                                                          {StageToolId::Render, &stagRender}};
    // The tables are local, but the pointers handed on lead to static objects and stay valid until
    // program end.
    for (const auto& [slot, tool] : unitTools) setUnitTool(slot, tool);
    for (const auto& [slot, tool] : stageTools) setStageTool(slot, tool);
    // Mode 0 is the unit controller and mode 1 the stage controller; resetEditingState relies on
    // the same numbers.
    setControllerOfMode(0, &unitMain);
    setControllerOfMode(1, &stagMain);
    installExportDialog();
}

void shutdownEditorTools() { CoreRender::shutdown(); }
