// How soon a key sent right behind a click in the view reaches the screen,
// in the real main window at 1150 x 760 on the default cube, driven by the
// paced frame loop as run() drives it:
//   ToolKeyAfterClick  a click with the View tool, then A (the block tool's
//                      key): until the end of the first frame drawn with the
//                      block tool
//   CtrlZAfterClick    a click of the block tool (it adds a block), then
//                      Ctrl+Z: until the end of the first frame drawn after
//                      the block is taken back
// The click and the key are given through the X server as a user's are,
// all before the loop polls for them, the loop quiet before (it waits for
// input). Counters, in milliseconds: the median and the quartiles (_p25,
// _p75) of the repetitions after the first. Needs a display with XTEST (run
// under xvfb-run); the figures include the display's refresh pacing.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "Interleave.h"
#include "EditorWindow.h"
#include "app/CoreView.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/ToolRegistry.h"

extern "C" Display* glfwGetX11Display(void);

namespace {

using Clock = std::chrono::steady_clock;

// A point of the default cube in the view.
constexpr double kCubeX = 217 + 928 / 2.0 - 60, kCubeY = 5 + 750 / 2.0;

// The window, with XTEST to send input through and the keys' repeat off.
MainWindow* openWindow() {
    static MainWindow* const window = []() -> MainWindow* {
        MainWindow* w = bench::openEditorWindow("ZEVRA key after click");
        int event, error, major, minor;
        if (!w || !glfwGetX11Display() ||
            !XTestQueryExtension(glfwGetX11Display(), &event, &error, &major, &minor))
            return nullptr;
        XAutoRepeatOff(glfwGetX11Display());
        for (int i = 0; i < 3; ++i) w->frame();
        return w;
    }();
    return window;
}

// Paced frames until the loop leaves frames out and no input waits.
void settle(MainWindow& w) {
    for (int i = 0; i < 400 && !(w.frameCanBeSkipped() && !w.guiInput.holdsChanges()); ++i) w.frame(true);
}

void useTool(MainWindow& w, UnitToolId tool) {
    CoreData::shell.pendingTool = unitTool(tool);
    for (int i = 0; i < 3; ++i) w.frame();
    glfwSetCursorPos(w.window, kCubeX, kCubeY);
    settle(w);
}

// Sends a click at the pointer and a key stroke (with Ctrl when `ctrl`) to
// the server, without GLFW hearing of them before the loop polls.
void clickThenKey(int glfwKey, bool ctrl) {
    Display* d = glfwGetX11Display();
    const unsigned ctrlCode = unsigned(glfwGetKeyScancode(GLFW_KEY_LEFT_CONTROL));
    const unsigned code = unsigned(glfwGetKeyScancode(glfwKey));
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(d, ctrlCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(d, ctrlCode, False, CurrentTime);
    XSync(d, False);
}

// Paced frames from `t0` until the end of the first frame drawn after
// `landed` holds; milliseconds. What lands while a frame hands queued input
// over is drawn by that frame; what lands as the loop polls, by the next.
double untilShown(MainWindow& w, Clock::time_point t0, const std::function<bool()>& landed) {
    bool show = false;
    for (int i = 0; i < 600; ++i) {
        const bool drawn = !w.frameCanBeSkipped();
        const bool handedOver = w.guiInput.holdsChanges();
        const bool before = landed();
        w.frame(true);
        if (drawn && (before || show)) break;
        if (!before && landed()) {
            if (drawn && handedOver) break;
            show = true;
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void run(benchmark::State& state, UnitToolId tool, int key, bool ctrl, const std::function<bool()>& landed,
         const std::function<void(MainWindow&)>& reset) {
    MainWindow* w = openWindow();
    if (!w) {
        state.SkipWithError("no display with XTEST");
        return;
    }
    CoreData::shell.pendingController = controllerOfMode(0);
    for (int i = 0; i < 3; ++i) w->frame();
    CoreData::shell.currentController->init();
    useTool(*w, tool);
    std::vector<double> ms;
    bool warm = false;  // the first repetition warms up
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        clickThenKey(key, ctrl);
        const double shown = untilShown(*w, t0, landed);
        state.SetIterationTime(shown / 1e3);
        if (warm) ms.push_back(shown);
        warm = true;
        reset(*w);
    }
    bench::report(state, "ms", ms);
}

void BM_ToolKeyAfterClick(benchmark::State& state) {
    run(
        state, UnitToolId::View, GLFW_KEY_A, false,
        [] { return CoreData::shell.currentTool == unitTool(UnitToolId::Block); },
        [](MainWindow& w) { useTool(w, UnitToolId::View); });
}

void BM_CtrlZAfterClick(benchmark::State& state) {
    // The click pushes a step and Ctrl+Z steps back to the one before it,
    // on a fresh document each time (nothing to redo before the click).
    int start = -1;
    run(
        state, UnitToolId::Block, GLFW_KEY_Z, true,
        [&start] {
            if (start < 0) start = unitHistory.currentStep;
            return unitHistory.currentStep == start && unitHistory.newest > start;
        },
        [&start](MainWindow& w) {
            CoreData::shell.currentController->init();
            useTool(w, UnitToolId::Block);
            start = -1;
        });
}

}  // namespace

BENCHMARK(BM_ToolKeyAfterClick)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CtrlZAfterClick)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);
