// Model.cpp - the voxel layer record and its mesher.
#include "document/Model.h"

// XXH3 compiled into this file: the mesher digests every voxel slice it reads.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "document/MeshSource.h"

#include "zq/Pose.h"

namespace {

const int kDefaultSize[3] = {48, 48, 48};

// Cell flag bits of the mesher.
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

// Working memory of the mesher, kept between rebuilds so that meshing on every
// edit allocates nothing once the largest layer has been seen.
struct MeshScratch {
    std::vector<signed char> padded;   // states with a one-voxel border of -127
    std::vector<unsigned char> flags;  // one flag byte per lattice cell
    std::vector<unsigned char> rowFlags;  // per cell row: any face or line flag
    std::vector<unsigned char> voxelChange;  // per voxel slice: 1 colours, 2 states changed
    std::vector<unsigned char> work;   // per cell slice: SliceWork
    std::vector<int> emit, recolour;   // the cell slices to re-emit, to recolour
    std::vector<int> planes;           // the padded planes the re-emitted slices read
    std::vector<int> faces, lines, edges;  // per cell slice, as rebuilt
    std::vector<int> faceOffset, lineOffset, edgeOffset;  // per cell slice, then the total
    std::vector<int> oldFaceOffset, oldLineOffset, oldEdgeOffset;
    std::vector<unsigned char> lineVisible;
    std::vector<zq::Col4> colorTable;
};

thread_local MeshScratch scratch;

// Work sizes from which the mesher's loops run on the whole thread team.
constexpr long kParallelCells = 1L << 18;  // lattice cells (a 64^3 layer)
constexpr int kParallelFaces = 1 << 15;    // faces to emit
// Copies, comparisons and moves run at the memory's speed on one thread;
// the team takes them on from these sizes, where it still pays for its
// fork and join also when other programs hold some of the cores.
constexpr long kParallelBytes = 1L << 24;

inline int popcount8(unsigned v) { return __builtin_popcount(v); }

unsigned char toByte(float v) {
    if (!(v >= 0.0f)) v = 0.0f;  // NaN counts as 0
    if (v > 1.0f) v = 1.0f;
    return (unsigned char)(int)(v * 255.0f + 0.5);
}

// A grid's copy: big grids are copied by the whole thread team, so that the
// fresh memory of a new copy is also faulted in by many threads at once.
template <class T>
void copyGrid(zq::Mem3<T>& dst, const zq::Mem3<T>& src) {
    dst.resize(src.ndim, src.dims, nullptr);
    const size_t n = sizeof(T) * size_t(src.count());
    constexpr size_t kChunk = size_t(1) << 18;
    const long chunks = long((n + kChunk - 1) / kChunk);
    char* to = reinterpret_cast<char*>(dst.data);
    const char* from = reinterpret_cast<const char*>(src.data);
#pragma omp parallel for schedule(static) if (long(n) >= kParallelBytes)
    for (long c = 0; c < chunks; ++c) {
        const size_t at = size_t(c) * kChunk;
        std::memcpy(to + at, from + at, std::min(kChunk, n - at));
    }
}

}  // namespace

zq::Col4 paletteColor(const zq::Mem1<zq::Material>& palette, int index) {
    if (index < 0 || index >= palette.count()) return {255, 255, 255, 255};
    const zq::Material& m = palette.data[index];
    return {toByte(m.r), toByte(m.g), toByte(m.b), toByte(m.a)};
}

Model::Model() : size{0, 0, 0}, gridScale(1.0f), name("layer 01"), mesh(std::make_shared<VertexData>()) {
    clear(nullptr);
}

namespace {

// Gives the grids the extents s, unfilled. They hold exactly the layer's
// voxels: a block kept from a larger size (the default 48^3 of a new layer
// that a load sizes down) is let go.
void sizeGrids(Model& m, const int* s, double scale, bool withAux) {
    m.size[0] = s[0];
    m.size[1] = s[1];
    m.size[2] = s[2];
    m.gridScale = float(scale);
    const int n = s[0] * s[1] * s[2];
    if (m.state.capacity > n) m.state.release();
    if (m.color.capacity > n) m.color.release();
    m.state.resize(3, m.size, nullptr);
    m.color.resize(3, m.size, nullptr);
    if (withAux) m.aux.resize(3, m.size, nullptr);
}

}  // namespace

Model::Model(const Model& src, std::shared_ptr<VertexData> sharedMesh)
    : size{0, 0, 0}, gridScale(1.0f), name(src.name), mesh(std::move(sharedMesh)) {
    copyGrids(src);
    usedColors = src.usedColors;
    transform = src.transform;
}

void Model::resize(const int* s, double scale, bool withAux) {
    sizeGrids(*this, s, scale, withAux);
    state.fill(-127);
    color.fill(0);
    aux.fillZero();
}

void Model::clear(const int* s) {
    // The size may be this layer's own: copy it before the grids change.
    int ext[3];
    std::memcpy(ext, s ? s : kDefaultSize, sizeof ext);
    // resize with scale 1.0 and no aux, the colours written once, as -1.
    sizeGrids(*this, ext, 1.0, false);
    state.fill(-127);
    color.fill(-1);
    aux.fillZero();
    usedColors.resize(kUsedColors, nullptr);
    usedColors.fill(false);
}

void Model::copyGrids(const Model& src) {
    if (&src == this) return;
    size[0] = src.size[0];
    size[1] = src.size[1];
    size[2] = src.size[2];
    gridScale = src.gridScale;
    // As in resize: the copy's grids are no larger than the source's.
    if (state.capacity > src.state.count()) state.release();
    if (color.capacity > src.color.count()) color.release();
    if (aux.capacity > src.aux.count()) aux.release();
    copyGrid(state, src.state);
    copyGrid(color, src.color);
    copyGrid(aux, src.aux);
}

void Model::copyFrom(const Model& src) {
    copyGrids(src);
    usedColors = src.usedColors;
    if (&src != this) name = src.name;
    transform = src.transform;
}

bool Model::isInside(double x, double y, double z) const {
    return x >= 0 && x <= size[0] - 1 && y >= 0 && y <= size[1] - 1 && z >= 0 && z <= size[2] - 1;
}

zq::Mat Model::getPoseMat() const {
    zq::Mat m(4, 4);
    zq::poseToMat(m.data, 4, 4, transform.getPose());
    const float s[3] = {transform.scale.x, transform.scale.y, transform.scale.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = float(double(m(r, c)) * s[c]);
    return m;
}

zq::Mat Model::getMat() const {
    zq::Mat m = getPoseMat();
    const float c[3] = {-(size[0] - 1) / 2.0f, -(size[1] - 1) / 2.0f, -(size[2] - 1) / 2.0f};
    for (int r = 0; r < 3; ++r) {
        double t = m(r, 3);
        for (int k = 0; k < 3; ++k) t += double(m(r, k)) * c[k];
        m(r, 3) = float(t);
    }
    return m;
}

void Model::updateMesh(const zq::Mem1<zq::Material>& palette) {
    buildMesh(palette);
    if (VertexData::glReady()) mesh->upload();
}

namespace {

// Everything one emission pass reads and writes.
struct EmitTarget {
    int sx, sy;
    long stride[3];     // padded-grid strides
    long step[3];       // voxel-grid strides
    float half[3];      // (s - 1) / 2 per axis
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
};

inline zq::Col4 colourOf(const zq::Col4* table, int tableSize, short ci) {
    return (ci >= 0 && ci < tableSize) ? table[ci] : zq::Col4{255, 255, 255, 255};
}

// One quad of the face along axis W of the cell at p (padded grid), written
// as face fi's two triangles and six vertices.
template <int W>
inline void emitFace(const EmitTarget& E, const int cell[3], long cellIndex, const signed char* p, bool solid,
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

// Classifies one row of cells (x = 1..CX-1, the x = 0 cell is done by the
// caller); YS and ZS say whether the row has neighbours below in y and z.
// Returns the row's face and line counts and ORs its flags into `any`.
template <bool YS, bool ZS>
inline void classifyRow(const signed char* p, long PX, long PXY, int n, unsigned char* f, int& faces, int& lines,
                        unsigned& any) {
    int fc = 0, lc = 0;
    unsigned acc = 0;
    for (int x = 1; x < n; ++x) {
        const signed char c = p[x];
        const unsigned solid = c >= 1;
        const unsigned fx = c != p[x - 1];
        const unsigned fy = YS ? unsigned(c != p[x - PX]) : solid;
        const unsigned fz = ZS ? unsigned(c != p[x - PXY]) : solid;
        const unsigned lz = fx | fy | (YS ? unsigned(c != p[x - 1 - PX]) : 0u);
        const unsigned lx = fy | fz | ((YS && ZS) ? unsigned(c != p[x - PX - PXY]) : 0u);
        const unsigned ly = fx | fz | (ZS ? unsigned(c != p[x - 1 - PXY]) : 0u);
        const unsigned v = fx | fy << 1 | fz << 2 | solid << 3 | lz << 4 | lx << 5 | ly << 6;
        f[x] = (unsigned char)v;
        fc += fx + fy + fz;
        lc += lz + lx + ly;
        acc |= v;
    }
    faces += fc;
    lines += lc;
    any |= acc;
}

// The lattice and grid extents of one layer, as the mesher's loops use them.
struct Lattice {
    int sx, sy, sz;
    int CX, CY, CZ;   // cells: one more than the voxels on each axis
    int PX, PY, PZ;   // padded states: a border of -127 around the voxels
    long PXY, CXY;
    long sliceVoxels;

    explicit Lattice(const int s[3])
        : sx(s[0]), sy(s[1]), sz(s[2]), CX(sx + 1), CY(sy + 1), CZ(sz + 1), PX(sx + 2), PY(sy + 2), PZ(sz + 2),
          PXY(long(PX) * PY), CXY(long(CX) * CY), sliceVoxels(long(sx) * sy) {}
};

// Plane pz of the padded states (the voxel slice pz - 1 with its border).
void padPlane(const Lattice& L, const signed char* st, signed char* pad, int pz) {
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

// Flag bytes of cell slice z; returns its face and line counts.
void classifySlice(const Lattice& L, const signed char* pad, unsigned char* flags, unsigned char* rowFlags, int z,
                   int& faces, int& lines) {
    const long PX = L.PX, PXY = L.PXY;
    faces = lines = 0;
    for (int y = 0; y < L.CY; ++y) {
        const signed char* p = pad + (z + 1) * PXY + long(y + 1) * PX + 1;
        unsigned char* f = flags + z * L.CXY + long(y) * L.CX;
        // Cell x = 0: the lower x border is empty only for solid cells.
        const signed char c = p[0];
        const bool solid = c >= 1;
        unsigned v = solid ? (kSolid | kFaceX) : 0;
        if (y == 0 ? solid : p[-PX] != c) v |= kFaceY;
        if (z == 0 ? solid : p[-PXY] != c) v |= kFaceZ;
        if (v & (kFaceX | kFaceY)) v |= kLineZ;
        if ((v & (kFaceY | kFaceZ)) || (y > 0 && z > 0 && p[-PX - PXY] != c)) v |= kLineX;
        if (v & (kFaceX | kFaceZ)) v |= kLineY;
        f[0] = (unsigned char)v;
        faces += popcount8(v & 7u);
        lines += popcount8(v & 0x70u);
        unsigned any = v;
        if (y > 0 && z > 0)
            classifyRow<true, true>(p, PX, PXY, L.CX, f, faces, lines, any);
        else if (y > 0)
            classifyRow<true, false>(p, PX, PXY, L.CX, f, faces, lines, any);
        else if (z > 0)
            classifyRow<false, true>(p, PX, PXY, L.CX, f, faces, lines, any);
        else
            classifyRow<false, false>(p, PX, PXY, L.CX, f, faces, lines, any);
        rowFlags[long(z) * L.CY + y] = (unsigned char)(any & 0x77u);
    }
}

// Faces and grid lines of cell slice z, written from its offsets in
// classification order (y rows, x within a row); returns its edge count.
int emitSlice(const Lattice& L, const EmitTarget& E, const signed char* pad, const unsigned char* flags,
              const unsigned char* rowFlags, int z, long fi, int gi, zq::Line3* gl, unsigned char* vis) {
    const long PX = L.PX, PXY = L.PXY;
    int edgesHere = 0;
    for (int y = 0; y < L.CY; ++y) {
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
                const bool e = p[-1 - PX] == o || p[-PX] == p[-1];
                vis[gi++] = e;
                edgesHere += e;
            }
            if (v & kLineX) {
                gl[gi].p[0] = start;
                gl[gi].p[1] = zq::Vec3(start.x + 1.0f, start.y, start.z);
                const bool e = p[-PX - PXY] == o || p[-PXY] == p[-PX];
                vis[gi++] = e;
                edgesHere += e;
            }
            if (v & kLineY) {
                gl[gi].p[0] = start;
                gl[gi].p[1] = zq::Vec3(start.x, start.y + 1.0f, start.z);
                const bool e = p[-1 - PXY] == o || p[-1] == p[-PXY];
                vis[gi++] = e;
                edgesHere += e;
            }
        }
    }
    return edgesHere;
}

// New colours for the faces [f0, f1) whose voxel's palette index changed;
// the geometry and the occlusion factors stay.
void recolourFaces(const EmitTarget& E, long f0, long f1) {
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
void sliceDigests(const Lattice& L, const signed char* st, const short* col, int z, XXH128_hash_t& states,
                  XXH128_hash_t& colours) {
    const size_t n = size_t(L.sliceVoxels), o = size_t(z) * n;
    states = XXH3_128bits(st + o, n);
    colours = XXH3_128bits(col + o, sizeof(short) * n);
}

// Voxel slice z into the record: the digests of its states and colours and
// its used-colour flags (the palette indices 0..511 of its voxels whose
// state is 0 or more).
void recordSlice(const Lattice& L, const signed char* st, const short* col, MeshSource& src, int z,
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
        if (keep && list.count() > 0) std::memcpy((void*)bigger.data, (const void*)list.data, sizeof(T) * size_t(list.count()));
        bigger.resize(list.count(), nullptr);
        list = std::move(bigger);
    }
}

template <class T>
void setLength(zq::Mem1<T>& list, int n, bool keep) {
    ensureRoom(list, n, keep);
    list.resize(n, nullptr);
}

// A stretch of kept slices whose elements move together: `count` units
// from unit `from` to unit `to`.
struct Move {
    long from, to, count;
};

// The moves of the kept slices (work kKeep or kRecolour) between their old
// and new offsets, in an order in which no move overwrites a stretch that
// has yet to move: those that move up from the last down, then those that
// move down from the first up.
std::vector<Move> keptMoves(const std::vector<unsigned char>& work, const std::vector<int>& oldOffset,
                            const std::vector<int>& newOffset) {
    std::vector<Move> up, down;
    const int n = int(work.size());
    for (int a = 0; a < n;) {
        if (work[size_t(a)] == kEmit) {
            ++a;
            continue;
        }
        int b = a;
        while (b < n && work[size_t(b)] != kEmit) ++b;
        const Move m{oldOffset[size_t(a)], newOffset[size_t(a)], long(oldOffset[size_t(b)]) - oldOffset[size_t(a)]};
        if (m.count > 0 && m.to > m.from) up.push_back(m);
        if (m.count > 0 && m.to < m.from) down.push_back(m);
        a = b;
    }
    std::vector<Move> order(up.rbegin(), up.rend());
    order.insert(order.end(), down.begin(), down.end());
    return order;
}

// Applies the moves to a list of `unit`-byte units.
void applyMoves(void* list, size_t unit, const std::vector<Move>& moves) {
    unsigned char* base = static_cast<unsigned char*>(list);
    for (const Move& m : moves) std::memmove(base + size_t(m.to) * unit, base + size_t(m.from) * unit, size_t(m.count) * unit);
}

long movedBytes(const std::vector<Move>& moves, size_t unit) {
    long n = 0;
    for (const Move& m : moves) n += m.count;
    return n * long(unit);
}

// Running sums of per-slice counts: offset[z] is the first element of slice z, offset[n] the total.
void runningSums(const std::vector<int>& counts, std::vector<int>& offset) {
    offset.assign(counts.size() + 1, 0);
    for (size_t z = 0; z < counts.size(); ++z) offset[z + 1] = offset[z] + counts[z];
}

// The elements of a list that a rebuild rewrote or moved: from the first
// rewritten slice to the end of the last one, or to the end of the list
// when the slices after it moved.
void widenChanged(VertexData::Changed& changed, const std::vector<int>& oldOffset,
                  const std::vector<int>& newOffset, int first, int last) {
    const bool shifted = oldOffset[size_t(last) + 1] != newOffset[size_t(last) + 1];
    changed.add(newOffset[size_t(first)], shifted ? INT_MAX : newOffset[size_t(last) + 1]);
}

}  // namespace

void Model::buildMesh(const zq::Mem1<zq::Material>& palette) {
    MeshScratch& S = scratch;
    VertexData& vd = *mesh;
    const Lattice L(size);
    const int sz = L.sz, CZ = L.CZ;

    S.colorTable.resize(size_t(palette.count()));
    for (int i = 0; i < palette.count(); ++i) S.colorTable[size_t(i)] = paletteColor(palette, i);

    if (!vd.source) vd.source = std::make_unique<MeshSource>();
    MeshSource& src = *vd.source;
    // A rebuild starts from the last one when the extents and palette colours
    // are the same; otherwise every slice is made anew.
    const bool fresh = !src.fits(size, S.colorTable);
    // Small layers stay on the calling thread: below this size a fork and
    // join of the thread team costs more than the comparison.
    const bool manyBytes = 3L * voxelCount() >= kParallelBytes;
    const signed char* st = state.data;
    const short* col = color.data;

    // What changed per voxel slice (bit 1 colours, bit 2 states); a changed
    // slice goes into the record the next rebuild starts from at once.
    S.voxelChange.assign(size_t(sz), fresh ? 3 : 0);
    if (!fresh) {
        unsigned char* change = S.voxelChange.data();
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
    const bool idsWrap = long(voxelCount()) > (1L << 24);
    S.work.assign(size_t(CZ), kKeep);
    S.emit.clear();
    S.recolour.clear();
    for (int z = 0; z < CZ; ++z) {
        unsigned char w = kKeep;
        for (int v = std::max(z - 1, 0); v <= std::min(z + 1, sz - 1); ++v) {
            const unsigned char c = S.voxelChange[size_t(v)];
            if ((c & 2) || (idsWrap && (c & 1) && v <= z)) w = kEmit;
            if (w == kKeep && (c & 1) && v <= z) w = kRecolour;
        }
        S.work[size_t(z)] = w;
        if (w == kEmit) S.emit.push_back(z);
        if (w == kRecolour) S.recolour.push_back(z);
    }

    // A fresh build records every voxel slice while it classifies.
    if (fresh) {
        src.size[0] = L.sx;
        src.size[1] = L.sy;
        src.size[2] = L.sz;
        src.palette = S.colorTable;
        src.state.assign(size_t(sz), XXH128_hash_t{});
        src.color.assign(size_t(sz), XXH128_hash_t{});
        src.used.assign(size_t(sz) * MeshSource::kUsedWords, 0);
    }
    if (S.emit.empty() && S.recolour.empty()) {
        usedColoursFrom(src, usedColors);
        return;
    }

    const int emitCount = int(S.emit.size());
    const bool manyEmitCells = long(L.CXY) * emitCount >= kParallelCells;
    S.padded.resize(size_t(L.PXY) * L.PZ);
    S.flags.resize(size_t(L.CXY) * CZ);
    S.rowFlags.resize(size_t(L.CY) * CZ);
    signed char* pad = S.padded.data();
    unsigned char* flags = S.flags.data();
    unsigned char* rowFlags = S.rowFlags.data();

    // Padded copies of the voxel slices the re-emitted cell slices read:
    // cell slice z reads padded planes z .. z + 2 (the top slice, which has
    // no faces across z, up to its own).
    S.planes.clear();
    for (const int z : S.emit)
        for (int pz = z; pz <= std::min(z + 2, L.PZ - 1); ++pz)
            if (S.planes.empty() || S.planes.back() < pz) S.planes.push_back(pz);
    const int planeCount = int(S.planes.size());
    const int* planes = S.planes.data();
#pragma omp parallel for schedule(static) if (manyEmitCells)
    for (int k = 0; k < planeCount; ++k) padPlane(L, st, pad, planes[k]);

    // Classification of the re-emitted slices; the others keep their counts.
    if (fresh) {
        src.faces.assign(size_t(CZ), 0);
        src.lines.assign(size_t(CZ), 0);
        src.edges.assign(size_t(CZ), 0);
    }
    S.faces = src.faces;
    S.lines = src.lines;
    {
        const int* emit = S.emit.data();
        int* faces = S.faces.data();
        int* lines = S.lines.data();
#pragma omp parallel for schedule(static) if (manyEmitCells)
        for (int k = 0; k < emitCount; ++k) {
            const int z = emit[k];
            classifySlice(L, pad, flags, rowFlags, z, faces[z], lines[z]);
            if (fresh && z < sz) {
                XXH128_hash_t ds, dc;
                sliceDigests(L, st, col, z, ds, dc);
                recordSlice(L, st, col, src, z, ds, dc);
            }
        }
    }
    runningSums(src.faces, S.oldFaceOffset);
    runningSums(src.lines, S.oldLineOffset);
    runningSums(S.faces, S.faceOffset);
    runningSums(S.lines, S.lineOffset);
    const int F = S.faceOffset.back(), G = S.lineOffset.back();
    const int oldF = S.oldFaceOffset.back(), oldG = S.oldLineOffset.back();

    // Lists long enough for the old and the new slices; the kept slices move
    // to their new offsets.
    const int keepF = fresh ? 0 : std::max(F, oldF), keepG = fresh ? 0 : std::max(G, oldG);
    setLength(vd.triangles, fresh ? 2 * F : 2 * keepF, !fresh);
    setLength(vd.ids, 6 * (fresh ? F : keepF), !fresh);
    setLength(vd.normals, 6 * (fresh ? F : keepF), !fresh);
    setLength(vd.colors, 6 * (fresh ? F : keepF), !fresh);
    setLength(vd.paletteIndices, 6 * (fresh ? F : keepF), !fresh);
    setLength(vd.ao, 6 * (fresh ? F : keepF), !fresh);
    setLength(vd.shadedColors, 6 * (fresh ? F : keepF), !fresh);
    setLength(vd.gridLines, fresh ? G : keepG, !fresh);
    if (!fresh) {
        const std::vector<Move> faceMoves = keptMoves(S.work, S.oldFaceOffset, S.faceOffset);
        const std::vector<Move> lineMoves = keptMoves(S.work, S.oldLineOffset, S.lineOffset);
        struct ListMoves {
            void* data;
            size_t unit;
            const std::vector<Move>* moves;
        };
        const ListMoves lists[] = {{vd.triangles.data, 2 * sizeof(zq::Mesh3), &faceMoves},
                                   {vd.ids.data, 6 * sizeof(zq::Col3), &faceMoves},
                                   {vd.normals.data, 6 * sizeof(zq::Vec3), &faceMoves},
                                   {vd.colors.data, 6 * sizeof(zq::Col4), &faceMoves},
                                   {vd.paletteIndices.data, 6 * sizeof(short), &faceMoves},
                                   {vd.ao.data, 6 * sizeof(float), &faceMoves},
                                   {vd.shadedColors.data, 6 * sizeof(zq::Col4), &faceMoves},
                                   {vd.gridLines.data, sizeof(zq::Line3), &lineMoves}};
        const bool manyMoved = movedBytes(faceMoves, 246) + movedBytes(lineMoves, sizeof(zq::Line3)) >= 2 * kParallelBytes;
#pragma omp parallel for schedule(static) if (manyMoved)
        for (int k = 0; k < 8; ++k) applyMoves(lists[k].data, lists[k].unit, *lists[k].moves);
    }
    setLength(vd.triangles, 2 * F, true);
    setLength(vd.ids, 6 * F, true);
    setLength(vd.normals, 6 * F, true);
    setLength(vd.colors, 6 * F, true);
    setLength(vd.paletteIndices, 6 * F, true);
    setLength(vd.ao, 6 * F, true);
    setLength(vd.shadedColors, 6 * F, true);
    setLength(vd.gridLines, G, true);
    S.lineVisible.resize(size_t(G));

    EmitTarget E;
    E.sx = L.sx;
    E.sy = L.sy;
    E.stride[0] = 1;
    E.stride[1] = L.PX;
    E.stride[2] = L.PXY;
    E.step[0] = 1;
    E.step[1] = L.sx;
    E.step[2] = L.sliceVoxels;
    E.half[0] = (L.sx - 1) / 2.0f;
    E.half[1] = (L.sy - 1) / 2.0f;
    E.half[2] = (L.sz - 1) / 2.0f;
    E.color = col;
    E.table = S.colorTable.data();
    E.tableSize = palette.count();
    E.tri = vd.triangles.data;
    E.ids = vd.ids.data;
    E.nrm = vd.normals.data;
    E.cols = vd.colors.data;
    E.shaded = vd.shadedColors.data;
    E.pidx = vd.paletteIndices.data;
    E.ao = vd.ao.data;
    zq::Line3* gl = vd.gridLines.data;
    unsigned char* vis = S.lineVisible.data();

    // Emission: every slice writes only its own ranges of the final lists.
    S.edges = src.edges;
    long emitFaces = 0;
    for (const int z : S.emit) emitFaces += S.faces[size_t(z)];
    {
        const int* emit = S.emit.data();
        const int* faceOffset = S.faceOffset.data();
        const int* lineOffset = S.lineOffset.data();
        int* edges = S.edges.data();
#pragma omp parallel for schedule(static) if (emitFaces >= kParallelFaces)
        for (int k = 0; k < emitCount; ++k) {
            const int z = emit[k];
            edges[z] = emitSlice(L, E, pad, flags, rowFlags, z, faceOffset[z], lineOffset[z], gl, vis);
        }
    }
    // Recolouring of the slices whose voxels changed colour only.
    {
        const int n = int(S.recolour.size());
        const int* recolour = S.recolour.data();
        const int* faceOffset = S.faceOffset.data();
        long faces = 0;
        for (const int z : S.recolour) faces += S.faces[size_t(z)];
#pragma omp parallel for schedule(static) if (faces >= kParallelFaces)
        for (int k = 0; k < n; ++k) recolourFaces(E, faceOffset[recolour[k]], faceOffset[recolour[k] + 1]);
    }

    // Feature edges: the visible grid lines of each re-emitted slice,
    // compacted in candidate order; the kept slices' edges move.
    runningSums(src.edges, S.oldEdgeOffset);
    runningSums(S.edges, S.edgeOffset);
    const int edgeTotal = S.edgeOffset.back(), oldEdgeTotal = S.oldEdgeOffset.back();
    setLength(vd.edges, fresh ? edgeTotal : std::max(edgeTotal, oldEdgeTotal), !fresh);
    if (!fresh) applyMoves(vd.edges.data, sizeof(zq::Line3), keptMoves(S.work, S.oldEdgeOffset, S.edgeOffset));
    setLength(vd.edges, edgeTotal, true);
    {
        zq::Line3* edges = vd.edges.data;
        const int* emit = S.emit.data();
        const int* edgeOffset = S.edgeOffset.data();
        const int* lineOffset = S.lineOffset.data();
#pragma omp parallel for schedule(static) if (emitFaces >= kParallelFaces)
        for (int k = 0; k < emitCount; ++k) {
            const int z = emit[k];
            int e = edgeOffset[z];
            for (int g = lineOffset[z]; g < lineOffset[z + 1]; ++g)
                if (vis[g]) edges[e++] = gl[g];
        }
    }

    // What the GL buffers must take over.
    if (fresh) {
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
            vd.changedColors.add(S.faceOffset[size_t(S.recolour.front())], S.faceOffset[size_t(S.recolour.back()) + 1]);
    }

    src.faces = S.faces;
    src.lines = S.lines;
    src.edges = S.edges;
    usedColoursFrom(src, usedColors);
}

void Model::recolorFromGrid(const zq::Mem1<zq::Material>& palette) {
    VertexData& vd = *mesh;
    const int triangles = vd.triangles.count();
    for (int t = 0; t < triangles; ++t) {
        const zq::Col3 id = vd.ids.data[3 * t];
        const int vi = id.r | (id.g << 8) | (id.b << 16);
        const short ci = color.data[vi];
        const zq::Col4 cc = paletteColor(palette, ci);
        for (int k = 0; k < 3; ++k) {
            vd.paletteIndices.data[3 * t + k] = ci;
            vd.colors.data[3 * t + k] = cc;
        }
    }
    if (VertexData::glReady())
        vd.uploadColors();
    else
        vd.shadeColors();
}
