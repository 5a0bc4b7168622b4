// ToolRegistry.h - the tool and controller registries. The View tool sits at
// index 0 of each mode; any other index gives that mode's View tool.
#pragma once

#include "app/CoreIF.h"
#include "app/CtrlIF.h"

CoreIF* unitTool(int i);
CoreIF* stageTool(int i);
// Mode 1 is stage mode; every other value unit mode.
CtrlIF* controllerOfMode(int mode);
// The controller that owns the pending tool when one is requested, else `tool`;
// null for a pointer that belongs to no registry.
CtrlIF* controllerOfTool(CoreIF* tool);

// Replace a registry entry and return the one it held: tests put recording
// tools and controllers in place of the real ones and restore them after.
CoreIF* setUnitTool(int i, CoreIF* tool);
CoreIF* setStageTool(int i, CoreIF* tool);
CtrlIF* setControllerOfMode(int mode, CtrlIF* controller);
