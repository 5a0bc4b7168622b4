#include "unit/ConnectedComponents.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

using Ref = std::atomic_ref<int>;

// Root of k, following parents (each parent is a smaller run).
int findRoot(int* P, int k) {
    for (;;) {
        const int p = Ref(P[k]).load(std::memory_order_relaxed);
        if (p == k) return k;
        k = p;
    }
}

// Joins the classes of a and b, the larger root linked to the smaller one;
// lock-free, for joins across slabs.
void unite(int* P, int a, int b) {
    for (;;) {
        a = findRoot(P, a);
        b = findRoot(P, b);
        if (a == b) return;
        if (a < b) std::swap(a, b);
        int expected = a;
        if (Ref(P[a]).compare_exchange_weak(expected, b, std::memory_order_relaxed)) return;
    }
}

// The same inside one slab, halving paths on the way.
int findLocal(int* P, int k) {
    while (P[k] != k) {
        P[k] = P[P[k]];
        k = P[k];
    }
    return k;
}

void uniteLocal(int* P, int a, int b) {
    a = findLocal(P, a);
    b = findLocal(P, b);
    if (a < b)
        P[b] = a;
    else if (b < a)
        P[a] = b;
}

// Calls join(i, j) for every run i of ia .. ib - 1 that overlaps run j of
// ja .. jb - 1 (both lists sorted along x and apart from each other).
template <class Join>
void overlaps(const VoxelRuns& R, int ia, int ib, int ja, int jb, Join join) {
    while (ia < ib && ja < jb) {
        if (R.x0[size_t(ia)] < R.x1[size_t(ja)] && R.x0[size_t(ja)] < R.x1[size_t(ia)]) join(ia, ja);
        if (R.x1[size_t(ia)] < R.x1[size_t(ja)])
            ++ia;
        else
            ++ja;
    }
}

// Appends the runs of one row; returns their number. The row's flags are
// made in one branch-free pass, then long stretches are skipped eight flags
// at a time.
template <bool Filter>
int rowRuns(const signed char* st, const short* co, short colour, int dx, std::vector<unsigned char>& flags,
            std::vector<int>& x0, std::vector<int>& x1) {
    flags.resize(size_t(dx) + 8);
    unsigned char* f = flags.data();
    for (int x = 0; x < dx; ++x) f[x] = (unsigned char)((st[x] >= 0) & (!Filter || co[x] == colour));
    std::memset(f + dx, 2, 8);  // a stop mark that neither skip passes
    const auto word = [f](int x) {
        std::uint64_t w;
        std::memcpy(&w, f + x, 8);
        return w;
    };
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    int n = 0;
    for (int x = 0; x < dx;) {
        while (word(x) == 0) x += 8;
        while (x < dx && !f[x]) ++x;
        if (x >= dx) break;
        x0.push_back(x);
        while (word(x) == kOnes) x += 8;
        while (x < dx && f[x]) ++x;
        x1.push_back(x);
        ++n;
    }
    return n;
}

// The slabs of a dz-deep grid: one per thread, at least two planes each.
std::vector<int> slabStarts(int dz, long voxels) {
    const int n = voxels < 32768 ? 1 : std::max(1, std::min(omp_get_max_threads(), dz / 2));
    std::vector<int> starts(size_t(n) + 1);
    for (int s = 0; s <= n; ++s) starts[size_t(s)] = int(long(dz) * s / n);
    return starts;
}

}  // namespace

int VoxelRuns::runAt(int x, int y, int z) const {
    if (x < 0 || y < 0 || z < 0 || x >= dx || y >= dy || z >= dz) return -1;
    const int row = y + dy * z;
    const auto first = x1.begin() + rowStart[size_t(row)], last = x1.begin() + rowStart[size_t(row) + 1];
    const auto it = std::upper_bound(first, last, x);  // the first run ending after x
    if (it == last) return -1;
    const int k = int(it - x1.begin());
    return x0[size_t(k)] <= x ? k : -1;
}

void labelRuns(VoxelRuns& R, const Model& model, const short* colour) {
    const int dx = model.size[0], dy = model.size[1], dz = model.size[2];
    R.dx = dx, R.dy = dy, R.dz = dz;
    const long rows = long(dy) * dz;
    R.rowStart.assign(size_t(std::max(rows, 0L)) + 1, 0);
    R.x0.clear();
    R.x1.clear();
    R.root.clear();
    if (long(dx) * rows <= 0) return;
    const std::vector<int> starts = slabStarts(dz, long(dx) * rows);
    const int slabs = int(starts.size()) - 1;
    const size_t slabCount = size_t(slabs);
    std::vector<std::vector<int>> slabX0(slabCount), slabX1(slabCount);
    const signed char* st = model.state.data;
    const short* co = model.color.data;
    const short c = colour ? *colour : short(0);
#pragma omp parallel num_threads(slabs) if (slabs > 1)
    {
        // Runs of each slab's rows, counted per row.
#pragma omp for schedule(static, 1)
        for (int s = 0; s < slabs; ++s) {
            std::vector<unsigned char> flags;
            std::vector<int>& a = slabX0[size_t(s)];
            std::vector<int>& b = slabX1[size_t(s)];
            for (long row = long(starts[size_t(s)]) * dy; row < long(starts[size_t(s) + 1]) * dy; ++row) {
                const long at = row * dx;
                R.rowStart[size_t(row) + 1] = colour ? rowRuns<true>(st + at, co + at, c, dx, flags, a, b)
                                                     : rowRuns<false>(st + at, co + at, c, dx, flags, a, b);
            }
        }
#pragma omp single
        {
            for (long row = 0; row < rows; ++row) R.rowStart[size_t(row) + 1] += R.rowStart[size_t(row)];
            const size_t total = size_t(R.rowStart[size_t(rows)]);
            R.x0.resize(total);
            R.x1.resize(total);
            R.root.resize(total);
        }
        // Each slab's runs into place, each its own root, joined inside the slab.
#pragma omp for schedule(static, 1)
        for (int s = 0; s < slabs; ++s) {
            const long first = long(starts[size_t(s)]) * dy, end = long(starts[size_t(s) + 1]) * dy;
            const int base = R.rowStart[size_t(first)];
            std::copy(slabX0[size_t(s)].begin(), slabX0[size_t(s)].end(), R.x0.begin() + base);
            std::copy(slabX1[size_t(s)].begin(), slabX1[size_t(s)].end(), R.x1.begin() + base);
            int* P = R.root.data();
            for (int k = base; k < R.rowStart[size_t(end)]; ++k) P[k] = k;
            const auto join = [P](int a, int b) { uniteLocal(P, a, b); };
            for (long row = first; row < end; ++row) {
                const int y = int(row % dy);
                const int a = R.rowStart[size_t(row)], b = R.rowStart[size_t(row) + 1];
                if (y > 0) overlaps(R, a, b, R.rowStart[size_t(row - 1)], a, join);
                if (row - dy >= first) overlaps(R, a, b, R.rowStart[size_t(row - dy)], R.rowStart[size_t(row - dy) + 1], join);
            }
        }
        // The faces between slabs, one row at a time.
#pragma omp for schedule(static)
        for (int r = 0; r < (slabs - 1) * dy; ++r) {
            const long row = long(starts[size_t(r / dy) + 1]) * dy + r % dy;
            int* P = R.root.data();
            overlaps(R, R.rowStart[size_t(row)], R.rowStart[size_t(row) + 1], R.rowStart[size_t(row - dy)],
                     R.rowStart[size_t(row - dy) + 1], [P](int a, int b) { unite(P, a, b); });
        }
        // Every run points straight to its root; roots stay as they are.
        const int total = int(R.root.size());
#pragma omp for schedule(static)
        for (int k = 0; k < total; ++k) Ref(R.root[size_t(k)]).store(findRoot(R.root.data(), k), std::memory_order_relaxed);
    }
}

int labelConnected3D(zq::Mem3<int>& labels, const Model& model, const short* colour) {
    const int ext[3] = {model.size[0], model.size[1], model.size[2]};
    labels.resize(3, ext, nullptr);
    VoxelRuns R;
    labelRuns(R, model, colour);
    // Roots in run order are components in the order of their first voxel.
    std::vector<int> number(R.root.size());
    int next = 0;
    for (size_t k = 0; k < R.root.size(); ++k) number[k] = R.root[k] == int(k) ? next++ : number[size_t(R.root[k])];
    const long rows = long(ext[1]) * ext[2];
    const int dx = ext[0];
#pragma omp parallel for schedule(static) if (long(dx) * rows >= 32768)
    for (long row = 0; row < rows; ++row) {
        int* out = labels.data + row * dx;
        std::fill(out, out + dx, -1);
        for (int k = R.rowStart[size_t(row)]; k < R.rowStart[size_t(row) + 1]; ++k)
            std::fill(out + R.x0[size_t(k)], out + R.x1[size_t(k)], number[size_t(k)]);
    }
    return next;
}
