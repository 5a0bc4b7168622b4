// BVH.cpp - the hierarchy's lifecycle and its instance level: clearing,
// adding meshes with their placements, and build(), which builds every
// unit's tree, then the instance tree over the placed boxes of the layouts
// and the instance records the queries read.
#include "render/BVH.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/BvhGeometry.h"
#include "render/WideBVH.h"

namespace zq {

using namespace bvh;

namespace {

// Bound of the rounding in the placed corners of the instance boxes: each
// coordinate is a sum of four products, so its error stays below a few units
// in the last place of the sum of their magnitudes.
float instanceBoxMargin(const Mem1<BVH::Layout>& layouts, const std::vector<BVH::Unit*>& live) {
    float margin = 0.0f;
    for (int k = 0; k < layouts.count(); ++k) {
        const BVH::Layout& L = layouts.data[k];
        if (L.unit < 0 || L.unit >= int(live.size()) || live[size_t(L.unit)]->nodes.count() == 0) continue;
        const BVH::Node& root = live[size_t(L.unit)]->nodes.data[0];
        const float c[3] = {std::max(std::fabs(root.min.x), std::fabs(root.max.x)),
                            std::max(std::fabs(root.min.y), std::fabs(root.max.y)),
                            std::max(std::fabs(root.min.z), std::fabs(root.max.z))};
        const int rows = std::min(L.pose.rows(), 4), cols = std::min(L.pose.cols(), 4);
        for (int r = 0; r < std::min(rows, 3); ++r) {
            float sum = 0.0f;
            for (int j = 0; j < cols; ++j) sum += std::fabs(L.pose(r, j)) * (j < 3 ? c[j] : 1.0f);
            if (std::isfinite(sum)) margin = std::max(margin, sum);
        }
    }
    return margin * 0x1p-20f;
}

// Whether a pose maps points without dividing by w: 3 x 3, or 4 x 4 with
// the bottom row (0, 0, 0, 1).
bool isAffine(const Mat& pose) {
    if (pose.rows() != 4 || pose.cols() != 4) return pose.rows() == 3 && pose.cols() == 3;
    return pose(3, 0) == 0.0f && pose(3, 1) == 0.0f && pose(3, 2) == 0.0f && pose(3, 3) == 1.0f;
}

// The nodes of the top levels of a unit's tree, as many levels as keep
// them at most `most` (a leaf above that depth stands for itself).
std::vector<const BVH::Node*> topNodes(const BVH::Unit& u, size_t most) {
    std::vector<const BVH::Node*> level{&u.nodes.data[0]}, next;
    for (;;) {
        next.clear();
        for (const BVH::Node* n : level) {
            if (n->left && n->right) {
                next.push_back(n->left);
                next.push_back(n->right);
            } else {
                next.push_back(n);
            }
        }
        if (next.size() > most || next.size() == level.size()) return level;
        level.swap(next);
    }
}

// The most parts of a unit whose placed boxes make its world box.
constexpr size_t kPlacedParts = 256;

// Row-major 4 x 4 copy of a square matrix of size 3 or 4 (3 x 3 gains a zero
// translation); false for any other shape.
bool toMat4(const Mat& m, float out[16]) {
    if (m.count() == 0 || m.rows() != m.cols() || (m.rows() != 3 && m.rows() != 4)) return false;
    const int s = m.rows();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = (r < s && c < s) ? m(r, c) : (r == c ? 1.0f : 0.0f);
    return true;
}

}  // namespace

void BVH::normalMatrixColumns(const float pose[16], Vec3 cols[3]) {
    // c1 x c2, c2 x c0 and c0 x c1 of the pose's columns.
    const Vec3 c0(pose[0], pose[4], pose[8]), c1(pose[1], pose[5], pose[9]), c2(pose[2], pose[6], pose[10]);
    const Vec3 k[3] = {crossVec(c1, c2), crossVec(c2, c0), crossVec(c0, c1)};
    // The cofactor matrix is the determinant times the inverse transpose:
    // a mirroring pose (negative determinant) would turn normals inward, so
    // its sign is taken out.
    const float s = dotVec(c0, k[0]) < 0.0f ? -1.0f : 1.0f;
    for (int c = 0; c < 3; ++c) cols[c] = Vec3(s * k[c].x, s * k[c].y, s * k[c].z);
}

// A placed unit's box in the world: the placed boxes of its tree's top
// nodes (up to kPlacedParts), or the placed corners of its root under a
// projective pose. A turned box's own box grows by up to the square root of
// three on an axis; the boxes of its parts follow a unit's shape (a ball, a
// flat field) closer, so fewer rays enter placements they then miss. A part
// goes to the world as its centre and half size: the centre through the
// pose, the half size through the pose's magnitudes (the box of the placed
// box, with roundings of the size the corners' would have).
void BVH::placedBox(const Unit& u, const Mat& pose, Vec3& lo, Vec3& hi) {
    if (!isAffine(pose)) {
        const Node& root = u.nodes.data[0];
        for (int c = 0; c < 8; ++c) {
            const Vec3 corner((c & 1) ? root.max.x : root.min.x, (c & 2) ? root.max.y : root.min.y,
                              (c & 4) ? root.max.z : root.min.z);
            const Vec3 w = mulMatVec(pose.data, pose.rows(), pose.cols(), corner);
            growBox(lo, hi, w, w);
        }
        return;
    }
    const int cols = pose.cols();
    float m[3][4] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < cols; ++c) m[r][c] = pose(r, c);
    for (const Node* n : topNodes(u, kPlacedParts)) {
        const float centre[3] = {(n->min.x + n->max.x) * 0.5f, (n->min.y + n->max.y) * 0.5f,
                                 (n->min.z + n->max.z) * 0.5f};
        const float half[3] = {(n->max.x - n->min.x) * 0.5f, (n->max.y - n->min.y) * 0.5f,
                               (n->max.z - n->min.z) * 0.5f};
        float wmin[3], wmax[3];
        for (int r = 0; r < 3; ++r) {
            const float c = m[r][0] * centre[0] + m[r][1] * centre[1] + m[r][2] * centre[2] + m[r][3];
            const float e = std::fabs(m[r][0]) * half[0] + std::fabs(m[r][1]) * half[1] + std::fabs(m[r][2]) * half[2];
            wmin[r] = c - e;
            wmax[r] = c + e;
        }
        growBox(lo, hi, Vec3(wmin[0], wmin[1], wmin[2]), Vec3(wmax[0], wmax[1], wmax[2]));
    }
}

std::vector<std::array<Vec3, 2>> BVH::fitPlacedBoxes(const std::vector<Unit*>& live) {
    std::vector<std::array<Vec3, 2>> built(size_t(nodes.count()));
    for (int i = 0; i < nodes.count(); ++i) built[size_t(i)] = {nodes.data[i].min, nodes.data[i].max};
    // Children follow their parents in the tree's storage.
    for (int i = nodes.count() - 1; i >= 0; --i) {
        Node& n = nodes.data[i];
        if (n.left && n.right) {
            n.min = emptyMin();
            n.max = emptyMax();
            growBox(n.min, n.max, n.left->min, n.left->max);
            growBox(n.min, n.max, n.right->min, n.right->max);
            continue;
        }
        const Layout& L = layouts.data[index.data[n.start].index];
        const Unit* u = (L.unit >= 0 && L.unit < int(live.size())) ? live[size_t(L.unit)] : nullptr;
        if (!u || u->nodes.count() == 0) continue;
        n.min = emptyMin();
        n.max = emptyMax();
        placedBox(*u, L.pose, n.min, n.max);
    }
    return built;
}

bool BVH::canWalkWide() {
    __builtin_cpu_init();  // wideNodes' initialiser may run before the library's own
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
}

bool BVH::canWalkAvx512() {
    return canWalkWide() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}

bool BVH::wideNodes = canWalkWide();
bool BVH::wideAvx512 = canWalkAvx512();
int BVH::wideLimit = kMaxWidePrimitives;

BVH::BVH() {
    units.init(1);
    clear();
}

BVH::~BVH() {
    index.release();
    nodes.release();
    units.clear();
    layouts.release();
}

void BVH::clear() {
    layouts.clear();
    units.clear();
    nodes.clear();
    index.clear();
    qnodes.clear();
    qnodes8.clear();
    qinst.clear();
    qsingle = nullptr;
    qprojective = false;
    qdepth = 0;
    qextent = 0;
}

void BVH::add(const Mem1<Mesh3>& triangles, const Mem1<Material>& materials, const Mem1<Mat>& transforms) {
    const int n = triangles.count();
    if (n == 0) return;
    const int unitNumber = units.used;
    for (int k = 0; k < transforms.count(); ++k) {
        const Mat& t = transforms.data[k];
        Layout L;
        L.unit = unitNumber;
        L.pose = t;
        L.inverse = invMat(t);
        // Length of the transformed z axis.
        const int rr = std::min(t.rows(), 3), cc = std::min(t.cols(), 3);
        float v[3] = {0, 0, 0};
        for (int r = 0; r < rr; ++r)
            if (cc > 2) v[r] = t(r, 2);
        L.scale = double(float(std::sqrt(double(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]))));
        layouts.append(&L, 1);
    }
    Unit* u = units.alloc();
    u->data.resize(n, nullptr);
    u->index.resize(n, nullptr);
    for (int i = 0; i < n; ++i) {
        u->data.data[i].triangle = triangles.data[i];
        u->data.data[i].material = materials.data[i];
        u->index.data[i].index = i;
    }
}

std::vector<BVH::Unit*> BVH::liveUnits() const {
    std::vector<Unit*> out;
    out.reserve(size_t(units.used));
    for (int k = 0; k < units.used; ++k) out.push_back(units.at(k));
    return out;
}

void BVH::build() {
    const int nl = layouts.count();
    if (nl == 0) return;
    const std::vector<Unit*> live = liveUnits();
    for (Unit* u : live) buildUnitTree(*u);

    // Instance tree over the world boxes of the layouts.
    std::vector<IndexEx> recs(static_cast<size_t>(nl));
    for (int k = 0; k < nl; ++k) {
        const Layout& L = layouts.data[k];
        IndexEx& e = recs[size_t(k)];
        e.index = k;
        e.min = emptyMin();
        e.max = emptyMax();
        const Unit* u = (L.unit >= 0 && L.unit < int(live.size())) ? live[size_t(L.unit)] : nullptr;
        if (u && u->nodes.count() > 0) {
            const Node& root = u->nodes.data[0];
            for (int c = 0; c < 8; ++c) {
                const Vec3 corner((c & 1) ? root.max.x : root.min.x, (c & 2) ? root.max.y : root.min.y,
                                  (c & 4) ? root.max.z : root.min.z);
                const Vec3 w = mulMatVec(L.pose.data, L.pose.rows(), L.pose.cols(), corner);
                growBox(e.min, e.max, w, w);
            }
        }
        e.centre.x = (e.min.x + e.max.x) * 0.5f;
        e.centre.y = (e.min.y + e.max.y) * 0.5f;
        e.centre.z = (e.min.z + e.max.z) * 0.5f;
    }
    nodes.clearReserve(2 * nl - 1);
    std::vector<float> costs(static_cast<size_t>(nl));
    std::vector<Node*> work{appendNode(nodes, recs.data(), 0, 0, nl)};
    work.reserve(size_t(2 * nl - 1));
    buildSubtrees(nodes, recs.data(), costs.data(), work);
    index.resize(nl, nullptr);
    for (int k = 0; k < nl; ++k) index.data[k].index = recs[size_t(k)].index;

    // Query copy of the instance tree and of each layout.
    const float pad = instanceBoxMargin(layouts, live);
    qextent = boxExtent(nodes.data[0]) + pad;
    qnodes.clear();
    qnodes8.clear();
    // The copy is made with the placed boxes of the units' parts (placedBox)
    // in the instance tree; the tree keeps the boxes it was built with.
    const std::vector<std::array<Vec3, 2>> built = fitPlacedBoxes(live);
    const Mem1<Node> shape = instanceQueryShape();
    if (wideNodes && nl <= kMaxWidePrimitives) {
        qdepth = buildQueryCopy<8>(shape.data, nullptr, pad, qnodes8, static_cast<QVec<QLeaf8>*>(nullptr), nullptr);
    } else {
        qdepth = buildQueryCopy<4>(shape.data, nullptr, pad, qnodes, static_cast<QVec<QLeaf>*>(nullptr), nullptr);
    }
    for (int i = 0; i < nodes.count(); ++i) {
        nodes.data[i].min = built[size_t(i)][0];
        nodes.data[i].max = built[size_t(i)][1];
    }
    qsingle = nullptr;
    qprojective = false;
    qinst.assign(size_t(nl), QInst());
    for (int p = 0; p < nl; ++p) {
        const int k = index.data[p].index;
        const Layout& L = layouts.data[k];
        QInst& q = qinst[size_t(p)];
        q.unit = (L.unit >= 0 && L.unit < int(live.size())) ? live[size_t(L.unit)] : nullptr;
        q.valid = q.unit && !(q.unit->qnodes.empty() && q.unit->qnodes8.empty()) && toMat4(L.inverse, q.inv) &&
                  toMat4(L.pose, q.pose);
        if (!q.valid) continue;
        q.affine = q.inv[12] == 0 && q.inv[13] == 0 && q.inv[14] == 0 && q.inv[15] == 1 && q.pose[12] == 0 &&
                   q.pose[13] == 0 && q.pose[14] == 0 && q.pose[15] == 1;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                q.invCols[c][r] = q.inv[r * 4 + c];
                q.poseCols[c][r] = q.pose[r * 4 + c];
            }
        q.identity = true;
        for (int e = 0; e < 16; ++e) {
            const float one = e % 5 == 0 ? 1.0f : 0.0f;
            q.identity = q.identity && q.inv[e] == one && q.pose[e] == one;
        }
        Vec3 normalCols[3];
        normalMatrixColumns(q.pose, normalCols);
        for (int c = 0; c < 3; ++c) {
            q.cofCols[c][0] = normalCols[c].x;
            q.cofCols[c][1] = normalCols[c].y;
            q.cofCols[c][2] = normalCols[c].z;
            q.cofCols[c][3] = 0.0f;
        }
        std::memcpy(q.box, q.unit->qbox, sizeof q.box);
        q.extent = q.unit->qextent;
        q.wide = q.affine && !q.unit->qnodes8.empty();
        qprojective = qprojective || !q.affine;
    }
    if (qinst.size() == 1 && qinst[0].identity && qinst[0].valid && !qinst[0].unit->qnodes8.empty())
        qsingle = &qinst[0];
}

}  // namespace zq
