// RenderToolBench - the unit render tool in the real editor window, on a unit
// of 20 noise layers of 48^3 (each layer a random 3 % of its cells in a
// colour of its own, about 45 % of the merged grid filled).
//
// Per repetition:
//   view     a one-second left drag that turns the view in the View tool
//            (no rendering): the editor's own cost of drawing this unit;
//   enter    the time from requesting the render tool to the end of the frame
//            that first shows a traced picture (scene build, overlay, first
//            pass, hand-over), and the time of the frame that entered it;
//   still    three seconds of frames while passes run and nothing moves;
//   orbit    a one-second drag in the render tool (the live preview; the
//            pass in flight is stopped), then the frames from the release to
//            the first picture of the new view, which count as still frames.
// A frame is the time of MainWindow::frame(), started 1/60 s after the
// previous one as the editor's paced loop starts them, so the passes get the
// cores the editor leaves them. Still frames count only when a pass is in
// flight as they begin. For the longest frames the main thread's own time on
// a processor ("run") and its time waiting for one ("wait", SchedStat.h) are
// given: the rest of a frame is spent blocked, mostly on the GL driver,
// whose software rasteriser under Xvfb shares the cores with the passes.
// Figures are medians over the repetitions with their minimum and maximum;
// the canvas is the default 640 x 480, the passes use all cores.
//
// Needs a display (run under xvfb-run). Usage: RenderToolBench [repetitions]
// [busy cores] (defaults 5 and 0): with busy cores, that many other processes
// spin on processors for the whole run (BusyCores.h).
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "app/EditState.h"
#include "app/EditorTools.h"
#include "app/MainWindow.h"
#include "app/ToolRegistry.h"
#include "bench/BusyCores.h"
#include "bench/Compare.h"
#include "bench/EditorWindow.h"
#include "document/RenderWorker.h"
#include "render/CoreRender.h"
#include "zq/Quat.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFramePeriod = std::chrono::microseconds(16667);

bool openWindow() {
    MainWindow* w = bench::openEditorWindow("ZEVRA 0.10.5");
    return w && glfwGetWindowAttrib(w->window, GLFW_FOCUSED);
}

void makeNoiseUnit() {
    Unit& u = currentUnit();
    while (u.layerCount() < 20) u.addLayer(-1);
    std::mt19937 rng(20);
    std::bernoulli_distribution fill(0.03);
    for (int k = 0; k < u.layerCount(); ++k) {
        Model& m = *u.layers.data[k];
        for (int i = 0; i < m.voxelCount(); ++i) {
            const bool on = fill(rng);
            m.state.data[i] = on ? 127 : -127;
            m.color.data[i] = on ? short(k % 16) : -1;
        }
        m.updateMesh(u);
    }
    u.rebuildMerged();
}

// The calling thread's time on a processor and waiting for one, in ms.
void threadTimes(double& run, double& wait) {
    std::ifstream in("/proc/thread-self/schedstat");
    run = wait = 0;
    if (in >> run >> wait) {
        run *= 1e-6;
        wait *= 1e-6;
    }
}

struct Frame {
    double ms = 0, run = 0, wait = 0;
};

// One frame started on the 60 Hz grid.
Frame timedFrame(Clock::time_point& next) {
    std::this_thread::sleep_until(next);
    Frame f;
    double run0, wait0, run1, wait1;
    threadTimes(run0, wait0);
    const Clock::time_point start = Clock::now();
    MainWindow::instance().frame();
    const Clock::time_point end = Clock::now();
    threadTimes(run1, wait1);
    next = std::max(next + kFramePeriod, end);
    f.ms = std::chrono::duration<double, std::milli>(end - start).count();
    f.run = run1 - run0;
    f.wait = wait1 - wait0;
    return f;
}

struct Frames {
    std::vector<Frame> list;
    Frame longest() const {
        Frame l;
        for (const Frame& f : list)
            if (f.ms > l.ms) l = f;
        return l;
    }
    double median() const {
        std::vector<double> ms;
        for (const Frame& f : list) ms.push_back(f.ms);
        return bench::spreadOf(ms).median;
    }
};

struct Rep {
    double enterMs = 0, settleMs = 0;
    Frame enterFrame;
    Frames view, still, orbit;
};

// A left drag that turns the view a little every frame, for a second.
void drag(Clock::time_point& next, Frames& out) {
    MainWindow& w = MainWindow::instance();
    const Clock::time_point end = Clock::now() + std::chrono::seconds(1);
    w.mouseLeft.action = 1;
    while (Clock::now() < end) {
        CoreData::shell.view.rot = zq::unitQuat(zq::mulQuat(CoreData::shell.view.rot, zq::quatRotY(0.02)));
        out.list.push_back(timedFrame(next));
    }
    w.mouseLeft.action = 0;
}

bool pictureShown(const CoreRender& tool) { return tool.hasImage && tool.shown.count() > 0; }

Rep runOnce(CoreRender& tool) {
    Rep rep;
    Clock::time_point next = Clock::now();
    CoreData::shell.pendingTool = unitTool(UnitToolId::View);
    for (int i = 0; i < 3; ++i) timedFrame(next);
    CoreRender::waitIdle();
    drag(next, rep.view);
    for (int i = 0; i < 3; ++i) timedFrame(next);

    const Clock::time_point asked = Clock::now();
    CoreData::shell.pendingTool = unitTool(UnitToolId::Render);
    next = asked;
    rep.enterFrame = timedFrame(next);
    for (int n = 0; !pictureShown(tool) && n < 2000; ++n) timedFrame(next);
    rep.enterMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();

    const Clock::time_point stillEnd = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < stillEnd) {
        const bool running = RenderWorker::busy;
        const Frame f = timedFrame(next);
        if (running) rep.still.list.push_back(f);
    }

    drag(next, rep.orbit);
    const Clock::time_point released = Clock::now();
    for (int n = 0; !pictureShown(tool) && n < 2000; ++n) {
        const bool running = RenderWorker::busy;
        const Frame f = timedFrame(next);
        if (running) rep.still.list.push_back(f);
    }
    rep.settleMs = std::chrono::duration<double, std::milli>(Clock::now() - released).count();

    CoreData::shell.pendingTool = unitTool(UnitToolId::View);
    timedFrame(next);
    CoreRender::waitIdle();
    return rep;
}

void printFigure(const char* name, const std::vector<double>& v, const char* fmt) {
    std::printf("%-48s %s\n", name, bench::formatSpread(bench::spreadOf(v), fmt).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int reps = bench::repetitionsArg(argc, argv, 5);
    const int busy = argc > 2 ? std::atoi(argv[2]) : 0;
    std::printf("RenderToolBench: %d repetitions, %d cores held by other processes; load average at start %s\n", reps,
                busy, bench::loadAverage().c_str());
    if (!openWindow()) {
        std::printf("no focused window (a display is needed)\n");
        return 1;
    }
    makeNoiseUnit();
    const Unit& u = currentUnit();
    int layerTriangles = 0;
    for (int k = 0; k < u.layerCount(); ++k) layerTriangles += u.layers.data[k]->mesh->triangleCount();
    std::printf("unit: %d layers, %d triangles in the layers, %d in the merged mesh; passes on %d threads\n",
                u.layerCount(), layerTriangles, u.merged->mesh->triangleCount(), omp_get_max_threads());
    CoreRender& tool = *dynamic_cast<CoreRender*>(unitTool(UnitToolId::Render));
    const bench::BusyCores others(busy);

    std::vector<double> enter, enterFrame, settle, viewMax, viewMed, stillMax, stillMed, orbitMax, orbitMed;
    for (int r = 0; r < reps; ++r) {
        const Rep rep = runOnce(tool);
        enter.push_back(rep.enterMs);
        enterFrame.push_back(rep.enterFrame.ms);
        settle.push_back(rep.settleMs);
        viewMax.push_back(rep.view.longest().ms);
        viewMed.push_back(rep.view.median());
        stillMax.push_back(rep.still.longest().ms);
        stillMed.push_back(rep.still.median());
        orbitMax.push_back(rep.orbit.longest().ms);
        orbitMed.push_back(rep.orbit.median());
        const Frame e = rep.enterFrame, s = rep.still.longest(), o = rep.orbit.longest(), v = rep.view.longest();
        std::printf("rep %d: enter %.0f ms (entering frame %.0f: run %.0f, wait %.0f); still: %zu frames, longest %.1f "
                    "(run %.1f, wait %.1f); orbit: %zu frames, longest %.1f (run %.1f, wait %.1f); release to "
                    "picture %.0f; View tool drag: longest %.1f (run %.1f, wait %.1f)\n",
                    r, rep.enterMs, e.ms, e.run, e.wait, rep.still.list.size(), s.ms, s.run, s.wait,
                    rep.orbit.list.size(), o.ms, o.run, o.wait, rep.settleMs, v.ms, v.run, v.wait);
    }
    std::printf("\n%-48s %s\n", "figure (ms)", "median [min .. max] over repetitions");
    printFigure("enter to first shown pass", enter, "%.0f");
    printFigure("  the frame that entered the tool", enterFrame, "%.0f");
    printFigure("longest frame while passes run, still", stillMax, "%.1f");
    printFigure("median frame while passes run, still", stillMed, "%.1f");
    printFigure("longest frame of a drag in the render tool", orbitMax, "%.1f");
    printFigure("median frame of a drag in the render tool", orbitMed, "%.1f");
    printFigure("release of the drag to the first picture", settle, "%.0f");
    printFigure("longest frame of a drag in the View tool", viewMax, "%.1f");
    printFigure("median frame of a drag in the View tool", viewMed, "%.1f");
    std::printf("\nload average at end %s\n", bench::loadAverage().c_str());
    RenderWorker::stopRendering();
    shutdownEditorTools();
    return 0;
}
