// LayerMesher.cpp - the stages of the mesher and the kernels they run.
#include "document/LayerMesher.h"

#include <immintrin.h>
#include <linux/futex.h>
#include <omp.h>
#include <sys/syscall.h>
#include <unistd.h>

// XXH3 compiled into this file: the mesher digests every voxel slice it reads.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "document/MeshSource.h"
#include "document/Model.h"
#include "document/VertexData.h"
#include "zq/RuntimeSettings.h"

namespace {

// Cell flag bits.
enum : unsigned char {
    kFaceX = 1,
    kFaceY = 2,
    kFaceZ = 4,
    kSolid = 8,
    kLineZ = 0x10,
    kLineX = 0x20,
    kLineY = 0x40,
};

// What a rebuild does with one cell slice.
enum SliceWork : unsigned char {
    kKeep = 0,      // nothing it reads changed: its ranges stay (or move)
    kRecolour = 1,  // only colours changed: its faces take the new ones
    kEmit = 2,      // states changed: classified and written anew
};

// Work sizes from which the mesher's parallel region runs on the whole team.
constexpr long kParallelCells = 1L << 18;  // lattice cells to re-emit (a 64^3 layer)
constexpr long kParallelFaces = 1L << 15;  // faces to recolour
// Copies, comparisons and moves run at the memory's speed on one thread;
// the team takes them on from these sizes, where it still pays for its
// fork and join also when other programs hold some of the cores.
constexpr long kParallelBytes = 1L << 24;
// Cells per band: a band is the unit of work a thread claims. Small enough
// that the threads that share their cores with other programs hold up the
// rest for little time at the end of a stage, large enough that claiming
// costs next to nothing.
constexpr int kBandCells = 2048;
// The lists whose kept slices move (LayerMesher::move).
constexpr int kMovedLists = 9;

inline int popcount8(unsigned v) { return __builtin_popcount(v); }

inline zq::Col4 colourOf(const zq::Col4* table, int tableSize, short ci) {
    return (ci >= 0 && ci < tableSize) ? table[ci] : zq::Col4{255, 255, 255, 255};
}

// Whether the grid line from the cell at p (padded grid) along z, x or y is
// a feature edge: the diagonal voxel has the cell's own value o (127 solid,
// -127 not), or the two side voxels are alike.
inline bool edgeZ(const signed char* p, signed char o, long PX) { return (p[-1 - PX] == o) | (p[-PX] == p[-1]); }
inline bool edgeX(const signed char* p, signed char o, long PX, long PXY) {
    return (p[-PX - PXY] == o) | (p[-PXY] == p[-PX]);
}
inline bool edgeY(const signed char* p, signed char o, long PXY) { return (p[-1 - PXY] == o) | (p[-1] == p[-PXY]); }

}  // namespace

// The lattice and grid extents of one layer.
struct LayerMesher::Lattice {
    int sx, sy, sz;
    int CX, CY, CZ;  // cells: one more than the voxels on each axis
    int PX, PY, PZ;  // padded states: a border of -127 around the voxels
    long PXY, CXY;
    long sliceVoxels;

    explicit Lattice(const int s[3])
        : sx(s[0]), sy(s[1]), sz(s[2]), CX(sx + 1), CY(sy + 1), CZ(sz + 1), PX(sx + 2), PY(sy + 2), PZ(sz + 2),
          PXY(long(PX) * PY), CXY(long(CX) * CY), sliceVoxels(long(sx) * sy) {}
};

// Everything emission and recolouring read and write.
struct LayerMesher::Target {
    long stride[3];  // padded-grid strides
    long step[3];    // voxel-grid strides
    float half[3];   // (s - 1) / 2 per axis
    const short* color;
    const zq::Col4* table;
    int tableSize;
    zq::Mesh3* tri;
    zq::Col3* ids;
    zq::Vec3* nrm;
    zq::Col4* cols;
    zq::Col4* shaded;
    short* pidx;
    float* ao;
    zq::Line3* lines;
    zq::Line3* edges;
};

// Faces, grid lines and feature edges: per band, per slice, or their offsets.
struct LayerMesher::Counts {
    int faces = 0, lines = 0, edges = 0;
};

// A stretch of kept slices whose elements move together: `count` units
// from unit `from` to unit `to`.
struct LayerMesher::Move {
    long from, to, count;
};

// Working memory, kept between rebuilds so that meshing on every edit
// allocates nothing once the largest layer has been seen.
struct LayerMesher::Scratch {
    std::vector<signed char> padded;         // states with a one-voxel border of -127
    std::vector<unsigned char> flags;        // one flag byte per lattice cell
    std::vector<unsigned char> rowFlags;     // per cell row: any face or line flag
    std::vector<unsigned char> voxelChange;  // per voxel slice: 1 colours, 2 states changed
    std::vector<unsigned char> work;         // per cell slice: SliceWork
    std::vector<int> emit, recolour;         // the cell slices to re-emit, to recolour
    std::vector<int> planes;                 // the padded planes the re-emitted slices read
    std::vector<Counts> bands;               // per band of the re-emitted slices
    std::vector<Counts> bandAt;              // per band: its first face, line and edge
    std::vector<int> faces, lines, edges;    // per cell slice, as rebuilt
    std::vector<int> faceOffset, lineOffset, edgeOffset;  // per cell slice, then the total
    std::vector<int> oldFaceOffset, oldLineOffset, oldEdgeOffset;
    std::vector<Move> faceMoves, lineMoves, edgeMoves;
    std::vector<zq::Col4> colorTable;
};

// The units [0, n) of one stage, split into one run per working thread of
// the region: run t is [starts[t], starts[t + 1]). A thread takes the units
// of its own run from the front, in order, then single units from the back
// of the fullest other run. Every unit is taken once; a thread works mostly
// on its own run; one that has lost its core holds up no more than the unit
// it is working on.
struct LayerMesher::Runs {
    // A run's next and end units in one word, so that one exchange takes a
    // unit from either end; a cache line per run.
    struct alignas(64) Run {
        std::atomic<uint64_t> ends{0};
    };
    int count;
    std::unique_ptr<Run[]> runs;

    explicit Runs(const std::vector<int>& starts)
        : count(int(starts.size()) - 1), runs(std::make_unique<Run[]>(size_t(count))) {
        for (int t = 0; t < count; ++t)
            runs[t].ends.store(uint64_t(starts[size_t(t)]) << 32 | uint32_t(starts[size_t(t) + 1]));
    }

    // The next unit for the thread of run t, or -1 when every run is empty.
    int take(int t) {
        if (t < count) {
            std::atomic<uint64_t>& own = runs[t].ends;
            uint64_t v = own.load(std::memory_order_relaxed);
            while (uint32_t(v >> 32) < uint32_t(v))
                if (own.compare_exchange_weak(v, v + (uint64_t(1) << 32), std::memory_order_relaxed))
                    return int(v >> 32);
        }
        return takeFromOthers();
    }

    int takeFromOthers() {
        for (;;) {
            int fullest = -1;
            uint64_t seen = 0;
            uint32_t most = 0;
            for (int r = 0; r < count; ++r) {
                const uint64_t v = runs[r].ends.load(std::memory_order_relaxed);
                const uint32_t next = uint32_t(v >> 32), end = uint32_t(v);
                if (end > next && end - next > most) fullest = r, seen = v, most = end - next;
            }
            if (fullest < 0) return -1;
            if (runs[fullest].ends.compare_exchange_weak(seen, seen - 1, std::memory_order_relaxed))
                return int(uint32_t(seen) - 1);
        }
    }
};

// What the threads of the region share while it runs. Each counter has a
// cache line of its own, so that a thread that claims work or notes it done
// does not take from the others the lines they read or wait on.
struct LayerMesher::Sync {
    // The units of each stage: planes to pad, bands to classify and emit,
    // slices to recolour, each in one run per thread; lists to move, claimed
    // in turn.
    Runs pads, classifying, emitting, recolouring;
    alignas(64) std::atomic<int> moveClaim{0};
    // The threads other than the calling one that have arrived in the region.
    alignas(64) std::atomic<int> arrivals{0};
    // What is done: the bands classified, whether a thread took the place
    // stage and whether it finished it, the lists whose kept slices have
    // moved, and per padded plane whether it is.
    alignas(64) std::atomic<int> classified{0};
    alignas(64) std::atomic<bool> placing{false};
    alignas(64) std::atomic<bool> placed{false};
    alignas(64) std::atomic<int> moved{0};
    std::unique_ptr<std::atomic<bool>[]> planeDone;
    // Counts what was done that threads may wait for; threads that have
    // waited longer than a spin sleep on it (a futex) and are counted.
    alignas(64) std::atomic<int> events{0};
    alignas(64) std::atomic<int> sleepers{0};

    Sync(int planes, const std::vector<int>& padStarts, const std::vector<int>& bandStarts,
         const std::vector<int>& recolourStarts)
        : pads(padStarts), classifying(bandStarts), emitting(bandStarts), recolouring(recolourStarts),
          planeDone(std::make_unique<std::atomic<bool>[]>(size_t(planes))) {}

    // After something was done that threads may wait for: wakes the sleepers.
    void done() {
        events.fetch_add(1);
        if (sleepers.load() > 0) syscall(SYS_futex, &events, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }

    // Waits until ready(): spins for up to kSpin, which the usual waits (a
    // plane being padded, the place stage) take less than, then sleeps until
    // done() was called and ready() holds.
    template <class Ready>
    void waitUntil(Ready&& ready) {
        using Clock = std::chrono::steady_clock;
        constexpr auto kSpin = std::chrono::microseconds(50);
        const Clock::time_point until = Clock::now() + kSpin;
        for (int k = 1; !ready(); ++k) {
            _mm_pause();
            if (k % 64 == 0 && Clock::now() > until) return sleepUntil(ready);
        }
    }

    template <class Ready>
    void sleepUntil(Ready&& ready) {
        for (;;) {
            const int seen = events.load();
            if (ready()) return;
            sleepers.fetch_add(1);
            // The futex returns at once when done() has counted since `seen`.
            if (!ready()) syscall(SYS_futex, &events, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
            sleepers.fetch_sub(1);
        }
    }
};

namespace {

// One quad of the face along axis W of the cell at p (padded grid), written
// as face fi's two triangles and six vertices.
template <int W>
inline void emitFace(const LayerMesher::Target& E, const int cell[3], long cellIndex, const signed char* p, bool solid,
                     long fi) {
    constexpr int BW = (W + 1) % 3, CW = (W + 2) % 3;
    const int s = solid ? -1 : 1;
    const signed char* pv = solid ? p : p - E.stride[W];
    const long vi = solid ? cellIndex : cellIndex - E.step[W];
    const short ci = E.color[vi];
    const zq::Col4 cc = colourOf(E.table, E.tableSize, ci);
    const zq::Col3 id = {(unsigned char)(vi & 255), (unsigned char)((vi >> 8) & 255),
                         (unsigned char)((vi >> 16) & 255)};

    // Ambient occlusion from the voxels in front of the face.
    const signed char* N = pv + s * E.stride[W];
    const long bo = s * E.stride[BW], co = E.stride[CW];
    const bool nb = N[-bo] >= 1, pb = N[bo] >= 1, nc = N[-co] >= 1, pc = N[co] >= 1;
    const bool o0 = nb || nc || N[-bo - co] >= 1;
    const bool o1 = pb || nc || N[bo - co] >= 1;
    const bool o2 = pb || pc || N[bo + co] >= 1;
    const bool o3 = nb || pc || N[-bo + co] >= 1;
    const int q = o0 + o1 + o2 + o3;
    const int d = (o1 + o3) - (o0 + o2);
    const bool cut02 = (q != 3 && d >= 0) || (q == 3 && d < 0);

    // Corners P0..P3, counter-clockwise seen from outside.
    float F[3];
    F[W] = float(cell[W] - (solid ? 0 : 1)) - E.half[W] + 0.5f * s;
    F[BW] = float(cell[BW]) - E.half[BW];
    F[CW] = float(cell[CW]) - E.half[CW];
    const float hb = 0.5f * s;
    zq::Vec3 P[4];
    const float sb[4] = {-hb, hb, hb, -hb};
    const float sc[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    for (int k = 0; k < 4; ++k) {
        float* v = &P[k].x;
        v[W] = F[W];
        v[BW] = F[BW] + sb[k];
        v[CW] = F[CW] + sc[k];
    }
    const bool occ[4] = {o0, o1, o2, o3};
    static const int order02[6] = {1, 2, 0, 3, 0, 2};
    static const int order13[6] = {0, 1, 3, 2, 3, 1};
    const int* ord = cut02 ? order02 : order13;
    zq::Mesh3* t = E.tri + 2 * fi;
    t[0].p[0] = P[ord[0]];
    t[0].p[1] = P[ord[1]];
    t[0].p[2] = P[ord[2]];
    t[1].p[0] = P[ord[3]];
    t[1].p[1] = P[ord[4]];
    t[1].p[2] = P[ord[5]];
    zq::Vec3 n(0.0, 0.0, 0.0);
    (&n.x)[W] = float(s);
    const zq::Col4 dark = q ? shadeColor(cc, 0.9f) : cc;
    const long vb = 6 * fi;
    for (int k = 0; k < 6; ++k) {
        const bool o = occ[ord[k]];
        E.ids[vb + k] = id;
        E.nrm[vb + k] = n;
        E.cols[vb + k] = cc;
        E.pidx[vb + k] = ci;
        E.ao[vb + k] = o ? 0.9f : 1.0f;
        E.shaded[vb + k] = o ? dark : cc;
    }
}

// Classifies one row of cells (x = 1..n-1, the x = 0 cell is done by the
// caller); YS and ZS say whether the row has neighbours below in y and z.
// Adds the row's faces, lines and feature edges to c and ORs its flags into `any`.
template <bool YS, bool ZS>
inline void classifyRow(const signed char* p, long PX, long PXY, int n, unsigned char* f, LayerMesher::Counts& c,
                        unsigned& any) {
    int fc = 0, lc = 0, ec = 0;
    unsigned acc = 0;
    for (int x = 1; x < n; ++x) {
        const signed char s = p[x];
        const unsigned solid = s >= 1;
        const unsigned fx = s != p[x - 1];
        const unsigned fy = YS ? unsigned(s != p[x - PX]) : solid;
        const unsigned fz = ZS ? unsigned(s != p[x - PXY]) : solid;
        const unsigned lz = fx | fy | (YS ? unsigned(s != p[x - 1 - PX]) : 0u);
        const unsigned lx = fy | fz | ((YS && ZS) ? unsigned(s != p[x - PX - PXY]) : 0u);
        const unsigned ly = fx | fz | (ZS ? unsigned(s != p[x - 1 - PXY]) : 0u);
        const signed char o = solid ? 127 : -127;
        const unsigned ez = lz & unsigned(edgeZ(p + x, o, PX));
        const unsigned ex = lx & unsigned(edgeX(p + x, o, PX, PXY));
        const unsigned ey = ly & unsigned(edgeY(p + x, o, PXY));
        const unsigned v = fx | fy << 1 | fz << 2 | solid << 3 | lz << 4 | lx << 5 | ly << 6;
        f[x] = (unsigned char)v;
        fc += fx + fy + fz;
        lc += lz + lx + ly;
        ec += ez + ex + ey;
        acc |= v;
    }
    c.faces += fc;
    c.lines += lc;
    c.edges += ec;
    any |= acc;
}

// Plane pz of the padded states (the voxel slice pz - 1 with its border).
void padPlane(const LayerMesher::Lattice& L, const signed char* st, signed char* pad, int pz) {
    signed char* plane = pad + pz * L.PXY;
    if (pz == 0 || pz == L.PZ - 1) {
        std::memset(plane, -127, size_t(L.PXY));
        return;
    }
    std::memset(plane, -127, size_t(L.PX));
    std::memset(plane + long(L.PY - 1) * L.PX, -127, size_t(L.PX));
    for (int y = 0; y < L.sy; ++y) {
        signed char* row = plane + long(y + 1) * L.PX;
        row[0] = -127;
        std::memcpy(row + 1, st + (long(pz - 1) * L.sy + y) * L.sx, size_t(L.sx));
        row[L.PX - 1] = -127;
    }
}

// Flag bytes of rows [y0, y1) of cell slice z; returns their counts.
LayerMesher::Counts classifyRows(const LayerMesher::Lattice& L, const signed char* pad, unsigned char* flags,
                                 unsigned char* rowFlags, int z, int y0, int y1) {
    const long PX = L.PX, PXY = L.PXY;
    LayerMesher::Counts c;
    for (int y = y0; y < y1; ++y) {
        const signed char* p = pad + (z + 1) * PXY + long(y + 1) * PX + 1;
        unsigned char* f = flags + z * L.CXY + long(y) * L.CX;
        // Cell x = 0: the lower x border is empty only for solid cells.
        const signed char s = p[0];
        const bool solid = s >= 1;
        unsigned v = solid ? (kSolid | kFaceX) : 0;
        if (y == 0 ? solid : p[-PX] != s) v |= kFaceY;
        if (z == 0 ? solid : p[-PXY] != s) v |= kFaceZ;
        if (v & (kFaceX | kFaceY)) v |= kLineZ;
        if ((v & (kFaceY | kFaceZ)) || (y > 0 && z > 0 && p[-PX - PXY] != s)) v |= kLineX;
        if (v & (kFaceX | kFaceZ)) v |= kLineY;
        f[0] = (unsigned char)v;
        const signed char o = solid ? 127 : -127;
        c.faces += popcount8(v & 7u);
        c.lines += popcount8(v & 0x70u);
        c.edges += ((v & kLineZ) && edgeZ(p, o, PX)) + ((v & kLineX) && edgeX(p, o, PX, PXY)) +
                   ((v & kLineY) && edgeY(p, o, PXY));
        unsigned any = v;
        if (y > 0 && z > 0)
            classifyRow<true, true>(p, PX, PXY, L.CX, f, c, any);
        else if (y > 0)
            classifyRow<true, false>(p, PX, PXY, L.CX, f, c, any);
        else if (z > 0)
            classifyRow<false, true>(p, PX, PXY, L.CX, f, c, any);
        else
            classifyRow<false, false>(p, PX, PXY, L.CX, f, c, any);
        rowFlags[long(z) * L.CY + y] = (unsigned char)(any & 0x77u);
    }
    return c;
}

// Faces, grid lines and feature edges of rows [y0, y1) of cell slice z,
// written from the band's offsets in classification order (y rows, x within
// a row; a cell's faces x, y, z, then its lines z, x, y).
void emitRows(const LayerMesher::Lattice& L, const LayerMesher::Target& E, const signed char* pad,
              const unsigned char* flags, const unsigned char* rowFlags, int z, int y0, int y1,
              LayerMesher::Counts at) {
    const long PX = L.PX, PXY = L.PXY;
    long fi = at.faces;
    int gi = at.lines, ei = at.edges;
    zq::Line3* gl = E.lines;
    for (int y = y0; y < y1; ++y) {
        if (!rowFlags[long(z) * L.CY + y]) continue;
        const signed char* prow = pad + (z + 1) * PXY + long(y + 1) * PX + 1;
        const unsigned char* frow = flags + z * L.CXY + long(y) * L.CX;
        const long rowIndex = long(L.sx) * (y + long(L.sy) * z);
        for (int x = 0; x < L.CX; ++x) {
            // Runs of cells without faces or lines are skipped 8 at a time.
            if (x + 8 <= L.CX) {
                uint64_t eight;
                std::memcpy(&eight, frow + x, 8);
                if (!(eight & 0x7777777777777777ull)) {
                    x += 7;
                    continue;
                }
            }
            const unsigned v = frow[x];
            if (!(v & 0x77u)) continue;
            const signed char* p = prow + x;
            const bool solid = v & kSolid;
            const int cell[3] = {x, y, z};
            const long cellIndex = rowIndex + x;
            if (v & kFaceX) emitFace<0>(E, cell, cellIndex, p, solid, fi++);
            if (v & kFaceY) emitFace<1>(E, cell, cellIndex, p, solid, fi++);
            if (v & kFaceZ) emitFace<2>(E, cell, cellIndex, p, solid, fi++);
            if (!(v & 0x70u)) continue;
            // Grid lines from the cell's minimum corner, one unit along z, x, y.
            const zq::Vec3 start(x - 0.5f - E.half[0], y - 0.5f - E.half[1], z - 0.5f - E.half[2]);
            const signed char o = solid ? 127 : -127;
            if (v & kLineZ) {
                gl[gi].p[0] = start;
                gl[gi].p[1] = zq::Vec3(start.x, start.y, start.z + 1.0f);
                if (edgeZ(p, o, PX)) E.edges[ei++] = gl[gi];
                ++gi;
            }
            if (v & kLineX) {
                gl[gi].p[0] = start;
                gl[gi].p[1] = zq::Vec3(start.x + 1.0f, start.y, start.z);
                if (edgeX(p, o, PX, PXY)) E.edges[ei++] = gl[gi];
                ++gi;
            }
            if (v & kLineY) {
                gl[gi].p[0] = start;
                gl[gi].p[1] = zq::Vec3(start.x, start.y + 1.0f, start.z);
                if (edgeY(p, o, PXY)) E.edges[ei++] = gl[gi];
                ++gi;
            }
        }
    }
}

// New colours for the faces [f0, f1) whose voxel's palette index changed;
// the geometry and the occlusion factors stay.
void recolourFaces(const LayerMesher::Target& E, long f0, long f1) {
    for (long f = f0; f < f1; ++f) {
        const long vb = 6 * f;
        const zq::Col3 id = E.ids[vb];
        const short ci = E.color[id.r | id.g << 8 | id.b << 16];
        if (ci == E.pidx[vb]) continue;
        const zq::Col4 cc = colourOf(E.table, E.tableSize, ci);
        const zq::Col4 dark = shadeColor(cc, 0.9f);
        for (int k = 0; k < 6; ++k) {
            E.pidx[vb + k] = ci;
            E.cols[vb + k] = cc;
            E.shaded[vb + k] = E.ao[vb + k] < 1.0f ? dark : cc;
        }
    }
}

bool sameDigest(const XXH128_hash_t& a, const XXH128_hash_t& b) { return XXH128_isEqual(a, b) != 0; }

// The digests of voxel slice z's states and colours.
void sliceDigests(const LayerMesher::Lattice& L, const signed char* st, const short* col, int z,
                  XXH128_hash_t& states, XXH128_hash_t& colours) {
    const size_t n = size_t(L.sliceVoxels), o = size_t(z) * n;
    states = XXH3_128bits(st + o, n);
    colours = XXH3_128bits(col + o, sizeof(short) * n);
}

// Voxel slice z into the record: the digests of its states and colours and
// its used-colour flags (the palette indices 0..511 of its voxels whose
// state is 0 or more).
void recordSlice(const LayerMesher::Lattice& L, const signed char* st, const short* col, MeshSource& src, int z,
                 const XXH128_hash_t& states, const XXH128_hash_t& colours) {
    const long n = L.sliceVoxels, o = long(z) * n;
    src.state[size_t(z)] = states;
    src.color[size_t(z)] = colours;
    // One flag byte per index, the last one taking the voxels that count for
    // none. Eight voxels at a time are passed over when all are empty (states
    // below 0) or flagged at once when all count and share one colour.
    unsigned char flag[Model::kUsedColors + 1] = {};
    constexpr uint64_t kSigns = 0x8080808080808080ull;
    for (long i = o; i < o + n;) {
        if (i + 8 <= o + n) {
            uint64_t eight, c[2];
            std::memcpy(&eight, st + i, 8);
            if ((eight & kSigns) == kSigns) {
                i += 8;
                continue;
            }
            std::memcpy(c, col + i, 16);
            const uint64_t first = uint64_t((unsigned short)col[i]) * 0x0001000100010001ull;
            if ((eight & kSigns) == 0 && c[0] == first && c[1] == first && (unsigned short)col[i] < Model::kUsedColors) {
                flag[(unsigned short)col[i]] = 1;
                i += 8;
                continue;
            }
        }
        const unsigned short ci = (unsigned short)col[i];
        flag[(st[i] >= 0 && ci < Model::kUsedColors) ? ci : Model::kUsedColors] = 1;
        ++i;
    }
    uint64_t* words = src.used.data() + size_t(z) * MeshSource::kUsedWords;
    for (int w = 0; w < MeshSource::kUsedWords; ++w) {
        uint64_t bits = 0;
        for (int b = 0; b < 64; ++b) bits |= uint64_t(flag[w * 64 + b]) << b;
        words[w] = bits;
    }
}

// The layer's used-colour flags: those of all its voxel slices.
void usedColoursFrom(const MeshSource& src, zq::Mem1<bool>& usedColors) {
    uint64_t all[MeshSource::kUsedWords] = {};
    for (size_t k = 0; k < src.used.size(); ++k) all[k % MeshSource::kUsedWords] |= src.used[k];
    usedColors.resize(Model::kUsedColors, nullptr);
    for (int i = 0; i < Model::kUsedColors; ++i) usedColors.data[i] = (all[i >> 6] >> (i & 63)) & 1;
}

// A list that holds at least n elements; with keep, the elements it held
// stay. A list that must grow gets an eighth more room, so that edits that
// add a few faces at a time do not move it again and again.
template <class T>
void ensureRoom(zq::Mem1<T>& list, int n, bool keep) {
    if (list.capacity < n) {
        zq::Mem1<T> bigger;
        bigger.reserve(n + n / 8, nullptr);
        if (keep && list.count() > 0)
            std::memcpy((void*)bigger.data, (const void*)list.data, sizeof(T) * size_t(list.count()));
        bigger.resize(list.count(), nullptr);
        list = std::move(bigger);
    }
}

// Room for `room` elements (the old ones kept with keep), then n of them:
// the block stays where it is between the two.
template <class T>
void setLength(zq::Mem1<T>& list, int room, int n, bool keep) {
    ensureRoom(list, room, keep);
    list.resize(n, nullptr);
}

// The moves of the kept slices (work kKeep or kRecolour) between their old
// and new offsets, in an order in which no move overwrites a stretch that
// has yet to move: those that move up from the last down, then those that
// move down from the first up.
void keptMoves(const std::vector<unsigned char>& work, const std::vector<int>& oldOffset,
               const std::vector<int>& newOffset, std::vector<LayerMesher::Move>& order) {
    std::vector<LayerMesher::Move> up, down;
    const int n = int(work.size());
    for (int a = 0; a < n;) {
        if (work[size_t(a)] == kEmit) {
            ++a;
            continue;
        }
        int b = a;
        while (b < n && work[size_t(b)] != kEmit) ++b;
        const LayerMesher::Move m{oldOffset[size_t(a)], newOffset[size_t(a)],
                                  long(oldOffset[size_t(b)]) - oldOffset[size_t(a)]};
        if (m.count > 0 && m.to > m.from) up.push_back(m);
        if (m.count > 0 && m.to < m.from) down.push_back(m);
        a = b;
    }
    order.assign(up.rbegin(), up.rend());
    order.insert(order.end(), down.begin(), down.end());
}

// Applies the moves to a list of `unit`-byte units.
void applyMoves(void* list, size_t unit, const std::vector<LayerMesher::Move>& moves) {
    unsigned char* base = static_cast<unsigned char*>(list);
    for (const LayerMesher::Move& m : moves)
        std::memmove(base + size_t(m.to) * unit, base + size_t(m.from) * unit, size_t(m.count) * unit);
}

// Running sums of per-slice counts: offset[z] is the first element of slice z, offset[n] the total.
void runningSums(const std::vector<int>& counts, std::vector<int>& offset) {
    offset.assign(counts.size() + 1, 0);
    for (size_t z = 0; z < counts.size(); ++z) offset[z + 1] = offset[z] + counts[z];
}

// The elements of a list that a rebuild rewrote or moved: from the first
// rewritten slice to the end of the last one, or to the end of the list
// when the slices after it moved.
void widenChanged(VertexData::Changed& changed, const std::vector<int>& oldOffset, const std::vector<int>& newOffset,
                  int first, int last) {
    const bool shifted = oldOffset[size_t(last) + 1] != newOffset[size_t(last) + 1];
    changed.add(newOffset[size_t(first)], shifted ? INT_MAX : newOffset[size_t(last) + 1]);
}

}  // namespace

LayerMesher::Scratch& LayerMesher::scratch() {
    static thread_local Scratch s;
    return s;
}

size_t LayerMesher::releaseScratch() {
    Scratch& s = scratch();
    size_t bytes = 0;
    const auto add = [&bytes](const auto&... lists) { ((bytes += lists.capacity() * sizeof(lists[0])), ...); };
    add(s.padded, s.flags, s.rowFlags, s.voxelChange, s.work, s.emit, s.recolour, s.planes, s.bands, s.bandAt,
        s.faces, s.lines, s.edges, s.faceOffset, s.lineOffset, s.edgeOffset, s.oldFaceOffset, s.oldLineOffset,
        s.oldEdgeOffset, s.faceMoves, s.lineMoves, s.edgeMoves, s.colorTable);
    s = Scratch();
    return bytes;
}

LayerMesher::LayerMesher(Model& layer, const zq::Mem1<zq::Material>& palette)
    : layer_(layer), palette_(palette), vd_(*layer.mesh), S_(scratch()), L_(std::make_unique<Lattice>(layer.size)),
      E_(std::make_unique<Target>()) {
    if (!vd_.source) vd_.source = std::make_unique<MeshSource>();
}

LayerMesher::~LayerMesher() = default;

void LayerMesher::build(Model& layer, const zq::Mem1<zq::Material>& palette) {
    LayerMesher m(layer, palette);
    m.tabulate();
    if (m.compare()) {
        m.plan();
        m.mesh();
        m.note();
    }
    usedColoursFrom(*m.vd_.source, layer.usedColors);
}

void LayerMesher::tabulate() {
    S_.colorTable.resize(size_t(palette_.count()));
    for (int i = 0; i < palette_.count(); ++i) S_.colorTable[size_t(i)] = paletteColor(palette_, i);
}

bool LayerMesher::compare() {
    MeshSource& src = *vd_.source;
    const Lattice& L = *L_;
    const int sz = L.sz, CZ = L.CZ;
    // A rebuild starts from the last one when the extents and palette colours
    // are the same; otherwise every slice is made anew.
    fresh_ = !src.fits(layer_.size, S_.colorTable);
    // Small layers stay on the calling thread: below this size a fork and
    // join of the thread team costs more than the comparison.
    const bool manyBytes = 3L * layer_.voxelCount() >= kParallelBytes;
    const signed char* st = layer_.state.data;
    const short* col = layer_.color.data;

    // What changed per voxel slice (bit 1 colours, bit 2 states); a changed
    // slice goes into the record the next rebuild starts from at once.
    S_.voxelChange.assign(size_t(sz), fresh_ ? 3 : 0);
    if (!fresh_) {
        unsigned char* change = S_.voxelChange.data();
#pragma omp parallel for schedule(static) if (manyBytes)
        for (int z = 0; z < sz; ++z) {
            XXH128_hash_t ds, dc;
            sliceDigests(L, st, col, z, ds, dc);
            const bool states = !sameDigest(ds, src.state[size_t(z)]);
            const bool colours = !sameDigest(dc, src.color[size_t(z)]);
            change[z] = (unsigned char)(colours | states << 1);
            if (change[z]) recordSlice(L, st, col, src, z, ds, dc);
        }
    }

    // Work per cell slice. Slice z's faces and lines read the states of voxel
    // slices z - 1 .. z + 1 and the colours of slices z - 1 and z. Recolouring
    // finds a face's voxel through its pick identifier, which holds 24 bits.
    const bool idsWrap = long(layer_.voxelCount()) > (1L << 24);
    S_.work.assign(size_t(CZ), kKeep);
    S_.emit.clear();
    S_.recolour.clear();
    for (int z = 0; z < CZ; ++z) {
        unsigned char w = kKeep;
        for (int v = std::max(z - 1, 0); v <= std::min(z + 1, sz - 1); ++v) {
            const unsigned char c = S_.voxelChange[size_t(v)];
            if ((c & 2) || (idsWrap && (c & 1) && v <= z)) w = kEmit;
            if (w == kKeep && (c & 1) && v <= z) w = kRecolour;
        }
        S_.work[size_t(z)] = w;
        if (w == kEmit) S_.emit.push_back(z);
        if (w == kRecolour) S_.recolour.push_back(z);
    }

    // A fresh build records every voxel slice while it pads them.
    if (fresh_) {
        src.size[0] = L.sx;
        src.size[1] = L.sy;
        src.size[2] = L.sz;
        src.palette = S_.colorTable;
        src.state.assign(size_t(sz), XXH128_hash_t{});
        src.color.assign(size_t(sz), XXH128_hash_t{});
        src.used.assign(size_t(sz) * MeshSource::kUsedWords, 0);
        src.faces.assign(size_t(CZ), 0);
        src.lines.assign(size_t(CZ), 0);
        src.edges.assign(size_t(CZ), 0);
    }
    return !S_.emit.empty() || !S_.recolour.empty();
}

void LayerMesher::plan() {
    const Lattice& L = *L_;
    const MeshSource& src = *vd_.source;
    S_.padded.resize(size_t(L.PXY) * L.PZ);
    S_.flags.resize(size_t(L.CXY) * L.CZ);
    S_.rowFlags.resize(size_t(L.CY) * L.CZ);

    // Padded copies of the voxel slices the re-emitted cell slices read:
    // cell slice z reads padded planes z .. z + 2 (the top slice, which has
    // no faces across z, up to its own).
    S_.planes.clear();
    for (const int z : S_.emit)
        for (int pz = z; pz <= std::min(z + 2, L.PZ - 1); ++pz)
            if (S_.planes.empty() || S_.planes.back() < pz) S_.planes.push_back(pz);

    rowsPerBand_ = std::max(1, kBandCells / L.CX);
    bandsPerSlice_ = (L.CY + rowsPerBand_ - 1) / rowsPerBand_;
    bandCount_ = int(S_.emit.size()) * bandsPerSlice_;
    S_.bands.assign(size_t(bandCount_), Counts{});
    S_.bandAt.resize(size_t(bandCount_));

    // The team works when there are many cells to re-emit, many faces to
    // recolour, or many bytes of kept slices that may have to move.
    long recolourFaces = 0;
    for (const int z : S_.recolour) recolourFaces += src.faces[size_t(z)];
    long mayMove = 0;
    if (!fresh_ && !S_.emit.empty()) {
        const int first = S_.emit.front();
        for (int z = first; z < L.CZ; ++z)
            mayMove += long(src.faces[size_t(z)]) * VertexData::kFaceListBytes +
                       long(src.lines[size_t(z)] + src.edges[size_t(z)]) * VertexData::kLineBytes;
    }
    const bool team = long(L.CXY) * long(S_.emit.size()) >= kParallelCells || recolourFaces >= kParallelFaces ||
                      mayMove >= 2 * kParallelBytes;
    threads_ = team ? omp_get_max_threads() : 1;
    working_ = threads_ > 1 ? zq::workingThreads(threads_) : 1;
    splitRuns();
}

void LayerMesher::splitRuns() {
    // Run t: the re-emitted slices [E t / T, E (t + 1) / T), their bands,
    // and the padded planes from the first that its first slice reads up to
    // the next run's; the recoloured slices split alike.
    const int T = working_, E = int(S_.emit.size()), R = int(S_.recolour.size());
    std::vector<int> pads(size_t(T) + 1), bands(size_t(T) + 1), recolours(size_t(T) + 1);
    for (int t = 0; t <= T; ++t) {
        const int slice = int(long(E) * t / T);
        bands[size_t(t)] = slice * bandsPerSlice_;
        pads[size_t(t)] = slice == E ? int(S_.planes.size())
                                     : int(std::lower_bound(S_.planes.begin(), S_.planes.end(), S_.emit[size_t(slice)]) -
                                           S_.planes.begin());
        recolours[size_t(t)] = int(long(R) * t / T);
    }
    sync_ = std::make_unique<Sync>(L_->PZ, pads, bands, recolours);
}

namespace {
thread_local LayerMesher::Team lastTeamMeshed;
}

LayerMesher::Team LayerMesher::lastTeam() { return lastTeamMeshed; }

void LayerMesher::mesh() {
    std::atomic<int> worked{0};
#pragma omp parallel num_threads(threads_) if (threads_ > 1)
    {
        // The calling thread, which has a processor, takes run 0; of the
        // others, the first to arrive take the runs left, and the rest, late
        // behind other programs, pass.
        const int rank = omp_get_thread_num() == 0 ? 0 : 1 + sync_->arrivals.fetch_add(1, std::memory_order_relaxed);
        if (rank < working_) {
            worked.fetch_add(1, std::memory_order_relaxed);
            work(rank);
        }
    }
    lastTeamMeshed = {threads_, worked.load(std::memory_order_relaxed)};
}

void LayerMesher::work(int run) {
    pad(run);
    classify(run);
    // The thread that finished the last band sees them all classified (as
    // does the first one when there are none): one such places.
    Sync& sync = *sync_;
    if (sync.classified.load(std::memory_order_acquire) == bandCount_ &&
        !sync.placing.exchange(true, std::memory_order_acq_rel)) {
        place();
        sync.placed.store(true, std::memory_order_release);
        sync.done();
    }
    sync.waitUntil([&sync] { return sync.placed.load(std::memory_order_acquire); });
    if (moving_) {
        move();
        sync.waitUntil([&sync] { return sync.moved.load(std::memory_order_acquire) == kMovedLists; });
    }
    emit(run);
}

void LayerMesher::pad(int run) {
    const Lattice& L = *L_;
    MeshSource& src = *vd_.source;
    const signed char* st = layer_.state.data;
    const short* col = layer_.color.data;
    signed char* padded = S_.padded.data();
    Sync& sync = *sync_;
    for (int k; (k = sync.pads.take(run)) >= 0;) {
        const int pz = S_.planes[size_t(k)];
        padPlane(L, st, padded, pz);
        sync.planeDone[size_t(pz)].store(true, std::memory_order_release);
        sync.done();
        if (fresh_ && pz >= 1 && pz <= L.sz) {
            XXH128_hash_t ds, dc;
            sliceDigests(L, st, col, pz - 1, ds, dc);
            recordSlice(L, st, col, src, pz - 1, ds, dc);
        }
    }
}

void LayerMesher::classify(int run) {
    const Lattice& L = *L_;
    Sync& sync = *sync_;
    for (int b; (b = sync.classifying.take(run)) >= 0;) {
        const int z = S_.emit[size_t(b / bandsPerSlice_)];
        // The band reads padded planes z .. z + 2, which other threads may
        // still be padding (all of them are claimed before any band is).
        for (int pz = z; pz <= std::min(z + 2, L.PZ - 1); ++pz)
            sync.waitUntil([&sync, pz] { return sync.planeDone[size_t(pz)].load(std::memory_order_acquire); });
        const int y0 = (b % bandsPerSlice_) * rowsPerBand_, y1 = std::min(L.CY, y0 + rowsPerBand_);
        S_.bands[size_t(b)] = classifyRows(L, S_.padded.data(), S_.flags.data(), S_.rowFlags.data(), z, y0, y1);
        sync.classified.fetch_add(1, std::memory_order_acq_rel);
    }
}

void LayerMesher::place() {
    const MeshSource& src = *vd_.source;
    Scratch& S = S_;
    // Slice counts: the re-emitted slices' from their bands, the others' as they were.
    S.faces = src.faces;
    S.lines = src.lines;
    S.edges = src.edges;
    for (const int z : S.emit) S.faces[size_t(z)] = S.lines[size_t(z)] = S.edges[size_t(z)] = 0;
    for (int b = 0; b < bandCount_; ++b) {
        const size_t z = size_t(S.emit[size_t(b / bandsPerSlice_)]);
        S.faces[z] += S.bands[size_t(b)].faces;
        S.lines[z] += S.bands[size_t(b)].lines;
        S.edges[z] += S.bands[size_t(b)].edges;
    }
    runningSums(src.faces, S.oldFaceOffset);
    runningSums(src.lines, S.oldLineOffset);
    runningSums(src.edges, S.oldEdgeOffset);
    runningSums(S.faces, S.faceOffset);
    runningSums(S.lines, S.lineOffset);
    runningSums(S.edges, S.edgeOffset);
    // Each band starts where the bands before it in its slice end.
    Counts at;
    for (int b = 0; b < bandCount_; ++b) {
        if (b % bandsPerSlice_ == 0) {
            const size_t z = size_t(S.emit[size_t(b / bandsPerSlice_)]);
            at = {S.faceOffset[z], S.lineOffset[z], S.edgeOffset[z]};
        }
        S.bandAt[size_t(b)] = at;
        at.faces += S.bands[size_t(b)].faces;
        at.lines += S.bands[size_t(b)].lines;
        at.edges += S.bands[size_t(b)].edges;
    }
    sizeLists();
    target();
}

void LayerMesher::sizeLists() {
    Scratch& S = S_;
    VertexData& vd = vd_;
    const int F = S.faceOffset.back(), G = S.lineOffset.back(), D = S.edgeOffset.back();
    const int oldF = S.oldFaceOffset.back(), oldG = S.oldLineOffset.back(), oldD = S.oldEdgeOffset.back();
    // Lists long enough for the old and the new slices while the kept ones move.
    const bool keep = !fresh_;
    const int roomF = keep ? std::max(F, oldF) : F, roomG = keep ? std::max(G, oldG) : G,
              roomD = keep ? std::max(D, oldD) : D;
    setLength(vd.triangles, 2 * roomF, 2 * F, keep);
    setLength(vd.ids, 6 * roomF, 6 * F, keep);
    setLength(vd.normals, 6 * roomF, 6 * F, keep);
    setLength(vd.colors, 6 * roomF, 6 * F, keep);
    setLength(vd.paletteIndices, 6 * roomF, 6 * F, keep);
    setLength(vd.ao, 6 * roomF, 6 * F, keep);
    setLength(vd.shadedColors, 6 * roomF, 6 * F, keep);
    setLength(vd.gridLines, roomG, G, keep);
    setLength(vd.edges, roomD, D, keep);
    S.faceMoves.clear();
    S.lineMoves.clear();
    S.edgeMoves.clear();
    if (keep) {
        keptMoves(S.work, S.oldFaceOffset, S.faceOffset, S.faceMoves);
        keptMoves(S.work, S.oldLineOffset, S.lineOffset, S.lineMoves);
        keptMoves(S.work, S.oldEdgeOffset, S.edgeOffset, S.edgeMoves);
    }
    moving_ = !S.faceMoves.empty() || !S.lineMoves.empty() || !S.edgeMoves.empty();
}

void LayerMesher::target() {
    const Lattice& L = *L_;
    VertexData& vd = vd_;
    Target& E = *E_;
    E.stride[0] = 1;
    E.stride[1] = L.PX;
    E.stride[2] = L.PXY;
    E.step[0] = 1;
    E.step[1] = L.sx;
    E.step[2] = L.sliceVoxels;
    E.half[0] = (L.sx - 1) / 2.0f;
    E.half[1] = (L.sy - 1) / 2.0f;
    E.half[2] = (L.sz - 1) / 2.0f;
    E.color = layer_.color.data;
    E.table = S_.colorTable.data();
    E.tableSize = palette_.count();
    E.tri = vd.triangles.data;
    E.ids = vd.ids.data;
    E.nrm = vd.normals.data;
    E.cols = vd.colors.data;
    E.shaded = vd.shadedColors.data;
    E.pidx = vd.paletteIndices.data;
    E.ao = vd.ao.data;
    E.lines = vd.gridLines.data;
    E.edges = vd.edges.data;
}

void LayerMesher::move() {
    const Target& E = *E_;
    struct ListMoves {
        void* data;
        size_t unit;
        const std::vector<Move>* moves;
    };
    const ListMoves lists[] = {{E.tri, 2 * sizeof(zq::Mesh3), &S_.faceMoves},
                               {E.ids, 6 * sizeof(zq::Col3), &S_.faceMoves},
                               {E.nrm, 6 * sizeof(zq::Vec3), &S_.faceMoves},
                               {E.cols, 6 * sizeof(zq::Col4), &S_.faceMoves},
                               {E.pidx, 6 * sizeof(short), &S_.faceMoves},
                               {E.ao, 6 * sizeof(float), &S_.faceMoves},
                               {E.shaded, 6 * sizeof(zq::Col4), &S_.faceMoves},
                               {E.lines, sizeof(zq::Line3), &S_.lineMoves},
                               {E.edges, sizeof(zq::Line3), &S_.edgeMoves}};
    static_assert(sizeof lists / sizeof lists[0] == kMovedLists);
    Sync& sync = *sync_;
    for (int k; (k = sync.moveClaim.fetch_add(1, std::memory_order_relaxed)) < kMovedLists;) {
        applyMoves(lists[k].data, lists[k].unit, *lists[k].moves);
        sync.moved.fetch_add(1, std::memory_order_acq_rel);
        sync.done();
    }
}

void LayerMesher::emit(int run) {
    const Lattice& L = *L_;
    const Target& E = *E_;
    Sync& sync = *sync_;
    for (int k; (k = sync.emitting.take(run)) >= 0;) {
        const int z = S_.emit[size_t(k / bandsPerSlice_)];
        const int y0 = (k % bandsPerSlice_) * rowsPerBand_, y1 = std::min(L.CY, y0 + rowsPerBand_);
        emitRows(L, E, S_.padded.data(), S_.flags.data(), S_.rowFlags.data(), z, y0, y1, S_.bandAt[size_t(k)]);
    }
    for (int k; (k = sync.recolouring.take(run)) >= 0;) {
        const size_t z = size_t(S_.recolour[size_t(k)]);
        recolourFaces(E, S_.faceOffset[z], S_.faceOffset[z + 1]);
    }
}

void LayerMesher::note() {
    Scratch& S = S_;
    VertexData& vd = vd_;
    MeshSource& src = *vd.source;
    if (fresh_) {
        vd.changedFaces.all();
        vd.changedColors.all();
        vd.changedLines.all();
        vd.changedEdges.all();
    } else {
        if (!S.emit.empty()) {
            const int first = S.emit.front(), last = S.emit.back();
            widenChanged(vd.changedFaces, S.oldFaceOffset, S.faceOffset, first, last);
            widenChanged(vd.changedLines, S.oldLineOffset, S.lineOffset, first, last);
            widenChanged(vd.changedEdges, S.oldEdgeOffset, S.edgeOffset, first, last);
        }
        if (!S.recolour.empty())
            vd.changedColors.add(S.faceOffset[size_t(S.recolour.front())],
                                 S.faceOffset[size_t(S.recolour.back()) + 1]);
    }
    src.faces = S.faces;
    src.lines = S.lines;
    src.edges = S.edges;
}
