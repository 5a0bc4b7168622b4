#include "app/CtrlData.h"

#include "app/ToolRegistry.h"

CtrlIF* CtrlData::currentController = nullptr;
CtrlIF* CtrlData::pendingController = nullptr;

void CtrlData::initController() {
    currentController = controllerOfMode(0);
    pendingController = nullptr;
}
