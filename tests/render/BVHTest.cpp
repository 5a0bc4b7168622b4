// Tests of the two-level ray-query tree: nearest hits against brute force,
// the shape rules of the build, and the degenerate inputs it must survive.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "render/BVH.h"
#include "zq/Mat.h"
#include "zq/Mesh.h"
#include "zq/Quat.h"

using zq::BVH;
using zq::Mat;
using zq::Material;
using zq::Mem1;
using zq::Mesh3;
using zq::Vec3;
using zq::VecPD3;

namespace {

// Materials carry the triangle's identity in their second parameter.
Material tagged(int unit, int tri) {
    Material m{0.5f, 0.25f, 1.0f, 1.0f, {0, float(unit * 100000 + tri), 0, 0, 0}};
    return m;
}

Mem1<Material> tags(int unit, int n) {
    Mem1<Material> out(n);
    for (int i = 0; i < n; ++i) out.data[i] = tagged(unit, i);
    return out;
}

Mem1<Mat> one(const Mat& m) {
    Mem1<Mat> out;
    out.append(&m, 1);
    return out;
}

// translate * rotate(axis, angle) * scale
Mat placement(Vec3 t, Vec3 axis, double angle, Vec3 s) {
    Mat m = zq::eyeMat(4, 4);
    const zq::Quat q = zq::quatFromAxisAngle(axis, angle);
    float R[9];
    zq::quatToRot(R, 3, q);
    const float sc[3] = {s.x, s.y, s.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = R[r * 3 + c] * sc[c];
    m(0, 3) = t.x, m(1, 3) = t.y, m(2, 3) = t.z;
    return m;
}

Mem1<Mesh3> randomSoup(std::mt19937& rng, int n, float spread, float size) {
    std::uniform_real_distribution<float> pos(-spread, spread), off(-size, size);
    Mem1<Mesh3> out(n);
    for (int i = 0; i < n; ++i) {
        const Vec3 c(pos(rng), pos(rng), pos(rng));
        for (auto& p : out.data[i].p) p = Vec3(c.x + off(rng), c.y + off(rng), c.z + off(rng));
    }
    return out;
}

// Unit quads on the faces of random voxels: axis-aligned, flat boxes, shared edges.
Mem1<Mesh3> voxelFaces(std::mt19937& rng, int voxels) {
    std::uniform_int_distribution<int> cell(0, 7);
    Mem1<Mesh3> out;
    std::vector<char> used(8 * 8 * 8 * 3, 0);  // each face once: no two triangles coincide
    for (int v = 0; v < voxels; ++v) {
        const int cx = cell(rng), cy = cell(rng), cz = cell(rng), axis = v % 3;
        char& u = used[size_t(((cx * 8 + cy) * 8 + cz) * 3 + axis)];
        if (u) continue;
        u = 1;
        const float x = float(cx), y = float(cy), z = float(cz);
        auto P = [&](float a, float b) {
            return axis == 0 ? Vec3(x, y + a, z + b) : axis == 1 ? Vec3(x + a, y, z + b) : Vec3(x + a, y + b, z);
        };
        const Mesh3 t1{{P(0, 0), P(1, 0), P(1, 1)}};
        const Mesh3 t2{{P(0, 0), P(1, 1), P(0, 1)}};
        out.append(&t1, 1);
        out.append(&t2, 1);
    }
    return out;
}

struct Placed {
    Mem1<Mesh3> tris;
    int unit;
    std::vector<Mat> poses;
};

struct BruteHit {
    bool hit = false;
    double dist = 0;
    Vec3 normal{0, 0, 0};
    float tag = -1;
};

BruteHit brute(const std::vector<Placed>& scene, const VecPD3& ray, double tnear = 0.0) {
    BruteHit best;
    best.dist = 1e30;
    for (const Placed& p : scene) {
        for (const Mat& m : p.poses) {
            for (int i = 0; i < p.tris.count(); ++i) {
                Mesh3 w;
                for (int k = 0; k < 3; ++k) w.p[k] = zq::mulMatVec(m.data, 4, 4, p.tris.data[i].p[k]);
                Vec3 tuv;
                if (!BVH::intersectTriangle(tuv, w, ray, tnear, 1e20)) continue;
                if (tuv.x < best.dist) {
                    best.hit = true;
                    best.dist = tuv.x;
                    best.normal = zq::triangleNormal(w);
                    best.tag = tagged(p.unit, i).params[1];
                }
            }
        }
    }
    return best;
}

VecPD3 makeRay(Vec3 o, Vec3 target) {
    VecPD3 r;
    r.org = o;
    r.dir = zq::unitVec(zq::subVec(target, o));
    return r;
}

// Runs a check with the four-wide and, where the processor has AVX2 and FMA, the
// eight-wide query trees, the latter in each build of its walks the processor
// can run (AVX2, and AVX-512).
template <class Fn>
void forEachWalk(Fn&& check) {
    const bool saved = BVH::wideNodes, savedAvx512 = BVH::wideAvx512;
    struct Walk {
        bool wide, avx512;
        const char* name;
    };
    for (const Walk& w : {Walk{false, false, "four-wide walk"}, Walk{true, false, "eight-wide walk (AVX2)"},
                          Walk{true, true, "eight-wide walk (AVX-512)"}}) {
        if ((w.wide && !BVH::canWalkWide()) || (w.avx512 && !BVH::canWalkAvx512())) continue;
        BVH::wideNodes = w.wide;
        BVH::wideAvx512 = w.avx512;
        SCOPED_TRACE(w.name);
        check();
    }
    BVH::wideNodes = saved;
    BVH::wideAvx512 = savedAvx512;
}

}  // namespace

TEST(BVH, NearestHitsMatchBruteForceOverInstancedMeshes) {
    forEachWalk([] {
        std::mt19937 rng(7);
        std::vector<Placed> scene;
        // A small soup (surface-area splits only), a large one (median splits and
        // the parallel subtree build) and voxel faces (flat boxes, shared edges).
        scene.push_back({randomSoup(rng, 60, 4, 1.5f), 0, {}});
        scene.push_back({randomSoup(rng, 2500, 10, 0.8f), 1, {}});
        scene.push_back({voxelFaces(rng, 300), 2, {}});
        scene[0].poses = {zq::eyeMat(4, 4), placement(Vec3(12, 0, 3), Vec3(1, 1, 0), 0.7, Vec3(0.5f, 2.0f, 1.3f))};
        scene[1].poses = {placement(Vec3(-3, 2, 1), Vec3(0, 1, 0), 1.1, Vec3(1, 1, 1)),
                          placement(Vec3(25, -5, -8), Vec3(0.3f, 0.2f, 1), -2.0, Vec3(0.4f, 1.0f, 3.0f))};
        scene[2].poses = {placement(Vec3(-20, 0, 0), Vec3(0, 0, 1), 0.3, Vec3(2.0f, 0.5f, 1.0f)), zq::eyeMat(4, 4),
                          placement(Vec3(0, -15, 5), Vec3(1, 0, 0), 2.5, Vec3(1.5f, 1.5f, 0.25f))};

        BVH bvh;
        for (const Placed& p : scene) {
            Mem1<Mat> poses;
            for (const Mat& m : p.poses) poses.append(&m, 1);
            bvh.add(p.tris, tags(p.unit, p.tris.count()), poses);
        }
        bvh.build();

        std::uniform_real_distribution<float> box(-40, 40);
        int hits = 0, mismatches = 0;
        const int rays = 3000;
        for (int r = 0; r < rays; ++r) {
            const Vec3 o(box(rng), box(rng), box(rng));
            // Half the rays aim at a random triangle corner region, half go anywhere.
            Vec3 target(box(rng), box(rng), box(rng));
            if (r % 2 == 0) {
                const Placed& p = scene[size_t(r / 2) % scene.size()];
                const Mat& m = p.poses[size_t(r / 6) % p.poses.size()];
                const Mesh3& t = p.tris.data[size_t(r * 7919) % size_t(p.tris.count())];
                const Vec3 c((t.p[0].x + t.p[1].x + t.p[2].x) / 3, (t.p[0].y + t.p[1].y + t.p[2].y) / 3,
                             (t.p[0].z + t.p[1].z + t.p[2].z) / 3);
                target = zq::mulMatVec(m.data, 4, 4, c);
            }
            const VecPD3 ray = makeRay(o, target);
            const BruteHit want = brute(scene, ray);
            BVH::Hit got;
            const bool ok = bvh.intersect(got, ray, 0.0, 1e20);
            ASSERT_TRUE(got.computed);
            ASSERT_EQ(ok, got.hit);
            if (ok != want.hit) {
                ++mismatches;
                std::printf("ray %d: hit %d, brute force %d at %g\n", r, int(ok), int(want.hit), want.dist);
                continue;
            }
            if (!ok) continue;
            ++hits;
            const double dist = zq::normVec(zq::subVec(got.point, ray.org));
            EXPECT_NEAR(dist, want.dist, 1e-4 * std::max(1.0, want.dist)) << "ray " << r;
            if (got.material.params[1] != want.tag) {
                ++mismatches;
                std::printf("ray %d: tag %g, brute force %g at %g\n", r, got.material.params[1], want.tag, want.dist);
                continue;
            }
            EXPECT_NEAR(got.normal.x, want.normal.x, 1e-3) << "ray " << r;
            EXPECT_NEAR(got.normal.y, want.normal.y, 1e-3) << "ray " << r;
            EXPECT_NEAR(got.normal.z, want.normal.z, 1e-3) << "ray " << r;
        }
        EXPECT_GT(hits, rays / 3);
        // Instanced hits are computed in local coordinates, brute force in world
        // coordinates; only rays grazing an edge within rounding may disagree.
        EXPECT_LE(mismatches, rays / 1000);
    });
}

TEST(BVH, IdentityInstanceMatchesBruteForceExactly) {
    forEachWalk([] {
        std::mt19937 rng(11);
        const Mem1<Mesh3> tris = randomSoup(rng, 1500, 6, 1.0f);
        BVH bvh;
        bvh.add(tris, tags(0, tris.count()), one(zq::eyeMat(4, 4)));
        bvh.build();
        std::vector<Placed> scene{{tris, 0, {zq::eyeMat(4, 4)}}};
        std::uniform_real_distribution<float> box(-12, 12);
        for (int r = 0; r < 2000; ++r) {
            const VecPD3 ray = makeRay(Vec3(box(rng), box(rng), box(rng)), Vec3(box(rng) * 0.3f, box(rng) * 0.3f, 0));
            const BruteHit want = brute(scene, ray);
            BVH::Hit got;
            ASSERT_EQ(bvh.intersect(got, ray, 0.0, 1e20), want.hit) << "ray " << r;
            if (want.hit) {
                EXPECT_EQ(got.material.params[1], want.tag) << "ray " << r;
            }
        }
    });
}

// The nearest hit and the occlusion answer are those of the direct test
// whatever the limits and the origin, in a unit in place and over placed
// units: a near limit of zero or above, -0, below zero (hits behind the
// origin count) and an origin so far out that the box test's products grow
// huge take different paths through the walks.
TEST(BVH, WalksFindTheDirectTestsHitsWhateverTheLimitsAndTheOrigin) {
    forEachWalk([] {
        std::mt19937 rng(31);
        const Mem1<Mesh3> tris = randomSoup(rng, 1500, 6, 1.0f);
        const std::vector<Mat> poses = {zq::eyeMat(4, 4), placement(Vec3(20, 0, 0), Vec3(0, 1, 0), 0.5, Vec3(1, 1, 1)),
                                        placement(Vec3(-18, 4, 2), Vec3(1, 0, 0), 1.0, Vec3(1.5f, 0.7f, 1))};
        BVH inPlace, placed;
        inPlace.add(tris, tags(0, tris.count()), one(zq::eyeMat(4, 4)));
        Mem1<Mat> placedPoses;
        for (const Mat& m : poses) placedPoses.append(&m, 1);
        placed.add(tris, tags(0, tris.count()), placedPoses);
        inPlace.build();
        placed.build();
        struct Case {
            const char* name;
            double tnear, tfar;
            float back;  // the origin moved back along the ray by this much
        };
        const Case cases[] = {{"from zero", 0.0, 1e20, 0.0f},   {"from -0", -0.0, 1e20, 0.0f},
                              {"from behind", -30.0, 40.0, 0.0f}, {"between", 8.0, 14.0, 0.0f},
                              {"far origin", 0.0, 1e20, 1e17f}};
        std::uniform_real_distribution<float> box(-12, 12);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (const bool instanced : {false, true}) {
                // Placed units are hit in their own coordinates and compared in the
                // world's: only rays grazing an edge within rounding may disagree,
                // and from far out rounding is all there is.
                if (instanced && c.back != 0.0f) continue;
                SCOPED_TRACE(instanced ? "placed units" : "a unit in place");
                const BVH& bvh = instanced ? placed : inPlace;
                int hits = 0, mismatches = 0;
                for (int r = 0; r < 400; ++r) {
                    const Mat& aim = instanced ? poses[size_t(r) % poses.size()] : poses[0];
                    VecPD3 ray = makeRay(zq::mulMatVec(aim.data, 4, 4, Vec3(box(rng), box(rng), box(rng))),
                                         zq::mulMatVec(aim.data, 4, 4, Vec3(box(rng) * 0.3f, box(rng) * 0.3f, 0)));
                    if (r % 4 == 0) ray.dir = Vec3(ray.dir.x < 0 ? -1.0f : 1.0f, 0, 0);  // parallel to two slabs
                    ray.org = zq::subVec(ray.org, zq::scaleVec(ray.dir, c.back));
                    float best = INFINITY, tag = -1;
                    for (const Mat& m : instanced ? poses : std::vector<Mat>{poses[0]}) {
                        for (int i = 0; i < tris.count(); ++i) {
                            Mesh3 w;
                            for (int k = 0; k < 3; ++k) w.p[k] = zq::mulMatVec(m.data, 4, 4, tris.data[i].p[k]);
                            Vec3 tuv;
                            if (BVH::intersectTriangle(tuv, w, ray, c.tnear, c.tfar) && tuv.x < best) {
                                best = tuv.x;
                                tag = tagged(0, i).params[1];
                            }
                        }
                    }
                    BVH::Hit got;
                    const bool ok = bvh.intersect(got, ray, c.tnear, c.tfar);
                    ASSERT_EQ(bvh.occluded(ray, c.tnear, c.tfar), ok) << "ray " << r;
                    hits += ok;
                    if (instanced) {
                        mismatches += ok != (tag >= 0);
                        continue;
                    }
                    ASSERT_EQ(ok, tag >= 0) << "ray " << r;
                    // From far out many triangles share the nearest distance, and the tree's
                    // leaf order, not the list's, picks among them.
                    if (ok && c.back == 0.0f) {
                        EXPECT_EQ(got.material.params[1], tag) << "ray " << r;
                    }
                }
                EXPECT_GT(hits, 40);
                EXPECT_LE(mismatches, 2);
            }
        }
    });
}

// occluded() answers as intersect() does, in a unit in place and over placed
// units (identity, affine, mirrored, projective; float and compressed
// packets), with open limits and with random limits that cut between hits.
TEST(BVH, OccludedAnswersAsIntersectDoes) {
    forEachWalk([] {
        std::mt19937 rng(21);
        const Mem1<Mesh3> soup = randomSoup(rng, 800, 6, 1.0f);
        const Mem1<Mesh3> faces = voxelFaces(rng, 400);
        Mat projective = placement(Vec3(0, 14, 0), Vec3(0, 1, 1), 0.4, Vec3(1, 1.5f, 1));
        projective(3, 0) = 0.01f;
        projective(3, 2) = -0.02f;
        BVH inPlace, placed;
        inPlace.add(faces, tags(0, faces.count()), one(zq::eyeMat(4, 4)));
        Mem1<Mat> soupPoses = one(zq::eyeMat(4, 4));
        soupPoses.append(&projective, 1);
        placed.add(soup, tags(1, soup.count()), soupPoses);
        Mem1<Mat> facePoses = one(placement(Vec3(-14, 0, 2), Vec3(1, 0, 0), 0.8, Vec3(2, 0.5f, 1)));
        const Mat mirrored = placement(Vec3(12, -3, 0), Vec3(0, 0, 1), -0.3, Vec3(-1, 1, 1));
        facePoses.append(&mirrored, 1);
        placed.add(faces, tags(2, faces.count()), facePoses);
        inPlace.build();
        placed.build();
        std::uniform_real_distribution<float> box(-30, 30), unit(0, 1);
        for (const BVH* bvh : {&inPlace, &placed}) {
            int hits = 0, cut = 0;
            for (int r = 0; r < 2000; ++r) {
                const VecPD3 ray = makeRay(Vec3(box(rng), box(rng), box(rng)), Vec3(box(rng) * 0.3f, box(rng) * 0.3f, 0));
                BVH::Hit hit;
                const bool want = bvh->intersect(hit, ray, 0.0, 1e20);
                ASSERT_EQ(bvh->occluded(ray, 0.0, 1e20), want) << "ray " << r;
                hits += want;
                const double tnear = 40.0 * unit(rng), tfar = tnear + 20.0 * unit(rng);
                const bool wantCut = bvh->intersect(hit, ray, tnear, tfar);
                ASSERT_EQ(bvh->occluded(ray, tnear, tfar), wantCut) << "ray " << r << " in " << tnear << " .. " << tfar;
                cut += want && !wantCut;
            }
            EXPECT_GT(hits, 200);
            EXPECT_GT(cut, 100);
        }
    });
}

TEST(BVH, TreeHasOneLeafPerPrimitiveAndChildrenCoverTheirParent) {
    std::mt19937 rng(3);
    for (int n : {1, 2, 99, 100, 1001, 3000}) {
        const Mem1<Mesh3> tris = randomSoup(rng, n, 5, 0.5f);
        BVH bvh;
        bvh.add(tris, tags(0, n), one(zq::eyeMat(4, 4)));
        bvh.build();
        const BVH::Unit& u = *bvh.units.at(0);
        ASSERT_EQ(u.nodes.count(), 2 * n - 1) << n;
        std::vector<int> seen(size_t(n), 0);
        for (int i = 0; i < n; ++i) ++seen[size_t(u.index.data[i].index)];
        for (int s : seen) EXPECT_EQ(s, 1);
        int leaves = 0;
        for (int i = 0; i < u.nodes.count(); ++i) {
            const BVH::Node& nd = u.nodes.data[i];
            if (!nd.left) {
                EXPECT_EQ(nd.count, 1);
                EXPECT_EQ(nd.right, nullptr);
                ++leaves;
                // The leaf's box is its triangle's box.
                const Mesh3& t = u.data.data[u.index.data[nd.start].index].triangle;
                for (const Vec3& p : t.p) {
                    EXPECT_LE(nd.min.x, p.x);
                    EXPECT_GE(nd.max.y, p.y);
                }
                continue;
            }
            EXPECT_EQ(nd.left->start, nd.start);
            EXPECT_EQ(nd.right->start, nd.start + nd.left->count);
            EXPECT_EQ(nd.left->count + nd.right->count, nd.count);
            EXPECT_EQ(nd.left->level, nd.level + 1);
            if (nd.count >= 100) {
                EXPECT_EQ(nd.left->count, nd.count / 2);
            }
            for (const BVH::Node* c : {nd.left, nd.right}) {
                EXPECT_LE(nd.min.x, c->min.x);
                EXPECT_LE(nd.min.z, c->min.z);
                EXPECT_GE(nd.max.y, c->max.y);
            }
        }
        EXPECT_EQ(leaves, n);
    }
}

namespace {
BVH::IndexEx record(float x, float y, float z, float half) {
    BVH::IndexEx r;
    r.index = 0;
    r.centre = Vec3(x, y, z);
    r.min = Vec3(x - half, y - half, z - half);
    r.max = Vec3(x + half, y + half, z + half);
    return r;
}

BVH::Node nodeOver(std::vector<BVH::IndexEx>& recs) {
    Mem1<BVH::Node> list;
    list.clearReserve(1);
    return *BVH::appendNode(list, recs.data(), 0, 0, int(recs.size()));
}
}  // namespace

namespace {
void flatten(const BVH::Node* n, std::vector<float>& out) {
    out.insert(out.end(), {float(n->level), float(n->start), float(n->count), n->min.x, n->min.y, n->min.z, n->max.x,
                           n->max.y, n->max.z});
    if (n->left) flatten(n->left, out);
    if (n->right) flatten(n->right, out);
}
}  // namespace

namespace {
// The tree of a unit built the plain way: one recursive walk that splits
// every node of more than one triangle with splitNode and appends both
// children with appendNode.
void referenceSplit(Mem1<BVH::Node>& list, BVH::Node* n, BVH::IndexEx* recs, float* costs) {
    if (n->count <= 1) return;
    const int k = BVH::splitNode(n, recs, costs);
    n->left = BVH::appendNode(list, recs, n->level + 1, n->start, k);
    n->right = BVH::appendNode(list, recs, n->level + 1, n->start + k, n->count - k);
    referenceSplit(list, n->left, recs, costs);
    referenceSplit(list, n->right, recs, costs);
}

void referenceTree(const Mem1<Mesh3>& tris, std::vector<float>& shape, std::vector<int>& order) {
    const int n = tris.count();
    std::vector<BVH::IndexEx> recs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const Mesh3& t = tris.data[i];
        BVH::IndexEx& e = recs[size_t(i)];
        e.index = i;
        e.min = e.max = t.p[0];
        bool finite = true;
        for (const Vec3& p : t.p) {
            e.min = Vec3(std::min(e.min.x, p.x), std::min(e.min.y, p.y), std::min(e.min.z, p.z));
            e.max = Vec3(std::max(e.max.x, p.x), std::max(e.max.y, p.y), std::max(e.max.z, p.z));
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        }
        if (!finite) {
            // A triangle that can never be hit gets an empty box.
            e.min = Vec3(1e20f, 1e20f, 1e20f);
            e.max = Vec3(-1e20f, -1e20f, -1e20f);
        }
        e.centre = Vec3((t.p[0].x + t.p[1].x + t.p[2].x) / 3.0f, (t.p[0].y + t.p[1].y + t.p[2].y) / 3.0f,
                        (t.p[0].z + t.p[1].z + t.p[2].z) / 3.0f);
    }
    Mem1<BVH::Node> list;
    list.clearReserve(2 * n - 1);
    std::vector<float> costs(static_cast<size_t>(n));
    referenceSplit(list, BVH::appendNode(list, recs.data(), 0, 0, n), recs.data(), costs.data());
    flatten(list.data, shape);
    for (const BVH::IndexEx& e : recs) order.push_back(e.index);
}

// The query copy of a unit as bytes: nodes, packets, leaf positions, materials.
std::vector<unsigned char> queryBytes(const BVH::Unit& u) {
    std::vector<unsigned char> out;
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        out.insert(out.end(), b, b + n);
    };
    put(u.qnodes.data(), u.qnodes.size() * sizeof(BVH::QNode));
    put(u.qnodes8.data(), u.qnodes8.size() * sizeof(BVH::QNode8));
    put(u.qleaves.data(), u.qleaves.size() * sizeof(BVH::QLeaf));
    put(u.qleaves8.data(), u.qleaves8.size() * sizeof(BVH::QLeaf8));
    put(u.qpacked8.data(), u.qpacked8.size() * sizeof(BVH::QLeaf8c));
    put(u.qleafStart.data(), u.qleafStart.size() * sizeof(int));
    put(u.qleafPos.data(), u.qleafPos.size() * sizeof(int));
    put(u.qmats.data(), u.qmats.size() * sizeof(Material));
    put(u.qmatTable.data(), u.qmatTable.size() * sizeof(Material));
    put(&u.qdepth, sizeof u.qdepth);
    return out;
}
}  // namespace

TEST(BVH, ParallelBuildGivesTheSameTreesAsOneThread) {
    // Sizes that take each path of the build: one subtree, and top levels
    // split side by side above subtrees built side by side, with and without
    // forking. Voxel faces bring many equal centres.
    std::mt19937 rng(13);
    std::vector<Mem1<Mesh3>> meshes;
    meshes.push_back(randomSoup(rng, 900, 10, 0.5f));
    meshes.push_back(randomSoup(rng, 5000, 10, 0.5f));
    meshes.push_back(randomSoup(rng, 45000, 30, 0.5f));
    meshes.push_back(voxelFaces(rng, 1500));
    // Non-finite corners: empty boxes and surface-area costs that never count.
    meshes.push_back(randomSoup(rng, 6000, 10, 0.5f));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < meshes.back().count(); i += 5) meshes.back().data[i].p[i % 3] = Vec3(i % 2 ? nan : inf, 1, -inf);
    const int threads = omp_get_max_threads();
    const int counts[] = {1, 3, std::max(threads, 4)};
    for (const Mem1<Mesh3>& tris : meshes) {
        SCOPED_TRACE(tris.count());
        std::vector<float> refShape;
        std::vector<int> refOrder;
        referenceTree(tris, refShape, refOrder);
        std::vector<float> shape[3];
        std::vector<int> order[3];
        std::vector<unsigned char> query[3];
        for (int run = 0; run < 3; ++run) {
            omp_set_num_threads(counts[run]);
            BVH bvh;
            bvh.add(tris, tags(0, tris.count()), one(zq::eyeMat(4, 4)));
            bvh.build();
            const BVH::Unit& u = *bvh.units.at(0);
            flatten(u.nodes.data, shape[run]);
            for (int i = 0; i < u.index.count(); ++i) order[run].push_back(u.index.data[i].index);
            query[run] = queryBytes(u);
        }
        omp_set_num_threads(threads);
        EXPECT_TRUE(shape[0] == refShape);
        EXPECT_TRUE(order[0] == refOrder);
        for (int run = 1; run < 3; ++run) {
            EXPECT_TRUE(shape[run] == shape[0]) << counts[run] << " threads";
            EXPECT_TRUE(order[run] == order[0]) << counts[run] << " threads";
            EXPECT_TRUE(query[run] == query[0]) << counts[run] << " threads";
        }
    }
}

TEST(BVH, AtEqualDistanceTheLowerLeafPositionWinsWhateverTreeTheWalkFollows) {
    // A floor of squares of three sizes over each other in one plane, met by
    // rays straight down from points on a 1/16 grid: every product of the
    // triangle test is exact, so each ray hits two or three triangles of
    // different sizes (and centres) at the very same distance. The walks'
    // own tree orders them otherwise than the unit's leaf order; the winner
    // is the one of the lowest leaf position, in a unit in place and in an
    // identity placement beside another.
    forEachWalk([] {
        Mem1<Mesh3> tris;
        const int g = 32;
        for (int size : {1, 4, 8})
            for (int i = 0; i < g; i += size)
                for (int j = 0; j < g; j += size) {
                    const float x0 = float(i), y0 = float(j), x1 = float(i + size), y1 = float(j + size);
                    const Mesh3 lower{{Vec3(x0, y0, 0), Vec3(x1, y0, 0), Vec3(x1, y1, 0)}};
                    const Mesh3 upper{{Vec3(x0, y0, 0), Vec3(x1, y1, 0), Vec3(x0, y1, 0)}};
                    tris.append(&lower, 1);
                    tris.append(&upper, 1);
                }
        Mem1<Mat> twoPoses;
        const Mat identity = zq::eyeMat(4, 4), aside = placement(Vec3(100, 0, 0), Vec3(0, 0, 1), 0.3, Vec3(1, 1, 1));
        twoPoses.append(&identity, 1);
        twoPoses.append(&aside, 1);
        BVH inPlace, placed;
        inPlace.add(tris, tags(0, tris.count()), one(identity));
        placed.add(tris, tags(0, tris.count()), twoPoses);
        inPlace.build();
        placed.build();
        const BVH::Unit& u = *inPlace.units.at(0);
        std::vector<int> position(static_cast<size_t>(tris.count()));
        for (int p = 0; p < u.index.count(); ++p) position[size_t(u.index.data[p].index)] = p;
        std::mt19937 rng(41);
        std::uniform_int_distribution<int> grid(1, 16 * g - 1);
        int ties = 0;
        for (int r = 0; r < 500; ++r) {
            VecPD3 ray;
            ray.org = Vec3(float(grid(rng)) / 16.0f, float(grid(rng)) / 16.0f, 9.0f);
            ray.dir = Vec3(0, 0, -1);
            float best = INFINITY;
            int winner = -1, atBest = 0;
            for (int i = 0; i < tris.count(); ++i) {
                Vec3 tuv;
                if (!BVH::intersectTriangle(tuv, tris.data[i], ray, 0.0, 1e20)) continue;
                if (tuv.x < best) {
                    best = tuv.x, winner = i, atBest = 1;
                } else if (tuv.x == best) {
                    ++atBest;
                    if (position[size_t(i)] < position[size_t(winner)]) winner = i;
                }
            }
            ASSERT_GE(winner, 0) << "ray " << r;
            ties += atBest > 1;
            for (const BVH* bvh : {&inPlace, &placed}) {
                BVH::Hit got;
                ASSERT_TRUE(bvh->intersect(got, ray, 0.0, 1e20)) << "ray " << r;
                EXPECT_EQ(got.material.params[1], tagged(0, winner).params[1])
                    << "ray " << r << (bvh == &inPlace ? " in place" : " placed");
            }
        }
        EXPECT_EQ(ties, 500);
    });
}

TEST(BVH, LargeUnitsMatchBruteForce) {
    // A unit large enough for the parallel top levels, placed twice.
    forEachWalk([] {
        std::mt19937 rng(29);
        std::vector<Placed> scene;
        scene.push_back({randomSoup(rng, 24000, 30, 0.6f), 0, {}});
        scene[0].poses = {zq::eyeMat(4, 4), placement(Vec3(80, 5, -10), Vec3(0.2f, 1, 0.1f), 0.9, Vec3(1.5f, 0.7f, 1))};
        BVH bvh;
        Mem1<Mat> poses;
        for (const Mat& m : scene[0].poses) poses.append(&m, 1);
        bvh.add(scene[0].tris, tags(0, scene[0].tris.count()), poses);
        bvh.build();
        std::uniform_real_distribution<float> box(-60, 120);
        int hits = 0, mismatches = 0;
        for (int r = 0; r < 80; ++r) {
            const VecPD3 ray = makeRay(Vec3(box(rng), 90, box(rng)), Vec3(box(rng) * 0.5f, 0, box(rng) * 0.3f));
            const BruteHit want = brute(scene, ray);
            BVH::Hit got;
            const bool ok = bvh.intersect(got, ray, 0.0, 1e20);
            if (ok != want.hit || (ok && got.material.params[1] != want.tag)) {
                ++mismatches;
                continue;
            }
            if (!ok) continue;
            ++hits;
            EXPECT_NEAR(zq::normVec(zq::subVec(got.point, ray.org)), want.dist, 1e-4 * want.dist) << r;
        }
        EXPECT_GT(hits, 25);
        EXPECT_LE(mismatches, 1);  // instanced hits are found in local coordinates
    });
}

TEST(BVH, LargeNodesSplitAtTheMedianOfTheLongestAxisLargerCoordinatesLeft) {
    struct Case {
        float sx, sy, sz;  // spread per axis
        int axis;          // expected split axis
    };
    const Case cases[] = {{3, 1, 1, 0}, {1, 3, 1, 1}, {1, 1, 3, 2}, {2, 2, 1, 1}, {1, 2, 2, 2}, {2, 2, 2, 2}};
    for (const Case& c : cases) {
        std::vector<BVH::IndexEx> recs;
        for (int i = 0; i < 100; ++i) {
            const float f = float((i * 37) % 100) / 99.0f;
            recs.push_back(record(f * c.sx, f * c.sy, f * c.sz, 0.0f));
            recs.back().index = i;
        }
        BVH::Node n = nodeOver(recs);
        std::vector<float> costs(recs.size());
        ASSERT_EQ(BVH::splitNode(&n, recs.data(), costs.data()), 50);
        float leftMin = 1e9f, rightMax = -1e9f;
        for (int i = 0; i < 100; ++i) {
            const Vec3& p = recs[size_t(i)].centre;
            const float v = c.axis == 0 ? p.x : c.axis == 1 ? p.y : p.z;
            if (i < 50) {
                leftMin = std::min(leftMin, v);
            } else {
                rightMax = std::max(rightMax, v);
            }
        }
        EXPECT_GT(leftMin, rightMax) << "axis " << c.axis;
    }
}

TEST(BVH, SmallNodesUseSurfaceAreaAndTheFirstMinimumWins) {
    // Two clusters far apart on y: the cheapest split separates them.
    std::vector<BVH::IndexEx> recs;
    for (int i = 0; i < 30; ++i) recs.push_back(record(float(i % 5) * 0.1f, i < 10 ? 50.0f : 0.0f, 0, 0.05f));
    BVH::Node n = nodeOver(recs);
    std::vector<float> costs(recs.size());
    EXPECT_EQ(BVH::splitNode(&n, recs.data(), costs.data()), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(recs[size_t(i)].centre.y, 50.0f);

    // Four equal boxes, evenly spaced on x and, in reverse order, on y: the
    // costs tie between the axes and x, the first axis, keeps the split.
    recs.clear();
    for (int i = 0; i < 4; ++i) recs.push_back(record(float(i) * 3, float(3 - i) * 3, 0, 1));
    n = nodeOver(recs);
    costs.assign(recs.size(), 0);
    EXPECT_EQ(BVH::splitNode(&n, recs.data(), costs.data()), 2);
    EXPECT_EQ(recs[0].centre.x, 9.0f);
    EXPECT_EQ(recs[1].centre.x, 6.0f);
}

TEST(BVH, NonFiniteCoordinatesStillBuildAndFiniteTrianglesStillHit) {
    std::mt19937 rng(5);
    for (int n : {40, 400}) {
        Mem1<Mesh3> tris = randomSoup(rng, n, 5, 0.5f);
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        for (int i = 0; i < n; i += 3) tris.data[i].p[i % 3] = Vec3(i % 2 ? nan : inf, nan, -inf);
        BVH bvh;
        bvh.add(tris, tags(0, n), one(zq::eyeMat(4, 4)));
        bvh.build();  // must end
        EXPECT_EQ(bvh.units.at(0)->nodes.count(), 2 * n - 1);
        for (int i = 1; i < n; i += 3) {
            const Mesh3& t = tris.data[i];
            const Vec3 c((t.p[0].x + t.p[1].x + t.p[2].x) / 3, (t.p[0].y + t.p[1].y + t.p[2].y) / 3,
                         (t.p[0].z + t.p[1].z + t.p[2].z) / 3);
            const VecPD3 ray = makeRay(Vec3(c.x + 30, c.y + 20, c.z + 25), c);
            BVH::Hit hit;
            EXPECT_TRUE(bvh.intersect(hit, ray, 0.0, 1e20)) << i;
        }
    }
}

TEST(BVH, DeepChainOfSmallNodeSplitsDropsNoPrimitive) {
    forEachWalk([] {
        // 99 triangles fanned around the diagonal of one cube all have the same
        // box, so every split costs the same and the first position wins: the
        // tree is a chain 98 levels deep, deeper than a 100-entry walk stack with
        // both children pushed per level can hold.
        std::mt19937 rng(21);
        std::uniform_real_distribution<float> u(0.05f, 0.95f);
        Mem1<Mesh3> tris;
        for (int i = 0; i < 99; ++i) {
            const Mesh3 t{{Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(u(rng), u(rng), u(rng))}};
            tris.append(&t, 1);
        }
        BVH bvh;
        bvh.add(tris, tags(0, 99), one(zq::eyeMat(4, 4)));
        bvh.build();
        int depth = 0;
        const BVH::Unit& unit = *bvh.units.at(0);
        for (int i = 0; i < unit.nodes.count(); ++i) depth = std::max(depth, unit.nodes.data[i].level);
        EXPECT_EQ(depth, 98);
        std::vector<Placed> scene{{tris, 0, {zq::eyeMat(4, 4)}}};
        std::uniform_real_distribution<float> far(-6, 6);
        for (int r = 0; r < 99 * 5; ++r) {
            // Aim near the free corner of triangle r / 5, away from the shared edge.
            const Mesh3& t = tris.data[r / 5];
            const Vec3 target(0.1f + 0.8f * t.p[2].x, 0.1f + 0.8f * t.p[2].y, 0.1f + 0.8f * t.p[2].z);
            const VecPD3 ray = makeRay(Vec3(far(rng), far(rng), far(rng)), target);
            const BruteHit want = brute(scene, ray);
            BVH::Hit got;
            ASSERT_EQ(bvh.intersect(got, ray, 0.0, 1e20), want.hit) << r;
            if (want.hit) {
                EXPECT_EQ(got.material.params[1], want.tag) << r;
            }
        }
    });
}

TEST(BVH, NonUniformScaleGivesTheWorldDistanceOfTheWorldHitPoint) {
    // A unit square in the local z = 0 plane, stretched 5x along local z and
    // turned so that local z points along world x: a ray along world x.
    const Mesh3 a{{Vec3(-1, -1, 0), Vec3(1, -1, 0), Vec3(1, 1, 0)}};
    const Mesh3 b{{Vec3(-1, -1, 0), Vec3(1, 1, 0), Vec3(-1, 1, 0)}};
    Mem1<Mesh3> tris;
    tris.append(&a, 1);
    tris.append(&b, 1);
    const Mat pose = placement(Vec3(10, 0, 0), Vec3(0, 1, 0), 3.14159265 / 2, Vec3(1, 1, 5));
    BVH bvh;
    bvh.add(tris, tags(0, 2), one(pose));
    bvh.build();
    VecPD3 ray;
    ray.org = Vec3(0, 0.2f, 0.3f);
    ray.dir = Vec3(1, 0, 0);
    BVH::Hit hit;
    ASSERT_TRUE(bvh.intersect(hit, ray, 0.0, 1e20));
    EXPECT_NEAR(hit.point.x, 10.0, 1e-4);
    EXPECT_NEAR(hit.point.y, 0.2, 1e-5);
    EXPECT_NEAR(hit.point.z, 0.3, 1e-5);
    EXPECT_NEAR(std::fabs(hit.normal.x), 1.0, 1e-6);
    // The world limit applies to the world distance (10), not a scaled one.
    EXPECT_FALSE(bvh.intersect(hit, ray, 0.0, 9.99));
    EXPECT_TRUE(bvh.intersect(hit, ray, 0.0, 10.01));
    EXPECT_FALSE(bvh.intersect(hit, ray, 10.01, 1e20));
}

TEST(BVH, NormalsFollowTheSurfaceUnderNonUniformScale) {
    // A slanted triangle squashed along y: the normal must stay perpendicular
    // to the world triangle (the linear map itself would tilt it).
    const Mesh3 t{{Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(0, 0, 1)}};
    Mem1<Mesh3> tris;
    tris.append(&t, 1);
    const Mat pose = placement(Vec3(0, 0, 0), Vec3(0, 0, 1), 0, Vec3(1, 4, 1));
    BVH bvh;
    bvh.add(tris, tags(0, 1), one(pose));
    bvh.build();
    const VecPD3 ray = makeRay(Vec3(5, -3, 0.2f), Vec3(0.5f, 2.0f, 0.2f));
    BVH::Hit hit;
    ASSERT_TRUE(bvh.intersect(hit, ray, 0.0, 1e20));
    Mesh3 w;
    for (int k = 0; k < 3; ++k) w.p[k] = zq::mulMatVec(pose.data, 4, 4, t.p[k]);
    const Vec3 n = zq::triangleNormal(w);
    EXPECT_NEAR(hit.normal.x, n.x, 1e-5);
    EXPECT_NEAR(hit.normal.y, n.y, 1e-5);
    EXPECT_NEAR(hit.normal.z, n.z, 1e-5);
}

TEST(BVH, EmptyInputsAndUnplacedUnits) {
    BVH bvh;
    bvh.add(Mem1<Mesh3>(), Mem1<Material>(), one(zq::eyeMat(4, 4)));
    EXPECT_EQ(bvh.units.used, 0);
    EXPECT_EQ(bvh.layouts.count(), 0);
    bvh.build();
    VecPD3 ray;
    ray.org = Vec3(0, 0, 5);
    ray.dir = Vec3(0, 0, -1);
    BVH::Hit hit;
    hit.computed = false;
    EXPECT_FALSE(bvh.intersect(hit, ray, 0.0, 1e20));
    EXPECT_TRUE(hit.computed);
    EXPECT_FALSE(bvh.occluded(ray, 0.0, 1e20));

    // A unit without transforms is built but never hit; a single triangle's root is a leaf.
    const Mesh3 t{{Vec3(-1, -1, 0), Vec3(1, -1, 0), Vec3(0, 1, 0)}};
    Mem1<Mesh3> tris;
    tris.append(&t, 1);
    bvh.add(tris, tags(0, 1), Mem1<Mat>());
    bvh.add(tris, tags(1, 1), one(placement(Vec3(0, 0, -2), Vec3(0, 0, 1), 0, Vec3(1, 1, 1))));
    EXPECT_EQ(bvh.units.used, 2);
    EXPECT_EQ(bvh.layouts.count(), 1);
    bvh.build();
    EXPECT_EQ(bvh.units.at(0)->nodes.count(), 1);
    ASSERT_TRUE(bvh.intersect(hit, ray, 0.0, 1e20));
    EXPECT_EQ(hit.material.params[1], tagged(1, 0).params[1]);
    EXPECT_NEAR(hit.point.z, -2.0, 1e-6);
    EXPECT_TRUE(bvh.occluded(ray, 0.0, 1e20));
    EXPECT_FALSE(bvh.occluded(ray, 0.0, 6.9));

    // A singular placement is skipped without reading past its matrices.
    Mat flat = zq::eyeMat(4, 4);
    flat(2, 2) = 0;
    bvh.add(tris, tags(2, 1), one(flat));
    bvh.build();
    ASSERT_TRUE(bvh.intersect(hit, ray, 0.0, 1e20));
    EXPECT_EQ(hit.material.params[1], tagged(1, 0).params[1]);

    EXPECT_TRUE(bvh.occluded(ray, 0.0, 1e20));

    bvh.clear();
    EXPECT_FALSE(bvh.intersect(hit, ray, 0.0, 1e20));
    EXPECT_FALSE(bvh.occluded(ray, 0.0, 1e20));
}

TEST(BVH, TriangleAndBoxTestsAtTheirLimits) {
    const Mesh3 t{{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}};
    VecPD3 ray;
    ray.org = Vec3(0.25f, 0.25f, 2);
    ray.dir = Vec3(0, 0, -1);
    Vec3 tuv;
    EXPECT_TRUE(BVH::intersectTriangle(tuv, t, ray, 0.0, 2.0));  // hit exactly at tfar
    EXPECT_FLOAT_EQ(tuv.x, 2.0f);
    EXPECT_FLOAT_EQ(tuv.y, 0.25f);
    EXPECT_FLOAT_EQ(tuv.z, 0.25f);
    EXPECT_TRUE(BVH::intersectTriangle(tuv, t, ray, 2.0, 3.0));  // and at tnear
    EXPECT_FALSE(BVH::intersectTriangle(tuv, t, ray, 0.0, 1.99));
    ray.org = Vec3(0.25f, 0.25f, -2);
    ray.dir = Vec3(0, 0, 1);
    EXPECT_TRUE(BVH::intersectTriangle(tuv, t, ray, 0.0, 1e20));  // back side
    ray.dir = Vec3(1, 0, 0);
    EXPECT_FALSE(BVH::intersectTriangle(tuv, t, ray, 0.0, 1e20));  // parallel to the plane

    const Vec3 box[2] = {Vec3(0, 0, 0), Vec3(1, 1, 1)};
    ray.org = Vec3(-1, 1, 0.5f);  // touches the top face edge-on
    ray.dir = Vec3(1, 0, 0);
    EXPECT_TRUE(BVH::intersectBox(box, ray, 0.0, 1e20));
    ray.org = Vec3(-1, 1.001f, 0.5f);
    EXPECT_FALSE(BVH::intersectBox(box, ray, 0.0, 1e20));
    ray.org = Vec3(-1, 0.5f, 0.5f);
    EXPECT_TRUE(BVH::intersectBox(box, ray, 0.0, 1.0));  // enters exactly at tfar
    EXPECT_FALSE(BVH::intersectBox(box, ray, 0.0, 0.99));
}

TEST(BVH, RebuildWithoutClearAndManyInstancesOfOneUnit) {
    std::mt19937 rng(9);
    const Mem1<Mesh3> tris = randomSoup(rng, 200, 2, 0.4f);
    Mem1<Mat> poses;
    std::vector<Mat> list;
    for (int i = 0; i < 100; ++i) {
        const Mat m =
            placement(Vec3(float(i % 10) * 6, 0, float(i / 10) * 6), Vec3(0, 1, 0), i * 0.3, Vec3(1, 1 + 0.01f * i, 1));
        poses.append(&m, 1);
        list.push_back(m);
    }
    BVH bvh;
    bvh.add(tris, tags(0, 200), poses);
    bvh.build();
    bvh.build();
    EXPECT_EQ(bvh.nodes.count(), 199);
    std::vector<Placed> scene{{tris, 0, list}};
    std::uniform_real_distribution<float> u(-5, 60);
    int hits = 0;
    for (int r = 0; r < 300; ++r) {
        const VecPD3 ray = makeRay(Vec3(u(rng), 20, u(rng)), Vec3(u(rng), 0, u(rng)));
        const BruteHit want = brute(scene, ray);
        BVH::Hit got;
        ASSERT_EQ(bvh.intersect(got, ray, 0.0, 1e20), want.hit) << r;
        if (!want.hit) continue;
        ++hits;
        EXPECT_NEAR(zq::normVec(zq::subVec(got.point, ray.org)), want.dist, 1e-3);
    }
    EXPECT_GT(hits, 30);
}

// Placements whose boxes coincide (many copies in one place) or are not
// finite (a pose of infinities or NaNs) still build a query tree that finds
// the hits of the finite ones.
TEST(BVH, CoincidentAndNonFinitePlacementsStillFindEveryHit) {
    forEachWalk([] {
        std::mt19937 rng(31);
        const Mem1<Mesh3> tris = randomSoup(rng, 120, 3, 0.5f);
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        Mem1<Mat> poses;
        std::vector<Mat> finite;
        for (int i = 0; i < 300; ++i) {
            Mat m = i % 3 == 0 ? placement(Vec3(float(i % 7) * 7, 0, 0), Vec3(0, 1, 0), 0.4, Vec3(1, 1, 1))
                               : zq::eyeMat(4, 4);
            if (i % 50 == 7) m(0, 3) = i % 100 == 7 ? nan : inf;
            if (i % 50 == 8) m(1, 1) = nan;
            poses.append(&m, 1);
            if (i % 50 != 7 && i % 50 != 8) finite.push_back(m);
        }
        BVH bvh;
        bvh.add(tris, tags(0, tris.count()), poses);
        bvh.build();
        std::vector<Placed> scene{{tris, 0, finite}};
        std::uniform_real_distribution<float> u(-4, 48);
        int hits = 0;
        for (int r = 0; r < 400; ++r) {
            const VecPD3 ray = makeRay(Vec3(u(rng), 25, u(rng) * 0.2f - 10), Vec3(u(rng), u(rng) * 0.1f, u(rng) * 0.1f));
            const BruteHit want = brute(scene, ray);
            BVH::Hit got;
            ASSERT_EQ(bvh.intersect(got, ray, 0.0, 1e20), want.hit) << r;
            if (!want.hit) continue;
            ++hits;
            EXPECT_NEAR(zq::normVec(zq::subVec(got.point, ray.org)), want.dist, 1e-3) << r;
        }
        EXPECT_GT(hits, 50);
    });
}

namespace {
// The mesh moved by t (exactly: the offsets are multiples of a quarter).
Mem1<Mesh3> moved(Mem1<Mesh3> tris, Vec3 t) {
    for (int i = 0; i < tris.count(); ++i)
        for (Vec3& p : tris.data[i].p) p = Vec3(p.x + t.x, p.y + t.y, p.z + t.z);
    return tris;
}

bool sameHit(const BVH::Hit& a, const BVH::Hit& b) {
    return a.hit == b.hit && std::memcmp(&a.point, &b.point, sizeof a.point) == 0 &&
           std::memcmp(&a.normal, &b.normal, sizeof a.normal) == 0 &&
           std::memcmp(&a.material, &b.material, sizeof a.material) == 0;
}
}  // namespace

TEST(BVH, CompressedPacketsGiveTheHitsOfFullFloats) {
    if (!BVH::canWalkWide()) GTEST_SKIP() << "no eight-wide walk";
    const bool saved = BVH::wideNodes;
    std::mt19937 rng(17);
    // Voxel faces in the hundreds and at quarter coordinates (compressed), tiny
    // ones (a fine scale), and the same with one triangle at a third, which
    // no power-of-two grid holds (full floats for the whole unit).
    Mem1<Mesh3> faces;
    for (int k = 0; k < 6; ++k) {
        const Mem1<Mesh3> part = voxelFaces(rng, 400);
        faces.append(part.data, part.count());
    }
    Mem1<Mesh3> tiny = moved(faces, Vec3(0, 0, 0));
    for (int i = 0; i < tiny.count(); ++i)
        for (Vec3& p : tiny.data[i].p) p = Vec3(p.x / 1024, p.y / 1024, p.z / 1024);
    Mem1<Mesh3> odd = moved(faces, Vec3(-0.25f, 3.5f, 0));
    odd.data[7].p[1].x += 1.0f / 3.0f;
    // More materials than compressed packets can name (each triangle has its
    // own): they stay in leaf order.
    Mem1<Mesh3> many;
    for (int k = 0; many.count() <= 65536; ++k) {
        const Mem1<Mesh3> part = moved(faces, Vec3(float(k % 8) * 10, 0, float(k / 8) * 10));
        many.append(part.data, part.count());
    }
    // Mirrored in x: corners at x = -0, which an integer grid cannot give back.
    Mem1<Mesh3> mirrored = moved(faces, Vec3(0, 0, 0));
    for (int i = 0; i < mirrored.count(); ++i)
        for (Vec3& p : mirrored.data[i].p) p.x = -p.x;
    struct Case {
        const char* name;
        Mem1<Mesh3> tris;
        bool compressed;
        float scale;  // of the scene, for the rays
    } cases[] = {{"quarters", moved(faces, Vec3(100.25f, -3.5f, 7)), true, 1},
                 {"tiny", tiny, true, 1.0f / 1024},
                 {"a third", odd, false, 1},
                 {"many materials", many, true, 1},
                 {"negative zeros", mirrored, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared with the four-wide walk, which always keeps full floats,
        // on an identity placement and a turned one.
        Mem1<Mat> poses;
        const Mat eye = zq::eyeMat(4, 4);
        const Mat turned = placement(Vec3(0, 30, 0), Vec3(1, 2, 3), 0.8, Vec3(1, 1, 1));
        poses.append(&eye, 1);
        poses.append(&turned, 1);
        BVH wide, narrow;
        BVH::wideNodes = true;
        wide.add(c.tris, tags(0, c.tris.count()), poses);
        wide.build();
        BVH::wideNodes = false;
        narrow.add(c.tris, tags(0, c.tris.count()), poses);
        narrow.build();
        BVH::wideNodes = saved;
        const BVH::Unit& u = *wide.units.at(0);
        EXPECT_EQ(!u.qpacked8.empty(), c.compressed);
        EXPECT_EQ(u.qleaves8.empty(), c.compressed);
        // Compressed packets name their materials in a table when there are few enough.
        EXPECT_EQ(!u.qmatTable.empty(), c.compressed && c.tris.count() <= 65536);
        EXPECT_EQ(u.qmats.empty(), !u.qmatTable.empty());
        const Vec3 lo = c.tris.data[0].p[0];
        std::uniform_real_distribution<float> box(-30, 130);
        int hits = 0;
        for (int r = 0; r < 3000; ++r) {
            const float s = c.scale;
            const Vec3 o(lo.x + box(rng) * s, lo.y + box(rng) * s + (r % 2) * 30, lo.z + box(rng) * s);
            const Mesh3& t = c.tris.data[size_t(r * 7919) % size_t(c.tris.count())];
            const Vec3 target((t.p[0].x + t.p[1].x) / 2, (t.p[0].y + t.p[2].y) / 2 + (r % 2) * 30,
                              (t.p[1].z + t.p[2].z) / 2);
            const VecPD3 ray = makeRay(o, target);
            BVH::Hit a, b;
            const bool ha = wide.intersect(a, ray, 0.0, 1e20), hb = narrow.intersect(b, ray, 0.0, 1e20);
            ASSERT_EQ(ha, hb) << "ray " << r;
            EXPECT_TRUE(sameHit(a, b)) << "ray " << r;
            hits += ha;
        }
        EXPECT_GT(hits, 1000);
    }
}

// A unit of more primitives than the eight-wide copy can address gets the
// four-wide one, and its hits still name their own materials (the four-wide
// copy has no compressed packets to name them through a table), alone and
// placed beside another.
TEST(BVH, AUnitTooLargeForTheEightWideCopyNamesItsMaterials) {
    if (!BVH::canWalkWide()) GTEST_SKIP() << "no eight-wide walk";
    const bool savedWide = BVH::wideNodes;
    const int savedLimit = BVH::wideLimit;
    std::mt19937 rng(23);
    const Mem1<Mesh3> tris = voxelFaces(rng, 300);
    const Mat turned = placement(Vec3(20, 0, 5), Vec3(0, 1, 0), 0.6, Vec3(1, 1, 1));
    for (bool placedTwice : {false, true}) {
        SCOPED_TRACE(placedTwice ? "placed twice" : "in place");
        std::vector<Placed> scene{{tris, 0, {zq::eyeMat(4, 4)}}};
        if (placedTwice) scene[0].poses.push_back(turned);
        Mem1<Mat> poses;
        for (const Mat& m : scene[0].poses) poses.append(&m, 1);
        BVH bvh;
        BVH::wideNodes = true;
        BVH::wideLimit = tris.count() - 1;
        bvh.add(tris, tags(0, tris.count()), poses);
        bvh.build();
        BVH::wideLimit = savedLimit;
        BVH::wideNodes = savedWide;
        const BVH::Unit& u = *bvh.units.at(0);
        ASSERT_TRUE(u.qnodes8.empty());
        EXPECT_TRUE(u.qmatTable.empty());
        EXPECT_EQ(int(u.qmats.size()), tris.count());
        std::uniform_real_distribution<float> box(-10, 30);
        int hits = 0;
        for (int r = 0; r < 1000; ++r) {
            const Mesh3& t = tris.data[size_t(r * 7919) % size_t(tris.count())];
            const Vec3 target((t.p[0].x + t.p[1].x + t.p[2].x) / 3, (t.p[0].y + t.p[1].y + t.p[2].y) / 3,
                              (t.p[0].z + t.p[1].z + t.p[2].z) / 3);
            const VecPD3 ray = makeRay(Vec3(box(rng), box(rng), box(rng)), target);
            const BruteHit want = brute(scene, ray);
            BVH::Hit got;
            ASSERT_EQ(bvh.intersect(got, ray, 0.0, 1e20), want.hit) << "ray " << r;
            if (!want.hit) continue;
            ++hits;
            EXPECT_EQ(got.material.params[1], want.tag) << "ray " << r;
        }
        EXPECT_GT(hits, 500);
    }
}

namespace {
// The one-voxel cube [0, 1]^3 as 12 outward-wound triangles.
Mem1<Mesh3> unitCube() {
    const Vec3 c[8] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0),
                       Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(0, 1, 1), Vec3(1, 1, 1)};
    const int f[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    Mem1<Mesh3> out;
    for (const auto& q : f) {
        const Mesh3 a{{c[q[0]], c[q[1]], c[q[2]]}};
        const Mesh3 b{{c[q[0]], c[q[2]], c[q[3]]}};
        out.append(&a, 1);
        out.append(&b, 1);
    }
    return out;
}
}  // namespace

TEST(BVH, RaysAimedAtTheEdgesAndCornersOfAVoxelAreHitWheneverATriangleIs) {
    // Rays that graze the cube along its silhouette: the box tests of the
    // query tree round their distances and must never skip a box that holds
    // the hit a direct triangle test finds.
    forEachWalk([] {
        const Mem1<Mesh3> cube = unitCube();
        BVH bvh;
        bvh.add(cube, tags(0, cube.count()), one(zq::eyeMat(4, 4)));
        bvh.build();
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> u(0, 1), side(-6, 6);
        std::uniform_int_distribution<int> pick(0, 19), tiny(-3, 3);
        int brute = 0, missed = 0, wrongDistance = 0;
        const int rays = 200000;
        for (int r = 0; r < rays; ++r) {
            // Target: a point on one of the 12 edges or one of the 8 corners,
            // sometimes nudged by a few units in the last place.
            const int e = pick(rng);
            float p[3];
            if (e < 12) {
                const int axis = e / 4;
                p[axis] = u(rng);
                p[(axis + 1) % 3] = float(e & 1);
                p[(axis + 2) % 3] = float((e >> 1) & 1);
            } else {
                for (int k = 0; k < 3; ++k) p[k] = float(((e - 12) >> k) & 1);
            }
            if (r % 3 == 0)
                for (float& c : p) {
                    const int steps = tiny(rng);
                    for (int s = 0; s < std::abs(steps); ++s) c = std::nextafter(c, steps > 0 ? 2.0f : -2.0f);
                }
            Vec3 o(side(rng), side(rng), side(rng));
            if (r % 5 == 0) o = Vec3(o.x * 40, o.y * 40, o.z * 40);  // from far away: larger rounding
            if (r % 7 == 0) {
                // Nearly parallel to the faces of one axis: the steepest case.
                const int axis = r % 3;
                const float lean = std::ldexp(u(rng), -(5 + r % 11));
                float* oc[3] = {&o.x, &o.y, &o.z};
                *oc[axis] = p[axis] + lean * (r % 2 ? 1.0f : -1.0f) * zq::normVec(o);
            }
            const VecPD3 ray = makeRay(o, Vec3(p[0], p[1], p[2]));
            double best = 1e30;
            for (int i = 0; i < cube.count(); ++i) {
                Vec3 tuv;
                if (BVH::intersectTriangle(tuv, cube.data[i], ray, 0.0, 1e20)) best = std::min(best, double(tuv.x));
            }
            BVH::Hit got;
            const bool hit = bvh.intersect(got, ray, 0.0, 1e20);
            if (best < 1e30) {
                ++brute;
                if (!hit) {
                    ++missed;
                } else if (std::fabs(zq::normVec(zq::subVec(got.point, ray.org)) - best) > 1e-5 * (1 + best)) {
                    ++wrongDistance;
                }
            } else {
                EXPECT_FALSE(hit) << "ray " << r << " hits nothing a triangle test finds";
            }
        }
        EXPECT_GT(brute, rays / 4);
        EXPECT_EQ(missed, 0) << "of " << brute << " rays that hit a triangle";
        EXPECT_EQ(wrongDistance, 0);
    });
}

TEST(BVH, ARayLeavingFromAFaceHitsItAtDistanceZeroUnlessTheNearLimitIsPastIt) {
    // The limits take a hit at exactly tnear, so a ray that starts on a face
    // (a shadow or ambient ray from a surface point) meets that face at
    // distance 0, on both walks, in place and over placed copies, whether it
    // leaves the solid or enters it, and from a face's edges too; a near
    // limit past 0 passes over it.
    forEachWalk([] {
        const Mem1<Mesh3> cube = unitCube();
        const Vec3 shifts[2] = {Vec3(0, 0, 0), Vec3(4, -2, 1)};
        for (const int copies : {1, 2}) {
            SCOPED_TRACE(copies == 1 ? "a unit in place" : "placed copies");
            Mem1<Mat> poses;
            std::vector<Placed> scene{{cube, 0, {}}};
            for (int c = 0; c < copies; ++c) {
                const Mat m = placement(shifts[c], Vec3(0, 1, 0), 0.0, Vec3(1, 1, 1));
                poses.append(&m, 1);
                scene[0].poses.push_back(m);
            }
            BVH bvh;
            bvh.add(cube, tags(0, cube.count()), poses);
            bvh.build();
            std::mt19937 rng(23);
            std::uniform_int_distribution<int> face(0, 6 * copies - 1), step(0, 64);
            std::uniform_real_distribution<float> u(-1, 1);
            for (int r = 0; r < 3000; ++r) {
                // A point of a face on a 1/64 grid (edges included: exact in
                // float), and a direction out of the solid or into it.
                const int f = face(rng), axis = f % 3, side = (f / 3) % 2;
                const Vec3 shift = shifts[f / 6];
                float o[3] = {shift.x, shift.y, shift.z}, d[3] = {u(rng), u(rng), u(rng)};
                for (int k = 0; k < 3; ++k) o[k] += k == axis ? float(side) : float(step(rng)) / 64.0f;
                const float out = side ? 1.0f : -1.0f;
                d[axis] = (r % 2 ? out : -out) * (0.1f + std::fabs(d[axis]));
                VecPD3 ray;
                ray.org = Vec3(o[0], o[1], o[2]);
                ray.dir = zq::unitVec(Vec3(d[0], d[1], d[2]));
                for (const double tnear : {0.0, -0.0, 1e-6}) {
                    SCOPED_TRACE(testing::Message() << "ray " << r << ", tnear " << tnear);
                    const BruteHit want = brute(scene, ray, tnear);
                    if (tnear <= 0.0) {
                        ASSERT_TRUE(want.hit);
                        ASSERT_EQ(want.dist, 0.0);
                    }
                    BVH::Hit got;
                    const bool hit = bvh.intersect(got, ray, tnear, 1e20);
                    ASSERT_EQ(hit, want.hit);
                    ASSERT_EQ(bvh.occluded(ray, tnear, 1e20), hit);
                    if (!hit) continue;
                    if (tnear <= 0.0) {
                        EXPECT_EQ(got.point.x, ray.org.x);
                        EXPECT_EQ(got.point.y, ray.org.y);
                        EXPECT_EQ(got.point.z, ray.org.z);
                    } else {
                        EXPECT_NEAR(zq::normVec(zq::subVec(got.point, ray.org)), want.dist, 1e-5 * (1 + want.dist));
                    }
                }
            }
        }
    });
}

TEST(BVH, MirroredPlacementsKeepNormalsFacingOutOfTheSolid) {
    // The cube's triangles are wound outward; a mirroring placement reverses
    // the winding but the world normal must still point out of the cube, and
    // stay perpendicular to the placed face.
    struct Case {
        Vec3 scale;
        Vec3 axis;
        double angle;
    };
    const Case cases[] = {{Vec3(-1, 1, 1), Vec3(0, 1, 0), 0.0},
                          {Vec3(1, -2, 1), Vec3(1, 0, 0), 0.6},
                          {Vec3(-1, -1, -1), Vec3(0.3f, 1, 0.2f), 1.9},
                          {Vec3(2, 0.5f, 1), Vec3(0, 0, 1), 0.4}};  // not mirrored, for comparison
    const Mem1<Mesh3> cube = unitCube();
    for (const Case& c : cases) {
        const Mat pose = placement(Vec3(3, -2, 5), c.axis, c.angle, c.scale);
        BVH bvh;
        bvh.add(cube, tags(0, cube.count()), one(pose));
        bvh.build();
        const Vec3 centre = zq::mulMatVec(pose.data, 4, 4, Vec3(0.5f, 0.5f, 0.5f));
        std::mt19937 rng(23);
        std::uniform_real_distribution<float> u(-1, 1);
        int hits = 0;
        for (int r = 0; r < 200; ++r) {
            const Vec3 o = zq::addVec(centre, zq::scaleVec(zq::unitVec(Vec3(u(rng), u(rng), u(rng))), 10.0));
            const Vec3 target = zq::mulMatVec(pose.data, 4, 4, Vec3(0.5f + 0.4f * u(rng), 0.5f + 0.4f * u(rng), 0.5f + 0.4f * u(rng)));
            const VecPD3 ray = makeRay(o, target);
            BVH::Hit hit;
            ASSERT_TRUE(bvh.intersect(hit, ray, 0.0, 1e20));
            ++hits;
            // Outward: away from the centre, towards the ray's origin.
            EXPECT_GT(zq::dotVec(hit.normal, zq::subVec(hit.point, centre)), 0.0f) << "ray " << r;
            EXPECT_LT(zq::dotVec(hit.normal, ray.dir), 0.0f) << "ray " << r;
            // Perpendicular to the placed triangle.
            const int tri = int(hit.material.params[1]) % 100000;
            Mesh3 w;
            for (int k = 0; k < 3; ++k) w.p[k] = zq::mulMatVec(pose.data, 4, 4, cube.data[tri].p[k]);
            const Vec3 n = zq::triangleNormal(w);
            EXPECT_NEAR(std::fabs(zq::dotVec(hit.normal, n)), 1.0, 1e-5) << "ray " << r;
        }
        EXPECT_EQ(hits, 200);
    }
}

namespace {

// A pose that is not affine: a placement whose bottom row (px, 0, pz, 1)
// makes distances shrink and grow across the unit (reachable only through
// the tree's own interface).
Mat projectivePlacement(Vec3 t, Vec3 axis, double angle, float px, float pz) {
    Mat m = placement(t, axis, angle, Vec3(1, 1, 1));
    m(3, 0) = px;
    m(3, 2) = pz;
    return m;
}

// A world distance as a caller computes it from a hit record.
double distanceTo(const Vec3& point, const VecPD3& ray) {
    const double dx = double(point.x) - ray.org.x, dy = double(point.y) - ray.org.y, dz = double(point.z) - ray.org.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// intersect() and occluded() decide on one distance: with a limit at exactly
// the distance of the nearest hit (as a caller computes it from the record),
// the two give the same answer, in a unit in place and over placed units of
// every kind.
TEST(BVH, IntersectAndOccludedAgreeWithALimitAtTheNearestHitsDistance) {
    forEachWalk([] {
        std::mt19937 rng(43);
        const Mem1<Mesh3> faces = voxelFaces(rng, 400);
        const Mem1<Mesh3> soup = randomSoup(rng, 600, 4, 1.0f);
        struct Scene {
            const char* name;
            std::vector<Mat> poses;
        };
        const Scene scenes[] = {
            {"in place", {zq::eyeMat(4, 4)}},
            {"turned and scaled",
             {placement(Vec3(-9, 1, 0), Vec3(0, 1, 0), 0.7, Vec3(1.3f, 0.8f, 2.1f)),
              placement(Vec3(6, -2, 3), Vec3(1, 1, 0), 2.2, Vec3(0.4f, 0.4f, 0.4f)),
              placement(Vec3(1, 8, -4), Vec3(0.2f, 0.1f, 1), -1.0, Vec3(3, 3, 3))}},
            {"mirrored", {placement(Vec3(2, 0, 1), Vec3(0, 0, 1), 0.5, Vec3(-1, 1.5f, 1))}},
            {"projective", {projectivePlacement(Vec3(0, 2, 0), Vec3(0, 1, 1), 0.4, 0.01f, -0.02f)}},
        };
        for (const Scene& s : scenes) {
            SCOPED_TRACE(s.name);
            for (const Mem1<Mesh3>* tris : {&faces, &soup}) {
                BVH bvh;
                Mem1<Mat> poses;
                for (const Mat& m : s.poses) poses.append(&m, 1);
                bvh.add(*tris, tags(0, tris->count()), poses);
                bvh.build();
                std::uniform_real_distribution<float> box(-25, 25);
                int hits = 0, disagree = 0;
                for (int r = 0; r < 1500; ++r) {
                    const Mat& aim = s.poses[size_t(r) % s.poses.size()];
                    const VecPD3 ray = makeRay(Vec3(box(rng), box(rng), box(rng)),
                                               zq::mulMatVec(aim.data, 4, 4, Vec3(box(rng) * 0.15f + 4, box(rng) * 0.15f + 4, 4)));
                    BVH::Hit nearest;
                    if (!bvh.intersect(nearest, ray, 0.0, 1e20)) continue;
                    ++hits;
                    // The distance in doubles and in floats (as the triangle test measures).
                    const double dist = distanceTo(nearest.point, ray);
                    const double single = zq::normVec(zq::subVec(nearest.point, ray.org));
                    BVH::Hit hit;
                    for (const auto& [tnear, tfar] : {std::pair{0.0, dist}, std::pair{dist, 1e20}, std::pair{0.0, single},
                                                      std::pair{single, 1e20}}) {
                        const bool found = bvh.intersect(hit, ray, tnear, tfar);
                        if (found != bvh.occluded(ray, tnear, tfar)) {
                            ++disagree;
                            if (disagree < 5)
                                std::printf("ray %d in [%.9g, %.9g]: intersect %d, occluded %d\n", r, tnear, tfar,
                                            int(found), int(!found));
                        }
                    }
                }
                EXPECT_GT(hits, 300);
                EXPECT_EQ(disagree, 0) << "of " << hits << " rays";
            }
        }
    });
}

// Eight placements of one unit, one of them projective and one mirrored,
// overlapping along the rays: both walks find the nearest hit a direct test
// of the placed triangles finds, whatever order they visit the placements
// in. Only a nearest hit well inside its triangle is compared (a ray that
// passes an edge within rounding may go either way).
TEST(BVH, ProjectiveAndMirroredPlacementsGiveTheNearestHitOnBothWalks) {
    forEachWalk([] {
        std::mt19937 rng(47);
        const Mem1<Mesh3> soup = randomSoup(rng, 300, 3, 0.8f);
        std::vector<Mat> poses = {
            projectivePlacement(Vec3(0, 0, 0), Vec3(0, 1, 0), 0.3, 0.03f, -0.04f),
            placement(Vec3(1, 0.5f, 1), Vec3(0, 0, 1), 0.8, Vec3(-1, 1, 1.2f)),
        };
        std::uniform_real_distribution<float> shift(-2, 2), angle(0, 6.28f), scale(0.6f, 1.4f);
        while (poses.size() < 8)
            poses.push_back(placement(Vec3(shift(rng), shift(rng), shift(rng)),
                                      zq::unitVec(Vec3(shift(rng), shift(rng), shift(rng))), angle(rng),
                                      Vec3(scale(rng), scale(rng), scale(rng))));
        BVH bvh;
        Mem1<Mat> placed;
        for (const Mat& m : poses) placed.append(&m, 1);
        bvh.add(soup, tags(0, soup.count()), placed);
        bvh.build();
        std::vector<Mesh3> world;
        for (const Mat& m : poses)
            for (int i = 0; i < soup.count(); ++i) {
                Mesh3 w;
                for (int k = 0; k < 3; ++k) w.p[k] = zq::mulMatVec(m.data, 4, 4, soup.data[i].p[k]);
                world.push_back(w);
            }
        std::uniform_real_distribution<float> far(-14, 14), near(-2, 2);
        int compared = 0, wrong = 0;
        for (int r = 0; r < 6000; ++r) {
            const VecPD3 ray = makeRay(Vec3(far(rng), far(rng), far(rng)), Vec3(near(rng), near(rng), near(rng)));
            double best = 1e30;
            bool inside = false;
            for (const Mesh3& w : world) {
                Vec3 tuv;
                if (!BVH::intersectTriangle(tuv, w, ray, 0.0, 1e20) || tuv.x >= best) continue;
                best = tuv.x;
                inside = std::min({tuv.y, tuv.z, 1.0f - tuv.y - tuv.z}) > 1e-3f;
            }
            if (!inside) continue;
            ++compared;
            BVH::Hit got;
            if (!bvh.intersect(got, ray, 0.0, 1e20) || std::fabs(distanceTo(got.point, ray) - best) > 1e-4 * best) {
                ++wrong;
                std::printf("ray %d: nearest hit at %.7g, found %s at %.7g\n", r, best, got.hit ? "one" : "none",
                            got.hit ? distanceTo(got.point, ray) : 0.0);
            }
        }
        EXPECT_GT(compared, 2000);
        EXPECT_EQ(wrong, 0);
    });
}

// The limits and the order of the hits are measured along the ray in steps
// of its direction, whatever the direction's length: with the direction
// scaled down or up, a ray over stacked, overlapping placements still
// reports the top one, as with a unit direction.
TEST(BVH, ADirectionOfAnyLengthFindsTheNearestOfStackedPlacements) {
    forEachWalk([] {
        Mem1<Mesh3> square;
        const Mesh3 halves[2] = {{{Vec3(-5, -5, 0), Vec3(5, -5, 0), Vec3(5, 5, 0)}},
                                 {{Vec3(-5, -5, 0), Vec3(5, 5, 0), Vec3(-5, 5, 0)}}};
        square.append(halves, 2);
        Mem1<Mat> poses;
        for (int k = 0; k < 8; ++k) {
            // Lower and higher alternate in the list, slightly tilted.
            const Mat m = placement(Vec3(0.1f * float(k), 0, float(k % 2 ? 8 - k : k + 1)), Vec3(1, 1, 0), 0.02 * k,
                                    Vec3(1, 1, 1));
            poses.append(&m, 1);
        }
        BVH bvh;
        bvh.add(square, tags(0, square.count()), poses);
        bvh.build();
        std::mt19937 rng(61);
        std::uniform_real_distribution<float> u(-2, 2);
        int wrong = 0;
        for (int r = 0; r < 400; ++r) {
            const VecPD3 unit = makeRay(Vec3(u(rng), u(rng), 20), Vec3(u(rng), u(rng), 0));
            BVH::Hit want;
            ASSERT_TRUE(bvh.intersect(want, unit, 0.0, 1e20)) << "ray " << r;
            for (const double length : {0.25, 3.0}) {
                VecPD3 ray = unit;
                ray.dir = zq::scaleVec(unit.dir, length);
                BVH::Hit got;
                if (!bvh.intersect(got, ray, 0.0, 1e20) || std::fabs(got.point.z - want.point.z) > 1e-3f) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    });
}

// Placements whose faces lie in one plane and overlap (units set side by
// side on a stage, turned about the vertical axis): which of two hits that
// agree within rounding is reported does not depend on the order the
// instances are visited in, so the four-wide and the eight-wide walks give
// the same hit records bit for bit.
TEST(BVH, OverlappingPlacementsGiveTheSameHitRecordsOnBothWalks) {
    if (!BVH::canWalkWide()) GTEST_SKIP() << "no eight-wide walk";
    std::mt19937 rng(53);
    const Mem1<Mesh3> faces = voxelFaces(rng, 500);
    Mem1<Mat> poses;
    for (int k = 0; k < 24; ++k) {
        const Mat m = placement(Vec3(float(k % 6) * 5.0f, 0, float(k / 6) * 5.0f), Vec3(0, 1, 0), 0.37 * k,
                                Vec3(0.9f + 0.02f * float(k % 5), 1, 1.1f - 0.03f * float(k % 4)));
        poses.append(&m, 1);
    }
    const bool saved = BVH::wideNodes;
    BVH four, eight;
    BVH::wideNodes = false;
    four.add(faces, tags(0, faces.count()), poses);
    four.build();
    BVH::wideNodes = true;
    eight.add(faces, tags(0, faces.count()), poses);
    eight.build();
    BVH::wideNodes = saved;
    std::uniform_real_distribution<float> u(0, 1);
    int hits = 0, differ = 0;
    for (int r = 0; r < 20000; ++r) {
        // Down onto the tops (y = 8) and the faces below them, at a slant.
        const Vec3 target(35 * u(rng) - 3, 8 * u(rng), 25 * u(rng) - 3);
        const VecPD3 ray = makeRay(Vec3(target.x + 20 * u(rng) - 10, 30, target.z + 20 * u(rng) - 10), target);
        BVH::Hit a, b;
        const bool hitA = four.intersect(a, ray, 0.0, 1e20), hitB = eight.intersect(b, ray, 0.0, 1e20);
        ASSERT_EQ(hitA, hitB) << "ray " << r;
        if (!hitA) continue;
        ++hits;
        if (std::memcmp(&a, &b, sizeof a) != 0) ++differ;
    }
    EXPECT_GT(hits, 10000);
    EXPECT_EQ(differ, 0);
}

// The AVX2 and AVX-512 builds of the eight-wide walks are the same code: on
// one tree they give the same hit records and occlusion answers bit for bit,
// for a unit in place and for placements (compressed packets, full floats,
// and a projective pose), with rays from outside and from inside the scene.
TEST(BVH, BothBuildsOfTheEightWideWalkGiveTheSameBits) {
    if (!BVH::canWalkAvx512()) GTEST_SKIP() << "no AVX-512";
    const bool savedWide = BVH::wideNodes, savedAvx512 = BVH::wideAvx512;
    std::mt19937 rng(61);
    const Mem1<Mesh3> faces = voxelFaces(rng, 600);
    Mem1<Mesh3> odd = voxelFaces(rng, 300);
    odd.data[3].p[2].y += 1.0f / 3.0f;  // no power-of-two grid holds it: full-float packets
    Mat projective = placement(Vec3(-20, 0, 5), Vec3(0, 1, 0), 0.3, Vec3(1, 1, 1));
    projective(3, 0) = 0.01f;
    const Mat eye = zq::eyeMat(4, 4);
    Mem1<Mat> poses, oddPoses, one;
    for (int k = 0; k < 10; ++k) {
        const Mat m = placement(Vec3(float(k % 5) * 14.0f, float(k / 5) * 3.0f, float(k / 5) * 12.0f),
                                Vec3(1, 2, float(k)), 0.5 * k, Vec3(0.7f + 0.1f * float(k % 4), 1, 1.2f));
        poses.append(&m, 1);
    }
    poses.append(&projective, 1);
    oddPoses.append(&eye, 1);
    one.append(&eye, 1);
    BVH::wideNodes = true;
    BVH stage, single;
    stage.add(faces, tags(0, faces.count()), poses);
    stage.add(odd, tags(1, odd.count()), oddPoses);
    stage.build();
    single.add(faces, tags(0, faces.count()), one);
    single.build();
    BVH::wideNodes = savedWide;
    std::uniform_real_distribution<float> u(0, 1);
    int hits = 0;
    for (const BVH* tree : {&stage, &single}) {
        for (int r = 0; r < 8000; ++r) {
            // Half from far off, half from points among the faces.
            const float reach = r % 2 ? 120.0f : 15.0f;
            const Vec3 from(30 + reach * (u(rng) - 0.5f), 10 + reach * (u(rng) - 0.5f), 10 + reach * (u(rng) - 0.5f));
            const VecPD3 ray = makeRay(from, Vec3(70 * u(rng) - 20, 10 * u(rng), 30 * u(rng) - 5));
            const double far = r % 3 ? 1e20 : 8.0 * u(rng);
            BVH::Hit a, b;
            BVH::wideAvx512 = false;
            const bool hitA = tree->intersect(a, ray, 0.0, far), occA = tree->occluded(ray, 0.0, far);
            BVH::wideAvx512 = true;
            const bool hitB = tree->intersect(b, ray, 0.0, far), occB = tree->occluded(ray, 0.0, far);
            ASSERT_EQ(hitA, hitB) << "ray " << r;
            ASSERT_EQ(occA, occB) << "ray " << r;
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "ray " << r;
            hits += hitA;
        }
    }
    BVH::wideAvx512 = savedAvx512;
    EXPECT_GT(hits, 4000);
}

namespace {

// A ball of radius r around c as a latitude-longitude mesh.
Mem1<Mesh3> ballMesh(Vec3 c, float r) {
    const int rings = 12, sectors = 24;
    auto at = [&](int i, int j) {
        const double th = M_PI * i / rings, ph = 2 * M_PI * j / sectors;
        return Vec3(c.x + r * float(std::sin(th) * std::cos(ph)), c.y + r * float(std::cos(th)),
                    c.z + r * float(std::sin(th) * std::sin(ph)));
    };
    Mem1<Mesh3> out;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sectors; ++j) {
            // No triangle of two equal corners at the poles.
            const Mesh3 t1{{at(i, j), at(i + 1, j), at(i + 1, j + 1)}}, t2{{at(i, j), at(i + 1, j + 1), at(i, j + 1)}};
            if (i + 1 < rings) out.append(&t1, 1);
            if (i > 0) out.append(&t2, 1);
        }
    return out;
}

}  // namespace

// The instance tree keeps the placed corners of each unit's root box (its
// queries may use tighter boxes), and whatever the pose, a ray aimed from
// outside at the centre of any placed triangle finds a hit no farther than
// that centre, on both walks: no box of the queries leaves out a part of
// the placed unit.
TEST(BVH, TurnedPlacementsKeepTheirTreeBoxesAndEveryTriangleIsFound) {
    const Mem1<Mesh3> ball = ballMesh(Vec3(3, -2, 5), 10.0f);
    const Mat turned = placement(Vec3(0, 0, 0), zq::unitVec(Vec3(1, 1, 1)), 0.785398, Vec3(1, 1, 1));
    Mat noTranslation(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) noTranslation(r, c) = turned(r, c);
    struct Case {
        const char* name;
        Mat pose;
    };
    const Case cases[] = {
        {"turned", placement(Vec3(40, 1, -7), zq::unitVec(Vec3(1, 1, 1)), 0.785398, Vec3(1, 1, 1))},
        {"turned and scaled", placement(Vec3(-3, 2, 9), zq::unitVec(Vec3(0.2f, -1, 0.5f)), 2.1, Vec3(2.5f, 2.5f, 2.5f))},
        {"3 x 3", noTranslation},
        {"mirrored, uneven", placement(Vec3(1e4f, 0, 3), zq::unitVec(Vec3(-1, 0.3f, 0.7f)), 1.3, Vec3(-1, 0.4f, 3))},
        {"projective", projectivePlacement(Vec3(5, 0, 0), Vec3(0, 1, 0), 0.6, 0.01f, 0.005f)},
    };
    std::mt19937 rng(71);
    std::uniform_real_distribution<float> u(-1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forEachWalk([&] {
            // Two placements, so that the instance tree is walked.
            Mem1<Mat> poses = one(c.pose);
            const Mat aside = placement(Vec3(0, -500, 0), Vec3(0, 1, 0), 0.0, Vec3(1, 1, 1));
            poses.append(&aside, 1);
            BVH bvh;
            bvh.add(ball, tags(0, ball.count()), poses);
            bvh.build();
            Vec3 lo(1e20f, 1e20f, 1e20f), hi(-1e20f, -1e20f, -1e20f);
            Vec3 mn(1e20f, 1e20f, 1e20f), mx(-1e20f, -1e20f, -1e20f);
            for (int i = 0; i < ball.count(); ++i)
                for (const Vec3& p : ball.data[i].p) {
                    mn = Vec3(std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z));
                    mx = Vec3(std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z));
                }
            for (int k = 0; k < 8; ++k) {
                const Vec3 corner((k & 1) ? mx.x : mn.x, (k & 2) ? mx.y : mn.y, (k & 4) ? mx.z : mn.z);
                const Vec3 w = zq::mulMatVec(c.pose.data, c.pose.rows(), c.pose.cols(), corner);
                lo = Vec3(std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z));
                hi = Vec3(std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z));
            }
            const int leaf = bvh.index.data[0].index == 0 ? 0 : 1;  // the leaf of the first placement
            const BVH::Node* n = &bvh.nodes.data[0];
            n = leaf == 0 ? n->left : n->right;
            EXPECT_TRUE(n->min.x == lo.x && n->min.y == lo.y && n->min.z == lo.z && n->max.x == hi.x &&
                        n->max.y == hi.y && n->max.z == hi.z);
            int missed = 0;
            const Vec3 centre0 = zq::mulMatVec(c.pose.data, c.pose.rows(), c.pose.cols(), Vec3(3, -2, 5));
            for (int i = 0; i < ball.count(); ++i) {
                Vec3 centre(0, 0, 0);
                for (const Vec3& p : ball.data[i].p) centre = zq::addVec(centre, zq::scaleVec(p, 1.0f / 3));
                const Vec3 target = zq::mulMatVec(c.pose.data, c.pose.rows(), c.pose.cols(), centre);
                // From outside, at least about 45 degrees off the surface
                // (a grazing ray's first hit turns on rounding).
                Mesh3 placed;
                for (int k = 0; k < 3; ++k)
                    placed.p[k] = zq::mulMatVec(c.pose.data, c.pose.rows(), c.pose.cols(), ball.data[i].p[k]);
                Vec3 out = zq::triangleNormal(placed);
                if (zq::dotVec(out, zq::subVec(target, centre0)) < 0) out = zq::scaleVec(out, -1.0);
                const Vec3 side(0.3f * u(rng), 0.3f * u(rng), 0.3f * u(rng));
                const Vec3 from = zq::addVec(target, zq::scaleVec(zq::addVec(out, side), 15.0));
                const VecPD3 ray = makeRay(from, target);
                BVH::Hit hit;
                const double reach = std::sqrt(double(zq::dotVec(zq::subVec(target, from), zq::subVec(target, from))));
                if (!bvh.intersect(hit, ray, 0.0, 1e20) || distanceTo(hit.point, ray) > reach * (1 + 1e-4) + 1e-3)
                    ++missed;
            }
            EXPECT_EQ(missed, 0);
        });
    }
}
