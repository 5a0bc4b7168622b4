// Times of unit-mode tool operations, one thread against every core in
// alternation (bench/Interleave.h), on an idle machine and with two cores
// held by other processes (the argument, BusyCores.h):
//   ResampleQuarterTurn192  the layer tool's resample of a 192^3 layer with a
//                           quarter turn (the parallel loop over z slices
//                           into the resample target)
//   Components192           the fill's 3-D connected components of one
//                           colour of a 192^3 layer (labelRuns)
//   Paste48                 the paste of a 48^3 block with a quarter turn (the
//                           floating layer rebuilt: layer copy, block
//                           written, mesh built; uploaded when a GL context
//                           exists, so run under xvfb-run)
// The layers hold terrain-like content, about a third solid, in several colours.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>

#include "BusyCores.h"
#include "HiddenContext.h"
#include "Interleave.h"
#include "app/EditState.h"
#include "unit/ConnectedComponents.h"
#include "unit/UnitLayer.h"
#include "unit/UnitSelect.h"

namespace {

void terrain(Model& m, int n) {
    const int size[3] = {n, n, n};
    m.clear(size);
    const double k = n / 48.0;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const int h = int(k * (14 + 7 * std::sin(x / (5.0 * k)) * std::cos(z / (7.0 * k))));
            for (int y = 0; y < h; ++y) {
                const int i = m.index(x, y, z);
                m.state.data[i] = 127;
                m.color.data[i] = short((x / 8 + y / 6 + z / 8) % 8);
            }
        }
}

std::string many() { return std::to_string(omp_get_num_procs()) + "_threads"; }

void BM_ResampleQuarterTurn192(benchmark::State& state) {
    auto layer = std::make_shared<Model>();
    terrain(*layer, 192);
    const IntBox box = {0, 0, 0, 192, 192, 192};
    const auto resample = [&](int threads) {
        omp_set_num_threads(threads);
        UnitLayer::resample(*layer, box, {0, 0, 0}, 90);
        benchmark::DoNotOptimize(UnitLayer::record.resampleTarget->state.data);
    };
    const bench::BusyCores busy(int(state.range(0)));
    bench::interleave(state, {{"1_thread", [&] { resample(1); }}, {many(), [&] { resample(omp_get_num_procs()); }}});
    omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_ResampleQuarterTurn192)->Arg(0)->Arg(2)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

void BM_Components192(benchmark::State& state) {
    auto layer = std::make_shared<Model>();
    terrain(*layer, 192);
    const short colour = 0;
    VoxelRuns runs;
    const auto label = [&](int threads) {
        omp_set_num_threads(threads);
        labelRuns(runs, *layer, &colour);
        benchmark::DoNotOptimize(runs.root.data());
    };
    const bench::BusyCores busy(int(state.range(0)));
    bench::interleave(state, {{"1_thread", [&] { label(1); }}, {many(), [&] { label(omp_get_num_procs()); }}});
    omp_set_num_threads(omp_get_num_procs());
    state.counters["runs"] = double(runs.root.size());
}
BENCHMARK(BM_Components192)->Arg(0)->Arg(2)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

// The rebuild a paste runs: the floating layer copied from the layer, the
// block written into it turned a quarter about Y, and meshed.
void BM_Paste48(benchmark::State& state) {
    bench::hiddenGlContext();
    resetUnitHistory(unitHistory);
    Unit& u = currentUnit();
    terrain(*u.currentLayer(), 48);
    u.updateCurrentLayer();
    auto block = std::make_shared<Model>();
    terrain(*block, 48);
    SelectParams p;
    p.selBox = {0, 0, 0, 48, 48, 48};
    p.floatBox = p.selBox;
    p.angle = {0, 90, 0};
    auto floating = std::make_shared<Model>();
    const auto paste = [&](int threads) {
        omp_set_num_threads(threads);
        floating->copyFrom(*u.currentLayer());
        UnitSelect::transformBlock(*floating, *block, p, 0);
        floating->updateMesh(u);
        glFinish();
    };
    const bench::BusyCores busy(int(state.range(0)));
    bench::interleave(state, {{"1_thread", [&] { paste(1); }}, {many(), [&] { paste(omp_get_num_procs()); }}});
    omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_Paste48)->Arg(0)->Arg(2)->UseManualTime()->Iterations(41)->Unit(benchmark::kMillisecond);

}  // namespace
