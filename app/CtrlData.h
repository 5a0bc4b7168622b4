// CtrlData.h - the empty virtual base of the controllers and the main window
// that holds the current and the requested controller (process-wide).
#pragma once

#include "app/CtrlIF.h"

class CtrlData {
public:
    static CtrlIF* currentController;
    static CtrlIF* pendingController;

    virtual ~CtrlData() = default;

    // Unit mode is current, nothing is requested.
    static void initController();
};
