#include "stage/StagView.h"

#include "app/MainWindow.h"

void StagView::drawPanel() { drawSidePanel(); }

void StagView::onCursor(double, double) { onMouse(stageOptions.rotationLock); }

void StagView::onScroll(double, double) { onMouse(stageOptions.rotationLock); }
