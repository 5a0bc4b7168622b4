// WeldBench.cpp - vertex welding on voxel-like triangle soups.
//
// The soup is the exposed faces of a voxel ball, six corners per quad, as the
// exporters produce them: most positions are shared by several quads. The
// k-d tree welder runs on one million vertices; the quadratic welder and the
// k-d tree welder both run on 5,000 and 20,000 corners of a smaller ball to
// show the difference in order.
#include <benchmark/benchmark.h>

#include <vector>

#include "zq/Weld.h"

namespace {

// Corners of the exposed faces of a ball of the given radius in voxels,
// truncated to `limit` vertices when limit > 0.
zq::Mem1<zq::Vec3> voxelBallSoup(int radius, int limit) {
    const int r2 = radius * radius;
    const auto solid = [&](int x, int y, int z) { return x * x + y * y + z * z <= r2; };
    std::vector<zq::Vec3> v;
    const int dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int x = -radius; x <= radius; ++x)
        for (int y = -radius; y <= radius; ++y)
            for (int z = -radius; z <= radius; ++z) {
                if (!solid(x, y, z)) continue;
                for (const auto& d : dirs) {
                    if (solid(x + d[0], y + d[1], z + d[2])) continue;
                    // The face's four corners on the plane half a voxel out.
                    const int axis = d[0] ? 0 : (d[1] ? 1 : 2);
                    const int u = axis == 0 ? 1 : 0, w = axis == 2 ? 1 : 2;
                    zq::Vec3 q[4];
                    for (int k = 0; k < 4; ++k) {
                        float c[3] = {float(x), float(y), float(z)};
                        c[axis] += 0.5f * float(d[axis]);
                        c[u] += (k == 1 || k == 2) ? 0.5f : -0.5f;
                        c[w] += (k >= 2) ? 0.5f : -0.5f;
                        q[k] = zq::Vec3(c[0], c[1], c[2]);
                    }
                    for (int k : {0, 1, 2, 0, 2, 3}) v.push_back(q[k]);
                }
            }
    if (limit > 0 && int(v.size()) > limit) v.resize(size_t(limit));
    return zq::Mem1<zq::Vec3>(int(v.size()), v.data());
}

const zq::Mem1<zq::Vec3>& largeSoup() {
    static const zq::Mem1<zq::Vec3> soup = voxelBallSoup(96, 1000000);
    return soup;
}

// The first n corners of a ball of radius 16 (about 29,000 corners in all).
zq::Mem1<zq::Vec3> smallSoup(int n) { return voxelBallSoup(16, n); }

void runWeld(benchmark::State& state, const zq::Mem1<zq::Vec3>& verts, bool kd) {
    zq::Mem1<zq::Vec3> unique;
    zq::Mem1<int> index;
    for (auto _ : state) {
        if (kd)
            zq::weldVerticesKd(unique, index, verts);
        else
            zq::weldVertices(unique, index, verts);
        benchmark::DoNotOptimize(index.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * verts.count());
    state.counters["vertices"] = double(verts.count());
    state.counters["unique"] = double(unique.count());
}

void BM_WeldKdLarge(benchmark::State& state) { runWeld(state, largeSoup(), true); }
void BM_WeldKdSmall(benchmark::State& state) { runWeld(state, smallSoup(int(state.range(0))), true); }
void BM_WeldQuadraticSmall(benchmark::State& state) { runWeld(state, smallSoup(int(state.range(0))), false); }

}  // namespace

BENCHMARK(BM_WeldKdLarge)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_WeldKdSmall)->Unit(benchmark::kMillisecond)->Arg(5000)->Arg(20000);
BENCHMARK(BM_WeldQuadraticSmall)->Unit(benchmark::kMillisecond)->Arg(5000)->Arg(20000);
