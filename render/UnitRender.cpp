#include "render/UnitRender.h"

#include <imgui.h>

#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/SceneDraw.h"
#include "render/RenderScene.h"

void UnitRender::buildScene(zq::PathTrace& tracer) {
    Unit& unit = currentUnit();
    groundHeight = unitGroundHeight(unit);
    buildUnitScene(tracer.bvh, unit);
    ground.point.y = float(groundHeight);
}

void UnitRender::drawSceneModels() {
    const Unit& unit = currentUnit();
    drawModels(view, unit.visibleLayers(unit.visible), 1);
}

void UnitRender::drawSceneLines() {
    const Unit& unit = currentUnit();
    if (unit.merged) drawModelEdges(view, unit.merged, unit.edge, unit.grid);
}

unsigned UnitRender::displayFlags() const {
    const Unit& unit = currentUnit();
    return (unit.edge ? 1u : 0u) | (unit.grid ? 2u : 0u);
}

void UnitRender::drawPanel() {
    drawPanels(
        [this] {
            drawModePanel();
            ImGui::Separator();
            drawViewPanel();
        },
        [] { drawOptionWindow(); });
}

void UnitRender::onCursor(double, double) { onMouse(unitOptions.rotationLock); }

void UnitRender::onScroll(double, double) { onMouse(unitOptions.rotationLock); }
