#include "app/EditingReset.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/CoreView.h"
#include "app/CtrlData.h"
#include "app/CtrlUtil.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"

namespace {

void closePopups() {
    for (int i = 0; i < Popup::kCount; ++i) Popup::at(i)->reset();
    if (!ImGui::GetCurrentContext()) return;
    ImGui::ClosePopupsOverWindow(nullptr, false);
    ImGui::ClearActiveID();
    ImGui::ClearDragDrop();
}

}  // namespace

void resetEditingState() {
    for (const auto& d : kUnitTools) d.tool()->resetRecord();
    for (const auto& d : kStageTools) d.tool()->resetRecord();
    for (int mode : {0, 1}) controllerOfMode(mode)->resetRecord();
    CtrlData::currentController = controllerOfMode(0);
    CtrlData::pendingController = nullptr;
    CoreData::currentTool = unitTool(UnitToolId::View);
    CoreData::pendingTool = nullptr;
    resetView();
    CoreView::animFrames = -1;
    closePopups();
}
