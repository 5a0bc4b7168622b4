/*
 * Helpers for mesh export that check sizes, compute facet normals, pick corner colours and place
 * triangle corners.
 */
#include "export/ExportMesh.h"

#include <cmath>

#include "zq/Mesh.h"

bool validVoxelSize(double size) { return std::isfinite(size) && size > 0.0; }

zq::Vec3 facetNormal(const zq::Mesh3& t) {
    // Double precision keeps the products of very large or very small edges from overflowing or
    // vanishing.
    const double a[3] = {double(t.p[1].x) - t.p[0].x, double(t.p[1].y) - t.p[0].y, double(t.p[1].z) - t.p[0].z};
    const double b[3] = {double(t.p[2].x) - t.p[0].x, double(t.p[2].y) - t.p[0].y, double(t.p[2].z) - t.p[0].z};
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The negated test catches NaN as well as zero, so a degenerate triangle gets a zero normal.
    if (!(length > 0.0) || !std::isfinite(length)) return zq::Vec3(0.0, 0.0, 0.0);
    // Where the single-precision normal neither overflows nor underflows
    // (its squared length a normal float), it is the one written, bit for bit.
    if (length > 1.1e-19 && length < 1.8e19) return zq::triangleNormal(t);
    return zq::Vec3(n[0] / length, n[1] / length, n[2] / length);
}

zq::Col3 cornerColour(const zq::Mem1<zq::Col4>& colours, int corner) {
    // Corners beyond the colour list are white; alpha is dropped.
    const zq::Col4 c = corner < colours.count() ? colours.data[corner] : zq::Col4{255, 255, 255, 255};
    return {c.r, c.g, c.b};
}

zq::Mem1<zq::Vec3> placedCorners(const zq::Mat& m, const zq::Mem1<zq::Mesh3>& triangles) {
    const int n = triangles.count();
    // Corner k of triangle t lands at 3 * t + k, the order gatherMesh counts on.
    zq::Mem1<zq::Vec3> corners(3 * n);
    for (int t = 0; t < n; ++t)
        for (int k = 0; k < 3; ++k)
            corners.data[3 * t + k] = zq::mulMatVec(m.data, m.rows(), m.cols(), triangles.data[t].p[k]);
    return corners;
}
