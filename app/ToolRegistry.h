// ToolRegistry.h - the tool and controller registries and each mode's table
// of tools. The shell knows tools and controllers only through their
// interfaces: the entry point creates the objects and registers them here
// (registerEditorTools). Until then every slot holds a tool or controller
// that does nothing.
//
// The slots of each mode are named by UnitToolId and StageToolId (Count ends
// each list and is no tool); the View tool sits in slot 0 of each mode, and a
// value outside the table gives that mode's View tool.
#pragma once

#include <iterator>

#include "app/CoreIF.h"
#include "app/ToolEvent.h"
#include "app/CtrlIF.h"
#include "app/ToolDescriptor.h"

enum class UnitToolId { View, Layer, Render, Block, Cut, Prim, Pen, Draw, Fill, Select, Ref, Bone, Count };
enum class StageToolId { View, Add, Move, Render, Count };

constexpr int kUnitToolCount = int(UnitToolId::Count);
constexpr int kStageToolCount = int(StageToolId::Count);

CoreIF* unitTool(UnitToolId id);
CoreIF* stageTool(StageToolId id);
inline CoreIF* toolInSlot(UnitToolId id) { return unitTool(id); }
inline CoreIF* toolInSlot(StageToolId id) { return stageTool(id); }

// One row per slot, in slot order; a row with a button place is drawn there
// in its mode panel.
inline constexpr ToolDescriptor<UnitToolId> kUnitTools[] = {
    {UnitToolId::View, "view", "F", nullptr, {}},
    {UnitToolId::Layer, "layer", nullptr, nullptr, {}},
    {UnitToolId::Render, "render", nullptr, "uedit_8", {2, 1, 11, true}},
    {UnitToolId::Block, "block", "A", "uedit_0", {0, 0, 4}},
    {UnitToolId::Cut, "cut", "S", "uedit_1", {0, 1, 11}},
    {UnitToolId::Prim, "prim", "D", "uedit_2", {0, 2, 11}},
    {UnitToolId::Pen, "pen", "Z", "uedit_3", {1, 0, 4}},
    {UnitToolId::Draw, "draw", "X", "uedit_4", {1, 1, 11}},
    {UnitToolId::Fill, "fill", "C", "uedit_5", {1, 2, 11}},
    {UnitToolId::Select, "select", "V", "uedit_6", {1, 3, 14}},
    {UnitToolId::Ref, "reference", nullptr, nullptr, {}},
    {UnitToolId::Bone, "bone", nullptr, "uedit_7", {2, 0, 4, true}},
};
inline constexpr ToolDescriptor<StageToolId> kStageTools[] = {
    {StageToolId::View, "view", "F", nullptr, {}},
    {StageToolId::Add, "layout", "A", "sedit_0", {0, 0, 14}},
    {StageToolId::Move, "move", "S", "sedit_2", {}},
    {StageToolId::Render, "render", nullptr, "sedit_1", {0, 1, 21}},
};

static_assert(int(std::size(kUnitTools)) == kUnitToolCount && int(std::size(kStageTools)) == kStageToolCount,
              "one row per slot");

constexpr const ToolDescriptor<UnitToolId>& describe(UnitToolId id) { return kUnitTools[int(id)]; }
constexpr const ToolDescriptor<StageToolId>& describe(StageToolId id) { return kStageTools[int(id)]; }

// Mode 1 is stage mode; every other value unit mode.
CtrlIF* controllerOfMode(int mode);
// The controller that owns the pending tool when one is requested, else `tool`;
// null for a pointer that belongs to no registry.
CtrlIF* controllerOfTool(CoreIF* tool);

// Replace a registry entry and return the one it held. The entry point fills
// the registries at start; tests put recording tools and controllers in place
// of the real ones and restore them after. Slots outside the table are
// ignored (and return null).
CoreIF* setUnitTool(UnitToolId id, CoreIF* tool);
CoreIF* setStageTool(StageToolId id, CoreIF* tool);
CtrlIF* setControllerOfMode(int mode, CtrlIF* controller);
