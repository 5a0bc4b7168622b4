// PlyMesh.h - the PLY format of the exports: its row of the format table and
// the lists a PLY export gathers before writePly (MeshWriter.h) writes them.
//
// The corners of one add() call are welded (points within 1e-4 voxel edges
// become one vertex, zq::weldVerticesKd) and only then scaled by the voxel
// size, so a small voxel size never merges distinct corners; vertices of
// different add() calls are never merged. Each face takes the colour of its
// first corner.
#pragma once

#include "export/ExportFormat.h"
#include "export/ExportMesh.h"

class PlyMesh : public ExportMesh {
public:
    zq::Mem1<zq::Vec3> vertices;     // welded and scaled
    zq::Mem1<int> indices;           // three per face
    zq::Mem1<zq::Col3> faceColours;  // one per face

    explicit PlyMesh(double size) : ExportMesh(size) {}
    void add(const zq::Mat& placement, const zq::Mem1<zq::Mesh3>& triangles,
             const zq::Mem1<zq::Col4>& cornerColours) override;
    zq::WriteResult write(const char* path) const override;
};

// "ply": units (their merged model) and stages, sizes in millimetres.
extern const ExportFormat kExportPly;
