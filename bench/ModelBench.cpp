// Meshing speed of Model::updateMesh from nothing (mesh computation and
// shading; no GL context exists here, so nothing is uploaded; the palette
// alternates between two that differ in one colour, so that every run
// rebuilds the whole mesh, as after a palette change): one OpenMP thread against
// every core, timed in alternation (Interleave.h), on an idle machine and
// with two cores held by other processes (the argument: BusyCores.h; the big
// layer also with six, where all cores must still be no slower than one). Read
// the medians and quartiles of both sides, their ratio, and the label, which
// says how many cores the many-thread side really kept busy.
//   Sphere48, Checkerboard48, Sphere192   test shapes (the checkerboard is
//                                         the worst case: 6 faces a voxel)
//   Big112                                the 112 x 112 x 120 layer of Layers.h
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "Layers.h"
#include "BusyCores.h"
#include "Interleave.h"

#include "document/Model.h"

namespace {

std::shared_ptr<Model> filledSphere(int n) {
    auto m = std::make_shared<Model>();
    const int s[3] = {n, n, n};
    m->clear(s);
    const double c = (n - 1) / 2.0, r = n / 2.0 - 1.0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double dx = x - c, dy = y - c, dz = z - c;
                if (dx * dx + dy * dy + dz * dz <= r * r) {
                    m->state.data[m->index(x, y, z)] = 127;
                    m->color.data[m->index(x, y, z)] = short((x + y + z) % 16);
                }
            }
    return m;
}

// Every other voxel solid: 6 faces per solid voxel, the worst case.
std::shared_ptr<Model> checkerboard(int n) {
    auto m = std::make_shared<Model>();
    const int s[3] = {n, n, n};
    m->clear(s);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if ((x + y + z) % 2 == 0) {
                    m->state.data[m->index(x, y, z)] = 127;
                    m->color.data[m->index(x, y, z)] = 1;
                }
    return m;
}

double cpuSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Processor time of each thread of the process so far, in nanoseconds.
std::map<std::string, long long> threadTimes() {
    std::map<std::string, long long> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream f(e.path() / "schedstat");
        long long ns = 0;
        if (f >> ns) out[e.path().filename().string()] = ns;
    }
    return out;
}

// One thread against every core, in alternation on the same layer. Only the
// many-thread side uses the worker threads, so the workers that ran at all
// during the comparison ("threads_worked", the calling thread included) are
// the threads that side really used: a layer below the mesher's parallel
// thresholds stays on one, and the label then says so. "cores_busy" is the
// processor time per wall time of that side: below threads_worked when the
// machine is shared.
void run(benchmark::State& state, const std::shared_ptr<Model>& m) {
    zq::Mem1<zq::Material> palettes[2];
    for (auto& p : palettes) p.reset(128);
    palettes[1].data[127].r = 0.5f;
    const int before = omp_get_max_threads();
    const int many = omp_get_num_procs();
    m->updateMesh(palettes[0]);  // warm: lists reach their capacity
    int k = 0;
    double cpu = 0, wall = 0;
    const auto mesh = [&](int threads) {
        omp_set_num_threads(threads);
        m->updateMesh(palettes[++k % 2]);
        benchmark::DoNotOptimize(m->mesh->triangles.data);
    };
    const std::string manyName = std::to_string(many) + "_threads";
    const bench::BusyCores busy(int(state.range(0)));
    const auto times0 = threadTimes();
    bench::interleave(state, {{"1_thread", [&] { mesh(1); }},
                              {manyName, [&] {
                                   const double c0 = cpuSeconds();
                                   const auto t0 = std::chrono::steady_clock::now();
                                   mesh(many);
                                   wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                                   cpu += cpuSeconds() - c0;
                               }}});
    const auto times1 = threadTimes();
    omp_set_num_threads(before);
    // A thread counts when it ran for over 1 % of the many-thread side's time.
    int worked = 0;
    for (const auto& [tid, ns] : times1) {
        const auto was = times0.find(tid);
        const long long ran = ns - (was == times0.end() ? 0 : was->second);
        worked += double(ran) > 0.01 * wall * 1e9;
    }
    state.counters["threads_worked"] = worked;
    state.counters["cores_busy"] = wall > 0 ? cpu / wall : 0;
    state.counters["faces"] = m->mesh->triangles.count() / 2.0;
    state.counters["busy_cores"] = busy.count();
    int solid = 0;
    for (int i = 0; i < m->voxelCount(); ++i) solid += m->state.data[i] >= 1;
    state.counters["solid"] = solid;
    state.SetLabel(worked <= 1 ? manyName + " ran on one thread" : manyName + " ran on " + std::to_string(worked));
}

void BM_Sphere48(benchmark::State& state) {
    static auto m = filledSphere(48);
    run(state, m);
}

void BM_Checkerboard48(benchmark::State& state) {
    static auto m = checkerboard(48);
    run(state, m);
}

void BM_Sphere192(benchmark::State& state) {
    static auto m = filledSphere(192);
    run(state, m);
}

void BM_Big112(benchmark::State& state) {
    static auto m = bench::bigModel();
    run(state, m);
}

// Argument: the cores kept busy by other processes while the sides run.
BENCHMARK(BM_Sphere48)->Arg(0)->Arg(2)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checkerboard48)->Arg(0)->Arg(2)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sphere192)->Arg(0)->Arg(2)->UseManualTime()->MinTime(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big112)->Arg(0)->Arg(2)->Arg(6)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);

}  // namespace
