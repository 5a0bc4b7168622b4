/*
 * Makes the mode 0 controller current and clears any requested switch.
 */
#include "app/CtrlData.h"

#include "app/CoreData.h"
#include "app/ToolRegistry.h"

void CtrlData::initController() {
    CoreData::shell.currentController = controllerOfMode(0);
    CoreData::shell.pendingController = nullptr;
}
