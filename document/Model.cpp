// Model.cpp - the voxel layer record and its mesher.
#include "document/Model.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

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

// Working memory of the mesher, kept between rebuilds so that meshing on every
// edit allocates nothing once the largest layer has been seen.
struct MeshScratch {
    std::vector<signed char> padded;   // states with a one-voxel border of -127
    std::vector<unsigned char> flags;  // one flag byte per lattice cell
    std::vector<unsigned char> rowFlags;  // per cell row: any face or line flag
    std::vector<int> faceOffset;       // per slice, then the total
    std::vector<int> lineOffset;
    std::vector<int> edgeOffset;
    std::vector<unsigned char> lineVisible;
    std::vector<zq::Col4> colorTable;
    std::vector<unsigned char> used;   // 512 used-colour flags (+1 spare) per thread
};

thread_local MeshScratch scratch;

// Work sizes from which the mesher's loops run on the whole thread team.
constexpr long kParallelCells = 1L << 18;  // lattice cells (a 64^3 layer)
constexpr int kParallelFaces = 1 << 15;    // faces to emit

inline int popcount8(unsigned v) { return __builtin_popcount(v); }

unsigned char toByte(float v) {
    if (!(v >= 0.0f)) v = 0.0f;  // NaN counts as 0
    if (v > 1.0f) v = 1.0f;
    return (unsigned char)(int)(v * 255.0f + 0.5);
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
    state = src.state;
    color = src.color;
    aux = src.aux;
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
    const zq::Col4 cc = (ci >= 0 && ci < E.tableSize) ? E.table[ci] : zq::Col4{255, 255, 255, 255};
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

}  // namespace

void Model::buildMesh(const zq::Mem1<zq::Material>& palette) {
    MeshScratch& S = scratch;
    VertexData& vd = *mesh;
    const int sx = size[0], sy = size[1], sz = size[2];
    const int CX = sx + 1, CY = sy + 1, CZ = sz + 1;          // cell lattice
    const int PX = sx + 2, PY = sy + 2, PZ = sz + 2;          // padded states
    const long PXY = long(PX) * PY;
    const long CXY = long(CX) * CY;

    S.padded.resize(size_t(PXY) * PZ);
    S.flags.resize(size_t(CXY) * CZ);
    S.rowFlags.resize(size_t(CY) * CZ);
    S.faceOffset.assign(size_t(CZ) + 1, 0);
    S.lineOffset.assign(size_t(CZ) + 1, 0);
    S.edgeOffset.assign(size_t(CZ) + 1, 0);

    S.colorTable.resize(size_t(palette.count()));
    for (int i = 0; i < palette.count(); ++i) S.colorTable[size_t(i)] = paletteColor(palette, i);

    // One extra flag per thread takes the colours outside 0..511; threads'
    // flag blocks lie 1024 bytes apart so that no two share a cache line.
    const int threads = omp_get_max_threads();
    const int usedStride = 1024;
    S.used.assign(size_t(threads) * usedStride, 0);

    // Small layers and small meshes stay on the calling thread: below these
    // sizes a fork and join of the thread team costs more than the work.
    const bool manyCells = long(CXY) * CZ >= kParallelCells;

    signed char* pad = S.padded.data();
    unsigned char* flags = S.flags.data();
    unsigned char* rowFlags = S.rowFlags.data();
    const signed char* st = state.data;
    const short* col = color.data;

    // Padded copy of the states: every neighbour lookup stays in bounds.
#pragma omp parallel for schedule(static) if (manyCells)
    for (int pz = 0; pz < PZ; ++pz) {
        signed char* plane = pad + pz * PXY;
        if (pz == 0 || pz == PZ - 1) {
            std::memset(plane, -127, size_t(PXY));
            continue;
        }
        std::memset(plane, -127, size_t(PX));
        std::memset(plane + long(PY - 1) * PX, -127, size_t(PX));
        for (int y = 0; y < sy; ++y) {
            signed char* row = plane + long(y + 1) * PX;
            row[0] = -127;
            std::memcpy(row + 1, st + (long(pz - 1) * sy + y) * sx, size_t(sx));
            row[PX - 1] = -127;
        }
    }

    // Classification: flag bytes, per-slice face and line counts, used colours.
#pragma omp parallel if (manyCells)
    {
        unsigned char* used = S.used.data() + size_t(omp_get_thread_num()) * usedStride;
#pragma omp for schedule(static)
        for (int z = 0; z < CZ; ++z) {
            int faces = 0, lines = 0;
            for (int y = 0; y < CY; ++y) {
                const signed char* p = pad + (z + 1) * PXY + long(y + 1) * PX + 1;
                unsigned char* f = flags + z * CXY + long(y) * CX;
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
                    classifyRow<true, true>(p, PX, PXY, CX, f, faces, lines, any);
                else if (y > 0)
                    classifyRow<true, false>(p, PX, PXY, CX, f, faces, lines, any);
                else if (z > 0)
                    classifyRow<false, true>(p, PX, PXY, CX, f, faces, lines, any);
                else
                    classifyRow<false, false>(p, PX, PXY, CX, f, faces, lines, any);
                rowFlags[long(z) * CY + y] = (unsigned char)(any & 0x77u);
            }
            S.faceOffset[size_t(z) + 1] = faces;
            S.lineOffset[size_t(z) + 1] = lines;
            if (z < sz) {
                const long base = long(z) * sx * sy;
                const long n = long(sx) * sy;
                for (long i = 0; i < n; ++i) {
                    const short ci = col[base + i];
                    const bool counted = st[base + i] >= 0 && ci >= 0 && ci < kUsedColors;
                    used[counted ? ci : kUsedColors] = 1;
                }
            }
        }
    }

    for (int z = 0; z < CZ; ++z) {
        S.faceOffset[size_t(z) + 1] += S.faceOffset[size_t(z)];
        S.lineOffset[size_t(z) + 1] += S.lineOffset[size_t(z)];
    }
    const int F = S.faceOffset[size_t(CZ)];
    const int G = S.lineOffset[size_t(CZ)];
    const bool manyFaces = F >= kParallelFaces;

    vd.triangles.resize(2 * F, nullptr);
    vd.ids.resize(6 * F, nullptr);
    vd.normals.resize(6 * F, nullptr);
    vd.colors.resize(6 * F, nullptr);
    vd.paletteIndices.resize(6 * F, nullptr);
    vd.ao.resize(6 * F, nullptr);
    vd.shadedColors.resize(6 * F, nullptr);
    vd.gridLines.resize(G, nullptr);
    vd.edges.clearReserve(G);
    S.lineVisible.resize(size_t(G));

    EmitTarget E;
    E.sx = sx;
    E.sy = sy;
    E.stride[0] = 1;
    E.stride[1] = PX;
    E.stride[2] = PXY;
    E.step[0] = 1;
    E.step[1] = sx;
    E.step[2] = long(sx) * sy;
    E.half[0] = (sx - 1) / 2.0f;
    E.half[1] = (sy - 1) / 2.0f;
    E.half[2] = (sz - 1) / 2.0f;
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

    // Emission: every slice writes only its own ranges of the final lists,
    // walking its cells in classification order (y rows, x within a row).
#pragma omp parallel for schedule(static) if (manyFaces)
    for (int z = 0; z < CZ; ++z) {
        long fi = S.faceOffset[size_t(z)];
        int gi = S.lineOffset[size_t(z)];
        int edgesHere = 0;
        for (int y = 0; y < CY; ++y) {
            if (!rowFlags[long(z) * CY + y]) continue;
            const signed char* prow = pad + (z + 1) * PXY + long(y + 1) * PX + 1;
            const unsigned char* frow = flags + z * CXY + long(y) * CX;
            const long rowIndex = long(sx) * (y + long(sy) * z);
            for (int x = 0; x < CX; ++x) {
                // Runs of cells without faces or lines are skipped 8 at a time.
                if (x + 8 <= CX) {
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
        S.edgeOffset[size_t(z) + 1] = edgesHere;
    }

    // Feature edges: the visible grid lines, compacted in candidate order.
    for (int z = 0; z < CZ; ++z) S.edgeOffset[size_t(z) + 1] += S.edgeOffset[size_t(z)];
    vd.edges.resize(S.edgeOffset[size_t(CZ)], nullptr);
    zq::Line3* edges = vd.edges.data;
#pragma omp parallel for schedule(static) if (manyFaces)
    for (int z = 0; z < CZ; ++z) {
        int e = S.edgeOffset[size_t(z)];
        for (int g = S.lineOffset[size_t(z)]; g < S.lineOffset[size_t(z) + 1]; ++g)
            if (vis[g]) edges[e++] = gl[g];
    }

    usedColors.resize(kUsedColors, nullptr);
    for (int i = 0; i < kUsedColors; ++i) {
        bool u = false;
        for (int t = 0; t < threads && !u; ++t) u = S.used[size_t(t) * usedStride + size_t(i)];
        usedColors.data[i] = u;
    }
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
