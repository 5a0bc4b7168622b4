// Model.cpp - the voxel layer record.
#include "document/Model.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "document/LayerMesher.h"
#include "document/Unit.h"

#include "zq/Pose.h"

namespace {

const int kDefaultSize[3] = {48, 48, 48};

// Copies, comparisons and moves run at the memory's speed on one thread;
// the team takes them on from these sizes, where it still pays for its
// fork and join also when other programs hold some of the cores.
constexpr long kParallelBytes = 1L << 24;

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
    m.meshedFaces = -1;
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
    meshedFaces = src.meshedFaces;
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

void Model::updateMesh(const Unit& unit) { updateMesh(unit.palette); }

void Model::buildMesh(const zq::Mem1<zq::Material>& palette) {
    LayerMesher::build(*this, palette);
    meshedFaces = mesh->triangleCount() / 2;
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

void Model::recolorFromGrid(const Unit& unit) { recolorFromGrid(unit.palette); }
