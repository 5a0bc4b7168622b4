// CtrlData.h - the empty virtual base of the controllers and the main window.
// The current and the requested controller are the shell's
// (CoreData::shell.currentController, pendingController).
#pragma once

#include "app/CtrlIF.h"

class CtrlData {
public:
    virtual ~CtrlData() = default;

    // Unit mode is current, nothing is requested.
    static void initController();
};
