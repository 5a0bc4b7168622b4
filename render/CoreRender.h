// CoreRender.h - the render core shared by the render tools of both modes.
//
// Holds one tool's render settings (canvas size and colour, ground plane,
// ambient light, up to two directional lights, vignette rate), draws the
// render panel that edits them (progress, "save png", canvas, ground,
// vignette), and drives the one process-wide path tracer. Each frame without
// a view change and without a pass in flight, drawView hands the view and the
// settings to the tracer, takes over the picture the last pass composed, and
// launches the next pass on the background pass thread. A pass holds the
// render lock (RenderWorker::mutex) from start to end, composes the picture
// over the canvas colour and gives it to the tool's onImage before handing it
// over.
//
// Threads: everything here runs on the main thread except workerMain,
// passJob and onImage. What a pass needs of the main thread's state (canvas
// colour, vignette, whether a mouse button is held, the tool's display flags
// and outline overlay, the tool generation) is copied into its PassJob at
// launch; the frame count, the marks the hand-over compares and the progress
// the panel shows are atomic. The main thread writes the tracer only in
// frames that see RenderWorker::busy false; the pass thread writes the
// picture and the marks before it clears busy. Passes run at a lower
// priority than the editor's own threads.
//
// Every enter and reset starts a new generation; a picture composed by a pass
// launched in an older one (a late pass of a tool that was left, or of a
// scene since rebuilt) is never taken over. discardNext is cleared by the
// launch that follows it, so a discard raised after a launch always drops
// that pass's picture. A pass that finds rendering disabled when it gets the
// lock (a document was opened after it was launched) does nothing. A view
// change stops the pass in flight (stopRunningPass): the picture it would
// make is dropped anyway, and the cores go back to the moving view and to
// the pass of the new view.
//
// The editor draws only when something changes: a pass that composed a
// picture asks the loop for one frame (zq::BaseWindow::requestFrame) as it
// ends, and that frame takes the picture over and launches the next pass;
// drawView asks for one more while a picture waits to be taken over or shown
// and no working pass will ask. A view change asks for the frame that
// launches the pass of the new view (frameWanted). The render panel is drawn
// before the view, so a frame whose view drawing changed what the panel
// shows (the progress, whether "save png" may save: the picture that
// completes the render is shown there) asks for one more frame
// (panelBehind), which shows all of it. A converged, shown
// picture lets the loop go quiet, a mouse button held or not: a pass hands
// over nothing that would show the same pixels as the last picture.
//
// "save png" saves the picture on display only when it is the converged
// picture of the current settings and document at the canvas size: the
// pass records whether its picture was composed from a converged
// accumulation and the look it was composed with (Look), and both travel
// with the picture to `shown`. A pass launched after the look changed
// composes a picture even when the accumulation has converged, so the
// picture on display always comes to show the settings as they are.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/CoreData.h"
#include "render/PathTrace.h"
#include "zq/Mem.h"

class CoreRender : public virtual CoreData, public virtual CoreIF {
public:
    // One directional light of the settings. The head is laid out as the
    // tracer's ambient light, so one light row edits either.
    struct LightData : zq::PathTrace::AmbLight {
        int pitch = 20;  // degrees
        int yaw = 20;    // degrees
        LightData();
    };

    // What a composed picture shows beyond its accumulation: the colours,
    // strengths, angles and vignette of the settings, the tool's display
    // flags and its outline overlay.
    struct Look {
        std::vector<std::uint32_t> values;  // bits of the numbers
        std::shared_ptr<const zq::Mem2<zq::Col4>> overlay;
        bool operator==(const Look& o) const { return values == o.values && overlay == o.overlay; }
    };

    // What a pass takes with it when it is launched.
    struct PassJob {
        CoreRender* owner = nullptr;
        unsigned generation = 0;
        float canvasColor[4] = {0, 0, 0, 0};
        float vignette = 0;
        bool buttonHeld = false;    // a mouse button was held on the main window
        bool recompose = false;     // the look changed: compose even when converged
        bool repeatsLast = false;   // converged, and composed last in this look: nothing to compose
        unsigned displayFlags = 0;  // the tool's displayFlags()
        std::shared_ptr<const zq::Mem2<zq::Col4>> overlay;  // the tool's passOverlay()
        Look look;                  // the look of the settings at launch
    };

    zq::Mem2<zq::Col4> received;  // last picture taken over from the pass thread
    zq::Mem2<zq::Col4> shown;     // picture on display, and the one saved
    bool hasImage = false;        // the current accumulation has produced a picture
    float vignette = 0;           // 0..1
    bool newImage = false;        // received holds a picture not yet shown
    std::atomic<bool> discardNext{false};  // the next picture taken over is dropped
    float canvasColor[4];
    int canvasSize[2] = {640, 480};
    int groundHeight = 0;
    zq::PathTrace::Ground ground;
    zq::PathTrace::AmbLight ambient;
    zq::Mem1<LightData> lights;
    bool receivedFinal = false;  // received is a converged picture
    bool shownFinal = false;     // shown is a converged picture
    Look receivedLook;           // the look received was composed with
    Look shownLook;              // the look shown was composed with

    // Canvas size presets of the panel's combo, width x height.
    static constexpr int kCanvasPresets[4][2] = {{256, 256}, {320, 240}, {512, 512}, {640, 480}};
    static constexpr int kCanvasMin = 64, kCanvasMax = 1024;

    // What both render tools, their panels and the pass thread share: one
    // record for the process. The canvas combo's entry is a setting and the
    // ground colour picker's backup the panel's; the rest is the tracer and
    // the hand-over of its pictures.
    struct Shared {
        int canvasPreset = 3;                                   // the combo's entry: 0..3 a preset, 4 custom
        std::array<float, 4> groundColorBackup = {1, 1, 1, 1};  // ground colour when its picker opened
        std::atomic<float> tracerProgress{0.0f};      // the tracer's progress, as last seen between or after passes
        std::shared_ptr<zq::PathTrace> renderTracer;  // made by the first enter
        zq::Mem2<zq::Col4> composedImage;             // picture of the last composing pass
        unsigned composedGeneration = 0;              // generation of the pass that composed it
        bool composedFinal = false;                   // composedImage is a converged picture
        Look composedLook;                            // the look composedImage was composed with
        std::atomic<bool> imageReady{false};          // composedImage not yet taken over
        std::atomic<int> frameCount{0};               // drawView calls since the last enter
        int restartMark = 0;                          // frameCount of the last view-change frame
        std::atomic<int> finishMark{0};               // frameCount when the last pass ended
        unsigned generation = 0;                      // raised by every enter
        bool launchWorks = false;                     // the last pass launched renders or recomposes
    };
    static Shared shared;

    CoreRender();
    ~CoreRender() override;

    void enter() override;
    void reset() override;
    // The panel as at start-up: the open ground colour picker's colour. The
    // settings (canvas, ground, lights, vignette) and the canvas combo's
    // entry are kept: they are what the user chose, not a gesture.
    void resetRecord() override;
    void drawView() override;
    // The render panel in the side window "##side".
    void drawPanel() override;
    void drawGroundRow(zq::PathTrace::Ground& g);
    // Asks for a path ("save png", "model.png" in the current directory) and
    // writes the picture; a failed write shows "save error", the file and
    // why (WriteMessage.h). False when
    // cancelled, failed, or the picture is empty.
    static bool savePng(const zq::Mem2<zq::Col4>& picture);
    // Whether "save png" may save `shown`: the converged picture of the
    // current settings and document, at the canvas size.
    bool canSave() const;
    // Whether the render panel drawn in this frame shows less than is now
    // so: its "save png" state changed after it was drawn, or its progress
    // did and no pass in flight will ask for the frame that shows it.
    bool panelBehind() const;
    // Whether the tool's scene is still that of the document as it is now.
    virtual bool showsDocument() const { return true; }
    // The look of the settings and the tool's display as they are now.
    Look currentLook() const;
    // The tool's hand-over: shown := received, under the render lock.
    void showReceived();
    // Ends the pass in flight early (its picture would be dropped): a view
    // change, a new canvas or overlay, a scene rebuild.
    static void stopRunningPass();

    // Post-process hook: the composed picture, rewritten in place, on the pass
    // thread under the render lock. Reads the job, never the tool's live state.
    virtual void onImage(zq::Mem2<zq::Col4>& picture, const PassJob& job);
    // Flags of the tool's display that onImage needs, read at launch on the
    // main thread (the unit tool passes its edge and grid flags).
    virtual unsigned displayFlags() const { return 0; }
    // The outline overlay a pass hands to onImage, read at launch on the main
    // thread; the tool replaces its overlay, never changes it in place.
    virtual std::shared_ptr<const zq::Mem2<zq::Col4>> passOverlay() const { return nullptr; }

    // The tracer's point lights for these settings under the current view.
    zq::Mem1<zq::PathTrace::PntLight> makePointLights() const;
    static zq::Mem1<zq::PathTrace::PntLight> makePointLights(const zq::Mem1<LightData>& lights, const zq::Quat& rot,
                                                             const zq::Vec3& pos);

    // Body of a pass on the pass thread: takes the render lock, runs the job
    // unless rendering was disabled meanwhile, clears busy.
    static void workerMain(const PassJob& job);
    // One pass and, when it did work, a button is held or the job asks for
    // one, the picture.
    void passJob(const PassJob& job);

    // Blocks until no pass is pending or running.
    static void waitIdle();
    // Program end: stops rendering, lets a running pass end and joins the
    // pass thread. Also run when the program's statics are destroyed.
    static void shutdown();

private:
    void pushSettings(zq::PathTrace& tracer);
    void takeOver();
    void launch();

    Look launchedLook;        // the look of the last pass launched
    // What the panel showed, and the frame (frameCount) it was drawn for.
    float panelProgress = 0;
    bool panelReady = false;
    int panelFrame = -1;
};

// Clamps a typed canvas size to 64 .. 1024 in each direction.
void clampCanvasSize(int size[2]);
