// BvhBuild.cpp - building the binary trees: the build records, the splits
// (median of the longest axis for nodes of 100 primitives and more, the
// surface-area heuristic below), the parallel build of a unit's tree (top
// levels split level by level with all threads, subtrees below them built
// whole by one thread each, small subtrees sorted once at their root), the
// serial steps the instance tree uses, and the large uninitialised storage of
// the build and its query copy.
#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "render/BVH.h"
#include "render/BvhGeometry.h"
#include "render/QueryShape.h"
#include "render/WideBVH.h"
#include "zq/BlockAllocator.h"

namespace zq {

using namespace bvh;

void* BVH::bigAlloc(size_t bytes) { return BlockAllocator::allocate(bytes, 64); }

void BVH::bigFree(void* p) { BlockAllocator::release(p); }

namespace {

// Sort key of a record on an axis. A NaN centre sorts as the smallest value,
// so the comparison stays a strict weak ordering (std::sort would otherwise
// run past the range).
inline float centreKey(const BVH::IndexEx& r, int axis) {
    const float v = axis == 0 ? r.centre.x : axis == 1 ? r.centre.y : r.centre.z;
    return v == v ? v : -INFINITY;
}

// The order of the splits: larger centre coordinate first, equal ones by
// primitive number, so that a split depends only on the set of records it
// divides, not on their order (which parallel steps do not keep).
template <int Axis>
struct Descending {
    bool operator()(const BVH::IndexEx& a, const BVH::IndexEx& b) const {
        const float ka = centreKey(a, Axis), kb = centreKey(b, Axis);
        return ka > kb || (ka == kb && a.index < b.index);
    }
};

// Split axis of a large node: x when its extent is the largest, else y when
// it exceeds z, else z.
inline int longestAxis(const BVH::Node& n) {
    const float ex = std::fabs(n.max.x - n.min.x);
    const float ey = std::fabs(n.max.y - n.min.y);
    const float ez = std::fabs(n.max.z - n.min.z);
    return ex > std::max(ey, ez) ? 0 : (ey > ez ? 1 : 2);
}

}  // namespace

int BVH::compareCentroidX(const IndexEx& a, const IndexEx& b) {
    return b.centre.x > a.centre.x ? 1 : -1;
}
int BVH::compareCentroidY(const IndexEx& a, const IndexEx& b) {
    return b.centre.y > a.centre.y ? 1 : -1;
}
int BVH::compareCentroidZ(const IndexEx& a, const IndexEx& b) {
    return b.centre.z > a.centre.z ? 1 : -1;
}

BVH::Node* BVH::appendNode(Mem1<Node>& list, const IndexEx* records, int level, int start, int count) {
    // Serial: the instance tree (unit trees place their nodes in slots of
    // their own, see buildUnitTree). Called from a parallel loop, the list
    // must have been reserved for all its nodes: the next element is then
    // taken with one atomic increment and nothing moves.
    Node* n;
    if (omp_in_parallel()) {
        int slot;
#pragma omp atomic capture
        slot = list.dims[0]++;
        n = list.data + slot;
    } else {
        n = list.extend(1);
    }
    n->level = level;
    n->start = start;
    n->count = count;
    n->left = n->right = nullptr;
    n->min = emptyMin();
    n->max = emptyMax();
    for (int i = start; i < start + count; ++i) growBox(n->min, n->max, records[i].min, records[i].max);
    return n;
}

int BVH::splitNode(Node* node, IndexEx* records, float* costs) {
    const int start = node->start;
    const int count = node->count;
    IndexEx* r = records + start;
    if (count >= 100) {
        // Only the halves matter, not the order inside them.
        switch (longestAxis(*node)) {
            case 0:
                std::nth_element(r, r + count / 2, r + count, Descending<0>{});
                break;
            case 1:
                std::nth_element(r, r + count / 2, r + count, Descending<1>{});
                break;
            default:
                std::nth_element(r, r + count / 2, r + count, Descending<2>{});
        }
        return count / 2;
    }
    // Small nodes: surface-area heuristic over x, y, z. Sorting (key, slot)
    // pairs and moving the records once at the end gives the same halves as
    // sorting the records per axis.
    struct Key {
        float key;
        int index;
        int slot;
    };
    Key order[3][99];
    float bestCost = kBig;
    int bestK = 0;
    int bestAxis = 0;
    for (int axis = 0; axis < 3; ++axis) {
        Key* o = order[axis];
        for (int j = 0; j < count; ++j) o[j] = {centreKey(r[j], axis), r[j].index, j};
        std::sort(o, o + count,
                  [](const Key& x, const Key& y) { return x.key > y.key || (x.key == y.key && x.index < y.index); });
        Vec3 mn = emptyMin(), mx = emptyMax();
        for (int j = 1; j < count; ++j) {
            const IndexEx& e = r[o[j - 1].slot];
            growBox(mn, mx, e.min, e.max);
            costs[start + j] = boxArea(mn, mx) * float(j);
        }
        mn = emptyMin(), mx = emptyMax();
        for (int j = 1; j < count; ++j) {
            const IndexEx& e = r[o[count - j].slot];
            growBox(mn, mx, e.min, e.max);
            costs[start + count - j] += boxArea(mn, mx) * float(j);
        }
        for (int p = 1; p < count; ++p) {
            if (costs[start + p] < bestCost) {
                bestCost = costs[start + p];
                bestK = p;
                bestAxis = axis;
            }
        }
    }
    // No finite cost (non-finite or huge coordinates): a median split of the
    // range sorted by z still halves it, so building ends.
    if (bestK == 0) {
        bestK = count / 2;
        bestAxis = 2;
    }
    IndexEx sorted[99];
    for (int j = 0; j < count; ++j) sorted[j] = r[order[bestAxis][j].slot];
    std::copy(sorted, sorted + count, r);
    return bestK;
}

// The shape of the instance tree's query copy: a binary tree over the
// leaves of `nodes` (boxes as fitPlacedBoxes left them; each leaf keeps its
// position in `start`), split at every size by the surface-area heuristic on
// those boxes. The tree of `nodes` keeps the splits it was built with, made
// on the looser boxes of the units' placed corners; a walk's result does not
// depend on the shape it walks, only its cost does. Ties between splits go
// to the one nearest the middle, so boxes that coincide still make a
// balanced tree.
Mem1<BVH::Node> BVH::instanceQueryShape() const {
    std::vector<IndexEx> recs;
    for (int i = 0; i < nodes.count(); ++i) {
        const Node& n = nodes.data[i];
        if (n.left && n.right) continue;
        const Vec3 centre((n.min.x + n.max.x) * 0.5f, (n.min.y + n.max.y) * 0.5f, (n.min.z + n.max.z) * 0.5f);
        recs.push_back({n.start, n.min, n.max, centre});
    }
    const int n = int(recs.size());
    Mem1<Node> out;
    if (n == 0) return out;
    out.clearReserve(2 * n - 1);  // appendNode then moves nothing
    auto area = [](const Vec3& mn, const Vec3& mx) {
        return mn.x <= mx.x && mn.y <= mx.y && mn.z <= mx.z ? boxArea(mn, mx) : 0.0f;
    };
    // Ascending centres on an axis, equal ones by leaf position.
    auto byAxis = [](int axis) {
        return [axis](const IndexEx& a, const IndexEx& b) {
            const float ca = centreKey(a, axis), cb = centreKey(b, axis);
            return ca < cb || (ca == cb && a.index < b.index);
        };
    };
    std::vector<Node*> work{appendNode(out, recs.data(), 0, 0, n)};
    std::vector<float> leftCost(size_t(n) + 1);
    while (!work.empty()) {
        Node* node = work.back();
        work.pop_back();
        const int count = node->count;
        if (count < 2) {
            node->start = recs[size_t(node->start)].index;  // a leaf names its leaf position
            continue;
        }
        IndexEx* r = recs.data() + node->start;
        int bestAxis = 0, bestK = count / 2;
        float bestCost = INFINITY;
        for (int axis = 0; axis < 3; ++axis) {
            std::sort(r, r + count, byAxis(axis));
            Vec3 mn = emptyMin(), mx = emptyMax();
            for (int k = 1; k < count; ++k) {
                growBox(mn, mx, r[k - 1].min, r[k - 1].max);
                leftCost[size_t(k)] = area(mn, mx) * float(k);
            }
            mn = emptyMin(), mx = emptyMax();
            for (int k = count - 1; k >= 1; --k) {
                growBox(mn, mx, r[k].min, r[k].max);
                const float cost = leftCost[size_t(k)] + area(mn, mx) * float(count - k);
                const bool nearer = std::abs(2 * k - count) < std::abs(2 * bestK - count);
                if (cost < bestCost || (cost == bestCost && nearer)) bestCost = cost, bestK = k, bestAxis = axis;
            }
        }
        std::sort(r, r + count, byAxis(bestAxis));
        node->left = appendNode(out, recs.data(), node->level + 1, node->start, bestK);
        node->right = appendNode(out, recs.data(), node->level + 1, node->start + bestK, count - bestK);
        work.push_back(node->right);
        work.push_back(node->left);
    }
    return out;
}

namespace {

// The build record of a triangle: its number, box and centre.
void makeRecord(BVH::IndexEx& e, int index, const Mesh3& t) {
    e.index = index;
    if (isFinite(t)) {
        e.min = t.p[0];
        e.max = t.p[0];
        growBox(e.min, e.max, t.p[1], t.p[1]);
        growBox(e.min, e.max, t.p[2], t.p[2]);
    } else {
        // Never hit: an empty box keeps every node box (and the instance
        // boxes made from them) finite.
        e.min = emptyMin();
        e.max = emptyMax();
    }
    e.centre.x = (t.p[0].x + t.p[1].x + t.p[2].x) / 3.0f;
    e.centre.y = (t.p[0].y + t.p[1].y + t.p[2].y) / 3.0f;
    e.centre.z = (t.p[0].z + t.p[1].z + t.p[2].z) / 3.0f;
}

void setNode(BVH::Node* n, int level, int start, int count, const Vec3& mn, const Vec3& mx) {
    n->level = level;
    n->start = start;
    n->count = count;
    n->min = mn;
    n->max = mx;
    n->left = n->right = nullptr;
}

// Sort key of a centre coordinate as an unsigned integer that orders as the
// splits do: larger coordinates first, -0 equal to +0, NaN as -infinity.
inline uint32_t descendingKey(float v) {
    v = v == v ? v + 0.0f : -INFINITY;
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    u = (u & 0x80000000u) ? ~u : (u | 0x80000000u);  // ascending as unsigned
    return ~u;
}

// The whole subtree of a node of fewer than 100 primitives, split by the
// surface-area heuristic exactly as splitNode does, but with the three
// orders sorted once at its root: a split keeps each child's part of every
// order in sequence (the orders are total: equal centres go by primitive
// number), so no node below is sorted again.
class SmallBuilder {
public:
    // Builds below n into the node slots from `slot` on; returns the next free slot.
    int build(BVH::Node* nodes, BVH::Node* n, int slot, BVH::IndexEx* records) {
        const int c = n->count;
        start_ = n->start;
        BVH::IndexEx* r = records + start_;
        for (int i = 0; i < c; ++i) {
            lo_[i] = _mm_setr_ps(r[i].min.x, r[i].min.y, r[i].min.z, 0.0f);
            hi_[i] = _mm_setr_ps(r[i].max.x, r[i].max.y, r[i].max.z, 0.0f);
        }
        for (int axis = 0; axis < 3; ++axis) {
            uint64_t keys[kMax];
            for (int i = 0; i < c; ++i) {
                const float v = axis == 0 ? r[i].centre.x : axis == 1 ? r[i].centre.y : r[i].centre.z;
                keys[i] = (uint64_t(descendingKey(v)) << 32) | uint64_t(uint32_t(r[i].index));
                order_[axis][i] = uint8_t(i);
            }
            uint8_t* o = order_[axis];
            std::sort(o, o + c, [&](uint8_t a, uint8_t b) { return keys[a] < keys[b]; });
        }
        nodes_ = nodes;
        slot_ = slot;
        split(n, 0, c);
        // Records in leaf order.
        BVH::IndexEx sorted[kMax];
        for (int i = 0; i < c; ++i) sorted[i] = r[order_[0][i]];
        std::copy(sorted, sorted + c, r);
        return slot_;
    }

private:
    static constexpr int kMax = 99;

    // Surface area of the boxes spanned by three (min, max) pairs, one per
    // lane, with the operations of boxArea.
    static __m128 areas(__m128 lo0, __m128 hi0, __m128 lo1, __m128 hi1, __m128 lo2, __m128 hi2) {
        __m128 d0 = _mm_sub_ps(hi0, lo0), d1 = _mm_sub_ps(hi1, lo1), d2 = _mm_sub_ps(hi2, lo2);
        __m128 d3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(d0, d1, d2, d3);  // d0 = dx per lane, d1 = dy, d2 = dz
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(d2, d1), _mm_mul_ps(d1, d0)), _mm_mul_ps(d2, d0));
        return _mm_mul_ps(_mm_set1_ps(2.0f), sum);
    }

    void rangeBox(const uint8_t* ids, int count, Vec3& mn, Vec3& mx) const {
        __m128 lo = _mm_set1_ps(kBig), hi = _mm_set1_ps(-kBig);
        for (int i = 0; i < count; ++i) {
            lo = _mm_min_ps(lo_[ids[i]], lo);
            hi = _mm_max_ps(hi_[ids[i]], hi);
        }
        float l[4], h[4];
        _mm_storeu_ps(l, lo);
        _mm_storeu_ps(h, hi);
        mn = Vec3(l[0], l[1], l[2]);
        mx = Vec3(h[0], h[1], h[2]);
    }

    // Node n covers local positions [s, s + count) of every order. The three
    // axes are swept side by side, one per lane; each lane computes what
    // splitNode computes for its axis, operation for operation.
    void split(BVH::Node* n, int s, int count) {
        if (count <= 1) return;
        if (count == 2) {
            splitPair(n, s);
            return;
        }
        const uint8_t* o0 = order_[0] + s;
        const uint8_t* o1 = order_[1] + s;
        const uint8_t* o2 = order_[2] + s;
        alignas(16) float costs[kMax][4];
        const __m128 emptyLo = _mm_set1_ps(kBig), emptyHi = _mm_set1_ps(-kBig);
        __m128 l0 = emptyLo, l1 = emptyLo, l2 = emptyLo, h0 = emptyHi, h1 = emptyHi, h2 = emptyHi;
        for (int j = 1; j < count; ++j) {
            l0 = _mm_min_ps(lo_[o0[j - 1]], l0), h0 = _mm_max_ps(hi_[o0[j - 1]], h0);
            l1 = _mm_min_ps(lo_[o1[j - 1]], l1), h1 = _mm_max_ps(hi_[o1[j - 1]], h1);
            l2 = _mm_min_ps(lo_[o2[j - 1]], l2), h2 = _mm_max_ps(hi_[o2[j - 1]], h2);
            _mm_store_ps(costs[j], _mm_mul_ps(areas(l0, h0, l1, h1, l2, h2), _mm_set1_ps(float(j))));
        }
        l0 = l1 = l2 = emptyLo, h0 = h1 = h2 = emptyHi;
        for (int j = 1; j < count; ++j) {
            const int p = count - j;
            l0 = _mm_min_ps(lo_[o0[p]], l0), h0 = _mm_max_ps(hi_[o0[p]], h0);
            l1 = _mm_min_ps(lo_[o1[p]], l1), h1 = _mm_max_ps(hi_[o1[p]], h1);
            l2 = _mm_min_ps(lo_[o2[p]], l2), h2 = _mm_max_ps(hi_[o2[p]], h2);
            const __m128 right = _mm_mul_ps(areas(l0, h0, l1, h1, l2, h2), _mm_set1_ps(float(j)));
            _mm_store_ps(costs[p], _mm_add_ps(_mm_load_ps(costs[p]), right));
        }
        // The first position of the lowest cost below kBig, axes in order:
        // the lowest of each axis (NaN never counts), then the first axis
        // that improves on the ones before it, then its first position.
        __m128 low = _mm_set1_ps(kBig);
        for (int p = 1; p < count; ++p) low = _mm_min_ps(_mm_load_ps(costs[p]), low);
        float lows[4];
        _mm_storeu_ps(lows, low);
        float bestCost = kBig;
        int bestK = 0, bestAxis = 0;
        for (int axis = 0; axis < 3; ++axis) {
            if (lows[axis] < bestCost) {
                bestCost = lows[axis];
                bestAxis = axis;
            }
        }
        if (bestCost < kBig)
            for (int p = 1; bestK == 0; ++p)
                if (costs[p][bestAxis] == bestCost) bestK = p;
        if (bestK == 0) {
            bestK = count / 2;
            bestAxis = 2;
        }
        // The other orders keep their sequence within each side.
        const uint8_t* best = order_[bestAxis] + s;
        for (int j = 0; j < count; ++j) left_[best[j]] = j < bestK;
        for (int axis = 0; axis < 3; ++axis) {
            if (axis == bestAxis) continue;
            uint8_t* o = order_[axis] + s;
            uint8_t tmp[kMax + 1];
            int a = 0, b = bestK;
            for (int j = 0; j < count; ++j) {
                const uint8_t id = o[j];
                const int l = left_[id];
                o[a] = id;
                tmp[b] = id;
                a += l;
                b += 1 - l;
            }
            std::copy(tmp + bestK, tmp + count, o + bestK);
        }
        BVH::Node* left = nodes_ + slot_++;
        BVH::Node* right = nodes_ + slot_++;
        Vec3 mn, mx;
        rangeBox(best, bestK, mn, mx);
        setNode(left, n->level + 1, start_ + s, bestK, mn, mx);
        rangeBox(best + bestK, count - bestK, mn, mx);
        setNode(right, n->level + 1, start_ + s + bestK, count - bestK, mn, mx);
        n->left = left;
        n->right = right;
        split(left, s, bestK);
        split(right, s + bestK, count - bestK);
    }

    // Two records: every axis offers the one split, at the same cost (the sum
    // of the two boxes' areas), so x keeps it unless that cost does not count
    // (not below kBig), when the fallback splits the z order. Only the x
    // order is read after this (for the leaf order), so only it is updated.
    void splitPair(BVH::Node* n, int s) {
        const uint8_t a = order_[0][s], b = order_[0][s + 1];
        const float cost = areaOf(a) + areaOf(b);
        uint8_t first = a, second = b;
        if (!(cost < kBig)) {
            first = order_[2][s];
            second = first == a ? b : a;
        }
        order_[0][s] = first;
        order_[0][s + 1] = second;
        BVH::Node* left = nodes_ + slot_++;
        BVH::Node* right = nodes_ + slot_++;
        Vec3 mn, mx;
        storeBox(lo_[first], hi_[first], mn, mx);
        setNode(left, n->level + 1, start_ + s, 1, mn, mx);
        storeBox(lo_[second], hi_[second], mn, mx);
        setNode(right, n->level + 1, start_ + s + 1, 1, mn, mx);
        n->left = left;
        n->right = right;
    }

    float areaOf(int id) const {
        float l[4], h[4];
        _mm_storeu_ps(l, lo_[id]);
        _mm_storeu_ps(h, hi_[id]);
        return boxArea(Vec3(l[0], l[1], l[2]), Vec3(h[0], h[1], h[2])) * 1.0f;
    }

    __m128 lo_[kMax];  // box of each record of the subtree (local number)
    __m128 hi_[kMax];
    uint8_t order_[3][kMax];
    uint8_t left_[kMax];
    BVH::Node* nodes_ = nullptr;
    int slot_ = 0;
    int start_ = 0;
};

// The split order of a record on an axis as one integer: its centre's key,
// then its primitive number.
inline uint64_t splitKey(const BVH::IndexEx& r, int axis) {
    const float v = axis == 0 ? r.centre.x : axis == 1 ? r.centre.y : r.centre.z;
    return (uint64_t(descendingKey(v)) << 32) | uint64_t(uint32_t(r.index));
}


// Median split of a node of 100 primitives or more, on the calling thread:
// the count / 2 records first in split order (larger centres) go left.
// keys and tmp are scratch of at least the node's count.
void medianSplit(BVH::Node* n, BVH::Node* left, BVH::Node* right, BVH::IndexEx* records, uint64_t* keys,
                 uint64_t* selected, BVH::IndexEx* tmp) {
    const int c = n->count, k = c / 2;
    const int axis = longestAxis(*n);
    BVH::IndexEx* r = records + n->start;
    for (int i = 0; i < c; ++i) selected[i] = keys[i] = splitKey(r[i], axis);
    std::nth_element(selected, selected + k, selected + c);
    const uint64_t pivot = selected[k];
    int a = 0, b = k;
    for (int i = 0; i < c; ++i) {
        const int toLeft = keys[i] < pivot;
        tmp[toLeft ? a : b] = r[i];
        a += toLeft;
        b += 1 - toLeft;
    }
    std::copy(tmp, tmp + c, r);
    const __m128 emptyLo = _mm_set1_ps(kBig), emptyHi = _mm_set1_ps(-kBig);
    __m128 lo = emptyLo, hi = emptyHi;
    Vec3 mn, mx;
    recordBox(r, k, lo, hi);
    storeBox(lo, hi, mn, mx);
    setNode(left, n->level + 1, n->start, k, mn, mx);
    lo = emptyLo, hi = emptyHi;
    recordBox(r + k, c - k, lo, hi);
    storeBox(lo, hi, mn, mx);
    setNode(right, n->level + 1, n->start + k, c - k, mn, mx);
    n->left = left;
    n->right = right;
}

// Builds the subtree under root into the node slots from `slot` on, walking
// its work list from the first entry while it grows; a node of fewer than
// 100 primitives gets its whole subtree at once, in a range of slots of its own.
void buildSubtreeAt(BVH::Node* nodes, BVH::Node* root, int slot, BVH::IndexEx* records,
                    std::vector<BVH::Node*>& work, std::vector<uint64_t>& keys, std::vector<BVH::IndexEx>& tmp) {
    SmallBuilder small;
    if (keys.size() < 2 * size_t(root->count)) {
        keys.resize(2 * size_t(root->count));
        tmp.resize(size_t(root->count));
    }
    work.clear();
    work.push_back(root);
    for (size_t i = 0; i < work.size(); ++i) {
        BVH::Node* n = work[i];
        if (n->count <= 1) continue;
        if (n->count < 100) {
            slot = small.build(nodes, n, slot, records);
            continue;
        }
        BVH::Node* left = nodes + slot++;
        BVH::Node* right = nodes + slot++;
        medianSplit(n, left, right, records, keys.data(), keys.data() + root->count, tmp.data());
        work.push_back(left);
        work.push_back(right);
    }
}

}  // namespace

void BVH::buildSubtrees(Mem1<Node>& list, IndexEx* records, float* costs, std::vector<Node*>& work) {
    for (size_t i = 0; i < work.size(); ++i) {
        Node* n = work[i];
        if (n->count <= 1) continue;
        const int k = splitNode(n, records, costs);
        n->left = appendNode(list, records, n->level + 1, n->start, k);
        n->right = appendNode(list, records, n->level + 1, n->start + k, n->count - k);
        work.push_back(n->left);
        work.push_back(n->right);
    }
}

namespace {

// Scratch of a build: uninitialised, in storage that asks for huge pages.
template <class T>
struct Scratch {
    explicit Scratch(size_t n) : data(static_cast<T*>(BVH::bigAlloc(n * sizeof(T)))) {}
    ~Scratch() { BVH::bigFree(data); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* data;
};

// The top levels of a unit's tree, split level by level with all threads:
// each level's records are cut into blocks of a fixed size (so the result
// does not depend on the thread count), every block's records are sent to
// their child's side of the other buffer, and each node's median is selected
// on compact keys. Stops at 128 nodes or before nodes of fewer than 1024
// primitives; returns the slots of the last level's nodes and sets src to the
// buffer that holds the records.
std::vector<int> splitTopLevels(BVH::Node* nodes, int& slot, BVH::IndexEx*& src, BVH::IndexEx* dst,
                                uint64_t* keys, uint64_t* selected) {
    constexpr int kBlock = 8192;
    std::vector<int> level{0};
    while (level.size() < 128 && nodes[level[0]].count >= 2048) {
        // Blocks of the level's nodes.
        struct Block {
            int node, begin, end, leftAt, rightAt;
            __m128 lo[2], hi[2];
        };
        std::vector<Block> blocks;
        for (int i = 0; i < int(level.size()); ++i) {
            const BVH::Node& nd = nodes[level[size_t(i)]];
            for (int b = nd.start; b < nd.start + nd.count; b += kBlock)
                blocks.push_back({i, b, std::min(b + kBlock, nd.start + nd.count), 0, 0, {}, {}});
        }
        const int nb = int(blocks.size()), nn = int(level.size());
        std::vector<int> axis(static_cast<size_t>(nn)), leftCount(static_cast<size_t>(nb));
        std::vector<uint64_t> pivot(static_cast<size_t>(nn));
        for (int i = 0; i < nn; ++i) axis[size_t(i)] = longestAxis(nodes[level[size_t(i)]]);
#pragma omp taskloop default(shared) grainsize(1)
        for (int b = 0; b < nb; ++b) {
            const Block& bl = blocks[size_t(b)];
            const int ax = axis[size_t(bl.node)];
            for (int i = bl.begin; i < bl.end; ++i) selected[i] = keys[i] = splitKey(src[i], ax);
        }
#pragma omp taskloop default(shared) grainsize(1)
        for (int i = 0; i < nn; ++i) {
            const BVH::Node& nd = nodes[level[size_t(i)]];
            uint64_t* k = selected + nd.start;
            std::nth_element(k, k + nd.count / 2, k + nd.count);
            pivot[size_t(i)] = k[nd.count / 2];
        }
#pragma omp taskloop default(shared) grainsize(1)
        for (int b = 0; b < nb; ++b) {
            const Block& bl = blocks[size_t(b)];
            const uint64_t pv = pivot[size_t(bl.node)];
            int c = 0;
            for (int i = bl.begin; i < bl.end; ++i) c += keys[i] < pv;
            leftCount[size_t(b)] = c;
        }
        for (int b = 0, prevNode = -1, l = 0, r = 0; b < nb; ++b) {
            Block& bl = blocks[size_t(b)];
            if (bl.node != prevNode) {
                const BVH::Node& nd = nodes[level[size_t(bl.node)]];
                l = nd.start;
                r = nd.start + nd.count / 2;
                prevNode = bl.node;
            }
            bl.leftAt = l;
            bl.rightAt = r;
            l += leftCount[size_t(b)];
            r += (bl.end - bl.begin) - leftCount[size_t(b)];
        }
#pragma omp taskloop default(shared) grainsize(1)
        for (int b = 0; b < nb; ++b) {
            Block& bl = blocks[size_t(b)];
            const uint64_t pv = pivot[size_t(bl.node)];
            int l = bl.leftAt, r = bl.rightAt;
            for (int i = bl.begin; i < bl.end; ++i) {
                const int toLeft = keys[i] < pv;
                dst[toLeft ? l : r] = src[i];
                l += toLeft;
                r += 1 - toLeft;
            }
            for (int side = 0; side < 2; ++side) {
                bl.lo[side] = _mm_set1_ps(kBig);
                bl.hi[side] = _mm_set1_ps(-kBig);
            }
            recordBox(dst + bl.leftAt, l - bl.leftAt, bl.lo[0], bl.hi[0]);
            recordBox(dst + bl.rightAt, r - bl.rightAt, bl.lo[1], bl.hi[1]);
        }
        // Children with the boxes of their blocks, in block order.
        std::vector<int> next;
        for (int i = 0, b = 0; i < nn; ++i) {
            BVH::Node* nd = nodes + level[size_t(i)];
            __m128 lo[2] = {_mm_set1_ps(kBig), _mm_set1_ps(kBig)}, hi[2] = {_mm_set1_ps(-kBig), _mm_set1_ps(-kBig)};
            for (; b < nb && blocks[size_t(b)].node == i; ++b)
                for (int side = 0; side < 2; ++side) {
                    lo[side] = _mm_min_ps(blocks[size_t(b)].lo[side], lo[side]);
                    hi[side] = _mm_max_ps(blocks[size_t(b)].hi[side], hi[side]);
                }
            const int k = nd->count / 2;
            BVH::Node* left = nodes + slot++;
            BVH::Node* right = nodes + slot++;
            Vec3 mn, mx;
            storeBox(lo[0], hi[0], mn, mx);
            setNode(left, nd->level + 1, nd->start, k, mn, mx);
            storeBox(lo[1], hi[1], mn, mx);
            setNode(right, nd->level + 1, nd->start + k, nd->count - k, mn, mx);
            nd->left = left;
            nd->right = right;
            next.push_back(int(left - nodes));
            next.push_back(int(right - nodes));
        }
        level.swap(next);
        std::swap(src, dst);
    }
    return level;
}

// Records per task of the loops over all records.
constexpr int kBlock = 8192;

int blockCount(int n) { return (n + kBlock - 1) / kBlock; }

// The build record of every triangle, and the root node (slot 0) around them.
void makeRecords(BVH::Unit& u, BVH::Node* nodes, BVH::IndexEx* recs, int n) {
    const int nb = blockCount(n);
    std::vector<Vec3> blockMin(static_cast<size_t>(nb)), blockMax(static_cast<size_t>(nb));
#pragma omp taskloop default(shared) grainsize(1)
    for (int b = 0; b < nb; ++b) {
        Vec3 lo = emptyMin(), hi = emptyMax();
        for (int i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
            BVH::IndexEx& e = recs[i];
            makeRecord(e, u.index.data[i].index, u.data.data[u.index.data[i].index].triangle);
            growBox(lo, hi, e.min, e.max);
        }
        blockMin[size_t(b)] = lo;
        blockMax[size_t(b)] = hi;
    }
    Vec3 mn = emptyMin(), mx = emptyMax();
    for (int b = 0; b < nb; ++b) growBox(mn, mx, blockMin[size_t(b)], blockMax[size_t(b)]);
    setNode(nodes, 0, 0, n, mn, mx);
}

// The subtrees below the top levels, each built whole by one thread from
// the slot after the one before.
void buildSubtreesBelow(BVH::Node* nodes, const std::vector<int>& roots, int slot, BVH::IndexEx* recs) {
    std::vector<int> first;
    for (int r : roots) {
        first.push_back(slot);
        slot += 2 * nodes[r].count - 2;
    }
    const int nr = int(roots.size());
#pragma omp taskloop default(shared) grainsize(1)
    for (int w = 0; w < nr; ++w) {
        std::vector<BVH::Node*> work;
        std::vector<uint64_t> k;
        std::vector<BVH::IndexEx> tmp;
        buildSubtreeAt(nodes, nodes + roots[size_t(w)], first[size_t(w)], recs, work, k, tmp);
    }
}

// The triangle index in leaf order.
void writeLeafOrder(BVH::Unit& u, const BVH::IndexEx* recs, int n) {
    const int nb = blockCount(n);
#pragma omp taskloop default(shared) grainsize(1)
    for (int b = 0; b < nb; ++b) {
        for (int i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) u.index.data[i].index = recs[i].index;
    }
}

// The union of the eight-wide root's lane boxes, each bound the same float.
void setRootBox(BVH::Unit& u) {
    const BVH::QNode8& root = u.qnodes8[0];
    const int lanes = root.leafMask | root.innerMask;
    for (int k = 0; k < 3; ++k) {
        u.qbox[0][k] = INFINITY;
        u.qbox[1][k] = -INFINITY;
        for (int lane = 0; lane < 8; ++lane) {
            if (!(lanes & (1 << lane))) continue;
            u.qbox[0][k] = std::min(u.qbox[0][k], root.bmin[k][lane]);
            u.qbox[1][k] = std::max(u.qbox[1][k], root.bmax[k][lane]);
        }
    }
    u.qbox[0][3] = -INFINITY;
    u.qbox[1][3] = INFINITY;
}

// Whether the unit gets the eight-wide query copy.
bool wideCopy(const BVH::Unit& u) {
    return BVH::wideNodes && u.index.count() <= std::min(BVH::wideLimit, kMaxWidePrimitives);
}

// The shape of the eight-wide copy and its collapse plan (see QueryShape.h),
// from the build records in leaf order; the leaf positions of its records go
// to the unit's qleafPos.
void buildWideShape(BVH::Unit& u, const BVH::IndexEx* recs, int n, BVH::IndexEx* shapeRecs, BVH::Node* shape,
                    Collapse& plan) {
    const int nb = blockCount(n);
#pragma omp taskloop default(shared) grainsize(1)
    for (int b = 0; b < nb; ++b) {
        for (int i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
            shapeRecs[i] = recs[i];
            shapeRecs[i].index = i;
        }
    }
    buildQueryShape(shapeRecs, n, shape, &plan, [](BVH::Node* nodes, BVH::Node* node, int slot, BVH::IndexEx* r) {
        SmallBuilder small;
        small.build(nodes, node, slot, r);
    });
    u.qleafPos.resize(size_t(n));
#pragma omp taskloop default(shared) grainsize(1)
    for (int b = 0; b < nb; ++b) {
        for (int i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) u.qleafPos[size_t(i)] = shapeRecs[i].index;
    }
}

// The query copy: the wide tree with its leaf packets. The four-wide copy
// follows the unit's tree (nodes); the eight-wide one (wide: wideCopy, as
// the build decided it once for the table and the shape too) its shape,
// with compressed packets where every one fits (voxel faces), else full
// floats; materialIds names the materials of compressed packets by their
// place in the unit's table (null: no table).
void buildQueryCopies(BVH::Unit& u, bool wide, const BVH::Node* nodes, const BVH::Node* shape, const Collapse& plan,
                      const uint16_t* materialIds) {
    u.qextent = boxExtent(nodes[0]);
    u.qleaves.clear();
    u.qleaves8.clear();
    u.qpacked8.clear();
    if (!wide) {
        u.qleafPos.clear();
        u.qdepth = buildQueryCopy<4>(nodes, &u, 0.0f, u.qnodes, &u.qleaves, &u.qleafStart);
        return;
    }
    u.qdepth = 0;
    const int* positions = u.qleafPos.data();
    if (firstPacketFits(u))
        u.qdepth = buildQueryCopy<8>(shape, &u, 0.0f, u.qnodes8, &u.qpacked8, &u.qleafStart, &plan, materialIds,
                                     positions);
    if (u.qdepth == 0) {
        u.qpacked8.clear();
        u.qmatTable.clear();
        u.qdepth =
            buildQueryCopy<8>(shape, &u, 0.0f, u.qnodes8, &u.qleaves8, &u.qleafStart, &plan, nullptr, positions);
    }
    setRootBox(u);
}

// Without a material table, the materials in leaf order.
void writeLeafMaterials(BVH::Unit& u, int n) {
    if (!u.qmatTable.empty()) return;
    u.qmats.resize(size_t(n));
    const int nb = blockCount(n);
#pragma omp taskloop default(shared) grainsize(1)
    for (int b = 0; b < nb; ++b) {
        for (int i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i)
            u.qmats[size_t(i)] = u.data.data[u.index.data[i].index].material;
    }
}

}  // namespace

// The tree of one unit. Node storage is laid out the same at any thread
// count: the root, the top levels in order, then each subtree below them in
// a range of its own. Every split depends only on the set of records it
// divides (ties between equal centres go by triangle number), so the tree is
// the same at any thread count.
void BVH::buildUnitTree(Unit& u) {
    const int n = u.index.count();
    const bool parallel = n >= kParallelMin;
    const bool wide = wideCopy(u);
    Scratch<IndexEx> bufA{size_t(n)}, bufB{parallel || wide ? size_t(n) : 0};
    Scratch<uint64_t> keys{parallel ? size_t(n) : 0}, selected{parallel ? size_t(n) : 0};
    const size_t planned = wide ? size_t(2 * n - 1) : 0;
    Scratch<float> planCost{8 * planned};
    Scratch<uint8_t> planChoice{8 * planned}, planSplit{planned};
    Scratch<Node> shape{planned};
    u.nodes.clearReserve(2 * n - 1);
    u.nodes.dims[0] = 2 * n - 1;
    Node* nodes = u.nodes.data;
    std::vector<uint16_t> materialIds;
    bool named = false;
    u.qmatTable.clear();
    u.qmats.clear();
    u.qnodes.clear();
    u.qnodes8.clear();
    // One team for the whole build; its steps hand work out as tasks, so a
    // step waits only for its own pieces, never for a thread the system has
    // taken away to reach a barrier.
#pragma omp parallel if (parallel)
#pragma omp single
    {
        // Compressed packets name their materials in a table of the distinct
        // ones where there are few enough (a palette); materials in leaf
        // order otherwise. The table is made alongside the tree, and only
        // for a unit that gets the eight-wide copy: the four-wide one has no
        // compressed packets to name them, and looks them up in leaf order.
        if (wide) {
#pragma omp task default(shared)
            named = materialTable(u, u.qmatTable, materialIds);
        }
        IndexEx* recs = bufA.data;
        makeRecords(u, nodes, recs, n);
        int slot = 1;
        std::vector<int> roots{0};
        if (parallel) roots = splitTopLevels(nodes, slot, recs, bufB.data, keys.data, selected.data);
        buildSubtreesBelow(nodes, roots, slot, recs);
        writeLeafOrder(u, recs, n);
        Collapse plan;
        if (wide) {
            plan.base = shape.data;
            plan.cost = planCost.data;
            plan.choice = planChoice.data;
            plan.split = planSplit.data;
            buildWideShape(u, recs, n, recs == bufA.data ? bufB.data : bufA.data, shape.data, plan);
        }
#pragma omp taskwait
        buildQueryCopies(u, wide, nodes, shape.data, plan, named ? materialIds.data() : nullptr);
        writeLeafMaterials(u, n);
    }
}

}  // namespace zq
