// StlMesh.h - the STL format of the exports: its row of the format table and
// the triangles an STL export gathers before writeStl (MeshWriter.h) writes
// them: every added triangle placed and scaled by the voxel size, as it is.
#pragma once

#include "export/ExportFormat.h"
#include "export/ExportMesh.h"

class StlMesh : public ExportMesh {
public:
    zq::Mem1<zq::Mesh3> triangles;  // placed and scaled, unwelded

    explicit StlMesh(double size) : ExportMesh(size) {}
    void add(const zq::Mat& placement, const zq::Mem1<zq::Mesh3>& triangles,
             const zq::Mem1<zq::Col4>& cornerColours) override;
    zq::WriteResult write(const char* path) const override;
};

// "stl": units (their merged model) and stages, sizes in millimetres.
extern const ExportFormat kExportStl;
