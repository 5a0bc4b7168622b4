// RenderPassBench - render passes per second of the path tracer at one thread
// and at all cores, and the speed-up between them.
//
// Scenes: a 48^3 random voxel layer (half the cells filled, palette colour
// 0), meshed as the unit render tool meshes it, under the home view; and a
// stage of 100 layouts of that layer (turned about y, scaled per axis, on a
// 10 x 10 grid) seen from above the front. Canvas 640 x 480, ground below the
// models, the ambient light and one point light, as the render core sets them
// up. A pass is what the pass thread does: PathTrace::renderPass, then
// PathTrace::toImage over the canvas colour.
//
// Phases: "early" is the first nine passes after a restart (coverage, light
// and ambient samples for every pixel), "late" the nine after them (ambient
// samples only, background pixels skipped).
//
// Honest comparison: every repetition runs every scene and phase at one
// thread and at all cores, one right after the other (which goes first
// alternates, over an even number of repetitions), so a change in the
// machine's load falls on both; the figures are medians over the repetitions
// with their minimum and maximum, and the speed-up is the median of the
// per-repetition ratios. The pictures of the two thread counts are compared
// byte for byte. "waited" is the share of the all-core run's thread time
// spent runnable but waiting for a processor (SchedStat.h), "work" the
// all-core run's processor time over the one-thread run's (above 1: time lost
// to imbalance, spinning at the loops' ends, shared caches and clocks). A
// tracer that scales perfectly on a machine of its own reaches threads /
// work; with waiting, about threads x (1 - waited) / work. "best" is the
// ratio of the two sides' fastest repetitions, the least disturbed by other
// programs.
//
// Both sides run on an idle machine, then again while other processes hold
// two cores (BusyCores.h); a table for each.
//
// Meshing next to rendering: last, the 112 x 112 x 120 layer of
// bench/Layers.h is meshed from nothing on the main thread, at one thread and
// at all cores in alternation, first alone, then while another thread runs
// the layer scene's passes back to back at the pass thread's lower priority
// (nice 10; the team it forks inherits it), as in the editor when the user
// edits while passes still run: two thread teams of all cores each.
//
// Converging: with "converge", the seconds from a restart to a converged
// 640 x 480 picture of the big layer of bench/Layers.h at all cores.
//
// Usage: RenderPassBench [repetitions] [busy cores]   (defaults 8 and 2)
//        RenderPassBench converge [runs]              (default 5)
#include <omp.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/CoreView.h"
#include "bench/BusyCores.h"
#include "bench/Compare.h"
#include "bench/Layers.h"
#include "bench/SchedStat.h"
#include "document/Model.h"
#include "document/Unit.h"
#include "render/PathTrace.h"
#include "zq/Mat.h"
#include "zq/Quat.h"

namespace {

constexpr int kPhasePasses = 9;

// The noise layer's mesh and materials, as the unit render tool adds them.
struct LayerMesh {
    zq::Mem1<zq::Mesh3> triangles;
    zq::Mem1<zq::Material> materials;
};

// A layer's mesh with its palette's materials, as the unit render tool adds them.
LayerMesh meshOf(Model& m, const zq::Mem1<zq::Material>& palette) {
    m.buildMesh(palette);
    const VertexData& v = *m.mesh;
    LayerMesh out;
    out.triangles = v.triangles;
    for (int i = 0; i < v.triangles.count(); ++i) {
        const int k = v.paletteIndices.data[3 * i];
        out.materials.append(&palette.data[k < 0 ? 0 : k], 1);
    }
    return out;
}

LayerMesh noiseLayer() {
    const zq::Mem1<zq::Material> palette = initPalette();
    Model m;
    m.clear();
    std::mt19937 rng(48);
    std::bernoulli_distribution fill(0.5);
    for (int z = 0; z < 48; ++z)
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                if (fill(rng)) {
                    m.state.data[m.index(x, y, z)] = 127;
                    m.color.data[m.index(x, y, z)] = 0;
                }
    return meshOf(m, palette);
}

zq::Mat placement(int k) {
    zq::Mat m = zq::eyeMat(4, 4);
    float R[9];
    zq::quatToRot(R, 3, zq::quatRotY(0.37 * k));
    const float s[3] = {0.8f + 0.04f * float(k % 10), 1.0f, 1.2f - 0.03f * float(k % 7)};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = R[r * 3 + c] * s[c];
    m(0, 3) = float(k % 10) * 70.0f;
    m(2, 3) = float(k / 10) * 70.0f;
    return m;
}

struct Scene {
    std::string name;
    std::unique_ptr<zq::PathTrace> tracer;
};

// A tracer over the layer placed by `poses`, looking at a box of the given
// size and centre from the default view direction.
std::unique_ptr<zq::PathTrace> makeTracer(const LayerMesh& mesh, const zq::Mem1<zq::Mat>& poses, const int size[3],
                                          zq::Vec3 centre) {
    auto t = std::make_unique<zq::PathTrace>();
    t->bvh.add(mesh.triangles, mesh.materials, poses);
    t->bvh.build();
    const zq::Pose D = CoreView::getDefaultPose(size);
    ViewPose view;
    view.rot = D.rot;
    view.pos = zq::addVec(zq::rotVec(D.rot, zq::scaleVec(centre, -1.0)), D.pos);
    view.pivot = centre;
    view.perspective = true;
    const int canvas[2] = {640, 480};
    t->setCamera(makeViewCamParam(view, canvas), viewPoseOf(view));
    t->ground.visible = true;
    t->ground.point = zq::Vec3(0, -24, 0);
    t->ground.normal = zq::Vec3(0, 1, 0);
    t->ground.material = zq::Material{0.9f, 0.9f, 0.9f, 1, {0, 0, 0, 0, 0}};
    t->wanted[0] = 300;
    zq::Mem1<zq::PathTrace::PntLight> lights(1);
    lights.data[0] = zq::PathTrace::PntLight();
    lights.data[0].position = zq::addVec(centre, zq::Vec3(-0.8f * float(size[0]), 2.0f * float(size[0]), -1.5f * float(size[0])));
    t->setLights(lights, 9);
    t->resetAccumulation();
    return t;
}

const float kCanvas[4] = {0.3f, 0.3f, 0.3f, 1.0f};

// Runs the passes of one phase from a restart; returns the seconds of the
// phase's passes, leaves the last picture in `picture` and the threads'
// processor and waiting times over those passes in `sched`.
double runPhase(zq::PathTrace& t, int phase, int threads, zq::Mem2<zq::Col4>& picture, bench::SchedTimes& sched) {
    const int all = omp_get_num_procs();
    omp_set_num_threads(threads);
    t.resetAccumulation();
    for (int i = 0; i < phase * kPhasePasses; ++i) t.renderPass();
    const bench::SchedTimes before = bench::schedTimes();
    const double s = bench::timeOf([&] {
        for (int i = 0; i < kPhasePasses; ++i) {
            t.renderPass();
            t.toImage(picture, kCanvas);
        }
    });
    const bench::SchedTimes after = bench::schedTimes();
    sched.run = after.run - before.run;
    sched.wait = after.wait - before.wait;
    omp_set_num_threads(all);
    return s;
}

// The main thread's meshing of the big layer, alone and beside passes run
// back to back on a thread of lower priority.
void meshBesidePasses(zq::PathTrace& tracer, int reps) {
    const std::shared_ptr<Model> layer = bench::bigModel();
    zq::Mem1<zq::Material> palettes[2];
    for (auto& p : palettes) p.reset(128);
    palettes[1].data[127].r = 0.5f;  // every run rebuilds the whole mesh
    const int all = omp_get_num_procs();
    int k = 0;
    const auto mesh = [&](int threads) {
        omp_set_num_threads(threads);
        const double s = bench::timeOf([&] { layer->buildMesh(palettes[++k % 2]); });
        omp_set_num_threads(all);
        return s * 1e3;
    };
    layer->buildMesh(palettes[0]);
    std::vector<double> alone[2], beside[2], ratioAlone, ratioBeside;
    long passes = 0;
    double passSeconds = 0;
    for (int rep = 0; rep < reps; ++rep) {
        double t[2];
        bench::runBoth(rep % 2 == 0, [&] { t[0] = mesh(1); }, [&] { t[1] = mesh(all); });
        alone[0].push_back(t[0]);
        alone[1].push_back(t[1]);
        ratioAlone.push_back(t[1] / t[0]);

        std::atomic<bool> stop{false};
        std::thread passThread([&] {
            setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
            zq::Mem2<zq::Col4> picture;
            passSeconds += bench::timeOf([&] {
                while (!stop.load()) {
                    tracer.renderPass();
                    tracer.toImage(picture, kCanvas);
                    ++passes;
                }
            });
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (rep % 2 == 0) {
            t[0] = mesh(1);
            t[1] = mesh(all);
        } else {
            t[1] = mesh(all);
            t[0] = mesh(1);
        }
        stop = true;
        passThread.join();
        beside[0].push_back(t[0]);
        beside[1].push_back(t[1]);
        ratioBeside.push_back(t[1] / t[0]);
    }
    std::printf("\nmeshing the 112 x 112 x 120 layer on the main thread (%d faces), ms\n",
                layer->mesh->triangles.count() / 2);
    std::printf("%-34s %-24s %-24s %s\n", "", "1 thread", (std::to_string(all) + " threads").c_str(),
                "all / 1");
    std::printf("%-34s %-24s %-24s %s\n", "alone", bench::formatSpread(bench::spreadOf(alone[0])).c_str(),
                bench::formatSpread(bench::spreadOf(alone[1])).c_str(),
                bench::formatSpread(bench::spreadOf(ratioAlone), "%.2f").c_str());
    std::printf("%-34s %-24s %-24s %s\n", "beside passes (nice 10, all cores)",
                bench::formatSpread(bench::spreadOf(beside[0])).c_str(),
                bench::formatSpread(bench::spreadOf(beside[1])).c_str(),
                bench::formatSpread(bench::spreadOf(ratioBeside), "%.2f").c_str());
    std::printf("(passes meanwhile: %.1f per second)\n", passSeconds > 0 ? double(passes) / passSeconds : 0.0);
}

struct Case {
    std::string name;
    std::vector<double> one, all, speedup, waited, work;
    bool identical = true;
};

}  // namespace

// The seconds from a restart to a converged picture of the big layer
// (bench/Layers.h) at all cores, passes and pictures as the pass thread
// makes them, for `runs` restarts.
int convergeBigLayer(int runs) {
    std::shared_ptr<Model> big = bench::bigModel();
    const LayerMesh mesh = meshOf(*big, initPalette());
    zq::Mem1<zq::Mat> one;
    const zq::Mat e = zq::eyeMat(4, 4);
    one.append(&e, 1);
    const std::unique_ptr<zq::PathTrace> t = makeTracer(mesh, one, bench::kBigSize, zq::Vec3(0, 0, 0));
    std::printf("big layer: %d triangles, 640 x 480, %d threads; load average at start %s\n", mesh.triangles.count(),
                bench::threadsGranted(omp_get_num_procs()), bench::loadAverage().c_str());
    zq::Mem2<zq::Col4> picture;
    std::vector<double> seconds;
    int passes = 0;
    for (int run = 0; run < runs; ++run) {
        t->resetAccumulation();
        passes = 0;
        seconds.push_back(bench::timeOf([&] {
            while (t->renderPass()) {
                t->toImage(picture, kCanvas);
                ++passes;
            }
        }));
    }
    std::printf("converged after %d passes: %s s (median [min .. max] of %d); load average at end %s\n", passes,
                bench::formatSpread(bench::spreadOf(seconds), "%.3f").c_str(), runs, bench::loadAverage().c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "converge") return convergeBigLayer(argc > 2 ? std::atoi(argv[2]) : 5);
    const int reps = bench::balancedRepetitions(bench::repetitionsArg(argc, argv, 8));
    const int all = omp_get_num_procs();
    std::printf("RenderPassBench: %d repetitions; load average at start %s\n", reps, bench::loadAverage().c_str());
    std::printf("a loop asking for 1 thread runs on %d, one asking for %d runs on %d\n", bench::threadsGranted(1), all,
                bench::threadsGranted(all));

    const LayerMesh mesh = noiseLayer();
    Scene scenes[2];
    {
        zq::Mem1<zq::Mat> one;
        const zq::Mat e = zq::eyeMat(4, 4);
        one.append(&e, 1);
        const int size[3] = {48, 48, 48};
        scenes[0] = {"layer", makeTracer(mesh, one, size, zq::Vec3(0, 0, 0))};
        zq::Mem1<zq::Mat> stage;
        for (int k = 0; k < 100; ++k) {
            const zq::Mat m = placement(k);
            stage.append(&m, 1);
        }
        const int stageSize[3] = {700, 48, 700};
        scenes[1] = {"stage", makeTracer(mesh, stage, stageSize, zq::Vec3(315, 0, 315))};
    }
    std::printf("layer: %d triangles; stage: 100 layouts of it\n", mesh.triangles.count());

    const int busyCores = argc > 2 ? std::atoi(argv[2]) : 2;
    for (const int busy : {0, busyCores}) {
        std::vector<Case> cases;
        for (const Scene& s : scenes)
            for (const char* phase : {"early", "late"})
                cases.push_back({s.name + " " + phase + " passes", {}, {}, {}, {}, {}});

        const bench::BusyCores others(busy);
        zq::Mem2<zq::Col4> pictures[2];
        for (int rep = 0; rep < reps; ++rep) {
            size_t c = 0;
            for (Scene& s : scenes)
                for (int phase = 0; phase < 2; ++phase, ++c) {
                    double one = 0, many = 0;
                    bench::SchedTimes schedOne, schedAll;
                    bench::runBoth(
                        rep % 2 == 0, [&] { one = runPhase(*s.tracer, phase, 1, pictures[0], schedOne); },
                        [&] { many = runPhase(*s.tracer, phase, all, pictures[1], schedAll); });
                    const double wait = bench::waitShare(bench::SchedTimes{}, schedAll);
                    const double runOne = schedOne.run, runAll = schedAll.run;
                    cases[c].one.push_back(kPhasePasses / one);
                    cases[c].all.push_back(kPhasePasses / many);
                    cases[c].speedup.push_back(one / many);
                    cases[c].waited.push_back(wait);
                    cases[c].work.push_back(runOne > 0 ? runAll / runOne : 0);
                    if (pictures[0].count() != pictures[1].count() ||
                        std::memcmp(pictures[0].data, pictures[1].data, sizeof(zq::Col4) * size_t(pictures[0].count())))
                        cases[c].identical = false;
                }
        }

        std::printf("\n%s\n", busy > 0 ? (std::to_string(busy) + " cores held by other processes").c_str()
                                        : "idle (no other processes started)");
        std::printf("%-22s %-26s %-26s %-24s %-6s %-20s %-20s %s\n", "case", "1 thread, passes/s",
                    (std::to_string(all) + " threads, passes/s").c_str(), "speed-up", "best", "waited", "work",
                    "pictures");
        for (const Case& c : cases) {
            const bench::Spread one = bench::spreadOf(c.one), many = bench::spreadOf(c.all);
            std::printf("%-22s %-26s %-26s %-24s %-6.2f %-20s %-20s %s\n", c.name.c_str(),
                        bench::formatSpread(one).c_str(), bench::formatSpread(many).c_str(),
                        bench::formatSpread(bench::spreadOf(c.speedup), "%.2f").c_str(), many.max / one.max,
                        bench::formatSpread(bench::spreadOf(c.waited), "%.2f").c_str(),
                        bench::formatSpread(bench::spreadOf(c.work), "%.2f").c_str(),
                        c.identical ? "identical" : "DIFFERENT");
        }
        std::printf("(figures: median [min .. max] over the repetitions)\n");
    }
    meshBesidePasses(*scenes[0].tracer, reps);
    std::printf("\nload average at end %s\n", bench::loadAverage().c_str());
    return 0;
}
