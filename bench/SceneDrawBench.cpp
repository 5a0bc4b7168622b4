// Drawing speed of the scene under the current GL driver: the default cube,
// 20 layers of 48^3 noise, and stages of 100 layouts, each drawn as a full
// unit-mode or stage-mode picture (frame or boxes, lit meshes, edges) into a
// 928 x 750 offscreen target, glFinish per frame. Needs an X display
// (xvfb-run); the "fps" counter is frames per second.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <memory>
#include <random>

#include "HiddenContext.h"
#include "app/CoreView.h"
#include "app/SceneDraw.h"
#include "app/StageDraw.h"
#include "document/Stage.h"
#include "document/Unit.h"
#include "zq/FrameBuffer.h"

namespace {

constexpr int kW = 928, kH = 750;

bool glContext() { return bench::hiddenGlContext(); }

void fill(Model& m, const int lo[3], const int hi[3], std::mt19937* noise) {
    std::uniform_int_distribution<int> coin(0, 1), colour(0, 15);
    for (int z = lo[2]; z < hi[2]; ++z)
        for (int y = lo[1]; y < hi[1]; ++y)
            for (int x = lo[0]; x < hi[0]; ++x) {
                if (noise && !coin(*noise)) continue;
                const int i = m.index(x, y, z);
                m.state.data[i] = 127;
                m.color.data[i] = short(noise ? colour(*noise) : 0);
            }
}

void defaultCube(Unit& u) {
    const int lo[3] = {16, 16, 16}, hi[3] = {32, 32, 32};
    fill(*u.layers.data[0], lo, hi, nullptr);
    u.layers.data[0]->updateMesh(u);
    u.rebuildMerged();
}

void noiseLayers(Unit& u, int count) {
    std::mt19937 rng(7);
    for (int i = 1; i < count; ++i) u.addLayer(-1);
    const int lo[3] = {0, 0, 0}, hi[3] = {48, 48, 48};
    for (int i = 0; i < count; ++i) {
        fill(*u.layers.data[i], lo, hi, &rng);
        u.layers.data[i]->updateMesh(u);
    }
    u.rebuildMerged();
}

ViewPose homeView(const Unit& u) {
    const zq::Pose p = CoreView::fitView(u);
    ViewPose v;
    v.rot = p.rot;
    v.pos = p.pos;
    return v;
}

template <class Draw>
void runFrames(benchmark::State& state, const ViewPose& view, Draw draw) {
    zq::FrameBuffer target;
    const int size[2] = {kW, kH};
    target.resize(size, 4);
    const zq::CamParam cam = makeViewCamParam(view, size);
    const float off[2] = {0, 0};
    for (auto _ : state) {
        target.bind();
        loadProjection(cam, off, 1, 1, 10000);
        glClearColor(0.8f, 0.85f, 0.9f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        target.unbind();
        target.resolve();
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// withLines false: the lit meshes alone, to separate their cost from the lines'.
void unitScene(benchmark::State& state, Unit& u, bool withLines = true) {
    const ViewPose v = homeView(u);
    const auto layers = u.visibleLayers(u.visible);
    long triangles = 0;
    for (int i = 0; i < layers.count(); ++i) triangles += layers.data[i]->mesh->triangleCount();
    state.counters["triangles"] = double(triangles);
    runFrames(state, v, [&] {
        if (withLines) drawUnitFrame(v, u.currentModel(), 0, false);
        drawModels(v, layers, 1);
        if (withLines) drawModelListEdges(v, layers, u.edge, u.grid);
    });
}

void BM_DefaultCube(benchmark::State& state) {
    if (!glContext()) return state.SkipWithError("no GL context");
    Unit u;
    defaultCube(u);
    unitScene(state, u);
}
BENCHMARK(BM_DefaultCube)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoiseLayers20(benchmark::State& state) {
    if (!glContext()) return state.SkipWithError("no GL context");
    Unit u;
    noiseLayers(u, 20);
    long edges = 0;
    for (int i = 0; i < u.layers.count(); ++i) edges += u.layers.data[i]->mesh->edges.count();
    state.counters["edges"] = double(edges);
    unitScene(state, u, state.range(0) == 0);
}
// Arg 0: the full picture; arg 1: the lit meshes alone.
BENCHMARK(BM_NoiseLayers20)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 layouts on a 10 x 10 grid; arg 0: the default cube, 1: a 48^3 noise unit.
void BM_Stage100(benchmark::State& state) {
    if (!glContext()) return state.SkipWithError("no GL context");
    Stage stage;
    Unit& u = **stage.units.at(0);
    if (state.range(0) == 0)
        defaultCube(u);
    else
        noiseLayers(u, 1);
    for (int i = 0; i < 100; ++i) {
        stage.insertLayout(-1);
        Layout& l = *stage.layout(i);
        l.unit = *stage.units.at(0);
        l.transform.pos = zq::Vec3((i % 10 - 4.5) * 60, 0, (i / 10 - 4.5) * 60);
    }
    ViewPose v;
    const int box[3] = {600, 100, 600};
    const zq::Pose p = CoreView::getDefaultPose(box);
    v.rot = p.rot;
    v.pos = p.pos;
    state.counters["triangles"] = 100.0 * u.merged->mesh->triangleCount();
    runFrames(state, v, [&] {
        drawStageLit(v, stage, 1);
        drawStageEdges(v, stage);
        drawStageLayoutBoxes(v, stage, true);
    });
}
BENCHMARK(BM_Stage100)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
