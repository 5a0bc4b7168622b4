#include "render/StagRender.h"

#include <imgui.h>

#include "app/StageDraw.h"
#include "document/Stage.h"
#include "render/RenderScene.h"

void StagRender::buildScene(zq::PathTrace& tracer) {
    groundHeight = 0;
    buildStageScene(tracer.bvh, stage());
    if (ground.visible) ground.point.y = float(groundHeight);
}

void StagRender::drawSceneModels() { drawStageLit(view, stage(), 1); }

void StagRender::drawSceneLines() { drawStageEdges(view, stage()); }

void StagRender::drawPanel() {
    drawPanels(
        [this] {
            drawModePanel();
            ImGui::Separator();
            drawViewPanel();
        },
        [this] { drawOptionWindow(); });
}

void StagRender::onCursor(double, double) { onMouse(1); }

void StagRender::onScroll(double, double) { onMouse(1); }
