#include "stage/StagView.h"

#include "app/MainWindow.h"

void StagView::onCursor(double, double) { onMouse(stageOptions.rotationLock); }

void StagView::onScroll(double, double) { onMouse(stageOptions.rotationLock); }
