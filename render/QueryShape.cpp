// QueryShape.cpp - the binned surface-area build of the query copy's shape.
#include "render/QueryShape.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/BvhGeometry.h"

namespace zq::bvh {

namespace {

constexpr int kBins = 32;
// Below this level a split by area may be as uneven as the centres ask;
// deeper, nodes are halved, so no input can make the shape deeper than
// this plus the logarithm of its size.
constexpr int kUnevenLevels = 48;
// Records per task where a node's records are binned side by side.
constexpr int kBinBlock = 32768;

// A box in the first three lanes of two vectors (lane 3 unused).
struct Box4 {
    __m128 lo = _mm_set1_ps(kBig), hi = _mm_set1_ps(-kBig);
    void grow(__m128 l, __m128 h) {
        lo = _mm_min_ps(l, lo);
        hi = _mm_max_ps(h, hi);
    }
    void grow(const Box4& b) { grow(b.lo, b.hi); }
    float area() const {
        Vec3 mn, mx;
        storeBox(lo, hi, mn, mx);
        return boxArea(mn, mx);
    }
};

inline __m128 centreOf(const BVH::IndexEx& r) {
    return _mm_setr_ps(r.centre.x, r.centre.y, r.centre.z, 0.0f);
}

// The records' bins on the three axes: count and box per bin.
struct Bins {
    int count[3][kBins];
    Box4 box[3][kBins];
    Bins() {
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < kBins; ++b) count[a][b] = 0;
    }
    void add(const Bins& o) {
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < kBins; ++b) {
                count[a][b] += o.count[a][b];
                box[a][b].grow(o.box[a][b]);
            }
    }
};

// The bin of each coordinate of a centre on the three axes (a NaN falls in
// the first bin, and an axis without extent has a scale of 0).
inline __m128i binsOf(__m128 c, __m128 lo, __m128 scale) {
    const __m128 f = _mm_mul_ps(_mm_sub_ps(c, lo), scale);
    const __m128 clamped = _mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_set1_ps(float(kBins - 1)));
    return _mm_cvttps_epi32(clamped);  // max(NaN, 0) is 0
}

class ShapeBuild {
public:
    ShapeBuild(BVH::IndexEx* recs, BVH::Node* nodes, Collapse* plan, SmallShape small)
        : recs_(recs), nodes_(nodes), plan_(plan), small_(small) {}

    // The subtree of the records [start, start + count), whose box is box, in
    // the slots from slot on.
    void build(int slot, int level, int start, int count, const Box4& box) {
        BVH::Node* n = nodes_ + slot;
        n->level = level;
        n->start = start;
        n->count = count;
        n->left = n->right = nullptr;
        storeBox(box.lo, box.hi, n->min, n->max);
        if (count <= 1) return;
        if (count < kSmallShape) {
            small_(nodes_, n, slot + 1, recs_);
            if (plan_)
                for (int i = slot + 2 * count - 2; i >= slot; --i)
                    if (nodes_[i].left) plan_->plan(nodes_ + i);
            return;
        }
        Box4 leftBox, rightBox;
        const int k = split(recs_ + start, count, level < kUnevenLevels, leftBox, rightBox);
        const int leftSlot = slot + 1, rightSlot = slot + 2 * k;
        n->left = nodes_ + leftSlot;
        n->right = nodes_ + rightSlot;
        if (count >= kParallelMin) {
#pragma omp task default(shared)
            build(leftSlot, level + 1, start, k, leftBox);
            build(rightSlot, level + 1, start + k, count - k, rightBox);
#pragma omp taskwait
        } else {
            build(leftSlot, level + 1, start, k, leftBox);
            build(rightSlot, level + 1, start + k, count - k, rightBox);
        }
        if (plan_) plan_->plan(n);
    }

    static Box4 boxOf(const BVH::IndexEx* r, int count) {
        Box4 b;
        recordBox(r, count, b.lo, b.hi);
        return b;
    }

private:
    static void binRange(const BVH::IndexEx* r, int count, __m128 lo, __m128 scale, Bins& bins) {
        alignas(16) int b[4];
        for (int i = 0; i < count; ++i) {
            _mm_store_si128(reinterpret_cast<__m128i*>(b), binsOf(centreOf(r[i]), lo, scale));
            // Lane 3 of these loads is the next member: ignored.
            const __m128 l = _mm_loadu_ps(&r[i].min.x), h = _mm_loadu_ps(&r[i].max.x);
            for (int a = 0; a < 3; ++a) {
                ++bins.count[a][b[a]];
                bins.box[a][b[a]].grow(l, h);
            }
        }
    }

    // Splits r[0, count) by the cheapest bin boundary of the three axes (the
    // first of equal costs, x before y before z), or halves it where no
    // boundary separates the centres or byArea is false; returns the count
    // on the left and the two sides' boxes.
    static int split(BVH::IndexEx* r, int count, bool byArea, Box4& leftBox, Box4& rightBox) {
        __m128 clo = _mm_set1_ps(INFINITY), chi = _mm_set1_ps(-INFINITY);
        for (int i = 0; i < count; ++i) {
            const __m128 c = centreOf(r[i]);
            clo = _mm_min_ps(c, clo);  // a NaN centre leaves the bounds as they are
            chi = _mm_max_ps(c, chi);
        }
        alignas(16) float lo[4], hi[4], sc[4];
        _mm_store_ps(lo, clo);
        _mm_store_ps(hi, chi);
        for (int a = 0; a < 3; ++a) {
            const float s = float(kBins) / (hi[a] - lo[a]);
            sc[a] = hi[a] > lo[a] && std::isfinite(s) ? s : 0.0f;
        }
        sc[3] = 0.0f;
        const __m128 loV = _mm_load_ps(lo), scale = _mm_load_ps(sc);
        int bestAxis = -1, bestBin = 0;
        if (byArea) {
            Bins bins;
            const int blocks = (count + kBinBlock - 1) / kBinBlock;
            if (blocks > 1) {
                std::vector<Bins> part(static_cast<size_t>(blocks));
#pragma omp taskloop default(shared) grainsize(1)
                for (int b = 0; b < blocks; ++b)
                    binRange(r + size_t(b) * kBinBlock, std::min(kBinBlock, count - b * kBinBlock), loV, scale,
                             part[size_t(b)]);
                for (const Bins& p : part) bins.add(p);
            } else {
                binRange(r, count, loV, scale, bins);
            }
            float bestCost = INFINITY;
            for (int a = 0; a < 3; ++a) {
                if (sc[a] == 0.0f) continue;
                float rightArea[kBins];
                int rightCount[kBins];
                Box4 acc;
                for (int b = kBins - 1, c = 0; b > 0; --b) {
                    acc.grow(bins.box[a][b]);
                    c += bins.count[a][b];
                    rightArea[b] = acc.area();
                    rightCount[b] = c;
                }
                acc = Box4();
                for (int b = 1, c = 0; b < kBins; ++b) {
                    acc.grow(bins.box[a][b - 1]);
                    c += bins.count[a][b - 1];
                    if (c == 0 || rightCount[b] == 0) continue;
                    const float cost = acc.area() * float(c) + rightArea[b] * float(rightCount[b]);
                    if (cost < bestCost) {
                        bestCost = cost;
                        bestAxis = a;
                        bestBin = b;
                    }
                }
            }
            if (bestAxis >= 0) {
                leftBox = Box4();
                rightBox = Box4();
                for (int b = 0; b < kBins; ++b) (b < bestBin ? leftBox : rightBox).grow(bins.box[bestAxis][b]);
                const int axis = bestAxis;
                BVH::IndexEx* mid = std::partition(r, r + count, [&](const BVH::IndexEx& e) {
                    alignas(16) int bb[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(bb), binsOf(centreOf(e), loV, scale));
                    return bb[axis] < bestBin;
                });
                return int(mid - r);
            }
        }
        const int k = count / 2;
        leftBox = boxOf(r, k);
        rightBox = boxOf(r + k, count - k);
        return k;
    }

    BVH::IndexEx* recs_;
    BVH::Node* nodes_;
    Collapse* plan_;
    SmallShape small_;
};

}  // namespace

void buildQueryShape(BVH::IndexEx* recs, int n, BVH::Node* nodes, Collapse* plan, SmallShape small) {
    if (n <= 0) return;
    ShapeBuild(recs, nodes, plan, small).build(0, 0, 0, n, ShapeBuild::boxOf(recs, n));
}

}  // namespace zq::bvh
