/*
 * Keeps the traced scene, the outline image and the shown picture in step with the document, and
 * draws the canvas. enter() and reset() lead to rebuildScene(), which fills the shared tracer and
 * records the document state in builtFrom. Each drawView() first has followDocument() compare that
 * record with the present state, then discards what is outdated, and only then runs the core and
 * draws. The flags sceneBuilt, overlayStale and shownUploaded carry from frame to frame what is
 * still usable.
 */
#include "render/RenderTool.h"

#include <GL/glew.h>
#include <imgui.h>

#include <mutex>

#include "app/CoreView.h"
#include "app/SceneDraw.h"
#include "app/WindowState.h"
#include "document/RenderWorker.h"
#include "render/RenderCanvas.h"
#include "render/RenderPanel.h"
#include "render/RenderPost.h"
#include "app/Widgets.h"

void RenderTool::enter() {
    CoreRender::enter();
    // Cleared before reset(), since leave() lets it stay true; otherwise the reset could take the
    // scene of the previous visit as still built.
    sceneBuilt = false;
    viewMoving = false;
    reset();
}

void RenderTool::leave() {
    stopRunningPass();
    std::lock_guard<std::mutex> lock(RenderWorker::mutex);
    shared.renderTracer.reset();
}

void RenderTool::reset() {
    CoreRender::reset();
    // The frame that entered the tool may reset it again (the shell compares
    // the display options afresh after a tool change): nothing the scene is
    // made of can have changed before that frame's first drawView.
    const bool keepScene = sceneBuilt && shared.frameCount == 0;
    // With frameCount 0 and the scene built, a second reset keeps it; with frameCount 5, the same
    // call builds it again.
    if (!keepScene) rebuildScene();
    dropShown();
    overlayStale = true;
}

void RenderTool::rebuildScene() {
    stopRunningPass();
    if (!shared.renderTracer) shared.renderTracer = std::make_shared<zq::PathTrace>();
    std::lock_guard<std::mutex> lock(RenderWorker::mutex);
    zq::PathTrace& tracer = *shared.renderTracer;
    buildScene(tracer);
    tracer.resetAccumulation();
    // Recorded in the call that fills the tracer, so later comparisons are against the state the
    // tracer holds.
    builtFrom = source();
    sceneBuilt = true;
}

bool RenderTool::followDocument() {
    const RenderSource now = source();
    if (!now.sameScene(builtFrom)) {
        // As on entry: passes may run again on the scene of the document as
        // it is now (an import stopped them while it changed the document).
        RenderWorker::enabled = true;
        CoreRender::reset();
        rebuildScene();
        dropShown();
        overlayStale = true;
        return false;
    }
    if (now.sameLines(builtFrom)) return false;
    // Taking over the new state makes a line change count once: the next frame finds equal lines
    // and returns false.
    builtFrom = now;
    return true;
}

void RenderTool::dropShown() {
    shown.clear();
    shownFinal = false;
    shownLook = Look();
    shownUploaded = false;
}

void RenderTool::renderOverlay() {
    zq::Mem2<zq::Col4> image = renderOverlayImage(
        overlayBuffer, shell.view, canvasSize, [this] { drawSceneDepth(); }, [this] { drawSceneLines(); });
    overlay = std::make_shared<const zq::Mem2<zq::Col4>>(std::move(image));
}

void RenderTool::drawView() {
    const bool linesChanged = followDocument();
    const bool viewChange = (shell.changeWord & ChangeView) != 0;
    // A drag that pauses with the button down has frames without a view change; the flag stays set
    // through them, so the live preview does not flicker back to a picture.
    if (viewChange)
        viewMoving = true;
    else if (!WindowState::inputWindow().anyButtonHeld())
        viewMoving = false;

    if (!viewChange && newImage && RenderWorker::enabled && !RenderWorker::busy && !viewMoving) {
        showReceived();
        shownUploaded = false;
    }

    const bool sized = overlay && overlay->dims[0] == canvasSize[0] && overlay->dims[1] == canvasSize[1];
    // A missing or wrongly sized overlay counts only while it is not yet marked stale; once
    // marked, the step below renders it anyway and nothing needs dropping again.
    if (viewChange || (shell.changeWord & ChangeOptions) || linesChanged || (!sized && !overlayStale)) {
        overlayStale = true;
        received.clear();
        receivedFinal = false;
        dropShown();
        discardNext = true;
        stopRunningPass();
    }
    // This has to come before the core's drawView(), so that a pass launched there takes the new
    // overlay and not the old one.
    if (overlayStale && !viewChange) {
        renderOverlay();
        overlayStale = false;
    }

    CoreRender::drawView();

    drawViewBackground(makeViewCamParam(shell.view));
    const std::array<int, 4> r = WindowState::getViewRect();
    const int viewSize[2] = {r[2], r[3]};
    const float s = canvasScale(viewSize, canvasSize);
    const float noPan[2] = {0, 0};
    if (shown.dims[0] == canvasSize[0] && shown.dims[1] == canvasSize[1] && hasImage && !viewMoving) {
        if (!shownUploaded) {
            const int size[2] = {shown.dims[0], shown.dims[1]};
            shownTexture.set(shown.data, size, 4);
            shownUploaded = true;
        }
        // Where the picture's alpha is below 1, the blending lets the backdrop drawn above show
        // through.
        setCanvasProjection(canvasSize, noPan, s);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawImageQuad(shownTexture, GL_LINEAR, GL_CLAMP_TO_EDGE);
        glDisable(GL_BLEND);
    } else {
        drawCanvasPreview(shell.view, canvasSize, s, canvasColor, [this] {
            drawSceneModels();
            drawSceneLines();
        });
    }
    // Set for both branches: the preview branch has not set this projection itself, and the frame
    // is drawn in canvas coordinates.
    setCanvasProjection(canvasSize, noPan, s);
    glLineWidth(1);
    glColor3f(0.85f, 0.85f, 0.9f);
    const int rect[4] = {0, 0, canvasSize[0], canvasSize[1]};
    drawCanvasRect(rect, 0.5f, false);
    // A picture taken over or shown here may change what the panel, drawn
    // before, shows: the next frame shows it.
    if (panelBehind()) shell.frameWanted = true;
}

void RenderTool::onImage(zq::Mem2<zq::Col4>& picture, const PassJob& job) {
    // The lines come from the job, not from the overlay member, which may have been replaced since
    // the pass was launched.
    postProcess(picture, overlayUsed(job) ? job.overlay.get() : nullptr, job.vignette);
}

void RenderTool::postProcess(zq::Mem2<zq::Col4>& picture, const zq::Mem2<zq::Col4>* lines, float rate) {
    postProcessPicture(picture, lines, rate, vignetteMap);
}

// The leading :: is needed: inside the class the plain name finds this member, which takes no
// arguments.
void RenderTool::drawLightsPanel() { ::drawLightsPanel(*this, lightPreviews); }

void RenderTool::drawPanels(const std::function<void()>& modePanels, const std::function<void()>& optionWindow) {
    ImGui::Begin("##side", nullptr, 0);
    modePanels();
    ImGui::Separator();
    CoreRender::drawPanel();
    ImGui::End();
    // Beginning a window of the same name again in one frame appends to it, so the lights follow
    // the render panel in the same side window.
    ImGui::Begin("##side", nullptr, 0);
    vspace(3);
    ImGui::Separator();
    vspace(3);
    drawLightsPanel();
    ImGui::End();
    optionWindow();
}
