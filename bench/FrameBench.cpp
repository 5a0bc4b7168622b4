// Frame times of the real main window at 1150 x 760 with the default cube:
// an idle frame, and a frame that orbits the camera by a left drag, also the
// first one after the idle release (it makes the released view buffers
// again; each is timed beside a plain orbit frame right after it); unit
// mode's two pick passes, with the default cube and with a big layer; and the
// processor time of idle frames paced as the program's loop paces them, in
// percent of one core (all threads, the GL driver's included). The start-up
// counters split the time to the first frame: window, GL context, GLEW and
// ImGui (open_ms), GUI resources and both controllers (init_ms), the first
// frame (first_frame_ms, after the window has the focus).
// Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <ctime>

#include "Layers.h"
#include "WindowFocus.h"
#include "app/CoreData.h"
#include "app/MainWindow.h"
#include "unit/UnitData.h"
#include "unit/UnitUtil.h"
#include "unit/VoxelEdit.h"

namespace {

// Window, GL context, GUI resources, both controllers and the first frame.
double startupMs = 0;
double openMs = 0;
double initMs = 0;
double firstFrameMs = 0;

double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

MainWindow* openWindow() {
    static bool opened = false;
    static bool ok = false;
    if (!opened) {
        opened = true;
        const auto start = std::chrono::steady_clock::now();
        MainWindow::setFilePath("");
        MainWindow& w = MainWindow::instance();
        ok = w.open("ZEVRA 0.10.5", 1150, 760);
        openMs = msSince(start);
        if (ok) {
            const auto initStart = std::chrono::steady_clock::now();
            w.init();
            initMs = msSince(initStart);
            bench::takeWindowFocus(w.window);
            const auto frameStart = std::chrono::steady_clock::now();
            w.frame();
            glFinish();
            firstFrameMs = msSince(frameStart);
            startupMs = msSince(start);
            for (int i = 0; i < 5; ++i) w.frame();
        }
    }
    return ok ? &MainWindow::instance() : nullptr;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_IdleFrame(benchmark::State& state) {
    MainWindow* w = openWindow();
    if (!w) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        w->frame();
        glFinish();
    }
    state.counters["startup_ms"] = startupMs;
    state.counters["open_ms"] = openMs;
    state.counters["init_ms"] = initMs;
    state.counters["first_frame_ms"] = firstFrameMs;
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond);

// Idle frames as the program's loop runs them: paced to the display's
// refresh where the swap does not wait (as under Xvfb).
void BM_PacedIdleFrame(benchmark::State& state) {
    MainWindow* w = openWindow();
    if (!w) {
        state.SkipWithError("no display");
        return;
    }
    const double cpu0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) w->frame(true);
    const double wall = msSince(wall0) / 1000;
    state.counters["cpu_pct_of_core"] = wall > 0 ? 100 * (processCpuSeconds() - cpu0) / wall : 0;
}
BENCHMARK(BM_PacedIdleFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_OrbitFrame(benchmark::State& state) {
    MainWindow* w = openWindow();
    if (!w) {
        state.SkipWithError("no display");
        return;
    }
    w->handleCursor(600, 400);
    w->handleMouseButton(0, 1, 0);
    double x = 600;
    for (auto _ : state) {
        x += 2;
        w->handleCursor(x, 400);
        w->frame();
        glFinish();
    }
    w->handleMouseButton(0, 0, 0);
}
BENCHMARK(BM_OrbitFrame)->Unit(benchmark::kMillisecond);

// The first orbit frame after the idle memory release, timed by hand; the
// orbit frame that follows it is timed too (plain_orbit_ms), so that
// recreate_ms, their difference, is the cost of making the buffers again.
void BM_OrbitFrameAfterIdle(benchmark::State& state) {
    MainWindow* w = openWindow();
    if (!w) {
        state.SkipWithError("no display");
        return;
    }
    w->handleCursor(600, 400);
    w->handleMouseButton(0, 1, 0);
    double x = 600, afterIdle = 0, plain = 0;
    auto orbitMs = [&] {
        x += 2;
        w->handleCursor(x, 400);
        const auto t = std::chrono::steady_clock::now();
        w->frame();
        glFinish();
        return msSince(t);
    };
    for (auto _ : state) {
        w->releaseIdleMemory();
        const double ms = orbitMs();
        state.SetIterationTime(ms / 1000);
        afterIdle += ms;
        plain += orbitMs();
    }
    w->handleMouseButton(0, 0, 0);
    const double n = double(state.iterations());
    state.counters["plain_orbit_ms"] = plain / n;
    state.counters["recreate_ms"] = (afterIdle - plain) / n;
}
BENCHMARK(BM_OrbitFrameAfterIdle)->Unit(benchmark::kMillisecond)->UseManualTime();

// Unit mode's two pick passes at the window's view size, as an idle window's
// first input draws them again: arg 0, the default cube; 1, the big layer of
// Layers.h.
void BM_UnitPickPasses(benchmark::State& state) {
    MainWindow* w = openWindow();
    if (!w) {
        state.SkipWithError("no display");
        return;
    }
    if (state.range(0) == 1) {
        bench::loadLayer(*bench::bigModel());
        for (int i = 0; i < 5; ++i) w->frame();
    }
    const Unit& u = currentUnit();
    const auto layers = layersForDrawing(u, UnitUtil::drawnLayerFlags(u));
    // Each call waits for its passes to finish on the GL side.
    for (auto _ : state) UnitData::pickState.renderPickBuffers(CoreData::shell.view, u.currentLayer(), layers);
}
BENCHMARK(BM_UnitPickPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
