/*
 * Forwards cursor and scroll events alike to onMouse, passing only the rotation lock setting.
 */
#include "unit/UnitView.h"

#include "app/MainWindow.h"

void UnitView::drawPanel() { drawSidePanel(); }

void UnitView::onCursor(const ToolEvent&) { onMouse(unitOptions.rotationLock); }

void UnitView::onScroll(const ToolEvent&) { onMouse(unitOptions.rotationLock); }

void UnitView::commit() { commitFloating(); }
