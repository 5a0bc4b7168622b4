// BvhGeometry.h - box and triangle arithmetic shared by the tree's build, its
// wide query copy and its walks: empty boxes and their growth, surface area
// and extent, and the triangle prepared for the ray test with the test itself
// (one place, so that every path rounds the same).
#pragma once

#include <algorithm>
#include <cmath>

#include "render/BVH.h"
#include "zq/Vec.h"

namespace zq::bvh {

constexpr float kBig = 1e20f;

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

// A box held in the first three lanes of two vectors, as Vec3 corners.
inline void storeBox(__m128 lo, __m128 hi, Vec3& mn, Vec3& mx) {
    float l[4], h[4];
    _mm_storeu_ps(l, lo);
    _mm_storeu_ps(h, hi);
    mn = Vec3(l[0], l[1], l[2]);
    mx = Vec3(h[0], h[1], h[2]);
}

// Box of a range of records, with growBox's operations.
inline void recordBox(const BVH::IndexEx* r, int count, __m128& lo, __m128& hi) {
    for (int i = 0; i < count; ++i) {
        // Lane 3 (the next member) is ignored.
        lo = _mm_min_ps(_mm_loadu_ps(&r[i].min.x), lo);
        hi = _mm_max_ps(_mm_loadu_ps(&r[i].max.x), hi);
    }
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

// The largest coordinate magnitude of a box (0 when it is not finite).
inline float boxExtent(const BVH::Node& n) {
    const float e = std::max({std::fabs(n.min.x), std::fabs(n.min.y), std::fabs(n.min.z), std::fabs(n.max.x),
                              std::fabs(n.max.y), std::fabs(n.max.z)});
    return std::isfinite(e) ? e : 0.0f;
}

}  // namespace zq::bvh
