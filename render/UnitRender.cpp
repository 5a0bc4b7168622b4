/*
 * Gives RenderTool the current unit as its scene and draws that unit with OpenGL for the preview
 * and the outline. The unit's edge and grid flags decide both which lines are drawn and, through
 * displayFlags(), whether a pass's picture gets them.
 */
#include "render/UnitRender.h"

#include <imgui.h>

#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/SceneDraw.h"
#include "render/RenderCanvas.h"
#include "render/RenderScene.h"

void UnitRender::buildScene(zq::PathTrace& tracer) {
    Unit& unit = currentUnit();
    // Set before the ground point below, which is placed at this height.
    groundHeight = unitGroundHeight(unit);
    buildUnitScene(tracer.bvh, unit);
    ground.point.y = float(groundHeight);
}

RenderSource UnitRender::source() const { return RenderSource::ofUnit(unitHistory.currentStep, *unitHistory.current()); }

void UnitRender::drawSceneModels() {
    const Unit& unit = currentUnit();
    drawModels(view, unit.visibleLayers(unit.visible), 1);
}

void UnitRender::drawSceneDepth() {
    const Unit& unit = currentUnit();
    const zq::Pose pose = viewPoseOf(view);
    const zq::Mem1<std::shared_ptr<Model>> layers = unit.visibleLayers(unit.visible);
    for (int i = 0; i < layers.count(); ++i) {
        const std::shared_ptr<Model>& layer = layers.data[i];
        // Empty layers are skipped; the others are placed by their own pose, then by the view's.
        if (layer && layer->mesh) drawMeshDepth(*layer->mesh, zq::mulPoseMat(pose, layer->getPoseMat()));
    }
}

void UnitRender::drawSceneLines() {
    const Unit& unit = currentUnit();
    if (unit.merged) drawModelEdges(view, unit.merged, unit.edge, unit.grid);
}

unsigned UnitRender::displayFlags() const {
    const Unit& unit = currentUnit();
    // Edge is bit 0 and grid bit 1: grid alone gives 2, both give 3. With 0, overlayUsed() is
    // false and onImage() passes no lines.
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

void UnitRender::onCursor(const ToolEvent&) { onMouse(unitOptions.rotationLock); }

void UnitRender::onScroll(const ToolEvent&) { onMouse(unitOptions.rotationLock); }
