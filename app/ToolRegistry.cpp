#include "app/ToolRegistry.h"

#include <array>
#include <utility>

#include "app/CoreData.h"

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

// What an empty slot holds, so that the shell never calls through null.
CoreIF noTool;
CtrlIF noController;

template <std::size_t N>
std::array<CoreIF*, N> emptySlots() {
    std::array<CoreIF*, N> slots;
    slots.fill(&noTool);
    return slots;
}

std::array<CoreIF*, kUnitToolCount> unitTools = emptySlots<kUnitToolCount>();
std::array<CoreIF*, kStageToolCount> stageTools = emptySlots<kStageToolCount>();
CtrlIF* controllers[2] = {&noController, &noController};

CoreIF* orNoTool(CoreIF* t) { return t ? t : &noTool; }

}  // namespace

CoreIF* unitTool(UnitToolId id) {
    const int i = int(id);
    return unitTools[(i >= 0 && i < kUnitToolCount) ? i : 0];
}

CoreIF* stageTool(StageToolId id) {
    const int i = int(id);
    return stageTools[(i >= 0 && i < kStageToolCount) ? i : 0];
}

CtrlIF* controllerOfMode(int mode) { return controllers[mode == 1 ? 1 : 0]; }

CtrlIF* controllerOfTool(CoreIF* tool) {
    CoreIF* t = CoreData::pendingTool ? CoreData::pendingTool : tool;
    if (!t || t == &noTool) return nullptr;
    for (CoreIF* u : unitTools)
        if (u == t) return controllers[0];
    for (CoreIF* s : stageTools)
        if (s == t) return controllers[1];
    return nullptr;
}

CoreIF* setUnitTool(UnitToolId id, CoreIF* tool) {
    const int i = int(id);
    if (i < 0 || i >= kUnitToolCount) return nullptr;
    return std::exchange(unitTools[i], orNoTool(tool));
}

CoreIF* setStageTool(StageToolId id, CoreIF* tool) {
    const int i = int(id);
    if (i < 0 || i >= kStageToolCount) return nullptr;
    return std::exchange(stageTools[i], orNoTool(tool));
}

CtrlIF* setControllerOfMode(int mode, CtrlIF* controller) {
    if (mode != 0 && mode != 1) return nullptr;
    return std::exchange(controllers[mode], controller ? controller : &noController);
}
