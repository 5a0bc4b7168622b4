// Latency of unit-mode edits on the main thread, one OpenMP thread against
// every core, timed in alternation (Interleave.h), on an idle machine and
// with two cores held by other processes (the second argument, BusyCores.h):
//   BlockClick/48    one block-tool click (undo step, voxel writes, mesh
//                    rebuild and upload) on a 48^3 layer of terrain (about a
//                    third solid, several colours)
//   BlockClick/112   the same on the 112 x 112 x 120 layer of Layers.h
//                    (844k solid voxels)
//   Stroke100        a 100-cell stroke over the 48^3 terrain written in one
//                    undo step with one mesh rebuild, as a drag release
//                    writes its row (alternately adding and erasing)
// Clicks alternately add the brush cube on the ground and erase it again,
// so the layer keeps its content; each run of a side is one click. Figures are medians with the 25th and
// 75th percentiles, in ms. Uploads need a GL context: run under xvfb-run;
// without a display the meshes are built but not uploaded.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>

#include "Layers.h"
#include "BusyCores.h"
#include "HiddenContext.h"
#include "Interleave.h"
#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/ViewGesture.h"
#include "unit/UnitBlock.h"

namespace {

int terrainHeight(int x, int z) { return int(14 + 7 * std::sin(x / 5.0) * std::cos(z / 7.0)); }

// Rolling terrain in a 48^3 layer.
std::shared_ptr<Model> terrain48() {
    auto m = std::make_shared<Model>();
    m->clear(nullptr);
    for (int z = 0; z < 48; ++z)
        for (int x = 0; x < 48; ++x)
            for (int y = 0; y < terrainHeight(x, z); ++y) {
                const int i = m->index(x, y, z);
                m->state.data[i] = 127;
                m->color.data[i] = short((x / 8 + y / 6 + z / 8) % 8);
            }
    return m;
}

// The top face of the ground at column (x, z).
UnitPick groundFace(const Model& m, int x, int z) {
    int y = m.size[1] - 1;
    while (y > 0 && m.state.data[m.index(x, y, z)] < 1) --y;
    UnitPick p;
    p.valid = 1;
    p.kind = 1;
    p.hitCell = zq::Vec3(x, y, z);
    p.emptyCell = zq::Vec3(x, y + 1, z);
    p.normal = zq::Vec3(0, 1, 0);
    return p;
}

// One click: press on the face and release at once; a left click adds the
// brush cube, the right click after it erases the cube again.
void click(UnitBlock& block, const UnitPick& face, int button) {
    UnitPickState& pick = UnitData::pickState;
    pick.hover = face;
    if (button == GLFW_MOUSE_BUTTON_RIGHT) pick.hover.hitCell = pick.hover.emptyCell;
    ViewGesture::takePress(pick, button, &block);
    block.onMouseButton(CtrlUtil::toolEvent(ToolEvent::ofButton(button, GLFW_PRESS, 0), pick));
    block.onMouseButton(CtrlUtil::toolEvent(ToolEvent::ofButton(button, GLFW_RELEASE, 0), pick));
    ViewGesture::endPress();
}

std::string many() { return std::to_string(omp_get_num_procs()) + "_threads"; }

// Arguments: the layer (48 or 112), the cores kept busy.
void BM_BlockClick(benchmark::State& state) {
    const bool gl = bench::hiddenGlContext();
    static const std::shared_ptr<Model> small = terrain48(), big = bench::bigModel();
    const Model& source = state.range(0) == 48 ? *small : *big;
    bench::loadLayer(source);
    UnitUtil::resetEditState();
    const UnitPick face = state.range(0) == 48 ? groundFace(source, 20, 20) : groundFace(source, 53, 61);
    UnitBlock block;
    int k = 0;
    const auto side = [&](int threads) {
        return [&, threads] {
            omp_set_num_threads(threads);
            click(block, face, k++ & 1 ? GLFW_MOUSE_BUTTON_RIGHT : GLFW_MOUSE_BUTTON_LEFT);
            if (gl) glFinish();
        };
    };
    const bench::BusyCores busy(int(state.range(1)));
    bench::interleave(state, {{"1_thread", side(1)}, {many(), side(omp_get_num_procs())}});
    omp_set_num_threads(omp_get_num_procs());
    state.counters["busy_cores"] = busy.count();
    state.counters["triangles"] = currentUnit().currentLayer()->mesh->triangleCount();
}
BENCHMARK(BM_BlockClick)
    ->ArgsProduct({{48, 112}, {0, 2}})
    ->Iterations(41)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A stroke of 100 brush cells (brush 1) over the terrain's surface, written
// in one undo step with one mesh rebuild.
void BM_Stroke100(benchmark::State& state) {
    const bool gl = bench::hiddenGlContext();
    static const std::shared_ptr<Model> source = terrain48();
    bench::loadLayer(*source);
    int k = 0;
    const auto side = [&](int threads) {
        return [&, threads] {
            omp_set_num_threads(threads);
            const bool erase = k++ & 1;
            UnitStep step(unitHistory, StepEdits::currentLayer);
            Unit& u = step.unit();
            bool changed = false;
            for (int c = 0; c < 100; ++c) {
                const int x = 2 + c % 44, z = 10 + 4 * (c / 44);
                const IntBox cell = {x, terrainHeight(x, z), z, 1, 1, 1};
                changed |= fillBox(u, cell, erase ? -127 : 127, erase, 0);
            }
            if (changed) u.currentLayer()->updateMesh(u);
            step.end(changed);
            if (gl) glFinish();
        };
    };
    const bench::BusyCores busy(int(state.range(0)));
    bench::interleave(state, {{"1_thread", side(1)}, {many(), side(omp_get_num_procs())}});
    omp_set_num_threads(omp_get_num_procs());
    state.counters["busy_cores"] = busy.count();
}
BENCHMARK(BM_Stroke100)->Arg(0)->Arg(2)->Iterations(41)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
