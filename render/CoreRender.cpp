#include "render/CoreRender.h"

#include "app/CoreView.h"
#include "app/MainWindow.h"
#include "document/RenderWorker.h"
#include "render/PassThread.h"
#include "zq/Pose.h"
#include "zq/Quat.h"

std::shared_ptr<zq::PathTrace> CoreRender::renderTracer;
zq::Mem2<zq::Col4> CoreRender::composedImage;
unsigned CoreRender::composedGeneration = 0;
std::atomic<bool> CoreRender::imageReady{false};
std::atomic<int> CoreRender::frameCount{0};
int CoreRender::restartMark = 0;
std::atomic<int> CoreRender::finishMark{0};
unsigned CoreRender::generation = 0;

namespace {

// The pass thread, made on the first launch. Being a function-local static it
// is destroyed before the tools and the tracer it works for: rendering is
// stopped (a pass already posted then does nothing) and the worker joined.
struct PassThreadOwner {
    PassThread thread;
    ~PassThreadOwner() { RenderWorker::stopRendering(); }
};

PassThread& passThread() {
    static PassThreadOwner owner;
    return owner.thread;
}

// White as the settings make it: HSV (0, 0, 1) in bytes, over 255.
float whiteChannel() {
    zq::Col3 c{};
    zq::hsvToRgb(zq::Vec3(0, 0, 1), c);
    return c.r / 255.0f;
}

bool anyButtonHeld() {
    const MainWindow& w = MainWindow::instance();
    return w.mouseLeft.action != 0 || w.mouseRight.action != 0 || w.mouseMiddle.action != 0;
}

}  // namespace

CoreRender::LightData::LightData() {
    on = true;
    color = {1, 1, 1, 1};
    intensity = 0.5f;
    shadow = 1.0f;
}

CoreRender::CoreRender() {
    const float white = whiteChannel();
    canvasColor[0] = canvasColor[1] = canvasColor[2] = white;
    canvasColor[3] = 128 / 255.0f;
    ground.visible = true;
    ground.point = zq::Vec3(0, 0, 0);
    ground.normal = zq::Vec3(0, 1, 0);
    ground.material = zq::Material{white, white, white, 1, {0, 0, 0, 0, 0}};
    ambient.on = true;
    ambient.color = {white, white, white, 1};
    ambient.intensity = 0.5f;
    ambient.shadow = 0.8f;
    const LightData first;
    lights.append(&first, 1);
}

CoreRender::~CoreRender() {
    lights.clear();
    shown.clear();
    received.clear();
}

void CoreRender::enter() {
    if (!renderTracer) renderTracer = std::make_shared<zq::PathTrace>();
    RenderWorker::enabled = true;
    hasImage = false;
    newImage = false;
    discardNext = false;
    imageReady = false;
    frameCount = 0;
    restartMark = 0;
    finishMark = 0;
    shown.clear();
    ++generation;
}

void CoreRender::reset() {
    hasImage = false;
    newImage = false;
    discardNext = false;
    imageReady = false;
    // A pass still running works on the scene about to be rebuilt.
    ++generation;
}

void CoreRender::drawView() {
    const int frame = ++frameCount;
    // Passes are launched and their pictures taken over by frames.
    if (RenderWorker::enabled) frameWanted = true;
    if (changeWord & ChangeView) {
        newImage = false;
        restartMark = frame;
        return;
    }
    if (!RenderWorker::enabled || RenderWorker::busy) return;
    if (!renderTracer) return;  // no render tool entered yet
    zq::PathTrace& tracer = *renderTracer;
    pushSettings(tracer);
    if (tracer.progress() == 0.0f) hasImage = false;
    takeOver();
    launch();
}

void CoreRender::pushSettings(zq::PathTrace& tracer) {
    tracer.setCamera(makeViewCamParam(view, canvasSize), viewPoseOf(view));

    const zq::PathTrace::Ground& old = tracer.ground;
    bool restart = ground.visible != old.visible;
    if (ground.visible && old.visible)
        restart = !zq::cmpVec(ground.normal, old.normal, 1e-6) || !zq::cmpVec(ground.point, old.point, 1e-6) ||
                  !zq::cmpMaterial(ground.material, old.material, 1e-6);
    if (restart) tracer.resetAccumulation();
    tracer.ground = ground;

    tracer.ambient = ambient;
    tracer.wanted[0] = 300;
    if (!ambient.on) {
        tracer.done[0] = 0;
        tracer.wanted[0] = 0;
    }
    tracer.setLights(makePointLights(), 9);
}

void CoreRender::takeOver() {
    if (!imageReady) return;
    imageReady = false;
    if (composedGeneration != generation) return;  // a late pass of a tool since left or reset
    if (finishMark >= restartMark) {
        received = composedImage;
        newImage = true;
        hasImage = true;
    }
    if (discardNext) received.clear();
}

void CoreRender::launch() {
    if (!RenderWorker::enabled || RenderWorker::busy) return;
    PassJob job;
    job.owner = this;
    job.generation = generation;
    for (int k = 0; k < 4; ++k) job.canvasColor[k] = canvasColor[k];
    job.vignette = vignette;
    job.buttonHeld = anyButtonHeld();
    job.displayFlags = displayFlags();
    // Whatever the tool changed before this launch is in the new pass.
    discardNext = false;
    RenderWorker::busy = true;
    passThread().post([job] { workerMain(job); });
}

void CoreRender::workerMain(const PassJob& job) {
    std::lock_guard<std::mutex> lock(RenderWorker::mutex);
    RenderWorker::busy = true;
    struct ClearBusy {
        ~ClearBusy() { RenderWorker::busy = false; }
    } clearBusy;  // before the unlock, also when the pass throws
    if (RenderWorker::enabled && job.owner) job.owner->passJob(job);
}

void CoreRender::passJob(const PassJob& job) {
    zq::PathTrace* tracer = renderTracer.get();
    if (!tracer) return;
    const bool worked = tracer->renderPass();
    if (!worked && !job.buttonHeld) {
        finishMark = frameCount.load();
        return;
    }
    tracer->toImage(composedImage, job.canvasColor);
    onImage(composedImage, job);
    composedGeneration = job.generation;
    imageReady = true;
    finishMark = frameCount.load();
}

void CoreRender::onImage(zq::Mem2<zq::Col4>&, const PassJob&) {}

zq::Mem1<zq::PathTrace::PntLight> CoreRender::makePointLights() const {
    return makePointLights(lights, view.rot, view.pos);
}

zq::Mem1<zq::PathTrace::PntLight> CoreRender::makePointLights(const zq::Mem1<LightData>& lights, const zq::Quat& rot,
                                                              const zq::Vec3& pos) {
    const zq::Quat qc = zq::unitQuat(zq::Quat{-rot.x, -rot.y, -rot.z, rot.w});
    // The world point the view maps to (0, 0, z): the centre the lights turn about.
    const zq::Vec3 c = zq::scaleVec(zq::rotVec(qc, zq::Vec3(pos.x, pos.y, 0)), -1.0);
    zq::Mem1<zq::PathTrace::PntLight> out;
    for (int i = 0; i < lights.count(); ++i) {
        const LightData& l = lights.data[i];
        const float yaw = -float(l.yaw) * 3.1415927f / 180.0f;
        const float pitch = -float(l.pitch) * 3.1415927f / 180.0f;
        const zq::Quat qL = zq::unitQuat(zq::mulQuat(zq::quatRotY(yaw), zq::quatRotX(pitch)));
        const zq::Pose lightPose{zq::mulQuat(qc, qL), c};
        zq::PathTrace::PntLight p;
        p.on = true;
        p.color = l.color;
        p.intensity = l.intensity;
        p.shadow = l.shadow;
        p.position = zq::mulPoseVec(lightPose, zq::Vec3(0, 0, -1200));
        out.append(&p, 1);
    }
    return out;
}

void CoreRender::waitIdle() { passThread().waitIdle(); }

void CoreRender::shutdown() {
    RenderWorker::stopRendering();
    passThread().shutdown();
}
