#include "unit/UnitView.h"

#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/SceneDraw.h"

void UnitView::drawView() {
    const float offset[2] = {0, 0};
    loadProjection(makeViewCamParam(view), offset, 1, 1, 10000);
    const Unit& u = currentUnit();
    drawUnitFrame(view, u.currentModel(), unitOptions.mirrorMask, false);
    const zq::Mem1<std::shared_ptr<Model>> layers = u.visibleLayers(u.visible);
    drawModels(view, layers, 1);
    drawModelListEdges(view, layers, u.edge, u.grid);
}

void UnitView::onCursor(double, double) { onMouse(unitOptions.rotationLock); }

void UnitView::onScroll(double, double) { onMouse(unitOptions.rotationLock); }
