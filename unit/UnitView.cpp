#include "unit/UnitView.h"

#include "app/MainWindow.h"

void UnitView::drawPanel() { drawSidePanel(); }

void UnitView::onCursor(double, double) { onMouse(shell.unitOptions.rotationLock); }

void UnitView::onScroll(double, double) { onMouse(shell.unitOptions.rotationLock); }

void UnitView::commit() { commitFloating(); }
