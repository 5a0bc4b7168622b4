/*
 * Gives RenderTool the stage as its scene: buildScene() fills the tracer from the layouts,
 * source() names the state they are in, and the drawSceneX methods draw the same stage with
 * OpenGL. Mouse input goes to the shared view handler.
 */
#include "render/StagRender.h"

#include <imgui.h>

#include "app/EditState.h"
#include "app/StageDraw.h"
#include "document/Stage.h"
#include "render/RenderCanvas.h"
#include "render/RenderScene.h"

void StagRender::buildScene(zq::PathTrace& tracer) {
    groundHeight = 0;
    buildStageScene(tracer.bvh, stage());
    if (ground.visible) ground.point.y = float(groundHeight);
}

RenderSource StagRender::source() const { return RenderSource::ofStage(stageHistory.currentStep, stage()); }

void StagRender::drawSceneModels() { drawStageLit(view, stage(), 1); }

void StagRender::drawSceneDepth() {
    const Stage& s = stage();
    const zq::Pose pose = viewPoseOf(view);
    for (int i = 0; i < s.layouts.count(); ++i) {
        const Layout& layout = s.layouts.data[i];
        // A layout without a unit, merged model or mesh adds no depth and so hides no lines.
        if (!layout.unit || !layout.unit->merged || !layout.unit->merged->mesh) continue;
        const Model& merged = *layout.unit->merged;
        // The instance matrix places the mesh on the stage first, then the view pose takes it into
        // the view.
        drawMeshDepth(*merged.mesh, zq::mulPoseMat(pose, layoutInstanceMatrix(layout, merged)));
    }
}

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

void StagRender::onCursor(const ToolEvent&) { onMouse(1); }

void StagRender::onScroll(const ToolEvent&) { onMouse(1); }
