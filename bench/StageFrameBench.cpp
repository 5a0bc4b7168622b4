// Stage mode in the real main window at 1150 x 760, with stages of 1, 100 and
// 1,000 layouts of the default cube: an idle frame (the cached view shown
// again), a frame that orbits the camera by a left drag (the whole stage
// drawn), the two pick passes, and the per-frame pick read-back.
// BM_IdleFrameOneVsThousand times idle frames with 1 and with 1,000 layouts
// in alternation (Interleave.h): read the medians and quartiles of "1" and
// "1000" and their ratio. Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>

#include "Interleave.h"
#include "EditorWindow.h"
#include "app/CoreView.h"
#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/ToolRegistry.h"
#include "document/Stage.h"
#include "stage/StagData.h"
#include "stage/StagPickState.h"

namespace {

Stage& stage() { return *stageHistory.current(); }

// The window in stage mode with the View tool, the pointer over the view.
MainWindow* openWindow() {
    static MainWindow* const window = []() -> MainWindow* {
        MainWindow* w = bench::openEditorWindow("ZEVRA 0.10.5");
        if (!w) return nullptr;
        // The stage places the unit the editor starts with, the default cube.
        (*stage().currentUnit())->copyFrom(currentUnit(), false);
        CoreData::shell.pendingTool = stageTool(StageToolId::View);
        for (int i = 0; i < 3; ++i) w->frame();
        glfwSetCursorPos(w->window, 600, 400);
        return w;
    }();
    return window;
}

// n layouts of the stage's (default cube) unit on a square grid 48 apart,
// then frames until the view and the pick pictures are up to date.
void makeStage(MainWindow& w, int n) {
    Stage& s = stage();
    s.layouts.clear();
    s.layoutIndex = -1;
    const int side = int(std::ceil(std::sqrt(double(n))));
    for (int i = 0; i < n; ++i) {
        s.insertLayout(-1);
        zq::Transform t;
        t.pos = zq::Vec3(48.0 * (i % side - side / 2), 0, 48.0 * (i / side - side / 2));
        s.currentLayout()->assign(*s.currentUnit(), t, "");
    }
    s.layoutIndex = -1;
    CoreData::shell.pickRedraw = true;
    for (int i = 0; i < 4; ++i) w.frame();
    glFinish();
}

// The window with the benchmark's number of layouts; null (and the run
// skipped) without a display.
MainWindow* stageWindow(benchmark::State& state) {
    MainWindow* w = openWindow();
    if (!w) {
        state.SkipWithError("no display");
        return nullptr;
    }
    makeStage(*w, int(state.range(0)));
    return w;
}

void BM_StageIdleFrame(benchmark::State& state) {
    MainWindow* w = stageWindow(state);
    if (!w) return;
    for (auto _ : state) {
        w->frame();
        glFinish();
    }
}
BENCHMARK(BM_StageIdleFrame)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_IdleFrameOneVsThousand(benchmark::State& state) {
    MainWindow* w = openWindow();
    if (!w) {
        state.SkipWithError("no display");
        return;
    }
    // Ten idle frames of a stage made and settled before the timing.
    auto idle = [w] {
        for (int i = 0; i < 10; ++i) w->frame();
        glFinish();
    };
    bench::interleave(state, {{"1", idle, [w] { makeStage(*w, 1); }}, {"1000", idle, [w] { makeStage(*w, 1000); }}});
}
BENCHMARK(BM_IdleFrameOneVsThousand)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

void BM_StageOrbitFrame(benchmark::State& state) {
    MainWindow* w = stageWindow(state);
    if (!w) return;
    w->handleCursor(600, 400);
    w->handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    double x = 600;
    for (auto _ : state) {
        x += 2;
        w->handleCursor(x, 400);
        w->frame();
        glFinish();
    }
    w->handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    w->frame();
}
BENCHMARK(BM_StageOrbitFrame)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_StagePickPasses(benchmark::State& state) {
    if (!stageWindow(state)) return;
    for (auto _ : state) {
        StagData::stagePick.renderPickBuffers(stage(), CoreData::shell.view);
        glFinish();
    }
}
BENCHMARK(BM_StagePickPasses)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_StagePickReadBack(benchmark::State& state) {
    if (!stageWindow(state)) return;
    const float cursor[2] = {400, 380};
    for (auto _ : state) StagData::stagePick.pickAtCursor(cursor);
}
BENCHMARK(BM_StagePickReadBack)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
