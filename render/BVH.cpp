#include "render/BVH.h"

#include <immintrin.h>
#include <omp.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <climits>
#include <limits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace zq {

namespace {

constexpr float kBig = 1e20f;
// Below this many primitives a build step runs on the calling thread alone:
// forking would cost more than it saves.
constexpr int kParallelMin = 4096;
constexpr float kEmptyLane = 1e30f;  // box of an unused lane: misses every ray

// Large arrays (the build's scratch, the query copy, the node list) ask the
// kernel for huge pages: their first touch then costs a page fault per 2 MiB
// instead of per 4 KiB.
constexpr size_t kHugePage = size_t(2) << 20;

void adviseHuge(void* p, size_t bytes) {
#ifdef __linux__
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace

void* BVH::bigAlloc(size_t bytes) {
    const size_t align = bytes >= kHugePage ? kHugePage : 64;
    void* p = nullptr;
    if (posix_memalign(&p, align, std::max<size_t>(bytes, 1)) != 0) throw std::bad_alloc();
    if (bytes >= kHugePage) adviseHuge(p, bytes);
    return p;
}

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

inline void growBox(Vec3& mn, Vec3& mx, const Vec3& lo, const Vec3& hi) {
    mn.x = std::min(mn.x, lo.x);
    mn.y = std::min(mn.y, lo.y);
    mn.z = std::min(mn.z, lo.z);
    mx.x = std::max(mx.x, hi.x);
    mx.y = std::max(mx.y, hi.y);
    mx.z = std::max(mx.z, hi.z);
}

inline float boxArea(const Vec3& mn, const Vec3& mx) {
    const float dx = mx.x - mn.x, dy = mx.y - mn.y, dz = mx.z - mn.z;
    return 2.0f * (dz * dy + dy * dx + dz * dx);
}

inline Vec3 emptyMin() {
    return Vec3(kBig, kBig, kBig);
}
inline Vec3 emptyMax() {
    return Vec3(-kBig, -kBig, -kBig);
}

inline bool isFinite(const Mesh3& t) {
    for (const Vec3& p : t.p)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    return true;
}

// The triangle prepared for the ray test; the one place that derives it, so
// intersectTriangle and the tree walk compute bit-identical results.
inline BVH::QTri prepareTriangle(const Mesh3& t) {
    BVH::QTri q;
    const Vec3& p0 = t.p[0];
    const Vec3& p1 = t.p[1];
    const Vec3& p2 = t.p[2];
    q.p0[0] = p0.x, q.p0[1] = p0.y, q.p0[2] = p0.z;
    q.a[0] = p0.x - p1.x, q.a[1] = p0.y - p1.y, q.a[2] = p0.z - p1.z;
    q.b[0] = p0.x - p2.x, q.b[1] = p0.y - p2.y, q.b[2] = p0.z - p2.z;
    q.n[0] = q.a[1] * q.b[2] - q.a[2] * q.b[1];
    q.n[1] = q.a[2] * q.b[0] - q.a[0] * q.b[2];
    q.n[2] = q.a[0] * q.b[1] - q.a[1] * q.b[0];
    // A triangle with a non-finite corner has no plane: it is never hit.
    if (!isFinite(t)) q.n[0] = q.n[1] = q.n[2] = 0.0f;
    return q;
}

// Cramer's rule on the columns a = P0 - P1, b = P0 - P2 and d with the
// right-hand side r = P0 - o: det = (a x b).d, w1 = -b.(r x d) / det,
// w2 = a.(r x d) / det, t = (a x b).r / det. Writes w1, w2 and t as far as
// the test gets; the caller checks t against its limits.
inline bool triangleWeights(const BVH::QTri& q, const float o[3], const float d[3], float out[3]) {
    // Every test is written so that a NaN fails it: non-finite triangles are never hit.
    const float det = q.n[0] * d[0] + q.n[1] * d[1] + q.n[2] * d[2];
    if (!(std::fabs(det) >= 1e-20f)) return false;
    const float inv = 1.0f / det;
    const float r0 = q.p0[0] - o[0], r1 = q.p0[1] - o[1], r2 = q.p0[2] - o[2];
    const float c0 = r1 * d[2] - r2 * d[1];
    const float c1 = r2 * d[0] - r0 * d[2];
    const float c2 = r0 * d[1] - r1 * d[0];
    const float w1 = -(q.b[0] * c0 + q.b[1] * c1 + q.b[2] * c2) * inv;
    out[1] = w1;
    if (!(w1 >= -1e-20f && w1 <= 1.0f)) return false;
    const float w2 = (q.a[0] * c0 + q.a[1] * c1 + q.a[2] * c2) * inv;
    out[2] = w2;
    if (!(w2 >= -1e-20f && w1 + w2 <= 1.0f)) return false;
    out[0] = (q.n[0] * r0 + q.n[1] * r1 + q.n[2] * r2) * inv;
    return true;
}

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

// Stack of a walk: room for three pending children per level of the tree,
// so nothing is ever dropped, however deep the tree. Node numbers and entry
// distances sit in separate arrays: each is written and read back with one
// 32-bit access, which keeps store-to-load forwarding cheap.
class WalkStack {
public:
    explicit WalkStack(int depth) {
        const int need = 3 * depth + 4;
        if (need > kLocal) {
            heapNode_.resize(size_t(need));
            heapT_.resize(size_t(need));
            node = heapNode_.data();
            t = heapT_.data();
        }
    }
    int* node = localNode_;
    float* t = localT_;

private:
    static constexpr int kLocal = 192;
    int localNode_[kLocal];
    float localT_[kLocal];
    std::vector<int> heapNode_;
    std::vector<float> heapT_;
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
// the leaf in one lane and may lower far. The nearest hit child is walked
// next without a trip through the stack; the others wait on it, nearest on
// top.
template <class LeafFn>
inline void walk(const BVH::QNode* nodes, int depth, const WalkRay& r, float tnear, float& far, LeafFn&& leaf) {
    WalkStack st(depth);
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
            leaf(n, lane, far);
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
            if (sp == 0) return;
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

// Keeps the nearer of the hits of a packet's lanes (mask hits, distances t):
// lowers far and sets best to packet * L + lane; at equal distance the lower
// leaf position wins (lanes follow the packet's first position in order).
template <int L>
inline void keepNearest(const BVH::Unit& u, int packet, int hits, const float* t, float& far, int& best) {
    while (hits) {
        const int k = __builtin_ctz(unsigned(hits));
        hits &= hits - 1;
        if (t[k] < far) {
            far = t[k];
            best = packet * L + k;
        } else if (t[k] == far &&
                   (best < 0 || u.qleafStart[size_t(packet)] + k < u.qleafStart[size_t(best / L)] + best % L)) {
            best = packet * L + k;
        }
    }
    // The material of the nearest hit so far is read at the end: start
    // fetching it while the walk goes on.
    if (best >= 0) {
        const int pos = u.qleafStart[size_t(best / L)] + best % L;
        _mm_prefetch(reinterpret_cast<const char*>(u.qmats.data() + pos), _MM_HINT_T0);
    }
}

// Tests one four-wide leaf packet. Kept out of line, so that the walks
// compiled with fused multiply-add never fuse its operations: it must round
// as intersectTriangle.
__attribute__((noinline)) void testPacket(const BVH::Unit& u, int packet, const WalkRay& r, float tnear, float& far,
                                          int& best) {
    float t[4];
    const int hits = testTriangles(u.qleaves[size_t(packet)], r, tnear, far, t);
    keepNearest<4>(u, packet, hits, t, far, best);
}

// Closest triangle of a unit along a local ray: lowers far to its distance
// and sets bestPos to its leaf position and bestRef to its packet lane.
inline void walkUnit(const BVH::Unit& u, const WalkRay& r, float tnear, float& far, int& bestPos, int& bestRef) {
    int best = -1;
    walk(u.qnodes.data(), u.qdepth, r, tnear, far,
         [&](const BVH::QNode& n, int lane, float& lfar) { testPacket(u, ~n.child[lane], r, tnear, lfar, best); });
    if (best >= 0) {
        bestRef = best;
        bestPos = u.qleafStart[size_t(best / 4)] + best % 4;
    }
}

// ---- Eight-wide walk (AVX2), chosen at build time where the processor has it.

#define ZQ_AVX2 __attribute__((target("avx2,fma")))

// A ray prepared for the eight-wide walk. Entry and exit distances are
// computed as bound x (1 / d) - origin x (1 / d) with one fused
// multiply-add: its rounding error, in coordinates, stays below a few units
// in the last place of the origin's and the bound's magnitudes, far inside
// the box margin, so the test stays conservative. A direction component too
// small to divide by is replaced by 1e-20 with its sign: the slab then
// constrains the ray only when the origin lies outside it (as a parallel ray).
struct WalkRay8 {
    __m256 inv[3];
    __m256 oinvNear[3];  // origin moved back from the near bound by the margin, times inv
    __m256 oinvFar[3];   // origin moved towards the far bound, times inv
    int nearOff[3];      // byte offsets in a QNode8 of the near and far bounds per axis
    int farOff[3];
};

ZQ_AVX2 inline void prepareWalkRay8(WalkRay8& w, const float o[3], const float d[3], float extent) {
    const float reach = std::max(std::max(std::fabs(o[0]), std::fabs(o[1])), std::fabs(o[2])) + extent;
    const float margin = std::isfinite(reach) ? reach * kMarginScale : 0.0f;
    for (int k = 0; k < 3; ++k) {
        const bool neg = std::signbit(d[k]);
        const float dk = std::fabs(d[k]) < 1e-20f ? (neg ? -1e-20f : 1e-20f) : d[k];
        const float inv = 1.0f / dk;
        const float s = neg ? -margin : margin;
        w.inv[k] = _mm256_set1_ps(inv);
        w.oinvNear[k] = _mm256_set1_ps((o[k] + s) * inv);
        w.oinvFar[k] = _mm256_set1_ps((o[k] - s) * inv);
        const int minOff = int(offsetof(BVH::QNode8, bmin)) + 32 * k;
        const int maxOff = int(offsetof(BVH::QNode8, bmax)) + 32 * k;
        w.nearOff[k] = neg ? maxOff : minOff;
        w.farOff[k] = neg ? minOff : maxOff;
    }
}

// farW: the distance limit, widened.
ZQ_AVX2 inline int testBoxes8(const BVH::QNode8& n, const WalkRay8& r, __m256 tnear, __m256 farW, __m256& tin) {
    const char* base = reinterpret_cast<const char*>(&n);
    __m256 t1[3], t2[3];
    for (int k = 0; k < 3; ++k) {
        const __m256 nearB = _mm256_load_ps(reinterpret_cast<const float*>(base + r.nearOff[k]));
        const __m256 farB = _mm256_load_ps(reinterpret_cast<const float*>(base + r.farOff[k]));
        t1[k] = _mm256_fmsub_ps(nearB, r.inv[k], r.oinvNear[k]);
        t2[k] = _mm256_fmsub_ps(farB, r.inv[k], r.oinvFar[k]);
    }
    // A NaN (infinite coordinates) drops a limit: the test only gets looser.
    const __m256 tn = _mm256_max_ps(_mm256_max_ps(t1[0], t1[1]), _mm256_max_ps(t1[2], tnear));
    const __m256 tf = _mm256_min_ps(_mm256_min_ps(t2[0], t2[1]), t2[2]);
    const __m256 tfw = _mm256_min_ps(_mm256_mul_ps(tf, _mm256_set1_ps(kWiden)), farW);
    tin = tn;
    return _mm256_movemask_ps(_mm256_cmp_ps(tn, tfw, _CMP_LE_OQ));
}

// Nearest-child-first walk of an eight-wide tree. leaf(node, lane, far)
// tests the leaf in one lane and may lower far. The nearest hit child is
// walked next without a trip through the stack; the others wait on it,
// nearest on top.
template <class LeafFn>
ZQ_AVX2 inline void walk8(const BVH::QNode8* nodes, int depth, const WalkRay8& r8, float tnear, float& far,
                          LeafFn&& leaf) {
    const int need = 7 * depth + 8;
    int localNode[256];
    float localT[256];
    std::unique_ptr<int[]> heapNode;
    std::unique_ptr<float[]> heapT;
    int* stNode = localNode;
    float* stT = localT;
    if (need > 256) {
        heapNode.reset(new int[size_t(need)]);
        heapT.reset(new float[size_t(need)]);
        stNode = heapNode.get();
        stT = heapT.get();
    }
    const __m256 tnear8 = _mm256_set1_ps(tnear);
    float farW = widen(far);
    int sp = 0;
    int cur = 0;
    for (;;) {
        const BVH::QNode8& n = nodes[cur];
        __m256 tinV;
        const int mask = testBoxes8(n, r8, tnear8, _mm256_set1_ps(farW), tinV);
        int leaves = mask & n.leafMask;
        int inner = mask & n.innerMask;
        if (leaves) {
            do {
                const int lane = __builtin_ctz(unsigned(leaves));
                leaves &= leaves - 1;
                leaf(n, lane, far);
            } while (leaves);
            // A hit in a leaf may have brought the limit below some boxes.
            farW = widen(far);
            inner &= _mm256_movemask_ps(_mm256_cmp_ps(tinV, _mm256_set1_ps(farW), _CMP_LE_OQ));
        }
        if (inner) {
            const int a = __builtin_ctz(unsigned(inner));
            inner &= inner - 1;
            if (!inner) {
                cur = n.child[a];
                continue;
            }
            alignas(32) float tin[8];
            _mm256_store_ps(tin, tinV);
            const int b = __builtin_ctz(unsigned(inner));
            inner &= inner - 1;
            if (!inner) {
                // Two: the nearer next, the other waits.
                const bool bFirst = tin[b] < tin[a];
                const int nearL = bFirst ? b : a, farL = bFirst ? a : b;
                const char* c = reinterpret_cast<const char*>(nodes + n.child[farL]);
                _mm_prefetch(c, _MM_HINT_T0);
                _mm_prefetch(c + 64, _MM_HINT_T0);
                _mm_prefetch(c + 128, _MM_HINT_T0);
                _mm_prefetch(c + 192, _MM_HINT_T0);
                stNode[sp] = n.child[farL];
                stT[sp++] = tin[farL];
                cur = n.child[nearL];
                continue;
            }
            // More: pushed sorted, nearest on top, and popped.
            int ids[8];
            float ts[8];
            ids[0] = n.child[a];
            ts[0] = tin[a];
            int ni = 1;
            inner |= 1 << b;
            do {
                const int lane = __builtin_ctz(unsigned(inner));
                inner &= inner - 1;
                const float t = tin[lane];
                int j = ni++;
                while (j > 0 && ts[j - 1] < t) {
                    ids[j] = ids[j - 1];
                    ts[j] = ts[j - 1];
                    --j;
                }
                ids[j] = n.child[lane];
                ts[j] = t;
            } while (inner);
            for (int j = 0; j < ni - 1; ++j) {
                // All four lines of the child: its boxes, then its lanes and masks.
                const char* c = reinterpret_cast<const char*>(nodes + ids[j]);
                _mm_prefetch(c, _MM_HINT_T0);
                _mm_prefetch(c + 64, _MM_HINT_T0);
                _mm_prefetch(c + 128, _MM_HINT_T0);
                _mm_prefetch(c + 192, _MM_HINT_T0);
                stNode[sp] = ids[j];
                stT[sp++] = ts[j];
            }
            cur = ids[ni - 1];
            continue;
        }
        do {
            if (sp == 0) return;
            --sp;
        } while (stT[sp] > farW);
        cur = stNode[sp];
    }
}

// Eight triangles against one ray, the operations of testTriangles eight
// lanes wide. Out of line and compiled without fused multiply-add, so each
// lane rounds as intersectTriangle.
__attribute__((noinline, target("avx2"))) void testPacket8(const BVH::Unit& u, int packet, const float o[3],
                                                            const float d[3], float tnear, float& far, int& best) {
    const BVH::QLeaf8& q = u.qleaves8[size_t(packet)];
    const __m256 d0 = _mm256_set1_ps(d[0]), d1 = _mm256_set1_ps(d[1]), d2 = _mm256_set1_ps(d[2]);
    const __m256 a0 = _mm256_load_ps(q.a[0]), a1 = _mm256_load_ps(q.a[1]), a2 = _mm256_load_ps(q.a[2]);
    const __m256 b0 = _mm256_load_ps(q.b[0]), b1 = _mm256_load_ps(q.b[1]), b2 = _mm256_load_ps(q.b[2]);
    // n = a x b, as prepareTriangle computes it.
    const __m256 n0 = _mm256_sub_ps(_mm256_mul_ps(a1, b2), _mm256_mul_ps(a2, b1));
    const __m256 n1 = _mm256_sub_ps(_mm256_mul_ps(a2, b0), _mm256_mul_ps(a0, b2));
    const __m256 n2 = _mm256_sub_ps(_mm256_mul_ps(a0, b1), _mm256_mul_ps(a1, b0));
    const __m256 det = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n0, d0), _mm256_mul_ps(n1, d1)), _mm256_mul_ps(n2, d2));
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 ok = _mm256_cmp_ps(_mm256_and_ps(det, absMask), _mm256_set1_ps(1e-20f), _CMP_GE_OQ);
    if (!_mm256_movemask_ps(ok)) return;
    const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), det);
    const __m256 r0 = _mm256_sub_ps(_mm256_load_ps(q.p0[0]), _mm256_set1_ps(o[0]));
    const __m256 r1 = _mm256_sub_ps(_mm256_load_ps(q.p0[1]), _mm256_set1_ps(o[1]));
    const __m256 r2 = _mm256_sub_ps(_mm256_load_ps(q.p0[2]), _mm256_set1_ps(o[2]));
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
    const int hits = _mm256_movemask_ps(ok);
    if (!hits) return;
    alignas(32) float ts[8];
    _mm256_store_ps(ts, t);
    keepNearest<8>(u, packet, hits, ts, far, best);
}

ZQ_AVX2 void walkUnit8(const BVH::Unit& u, const float o[3], const float d[3], float tnear, float& far, int& bestPos,
                       int& bestRef) {
    WalkRay8 r8;
    prepareWalkRay8(r8, o, d, u.qextent);
    int best = -1;
    walk8(u.qnodes8.data(), u.qdepth, r8, tnear, far, [&](const BVH::QNode8& n, int lane, float& lfar) {
        testPacket8(u, ~n.child[lane], o, d, tnear, lfar, best);
    });
    if (best >= 0) {
        bestRef = best;
        bestPos = u.qleafStart[size_t(best / 8)] + best % 8;
    }
}

template <class LeafFn>
ZQ_AVX2 void walkInstances8(const BVH::QNode8* nodes, int depth, const float o[3], const float d[3], float extent,
                            float tnear, float& far, LeafFn&& leaf) {
    WalkRay8 r8;
    prepareWalkRay8(r8, o, d, extent);
    walk8(nodes, depth, r8, tnear, far, leaf);
}

#undef ZQ_AVX2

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

template <int W>
struct PacketOf {
    using type = BVH::QLeaf;
};
template <>
struct PacketOf<8> {
    using type = BVH::QLeaf8;
};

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

// The collapse of a unit's binary tree into the eight-wide tree, chosen by
// cost: for every inner node n and every lane budget j (1 to 8), the
// cheapest way to cover n's subtree with at most j lanes, each a leaf packet
// (at most eight triangles) or a wide node, where a lane costs the area of
// its box times the cost of what a ray entering it tests (a packet, or a
// node's boxes). Filled bottom up (children before parents), read top down.
struct Collapse {
    static constexpr float kNodeCost = 1.0f;
    static constexpr float kLeafCost = 1.5f;
    enum : uint8_t { kFewer = 0, kLeaf = 1, kNode = 2, kSplit = 2 };  // kSplit + k: k lanes to the left

    const BVH::Node* base = nullptr;
    float* cost = nullptr;     // 8 per node
    uint8_t* choice = nullptr;  // 8 per node
    uint8_t* split = nullptr;   // per node: lanes of its own wide node that go to the left child

    size_t at(const BVH::Node* n) const { return size_t(n - base); }

    // The costs of c for the budgets 1 to 8 (a binary leaf: its packet for any budget).
    const float* costs(const BVH::Node* c, float leafBuf[8]) const {
        if (c->left) return cost + 8 * at(c);
        const float leaf = kLeafCost * boxArea(c->min, c->max);
        for (int j = 0; j < 8; ++j) leafBuf[j] = leaf;
        return leafBuf;
    }

    // n: an inner node whose children are planned. The first cheapest
    // choice wins (NaN costs never do), without branches on the costs.
    void plan(const BVH::Node* n) {
        float lb[8], rb[8];
        const float* l = costs(n->left, lb);
        const float* r = costs(n->right, rb);
        const size_t i = at(n);
        const float area = boxArea(n->min, n->max);
        float nodeBest = INFINITY;
        int nodeK = 1;
        for (int k = 1; k < 8; ++k) {
            const float v = l[k - 1] + r[8 - k - 1];
            const bool better = v < nodeBest;
            nodeBest = better ? v : nodeBest;
            nodeK = better ? k : nodeK;
        }
        split[i] = uint8_t(nodeK);
        const float nodeCost = kNodeCost * area + nodeBest;
        float* d = cost + 8 * i;
        uint8_t* ch = choice + 8 * i;
        const float leafCost = kLeafCost * area;
        if (n->count <= 8 && !(nodeCost < leafCost)) {
            d[0] = leafCost, ch[0] = kLeaf;
        } else {
            d[0] = nodeCost, ch[0] = kNode;
        }
        for (int j = 2; j <= 8; ++j) {
            float best = d[j - 2];
            int c = kFewer;
            for (int k = 1; k < j; ++k) {
                const float v = l[k - 1] + r[j - k - 1];
                const bool better = v < best;
                best = better ? v : best;
                c = better ? kSplit + k : c;
            }
            d[j - 1] = best;
            ch[j - 1] = uint8_t(c);
        }
    }

    // The lanes that cover c within a budget of j.
    void collect(const BVH::Node* c, int j, const BVH::Node** cand, bool* leaf, int& m) const {
        for (;;) {
            if (!c->left) break;
            const uint8_t ch = choice[8 * at(c) + size_t(j - 1)];
            if (ch == kFewer) {
                --j;
                continue;
            }
            if (ch == kNode) {
                cand[m] = c;
                leaf[m++] = false;
                return;
            }
            if (ch == kLeaf) break;
            const int k = ch - kSplit;
            collect(c->left, k, cand, leaf, m);
            c = c->right;
            j -= k;
        }
        cand[m] = c;
        leaf[m++] = true;
    }

    // The lanes of the wide node made for n (n itself as a leaf lane when it
    // is a binary leaf: a unit of one triangle).
    int lanes(const BVH::Node* n, const BVH::Node** cand, bool* leaf) const {
        int m = 0;
        if (!n->left) {
            cand[0] = n;
            leaf[0] = true;
            return 1;
        }
        const int k = split[at(n)];
        collect(n->left, k, cand, leaf, m);
        collect(n->right, 8 - k, cand, leaf, m);
        return m;
    }
};

// Where the query copy of a subtree goes: preallocated node and packet arrays
// and the next free slot of each. With counting set nothing is written and
// only the slots are advanced.
// A W-wide tree's leaf packets hold W triangles.
template <class NodeT, int W>
struct QueryOut {
    const BVH::Unit* unit;  // null for the instance tree: its leaves are instances
    float pad;              // instance tree: margin for the rounding of the placed corners
    bool counting;
    NodeT* nodes;
    typename PacketOf<W>::type* packets;
    int* starts;
    int nextNode = 0;
    int nextPacket = 0;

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
template <class NodeT, int W>
int emitPacket(const BVH::Node* n, QueryOut<NodeT, W>& q) {
    const int id = q.nextPacket++;
    if (q.counting) return id;
    typename PacketOf<W>::type& p = q.packets[id];
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    const BVH::Unit& u = *q.unit;
    for (int k = 0; k < n->count; ++k)
        setPacketLane(p, k, prepareTriangle(u.data.data[u.index.data[n->start + k].index].triangle));
    q.starts[id] = n->start;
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
    setLane(q, lane, subVec(c->min, p), addVec(c->max, p), child);
}

// Writes the W-wide node for the binary subtree under n and, depth first, its
// children; returns the depth of the W-wide subtree.
template <int W, class NodeT>
int emitQuery(const BVH::Node* n, QueryOut<NodeT, W>& q) {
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

// The query copy of a binary tree, made in parallel: the top wide levels are
// laid out breadth first until enough subtrees wait, the subtrees are counted
// in parallel, given their slots, and written in parallel. The layout depends
// only on the tree, not on the thread count. Returns the depth of the copy.
template <int W, class NodeT>
int buildQueryCopy(const BVH::Node* root, const BVH::Unit* unit, float pad, BVH::QVec<NodeT>& nodes,
                   BVH::QVec<typename PacketOf<W>::type>* packets, BVH::QVec<int>* starts,
                   const Collapse* plan = nullptr) {
    struct Entry {
        const BVH::Node* node;
        int level;
        int child[W];  // entry of each inner lane, -1 for leaf and empty lanes
    };
    const int kWaiting = 512;
    const bool parallel = root->count >= kParallelMin;
    QueryOut<NodeT, W> top{unit, pad, true, nullptr, nullptr, nullptr};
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
        QueryOut<NodeT, W> c{unit, pad, true, nullptr, nullptr, nullptr};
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
    QueryOut<NodeT, W> out{unit, pad, false, nodes.data(), unit ? packets->data() : nullptr,
                           unit ? starts->data() : nullptr};
    out.plan = plan;
#pragma omp taskloop default(shared) grainsize(1) if (parallel)
    for (int t = 0; t < nt; ++t) {
        QueryOut<NodeT, W> w = out;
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
    return maxDepth;
}

// The largest coordinate magnitude of a box (0 when it is not finite).
float boxExtent(const BVH::Node& n) {
    const float e = std::max({std::fabs(n.min.x), std::fabs(n.min.y), std::fabs(n.min.z), std::fabs(n.max.x),
                              std::fabs(n.max.y), std::fabs(n.max.z)});
    return std::isfinite(e) ? e : 0.0f;
}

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

// Row-major 4 x 4 copy of a square matrix of size 3 or 4 (3 x 3 gains a zero
// translation); false for any other shape.
bool toMat4(const Mat& m, float out[16]) {
    if (m.count() == 0 || m.rows() != m.cols() || (m.rows() != 3 && m.rows() != 4)) return false;
    const int s = m.rows();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = (r < s && c < s) ? m(r, c) : (r == c ? 1.0f : 0.0f);
    return true;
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

}  // namespace

// ---------------------------------------------------------------- lifecycle

bool BVH::wideNodes = [] {
    __builtin_cpu_init();  // this initialiser may run before the library's own
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}();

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

// ---------------------------------------------------------------- building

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

inline void storeBox(__m128 lo, __m128 hi, Vec3& mn, Vec3& mx) {
    float l[4], h[4];
    _mm_storeu_ps(l, lo);
    _mm_storeu_ps(h, hi);
    mn = Vec3(l[0], l[1], l[2]);
    mx = Vec3(h[0], h[1], h[2]);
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

// Box of a range of records, with growBox's operations.
inline void recordBox(const BVH::IndexEx* r, int count, __m128& lo, __m128& hi) {
    for (int i = 0; i < count; ++i) {
        // Lane 3 (the next member) is ignored.
        lo = _mm_min_ps(_mm_loadu_ps(&r[i].min.x), lo);
        hi = _mm_max_ps(_mm_loadu_ps(&r[i].max.x), hi);
    }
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

// Scratch of a build: uninitialised, in storage that asks for huge pages.
template <class T>
struct Scratch {
    explicit Scratch(size_t n) : data(static_cast<T*>(BVH::bigAlloc(n * sizeof(T)))) {}
    ~Scratch() { std::free(data); }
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

// The tree of one unit. Node storage is laid out the same at any thread
// count: the root, the top levels in order, then each subtree below them in
// a range of its own. Every split depends only on the set of records it
// divides (ties between equal centres go by triangle number), so the tree is
// the same at any thread count.
void BVH::buildUnitTree(Unit& u) {
    const int n = u.index.count();
    const bool parallel = n >= kParallelMin;
    Scratch<IndexEx> bufA{size_t(n)}, bufB{parallel ? size_t(n) : 0};
    Scratch<uint64_t> keys{parallel ? size_t(n) : 0}, selected{parallel ? size_t(n) : 0};
    const size_t planned = wideNodes ? size_t(2 * n - 1) : 0;
    Scratch<float> planCost{8 * planned};
    Scratch<uint8_t> planChoice{8 * planned}, planSplit{planned};
    u.nodes.clearReserve(2 * n - 1);
    u.nodes.dims[0] = 2 * n - 1;
    adviseHuge(u.nodes.data, sizeof(Node) * size_t(2 * n - 1));
    Node* nodes = u.nodes.data;
    u.qmats.resize(size_t(n));
    u.qnodes.clear();
    u.qnodes8.clear();
    // One team for the whole build; its steps hand work out as tasks, so a
    // step waits only for its own pieces, never for a thread the system has
    // taken away to reach a barrier.
#pragma omp parallel if (parallel)
#pragma omp single
    {
        IndexEx* recs = bufA.data;
        constexpr int kBlock = 8192;
        const int nb = (n + kBlock - 1) / kBlock;
        std::vector<Vec3> blockMin(static_cast<size_t>(nb)), blockMax(static_cast<size_t>(nb));
#pragma omp taskloop default(shared) grainsize(1)
        for (int b = 0; b < nb; ++b) {
            Vec3 lo = emptyMin(), hi = emptyMax();
            for (int i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
                IndexEx& e = recs[i];
                makeRecord(e, u.index.data[i].index, u.data.data[u.index.data[i].index].triangle);
                growBox(lo, hi, e.min, e.max);
            }
            blockMin[size_t(b)] = lo;
            blockMax[size_t(b)] = hi;
        }
        Vec3 mn = emptyMin(), mx = emptyMax();
        for (int b = 0; b < nb; ++b) growBox(mn, mx, blockMin[size_t(b)], blockMax[size_t(b)]);
        setNode(nodes, 0, 0, n, mn, mx);

        int slot = 1;
        std::vector<int> roots{0};
        if (parallel) roots = splitTopLevels(nodes, slot, recs, bufB.data, keys.data, selected.data);
        // Subtrees below the top levels, each built whole by one thread.
        std::vector<int> first;
        for (int r : roots) {
            first.push_back(slot);
            slot += 2 * nodes[r].count - 2;
        }
        const int nr = int(roots.size());
#pragma omp taskloop default(shared) grainsize(1)
        for (int w = 0; w < nr; ++w) {
            std::vector<Node*> work;
            std::vector<uint64_t> k;
            std::vector<IndexEx> tmp;
            buildSubtreeAt(nodes, nodes + roots[size_t(w)], first[size_t(w)], recs, work, k, tmp);
        }
        // The collapse plan of the eight-wide copy: each subtree's nodes from
        // the last (children come after their parents), then the top levels.
        Collapse plan;
        if (wideNodes) {
            plan.base = nodes;
            plan.cost = planCost.data;
            plan.choice = planChoice.data;
            plan.split = planSplit.data;
#pragma omp taskloop default(shared) grainsize(1)
            for (int w = 0; w < nr; ++w) {
                const int begin = first[size_t(w)], end = begin + 2 * nodes[roots[size_t(w)]].count - 2;
                for (int i = end - 1; i >= begin; --i)
                    if (nodes[i].left) plan.plan(nodes + i);
            }
            for (int i = first.empty() ? 0 : first[0] - 1; i >= 0; --i)
                if (nodes[i].left) plan.plan(nodes + i);
        }
        // The index in leaf order and, for the query copy, the materials in leaf order.
#pragma omp taskloop default(shared) grainsize(1)
        for (int b = 0; b < nb; ++b) {
            for (int i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
                u.index.data[i].index = recs[i].index;
                u.qmats[size_t(i)] = u.data.data[recs[i].index].material;
            }
        }

        // Query copy: the wide tree with its leaf packets.
        u.qextent = boxExtent(nodes[0]);
        u.qleaves.clear();
        u.qleaves8.clear();
        if (wideNodes) {
            u.qdepth = buildQueryCopy<8>(nodes, &u, 0.0f, u.qnodes8, &u.qleaves8, &u.qleafStart, &plan);
        } else {
            u.qdepth = buildQueryCopy<4>(nodes, &u, 0.0f, u.qnodes, &u.qleaves, &u.qleafStart);
        }
    }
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
    if (wideNodes) {
        qdepth = buildQueryCopy<8>(nodes.data, nullptr, pad, qnodes8, static_cast<QVec<QLeaf8>*>(nullptr), nullptr);
    } else {
        qdepth = buildQueryCopy<4>(nodes.data, nullptr, pad, qnodes, static_cast<QVec<QLeaf>*>(nullptr), nullptr);
    }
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
        // Columns of the cofactor matrix: c1 x c2, c2 x c0, c0 x c1 of the pose's columns.
        const float* m = q.pose;
        const Vec3 c0(m[0], m[4], m[8]), c1(m[1], m[5], m[9]), c2(m[2], m[6], m[10]);
        const Vec3 k0 = crossVec(c1, c2), k1 = crossVec(c2, c0), k2 = crossVec(c0, c1);
        // The cofactor matrix is the determinant times the inverse transpose:
        // a mirroring pose (negative determinant) would turn normals inward,
        // so its sign is taken out.
        const float s = dotVec(c0, k0) < 0.0f ? -1.0f : 1.0f;
        const float cof[9] = {s * k0.x, s * k1.x, s * k2.x, s * k0.y, s * k1.y, s * k2.y, s * k0.z, s * k1.z, s * k2.z};
        std::memcpy(q.cof, cof, sizeof cof);
    }
}

// ---------------------------------------------------------------- queries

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

// The hit record of the nearest hit: the material of leaf position leaf,
// the world point, and the normal of the triangle in packet lane ref put
// through the instance's normal matrix.
void BVH::fillHit(Hit& hit, const Unit& unit, const QInst& inst, int leaf, int ref, const float point[3]) {
    hit.hit = true;
    hit.material = unit.qmats[size_t(leaf)];
    hit.point = Vec3(point[0], point[1], point[2]);
    // The local normal n = (p1 - p0) x (p2 - p0) (kept in a four-wide packet,
    // computed from the edges of an eight-wide one) through the sign-corrected cofactor matrix (the inverse transpose times |det|)
    // is the outward normal of the world triangle; its length goes with the
    // normalising.
    float ln[3];
    if (!unit.qleaves8.empty()) {
        const QLeaf8& pk = unit.qleaves8[size_t(ref / 8)];
        const int l = ref % 8;
        ln[0] = pk.a[1][l] * pk.b[2][l] - pk.a[2][l] * pk.b[1][l];
        ln[1] = pk.a[2][l] * pk.b[0][l] - pk.a[0][l] * pk.b[2][l];
        ln[2] = pk.a[0][l] * pk.b[1][l] - pk.a[1][l] * pk.b[0][l];
    } else {
        const QLeaf& pk = unit.qleaves[size_t(ref / 4)];
        for (int k = 0; k < 3; ++k) ln[k] = pk.n[k][ref % 4];
    }
    const float* c = inst.cof;
    const float w[3] = {c[0] * ln[0] + c[1] * ln[1] + c[2] * ln[2], c[3] * ln[0] + c[4] * ln[1] + c[5] * ln[2],
                        c[6] * ln[0] + c[7] * ln[1] + c[8] * ln[2]};
    const float len2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    if (len2 > 0.0f && std::isfinite(len2)) {
        const float s = 1.0f / std::sqrt(len2);
        hit.normal = Vec3(w[0] * s, w[1] * s, w[2] * s);
    } else {
        hit.normal = unitVec(Vec3(w[0], w[1], w[2]));
    }
}

bool BVH::intersect(Hit& hit, const VecPD3& ray, double tnear, double tfar) const {
    std::memset(static_cast<void*>(&hit), 0, sizeof hit);
    hit.computed = true;
    if (nodes.count() == 0 || (qnodes.empty() && qnodes8.empty())) return false;

    const float o[3] = {ray.org.x, ray.org.y, ray.org.z};
    const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};

    if (qinst.size() == 1 && qinst[0].identity && qinst[0].valid && !qinst[0].unit->qnodes8.empty()) {
        // One unit in place (a unit render): the steps of the general path
        // below without the transforms, which would give the same bits.
        const QInst& I = qinst[0];
        const float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (!(double(len2) > 1e-40)) return false;
        float far = float(tfar);
        int bestPos = INT_MAX, ref = 0;
        walkUnit8(*I.unit, o, d, float(tnear), far, bestPos, ref);
        if (bestPos == INT_MAX) return false;
        const float p[3] = {o[0] + d[0] * far, o[1] + d[1] * far, o[2] + d[2] * far};
        const double dx = double(p[0]) - o[0], dy = double(p[1]) - o[1], dz = double(p[2]) - o[2];
        const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(dist >= tnear && dist <= tfar)) return false;
        fillHit(hit, *I.unit, I, bestPos, ref, p);
        return true;
    }

    double bestDist = tfar;
    int bestInst = INT_MAX;
    const Unit* bestUnit = nullptr;
    int bestLeaf = 0, bestRef = 0;
    const QInst* bestQ = nullptr;
    float bestPoint[3] = {0, 0, 0};
    float worldFar = float(tfar);
    const float worldNear = float(tnear);

    auto instance = [&](int instPos, float& far) __attribute__((always_inline)) {
        const QInst& I = qinst[size_t(instPos)];
        if (!I.valid) return;
        // Ray into the unit's coordinates (a projective matrix divides by w
        // and corrects the linear part by the bottom row).
        // (The identity gives the same bits as the products it spares.)
        const float* m = I.inv;
        float lo[3], raw[3];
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
        if (!(double(len2) > 1e-40)) return;  // a direction of length 1e-20 or less hits nothing
        // Affine: the local direction is left unnormalised, so a step along
        // it spans exactly the world distance and the limits carry over.
        // Projective: normalised, with the limits scaled at the origin.
        float ld[3] = {raw[0], raw[1], raw[2]};
        float scale = 1.0f;
        if (!I.affine) {
            scale = std::sqrt(len2);
            for (float& c : ld) c /= scale;
        }
        const float localNear = float(double(worldNear) * scale);
        float localFar = float(bestDist * scale);
        const Unit& U = *I.unit;
        int bestPos = INT_MAX, ref = 0;
        if (!U.qnodes8.empty()) {
            walkUnit8(U, lo, ld, localNear, localFar, bestPos, ref);
        } else {
            WalkRay local;
            prepareWalkRay(local, lo, ld, U.qextent);
            walkUnit(U, local, localNear, localFar, bestPos, ref);
        }
        if (bestPos == INT_MAX) return;
        // World distance from the hit point in world coordinates, exact under
        // any scale.
        const float lp[3] = {lo[0] + ld[0] * localFar, lo[1] + ld[1] * localFar, lo[2] + ld[2] * localFar};
        float wp[3];
        if (I.identity) {
            for (int k = 0; k < 3; ++k) wp[k] = lp[k];
        } else if (I.affine) {
            affinePoint(I.poseCols, lp, wp);
        } else {
            mat4Point(I.pose, lp, wp);
        }
        const double dx = double(wp[0]) - o[0], dy = double(wp[1]) - o[1], dz = double(wp[2]) - o[2];
        const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(dist >= tnear && dist <= bestDist)) return;
        if (dist == bestDist && instPos > bestInst) return;
        bestDist = dist;
        bestInst = instPos;
        bestQ = &I;
        bestUnit = &U;
        bestLeaf = bestPos;
        bestRef = ref;
        std::memcpy(bestPoint, wp, sizeof wp);
        far = std::min(far, nextUp(float(dist)));
    };
    if (qinst.size() == 1) {
        // One instance (a unit render): its box holds the unit's, so the
        // unit walk alone decides.
        instance(0, worldFar);
    } else {
        // Out of line: the eight-wide walk that calls it may fuse multiply-adds.
        auto outOfLine = [&](int instPos, float& far) __attribute__((noinline)) { instance(instPos, far); };
        auto leaf = [&](const auto& node, int lane, float& far) { outOfLine(~node.child[lane], far); };
        if (!qnodes8.empty()) {
            walkInstances8(qnodes8.data(), qdepth, o, d, qextent, worldNear, worldFar, leaf);
        } else {
            WalkRay world;
            prepareWalkRay(world, o, d, qextent);
            walk(qnodes.data(), qdepth, world, worldNear, worldFar, leaf);
        }
    }

    if (!bestUnit) return false;
    fillHit(hit, *bestUnit, *bestQ, bestLeaf, bestRef, bestPoint);
    return true;
}

}  // namespace zq
