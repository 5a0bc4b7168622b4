#include "unit/UnitView.h"


void UnitView::drawPanel() { drawSidePanel(); }

void UnitView::onCursor(const ToolEvent&) { onMouse(shell.unitOptions.rotationLock); }

void UnitView::onScroll(const ToolEvent&) { onMouse(shell.unitOptions.rotationLock); }

void UnitView::commit() { commitFloating(); }
