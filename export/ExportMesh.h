// ExportMesh.h - what a plain mesh export (PLY, STL) gathers before it
// writes, and the helpers every mesh export shares.
//
// The unit and stage exports hand a mesh their triangles part by part: each
// add() brings triangles in voxel units, the matrix that places them and the
// colours of their corners (three per triangle, as a layer's display mesh
// keeps them). What a format keeps of them and how it writes them is its
// own: each format is a class derived from ExportMesh in its own file, next
// to its row of the format table (PlyMesh.h, StlMesh.h), and its unit and
// stage writers are writeMergedAs<Mesh> and writeLayoutsAs<Mesh>
// (UnitExport.h, StageExport.h).
#pragma once

#include "zq/Mat.h"
#include "zq/Mem.h"
#include "zq/WriteResult.h"

class ExportMesh {
public:
    explicit ExportMesh(double size) : voxelSize(size) {}
    virtual ~ExportMesh() = default;

    // One part: triangles in voxel units, the matrix that places them, the
    // colours of their corners.
    virtual void add(const zq::Mat& placement, const zq::Mem1<zq::Mesh3>& triangles,
                     const zq::Mem1<zq::Col4>& cornerColours) = 0;
    // The file of everything added; false, with why, when it was not
    // written whole.
    virtual zq::WriteResult write(const char* path) const = 0;

protected:
    double voxelSize;  // the length of one voxel edge in the file
};

// The corners of the triangles put through m (zq::mulMatVec, as
// zq::transformMesh places them), triangle after triangle, as one list.
zq::Mem1<zq::Vec3> placedCorners(const zq::Mat& m, const zq::Mem1<zq::Mesh3>& triangles);

// A voxel size an export may take: finite and above zero (how large or
// small it may be depends on the document and the format: FiniteExport.h).
bool validVoxelSize(double size);

// The unit normal of the triangle's winding (zero for a degenerate one),
// computed in double precision: any triangle of finite single-precision
// corners has one, however large or small.
zq::Vec3 facetNormal(const zq::Mesh3& t);

// The colour of corner c of a display mesh, without its alpha; white where
// the mesh keeps no colour for that corner.
zq::Col3 cornerColour(const zq::Mem1<zq::Col4>& colours, int corner);
