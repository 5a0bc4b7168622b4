/*
 * Checks triangle normals, matrix transforms, scaling, scalar addition and the subdivided
 * icosahedron sphere. Inputs are built from literal corners, and results are mostly compared with
 * zero tolerance, so rounding steps matter as much as formulas. The sphere is examined from two
 * sides: whole meshes for radius, outward winding and closedness, and single triangles for the
 * numbering that ties a child to its parent face. The last test joins the two by matching an entry
 * of the whole mesh with a triangle computed on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "zq/Mesh.h"

namespace {

using zq::Mesh3;
using zq::Vec3;

Mesh3 tri(Vec3 a, Vec3 b, Vec3 c) { return Mesh3{{a, b, c}}; }

// With the default tolerance of 0 a component passes only when it equals the expected value
// exactly; a NaN fails at any tolerance.
void expectVec(const Vec3& v, float x, float y, float z, float tol = 0) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(MeshTest, TriangleNormal) {
    expectVec(zq::triangleNormal(tri(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0))), 0, 0, 1);
    // Swapping the last two corners reverses the winding and with it the sign of the normal.
    expectVec(zq::triangleNormal(tri(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 0))), 0, 0, -1);
    // The edges (0, 0, 3) and (0, 2, 0) have the cross product (-6, 0, 0), so this also needs the
    // division by its length.
    expectVec(zq::triangleNormal(tri(Vec3(0, 0, 0), Vec3(0, 0, 3), Vec3(0, 2, 0))), -1, 0, 0);
    // Degenerate: collinear and coincident corners.
    expectVec(zq::triangleNormal(tri(Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2))), 0, 0, 0);
    expectVec(zq::triangleNormal(tri(Vec3(1, 2, 3), Vec3(1, 2, 3), Vec3(1, 2, 3))), 0, 0, 0);
}

TEST(MeshTest, TransformMesh) {
    zq::Mem1<Mesh3> tris(2);
    tris.data[0] = tri(Vec3(1, 2, 3), Vec3(-1, 0, 4), Vec3(0, 0, 0));
    tris.data[1] = tri(Vec3(5, 6, 7), Vec3(0.5, 0.25, 1), Vec3(-3, 2, 1));

    const zq::Mem1<Mesh3> same = zq::transformMesh(zq::eyeMat(4, 4), tris);
    ASSERT_EQ(same.count(), 2);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            expectVec(same.data[i].p[k], tris.data[i].p[k].x, tris.data[i].p[k].y, tris.data[i].p[k].z);

    // Three rows are enough: column 3 holds the translation, and -3 + 10 gives the 7 expected
    // below.
    zq::Mat shift = zq::eyeMat(3, 4);
    shift(0, 3) = 10;
    const zq::Mem1<Mesh3> moved = zq::transformMesh(shift, tris);
    expectVec(moved.data[1].p[2], 7, 2, 1);
    expectVec(tris.data[1].p[2], -3, 2, 1);  // input untouched

    // A 2 x 2 matrix does not stop the call: the triangle count is kept and each corner comes out
    // as zero.
    const zq::Mem1<Mesh3> flat = zq::transformMesh(zq::eyeMat(2, 2), tris);
    ASSERT_EQ(flat.count(), 2);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) expectVec(flat.data[i].p[k], 0, 0, 0);

    EXPECT_EQ(zq::transformMesh(shift, zq::Mem1<Mesh3>()).count(), 0);
}

TEST(MeshTest, ScaleMeshAndAddScalar) {
    const Mesh3 t = zq::scaleMesh3(tri(Vec3(1, 2, 3), Vec3(0.1, 0, -1), Vec3(4, 5, 6)), 0.5);
    expectVec(t.p[0], 0.5f, 1, 1.5f);
    // 0.1 is narrowed to float first, multiplied in double and narrowed again; the expected value
    // repeats these steps because the comparison is exact.
    expectVec(t.p[1], float(double(0.1f) * 0.5), 0, -0.5f);
    expectVec(t.p[2], 2, 2.5f, 3);

    // Nineteen is one step of sixteen plus three left over, so the remainder is checked too. Each
    // result is i * 3 - 5 + 7, that is i * 3 + 2.
    zq::Mem1<int> list(19);
    for (int i = 0; i < 19; ++i) list.data[i] = i * 3 - 5;  // longer than one step of sixteen
    const zq::Mem1<int> r = zq::addScalar(list, 7);
    ASSERT_EQ(r.count(), 19);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(r.data[i], i * 3 + 2);
    EXPECT_EQ(zq::addScalar(zq::Mem1<int>(), 7).count(), 0);

    zq::Mem2<int> grid(3, 2);
    for (int i = 0; i < 6; ++i) grid.data[i] = i;
    // The two-dimensional shape 3 x 2 has to survive in the result; the last element goes from 5
    // to 4.
    const zq::Mem1<int> g = zq::addScalar(grid, -1);
    EXPECT_EQ(g.ndim, 2);
    EXPECT_EQ(g.dims[0], 3);
    EXPECT_EQ(g.dims[1], 2);
    EXPECT_EQ(g.data[5], 4);
}

TEST(MeshTest, SphereCountsRadiusAndOutwardWinding) {
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        const double radius = 1.7;
        const zq::Mem1<Mesh3> s = zq::makeSphere(radius, level);
        // Each level splits a triangle into four, giving 20, 80 and 320.
        ASSERT_EQ(s.count(), 20 * (1 << (2 * level)));
        for (int i = 0; i < s.count(); ++i) {
            // The corner sum points from the origin through the triangle's centroid, so a positive
            // dot product with the normal means that the winding faces outward.
            Vec3 c(0, 0, 0);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(zq::normVec(s.data[i].p[k]), radius, 1e-5);
                c = zq::addVec(c, s.data[i].p[k]);
            }
            const Vec3 n = zq::triangleNormal(s.data[i]);
            EXPECT_NEAR(zq::normVec(n), 1, 1e-5);
            EXPECT_GT(zq::dotVec(n, c), 0) << "triangle " << i;
        }
    }
}

TEST(MeshTest, SphereIsClosed) {
    // Every edge of a closed, consistently wound surface is used once in each direction.
    const zq::Mem1<Mesh3> s = zq::makeSphere(1, 2);
    // Keys are exact coordinates, so neighbouring triangles must produce identical floats for a
    // shared corner. Level 2 has 320 triangles and needs 960 distinct directed edges; an edge used
    // twice in one direction would lower that number.
    std::map<std::tuple<float, float, float, float, float, float>, int> edges;
    for (int i = 0; i < s.count(); ++i)
        for (int k = 0; k < 3; ++k) {
            const Vec3 a = s.data[i].p[k], b = s.data[i].p[(k + 1) % 3];
            ++edges[{a.x, a.y, a.z, b.x, b.y, b.z}];
        }
    ASSERT_EQ(edges.size(), size_t(3 * s.count()));
    for (const auto& [e, n] : edges) {
        const auto [ax, ay, az, bx, by, bz] = e;
        EXPECT_EQ(n, 1);
        EXPECT_EQ(edges.count({bx, by, bz, ax, ay, az}), 1u);
    }
}

TEST(MeshTest, IcosphereFacesAndChildren) {
    // The first face: vertices 0, 2 and 8 of the base list, (0, -1, -phi),
    // (0, 1, -phi), (-phi, 0, -1), normalised and wound outward.
    const double phi = (double(float(std::sqrt(5.0))) + 1) / 2;
    // About 0.526 and 0.851, the two nonzero coordinates of a normalised vertex.
    const float a = float(1 / std::sqrt(1 + phi * phi)), b = float(phi / std::sqrt(1 + phi * phi));
    const Mesh3 f0 = zq::icoSphereTriangle(0, 0);
    // Outward winding puts the corners in the order 0, 8, 2 of the vertices named above.
    expectVec(f0.p[0], 0, -a, -b, 1e-6f);
    expectVec(f0.p[1], -b, 0, -a, 1e-6f);
    expectVec(f0.p[2], 0, a, -b, 1e-6f);

    // Level 1, triangle 4 is the centre child of base face 1: its corners are
    // the normalised edge midpoints of that face.
    const Mesh3 f1 = zq::icoSphereTriangle(0, 1);
    // Index 4 is 4 * 1 + 0, child 0 of face 1.
    const Mesh3 centre = zq::icoSphereTriangle(1, 4);
    const Vec3 m01 = zq::unitVec(zq::addVec(f1.p[0], f1.p[1]));
    const Vec3 m12 = zq::unitVec(zq::addVec(f1.p[1], f1.p[2]));
    const Vec3 m20 = zq::unitVec(zq::addVec(f1.p[2], f1.p[0]));
    expectVec(centre.p[0], m01.x, m01.y, m01.z);
    expectVec(centre.p[1], m12.x, m12.y, m12.z);
    expectVec(centre.p[2], m20.x, m20.y, m20.z);
    // Child 2 of face 1 keeps the face's corner 1 first.
    const Mesh3 corner = zq::icoSphereTriangle(1, 6);
    expectVec(corner.p[0], f1.p[1].x, f1.p[1].y, f1.p[1].z);
    expectVec(corner.p[1], m12.x, m12.y, m12.z);
    expectVec(corner.p[2], m01.x, m01.y, m01.z);
    // Level 2 digits go coarsest first: 16 * 1 + 4 * 3 + 0 is the centre child
    // of child 3 of face 1.
    const Mesh3 deep = zq::icoSphereTriangle(2, 28);
    // Index 7 is 4 * 1 + 3, the parent of triangle 28 one level down.
    const Mesh3 c3 = zq::icoSphereTriangle(1, 7);
    const Vec3 d01 = zq::unitVec(zq::addVec(c3.p[0], c3.p[1]));
    expectVec(deep.p[0], d01.x, d01.y, d01.z);

    // makeSphere lists the triangles in index order, scaled.
    const zq::Mem1<Mesh3> s = zq::makeSphere(2, 1);
    // Index 37 is 4 * 9 + 1, so this entry lies well past the first face.
    const Mesh3 want = zq::scaleMesh3(zq::icoSphereTriangle(1, 37), 2);
    for (int k = 0; k < 3; ++k) expectVec(s.data[37].p[k], want.p[k].x, want.p[k].y, want.p[k].z);
}

}  // namespace
