// Frame times of the real main window at 1150 x 760 with the default cube:
// an idle frame, and a frame that orbits the camera by a left drag.
// Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <chrono>

#include "app/MainWindow.h"

namespace {

// Window, GL context, GUI resources, both controllers and the first frame.
double startupMs = 0;

MainWindow* openWindow() {
    static bool opened = false;
    static bool ok = false;
    if (!opened) {
        opened = true;
        const auto start = std::chrono::steady_clock::now();
        MainWindow::setFilePath("");
        MainWindow& w = MainWindow::instance();
        ok = w.open("ZEVRA 0.10.5", 1150, 760);
        if (ok) {
            w.init();
            for (int i = 0; i < 200 && !glfwGetWindowAttrib(w.window, GLFW_FOCUSED); ++i) {
                glfwFocusWindow(w.window);
                glfwPollEvents();
            }
            w.frame();
            glFinish();
            startupMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            for (int i = 0; i < 5; ++i) w.frame();
        }
    }
    return ok ? &MainWindow::instance() : nullptr;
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
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond);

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

}  // namespace
