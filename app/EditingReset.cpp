#include "app/EditingReset.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/CoreData.h"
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
    // The tools' and the controllers' records first: ending a press clears
    // the pick record the shell's gesture points to.
    for (const auto& d : kUnitTools) d.tool()->resetRecord();
    for (const auto& d : kStageTools) d.tool()->resetRecord();
    for (int mode : {0, 1}) controllerOfMode(mode)->resetRecord();
    CoreData::shell = {};
    CoreData::shell.currentController = controllerOfMode(0);
    CoreData::shell.currentTool = unitTool(UnitToolId::View);
    resetView();
    closePopups();
}
