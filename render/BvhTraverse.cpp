// BvhTraverse.cpp - the ray queries: the walks of the wide query trees
// (four-wide with SSE, eight-wide with AVX2 and FMA or AVX-512), nearest child first,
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

// The factors of WalkRay8 with the three axes side by side in the lanes of
// one vector (the fourth lane: a direction of 1 from 0, which no box test
// asks), before they are spread over eight lanes per axis. Named outside
// this file only by the instance steps of BVH, which take them by reference.
struct RayFactors {
    __m128 inv, oinvNear, invFar, oinvFar;
    __m128 sign;  // the direction's sign bits
    bool intOrder;
};

// ---- Eight-wide walks (BvhWalk8.inc), built twice: for AVX2 with FMA and
// the bit-manipulation sets, and for AVX-512 (F, VL, DQ, BW) as well, each
// chosen at run time where the processor has it (BVH::wideAvx512).
//
// The packet tests are inlined into the walks, which use fused multiply-adds
// for their box tests; this file is compiled without floating-point
// contraction (CMakeLists.txt), so every other product and sum rounds on its
// own and each lane still equals intersectTriangle bit for bit.
// ZQ_WALK8_INLINE is for the lambdas and small steps of the walks: their
// code is inlined wherever it is used, never left to the compiler's size
// budget (a call in a walk's loop costs more than the step it makes).

#define ZQ_WALK8 __attribute__((target(ZQ_WALK8_SET)))
#define ZQ_WALK8_INLINE __attribute__((target(ZQ_WALK8_SET), always_inline))

#define ZQ_WALK8_NS walk8avx2
#define ZQ_WALK8_ISA BVH::kAvx2Walk
#define ZQ_WALK8_SET "avx2,fma,bmi,bmi2"
#include "render/BvhWalk8.inc"
#undef ZQ_WALK8_SET
#undef ZQ_WALK8_ISA
#undef ZQ_WALK8_NS

// The same code for AVX-512, its vectors kept at 256 bits.
#define ZQ_WALK8_NS walk8avx512
#define ZQ_WALK8_ISA BVH::kAvx512Walk
#define ZQ_WALK8_SET "avx2,fma,bmi,bmi2,avx512f,avx512vl,avx512dq,avx512bw,prefer-vector-width=256"
#include "render/BvhWalk8.inc"
#undef ZQ_WALK8_SET
#undef ZQ_WALK8_ISA
#undef ZQ_WALK8_NS

#undef ZQ_WALK8_INLINE
#undef ZQ_WALK8

namespace {

// A unit's eight-wide walks in the build the processor takes.
inline void walkUnitAny8(const BVH::Unit& u, const float o[3], const float d[3], float tnear, float& far,
                         int& bestRef, float normal[3]) {
    if (BVH::wideAvx512) {
        walk8avx512::walkUnitAny(u, o, d, tnear, far, bestRef, normal);
    } else {
        walk8avx2::walkUnitAny(u, o, d, tnear, far, bestRef, normal);
    }
}

inline bool anyHitUnitAny8(const BVH::Unit& u, const float o[3], const float d[3], float tnear, float far) {
    return BVH::wideAvx512 ? walk8avx512::anyHitUnitAny(u, o, d, tnear, far)
                           : walk8avx2::anyHitUnitAny(u, o, d, tnear, far);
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
    if (qinst.size() > 1 && !qnodes8.empty()) {
        return wideAvx512 ? nearestOverInstances8<kAvx512Walk>(hit, o, d, tnear, tfar)
                          : nearestOverInstances8<kAvx2Walk>(hit, o, d, tnear, tfar);
    }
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
    if (qinst.size() > 1 && !qnodes8.empty()) {
        return wideAvx512 ? occludedOverInstances8<kAvx512Walk>(o, d, tnear, tfar)
                          : occludedOverInstances8<kAvx2Walk>(o, d, tnear, tfar);
    }
    return occludedOverInstances(o, d, tnear, tfar);
}

// occluded over one instance or the four-wide instance tree; out of line,
// so that the short path of a unit in place keeps a small frame.
__attribute__((noinline)) bool BVH::occludedOverInstances(const float o[3], const float d[3], double tnear,
                                                          double tfar) const {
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

}  // namespace zq
