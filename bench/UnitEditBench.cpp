// Latency of unit-mode edits on a 48^3 layer of terrain-like content (about a
// third solid, several colours): one block-tool click (undo step, voxel
// writes, mesh rebuild and upload) and a 100-cell stroke written in one step,
// at all cores (threads 0) and at one. Uploads need a GL context: run under
// xvfb-run; without a display the meshes are built but not uploaded.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <omp.h>

#include <cmath>

#include "HiddenContext.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "unit/UnitBlock.h"

namespace {

// A fresh history whose layer holds rolling terrain.
void makeTerrain() {
    resetUnitHistory(unitHistory);
    Unit& u = currentUnit();
    Model& m = *u.currentLayer();
    for (int z = 0; z < 48; ++z)
        for (int x = 0; x < 48; ++x) {
            const int h = int(14 + 7 * std::sin(x / 5.0) * std::cos(z / 7.0));
            for (int y = 0; y < h; ++y) {
                const int i = m.index(x, y, z);
                m.state.data[i] = 127;
                m.color.data[i] = short((x / 8 + y / 6 + z / 8) % 8);
            }
        }
    u.updateCurrentLayer();
}

int surfaceY(int x, int z) { return int(14 + 7 * std::sin(x / 5.0) * std::cos(z / 7.0)) - 1; }

UnitPick topFace(int x, int z) {
    UnitPick p;
    p.valid = 1;
    p.kind = 1;
    const int y = surfaceY(x, z);
    p.hitCell = zq::Vec3(x, y, z);
    p.emptyCell = zq::Vec3(x, y + 1, z);
    p.normal = zq::Vec3(0, 1, 0);
    return p;
}

void setThreads(benchmark::State& state) {
    const int n = int(state.range(0));
    omp_set_num_threads(n > 0 ? n : omp_get_num_procs());
}

// One click: press on a face and release at once; alternately adds the
// brush cube and erases it again, so the layer keeps its content.
void BM_BlockClick(benchmark::State& state) {
    bench::hiddenGlContext();
    setThreads(state);
    makeTerrain();
    UnitUtil::resetEditState();
    UnitPickState& pick = UnitData::pickState;
    UnitBlock block;
    int k = 0;
    for (auto _ : state) {
        const int button = k++ & 1;
        pick.hover = topFace(20, 20);
        if (button == 1) pick.hover.hitCell = pick.hover.emptyCell;
        pick.press = pick.hover;
        pick.pressedButton = button;
        pick.dragLatched = false;
        block.onMouseButton(button, 1, 0);
        block.onMouseButton(button, 0, 0);
        pick.endPress();
        glFinish();
    }
    state.counters["steps"] = unitHistory.currentStep;
}
BENCHMARK(BM_BlockClick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly(true);

// A stroke of 100 brush cells (brush 1) over the terrain's surface, written
// in one undo step with one mesh rebuild, as a drag release writes its row.
void BM_Stroke100(benchmark::State& state) {
    bench::hiddenGlContext();
    setThreads(state);
    makeTerrain();
    int k = 0;
    for (auto _ : state) {
        const bool erase = k++ & 1;
        const UndoMark mark = openUnitStep(unitHistory);
        Unit& u = currentUnit();
        bool changed = false;
        for (int c = 0; c < 100; ++c) {
            const int x = 2 + c % 44, z = 10 + 4 * (c / 44);
            const int y = surfaceY(x, z) + 1;
            const IntBox cell = {x, y, z, 1, 1, 1};
            changed |= fillBox(u, cell, erase ? -127 : 127, erase, 0);
        }
        if (changed)
            u.currentLayer()->updateMesh(u);
        else
            takeBackUnitStep(unitHistory, mark);
        glFinish();
    }
}
BENCHMARK(BM_Stroke100)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly(true);

}  // namespace
