// Mesh.h - helpers on triangle lists: normals, transforms, the icosphere of
// gizmo handles and markers, and the index offset of the exporters.
//
// Triangles wind counter-clockwise seen from their front side; the normal of
// such a triangle points toward the viewer.
#pragma once

#include "zq/Mat.h"
#include "zq/Mem.h"

namespace zq {

// unitVec((p1 - p0) x (p2 - p0)); (0, 0, 0) for a degenerate triangle.
Vec3 triangleNormal(const Mesh3& t);
// Every corner through m (3x3, 3x4 or 4x4; any other shape gives zero corners).
Mem1<Mesh3> transformMesh(const Mat& m, const Mem1<Mesh3>& tris);
// All nine coordinates times s (in double, rounded to float).
Mesh3 scaleMesh3(const Mesh3& t, double s);
// src's shape with k added to every element.
Mem1<int> addScalar(const Mem<int>& src, const int& k);

// Triangle i (0 <= i < 20 * 4^level) of the unit icosphere subdivided level
// times: i / 4^level picks the icosahedron face, the base-4 digits below it
// pick a child at each subdivision, coarsest first. Winding is outward.
Mesh3 icoSphereTriangle(int level, int i);
// The 20 * 4^level triangles of the icosphere of the given radius, in index order.
Mem1<Mesh3> makeSphere(double radius, int level);

}  // namespace zq
