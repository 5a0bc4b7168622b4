// Meshing speed of Model::updateMesh (mesh computation and shading; no GL
// context exists here, so nothing is uploaded). The argument is the OpenMP
// thread count: 1 and every core.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <memory>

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

void run(benchmark::State& state, const std::shared_ptr<Model>& m) {
    zq::Mem1<zq::Material> palette;
    palette.reset(128);
    const int before = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    m->updateMesh(palette);  // warm: lists reach their capacity
    for (auto _ : state) {
        m->updateMesh(palette);
        benchmark::DoNotOptimize(m->mesh->triangles.data);
    }
    omp_set_num_threads(before);
    const double faces = m->mesh->triangles.count() / 2.0;
    state.counters["faces"] = faces;
    state.counters["faces/s"] = benchmark::Counter(faces, benchmark::Counter::kIsIterationInvariantRate);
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

void threads(benchmark::internal::Benchmark* b) {
    b->Arg(1);
    if (omp_get_num_procs() > 1) b->Arg(omp_get_num_procs());
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Sphere48)->Apply(threads);
BENCHMARK(BM_Checkerboard48)->Apply(threads);
BENCHMARK(BM_Sphere192)->Apply(threads);

}  // namespace
