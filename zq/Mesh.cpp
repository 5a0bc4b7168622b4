// Mesh.cpp - triangle helpers and the icosphere.
#include "zq/Mesh.h"

#include <cmath>

namespace zq {

Vec3 triangleNormal(const Mesh3& t) { return unitVec(crossVec(subVec(t.p[1], t.p[0]), subVec(t.p[2], t.p[0]))); }

Mem1<Mesh3> transformMesh(const Mat& m, const Mem1<Mesh3>& tris) {
    const int n = tris.count();
    Mem1<Mesh3> out(n);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) out.data[i].p[k] = mulMatVec(m.data, m.rows(), m.cols(), tris.data[i].p[k]);
    return out;
}

Mesh3 scaleMesh3(const Mesh3& t, double s) {
    Mesh3 r;
    for (int k = 0; k < 3; ++k) r.p[k] = scaleVec(t.p[k], s);
    return r;
}

Mem1<int> addScalar(const Mem<int>& src, const int& k) {
    Mem1<int> out;
    // Passes all extents on, so a two-dimensional index list stays two-dimensional even though the
    // result is a Mem1.
    out.resize(src.ndim, src.dims, nullptr);
    const int add = k;
    const int n = src.count();
    for (int i = 0; i < n; ++i) out.data[i] = src.data[i] + add;
    return out;
}

namespace {

// The 20 outward-wound faces of the icosahedron inscribed in the unit sphere.
struct IcoFaces {
    Mesh3 face[20];

    // The 12 corners are the cyclic shifts of (0, ±1, ±phi), left unnormalised for the adjacency
    // test. The loops visit each triple once with a < b < c, and that order fixes the face
    // numbers.
    IcoFaces() {
        const double phi = (double(float(std::sqrt(5.0))) + 1.0) / 2.0;
        Vec3 v[12];
        int nv = 0;
        for (int c = 0; c < 3; ++c) {
            for (int s = -1; s <= 1; s += 2) {
                const double a[3] = {0.0, double(s), -phi};
                const double b[3] = {0.0, double(s), phi};
                v[nv++] = Vec3(a[c], a[(c + 1) % 3], a[(c + 2) % 3]);
                v[nv++] = Vec3(b[c], b[(c + 1) % 3], b[(c + 2) % 3]);
            }
        }
        // Adjacent vertices are those whose dot product is phi.
        const auto dot = [](const Vec3& p, const Vec3& q) { return p.x * q.x + p.y * q.y + p.z * q.z; };
        // Neighbours (0, 1, phi) and (0, -1, phi) give phi * phi - 1 = phi. Other pairs of
        // distinct corners give about -1.618 or -3.618, so the tolerance only has to absorb
        // rounding.
        const auto adjacent = [&](int i, int j) { return std::fabs(double(dot(v[i], v[j])) - phi) < 0.001; };
        int nf = 0;
        for (int a = 0; a < 12; ++a)
            for (int b = a + 1; b < 12; ++b)
                for (int c = b + 1; c < 12; ++c) {
                    if (nf >= 20 || !adjacent(a, b) || !adjacent(b, c) || !adjacent(a, c)) continue;
                    Mesh3& f = face[nf++];
                    f.p[0] = unitVec(v[a]);
                    f.p[1] = unitVec(v[b]);
                    f.p[2] = unitVec(v[c]);
                    const Vec3 centre = scaleVec(addVec(addVec(f.p[0], f.p[1]), f.p[2]), 1.0 / 3.0);
                    // The origin is inside the solid, so an outward normal points the same way as
                    // the centre; swapping two corners reverses the winding.
                    if (dotVec(centre, triangleNormal(f)) < 0) {
                        const Vec3 t = f.p[1];
                        f.p[1] = f.p[2];
                        f.p[2] = t;
                    }
                }
    }
};

const IcoFaces& icoFaces() {
    static const IcoFaces faces;
    return faces;
}

}  // namespace

// Level 2, i = 37: g is 16, so face 2 with r = 5; then child 5 / 4 = 1 with r = 1, then child 1 /
// 1 = 1.
Mesh3 icoSphereTriangle(int level, int i) {
    int g = 1;
    for (int l = 0; l < level; ++l) g *= 4;
    Mesh3 t = icoFaces().face[i / g];
    int r = i % g;
    for (int l = 0; l < level; ++l) {
        const Vec3 p0 = t.p[0], p1 = t.p[1], p2 = t.p[2];
        const Vec3 m01 = unitVec(addVec(p0, p1));
        const Vec3 m12 = unitVec(addVec(p1, p2));
        const Vec3 m20 = unitVec(addVec(p2, p0));
        // Child 0 is the middle triangle, the others keep one parent corner each. All four list
        // their corners in the parent's winding, which keeps every level outward.
        const Mesh3 child[4] = {{{m01, m12, m20}}, {{p0, m01, m20}}, {{p1, m12, m01}}, {{p2, m20, m12}}};
        g /= 4;
        t = child[r / g];
        r %= g;
    }
    return t;
}

Mem1<Mesh3> makeSphere(double radius, int level) {
    Mem1<Mesh3> out;
    if (level < 0) return out;
    int n = 20;
    // Level 2 gives 320 triangles. The count must fit an int, which rules out level 14 and above.
    for (int l = 0; l < level; ++l) n *= 4;
    for (int i = 0; i < n; ++i) {
        const Mesh3 t = scaleMesh3(icoSphereTriangle(level, i), radius);
        out.append(&t, 1);
    }
    return out;
}

}  // namespace zq
