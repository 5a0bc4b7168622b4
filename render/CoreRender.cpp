#include "render/CoreRender.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "app/CoreView.h"
#include "app/FileDialog.h"
#include "app/NumberField.h"
#include "app/SystemInfo.h"
#include "app/Widgets.h"
#include "app/WindowState.h"
#include "app/WriteMessage.h"
#include "document/RenderWorker.h"
#include "render/PassThread.h"
#include "render/RenderPanel.h"
#include "render/RenderPng.h"
#include "zq/Pose.h"
#include "zq/Quat.h"

CoreRender::Shared CoreRender::shared;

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

// Passes run below the editor's priority: the main thread, the GL driver and
// the display server take a core whenever they need one, and the passes keep
// every core the editor leaves idle. The pass thread lowers its own priority
// before its first pass; the OpenMP threads it then starts inherit it.
constexpr int kPassNice = 10;

void yieldToTheEditor() {
#ifdef __linux__
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kPassNice);
#endif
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
    if (!shared.renderTracer) shared.renderTracer = std::make_shared<zq::PathTrace>();
    RenderWorker::enabled = true;
    hasImage = false;
    newImage = false;
    discardNext = false;
    shared.imageReady = false;
    shared.frameCount = 0;
    shared.restartMark = 0;
    shared.finishMark = 0;
    shown.clear();
    shownFinal = false;
    receivedFinal = false;
    shared.launchWorks = false;
    ++shared.generation;
}

void CoreRender::reset() {
    hasImage = false;
    newImage = false;
    discardNext = false;
    shared.imageReady = false;
    // A pass still running works on the scene about to be rebuilt.
    ++shared.generation;
}

void CoreRender::resetRecord() { shared.groundColorBackup = Shared().groundColorBackup; }

void CoreRender::drawView() {
    const int frame = ++shared.frameCount;
    if (shell.changeWord & ChangeView) {
        newImage = false;
        shared.restartMark = frame;
        stopRunningPass();
        // The first still frame launches the pass of the new view.
        if (RenderWorker::enabled) shell.frameWanted = true;
        return;
    }
    if (!RenderWorker::enabled) return;
    if (!RenderWorker::busy && shared.renderTracer) {
        zq::PathTrace& tracer = *shared.renderTracer;
        pushSettings(tracer);
        const float progress = tracer.progress();
        shared.tracerProgress = progress;
        if (progress == 0.0f) hasImage = false;
        takeOver();
        launch();
    }
    // A picture on its way to the screen needs one more frame, unless the
    // pass in flight will ask for it when it hands over its own.
    const bool passWillAsk = RenderWorker::busy && shared.launchWorks;
    if (shared.imageReady || (newImage && !passWillAsk)) zq::BaseWindow::requestFrame();
}

void CoreRender::pushSettings(zq::PathTrace& tracer) {
    tracer.setCamera(makeViewCamParam(shell.view, canvasSize), viewPoseOf(shell.view));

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
    if (!shared.imageReady) return;
    shared.imageReady = false;
    if (shared.composedGeneration != shared.generation) return;  // a late pass of a tool since left or reset
    if (shared.finishMark >= shared.restartMark) {
        received = shared.composedImage;
        receivedFinal = shared.composedFinal;
        receivedLook = shared.composedLook;
        newImage = true;
        hasImage = true;
    }
    if (discardNext) {
        received.clear();
        receivedFinal = false;
        receivedLook = Look();
    }
}

void CoreRender::showReceived() {
    std::lock_guard<std::mutex> lock(RenderWorker::mutex);
    shown = received;
    shownFinal = receivedFinal && shown.count() > 0;
    shownLook = receivedLook;
    newImage = false;
}

void CoreRender::launch() {
    if (!RenderWorker::enabled || RenderWorker::busy) return;
    PassJob job;
    job.owner = this;
    job.generation = shared.generation;
    for (int k = 0; k < 4; ++k) job.canvasColor[k] = canvasColor[k];
    job.vignette = vignette;
    job.buttonHeld = WindowState::inputWindow().anyButtonHeld();
    job.displayFlags = displayFlags();
    job.overlay = passOverlay();
    job.look = currentLook();
    job.recompose = !(job.look == launchedLook);
    launchedLook = job.look;
    // A converged accumulation composed last in the same look (which holds
    // everything composing adds) would give the last picture's pixels again:
    // such a pass hands nothing over, a button held or not, and so asks for
    // no frame that would launch the next one. (The last picture's record is
    // the pass thread's, complete before busy was cleared.)
    const bool converged = shared.renderTracer->progress() >= 1.0f;
    job.repeatsLast = converged && shared.composedFinal && shared.composedGeneration == job.generation &&
                      shared.composedLook == job.look;
    shared.launchWorks = !job.repeatsLast && (job.buttonHeld || job.recompose || !converged);
    shared.renderTracer->stopPass = false;
    // Whatever the tool changed before this launch is in the new pass.
    discardNext = false;
    RenderWorker::busy = true;
    passThread().post([job] { workerMain(job); });
}

void CoreRender::stopRunningPass() {
    if (RenderWorker::busy && shared.renderTracer) shared.renderTracer->stopPass = true;
}

void CoreRender::workerMain(const PassJob& job) {
    yieldToTheEditor();
    // The editor draws a frame for each picture handed over (it takes the
    // picture and launches the next pass), asked for once busy is clear.
    struct AskForFrame {
        ~AskForFrame() {
            if (shared.imageReady) zq::BaseWindow::requestFrame();
        }
    } askForFrame;
    std::lock_guard<std::mutex> lock(RenderWorker::mutex);
    RenderWorker::busy = true;
    struct ClearBusy {
        ~ClearBusy() { RenderWorker::busy = false; }
    } clearBusy;  // before the unlock, also when the pass throws
    if (RenderWorker::enabled && job.owner) job.owner->passJob(job);
}

void CoreRender::passJob(const PassJob& job) {
    zq::PathTrace* tracer = shared.renderTracer.get();
    if (!tracer) return;
    const bool worked = tracer->renderPass();
    const float progress = tracer->progress();
    shared.tracerProgress = progress;
    // A stopped pass restarted the accumulation: there is nothing to compose.
    // A converged one composes only for a changed look or a held button, and
    // never the last picture again (launch).
    if (tracer->stopPass || (!worked && !job.buttonHeld && !job.recompose) || job.repeatsLast) {
        shared.finishMark = shared.frameCount.load();
        return;
    }
    tracer->toImage(shared.composedImage, job.canvasColor);
    onImage(shared.composedImage, job);
    shared.composedFinal = progress == 1.0f;
    shared.composedLook = job.look;
    shared.composedGeneration = job.generation;
    shared.imageReady = true;
    shared.finishMark = shared.frameCount.load();
}

void CoreRender::onImage(zq::Mem2<zq::Col4>&, const PassJob&) {}

zq::Mem1<zq::PathTrace::PntLight> CoreRender::makePointLights() const {
    return makePointLights(lights, shell.view.rot, shell.view.pos);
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

// ---------------------------------------------------------------- render panel

namespace {

// The combo's items: " %d x %d" for each preset, then " custom", each ended
// by a zero byte and the list by a second one.
const char* canvasPresetItems() {
    static const std::array<char, 128> items = [] {
        std::array<char, 128> a{};
        int n = 0;
        for (const auto& p : CoreRender::kCanvasPresets)
            n += std::snprintf(a.data() + n, a.size() - size_t(n), " %d x %d/", p[0], p[1]);
        std::snprintf(a.data() + n, a.size() - size_t(n), " custom//");
        for (char& c : a)
            if (c == '/') c = '\0';
        return a;
    }();
    return items.data();
}

constexpr ImGuiColorEditFlags kSwatchFlags = ImGuiColorEditFlags_NoPicker | ImGuiColorEditFlags_NoTooltip |
                                             ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoDragDrop;

}  // namespace

void clampCanvasSize(int size[2]) {
    for (int k = 0; k < 2; ++k) size[k] = std::clamp(size[k], CoreRender::kCanvasMin, CoreRender::kCanvasMax);
}

bool CoreRender::canSave() const {
    return shared.tracerProgress == 1.0f && hasImage && shownFinal && shown.dims[0] == canvasSize[0] &&
           shown.dims[1] == canvasSize[1] && shown.count() > 0 && showsDocument() && shownLook == currentLook();
}

bool CoreRender::panelBehind() const {
    if (panelFrame != shared.frameCount) return false;
    // A pass that will hand over a picture asks for the frame that shows its
    // progress too.
    const bool passWillAsk = RenderWorker::busy && shared.launchWorks;
    return panelReady != canSave() || (panelProgress != shared.tracerProgress && !passWillAsk);
}

CoreRender::Look CoreRender::currentLook() const {
    Look look;
    const auto add = [&look](std::initializer_list<float> values) {
        for (float x : values) look.values.push_back(std::bit_cast<std::uint32_t>(x));
    };
    const float* c = canvasColor;
    add({c[0], c[1], c[2], c[3], vignette, float(displayFlags())});
    const auto addLight = [&add](const zq::PathTrace::AmbLight& l) {
        add({l.on ? 1.0f : 0.0f, l.color.r, l.color.g, l.color.b, l.color.a, l.intensity, l.shadow});
    };
    addLight(ambient);
    for (int i = 0; i < lights.count(); ++i) {
        addLight(lights.data[i]);
        add({float(lights.data[i].pitch), float(lights.data[i].yaw)});
    }
    look.overlay = passOverlay();
    return look;
}

bool CoreRender::savePng(const zq::Mem2<zq::Col4>& picture) {
    if (picture.count() == 0) return false;
    const FileDialogAnswer chosen = saveFileDialog("save png", currentDirectory() + "/model.png", {"*.png"}, "png format");
    if (!chosen || chosen->empty()) return false;
    const zq::WriteResult written = writePng(pngPathFor(*chosen), picture);
    if (!written) showWriteError("save error", written);
    return bool(written);
}

void CoreRender::drawPanel() {
    ImGui::Begin("##side", nullptr, 0);
    vspace(6);
    panelProgress = shared.tracerProgress;
    ImGui::ProgressBar(panelProgress, ImVec2(110, 22));
    ImGui::SameLine(0, -1);
    // Until the picture on display can be saved the button looks disabled.
    const bool ready = canSave();
    panelReady = ready;
    panelFrame = shared.frameCount + 1;  // this frame's drawView counts it
    StyleScope style;
    if (!ready) {
        pushDisabledButtonColors();
        style.colors += 4;
    }
    if (renderButton("save png", 72, 0) && ready) {
        savePng(shown);
        shell.frameWanted = true;
    }
    vspace(6);
    style.pop();
    ImGui::End();

    ImGui::Begin("##side", nullptr, 0);
    ImGui::Separator();
    ImGui::Text("canvas");
    ImGui::ColorButton("##canvas color", ImVec4(canvasColor[0], canvasColor[1], canvasColor[2], canvasColor[3]),
                       kSwatchFlags | ImGuiColorEditFlags_AlphaPreviewHalf, ImVec2(50, 42));
    colorPickerPopup("canvas popup", canvasColor, 1);

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    ImGui::PushItemWidth(112);
    ImGui::SameLine(-1, 78);
    ImGui::BeginGroup();
    if (shared.canvasPreset != 4) vspace(10);
    const bool changed = ImGui::Combo("##Combo", &shared.canvasPreset, canvasPresetItems(), -1);
    if (changed && shared.canvasPreset >= 0 && shared.canvasPreset < 4) {
        canvasSize[0] = kCanvasPresets[shared.canvasPreset][0];
        canvasSize[1] = kCanvasPresets[shared.canvasPreset][1];
    } else if (shared.canvasPreset == 4) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(3, 0));
        if (NumberField::inputInt2("##option dsize", canvasSize)) clampCanvasSize(canvasSize);
        ImGui::PopStyleVar();
    }
    ImGui::EndGroup();
    ImGui::PopItemWidth();
    ImGui::PopStyleVar();

    vspace(2);
    ImGui::Text("ground");
    drawGroundRow(ground);

    vspace(4);
    ImGui::Text("vignette");
    ImGui::SameLine(-1, 68);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    ImGui::PushItemWidth(134);
    NumberField::dragFloat("##vignette", vignette, 0.01f, 0, 1, "rate = %.2f");
    ImGui::PopItemWidth();
    ImGui::PopStyleVar();
    ImGui::End();
}

void CoreRender::drawGroundRow(zq::PathTrace::Ground& g) {
    zq::Material& m = g.material;
    ImGui::ColorButton("ground popup", ImVec4(m.r, m.g, m.b, m.a), kSwatchFlags, ImVec2(50, 42));
    float working[4] = {m.r, m.g, m.b, 1};
    const int result = colorPickerPopup("ground popup", working, 0);
    if (result == 0) {
        shared.groundColorBackup = {m.r, m.g, m.b, m.a};
    }
    if (result == 0 || result == 1 || result == 2 || result == 4) {
        m.r = working[0], m.g = working[1], m.b = working[2];
    } else if (result == 3) {
        m.r = shared.groundColorBackup[0], m.g = shared.groundColorBackup[1], m.b = shared.groundColorBackup[2];
    }
    m.a = 1;

    ImGui::SameLine(-1, 68);
    ImGui::BeginGroup();
    vspace(10);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    ImGui::PushItemWidth(134);
    ImGui::SameLine(28, -1);
    ImGui::BeginGroup();
    vspace(1);
    ImGui::Text("visible");
    ImGui::EndGroup();
    ImGui::SameLine(0, 12);
    ImGui::Checkbox("##visible", &g.visible);
    ImGui::PopItemWidth();
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}
