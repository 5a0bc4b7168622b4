// ToolRegistry.h - the tool and controller registries. The shell knows tools
// and controllers only through their interfaces: the entry point creates the
// objects and registers them here (registerEditorTools). Until then every
// slot holds a tool or controller that does nothing.
//
// Unit mode has 12 tool slots, stage mode 4; the View tool sits at index 0 of
// each mode, and any other index gives that mode's View tool.
#pragma once

#include "app/CoreIF.h"
#include "app/CtrlIF.h"

constexpr int kUnitToolCount = 12;
constexpr int kStageToolCount = 4;

CoreIF* unitTool(int i);
CoreIF* stageTool(int i);
// Mode 1 is stage mode; every other value unit mode.
CtrlIF* controllerOfMode(int mode);
// The controller that owns the pending tool when one is requested, else `tool`;
// null for a pointer that belongs to no registry.
CtrlIF* controllerOfTool(CoreIF* tool);

// Replace a registry entry and return the one it held. The entry point fills
// the registries at start; tests put recording tools and controllers in place
// of the real ones and restore them after. Out-of-range slots are ignored
// (and return null).
CoreIF* setUnitTool(int i, CoreIF* tool);
CoreIF* setStageTool(int i, CoreIF* tool);
CtrlIF* setControllerOfMode(int mode, CtrlIF* controller);
