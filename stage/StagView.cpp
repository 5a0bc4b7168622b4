/*
 * Cursor and scroll events share one handler, which gets the rotation lock's current value.
 */
#include "stage/StagView.h"

#include "app/MainWindow.h"

void StagView::drawPanel() { drawSidePanel(); }

void StagView::onCursor(const ToolEvent&) { onMouse(stageOptions.rotationLock); }

void StagView::onScroll(const ToolEvent&) { onMouse(stageOptions.rotationLock); }
