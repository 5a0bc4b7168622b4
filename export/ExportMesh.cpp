#include "export/ExportMesh.h"

#include <cmath>

#include "export/MeshWriter.h"
#include "zq/Mesh.h"
#include "zq/Weld.h"

bool validVoxelSize(double size) { return std::isfinite(size) && size > 0.0; }

zq::Col3 cornerColour(const zq::Mem1<zq::Col4>& colours, int corner) {
    const zq::Col4 c = corner < colours.count() ? colours.data[corner] : zq::Col4{255, 255, 255, 255};
    return {c.r, c.g, c.b};
}

ExportMesh::ExportMesh(Kind k, double s) : kind(k), voxelSize(s) {}

zq::Mem1<zq::Vec3> placedCorners(const zq::Mat& m, const zq::Mem1<zq::Mesh3>& triangles) {
    const int n = triangles.count();
    zq::Mem1<zq::Vec3> corners(3 * n);
    for (int t = 0; t < n; ++t)
        for (int k = 0; k < 3; ++k)
            corners.data[3 * t + k] = zq::mulMatVec(m.data, m.rows(), m.cols(), triangles.data[t].p[k]);
    return corners;
}

void ExportMesh::add(const zq::Mat& placement, const zq::Mem1<zq::Mesh3>& local, const zq::Mem1<zq::Col4>& cornerColours) {
    const int n = local.count();
    const zq::Mem1<zq::Vec3> corners = placedCorners(placement, local);
    if (kind == Stl) {
        zq::Mesh3* out = triangles.extend(n);
        for (int t = 0; t < n; ++t) {
            const zq::Mesh3 placed = {{corners.data[3 * t], corners.data[3 * t + 1], corners.data[3 * t + 2]}};
            out[t] = zq::scaleMesh3(placed, voxelSize);
        }
        return;
    }
    zq::Mem1<zq::Vec3> unique;
    zq::Mem1<int> map;
    zq::weldVerticesKd(unique, map, corners);

    const int offset = vertices.count();
    zq::Vec3* v = vertices.extend(unique.count());
    for (int i = 0; i < unique.count(); ++i) v[i] = zq::scaleVec(unique.data[i], voxelSize);
    int* k = indices.extend(map.count());
    for (int i = 0; i < map.count(); ++i) k[i] = map.data[i] + offset;
    zq::Col3* c = faceColours.extend(n);
    for (int t = 0; t < n; ++t) c[t] = cornerColour(cornerColours, 3 * t);
}

bool ExportMesh::write(const char* path) const {
    if (kind == Stl) return writeStl(path, triangles);
    return writePly(path, vertices, indices, faceColours);
}
