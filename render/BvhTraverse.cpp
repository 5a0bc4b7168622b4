// BvhTraverse.cpp - the ray queries: the walks of the wide query trees
// (four-wide with SSE, eight-wide with AVX2 and FMA), nearest child first,
// with conservative box tests; the packet triangle tests; the instance step
// that takes the ray into a unit's coordinates and the hit back to the world;
// and the single triangle, box and ray-transform tests of the interface.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "render/BVH.h"
#include "render/BvhGeometry.h"

namespace zq {

using namespace bvh;

namespace {

// Box tests compute entry and exit distances as (bound - origin) x
// (1 / direction) in floats: three roundings, so a computed distance is
// within a factor 1 +- 3 x 2^-24 of the exact one. The triangle test rounds
// too, and may accept a ray that passes a triangle's edge by a few units in
// the last place of the origin's distance; for a ray nearly parallel to the
// neighbouring face that is a large step in distance along the ray, and an
// exact box test would skip the box holding that hit (pinholes along
// silhouettes). So the query trees' boxes are tested conservatively: each is
// grown on every side by a margin of 2^-18 of the size of the coordinates
// involved (origin and scene), far above the triangle test's error for rays
// that meet a face at more than a few degrees, and the exit distance, with the
// distance limit it is compared with, is widened by 2^-21 of its size, above
// the box test's own rounding (and that of the widening itself). A box the ray
// enters, touches or nearly touches is always walked.
constexpr float kWiden = 1.0f + 0x1p-21f;
inline float widen(float t) {
    return t + std::fabs(t) * 0x1p-21f;
}
constexpr float kMarginScale = 0x1p-18f;

// A ray prepared for the four-wide box test.
struct WalkRay {
    __m128 o[3];
    __m128 d[3];
    __m128 inv[3];
    __m128 oNear[3];  // the origin moved back from the near bound and towards
    __m128 oFar[3];   // the far bound by the box margin: a box grown by it
    int nearOff[3];   // byte offsets in a QNode of the near and far bounds per axis
    int farOff[3];    // (max is near when the direction is negative)
};

// extent: the largest coordinate magnitude of the tree's boxes.
inline void prepareWalkRay(WalkRay& w, const float o[3], const float d[3], float extent) {
    // A component too small to divide by counts as parallel to the slab:
    // 1/+0 = +inf, and the NaN of 0 * inf (origin on a face) is ignored by
    // the max/min of the box test, which keep their second operand.
    float dk[3], inv[4];
    for (int k = 0; k < 3; ++k) dk[k] = std::fabs(d[k]) < 1e-20f ? 0.0f : d[k];
    _mm_storeu_ps(inv, _mm_div_ps(_mm_set1_ps(1.0f), _mm_set_ps(1.0f, dk[2], dk[1], dk[0])));
    const float reach = std::max(std::max(std::fabs(o[0]), std::fabs(o[1])), std::fabs(o[2])) + extent;
    const float margin = std::isfinite(reach) ? reach * kMarginScale : 0.0f;
    for (int k = 0; k < 3; ++k) {
        w.o[k] = _mm_set1_ps(o[k]);
        w.d[k] = _mm_set1_ps(d[k]);
        w.inv[k] = _mm_set1_ps(inv[k]);
        const float s = dk[k] < 0.0f ? -margin : margin;
        w.oNear[k] = _mm_set1_ps(o[k] + s);
        w.oFar[k] = _mm_set1_ps(o[k] - s);
        const int minOff = int(offsetof(BVH::QNode, bmin)) + 16 * k;
        const int maxOff = int(offsetof(BVH::QNode, bmax)) + 16 * k;
        w.nearOff[k] = dk[k] < 0.0f ? maxOff : minOff;
        w.farOff[k] = dk[k] < 0.0f ? minOff : maxOff;
    }
}

// Box test of a node's four children; returns the lane mask of hits and the
// entry distances.
inline int testBoxes(const BVH::QNode& n, const WalkRay& r, float tnear, float tfar, float tin[4]) {
    __m128 tn = _mm_set1_ps(tnear);
    __m128 tf = _mm_set1_ps(INFINITY);
    const char* base = reinterpret_cast<const char*>(&n);
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const __m128 nearB = _mm_load_ps(reinterpret_cast<const float*>(base + r.nearOff[k]));
        const __m128 farB = _mm_load_ps(reinterpret_cast<const float*>(base + r.farOff[k]));
        const __m128 t1 = _mm_mul_ps(_mm_sub_ps(nearB, r.oNear[k]), r.inv[k]);
        const __m128 t2 = _mm_mul_ps(_mm_sub_ps(farB, r.oFar[k]), r.inv[k]);
        tn = _mm_max_ps(t1, tn);
        tf = _mm_min_ps(t2, tf);
    }
    // Widened by the rounding bound: a box the ray enters or touches is never missed.
    tf = _mm_min_ps(_mm_mul_ps(tf, _mm_set1_ps(kWiden)), _mm_set1_ps(widen(tfar)));
    _mm_storeu_ps(tin, tn);
    return _mm_movemask_ps(_mm_cmple_ps(tn, tf));
}

// Stack of a walk, with room for `need` pending children (a walk leaves at
// most width - 1 of a node's children on it per level of its tree, so
// nothing is ever dropped, however deep the tree). Node numbers and entry
// distances sit in separate arrays: each is written and read back with one
// 32-bit access, which keeps store-to-load forwarding cheap.
class WalkStack {
public:
    // Inlined into every walk (each starts with one); the rare heap case is a call.
    __attribute__((always_inline)) explicit WalkStack(int need) {
        if (need > kLocal) [[unlikely]] onHeap(need);
    }
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;
    int* node = localNode_;
    float* t = localT_;
    static constexpr int kLocal = 256;  // entries held in the object itself

private:
    struct Heap {
        explicit Heap(size_t n) : node(n), t(n) {}
        std::vector<int> node;
        std::vector<float> t;
    };
    __attribute__((noinline)) void onHeap(int need) {
        heap_ = std::make_unique<Heap>(size_t(need));
        node = heap_->node.data();
        t = heap_->t.data();
    }
    int localNode_[kLocal];
    float localT_[kLocal];
    std::unique_ptr<Heap> heap_;  // one pointer to test on the way out
};

// Pushes the inner children of mask, nearest last so that it is popped first.
inline int pushInner(WalkStack& st, int sp, const BVH::QNode* nodes, const BVH::QNode& n, int mask,
                     const float tin[4]) {
    int inner[4];
    float innerT[4];
    int ni = 0;
    while (mask) {
        const int lane = __builtin_ctz(unsigned(mask));
        mask &= mask - 1;
        int j = ni++;
        while (j > 0 && innerT[j - 1] < tin[lane]) {
            inner[j] = inner[j - 1];
            innerT[j] = innerT[j - 1];
            --j;
        }
        inner[j] = n.child[lane];
        innerT[j] = tin[lane];
    }
    for (int j = 0; j < ni; ++j) {
        // Start fetching the child now: the walk is bound by memory latency.
        const char* c = reinterpret_cast<const char*>(nodes + inner[j]);
        _mm_prefetch(c, _MM_HINT_T0);
        _mm_prefetch(c + 64, _MM_HINT_T0);
        st.node[sp] = inner[j];
        st.t[sp] = innerT[j];
        ++sp;
    }
    return sp;
}

// Nearest-child-first walk of a four-wide tree. leaf(node, lane, far) tests
// the leaf in one lane, may lower far, and returns true to end the walk (an
// any-hit query that found one), which walk then returns. The nearest hit
// child is walked next without a trip through the stack; the others wait on
// it, nearest on top.
template <class LeafFn>
inline bool walk(const BVH::QNode* nodes, int depth, const WalkRay& r, float tnear, float& far, LeafFn&& leaf) {
    WalkStack st(3 * depth + 4);
    int sp = 0;
    int cur = 0;
    for (;;) {
        const BVH::QNode& n = nodes[cur];
        float tin[4];
        const int mask = testBoxes(n, r, tnear, far, tin);
        int leaves = mask & n.leafMask;
        while (leaves) {
            const int lane = __builtin_ctz(unsigned(leaves));
            leaves &= leaves - 1;
            if (leaf(n, lane, far)) return true;
        }
        int inner = mask & n.innerMask;
        if (inner) {
            const int a = __builtin_ctz(unsigned(inner));
            inner &= inner - 1;
            if (!inner) {
                if (tin[a] <= widen(far)) {
                    cur = n.child[a];
                    continue;
                }
            } else {
                const int b = __builtin_ctz(unsigned(inner));
                inner &= inner - 1;
                if (!inner) {
                    const int nearL = tin[b] < tin[a] ? b : a;
                    const int farL = nearL == a ? b : a;
                    if (tin[nearL] <= widen(far)) {
                        if (tin[farL] <= widen(far)) {
                            const char* c = reinterpret_cast<const char*>(nodes + n.child[farL]);
                            _mm_prefetch(c, _MM_HINT_T0);
                            _mm_prefetch(c + 64, _MM_HINT_T0);
                            st.node[sp] = n.child[farL];
                            st.t[sp++] = tin[farL];
                        }
                        cur = n.child[nearL];
                        continue;
                    }
                } else {
                    sp = pushInner(st, sp, nodes, n, mask & n.innerMask, tin);
                }
            }
        }
        do {
            if (sp == 0) return false;
            --sp;
        } while (st.t[sp] > widen(far));
        cur = st.node[sp];
    }
}

// Four triangles against one ray, the same operations in the same order as
// triangleWeights, so each lane's result equals the single test's bit for bit.
inline int testTriangles(const BVH::QLeaf& q, const WalkRay& r, float tnear, float far, float tout[4]) {
    const __m128 d0 = r.d[0], d1 = r.d[1], d2 = r.d[2];
    const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(q.n[0]), d0), _mm_mul_ps(_mm_load_ps(q.n[1]), d1)),
                                  _mm_mul_ps(_mm_load_ps(q.n[2]), d2));
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 ok = _mm_cmpge_ps(_mm_and_ps(det, absMask), _mm_set1_ps(1e-20f));
    if (!_mm_movemask_ps(ok)) return 0;
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), det);
    const __m128 r0 = _mm_sub_ps(_mm_load_ps(q.p0[0]), r.o[0]);
    const __m128 r1 = _mm_sub_ps(_mm_load_ps(q.p0[1]), r.o[1]);
    const __m128 r2 = _mm_sub_ps(_mm_load_ps(q.p0[2]), r.o[2]);
    const __m128 c0 = _mm_sub_ps(_mm_mul_ps(r1, d2), _mm_mul_ps(r2, d1));
    const __m128 c1 = _mm_sub_ps(_mm_mul_ps(r2, d0), _mm_mul_ps(r0, d2));
    const __m128 c2 = _mm_sub_ps(_mm_mul_ps(r0, d1), _mm_mul_ps(r1, d0));
    const __m128 signBit = _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u)));
    const __m128 bq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(q.b[0]), c0), _mm_mul_ps(_mm_load_ps(q.b[1]), c1)),
                                 _mm_mul_ps(_mm_load_ps(q.b[2]), c2));
    const __m128 w1 = _mm_mul_ps(_mm_xor_ps(bq, signBit), inv);
    const __m128 lo = _mm_set1_ps(-1e-20f), one = _mm_set1_ps(1.0f);
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(w1, lo), _mm_cmple_ps(w1, one)));
    const __m128 aq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(q.a[0]), c0), _mm_mul_ps(_mm_load_ps(q.a[1]), c1)),
                                 _mm_mul_ps(_mm_load_ps(q.a[2]), c2));
    const __m128 w2 = _mm_mul_ps(aq, inv);
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(w2, lo), _mm_cmple_ps(_mm_add_ps(w1, w2), one)));
    const __m128 nr = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(q.n[0]), r0), _mm_mul_ps(_mm_load_ps(q.n[1]), r1)),
                                 _mm_mul_ps(_mm_load_ps(q.n[2]), r2));
    const __m128 t = _mm_mul_ps(nr, inv);
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(t, _mm_set1_ps(tnear)), _mm_cmple_ps(t, _mm_set1_ps(far))));
    _mm_storeu_ps(tout, t);
    return _mm_movemask_ps(ok);
}

// The leaf position of lane k of packet p of an L-wide copy: the four-wide
// copy's packets hold runs of leaf positions, the eight-wide copy's name
// theirs in qleafPos.
template <int L>
inline int leafPosition(const BVH::Unit& u, int p, int k) {
    const int at = u.qleafStart[size_t(p)] + k;
    if constexpr (L == 8) return u.qleafPos[size_t(at)];
    return at;
}

// The leaf position of packet lane ref of the unit's copy.
inline int leafOfRef(const BVH::Unit& u, int ref) {
    const unsigned r = unsigned(ref);
    if (u.qnodes8.empty()) return leafPosition<4>(u, int(r / 4), int(r % 4));
    return leafPosition<8>(u, int(r / 8), int(r % 8));
}

// Keeps the nearer of the hits of a packet's lanes (mask hits, distances t):
// lowers far and sets best to packet * L + lane; at equal distance the lower
// leaf position wins.
template <int L>
inline void keepNearest(const BVH::Unit& u, int packet, int hits, const float* t, float& far, int& best) {
    while (hits) {
        const int k = __builtin_ctz(unsigned(hits));
        hits &= hits - 1;
        if (t[k] < far) {
            far = t[k];
            best = packet * L + k;
        } else if (t[k] == far &&
                   (best < 0 || leafPosition<L>(u, packet, k) < leafPosition<L>(u, best / L, best % L))) {
            best = packet * L + k;
        }
    }
    // The material of the nearest hit so far is read at the end: start
    // fetching it while the walk goes on (a material table stays at hand).
    if (best >= 0 && u.qmatTable.empty()) {
        const int pos = leafPosition<L>(u, best / L, best % L);
        _mm_prefetch(reinterpret_cast<const char*>(u.qmats.data() + pos), _MM_HINT_T0);
    }
}

// Tests one four-wide leaf packet.
inline void testPacket(const BVH::Unit& u, int packet, const WalkRay& r, float tnear, float& far,
                                          int& best) {
    float t[4];
    const int hits = testTriangles(u.qleaves[size_t(packet)], r, tnear, far, t);
    keepNearest<4>(u, packet, hits, t, far, best);
}

// Closest triangle of a unit along a local ray: lowers far to its distance
// and sets bestRef to its packet lane and normal to its normal (bestRef is
// left as it is when nothing is hit).
inline void walkUnit(const BVH::Unit& u, const WalkRay& r, float tnear, float& far, int& bestRef, float normal[3]) {
    int best = -1;
    walk(u.qnodes.data(), u.qdepth, r, tnear, far, [&](const BVH::QNode& n, int lane, float& lfar) {
        testPacket(u, ~n.child[lane], r, tnear, lfar, best);
        return false;
    });
    if (best >= 0) {
        bestRef = best;
        const BVH::QLeaf& pk = u.qleaves[size_t(best / 4)];
        for (int k = 0; k < 3; ++k) normal[k] = pk.n[k][best % 4];
    }
}

// Whether any triangle of the unit is hit within [tnear, far].
inline bool anyHitUnit(const BVH::Unit& u, const WalkRay& r, float tnear, float far) {
    return walk(u.qnodes.data(), u.qdepth, r, tnear, far, [&](const BVH::QNode& n, int lane, float& lfar) {
        float t[4];
        return testTriangles(u.qleaves[size_t(~n.child[lane])], r, tnear, lfar, t) != 0;
    });
}

// ---- Eight-wide walk (AVX2, with FMA and the bit-manipulation sets),
// chosen at build time where the processor has them.
//
// The packet tests are inlined into the walks, which use fused multiply-adds
// for their box tests; this file is compiled without floating-point
// contraction (CMakeLists.txt), so every other product and sum rounds on its
// own and each lane still equals intersectTriangle bit for bit.

#define ZQ_AVX2 __attribute__((target("avx2,fma,bmi,bmi2")))
// For the lambdas and small steps of the walks: their code is inlined
// wherever it is used, never left to the compiler's size budget (a call in
// a walk's loop costs more than the step it makes).
#define ZQ_AVX2_INLINE __attribute__((target("avx2,fma,bmi,bmi2"), always_inline))

// Byte offsets in a QNode8 of the near and far bounds per axis (the max is
// near on an axis where the direction is negative: 96 bytes further).
struct BoundOffsets {
    ptrdiff_t nearOff[3];
    ptrdiff_t farOff[3];
};

// The offsets for each sign pattern of a direction (bit k set: axis k
// negative), looked up instead of worked out for every ray.
constexpr std::array<BoundOffsets, 8> makeBoundOffsets() {
    std::array<BoundOffsets, 8> table{};
    constexpr ptrdiff_t flip = ptrdiff_t(offsetof(BVH::QNode8, bmax) - offsetof(BVH::QNode8, bmin));
    for (int signs = 0; signs < 8; ++signs)
        for (int k = 0; k < 3; ++k) {
            const ptrdiff_t f = ((signs >> k) & 1) * flip;
            table[size_t(signs)].nearOff[k] = ptrdiff_t(offsetof(BVH::QNode8, bmin)) + 32 * k + f;
            table[size_t(signs)].farOff[k] = ptrdiff_t(offsetof(BVH::QNode8, bmax)) + 32 * k - f;
        }
    return table;
}

constexpr std::array<BoundOffsets, 8> kBoundOffsets = makeBoundOffsets();

// A ray prepared for the eight-wide walk. Entry and exit distances are
// computed as bound x (1 / d) - origin x (1 / d) with one fused
// multiply-add: its rounding error, in coordinates, stays below a few units
// in the last place of the origin's and the bound's magnitudes, far inside
// the box margin, so the test stays conservative. The exit distances come
// out widened by kWiden, folded into their factors (which adds an error of
// the same kind), so the widening costs no step between a node's boxes and
// its mask. A direction component too small to divide by is replaced by
// 1e-20 with its sign: the slab then constrains the ray only when the origin
// lies outside it (as a parallel ray).
// The factors are kept one float per axis and broadcast over the lanes by
// the box test's loads: the walks keep them in memory anyway (their loops
// need the registers), and a broadcast load costs what a plain load does.
struct WalkRay8 {
    alignas(16) float inv[4];  // 1 / d per axis, for the near bounds
    alignas(16) float oinvNear[4];  // origin moved back from the near bound by the margin, times inv
    alignas(16) float invFar[4];    // inv times kWiden, for the far bounds
    alignas(16) float oinvFar[4];   // origin moved towards the far bound, times invFar
    BoundOffsets off;    // of this ray's direction
    bool intOrder;       // no distance of the box test can be a NaN (see testBoxes8)
};

}  // namespace

// The factors of WalkRay8 with the three axes side by side in the lanes of
// one vector (the fourth lane: a direction of 1 from 0, which no box test
// asks), before they are spread over eight lanes per axis. Named outside
// this file only by the instance steps of BVH, which take them by reference.
struct RayFactors {
    __m128 inv, oinvNear, invFar, oinvFar;
    __m128 sign;  // the direction's sign bits
    bool intOrder;
};

namespace {

// A ray's origin and direction in the lanes of a vector each, the fourth
// lane 0 and 1 (as RayFactors has it).
inline __m128 originLanes(const float o[3]) {
    return _mm_setr_ps(o[0], o[1], o[2], 0.0f);
}
inline __m128 directionLanes(const float d[3]) {
    return _mm_setr_ps(d[0], d[1], d[2], 1.0f);
}

// The largest magnitude of the three coordinates in o4 (lane 3 holds 0).
inline float largestMagnitude(__m128 o4) {
    const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), o4);
    const __m128 m = _mm_max_ps(a, _mm_movehl_ps(a, a));
    return _mm_cvtss_f32(_mm_max_ss(m, _mm_shuffle_ps(m, m, 1)));
}

// Without branches on the direction's signs (random for incoherent rays).
ZQ_AVX2 inline void prepareFactors(RayFactors& f, __m128 o4, __m128 d4, float extent) {
    const float reach = largestMagnitude(o4) + extent;
    const float margin = std::isfinite(reach) ? reach * kMarginScale : 0.0f;
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 sign = _mm_and_ps(signBit, d4);
    const __m128 tiny = _mm_cmplt_ps(_mm_andnot_ps(signBit, d4), _mm_set1_ps(1e-20f));
    const __m128 dk = _mm_blendv_ps(d4, _mm_or_ps(_mm_set1_ps(1e-20f), sign), tiny);
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), dk);
    const __m128 s = _mm_or_ps(_mm_set1_ps(margin), sign);  // the margin, with the direction's sign
    const __m128 invFar = _mm_mul_ps(inv, _mm_set1_ps(kWiden));
    f.inv = inv;
    f.invFar = invFar;
    f.oinvNear = _mm_mul_ps(_mm_add_ps(o4, s), inv);
    f.oinvFar = _mm_mul_ps(_mm_sub_ps(o4, s), invFar);
    f.sign = sign;
    // No product overflows (|1 / d| times the reach stays below 1e37 on
    // every axis), and no zero factor (an infinite direction) meets an
    // infinite bound: the box test then never computes a NaN. Lane 3 (1 / 1)
    // is not asked; a NaN fails both comparisons.
    const __m128 absInv = _mm_andnot_ps(signBit, inv);
    const __m128 fine = _mm_and_ps(_mm_cmplt_ps(_mm_mul_ps(absInv, _mm_set1_ps(reach)), _mm_set1_ps(1e37f)),
                                   _mm_cmpgt_ps(absInv, _mm_setzero_ps()));
    f.intOrder = (_mm_movemask_ps(fine) & 7) == 7;
}

// The factors in the form of the eight-wide box test.
ZQ_AVX2 inline void spreadFactors(WalkRay8& w, const RayFactors& f) {
    _mm_store_ps(w.inv, f.inv);
    _mm_store_ps(w.oinvNear, f.oinvNear);
    _mm_store_ps(w.invFar, f.invFar);
    _mm_store_ps(w.oinvFar, f.oinvFar);
    w.off = kBoundOffsets[size_t(_mm_movemask_ps(f.sign) & 7)];
    w.intOrder = f.intOrder;
}

ZQ_AVX2 inline void prepareWalkRay8(WalkRay8& w, const float o[3], const float d[3], float extent) {
    RayFactors f;
    prepareFactors(f, originLanes(o), directionLanes(d), extent);
    spreadFactors(w, f);
}

// Whether a walk of a unit's tree with these factors could keep any lane
// of its root within [tnear, far]: the root's box test, by the same
// products, on the union of its lanes' boxes (box: the unit's qbox). A fused
// multiply-add rounds monotonically in the bound, so these distances bound
// every lane's from outside, and compared as floats they are never stricter
// than the walk's integer order: false means the walk would keep nothing.
// Only where no distance can be a NaN (intOrder of the factors).
ZQ_AVX2 inline bool mayEnterUnit(const float box[2][4], const RayFactors& f, float tnear, float far) {
    const __m128 lo = _mm_load_ps(box[0]), hi = _mm_load_ps(box[1]);
    __m128 tn = _mm_fmsub_ps(_mm_blendv_ps(lo, hi, f.sign), f.inv, f.oinvNear);
    __m128 tf = _mm_fmsub_ps(_mm_blendv_ps(hi, lo, f.sign), f.invFar, f.oinvFar);
    tn = _mm_max_ps(tn, _mm_movehl_ps(tn, tn));
    tf = _mm_min_ps(tf, _mm_movehl_ps(tf, tf));
    tn = _mm_max_ss(_mm_max_ss(tn, _mm_shuffle_ps(tn, tn, 1)), _mm_set_ss(tnear));
    tf = _mm_min_ss(_mm_min_ss(tf, _mm_shuffle_ps(tf, tf, 1)), _mm_set_ss(widen(far)));
    return _mm_cvtss_f32(tn) <= _mm_cvtss_f32(tf);
}

// A float in all eight lanes, loaded from memory.
ZQ_AVX2 inline __m256 spread8(const float& x) {
    return _mm256_broadcast_ss(&x);
}

// Box test of a node's eight children against the limits tnear and farW
// (widened); returns the lane mask of hits and the entry distances in tin.
// With IntOrder (tnear +0 or above, and no distance of the test can be a
// NaN: intOrder of the ray) the distances are ordered as integers,
// which takes one cycle a step where float minima and maxima take four: a
// float of +0 or above orders as its bits, and a negative one below all of
// those, so each entry distance, a maximum with tnear, comes out exactly as
// the float maximum, and an exit distance below +0 stays below it. (An exit
// distance of -0, a grown box whose far side passes through the origin,
// counts as behind it; the box then holds nothing at or past +0.) Its mask
// may have bits set above the eight lanes: the caller keeps only the node's
// lanes anyway, and one step less lies on the path from a node to the next.
template <bool IntOrder>
ZQ_AVX2_INLINE inline int testBoxes8(const BVH::QNode8& n, const WalkRay8& r, __m256 tnear, __m256 farW, __m256& tin) {
    const char* base = reinterpret_cast<const char*>(&n);
    auto at = [base](ptrdiff_t off) ZQ_AVX2_INLINE {
        return _mm256_load_ps(reinterpret_cast<const float*>(base + off));
    };
    // The ray is read through one opaque pointer, so that the compiler
    // addresses every factor from it instead of keeping twelve addresses.
    const WalkRay8* rp = &r;
    asm("" : "+r"(rp));
    const __m256 n0 = _mm256_fmsub_ps(at(rp->off.nearOff[0]), spread8(rp->inv[0]), spread8(rp->oinvNear[0]));
    const __m256 n1 = _mm256_fmsub_ps(at(rp->off.nearOff[1]), spread8(rp->inv[1]), spread8(rp->oinvNear[1]));
    const __m256 n2 = _mm256_fmsub_ps(at(rp->off.nearOff[2]), spread8(rp->inv[2]), spread8(rp->oinvNear[2]));
    const __m256 f0 = _mm256_fmsub_ps(at(rp->off.farOff[0]), spread8(rp->invFar[0]), spread8(rp->oinvFar[0]));
    const __m256 f1 = _mm256_fmsub_ps(at(rp->off.farOff[1]), spread8(rp->invFar[1]), spread8(rp->oinvFar[1]));
    const __m256 f2 = _mm256_fmsub_ps(at(rp->off.farOff[2]), spread8(rp->invFar[2]), spread8(rp->oinvFar[2]));
    if constexpr (IntOrder) {
        const __m256i tn = _mm256_max_epi32(_mm256_max_epi32(_mm256_castps_si256(n0), _mm256_castps_si256(n1)),
                                            _mm256_max_epi32(_mm256_castps_si256(n2), _mm256_castps_si256(tnear)));
        const __m256i tf = _mm256_min_epi32(_mm256_min_epi32(_mm256_castps_si256(f0), _mm256_castps_si256(f1)),
                                            _mm256_min_epi32(_mm256_castps_si256(f2), _mm256_castps_si256(farW)));
        tin = _mm256_castsi256_ps(tn);
        return ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(tn, tf)));
    } else {
        // A NaN (infinite coordinates) drops a limit: the test only gets looser.
        const __m256 tn = _mm256_max_ps(_mm256_max_ps(n0, n1), _mm256_max_ps(n2, tnear));
        const __m256 tf = _mm256_min_ps(_mm256_min_ps(f0, f1), _mm256_min_ps(f2, farW));
        tin = tn;
        return _mm256_movemask_ps(_mm256_cmp_ps(tn, tf, _CMP_LE_OQ));
    }
}

// Whether a walk may order its distances as integers (testBoxes8).
inline bool intOrderFor(const WalkRay8& r, float tnear) {
    return r.intOrder && tnear >= 0.0f && !std::signbit(tnear);
}

// The node at byte offset off of an eight-wide tree (its lanes name inner
// children by byte offset, which spares a multiplication on the walk's
// critical path). The walks hold offsets at full width: the load of a child
// then widens it at no cost, where a widening later would add a step
// between a node and the next.
inline const BVH::QNode8& nodeAt(const BVH::QNode8* nodes, ptrdiff_t off) {
    return *reinterpret_cast<const BVH::QNode8*>(reinterpret_cast<const char*>(nodes) + off);
}

// Starts fetching the first two cache lines of an instance record: what a
// visit reads before it knows whether the ray enters the placed unit.
inline void prefetchInstance(const void* record) {
    const char* c = static_cast<const char*>(record);
    _mm_prefetch(c, _MM_HINT_T0);
    _mm_prefetch(c + 64, _MM_HINT_T0);
}

// Starts fetching the four cache lines of a node: its lanes and masks, then its boxes.
inline void prefetchNode(const BVH::QNode8* n) {
    const char* c = reinterpret_cast<const char*>(n);
    _mm_prefetch(c, _MM_HINT_T0);
    _mm_prefetch(c + 64, _MM_HINT_T0);
    _mm_prefetch(c + 128, _MM_HINT_T0);
    _mm_prefetch(c + 192, _MM_HINT_T0);
}

// The corners and edges of an eight-wide packet, lane by lane. The
// compressed form decodes exactly: each product of a small integer and a
// power of two, and each sum with the base, is the stored float itself.
ZQ_AVX2 __attribute__((always_inline)) inline void loadPacket(const BVH::QLeaf8& q, __m256 p0[3], __m256 a[3],
                                                              __m256 b[3]) {
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        p0[k] = _mm256_load_ps(q.p0[k]);
        a[k] = _mm256_load_ps(q.a[k]);
        b[k] = _mm256_load_ps(q.b[k]);
    }
}

ZQ_AVX2 __attribute__((always_inline)) inline void loadPacket(const BVH::QLeaf8c& q, __m256 p0[3], __m256 a[3],
                                                              __m256 b[3]) {
    const __m256 s = _mm256_set1_ps(q.scale);
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const __m256i i0 = _mm256_cvtepi16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(q.p0[k])));
        const __m256i ia = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q.a[k])));
        const __m256i ib = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q.b[k])));
        p0[k] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(i0), s, _mm256_set1_ps(q.base[k]));  // the product is exact
        a[k] = _mm256_mul_ps(_mm256_cvtepi32_ps(ia), s);
        b[k] = _mm256_mul_ps(_mm256_cvtepi32_ps(ib), s);
    }
}

template <class PacketT>
const PacketT* packetsOf(const BVH::Unit& u);
template <>
const BVH::QLeaf8* packetsOf<BVH::QLeaf8>(const BVH::Unit& u) {
    return u.qleaves8.data();
}
template <>
const BVH::QLeaf8c* packetsOf<BVH::QLeaf8c>(const BVH::Unit& u) {
    return u.qpacked8.data();
}

// Starts fetching a packet (two cache lines compressed, five in floats).
template <class PacketT>
inline void prefetchPacket(const PacketT* p) {
    const char* c = reinterpret_cast<const char*>(p);
    for (size_t k = 0; k < sizeof(PacketT); k += 64) _mm_prefetch(c + k, _MM_HINT_T0);
}

// The ray of the packet tests: origin and direction in every lane.
struct TriRay8 {
    alignas(16) float o[4];  // broadcast by the test's loads, as WalkRay8's factors
    __m256 d[3];
};

// Eight triangles against one ray, the operations of testTriangles eight
// lanes wide, so each lane rounds as intersectTriangle. Returns the lanes
// hit within [tnear, far] and their distances.
template <class PacketT>
ZQ_AVX2 __attribute__((always_inline)) inline int testPacket8(const PacketT& pk, const TriRay8& r, float tnear,
                                                              float far, __m256& tOut, __m256 nOut[3]) {
    __m256 pa[3], pb[3], pp[3];
    loadPacket(pk, pp, pa, pb);
    const __m256 a0 = pa[0], a1 = pa[1], a2 = pa[2];
    const __m256 b0 = pb[0], b1 = pb[1], b2 = pb[2];
    const __m256 d0 = r.d[0], d1 = r.d[1], d2 = r.d[2];
    // n = a x b, as prepareTriangle computes it.
    const __m256 n0 = _mm256_sub_ps(_mm256_mul_ps(a1, b2), _mm256_mul_ps(a2, b1));
    const __m256 n1 = _mm256_sub_ps(_mm256_mul_ps(a2, b0), _mm256_mul_ps(a0, b2));
    const __m256 n2 = _mm256_sub_ps(_mm256_mul_ps(a0, b1), _mm256_mul_ps(a1, b0));
    const __m256 det = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n0, d0), _mm256_mul_ps(n1, d1)), _mm256_mul_ps(n2, d2));
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 ok = _mm256_cmp_ps(_mm256_and_ps(det, absMask), _mm256_set1_ps(1e-20f), _CMP_GE_OQ);
    const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), det);
    const TriRay8* rp = &r;  // opaque, as in testBoxes8
    asm("" : "+r"(rp));
    const __m256 r0 = _mm256_sub_ps(pp[0], spread8(rp->o[0]));
    const __m256 r1 = _mm256_sub_ps(pp[1], spread8(rp->o[1]));
    const __m256 r2 = _mm256_sub_ps(pp[2], spread8(rp->o[2]));
    const __m256 c0 = _mm256_sub_ps(_mm256_mul_ps(r1, d2), _mm256_mul_ps(r2, d1));
    const __m256 c1 = _mm256_sub_ps(_mm256_mul_ps(r2, d0), _mm256_mul_ps(r0, d2));
    const __m256 c2 = _mm256_sub_ps(_mm256_mul_ps(r0, d1), _mm256_mul_ps(r1, d0));
    const __m256 signBit = _mm256_castsi256_ps(_mm256_set1_epi32(int(0x80000000u)));
    const __m256 bq = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(b0, c0), _mm256_mul_ps(b1, c1)), _mm256_mul_ps(b2, c2));
    const __m256 w1 = _mm256_mul_ps(_mm256_xor_ps(bq, signBit), inv);
    const __m256 lo = _mm256_set1_ps(-1e-20f), one = _mm256_set1_ps(1.0f);
    ok = _mm256_and_ps(ok, _mm256_and_ps(_mm256_cmp_ps(w1, lo, _CMP_GE_OQ), _mm256_cmp_ps(w1, one, _CMP_LE_OQ)));
    const __m256 aq = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a0, c0), _mm256_mul_ps(a1, c1)), _mm256_mul_ps(a2, c2));
    const __m256 w2 = _mm256_mul_ps(aq, inv);
    ok = _mm256_and_ps(ok, _mm256_and_ps(_mm256_cmp_ps(w2, lo, _CMP_GE_OQ),
                                         _mm256_cmp_ps(_mm256_add_ps(w1, w2), one, _CMP_LE_OQ)));
    const __m256 nr = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n0, r0), _mm256_mul_ps(n1, r1)), _mm256_mul_ps(n2, r2));
    const __m256 t = _mm256_mul_ps(nr, inv);
    ok = _mm256_and_ps(ok, _mm256_and_ps(_mm256_cmp_ps(t, _mm256_set1_ps(tnear), _CMP_GE_OQ),
                                         _mm256_cmp_ps(t, _mm256_set1_ps(far), _CMP_LE_OQ)));
    tOut = t;
    nOut[0] = n0, nOut[1] = n1, nOut[2] = n2;
    return _mm256_movemask_ps(ok);
}

// A unit's walk set up for a local ray: the ray in both prepared forms and
// the unit's packets.
template <class PacketT>
struct UnitWalk8 {
    WalkRay8 box;
    TriRay8 tri;
    const PacketT* packets;

    UnitWalk8() = default;
    ZQ_AVX2 UnitWalk8(const BVH::Unit& u, const RayFactors& f, __m128 o4, __m128 d4) {
        set(u, f, o4, d4);
    }
    ZQ_AVX2 void set(const BVH::Unit& u, const RayFactors& f, __m128 o4, __m128 d4) {
        packets = packetsOf<PacketT>(u);
        spreadFactors(box, f);
        _mm_store_ps(tri.o, o4);
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k)
            tri.d[k] = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(d4), _mm256_set1_epi32(k));
    }
};

// One compare-exchange step of a sorting network on eight integers: each
// lane meets the lane the shuffle brings and keeps the larger value where
// Keep has its bit, the smaller elsewhere.
template <int Keep>
ZQ_AVX2 inline __m256i exchange8(__m256i v, __m256i partner) {
    return _mm256_blend_epi32(_mm256_min_epi32(v, partner), _mm256_max_epi32(v, partner), Keep);
}

// The lanes swapped in pairs, in pairs of pairs, and in halves.
ZQ_AVX2 inline __m256i swap1(__m256i x) {
    return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}
ZQ_AVX2 inline __m256i swap2(__m256i x) {
    return _mm256_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2));
}
ZQ_AVX2 inline __m256i swap4(__m256i x) {
    return _mm256_permute4x64_epi64(x, _MM_SHUFFLE(1, 0, 3, 2));
}

// Eight integers in descending order, without branches (a bitonic network
// of six steps).
ZQ_AVX2 inline __m256i sortDescending8(__m256i v) {
    v = exchange8<0x99>(v, swap1(v));
    v = exchange8<0xC3>(v, swap2(v));
    v = exchange8<0xA5>(v, swap1(v));
    v = exchange8<0x0F>(v, swap4(v));
    v = exchange8<0x33>(v, swap2(v));
    return exchange8<0x55>(v, swap1(v));
}

// The smallest of eight integers, in every lane.
ZQ_AVX2 inline __m256i minimum8(__m256i v) {
    v = _mm256_min_epi32(v, swap1(v));
    v = _mm256_min_epi32(v, swap2(v));
    return _mm256_min_epi32(v, swap4(v));
}

// Three or more kept children of a node (lanes of kept) with entry
// distances ordered as integers: returns the nearest, to go on with at
// once, and leaves the others on the stack from sp up, farthest first. Each
// kept lane's key is its entry distance with the lane number in the three
// lowest bits; the nearest is found by a minimum, and the others are sorted
// without branches, off the path to the next node.
ZQ_AVX2 __attribute__((always_inline)) inline int orderKeptByKey8(const BVH::QNode8& n, __m256 tinV, int kept,
                                                                  int* stNode, float* stT, int& sp) {
    const __m256i laneNo = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i dropped = _mm256_cmpeq_epi32(
        _mm256_and_si256(_mm256_set1_epi32(kept), _mm256_sllv_epi32(_mm256_set1_epi32(1), laneNo)),
        _mm256_setzero_si256());
    const __m256i key = _mm256_or_si256(_mm256_andnot_si256(_mm256_set1_epi32(7), _mm256_castps_si256(tinV)), laneNo);
    const __m256i nearest = minimum8(_mm256_or_si256(key, _mm256_srli_epi32(dropped, 1)));
    const __m256i lanes = _mm256_and_si256(sortDescending8(_mm256_or_si256(key, dropped)), _mm256_set1_epi32(7));
    const __m256i children = _mm256_load_si256(reinterpret_cast<const __m256i*>(n.child));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(stNode + sp), _mm256_permutevar8x32_epi32(children, lanes));
    _mm256_storeu_ps(stT + sp, _mm256_permutevar8x32_ps(tinV, lanes));
    sp += __builtin_popcount(unsigned(kept)) - 1;
    return n.child[_mm256_cvtsi256_si32(nearest) & 7];
}

// The same with float distances: the kept children sorted onto the stack by
// insertion, nearest on top, which is taken off at once and returned.
inline int orderKeptByInsertion8(const BVH::QNode8& n, const float tin[8], int kept, int* stNode, float* stT,
                                 int& sp) {
    int top = sp - 1;
    do {
        const int lane = __builtin_ctz(unsigned(kept));
        kept &= kept - 1;
        const float t = tin[lane];
        int j = ++top;
        while (j > sp && stT[j - 1] < t) {
            stNode[j] = stNode[j - 1];
            stT[j] = stT[j - 1];
            --j;
        }
        stNode[j] = n.child[lane];
        stT[j] = t;
    } while (kept);
    sp = top;
    return stNode[top];
}

// One step of walkOrdered8: the box test of the inner node cur's children,
// the kept ones but the nearest left on the stack (farthest first; in lane
// order without Sorted, the first lane going on), and the child to go on
// with returned (INT_MIN when none was kept).
template <bool IntOrder, bool Sorted, class PrefetchFn>
ZQ_AVX2 __attribute__((always_inline)) inline ptrdiff_t expandNode8(const BVH::QNode8* nodes, ptrdiff_t cur,
                                                                    const WalkRay8& r8, __m256 tnear8, float farW,
                                                                    int* stNode, float* stT, int& sp,
                                                                    PrefetchFn&& prefetchLeaf) {
    const BVH::QNode8& n = nodeAt(nodes, cur);
    __m256 tinV;
    int mask = testBoxes8<IntOrder>(n, r8, tnear8, _mm256_set1_ps(farW), tinV) & (n.leafMask | n.innerMask);
    if (!mask) return INT_MIN;
    const int a = __builtin_ctz(unsigned(mask));
    mask &= mask - 1;
    if (!mask) return ptrdiff_t(n.child[a]);
    alignas(32) float tin[8];
    _mm256_store_ps(tin, tinV);
    auto prefetchChild = [&](int c) ZQ_AVX2_INLINE {
        if (c >= 0) {
            prefetchNode(&nodeAt(nodes, c));
        } else {
            prefetchLeaf(~c);
        }
    };
    if constexpr (!Sorted) {
        do {
            const int lane = __builtin_ctz(unsigned(mask));
            mask &= mask - 1;
            prefetchChild(n.child[lane]);
            stNode[sp] = n.child[lane];
            stT[sp++] = tin[lane];
        } while (mask);
        return n.child[a];
    }
    const int b = __builtin_ctz(unsigned(mask));
    if (!(mask & (mask - 1))) {
        // Two: the nearer goes on, the other waits.
        const bool bFirst = tin[b] < tin[a];
        const int nearL = bFirst ? b : a, farL = bFirst ? a : b;
        prefetchChild(n.child[farL]);
        stNode[sp] = n.child[farL];
        stT[sp++] = tin[farL];
        return n.child[nearL];
    }
    const int kept = mask | (1 << a);
    for (int m = kept; m; m &= m - 1) prefetchChild(n.child[__builtin_ctz(unsigned(m))]);
    if constexpr (IntOrder) {
        return orderKeptByKey8(n, tinV, kept, stNode, stT, sp);
    } else {
        return orderKeptByInsertion8(n, tin, kept, stNode, stT, sp);
    }
}

// Nearest-first walk of an eight-wide tree (a unit's, or the instance
// tree) where a node's leaves and inner children share one order: the
// children its box test keeps go on the stack sorted by entry distance, the
// nearest is taken at once, and a leaf is tested only when its turn comes,
// so a hit found in a near child keeps the farther leaves and nodes
// untested. leaf(ref, far) tests a leaf (a packet, or an instance), may
// lower far, and returns true to end the walk (an any-hit query that found
// one), which walkOrdered8 then returns; prefetchLeaf(ref) starts fetching
// a leaf that waits on the stack. Only for walks whose result
// does not depend on their order (see testBoxes8): where the distances are
// ordered as integers, children of nearly equal distance (within eight
// units in the last place) are ordered by lane. Without Sorted, the kept
// children wait in lane order (the instance tree of an any-hit query).
// This form runs on the stack stNode, stT from entry base up (room for
// 7 x depth + 16 entries); leaf(ref, far, sp) also gets the stack's top,
// above which it may run a walk of its own. walkOrdered8 below runs it on a
// stack of its own.
template <bool IntOrder, bool Sorted = true, class PrefetchFn, class LeafFn>
ZQ_AVX2 __attribute__((always_inline)) inline bool walkOrderedOn8(const BVH::QNode8* nodes, const WalkRay8& r8,
                                                                  float tnear, float& far, int* stNode, float* stT,
                                                                  int base, PrefetchFn&& prefetchLeaf,
                                                                  LeafFn&& leaf) {
    const __m256 tnear8 = _mm256_set1_ps(tnear);
    float farW = widen(far);
    int sp = base;
    ptrdiff_t cur = 0;
    for (;;) {
        // cur is an inner node here.
        ptrdiff_t next = expandNode8<IntOrder, Sorted>(nodes, cur, r8, tnear8, farW, stNode, stT, sp, prefetchLeaf);
        for (;;) {
            if (next >= 0) {
                cur = next;
                break;
            }
            if (next != INT_MIN) {
                if (leaf(~int(next), far, sp)) return true;
                farW = widen(far);
            }
            do {
                if (sp == base) return false;
                --sp;
            } while (stT[sp] > farW);
            next = ptrdiff_t(stNode[sp]);
        }
    }
}

template <bool IntOrder, bool Sorted = true, class PrefetchFn, class LeafFn>
ZQ_AVX2_INLINE inline bool walkOrdered8(const BVH::QNode8* nodes, int depth, const WalkRay8& r8, float tnear,
                                        float& far, PrefetchFn&& prefetchLeaf, LeafFn&& leaf) {
    // Eight more than the children left on it: a node's sorted children are
    // written as one row of eight.
    WalkStack st(7 * depth + 16);
    return walkOrderedOn8<IntOrder, Sorted>(nodes, r8, tnear, far, st.node, st.t, 0, prefetchLeaf,
                                            [&](int ref, float& lfar, int) ZQ_AVX2_INLINE { return leaf(ref, lfar); });
}

// Runs walkOrdered8 on a unit's tree with integer ordering where the ray allows it.
template <class PacketT, class LeafFn>
ZQ_AVX2_INLINE inline bool walkUnitTree8(const BVH::Unit& u, const UnitWalk8<PacketT>& w, float tnear, float& far,
                                         LeafFn&& leaf) {
    auto prefetch = [&](int packet) ZQ_AVX2_INLINE { prefetchPacket(w.packets + packet); };
    if (intOrderFor(w.box, tnear))
        return walkOrdered8<true>(u.qnodes8.data(), u.qdepth, w.box, tnear, far, prefetch, leaf);
    return walkOrdered8<false>(u.qnodes8.data(), u.qdepth, w.box, tnear, far, prefetch, leaf);
}

// A unit walk's test of a packet for the nearest hit: keepNearest with the
// normals of the packet that holds the nearest hit so far (best), as its
// test computed them.
template <class PacketT>
ZQ_AVX2 __attribute__((always_inline)) inline void nearestInPacket8(const BVH::Unit& u, const UnitWalk8<PacketT>& w,
                                                                    int packet, float tnear, float& far, int& best,
                                                                    float bestNormals[3][8]) {
    __m256 t, n[3];
    const int hits = testPacket8(w.packets[packet], w.tri, tnear, far, t, n);
    if (hits) {
        alignas(32) float ts[8];
        _mm256_store_ps(ts, t);
        const int before = best;
        keepNearest<8>(u, packet, hits, ts, far, best);
        if (best != before) {
            for (int k = 0; k < 3; ++k) _mm256_store_ps(bestNormals[k], n[k]);
        }
    }
}

// The packet lane and normal of the nearest hit best (>= 0).
inline void nearestResult8(int best, const float bestNormals[3][8], int& bestRef, float normal[3]) {
    bestRef = best;
    const unsigned lane = unsigned(best) % 8;
    for (int k = 0; k < 3; ++k) normal[k] = bestNormals[k][lane];
}

// The nearest hit of the ray o4 + t d4 (originLanes, directionLanes) in
// the unit within [tnear, far], by a walk with the ray's factors f: lowers
// far to its distance and sets bestRef to its packet lane and normal to its
// normal (as walkUnit).
template <class PacketT>
ZQ_AVX2 __attribute__((always_inline)) inline void nearestWithFactors8(const BVH::Unit& u, const RayFactors& f,
                                                                       __m128 o4, __m128 d4, float tnear, float& far,
                                                                       int& bestRef, float normal[3]) {
    const UnitWalk8<PacketT> w(u, f, o4, d4);
    int best = -1;
    alignas(32) float bestNormals[3][8];
    walkUnitTree8(u, w, tnear, far, [&](int packet, float& lfar) ZQ_AVX2_INLINE {
        nearestInPacket8(u, w, packet, tnear, lfar, best, bestNormals);
        return false;
    });
    if (best >= 0) nearestResult8(best, bestNormals, bestRef, normal);
}

// Whether any triangle of the unit is hit within [tnear, far], by a walk
// with the ray's factors f.
template <class PacketT>
ZQ_AVX2 __attribute__((always_inline)) inline bool anyHitWithFactors8(const BVH::Unit& u, const RayFactors& f,
                                                                      __m128 o4, __m128 d4, float tnear, float far) {
    const UnitWalk8<PacketT> w(u, f, o4, d4);
    return walkUnitTree8(u, w, tnear, far, [&](int packet, float& lfar) ZQ_AVX2_INLINE {
        __m256 t, n[3];
        return testPacket8(w.packets[packet], w.tri, tnear, lfar, t, n) != 0;
    });
}

// The ray's factors, and whether a walk of the unit could keep anything
// (box and extent: the unit's qbox and qextent; an instance keeps copies
// beside its transform).
ZQ_AVX2 __attribute__((always_inline)) inline bool unitFactors(RayFactors& f, const float box[2][4], float extent,
                                                               __m128 o4, __m128 d4, float tnear, float far) {
    prepareFactors(f, o4, d4, extent);
    return !f.intOrder || mayEnterUnit(box, f, tnear, far);
}

template <class PacketT>
ZQ_AVX2 void walkUnit8(const BVH::Unit& u, __m128 o4, __m128 d4, float tnear, float& far, int& bestRef,
                       float normal[3]) {
    RayFactors f;
    if (unitFactors(f, u.qbox, u.qextent, o4, d4, tnear, far))
        nearestWithFactors8<PacketT>(u, f, o4, d4, tnear, far, bestRef, normal);
}

template <class PacketT>
ZQ_AVX2 bool anyHitUnit8(const BVH::Unit& u, __m128 o4, __m128 d4, float tnear, float far) {
    RayFactors f;
    return unitFactors(f, u.qbox, u.qextent, o4, d4, tnear, far) && anyHitWithFactors8<PacketT>(u, f, o4, d4, tnear, far);
}

// walkUnit8 for the packet form of the unit.
inline void walkUnitAny8(const BVH::Unit& u, const float o[3], const float d[3], float tnear, float& far,
                         int& bestRef, float normal[3]) {
    const __m128 o4 = originLanes(o), d4 = directionLanes(d);
    if (!u.qpacked8.empty()) {
        walkUnit8<BVH::QLeaf8c>(u, o4, d4, tnear, far, bestRef, normal);
    } else {
        walkUnit8<BVH::QLeaf8>(u, o4, d4, tnear, far, bestRef, normal);
    }
}

inline bool anyHitUnitAny8(const BVH::Unit& u, const float o[3], const float d[3], float tnear, float far) {
    const __m128 o4 = originLanes(o), d4 = directionLanes(d);
    if (!u.qpacked8.empty()) return anyHitUnit8<BVH::QLeaf8c>(u, o4, d4, tnear, far);
    return anyHitUnit8<BVH::QLeaf8>(u, o4, d4, tnear, far);
}

// What an instance leaf of walkPlaced8 comes to.
enum class Entry {
    kSkip,   // the instance is done with (its unit missed, or walked elsewhere)
    kEnter,  // its unit is walked next, in the same loop
    kFound,  // the query is answered (an any-hit query found one)
};

// The unit walk of walkPlaced8's query: the unit, its local ray and limits.
struct InLineUnit {
    UnitWalk8<BVH::QLeaf8c> walk;
    const BVH::Unit* unit = nullptr;
    float tnear = 0.0f, far = 0.0f;

    // Sets the walk up for the local ray lo + t ld (factors f) within
    // [tnear, far]; false when it cannot run in walkPlaced8: packets not
    // compressed, a tree deeper than room stack entries hold, or a ray
    // whose distances cannot be ordered as integers.
    ZQ_AVX2 bool take(const BVH::Unit& u, const RayFactors& f, __m128 lo, __m128 ld, float localNear, float localFar,
                      int room) {
        if (u.qpacked8.empty() || 7 * u.qdepth + 16 > room) return false;
        walk.set(u, f, lo, ld);
        if (!intOrderFor(walk.box, localNear)) return false;
        unit = &u;
        tnear = localNear;
        far = localFar;
        return true;
    }
};

// Nearest-first walk of the eight-wide instance tree (the ray world, with
// integer ordering) that walks the units it enters in line, on the same
// stack: no call and no stack of its own per unit. q, the query:
// - q.enter(instance position, worldFar, room) decides an instance leaf;
//   kEnter when the unit is to be walked here, set up by q.take (q is an
//   InLineUnit); it may walk the unit itself instead and lower worldFar;
// - q.packet(packet, far) tests a packet of the entered unit, may lower
//   far, and returns true to end the query (found);
// - q.leave(worldFar) ends the unit's walk (and may lower worldFar);
// - q.prefetchRecord(instance position) starts fetching an instance record.
// AnyHit: the query ends at its first hit, in whichever unit: the instance
// tree's kept children then wait in lane order, unsorted (a sort per node
// would cost more than the entries nearest first spares); the units' own
// trees are still walked nearest first.
template <bool AnyHit, class Query>
ZQ_AVX2 inline bool walkPlaced8(const BVH::QNode8* instNodes, int depth, const WalkRay8& world, float worldNear,
                                float& worldFar, Query& q) {
    const int cap = std::max(7 * depth + 16, WalkStack::kLocal);
    WalkStack st(cap);
    int* const stNode = st.node;
    float* const stT = st.t;
    auto prefetchRecord = [&q](int pos) ZQ_AVX2_INLINE { q.prefetchRecord(pos); };
    auto fetchPacket = [&q](int packet) ZQ_AVX2_INLINE { prefetchPacket(q.walk.packets + packet); };
    auto packet = [&q](int p, float& far, int) ZQ_AVX2_INLINE { return q.packet(p, far); };
    auto enter = [&](int pos, float& far, int sp) ZQ_AVX2_INLINE {
        const Entry e = q.enter(pos, far, cap - sp);
        if (e != Entry::kEnter) return e == Entry::kFound;
        if (walkOrderedOn8<true>(q.unit->qnodes8.data(), q.walk.box, q.tnear, q.far, stNode, stT, sp, fetchPacket,
                                 packet))
            return true;
        q.leave(far);
        return false;
    };
    return walkOrderedOn8<true, !AnyHit>(instNodes, world, worldNear, worldFar, stNode, stT, 0, prefetchRecord,
                                         enter);
}

// m v + t for an affine 4 x 4 matrix given by its columns (c[3] = t), row
// by row in SIMD lanes, each row summed in the order of the scalar form
// m[r][0] v0 + m[r][1] v1 + m[r][2] v2 + t[r].
inline void affinePoint(const float cols[4][4], const float v[3], float out[3]) {
    __m128 acc = _mm_mul_ps(_mm_load_ps(cols[0]), _mm_set1_ps(v[0]));
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_load_ps(cols[1]), _mm_set1_ps(v[1])));
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_load_ps(cols[2]), _mm_set1_ps(v[2])));
    acc = _mm_add_ps(acc, _mm_load_ps(cols[3]));
    float r[4];
    _mm_storeu_ps(r, acc);
    out[0] = r[0], out[1] = r[1], out[2] = r[2];
}

// m v for the linear part of such a matrix.
inline void affineVector(const float cols[4][4], const float v[3], float out[3]) {
    __m128 acc = _mm_mul_ps(_mm_load_ps(cols[0]), _mm_set1_ps(v[0]));
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_load_ps(cols[1]), _mm_set1_ps(v[1])));
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_load_ps(cols[2]), _mm_set1_ps(v[2])));
    float r[4];
    _mm_storeu_ps(r, acc);
    out[0] = r[0], out[1] = r[1], out[2] = r[2];
}

// The next float above x (x itself when it is infinite or NaN).
inline float nextUp(float x) {
    if (!(x < INFINITY)) return x;
    if (x == 0.0f) return std::numeric_limits<float>::denorm_min();
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    u = x > 0.0f ? u + 1 : u - 1;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

inline void mat4Point(const float* m, const float v[3], float out[3]) {
    const float x = m[0] * v[0] + m[1] * v[1] + m[2] * v[2] + m[3];
    const float y = m[4] * v[0] + m[5] * v[1] + m[6] * v[2] + m[7];
    const float z = m[8] * v[0] + m[9] * v[1] + m[10] * v[2] + m[11];
    const float w = m[12] * v[0] + m[13] * v[1] + m[14] * v[2] + m[15];
    if (w == 1.0f) {
        out[0] = x, out[1] = y, out[2] = z;
    } else {
        out[0] = x / w, out[1] = y / w, out[2] = z / w;
    }
}

// The float whose bits follow or precede f's: one step towards or away
// from zero (the rounding kept x's sign, so a zero is on x's side).
inline float stepBits(float f, int32_t step) {
    int32_t u;
    std::memcpy(&u, &f, sizeof u);
    u += step;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The largest float at most x, and the smallest at least x.
inline float floatAtMost(double x) {
    const float f = float(x);
    return double(f) > x ? stepBits(f, std::signbit(f) ? 1 : -1) : f;
}
inline float floatAtLeast(double x) {
    const float f = float(x);
    return double(f) < x ? stepBits(f, std::signbit(f) ? -1 : 1) : f;
}

// The local ray and limits under a projective matrix m (world to local).
// The world point o + s d maps to lo + raw s / (w0 + s w1), with w0 the w of
// the origin and w1 that of the direction (raw is the direction corrected by
// the bottom row, of length len): the local distance along the normalised
// direction is len s / (w0 + s w1), increasing in s while the denominator
// stays positive (w0 made positive by turning raw round), so the world
// limits map to exact local ones and the nearest local hit is the nearest
// in the world. A limit past the plane that the matrix sends to infinity
// becomes infinite; false when the whole range lies past it.
__attribute__((noinline)) bool projectiveLimits(const float m[16], const float o[3], const float d[3],
                                                const float raw[3], float len, double worldNear, double worldFar,
                                                float ld[3], float& localNear, float& localFar) {
    double w0 = double(m[12]) * o[0] + double(m[13]) * o[1] + double(m[14]) * o[2] + double(m[15]);
    double w1 = double(m[12]) * d[0] + double(m[13]) * d[1] + double(m[14]) * d[2];
    if (!(std::isfinite(w0) && std::isfinite(w1) && w0 != 0.0)) return false;
    const float turn = w0 < 0.0 ? -1.0f : 1.0f;
    if (w0 < 0.0) w0 = -w0, w1 = -w1;
    for (int k = 0; k < 3; ++k) ld[k] = turn * raw[k] / len;
    const double denNear = w0 + worldNear * w1, denFar = w0 + worldFar * w1;
    if ((denNear <= 0.0 && worldNear >= 0.0) || (denFar <= 0.0 && worldFar <= 0.0)) return false;
    localNear = denNear > 0.0 ? float(double(len) * worldNear / denNear) : -INFINITY;
    localFar = denFar > 0.0 ? float(double(len) * worldFar / denFar) : INFINITY;
    return true;
}

}  // namespace

bool BVH::intersectTriangle(Vec3& tuv, const Mesh3& triangle, const VecPD3& ray, double tnear, double tfar) {
    const QTri q = prepareTriangle(triangle);
    const float o[3] = {ray.org.x, ray.org.y, ray.org.z};
    const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
    float out[3] = {tuv.x, tuv.y, tuv.z};
    const bool ok = triangleWeights(q, o, d, out);
    tuv.x = out[0], tuv.y = out[1], tuv.z = out[2];
    return ok && double(out[0]) >= tnear && double(out[0]) <= tfar;
}

bool BVH::intersectBox(const Vec3 box[2], const VecPD3& ray, double tnear, double tfar) {
    const float o[3] = {ray.org.x, ray.org.y, ray.org.z};
    const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
    const float mn[3] = {box[0].x, box[0].y, box[0].z};
    const float mx[3] = {box[1].x, box[1].y, box[1].z};
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(d[k]) < 1e-20f) {
            if (o[k] < mn[k] || o[k] > mx[k]) return false;
            continue;
        }
        const float nearB = d[k] >= 0 ? mn[k] : mx[k];
        const float farB = d[k] >= 0 ? mx[k] : mn[k];
        const double t1 = (double(nearB) - o[k]) / d[k];
        const double t2 = (double(farB) - o[k]) / d[k];
        tnear = float(std::max(tnear, t1));
        tfar = float(std::min(tfar, t2));
        if (tnear > tfar) return false;
    }
    return true;
}

VecPD3 BVH::toLocalRay(const float* m, int rows, int cols, const VecPD3& ray) {
    VecPD3 out;
    out.org = mulMatVec(m, rows, cols, ray.org);
    float A[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for (int r = 0; r < std::min(rows, 3); ++r)
        for (int c = 0; c < std::min(cols, 3); ++c) A[r][c] = m[r * cols + c];
    if (rows == 4 && cols == 4) {
        const float o[3] = {out.org.x, out.org.y, out.org.z};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) A[r][c] -= o[r] * m[12 + c];
    }
    const Vec3& d = ray.dir;
    const Vec3 ld(A[0][0] * d.x + A[0][1] * d.y + A[0][2] * d.z, A[1][0] * d.x + A[1][1] * d.y + A[1][2] * d.z,
                  A[2][0] * d.x + A[2][1] * d.y + A[2][2] * d.z);
    out.dir = unitVec(ld);
    return out;
}

// The hit record of the nearest hit: the material of the triangle at
// packet lane ref (named in its packet where the unit has a table, else by
// its leaf position, read only then: for a ray that fetched nothing but
// nodes and packets, that lookup is a miss in a large array), the world
// point, and the triangle's local normal put through the instance's normal
// matrix.
// Inlined into the two paths of intersect, its only callers.
inline __attribute__((always_inline)) void BVH::fillHit(Hit& hit, const Unit& unit, const QInst& inst, int ref,
                                                        const float localNormal[3], const float point[3]) {
    hit.hit = true;
    hit.material = unit.qmatTable.empty()
                       ? unit.qmats[size_t(leafOfRef(unit, ref))]
                       : unit.qmatTable[unit.qpacked8[size_t(unsigned(ref) / 8)].material[unsigned(ref) % 8]];
    hit.point = Vec3(point[0], point[1], point[2]);
    // The local normal n = (p1 - p0) x (p2 - p0) through the sign-corrected
    // cofactor matrix (the inverse transpose times |det|) is the outward
    // normal of the world triangle; its length goes with the normalising.
    // Row r in lane r, summed in the order c[r][0] n0 + c[r][1] n1 + c[r][2] n2.
    const float* ln = localNormal;
    __m128 w4 = _mm_mul_ps(_mm_load_ps(inst.cofCols[0]), _mm_set1_ps(ln[0]));
    w4 = _mm_add_ps(w4, _mm_mul_ps(_mm_load_ps(inst.cofCols[1]), _mm_set1_ps(ln[1])));
    w4 = _mm_add_ps(w4, _mm_mul_ps(_mm_load_ps(inst.cofCols[2]), _mm_set1_ps(ln[2])));
    alignas(16) float w[4];
    _mm_store_ps(w, w4);
    const float len2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    if (len2 > 0.0f && std::isfinite(len2)) {
        alignas(16) float u[4];
        _mm_store_ps(u, _mm_mul_ps(w4, _mm_set1_ps(1.0f / std::sqrt(len2))));
        hit.normal = Vec3(u[0], u[1], u[2]);
    } else {
        hit.normal = unitVec(Vec3(w[0], w[1], w[2]));
    }
}

// Inlined into its two callers: its results then stay in registers.
inline BVH::Limits BVH::limitsOf(double tnear, double tfar) {
    return Limits{tnear, tfar, floatAtLeast(tnear), floatAtMost(tfar)};
}

inline __attribute__((always_inline)) bool BVH::localRay(const QInst& I, const float o[3], const float d[3],
                                                        const Limits& world, float lo[3], float ld[3],
                                                        float& localNear, float& localFar) {
    // Ray into the unit's coordinates (a projective matrix divides by w
    // and corrects the linear part by the bottom row).
    // (The identity gives the same bits as the products it spares.)
    const float* m = I.inv;
    float raw[3];
    if (I.identity) {
        for (int k = 0; k < 3; ++k) lo[k] = o[k], raw[k] = d[k];
    } else if (I.affine) {
        // Row r in lane r: m[r][0] o0 + m[r][1] o1 + m[r][2] o2 + m[r][3], summed in that order.
        affinePoint(I.invCols, o, lo);
        affineVector(I.invCols, d, raw);
    } else {
        mat4Point(m, o, lo);
        for (int r = 0; r < 3; ++r) {
            float acc = 0.0f;
            for (int c = 0; c < 3; ++c) acc += (m[r * 4 + c] - lo[r] * m[12 + c]) * d[c];
            raw[r] = acc;
        }
    }
    const float len2 = raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2];
    if (!(double(len2) > 1e-40)) return false;  // a direction of length 1e-20 or less hits nothing
    if (I.affine) {
        // The local direction is left unnormalised, so a step along it spans
        // exactly the world distance and the limits carry over, rounded
        // inwards: a float distance passes them exactly when it lies within
        // the world limits.
        for (int k = 0; k < 3; ++k) ld[k] = raw[k];
        localNear = world.nearF;
        localFar = world.farF;
        return true;
    }
    return projectiveLimits(I.inv, o, d, raw, std::sqrt(len2), world.tnear, world.tfar, ld, localNear, localFar);
}

bool BVH::nearestInInstance(const QInst& I, const float o[3], const float d[3], const Limits& limits,
                            InstanceHit& out) {
    if (!I.valid) return false;
    float lo[3], ld[3], localNear, localFar;
    if (!localRay(I, o, d, limits, lo, ld, localNear, localFar)) return false;
    const Unit& U = *I.unit;
    int ref = -1;
    if (!U.qnodes8.empty()) {
        walkUnitAny8(U, lo, ld, localNear, localFar, ref, out.normal);
    } else {
        WalkRay local;
        prepareWalkRay(local, lo, ld, U.qextent);
        walkUnit(U, local, localNear, localFar, ref, out.normal);
    }
    if (ref < 0) return false;
    float* lp = out.point;
    for (int k = 0; k < 3; ++k) lp[k] = lo[k] + ld[k] * localFar;
    if (I.affine) {
        out.t = localFar;
    } else {
        // The local distance runs along another line: the world point's
        // distance along the ray (a unit direction makes it its distance).
        float wp[3];
        worldPoint(I, lp, wp);
        const double dx = double(wp[0]) - o[0], dy = double(wp[1]) - o[1], dz = double(wp[2]) - o[2];
        const double dd = double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2];
        out.t = (dx * d[0] + dy * d[1] + dz * d[2]) / dd;
        if (std::isnan(out.t)) out.t = INFINITY;  // a point sent to infinity: the farthest, so every order agrees
    }
    out.ref = ref;
    return true;
}

inline void BVH::worldPoint(const QInst& I, const float lp[3], float wp[3]) {
    if (I.identity) {
        for (int k = 0; k < 3; ++k) wp[k] = lp[k];
    } else if (I.affine) {
        affinePoint(I.poseCols, lp, wp);
    } else {
        mat4Point(I.pose, lp, wp);
    }
}

// The world ray o + t d in the coordinates of a placed unit, in lanes as
// originLanes and directionLanes give them: unchanged under the identity,
// else put through the affine world-to-local matrix whose columns are cols
// (the products of affinePoint and affineVector, summed in the same order,
// each coordinate broadcast from memory).
ZQ_AVX2 inline void localRayLanes(bool identity, const float cols[4][4], const float* o, const float* d, __m128& o4,
                                  __m128& d4) {
    if (identity) {
        o4 = originLanes(o), d4 = directionLanes(d);
        return;
    }
    const __m128 c0 = _mm_load_ps(cols[0]), c1 = _mm_load_ps(cols[1]), c2 = _mm_load_ps(cols[2]);
    const __m128 lo = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_broadcast_ss(o)),
                                                       _mm_mul_ps(c1, _mm_broadcast_ss(o + 1))),
                                            _mm_mul_ps(c2, _mm_broadcast_ss(o + 2))),
                                 _mm_load_ps(cols[3]));
    const __m128 ld = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_broadcast_ss(d)), _mm_mul_ps(c1, _mm_broadcast_ss(d + 1))),
                                 _mm_mul_ps(c2, _mm_broadcast_ss(d + 2)));
    o4 = _mm_blend_ps(lo, _mm_setzero_ps(), 8);
    d4 = _mm_blend_ps(ld, _mm_set1_ps(1.0f), 8);
}

// Whether a direction in lanes is longer than 1e-20 (localRay's test).
inline bool longEnough(__m128 d4) {
    const __m128 sq = _mm_mul_ps(d4, d4);
    const __m128 len2 = _mm_add_ss(_mm_add_ss(sq, _mm_shuffle_ps(sq, sq, 1)), _mm_movehl_ps(sq, sq));
    return double(_mm_cvtss_f32(len2)) > 1e-40;
}

bool BVH::intersect(Hit& hit, const VecPD3& ray, double tnear, double tfar) const {
    std::memset(static_cast<void*>(&hit), 0, sizeof hit);
    hit.computed = true;
    const float o[3] = {ray.org.x, ray.org.y, ray.org.z};
    const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
    if (qsingle) {
        // One unit in place (a unit render): the steps of the general path
        // without the transforms, which would give the same bits.
        const QInst& I = *qsingle;
        const float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (!(double(len2) > 1e-40)) return false;
        float far = floatAtMost(tfar);
        int ref = -1;
        float normal[3];
        walkUnitAny8(*I.unit, o, d, floatAtLeast(tnear), far, ref, normal);
        if (ref < 0) return false;
        const float p[3] = {o[0] + d[0] * far, o[1] + d[1] * far, o[2] + d[2] * far};
        fillHit(hit, *I.unit, I, ref, normal, p);
        return true;
    }
    if (qinst.empty()) return false;
    if (qinst.size() > 1 && !qnodes8.empty()) return nearestOverInstances8(hit, o, d, tnear, tfar);
    return nearestOverInstances(hit, o, d, tnear, tfar);
}

// The nearest hit so far is kept in one record: the instance step reaches
// all of it through one pointer.
inline void BVH::startNearest(NearestSoFar& best, const float o[3], const float d[3], double tnear,
                              double tfar) const {
    best.o = o, best.d = d;
    best.tfar = tfar;
    best.limits = limitsOf(tnear, tfar);
    best.projective = qprojective;
    best.extent = qextent;
    best.qinst = qinst.data();
}

// intersect over one instance or the four-wide instance tree; out of line,
// so that the short path of a unit in place keeps a small frame.
__attribute__((noinline)) bool BVH::nearestOverInstances(Hit& hit, const float o[3], const float d[3], double tnear,
                                                         double tfar) const {
    NearestSoFar best;
    startNearest(best, o, d, tnear, tfar);
    float worldFar = float(tfar);
    const float worldNear = float(tnear);
    if (qinst.size() == 1) {
        // One instance (a unit render): its box holds the unit's, so the
        // unit walk alone decides.
        visitInstance(best, 0, worldFar);
    } else {
        auto leaf = [&best](const auto& node, int lane, float& far) {
            return visitInstance(best, ~node.child[lane], far);
        };
        WalkRay world;
        prepareWalkRay(world, o, d, qextent);
        walk(qnodes.data(), qdepth, world, worldNear, worldFar, leaf);
    }
    return nearestHit(hit, best);
}

inline bool BVH::nearestHit(Hit& hit, const NearestSoFar& best) {
    if (!best.inst) return false;
    float wp[3];
    worldPoint(*best.inst, best.hit.point, wp);
    fillHit(hit, *best.inst->unit, *best.inst, best.hit.ref, best.hit.normal, wp);
    return true;
}

// The same on the eight-wide instance tree, nearest instance first (the
// result does not depend on the order), in one frame from the ray to the
// hit record.
ZQ_AVX2 __attribute__((noinline)) bool BVH::nearestOverInstances8(Hit& hit, const float o[3], const float d[3],
                                                                  double tnear, double tfar) const {
    NearestSoFar best;
    startNearest(best, o, d, tnear, tfar);
    float worldFar = float(tfar);
    const float worldNear = float(tnear);
    WalkRay8 world;
    prepareWalkRay8(world, o, d, qextent);
    if (!intOrderFor(world, worldNear)) {
        const QInst* records = qinst.data();
        auto prefetch = [records](int instPos) ZQ_AVX2_INLINE { prefetchInstance(records + instPos); };
        auto leaf = [&best](int instPos, float& far) ZQ_AVX2_INLINE { return visitInstance8(best, instPos, far); };
        walkOrdered8<false>(qnodes8.data(), qdepth, world, worldNear, worldFar, prefetch, leaf);
        return nearestHit(hit, best);
    }
    // The units walkPlaced8 takes are walked within the instance walk; any
    // other instance as visitInstance8 takes it.
    struct Query : InLineUnit {
        explicit Query(NearestSoFar& b) : best(b) {}
        NearestSoFar& best;
        int instPos = 0;
        int found = -1;  // the packet lane of the nearest hit in the unit
        __m128 lo, ld;
        alignas(32) float normals[3][8];

        ZQ_AVX2 Entry enter(int pos, float& worldFar, int room) {
            const QInst& I = best.qinst[size_t(pos)];
            if (!I.wide) {
                visitInstance(best, pos, worldFar);
                return Entry::kSkip;
            }
            RayFactors f;
            if (!rayIntoUnit8(I, best.o, best.d, best.limits, f, lo, ld)) return Entry::kSkip;
            if (take(*I.unit, f, lo, ld, best.limits.nearF, best.limits.farF, room)) {
                instPos = pos;
                found = -1;
                return Entry::kEnter;
            }
            enterInstance8(best, pos, f, lo, ld, worldFar);
            return Entry::kSkip;
        }
        ZQ_AVX2_INLINE bool packet(int p, float& lfar) {
            nearestInPacket8(*unit, walk, p, tnear, lfar, found, normals);
            return false;
        }
        ZQ_AVX2 void leave(float& worldFar) {
            if (found < 0) return;
            int ref;
            float normal[3];
            nearestResult8(found, normals, ref, normal);
            placeNearest8(best, instPos, lo, ld, far, ref, normal, worldFar);
        }
        void prefetchRecord(int pos) const {
            prefetchInstance(best.qinst + pos);
        }
    };
    Query q(best);
    walkPlaced8<false>(qnodes8.data(), qdepth, world, worldNear, worldFar, q);
    return nearestHit(hit, best);
}

// One instance of the general query: its nearest hit replaces the best so
// far when it is nearer along the ray, or as near and in an instance of a
// lower number; the limit of later instances and far, the instance walk's,
// then come down to it. Under affine poses that is the very distance their
// walks test against the limit, so a later instance still finds every hit
// as near; a projective placement's distance, from its world point, is
// rounded apart from its walk's, and where one may take part the limit is
// loosened by a slack above that rounding. Either way the result does not
// depend on the order the instances are visited in. Out of line: one copy
// serves every leaf lane of the walk.
__attribute__((noinline)) bool BVH::visitInstance(NearestSoFar& best, int instPos, float& far) {
    InstanceHit h;
    if (!nearestInInstance(best.qinst[size_t(instPos)], best.o, best.d, best.limits, h)) return false;
    return keepNearer(best, instPos, h, far);
}

// The ray's step into an affine placement of an eight-wide unit, up to the
// unit's root box, stays in the instance walk: most rays that reach an
// instance's placed box miss the turned unit inside it, and leave here.
ZQ_AVX2 __attribute__((always_inline)) inline bool BVH::visitInstance8(NearestSoFar& best, int instPos, float& far) {
    const QInst& I = best.qinst[size_t(instPos)];
    if (!I.wide) return visitInstance(best, instPos, far);
    __m128 lo, ld;
    RayFactors f;
    if (!rayIntoUnit8(I, best.o, best.d, best.limits, f, lo, ld)) return false;
    return enterInstance8(best, instPos, f, lo, ld, far);
}

ZQ_AVX2 __attribute__((always_inline)) inline bool BVH::rayIntoUnit8(const QInst& I, const float o[3],
                                                                     const float d[3], const Limits& limits,
                                                                     RayFactors& f, __m128& lo, __m128& ld) {
    localRayLanes(I.identity, I.invCols, o, d, lo, ld);
    return longEnough(ld) && unitFactors(f, I.box, I.extent, lo, ld, limits.nearF, limits.farF);
}

ZQ_AVX2 __attribute__((noinline)) bool BVH::enterInstance8(NearestSoFar& best, int instPos, const RayFactors& f,
                                                           __m128 lo, __m128 ld, float& far) {
    const QInst& I = best.qinst[size_t(instPos)];
    const Unit& U = *I.unit;
    float localFar = best.limits.farF;
    int ref = -1;
    float normal[3];
    if (!U.qpacked8.empty()) {
        nearestWithFactors8<QLeaf8c>(U, f, lo, ld, best.limits.nearF, localFar, ref, normal);
    } else {
        nearestWithFactors8<QLeaf8>(U, f, lo, ld, best.limits.nearF, localFar, ref, normal);
    }
    if (ref < 0) return false;
    placeNearest8(best, instPos, lo, ld, localFar, ref, normal, far);
    return false;
}

ZQ_AVX2 inline void BVH::placeNearest8(NearestSoFar& best, int instPos, __m128 lo, __m128 ld, float localFar,
                                       int ref, const float normal[3], float& far) {
    InstanceHit h;
    for (int k = 0; k < 3; ++k) h.normal[k] = normal[k];
    alignas(16) float lp[4];
    _mm_store_ps(lp, _mm_add_ps(lo, _mm_mul_ps(ld, _mm_set1_ps(localFar))));
    for (int k = 0; k < 3; ++k) h.point[k] = lp[k];
    h.t = localFar;
    h.ref = ref;
    keepNearer(best, instPos, h, far);
}

inline bool BVH::keepNearer(NearestSoFar& best, int instPos, const InstanceHit& h, float& far) {
    const QInst& I = best.qinst[size_t(instPos)];
    if (best.inst && (h.t > best.t || (h.t == best.t && instPos > best.instPos))) return false;
    double limit = h.t;
    if (best.projective) {
        if (!best.inst) {
            const float* o = best.o;
            best.slack = (std::max({std::fabs(o[0]), std::fabs(o[1]), std::fabs(o[2])}) + best.extent) * 0x1p-12f;
        }
        limit += h.t * 0x1p-12 + best.slack;
    }
    best.t = h.t;
    best.limits.tfar = std::min(best.tfar, limit);
    best.limits.farF = floatAtMost(best.limits.tfar);
    best.instPos = instPos;
    best.inst = &I;
    best.hit = h;
    far = std::min(far, nextUp(best.limits.farF));
    return false;
}

bool BVH::occluded(const VecPD3& ray, double tnear, double tfar) const {
    const float o[3] = {ray.org.x, ray.org.y, ray.org.z};
    const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
    if (qsingle) {
        // One unit in place: the steps of the general path without the
        // transforms, as in intersect.
        const float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (!(double(len2) > 1e-40)) return false;
        return anyHitUnitAny8(*qsingle->unit, o, d, floatAtLeast(tnear), floatAtMost(tfar));
    }
    if (qinst.empty()) return false;
    if (qinst.size() > 1 && !qnodes8.empty()) return occludedOverInstances8(o, d, tnear, tfar);
    const Limits limits = limitsOf(tnear, tfar);
    if (qinst.size() == 1) return occludedInInstance(qinst[0], o, d, limits);
    const float worldNear = float(tnear);
    float worldFar = float(tfar);
    WalkRay world;
    prepareWalkRay(world, o, d, qextent);
    return walk(qnodes.data(), qdepth, world, worldNear, worldFar, [&](const auto& node, int lane, float&) {
        return occludedInInstance(qinst[size_t(~node.child[lane])], o, d, limits);
    });
}

// occluded's walk of the eight-wide instance tree, in one frame, its kept
// children in lane order (see walkPlaced8).
ZQ_AVX2 __attribute__((noinline)) bool BVH::occludedOverInstances8(const float o[3], const float d[3], double tnear,
                                                                   double tfar) const {
    const Limits limits = limitsOf(tnear, tfar);
    const float worldNear = float(tnear);
    float worldFar = float(tfar);
    const QInst* records = qinst.data();
    WalkRay8 world;
    prepareWalkRay8(world, o, d, qextent);
    if (!intOrderFor(world, worldNear)) {
        auto prefetch = [records](int instPos) ZQ_AVX2_INLINE { prefetchInstance(records + instPos); };
        return walkOrdered8<false, false>(qnodes8.data(), qdepth, world, worldNear, worldFar, prefetch,
                                          [&](int instPos, float&) ZQ_AVX2_INLINE {
                                              return occludedInInstance8(records[instPos], o, d, limits);
                                          });
    }
    // As in nearestOverInstances8.
    struct Query : InLineUnit {
        Query(const QInst* r, const float* ro, const float* rd, const Limits& l) : records(r), o(ro), d(rd), limits(l) {}
        const QInst* records;
        const float* o;
        const float* d;
        const Limits& limits;

        ZQ_AVX2 Entry enter(int pos, float&, int room) {
            const QInst& I = records[pos];
            if (!I.wide) return occludedInInstance(I, o, d, limits) ? Entry::kFound : Entry::kSkip;
            RayFactors f;
            __m128 lo, ld;
            if (!rayIntoUnit8(I, o, d, limits, f, lo, ld)) return Entry::kSkip;
            if (take(*I.unit, f, lo, ld, limits.nearF, limits.farF, room)) return Entry::kEnter;
            return occludedWithin8(I, f, lo, ld, limits) ? Entry::kFound : Entry::kSkip;
        }
        ZQ_AVX2_INLINE bool packet(int p, float& lfar) const {
            __m256 t, n[3];
            return testPacket8(walk.packets[p], walk.tri, tnear, lfar, t, n) != 0;
        }
        void leave(float&) const {}
        void prefetchRecord(int pos) const {
            prefetchInstance(records + pos);
        }
    };
    Query q(records, o, d, limits);
    return walkPlaced8<true>(qnodes8.data(), qdepth, world, worldNear, worldFar, q);
}

__attribute__((noinline)) bool BVH::occludedInInstance(const QInst& I, const float o[3], const float d[3],
                                                       const Limits& limits) {
    if (!I.valid) return false;
    float lo[3], ld[3], localNear, localFar;
    if (!localRay(I, o, d, limits, lo, ld, localNear, localFar)) return false;
    const Unit& U = *I.unit;
    if (!U.qnodes8.empty()) return anyHitUnitAny8(U, lo, ld, localNear, localFar);
    WalkRay local;
    prepareWalkRay(local, lo, ld, U.qextent);
    return anyHitUnit(U, local, localNear, localFar);
}

// Split as visitInstance8 is.
ZQ_AVX2 __attribute__((always_inline)) inline bool BVH::occludedInInstance8(const QInst& I, const float o[3],
                                                                           const float d[3], const Limits& limits) {
    if (!I.wide) return occludedInInstance(I, o, d, limits);
    __m128 lo, ld;
    RayFactors f;
    if (!rayIntoUnit8(I, o, d, limits, f, lo, ld)) return false;
    return occludedWithin8(I, f, lo, ld, limits);
}

ZQ_AVX2 __attribute__((noinline)) bool BVH::occludedWithin8(const QInst& I, const RayFactors& f, __m128 lo,
                                                            __m128 ld, const Limits& limits) {
    const Unit& U = *I.unit;
    if (!U.qpacked8.empty()) return anyHitWithFactors8<QLeaf8c>(U, f, lo, ld, limits.nearF, limits.farF);
    return anyHitWithFactors8<QLeaf8>(U, f, lo, ld, limits.nearF, limits.farF);
}

#undef ZQ_AVX2_INLINE
#undef ZQ_AVX2

}  // namespace zq
