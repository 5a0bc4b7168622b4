/*
 * Collects placed, welded triangles into one indexed list with a colour per face and hands it to
 * the PLY writer.
 */
#include "export/PlyMesh.h"

#include "export/MeshWriter.h"
#include "export/StageExport.h"
#include "export/UnitExport.h"
#include "zq/Weld.h"

const ExportFormat kExportPly = {
    "ply", {"save ply", "/model.ply", "*.ply", "ply format", "ply"}, writeMergedAs<PlyMesh>, writeLayoutsAs<PlyMesh>,
    kSizeInMillimetres, false, nullptr, kSixDecimals, false,
};

void PlyMesh::add(const zq::Mat& placement, const zq::Mem1<zq::Mesh3>& local, const zq::Mem1<zq::Col4>& cornerColours) {
    const int n = local.count();
    const zq::Mem1<zq::Vec3> corners = placedCorners(placement, local);
    zq::Mem1<zq::Vec3> unique;
    zq::Mem1<int> map;
    zq::weldVerticesKd(unique, map, corners);

    // The welded indices count from 0 within this call, so the old vertex count must be read
    // before extend() grows the list: with 8 vertices present, local index 2 becomes 10.
    const int offset = vertices.count();
    zq::Vec3* v = vertices.extend(unique.count());
    for (int i = 0; i < unique.count(); ++i) v[i] = zq::scaleVec(unique.data[i], voxelSize);
    int* k = indices.extend(map.count());
    for (int i = 0; i < map.count(); ++i) k[i] = map.data[i] + offset;
    zq::Col3* c = faceColours.extend(n);
    for (int t = 0; t < n; ++t) c[t] = cornerColour(cornerColours, 3 * t);
}

zq::WriteResult PlyMesh::write(const char* path) const { return writePly(path, vertices, indices, faceColours); }
