#include "stage/StagView.h"

#include "app/MainWindow.h"

void StagView::drawPanel() { drawSidePanel(); }

void StagView::onCursor(double, double) { onMouse(shell.stageOptions.rotationLock); }

void StagView::onScroll(double, double) { onMouse(shell.stageOptions.rotationLock); }
