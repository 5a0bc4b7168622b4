// Latency of the fill, cut and draw tools at all cores (threads 0) and at one
// (the fill also at four, and at all cores with two cores held by other
// processes: the second argument, BusyCores.h):
//   Fill192/Label   labelling and recolouring the largest component of a
//                   192^3 layer (fillComponent)
//   Fill192/Tool    the whole fill: undo step, the above, mesh rebuild and upload
//   Cut48/Voxels    the voxel test of a cut through a 48^3 layer (cutVoxels)
//   Cut48/Tool      the whole cut: undo step, mask and depth rendered and read
//                   back at the 928 x 750 view, the voxel test, mesh rebuild
//   Draw48/Stroke   a 30-segment draw stroke over a 48^3 layer (paint, vertex
//                   colours refreshed and uploaded after every segment)
// Every run starts from the same layer (restored before it, untimed). Figures
// are medians with the 25th and 75th percentiles (Interleave.h), in ms.
// Needs a display for the GL parts (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <omp.h>

#include <cmath>
#include <memory>

#include "BusyCores.h"
#include "Interleave.h"
#include "Layers.h"
#include "app/CoreView.h"
#include "app/EditState.h"
#include "unit/ConnectedComponents.h"
#include "unit/UnitCut.h"
#include "unit/UnitDraw.h"
#include "unit/UnitFill.h"

namespace {

bool ensureContext() {
    static bool done = false, ok = false;
    if (done) return ok;
    done = true;
    if (!glfwInit()) return false;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* w = glfwCreateWindow(1150, 760, "bench", nullptr, nullptr);
    if (!w) return false;
    glfwMakeContextCurrent(w);
    glewExperimental = GL_TRUE;
    ok = glewInit() == GLEW_OK;
    return ok;
}

void setThreads(benchmark::State& state) {
    const int n = int(state.range(0));
    omp_set_num_threads(n > 0 ? n : omp_get_num_procs());
}

// Rolling terrain of colour 0 filling about a third of an n^3 layer, with
// scattered stones of colour 1 and a few loose blocks of colour 0.
std::shared_ptr<Model> terrain(int n) {
    auto m = std::make_shared<Model>();
    const int size[3] = {n, n, n};
    m->clear(size);
    const double k = n / 48.0;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const int h = int(k * (14 + 7 * std::sin(x / (5.0 * k)) * std::cos(z / (7.0 * k))));
            for (int y = 0; y < h; ++y) {
                const int i = m->index(x, y, z);
                m->state.data[i] = 127;
                m->color.data[i] = short((x * 7 + y * 13 + z * 5) % 23 == 0 ? 1 : 0);
            }
        }
    for (int b = 0; b < 20; ++b) {
        const int x = (b * 37) % (n - 4), z = (b * 53) % (n - 4), y = n - 3;
        for (int d = 0; d < 8; ++d) {
            const int i = m->index(x + (d & 1), y + (d >> 1 & 1), z + (d >> 2));
            m->state.data[i] = 127;
            m->color.data[i] = 0;
        }
    }
    return m;
}

// A fresh history whose layer is a copy of `source`, framed by the view.
void loadAndFrame(const Model& source) {
    bench::loadLayer(source);
    Unit& u = currentUnit();
    const zq::Pose p = CoreView::fitView(u);
    CoreData::view.rot = p.rot;
    CoreData::view.pos = p.pos;
    CoreData::view.perspective = true;
}

void BM_Fill192(benchmark::State& state) {
    const bool gl = ensureContext();
    setThreads(state);
    static const std::shared_ptr<Model> source = terrain(192);
    int colour = 2;
    bench::Side label{"Label", [&] { fillComponent(currentUnit(), zq::Vec3(96, 0, 96), 0); },
                      [&] {
                          loadAndFrame(*source);
                          currentUnit().colorIndex = colour++;
                      }};
    bench::Side tool{"Tool",
                     [&] {
                         UnitFill::fill(UnitData::pickState.hover);
                         if (gl) glFinish();
                     },
                     [&] {
                         loadAndFrame(*source);
                         currentUnit().colorIndex = colour++;
                         UnitPick& hover = UnitData::pickState.hover;
                         hover = UnitPick();
                         hover.valid = 1;
                         hover.kind = 1;
                         hover.hitCell = zq::Vec3(96, 0, 96);
                     }};
    const bench::BusyCores busy(int(state.range(1)));
    bench::interleave(state, {label, tool});
    zq::Mem3<int> labels;
    const short zero = 0;
    state.counters["components"] = labelConnected3D(labels, *source, &zero);
}
BENCHMARK(BM_Fill192)
    ->Args({0, 0})
    ->Args({4, 0})
    ->Args({1, 0})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A horizontal stroke of radius 20 across the middle of the view.
void setCutStroke() {
    UnitCut::record.stroke.clear();
    UnitCut::record.stroke.radius = 20;
    for (int i = 0; i <= 60; ++i) {
        const float p[2] = {200.0f + 9 * i, 360};
        UnitCut::record.stroke.append(p);
    }
}

void BM_Cut48(benchmark::State& state) {
    if (!ensureContext()) {
        state.SkipWithError("no display");
        return;
    }
    setThreads(state);
    static const std::shared_ptr<Model> source = terrain(48);
    // The mask and depth of one cut, for the voxel test alone.
    zq::Mem2<unsigned char> mask;
    zq::Mem2<float> depth;
    const zq::CamParam cam = [&] {
        loadAndFrame(*source);
        return makeViewCamParam(CoreData::view);
    }();
    mask.resize(cam.width, cam.height, nullptr);
    mask.fillZero();
    depth.resize(cam.width, cam.height, nullptr);
    depth.fillZero();
    for (int y = 340; y < 380; ++y)
        for (int x = 180; x < 760; ++x) mask.data[x + y * cam.width] = 255;
    bench::Side voxels{"Voxels",
                       [&] {
                           UnitCut::cutVoxels(currentUnit(), cam, viewPoseOf(CoreData::view), mask, depth, true, 0);
                       },
                       [&] { loadAndFrame(*source); }};
    bench::Side tool{"Tool",
                     [&] {
                         UnitCut::applyCut();
                         glFinish();
                     },
                     [&] {
                         loadAndFrame(*source);
                         setCutStroke();
                     }};
    bench::interleave(state, {voxels, tool});
    int solid = 0;
    for (int i = 0; i < currentUnit().currentLayer()->voxelCount(); ++i)
        solid += currentUnit().currentLayer()->state.data[i] >= 1;
    state.counters["left"] = solid;
}
BENCHMARK(BM_Cut48)->Arg(0)->Arg(1)->Iterations(25)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Draw48(benchmark::State& state) {
    if (!ensureContext()) {
        state.SkipWithError("no display");
        return;
    }
    setThreads(state);
    static const std::shared_ptr<Model> source = terrain(48);
    int colour = 2;
    // As a left drag feeds it: the press, then one segment per cursor event.
    bench::Side stroke{"Stroke",
                       [&] {
                           UnitDraw::record.stroke.clear();
                           const float start[2] = {250, 300};
                           UnitDraw::record.stroke.append(start);
                           UnitDraw::applyStroke();
                           for (int i = 1; i <= 30; ++i) {
                               UnitDraw::record.stroke.dropFirst();
                               const float p[2] = {250.0f + 14 * i, 300.0f + 3 * i};
                               UnitDraw::record.stroke.append(p);
                               UnitDraw::applyStroke();
                           }
                           glFinish();
                       },
                       [&] {
                           loadAndFrame(*source);
                           currentUnit().colorIndex = 2 + colour++ % 100;
                           UnitDraw::record.stroke.radius = 20;
                           UnitDraw::renderIdImage();
                       }};
    bench::interleave(state, {stroke});
    state.counters["changed"] = UnitDraw::record.strokeChanged;
}
BENCHMARK(BM_Draw48)->Arg(0)->Arg(1)->Iterations(25)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
