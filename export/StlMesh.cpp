/*
 * Gathers the triangles of an STL export: each added part is placed, scaled and appended to one
 * list, which write hands whole to writeStl.
 */
#include "export/StlMesh.h"

#include "export/MeshWriter.h"
#include "export/StageExport.h"
#include "export/UnitExport.h"
#include "zq/Mesh.h"

const ExportFormat kExportStl = {
    "stl", {"save stl", "/model.stl", "*.stl", "stl format", "stl"}, writeMergedAs<StlMesh>, writeLayoutsAs<StlMesh>,
    kSizeInMillimetres, false, nullptr, kSingleNormal, false,
};

void StlMesh::add(const zq::Mat& placement, const zq::Mem1<zq::Mesh3>& local, const zq::Mem1<zq::Col4>&) {
    const int n = local.count();
    const zq::Mem1<zq::Vec3> corners = placedCorners(placement, local);
    zq::Mesh3* out = triangles.extend(n);
    for (int t = 0; t < n; ++t) {
        // Corners come three per triangle in order, so triangle 2 takes corners 6, 7 and 8.
        const zq::Mesh3 placed = {{corners.data[3 * t], corners.data[3 * t + 1], corners.data[3 * t + 2]}};
        out[t] = zq::scaleMesh3(placed, voxelSize);
    }
}

zq::WriteResult StlMesh::write(const char* path) const { return writeStl(path, triangles); }
