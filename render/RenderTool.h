// RenderTool.h - what the render tools of both modes share: the scene
// rebuild, the canvas in the 3-D view, the outline overlay and the
// post-process of every composed picture.
//
// The scene is keyed to the document state it was built from (RenderSource):
// every frame, before anything else, a document that differs from that state
// (a history move, an import) has the scene built again and the accumulation
// restarted, and line flags that differ have the outline rendered again. A
// picture is saved only while the document is still the one it shows.
//
// Each frame (drawView): the picture taken over from the pass thread is
// shown once the view is still (no view change this frame, no mouse button
// held since the last one) and no pass runs; a view change, a change of the
// display options or the line flags, or a new canvas size renders the
// overlay again and drops the pictures made for the old state; then the
// render core runs. The view shows a grey backdrop, the canvas centred and
// shrunk to fit with the traced picture when one of the canvas size is
// ready, else the live OpenGL preview over the canvas colour, and a thin
// frame around it.
//
// The overlay is the scene's visible edge and grid lines, rendered with
// OpenGL at the canvas size. It is replaced as a whole, never changed in
// place, and every pass takes its own reference at launch, so replacing it
// never waits for a pass. Only passes use it, and no pass starts while the
// view changes: a stale overlay is rendered again in the first frame that
// may launch one. The post-process (vignette, then the outline) runs
// on the pass thread; its vignette weights are this tool's alone.
//
// A mode's render tool derives from this and gives the scene (buildScene),
// the document state it is made from (source), the scene's OpenGL drawing
// (drawSceneModels lit, drawSceneDepth into the depth buffer alone,
// drawSceneLines) and whether the outline takes part (overlayUsed).
#pragma once

#include <functional>
#include <memory>

#include "render/CoreRender.h"
#include "render/RenderPanel.h"
#include "render/RenderSource.h"
#include "zq/FrameBuffer.h"
#include "zq/Texture.h"

class RenderTool : public virtual CoreRender {
public:
    std::shared_ptr<const zq::Mem2<zq::Col4>> overlay;  // outline image, canvas-sized, rows top to bottom
    bool viewMoving = false;          // the view changed and a button has been held since
    zq::FrameBuffer overlayBuffer;    // one sample, canvas-sized
    zq::Mem2<float> vignetteMap;      // post-process weights (pass thread)
    LightPreview lightPreviews[4];     // the lights panel's direction pictures

    // The core's enter, then reset.
    void enter() override;
    // Stops a pass in flight, waits for it and lets the tracer go with its
    // scene: the next enter builds the scene anew, and until then the
    // tracer would hold what the document was (after a new document, the
    // whole old one).
    void leave() override;
    // Rebuilds the tracer's scene under the render lock, then the overlay. A
    // reset in the frame of the enter that built the scene keeps that scene.
    void reset() override;
    void drawView() override;
    // Whether the document is still in the state the scene was built from.
    bool showsDocument() const override { return sceneBuilt && source() == builtFrom; }

    void renderOverlay();
    void onImage(zq::Mem2<zq::Col4>& picture, const PassJob& job) override;
    std::shared_ptr<const zq::Mem2<zq::Col4>> passOverlay() const override { return overlay; }
    void postProcess(zq::Mem2<zq::Col4>& picture, const zq::Mem2<zq::Col4>* lines, float rate);

    // The lights panel of this tool's settings.
    void drawLightsPanel();
    // The side window of a render tool: the mode's panels (mode and view),
    // the render panel, the lights panel, then the mode's option window.
    void drawPanels(const std::function<void()>& modePanels, const std::function<void()>& optionWindow);

protected:
    // Fills the tracer's scene (clear, add, build) and sets groundHeight and
    // the ground's point; the render lock is held.
    virtual void buildScene(zq::PathTrace& tracer) = 0;
    // The document state the scene is built from, as it is now.
    virtual RenderSource source() const = 0;
    // The scene as the view draws it: lit models, then their lines; and the
    // depth of those models alone, which hides the lines of the outline.
    virtual void drawSceneModels() = 0;
    virtual void drawSceneDepth() = 0;
    virtual void drawSceneLines() = 0;
    // Whether a pass's picture gets the outline.
    virtual bool overlayUsed(const PassJob&) const { return true; }

private:
    void dropShown();
    void rebuildScene();
    // Builds the scene again when the document left the state it was built
    // from; true when only the line flags changed (the outline is stale).
    bool followDocument();

    zq::Texture shownTexture;  // `shown` on the GPU
    bool shownUploaded = false;
    bool sceneBuilt = false;   // the scene was built since the last enter
    RenderSource builtFrom;    // the document state of the scene and its outline
    bool overlayStale = true;  // the overlay is not of the current view, canvas and options
};
