/*
 * Keeps one record of the object in each tool slot and the controller of each mode. Lookups always
 * give an object to call, since an empty slot holds a null object; setters swap an entry and hand
 * back the former one, so a caller can restore it. The registry never deletes an entry, so a
 * registered object must live until it is replaced.
 */
#include "app/ToolRegistry.h"

#include <array>
#include <utility>

#include "app/CoreData.h"

// describe() indexes a table by slot number, so two swapped rows would describe the wrong tools;
// this stops the build instead.
static_assert(
    [] {
        for (int i = 0; i < kUnitToolCount; ++i)
            if (int(kUnitTools[i].slot) != i) return false;
        for (int i = 0; i < kStageToolCount; ++i)
            if (int(kStageTools[i].slot) != i) return false;
        return true;
    }(),
    "each table row sits at its own slot");

namespace {

// The registries, one record: each mode's tools by slot and the two
// controllers. An empty slot holds the null tool or controller, so that the
// shell never calls through null.
struct Registry {
    CoreIF noTool;
    CtrlIF noController;
    std::array<CoreIF*, kUnitToolCount> unitTools;
    std::array<CoreIF*, kStageToolCount> stageTools;
    std::array<CtrlIF*, 2> controllers;

    Registry() {
        unitTools.fill(&noTool);
        stageTools.fill(&noTool);
        controllers.fill(&noController);
    }
    // A copy's arrays would still point at the null objects inside the original.
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
};
Registry registry;

CoreIF* orNoTool(CoreIF* t) { return t ? t : &registry.noTool; }

}  // namespace

CoreIF* unitTool(UnitToolId id) {
    const int i = int(id);
    return registry.unitTools[(i >= 0 && i < kUnitToolCount) ? i : 0];
}

CoreIF* stageTool(StageToolId id) {
    const int i = int(id);
    return registry.stageTools[(i >= 0 && i < kStageToolCount) ? i : 0];
}

CtrlIF* controllerOfMode(int mode) { return registry.controllers[mode == 1 ? 1 : 0]; }

// A pending tool takes precedence over the argument. The null tool is turned away before the
// search, because it may fill slots of both modes and would match the first empty unit slot. Unit
// slots are searched first, so a tool registered in both modes gets the unit controller.
CtrlIF* controllerOfTool(CoreIF* tool) {
    CoreIF* t = CoreData::shell.pendingTool ? CoreData::shell.pendingTool : tool;
    if (!t || t == &registry.noTool) return nullptr;
    for (CoreIF* u : registry.unitTools)
        if (u == t) return registry.controllers[0];
    for (CoreIF* s : registry.stageTools)
        if (s == t) return registry.controllers[1];
    return nullptr;
}

CoreIF* setUnitTool(UnitToolId id, CoreIF* tool) {
    const int i = int(id);
    if (i < 0 || i >= kUnitToolCount) return nullptr;
    return std::exchange(registry.unitTools[i], orNoTool(tool));
}

CoreIF* setStageTool(StageToolId id, CoreIF* tool) {
    const int i = int(id);
    if (i < 0 || i >= kStageToolCount) return nullptr;
    return std::exchange(registry.stageTools[i], orNoTool(tool));
}

// Stricter than controllerOfMode: mode 2 reads as unit mode there but changes nothing here.
CtrlIF* setControllerOfMode(int mode, CtrlIF* controller) {
    if (mode != 0 && mode != 1) return nullptr;
    return std::exchange(registry.controllers[mode], controller ? controller : &registry.noController);
}
