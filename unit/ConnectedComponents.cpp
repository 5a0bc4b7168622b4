#include "unit/ConnectedComponents.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Whether voxel i takes part.
struct Filter {
    const signed char* state;
    const short* color;
    const short* colour;  // null: every colour
    bool operator()(long i) const { return state[i] >= 0 && (!colour || color[i] == *colour); }
};

using Ref = std::atomic_ref<int>;

// Root of k, following parents (each parent is a smaller index).
int findRoot(int* L, int k) {
    for (;;) {
        const int p = Ref(L[k]).load(std::memory_order_relaxed);
        if (p == k) return k;
        k = p;
    }
}

// Joins the classes of a and b: the larger root is linked to the smaller one.
// Lock-free, so threads may join classes that span their slabs.
void unite(int* L, int a, int b) {
    for (;;) {
        a = findRoot(L, a);
        b = findRoot(L, b);
        if (a == b) return;
        if (a < b) std::swap(a, b);
        int expected = a;
        if (Ref(L[a]).compare_exchange_weak(expected, b, std::memory_order_relaxed)) return;
    }
}

// Root of k inside one slab, halving the path on the way.
int findLocal(int* L, int k) {
    while (L[k] != k) {
        L[k] = L[L[k]];
        k = L[k];
    }
    return k;
}

// Labels slab z0 .. z1 - 1 alone: every voxel that takes part points to a
// parent in the slab; roots point to themselves.
void labelSlab(int* L, const Filter& part, int dx, int dy, int z0, int z1) {
    const long dxy = long(dx) * dy;
    for (int z = z0; z < z1; ++z)
        for (int y = 0; y < dy; ++y) {
            const long row = z * dxy + long(y) * dx;
            for (int x = 0; x < dx; ++x) {
                const int i = int(row + x);
                if (!part(i)) {
                    L[i] = -1;
                    continue;
                }
                int m = -1;
                const auto join = [&](int n) {
                    const int r = findLocal(L, n);
                    if (m < 0) {
                        m = r;
                    } else if (r < m) {
                        L[m] = r;
                        m = r;
                    } else if (r > m) {
                        L[r] = m;
                    }
                };
                if (x > 0 && L[i - 1] >= 0) join(i - 1);
                if (y > 0 && L[i - dx] >= 0) join(i - dx);
                if (z > z0 && L[i - dxy] >= 0) join(int(i - dxy));
                L[i] = m < 0 ? i : m;
            }
        }
}

// The slabs of a dz-deep grid: one per thread, at least two planes each.
std::vector<int> slabStarts(int dz, long voxels) {
    int n = voxels < 32768 ? 1 : std::max(1, std::min(omp_get_max_threads(), dz / 2));
    std::vector<int> starts(size_t(n) + 1);
    for (int s = 0; s <= n; ++s) starts[size_t(s)] = int(long(dz) * s / n);
    return starts;
}

// Roots for every voxel that takes part; counts[s] the roots of slab s when given.
void labelRoots(zq::Mem3<int>& labels, const Model& model, const short* colour, std::vector<int>* counts) {
    const int dx = model.size[0], dy = model.size[1], dz = model.size[2];
    const int ext[3] = {dx, dy, dz};
    labels.resize(3, ext, nullptr);
    const long dxy = long(dx) * dy, total = dxy * dz;
    if (total <= 0) return;
    int* L = labels.data;
    const Filter part{model.state.data, model.color.data, colour};
    const std::vector<int> starts = slabStarts(dz, total);
    const int slabs = int(starts.size()) - 1;
    if (counts) counts->assign(size_t(slabs), 0);
#pragma omp parallel num_threads(slabs) if (slabs > 1)
    {
#pragma omp for schedule(static, 1)
        for (int s = 0; s < slabs; ++s) labelSlab(L, part, dx, dy, starts[size_t(s)], starts[size_t(s) + 1]);
        // The faces between slabs, one row at a time.
#pragma omp for schedule(static)
        for (int r = 0; r < (slabs - 1) * dy; ++r) {
            const long row = starts[size_t(r / dy) + 1] * dxy + long(r % dy) * dx;
            for (int x = 0; x < dx; ++x) {
                const int i = int(row + x);
                if (Ref(L[i]).load(std::memory_order_relaxed) >= 0 &&
                    Ref(L[i - dxy]).load(std::memory_order_relaxed) >= 0)
                    unite(L, i, int(i - dxy));
            }
        }
        // Every voxel points straight to its root; roots stay as they are.
#pragma omp for schedule(static, 1)
        for (int s = 0; s < slabs; ++s) {
            int roots = 0;
            for (long i = starts[size_t(s)] * dxy; i < starts[size_t(s) + 1] * dxy; ++i) {
                if (Ref(L[i]).load(std::memory_order_relaxed) < 0) continue;
                const int r = findRoot(L, int(i));
                Ref(L[i]).store(r, std::memory_order_relaxed);
                roots += r == i;
            }
            if (counts) (*counts)[size_t(s)] = roots;
        }
    }
}

}  // namespace

void labelComponentRoots3D(zq::Mem3<int>& labels, const Model& model, const short* colour) {
    labelRoots(labels, model, colour, nullptr);
}

int labelConnected3D(zq::Mem3<int>& labels, const Model& model, const short* colour) {
    std::vector<int> counts;
    labelRoots(labels, model, colour, &counts);
    const long dxy = long(model.size[0]) * model.size[1], total = dxy * model.size[2];
    if (total <= 0) return 0;
    const std::vector<int> starts = slabStarts(model.size[2], total);
    const int slabs = int(starts.size()) - 1;
    std::vector<int> first(size_t(slabs) + 1, 0);
    for (int s = 0; s < slabs; ++s) first[size_t(s) + 1] = first[size_t(s)] + counts[size_t(s)];
    int* L = labels.data;
    // Numbers go to the roots in scan order, stored as -2 - number so they
    // stand apart from root indices; then every other voxel takes its root's
    // number, and last the roots' own numbers are decoded.
#pragma omp parallel num_threads(slabs) if (slabs > 1)
    {
#pragma omp for schedule(static, 1)
        for (int s = 0; s < slabs; ++s) {
            int next = first[size_t(s)];
            for (long i = starts[size_t(s)] * dxy; i < starts[size_t(s) + 1] * dxy; ++i)
                if (L[i] == i) Ref(L[i]).store(-2 - next++, std::memory_order_relaxed);
        }
#pragma omp for schedule(static)
        for (long i = 0; i < total; ++i) {
            const int r = L[i];
            if (r >= 0 && r != i) L[i] = -2 - Ref(L[r]).load(std::memory_order_relaxed);
        }
    }
#pragma omp parallel for schedule(static) if (slabs > 1)
    for (long i = 0; i < total; ++i)
        if (L[i] <= -2) L[i] = -2 - L[i];
    return first[size_t(slabs)];
}
