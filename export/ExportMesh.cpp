#include "export/ExportMesh.h"

#include <cmath>

#include "zq/Mesh.h"

bool validVoxelSize(double size) { return std::isfinite(size) && size > 0.0; }

zq::Col3 cornerColour(const zq::Mem1<zq::Col4>& colours, int corner) {
    const zq::Col4 c = corner < colours.count() ? colours.data[corner] : zq::Col4{255, 255, 255, 255};
    return {c.r, c.g, c.b};
}

zq::Mem1<zq::Vec3> placedCorners(const zq::Mat& m, const zq::Mem1<zq::Mesh3>& triangles) {
    const int n = triangles.count();
    zq::Mem1<zq::Vec3> corners(3 * n);
    for (int t = 0; t < n; ++t)
        for (int k = 0; k < 3; ++k)
            corners.data[3 * t + k] = zq::mulMatVec(m.data, m.rows(), m.cols(), triangles.data[t].p[k]);
    return corners;
}
