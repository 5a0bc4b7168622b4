// WideBVH.cpp - making the wide query copy of a binary tree: the lanes of
// each wide node (greedy, or from the collapse plan), the leaf packets of
// prepared triangles, and the copy laid out in parallel, the same at any
// thread count.
#include "render/WideBVH.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "render/BvhGeometry.h"

namespace zq::bvh {

namespace {

constexpr float kEmptyLane = 1e30f;  // box of an unused lane: misses every ray

template <class NodeT>
void setLane(NodeT& q, int lane, const Vec3& mn, const Vec3& mx, int child) {
    q.bmin[0][lane] = mn.x, q.bmin[1][lane] = mn.y, q.bmin[2][lane] = mn.z;
    q.bmax[0][lane] = mx.x, q.bmax[1][lane] = mx.y, q.bmax[2][lane] = mx.z;
    q.child[lane] = child;
}

void setPacketLane(BVH::QLeaf& p, int lane, const BVH::QTri& t) {
    for (int k = 0; k < 3; ++k) {
        p.p0[k][lane] = t.p0[k];
        p.a[k][lane] = t.a[k];
        p.b[k][lane] = t.b[k];
        p.n[k][lane] = t.n[k];
    }
}

// The eight-wide packet keeps no normal; a triangle without one (n = 0: a
// non-finite corner, or no area) gets zero edges, so the normal computed
// from them is zero too and the lane is never hit.
void setPacketLane(BVH::QLeaf8& p, int lane, const BVH::QTri& t) {
    const bool flat = t.n[0] == 0.0f && t.n[1] == 0.0f && t.n[2] == 0.0f;
    for (int k = 0; k < 3; ++k) {
        p.p0[k][lane] = t.p0[k];
        p.a[k][lane] = flat ? 0.0f : t.a[k];
        p.b[k][lane] = flat ? 0.0f : t.b[k];
    }
}

// A packet's lanes from prepared triangles (count of them, the rest stay
// zero). The float forms always fit.
template <class PacketT>
bool fillPacket(PacketT& p, const BVH::QTri* tris, int count) {
    for (int k = 0; k < count; ++k) setPacketLane(p, k, tris[k]);
    return true;
}

// Eight 32-bit integers packed to 16 bits, saturating.
__attribute__((target("avx2"))) inline __m128i to16(__m256i v) {
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// The compressed form of the eight triangles of a full-float packet, on the
// grid of the coarsest power of two that every corner and edge is a multiple
// of, with the first triangle's corner as base. Lanes without a normal
// (never hit: zero edges) keep zeros. Fails unless every value comes back
// exactly: each is a finite multiple of the grid within the range of its
// integer (a difference of two multiples within that range is exact, as is
// every product by a power of two), and none is a negative zero.
__attribute__((target("avx2"))) bool packPacket(BVH::QLeaf8c& p, const BVH::QLeaf8& f) {
    const __m256 zero = _mm256_setzero_ps();
    __m256 a[3], b[3], p0[3];
    __m256 flat = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (int c = 0; c < 3; ++c) {
        a[c] = _mm256_load_ps(f.a[c]);
        b[c] = _mm256_load_ps(f.b[c]);
        p0[c] = _mm256_load_ps(f.p0[c]);
        flat = _mm256_and_ps(flat, _mm256_and_ps(_mm256_cmp_ps(a[c], zero, _CMP_EQ_OQ),
                                                 _mm256_cmp_ps(b[c], zero, _CMP_EQ_OQ)));
    }
    const int used = ~_mm256_movemask_ps(flat) & 0xff;
    if (!used) return true;
    const int first = __builtin_ctz(unsigned(used));
    // The lowest set bit of every value that counts: its exponent field,
    // less 150, plus that of the lowest set bit of its mantissa (isolated,
    // then turned into a float, which is exact for a power of two).
    const __m256i expMask = _mm256_set1_epi32(0xff), mantMask = _mm256_set1_epi32(0x7fffff);
    const __m256i hidden = _mm256_set1_epi32(0x800000), negZero = _mm256_set1_epi32(int(0x80000000u));
    __m256i low = _mm256_set1_epi32(127);
    __m256i bad = _mm256_setzero_si256();
    const __m256i lanes = _mm256_castps_si256(_mm256_xor_ps(flat, _mm256_castsi256_ps(_mm256_set1_epi32(-1))));
    for (int c = 0; c < 3; ++c) {
        for (__m256 v : {p0[c], a[c], b[c]}) {
            const __m256i u = _mm256_castps_si256(v);
            const __m256i e = _mm256_and_si256(_mm256_srli_epi32(u, 23), expMask);
            const __m256i m = _mm256_or_si256(_mm256_and_si256(u, mantMask), hidden);
            const __m256i lowest = _mm256_and_si256(m, _mm256_sub_epi32(_mm256_setzero_si256(), m));
            const __m256i ctz = _mm256_sub_epi32(
                _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(lowest)), 23), _mm256_set1_epi32(127));
            const __m256i bit = _mm256_add_epi32(_mm256_sub_epi32(e, _mm256_set1_epi32(150)), ctz);
            // Zeros count for nothing; a non-finite or subnormal value, or -0, fails.
            const __m256i isZero = _mm256_cmpeq_epi32(_mm256_andnot_si256(negZero, u), _mm256_setzero_si256());
            const __m256i odd = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpeq_epi32(e, expMask),
                                _mm256_andnot_si256(isZero, _mm256_cmpeq_epi32(e, _mm256_setzero_si256()))),
                _mm256_cmpeq_epi32(u, negZero));
            bad = _mm256_or_si256(bad, _mm256_and_si256(lanes, odd));
            const __m256i counted = _mm256_andnot_si256(isZero, lanes);
            low = _mm256_min_epi32(low, _mm256_blendv_epi8(low, bit, counted));
        }
    }
    if (!_mm256_testz_si256(bad, bad)) return false;
    alignas(32) int lows[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows), low);
    int e = 127;
    for (int k = 0; k < 8; ++k) e = std::min(e, lows[k]);
    if (e == 127) e = 0;  // every value zero
    if (e < -126 || e > 126) return false;
    // 2^e and 2^-e, both normal floats.
    auto power = [](int k) {
        const uint32_t bits = uint32_t(k + 127) << 23;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    const float scale = power(e);
    const __m256 inverse = _mm256_set1_ps(power(-e));
    p.scale = scale;
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 fits = _mm256_castsi256_ps(lanes);
    __m256i q0[3], qa[3], qb[3];
    for (int c = 0; c < 3; ++c) {
        p.base[c] = f.p0[c][first];
        // Lanes without a normal come out as zeros.
        const __m256 d0 = _mm256_andnot_ps(flat, _mm256_sub_ps(p0[c], _mm256_set1_ps(p.base[c])));
        const __m256 s0 = _mm256_mul_ps(d0, inverse), sa = _mm256_mul_ps(a[c], inverse);
        const __m256 sb = _mm256_mul_ps(b[c], inverse);
        fits = _mm256_and_ps(fits, _mm256_cmp_ps(_mm256_and_ps(s0, absMask), _mm256_set1_ps(32767.0f), _CMP_LE_OQ));
        fits = _mm256_and_ps(fits, _mm256_cmp_ps(_mm256_and_ps(sa, absMask), _mm256_set1_ps(127.0f), _CMP_LE_OQ));
        fits = _mm256_and_ps(fits, _mm256_cmp_ps(_mm256_and_ps(sb, absMask), _mm256_set1_ps(127.0f), _CMP_LE_OQ));
        q0[c] = _mm256_cvttps_epi32(s0);
        qa[c] = _mm256_cvttps_epi32(sa);
        qb[c] = _mm256_cvttps_epi32(sb);
    }
    if ((_mm256_movemask_ps(fits) & used) != used) return false;
    // Every value is in range, so the saturating packs keep it.
    for (int c = 0; c < 3; ++c) {
        _mm_store_si128(reinterpret_cast<__m128i*>(p.p0[c]), to16(q0[c]));
        const __m128i ab = _mm_packs_epi16(to16(qa[c]), to16(qb[c]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p.a[c]), ab);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p.b[c]), _mm_unpackhi_epi64(ab, ab));
    }
    return true;
}

bool fillPacket(BVH::QLeaf8c& p, const BVH::QTri* tris, int count) {
    BVH::QLeaf8 f;
    std::memset(static_cast<void*>(&f), 0, sizeof f);
    fillPacket(f, tris, count);
    return packPacket(p, f);
}

// The binary nodes that become the lanes of the wide node made for n: its
// two children, then the inner candidate of largest area opened until W are
// found. A unit tree's subtree of at most four triangles is one leaf lane (a
// packet), as is each instance of the instance tree.
template <int W>
int gatherLanes(const BVH::Node* n, int leafSize, const BVH::Node* cand[W]) {
    auto isLeaf = [&](const BVH::Node* c) { return c->count <= leafSize || !c->left || !c->right; };
    int m = 0;
    if (isLeaf(n)) {
        cand[m++] = n;
        return m;
    }
    cand[m++] = n->left;
    cand[m++] = n->right;
    while (m < W) {
        int pick = -1;
        float best = -1.0f;
        for (int i = 0; i < m; ++i) {
            if (isLeaf(cand[i])) continue;
            const float a = boxArea(cand[i]->min, cand[i]->max);
            if (pick < 0 || a > best) {
                pick = i;
                best = a;
            }
        }
        if (pick < 0) break;
        const BVH::Node* open = cand[pick];
        cand[pick] = open->left;
        cand[m++] = open->right;
    }
    return m;
}

// Where the query copy of a subtree goes: preallocated node and packet arrays
// and the next free slot of each. With counting set nothing is written and
// only the slots are advanced.
// A W-wide tree's leaf packets hold W triangles.
template <class NodeT, int W, class PacketT>
struct QueryOut {
    const BVH::Unit* unit;  // null for the instance tree: its leaves are instances
    float pad;              // instance tree: margin for the rounding of the placed corners
    bool counting;
    NodeT* nodes;
    PacketT* packets;
    int* starts;
    int nextNode = 0;
    int nextPacket = 0;
    std::atomic<bool>* misfit = nullptr;  // set when a packet does not fit PacketT
    const uint16_t* materials = nullptr;  // each triangle's entry of the material table
    const int* positions = nullptr;       // leaf position of each record of the shape (null: the record's own)

    const Collapse* plan = nullptr;  // the chosen collapse; the greedy one without it

    int leafSize() const { return unit ? W : 1; }
    bool isLeaf(const BVH::Node* c) const { return c->count <= leafSize() || !c->left || !c->right; }
    int lanes(const BVH::Node* n, const BVH::Node* cand[W], bool leaf[W]) const {
        if (plan) return plan->lanes(n, cand, leaf);
        const int m = gatherLanes<W>(n, leafSize(), cand);
        for (int i = 0; i < m; ++i) leaf[i] = isLeaf(cand[i]);
        return m;
    }
};

// Packet of the triangles of a unit subtree of at most W leaves: its range of
// leaf positions, in order.
template <class NodeT, int W, class PacketT>
int emitPacket(const BVH::Node* n, QueryOut<NodeT, W, PacketT>& q) {
    const int id = q.nextPacket++;
    if (q.counting) return id;
    PacketT& p = q.packets[id];
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    q.starts[id] = n->start;
    // Once a packet has failed the copy is made again in another form.
    if (q.misfit->load(std::memory_order_relaxed)) return id;
    const BVH::Unit& u = *q.unit;
    int triangle[W];
    for (int k = 0; k < n->count; ++k)
        triangle[k] = u.index.data[q.positions ? q.positions[n->start + k] : n->start + k].index;
    BVH::QTri tris[W];
    for (int k = 0; k < n->count; ++k) tris[k] = prepareTriangle(u.data.data[triangle[k]].triangle);
    if (!fillPacket(p, tris, n->count)) q.misfit->store(true, std::memory_order_relaxed);
    if constexpr (std::is_same_v<PacketT, BVH::QLeaf8c>) {
        if (q.materials)
            for (int k = 0; k < n->count; ++k) p.material[k] = q.materials[triangle[k]];
    }
    return id;
}

// The lane record of a wide node: empty lanes have a box that no ray enters.
template <int W, class NodeT>
void clearNode(NodeT& q) {
    std::memset(static_cast<void*>(&q), 0, sizeof q);  // padding included: the copy is the same bytes every build
    for (int lane = 0; lane < W; ++lane)
        setLane(q, lane, Vec3(kEmptyLane, kEmptyLane, kEmptyLane), Vec3(-kEmptyLane, -kEmptyLane, -kEmptyLane),
                BVH::kNoChild);
}

template <class NodeT>
void fillLane(NodeT& q, int lane, const BVH::Node* c, int child, bool leaf, float pad) {
    if (leaf) {
        q.leafMask |= 1 << lane;
    } else {
        q.innerMask |= 1 << lane;
    }
    const Vec3 p(pad, pad, pad);
    if constexpr (std::is_same_v<NodeT, BVH::QNode8>) {
        if (!leaf) child *= int(sizeof(BVH::QNode8));
    }
    setLane(q, lane, subVec(c->min, p), addVec(c->max, p), child);
}

// Writes the W-wide node for the binary subtree under n and, depth first, its
// children; returns the depth of the W-wide subtree.
template <int W, class NodeT, class PacketT>
int emitQuery(const BVH::Node* n, QueryOut<NodeT, W, PacketT>& q) {
    const int self = q.nextNode++;
    const BVH::Node* cand[W];
    bool leaves[W];
    const int m = q.lanes(n, cand, leaves);
    if (!q.counting) clearNode<W>(q.nodes[self]);
    int depth = 0;
    for (int lane = 0; lane < m; ++lane) {
        const BVH::Node* c = cand[lane];
        const bool leaf = leaves[lane];
        int child;
        if (leaf) {
            child = q.unit ? ~emitPacket(c, q) : ~c->start;
        } else {
            child = q.nextNode;
            depth = std::max(depth, emitQuery<W>(c, q));
        }
        if (!q.counting) fillLane(q.nodes[self], lane, c, child, leaf, q.pad);
    }
    return depth + 1;
}

}  // namespace

// The query copy of a binary tree, made in parallel: the top wide levels are
// laid out breadth first until enough subtrees wait, the subtrees are counted
// in parallel, given their slots, and written in parallel. The layout depends
// only on the tree, not on the thread count. Returns the depth of the copy.
template <int W, class NodeT, class PacketT>
int buildQueryCopy(const BVH::Node* root, const BVH::Unit* unit, float pad, BVH::QVec<NodeT>& nodes,
                   BVH::QVec<PacketT>* packets, BVH::QVec<int>* starts, const Collapse* plan,
                   const uint16_t* materials, const int* positions) {
    struct Entry {
        const BVH::Node* node;
        int level;
        int child[W];  // entry of each inner lane, -1 for leaf and empty lanes
    };
    const int kWaiting = 512;
    const bool parallel = root->count >= kParallelMin;
    QueryOut<NodeT, W, PacketT> top{unit, pad, true, nullptr, nullptr, nullptr};
    top.plan = plan;
    std::vector<Entry> entries{{root, 1, {}}};
    size_t opened = 0;
    int topPackets = 0;
    while (opened < entries.size() && entries.size() - opened < size_t(kWaiting)) {
        const BVH::Node* cand[W];
        bool leaves[W];
        const int m = top.lanes(entries[opened].node, cand, leaves);
        const int level = entries[opened].level;
        for (int lane = 0; lane < W; ++lane) entries[opened].child[lane] = -1;
        for (int lane = 0; lane < m; ++lane) {
            if (leaves[lane]) {
                if (unit) ++topPackets;
                continue;
            }
            entries[opened].child[lane] = int(entries.size());
            entries.push_back({cand[lane], level + 1, {}});
        }
        ++opened;
    }
    // The entries not opened root subtrees of their own.
    const int nt = int(entries.size() - opened);
    std::vector<int> nodeStart(static_cast<size_t>(nt) + 1), packetStart(static_cast<size_t>(nt) + 1);
    std::vector<int> depth(static_cast<size_t>(nt));
#pragma omp taskloop default(shared) grainsize(1) if (parallel)
    for (int t = 0; t < nt; ++t) {
        QueryOut<NodeT, W, PacketT> c{unit, pad, true, nullptr, nullptr, nullptr};
        c.plan = plan;
        emitQuery<W>(entries[opened + size_t(t)].node, c);
        nodeStart[size_t(t) + 1] = c.nextNode;
        packetStart[size_t(t) + 1] = c.nextPacket;
    }
    nodeStart[0] = int(opened);
    packetStart[0] = topPackets;
    for (int t = 0; t < nt; ++t) {
        nodeStart[size_t(t) + 1] += nodeStart[size_t(t)];
        packetStart[size_t(t) + 1] += packetStart[size_t(t)];
    }
    nodes.resize(size_t(nodeStart[size_t(nt)]));
    if (unit) {
        packets->resize(size_t(packetStart[size_t(nt)]));
        starts->resize(size_t(packetStart[size_t(nt)]));
    }
    std::atomic<bool> misfit{false};
    QueryOut<NodeT, W, PacketT> out{unit, pad, false, nodes.data(), unit ? packets->data() : nullptr,
                                    unit ? starts->data() : nullptr};
    out.plan = plan;
    out.misfit = &misfit;
    out.materials = materials;
    out.positions = positions;
#pragma omp taskloop default(shared) grainsize(1) if (parallel)
    for (int t = 0; t < nt; ++t) {
        QueryOut<NodeT, W, PacketT> w = out;
        w.nextNode = nodeStart[size_t(t)];
        w.nextPacket = packetStart[size_t(t)];
        depth[size_t(t)] = emitQuery<W>(entries[opened + size_t(t)].node, w);
    }
    // The opened entries, in order: nodes 0 .. opened - 1.
    int maxDepth = 0;
    for (size_t e = 0; e < opened; ++e) {
        const BVH::Node* cand[W];
        bool leaves[W];
        const int m = out.lanes(entries[e].node, cand, leaves);
        NodeT& q = nodes[e];
        clearNode<W>(q);
        maxDepth = std::max(maxDepth, entries[e].level);
        for (int lane = 0; lane < m; ++lane) {
            const BVH::Node* c = cand[lane];
            const int j = entries[e].child[lane];
            int child;
            if (j < 0) {
                child = unit ? ~emitPacket(c, out) : ~c->start;
            } else if (size_t(j) < opened) {
                child = j;
            } else {
                const size_t t = size_t(j) - opened;
                child = nodeStart[t];
                maxDepth = std::max(maxDepth, entries[size_t(j)].level - 1 + depth[t]);
            }
            fillLane(q, lane, c, child, j < 0, pad);
        }
    }
    return misfit.load() ? 0 : maxDepth;
}

bool firstPacketFits(const BVH::Unit& u) {
    BVH::QTri tris[8];
    const int count = std::min(8, u.index.count());
    for (int k = 0; k < count; ++k) tris[k] = prepareTriangle(u.data.data[u.index.data[k].index].triangle);
    BVH::QLeaf8c p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    return fillPacket(p, tris, count);
}

bool materialTable(const BVH::Unit& u, BVH::QVec<Material>& table, std::vector<uint16_t>& ids) {
    const int n = u.data.count();
    table.clear();
    ids.resize(size_t(n));
    // Open addressing on a hash of the bytes; neighbouring triangles mostly
    // share their material (two per voxel face), so the last one is tried first.
    constexpr size_t kSlots = size_t(1) << 17;
    constexpr int kMost = 65536;
    std::vector<int> slot(kSlots, -1);
    static_assert(sizeof(Material) % 4 == 0, "materials hash by 32-bit words");
    auto same = [](const Material& a, const Material& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int last = -1;
    for (int i = 0; i < n; ++i) {
        const Material& m = u.data.data[i].material;
        if (last >= 0 && same(table[size_t(last)], m)) {
            ids[size_t(i)] = uint16_t(last);
            continue;
        }
        uint32_t words[sizeof(Material) / 4];
        std::memcpy(words, &m, sizeof words);
        uint64_t h = 0;
        for (uint32_t w : words) h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        size_t at = size_t(h >> 47) & (kSlots - 1);
        while (slot[at] >= 0 && !same(table[size_t(slot[at])], m)) at = (at + 1) & (kSlots - 1);
        if (slot[at] < 0) {
            if (int(table.size()) == kMost) {
                table.clear();
                return false;
            }
            slot[at] = int(table.size());
            table.push_back(m);
        }
        last = slot[at];
        ids[size_t(i)] = uint16_t(last);
    }
    return true;
}

template int buildQueryCopy<4, BVH::QNode, BVH::QLeaf>(const BVH::Node*, const BVH::Unit*, float,
                                                      BVH::QVec<BVH::QNode>&, BVH::QVec<BVH::QLeaf>*,
                                                      BVH::QVec<int>*, const Collapse*, const uint16_t*, const int*);
template int buildQueryCopy<8, BVH::QNode8, BVH::QLeaf8>(const BVH::Node*, const BVH::Unit*, float,
                                                        BVH::QVec<BVH::QNode8>&, BVH::QVec<BVH::QLeaf8>*,
                                                        BVH::QVec<int>*, const Collapse*, const uint16_t*, const int*);
template int buildQueryCopy<8, BVH::QNode8, BVH::QLeaf8c>(const BVH::Node*, const BVH::Unit*, float,
                                                         BVH::QVec<BVH::QNode8>&, BVH::QVec<BVH::QLeaf8c>*,
                                                         BVH::QVec<int>*, const Collapse*, const uint16_t*, const int*);

}  // namespace zq::bvh
