// ExportMesh.h - the lists a PLY or STL export gathers before it writes.
//
// Triangles arrive in voxel units with the matrix that places them and the
// colours of their corners (three per triangle, as a layer's display mesh
// keeps them). For
// STL they are scaled by the voxel size and kept as they are. For PLY the
// corners of one add() call are welded (points within 1e-4 voxel edges become
// one vertex) and only then scaled, so a small voxel size never merges
// distinct corners; each face takes the colour of its first corner. Vertices
// of different add() calls are never merged.
#pragma once

#include "zq/Mat.h"
#include "zq/Mem.h"

class ExportMesh {
public:
    enum Kind { Ply, Stl };

    Kind kind;                         // the lists gathered: welded (PLY) or plain triangles (STL)
    double voxelSize;                  // the length of one voxel edge in the file
    zq::Mem1<zq::Vec3> vertices;       // PLY: welded and scaled
    zq::Mem1<int> indices;             // PLY: three per face
    zq::Mem1<zq::Col3> faceColours;    // PLY: one per face
    zq::Mem1<zq::Mesh3> triangles;     // STL: scaled, unwelded

    ExportMesh(Kind kind, double voxelSize);

    void add(const zq::Mat& placement, const zq::Mem1<zq::Mesh3>& triangles, const zq::Mem1<zq::Col4>& cornerColours);
    // writePly or writeStl with the gathered lists.
    bool write(const char* path) const;
};

// The corners of the triangles put through m (zq::mulMatVec, as
// zq::transformMesh places them), triangle after triangle, as one list.
zq::Mem1<zq::Vec3> placedCorners(const zq::Mat& m, const zq::Mem1<zq::Mesh3>& triangles);

// A voxel size an export accepts: finite and above zero (how large it may
// be depends on the document: FiniteExport.h).
bool validVoxelSize(double size);

// The colour of corner c of a display mesh, without its alpha; white where
// the mesh keeps no colour for that corner.
zq::Col3 cornerColour(const zq::Mem1<zq::Col4>& colours, int corner);
