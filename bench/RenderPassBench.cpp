// RenderPassBench - the time of one render pass for the default cube (a
// 16^3 solid cube in the middle of a 48^3 layer) under the home view, with
// the render core's default settings: ground at -24, the ambient light and
// one light at pitch 20, yaw 20. A pass is what the pass thread does:
// PathTrace::renderPass, then PathTrace::toImage over the canvas colour.
//
// Phase 0 is one of the first nine passes (coverage, light and ambient
// samples for every pixel); phase 1 a later one (ambient samples only, the
// background skipped). CoreRenderFrame measures a whole frame of the render
// core at 640 x 480: settings pushed, picture taken over, pass run on the
// pass thread and waited for.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/CoreView.h"
#include "document/Model.h"
#include "document/RenderWorker.h"
#include "document/Unit.h"
#include "render/CoreRender.h"
#include "zq/Mat.h"

namespace {

class BenchTool : public CoreRender {};

// The default cube's mesh as the unit render tool puts it into the scene.
void fillDefaultCube(zq::PathTrace& tracer) {
    const zq::Mem1<zq::Material> palette = initPalette();
    Model m;
    m.clear();
    for (int z = 16; z < 32; ++z)
        for (int y = 16; y < 32; ++y)
            for (int x = 16; x < 32; ++x) {
                m.state.data[m.index(x, y, z)] = 127;
                m.color.data[m.index(x, y, z)] = 0;
            }
    m.buildMesh(palette);
    const VertexData& v = *m.mesh;
    zq::Mem1<zq::Material> mats;
    for (int i = 0; i < v.triangles.count(); ++i) {
        const int k = v.paletteIndices.data[3 * i];
        mats.append(&palette.data[k < 0 ? 0 : k], 1);
    }
    zq::Mem1<zq::Mat> pose;
    const zq::Mat e = zq::eyeMat(4, 4);
    pose.append(&e, 1);
    tracer.bvh.clear();
    tracer.bvh.add(v.triangles, mats, pose);
    tracer.bvh.build();
}

void homeView() {
    const int box[3] = {48, 48, 48};
    const zq::Pose p = CoreView::getDefaultPose(box);
    CoreData::view.rot = p.rot;
    CoreData::view.pos = p.pos;
    CoreData::view.pivot = zq::Vec3(0, 0, 0);
    CoreData::view.perspective = true;
    CoreData::changeWord = 0;
}

// A tracer set up as the render core does it for these settings.
std::unique_ptr<zq::PathTrace> makeTracer(const BenchTool& tool) {
    auto t = std::make_unique<zq::PathTrace>();
    fillDefaultCube(*t);
    t->setCamera(makeViewCamParam(CoreData::view, tool.canvasSize), viewPoseOf(CoreData::view));
    t->ground = tool.ground;
    t->ground.point.y = -24;
    t->ambient = tool.ambient;
    t->wanted[0] = 300;
    t->setLights(tool.makePointLights(), 9);
    t->resetAccumulation();
    return t;
}

void RenderPass(benchmark::State& state) {
    homeView();
    BenchTool tool;
    tool.canvasSize[0] = int(state.range(0));
    tool.canvasSize[1] = int(state.range(1));
    const bool later = state.range(2) != 0;
    auto t = makeTracer(tool);
    zq::Mem2<zq::Col4> picture;
    auto restart = [&] {
        t->resetAccumulation();
        if (later)
            for (int i = 0; i < 9; ++i) t->renderPass();
    };
    restart();
    for (auto _ : state) {
        if ((!later && t->done[5] >= 9) || (later && t->done[0] >= 299)) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        t->renderPass();
        t->toImage(picture, tool.canvasColor);
        benchmark::DoNotOptimize(picture.data);
    }
    state.counters["Mpixel/s"] = benchmark::Counter(double(state.range(0)) * double(state.range(1)) * 1e-6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(RenderPass)
    ->ArgNames({"w", "h", "phase"})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1024, 1024, 0})
    ->Args({1024, 1024, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void CoreRenderFrame(benchmark::State& state) {
    homeView();
    BenchTool tool;
    tool.enter();
    tool.reset();
    {
        std::lock_guard<std::mutex> lock(RenderWorker::mutex);
        fillDefaultCube(*CoreRender::renderTracer);
        CoreRender::renderTracer->resetAccumulation();
        tool.ground.point.y = -24;
    }
    for (auto _ : state) {
        if (CoreRender::renderTracer->done[5] >= 9) {
            state.PauseTiming();
            CoreRender::renderTracer->resetAccumulation();
            state.ResumeTiming();
        }
        tool.drawView();
        CoreRender::waitIdle();
    }
    CoreRender::shutdown();
}
BENCHMARK(CoreRenderFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
