#include "stage/StagView.h"


void StagView::drawPanel() { drawSidePanel(); }

void StagView::onCursor(const ToolEvent&) { onMouse(shell.stageOptions.rotationLock); }

void StagView::onScroll(const ToolEvent&) { onMouse(shell.stageOptions.rotationLock); }
