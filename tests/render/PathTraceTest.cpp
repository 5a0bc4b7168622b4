// Tests of the progressive path tracer: its seeded random functions and
// blends, pass bookkeeping, composition, and a small reference scene that
// must come out the same for one and for all threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "render/PathTrace.h"
#include "zq/Mat.h"

using zq::BVH;
using zq::Col4;
using zq::Mat;
using zq::Material;
using zq::Mem1;
using zq::Mem2;
using zq::Mesh3;
using zq::PathTrace;
using zq::Rgba;
using zq::Vec3;
using zq::VecPD3;

namespace {

zq::CamParam smallCamera(int w = 32, int h = 24) {
    zq::CamParam c{};
    c.type = 0;
    c.width = w;
    c.height = h;
    c.fx = c.fy = 30.0f;
    c.cx = float(w) * 0.5f - 0.5f;
    c.cy = float(h) * 0.5f - 0.5f;
    return c;
}

zq::Pose viewFrom(float z) {
    zq::Pose p;
    p.rot = {0, 0, 0, 1};
    p.pos = Vec3(0, 0, z);  // world point (0, 0, 0) lies z units in front of the camera
    return p;
}

// Axis-aligned box as 12 triangles, outward winding.
void addBox(Mem1<Mesh3>& tris, Mem1<Material>& mats, Vec3 lo, Vec3 hi, const Material& m) {
    const Vec3 c[8] = {Vec3(lo.x, lo.y, lo.z), Vec3(hi.x, lo.y, lo.z), Vec3(lo.x, hi.y, lo.z), Vec3(hi.x, hi.y, lo.z),
                       Vec3(lo.x, lo.y, hi.z), Vec3(hi.x, lo.y, hi.z), Vec3(lo.x, hi.y, hi.z), Vec3(hi.x, hi.y, hi.z)};
    const int f[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : f) {
        const Mesh3 a{{c[q[0]], c[q[1]], c[q[2]]}};
        const Mesh3 b{{c[q[0]], c[q[2]], c[q[3]]}};
        tris.append(&a, 1);
        tris.append(&b, 1);
        mats.append(&m, 1);
        mats.append(&m, 1);
    }
}

Mem1<Mat> identity() {
    Mem1<Mat> out;
    const Mat e = zq::eyeMat(4, 4);
    out.append(&e, 1);
    return out;
}

// A red cube, a see-through green slab in front of it and a blue cube beside
// it, over a grey ground plane, with the ambient light and one point light.
void referenceScene(PathTrace& pt, int ambientPasses) {
    Mem1<Mesh3> tris;
    Mem1<Material> mats;
    addBox(tris, mats, Vec3(-1, -1, -1), Vec3(1, 1, 1), Material{0.9f, 0.2f, 0.1f, 1, {0, 0, 0, 0, 0}});
    addBox(tris, mats, Vec3(-1.5f, -0.5f, -2.5f), Vec3(0.5f, 0.5f, -2.0f),
           Material{0.1f, 0.8f, 0.2f, 0.6f, {0.6f, 0, 0.2f, 0, 0}});
    pt.bvh.clear();
    pt.bvh.add(tris, mats, identity());
    tris.clear();
    mats.clear();
    addBox(tris, mats, Vec3(1.5f, -0.5f, -0.5f), Vec3(2.5f, 1, 0.5f), Material{0.2f, 0.3f, 0.9f, 1, {0, 0, 0, 0, 0}});
    pt.bvh.add(tris, mats, identity());
    pt.bvh.build();
    pt.ground.visible = true;
    pt.ground.point = Vec3(0, 1, 0);  // camera y points down: the ground lies below the cubes
    pt.ground.normal = Vec3(0, -1, 0);
    pt.ground.material = Material{0.7f, 0.7f, 0.7f, 1, {0, 0, 0, 0, 0}};
    pt.setCamera(smallCamera(), viewFrom(8));
    pt.resetAccumulation();
    pt.wanted[0] = ambientPasses;
    Mem1<PathTrace::PntLight> lights(1);
    lights.data[0] = PathTrace::PntLight();
    lights.data[0].position = Vec3(-6, -10, -8);
    pt.setLights(lights, 9);
}

int runToConvergence(PathTrace& pt) {
    int passes = 0;
    while (pt.renderPass()) ++passes;
    return passes;
}

const float kBackground[4] = {0.2f, 0.4f, 0.6f, 0.5f};

}  // namespace

TEST(PathTraceRandom, SeededFunctionsGiveTheKnownValues) {
    EXPECT_NEAR(zq::gaussianFromSeed(0), -0.0795873, 5e-7);
    EXPECT_NEAR(zq::gaussianFromSeed(1), 1.1631263, 5e-7);
    const Vec3 v = zq::uniformVec3FromSeed(1, 1, 1, 0);
    EXPECT_NEAR(v.x, 0.1496850, 5e-7);
    EXPECT_NEAR(v.y, 0.9759024, 5e-7);
    EXPECT_NEAR(v.z, 0.0249975, 5e-7);
    const Vec3 w = zq::uniformVec3FromSeed(2, 3, 4, 0);
    EXPECT_FLOAT_EQ(w.x, 2 * v.x);
    EXPECT_FLOAT_EQ(w.z, 4 * v.z);
    // The uniform deviate never reaches 0 or 1, so the logarithm stays finite.
    for (unsigned h : {0u, 1u, 0x1FFFFu, 0xFFFFFFFFu, 0x80000000u, 20001u * 3u}) {
        const double u = zq::uniformFromHash(h);
        EXPECT_GT(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
    for (unsigned s = 0; s < 2000; ++s) EXPECT_TRUE(std::isfinite(zq::gaussianFromSeed(s)));
}

TEST(PathTraceBlend, WeightsAndAlpha) {
    const Rgba A{1, 0, 0, 1}, B{0, 0, 1, 0.5f};
    struct Case {
        double wa, wb;
        Rgba want;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 0, 0}},
        {0, 3, B},
        {2, 0, A},
        {1, 1, {1.0f / 1.5f, 0, 0.5f / 1.5f, 0.75f}},  // alpha-weighted colour, alpha = (1 + 0.5) / 2
    };
    for (const Case& c : cases) {
        const Rgba r = zq::blendColor(A, c.wa, B, c.wb);
        EXPECT_FLOAT_EQ(r.r, c.want.r);
        EXPECT_FLOAT_EQ(r.g, c.want.g);
        EXPECT_FLOAT_EQ(r.b, c.want.b);
        EXPECT_FLOAT_EQ(r.a, c.want.a);
    }
    // Both alphas zero: plain weighted colour, alpha 0.
    const Rgba z = zq::blendColor({1, 0, 0, 0}, 1, {0, 1, 0, 0}, 3);
    EXPECT_FLOAT_EQ(z.r, 0.25f);
    EXPECT_FLOAT_EQ(z.g, 0.75f);
    EXPECT_FLOAT_EQ(z.a, 0.0f);
    EXPECT_FLOAT_EQ(zq::blendValue(2, 3, 6, 1), 3.0f);
    EXPECT_FLOAT_EQ(zq::blendValue(2, 0, 6, 1), 6.0f);
    EXPECT_FLOAT_EQ(zq::blendValue(2, 3, 6, 0), 2.0f);
    EXPECT_FLOAT_EQ(zq::blendValue(2, 0, 6, 0), 0.0f);
}

TEST(PathTrace, PrimaryRaysOfTheDefaultCamera) {
    PathTrace pt;
    EXPECT_EQ(pt.rays.dims[0], 640);
    EXPECT_EQ(pt.rays.dims[1], 480);
    EXPECT_EQ(pt.img.dims[0], 640);
    EXPECT_EQ(pt.wanted[5], 9);
    // Sub-pixel 4 is the pixel centre; pixel (319, 239) is 0.5 px from the principal point.
    const VecPD3& r = pt.rays.data[239 * 640 + 319][4];
    EXPECT_FLOAT_EQ(r.org.z, -1000.0f);
    EXPECT_NEAR(r.dir.x, -0.5 / 896, 1e-7);
    EXPECT_NEAR(r.dir.y, -0.5 / 896, 1e-7);
    const VecPD3& k0 = pt.rays.data[0][0];  // offsets -0.25 in x and y
    const VecPD3& k7 = pt.rays.data[0][7];  // k div 3 steps x, k mod 3 steps y: +0.25 in x, 0 in y
    EXPECT_NEAR(k0.dir.x / k0.dir.z, (-0.25 - 319.5) / 896, 1e-6);
    EXPECT_NEAR(k0.dir.y / k0.dir.z, (-0.25 - 239.5) / 896, 1e-6);
    EXPECT_NEAR(k7.dir.x / k7.dir.z, (0.25 - 319.5) / 896, 1e-6);
    EXPECT_NEAR(k7.dir.y / k7.dir.z, (0.0 - 239.5) / 896, 1e-6);

    zq::CamParam ortho = smallCamera(4, 4);
    ortho.type = 1;
    pt.setCamera(ortho, viewFrom(5));
    EXPECT_FLOAT_EQ(pt.rays.data[0][4].org.z, -10005.0f);
    EXPECT_FLOAT_EQ(pt.rays.data[0][4].dir.z, 1.0f);
}

TEST(PathTrace, ReferenceSceneIsTheSameForOneAndAllThreadsAndConverges) {
    // Rows differ in cost (sky rows are skipped after the coverage passes,
    // rows over the cubes shade see-through and shadow rays), so the rows a
    // worker takes differ from run to run; the picture must not.
    const int threads = omp_get_max_threads();
    const int runs[] = {1, 3, std::max(threads, 4)};
    Mem2<Col4> pictures[3];
    std::unique_ptr<PathTrace> tracers[3];
    for (int run = 0; run < 3; ++run) {
        omp_set_num_threads(runs[run]);
        tracers[run] = std::make_unique<PathTrace>();
        PathTrace& pt = *tracers[run];
        referenceScene(pt, 20);
        EXPECT_EQ(pt.progress(), 0.0f);
        EXPECT_EQ(runToConvergence(pt), 20);
        EXPECT_EQ(pt.done[0], 20);
        EXPECT_EQ(pt.done[1], 9);
        EXPECT_EQ(pt.done[5], 9);
        EXPECT_EQ(pt.progress(), 1.0f);
        EXPECT_FALSE(pt.renderPass());
        pt.toImage(pictures[run], kBackground);
    }
    omp_set_num_threads(threads);
    const Mem2<Col4>& a = pictures[0];
    ASSERT_EQ(a.dims[0], 32);
    ASSERT_EQ(a.dims[1], 24);
    for (int run = 1; run < 3; ++run) {
        const Mem2<Col4>& b = pictures[run];
        ASSERT_EQ(b.count(), a.count());
        EXPECT_EQ(std::memcmp(a.data, b.data, sizeof(Col4) * size_t(a.count())), 0) << runs[run] << " threads";
        EXPECT_EQ(std::memcmp(tracers[0]->img.data, tracers[run]->img.data, sizeof(PathTrace::Img) * size_t(a.count())),
                  0)
            << runs[run] << " threads";
    }

    // The picture shows the scene: the red cube above the see-through slab,
    // partly transparent green in the centre, grey ground below.
    const Col4 cube = a.data[8 * 32 + 16];
    EXPECT_EQ(cube.a, 255);
    EXPECT_GT(cube.r, 2 * cube.g);
    const Col4 slab = a.data[12 * 32 + 16];
    EXPECT_LT(slab.a, 255);
    EXPECT_GT(slab.a, 128);
    const Col4 belowCube = a.data[22 * 32 + 16];
    EXPECT_EQ(belowCube.a, 255);
    EXPECT_NEAR(belowCube.r, belowCube.g, 2);  // grey ground
    const Col4 sky = a.data[0];                // above the horizon: background only
    EXPECT_EQ(sky.r, 51);
    EXPECT_EQ(sky.g, 102);
    EXPECT_EQ(sky.b, 153);
    EXPECT_EQ(sky.a, 128);
}

TEST(PathTrace, EmptySceneComposesTheBackgroundAndSkipsPixels) {
    PathTrace pt;
    pt.ground.visible = false;
    pt.setCamera(smallCamera(8, 6), viewFrom(5));
    pt.wanted[0] = 12;
    EXPECT_EQ(runToConvergence(pt), 12);
    for (int i = 0; i < pt.img.count(); ++i) EXPECT_EQ(pt.img.data[i].coverage, 0.0f);
    Mem2<Col4> out;
    pt.toImage(out, kBackground);
    ASSERT_EQ(out.count(), 48);
    for (int i = 0; i < out.count(); ++i) {
        EXPECT_EQ(out.data[i].r, 51);
        EXPECT_EQ(out.data[i].a, 128);
    }
}

TEST(PathTrace, AmbientOffAndNoLightsGiveABlackSilhouette) {
    PathTrace pt;
    referenceScene(pt, 0);
    pt.ground.visible = false;
    pt.setLights(Mem1<PathTrace::PntLight>(), 9);
    pt.ambient.on = false;
    EXPECT_EQ(runToConvergence(pt), 9);
    Mem2<Col4> out;
    pt.toImage(out, kBackground);
    const Col4 c = out.data[12 * 32 + 16];
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.a, 255);
    const Col4 corner = out.data[0];
    EXPECT_EQ(corner.b, 153);
    EXPECT_EQ(corner.a, 128);
}

TEST(PathTrace, CameraAndLightChangesRestartOnlyWhatTheyAffect) {
    PathTrace pt;
    referenceScene(pt, 20);
    Mem1<PathTrace::PntLight> two(2);
    two.data[0] = pt.lights.data[0];
    two.data[1] = PathTrace::PntLight();
    two.data[1].position = Vec3(5, -5, -5);
    pt.setLights(two, 9);
    for (int k = 0; k < 4; ++k) pt.renderPass();
    EXPECT_EQ(pt.done[0], 4);
    EXPECT_EQ(pt.done[2], 4);

    // A pose within 1e-6 keeps the accumulation.
    zq::Pose p = viewFrom(8);
    p.pos.x += 5e-7f;
    pt.setCamera(smallCamera(), p);
    EXPECT_EQ(pt.done[0], 4);

    // Colour and intensity changes keep the samples; moving light 1 restarts only it.
    two.data[0].color = {0.5f, 0.5f, 1, 1};
    two.data[0].intensity = 2;
    two.data[1].position = Vec3(5, -5, -4);
    pt.setLights(two, 9);
    EXPECT_EQ(pt.done[1], 4);
    EXPECT_EQ(pt.done[2], 0);
    EXPECT_EQ(pt.done[0], 4);
    EXPECT_NEAR(pt.progress(), (4 + 4 + 0 + 4) / float(20 + 9 + 9 + 9), 1e-6);

    // Any change of an intrinsic restarts everything.
    zq::CamParam c = smallCamera();
    c.fx += 1e-3f;
    pt.setCamera(c, p);
    for (int d : pt.done) EXPECT_EQ(d, 0);
    EXPECT_EQ(pt.wanted[0], 20);

    // No lights: targets 0, progress counts ambient and coverage only.
    pt.setLights(Mem1<PathTrace::PntLight>(), 9);
    for (int L = 1; L <= 4; ++L) EXPECT_EQ(pt.wanted[L], 0);
    EXPECT_EQ(runToConvergence(pt), 20);
}

TEST(PathTrace, GroundWinsATieAndIsHitFromBothSides) {
    PathTrace pt;
    Mem1<Mesh3> tris;
    Mem1<Material> mats;
    const Mesh3 t{{Vec3(-5, 1, -5), Vec3(5, 1, -5), Vec3(0, 1, 5)}};  // lies in the ground plane
    const Material red{1, 0, 0, 1, {0, 0, 0, 0, 0}};
    tris.append(&t, 1);
    mats.append(&red, 1);
    pt.bvh.add(tris, mats, identity());
    pt.bvh.build();
    pt.ground.visible = true;
    pt.ground.point = Vec3(0, 1, 0);
    pt.ground.normal = Vec3(0, -1, 0);
    pt.ground.material = Material{0, 0, 1, 1, {0, 0, 0, 0, 0}};
    VecPD3 ray;
    ray.org = Vec3(0.3f, -2, 0.1f);
    ray.dir = Vec3(0, 1, 0);
    BVH::Hit hit;
    ASSERT_TRUE(pt.intersect(hit, ray, 0, 1e20));
    EXPECT_EQ(hit.material.b, 1.0f);
    EXPECT_FLOAT_EQ(hit.point.y, 1.0f);
    EXPECT_EQ(hit.normal.y, -1.0f);  // the stored normal, not turned towards the ray
    ray.org = Vec3(7, 4, 0);         // from the other side, beside the triangle
    ray.dir = Vec3(0, -1, 0);
    ASSERT_TRUE(pt.intersect(hit, ray, 0, 1e20));
    EXPECT_FLOAT_EQ(hit.point.y, 1.0f);
    ray.dir = Vec3(1, 0, 0);  // parallel: never
    pt.bvh.clear();
    EXPECT_FALSE(pt.intersect(hit, ray, 0, 1e20));
}

// Shadow, sky and coverage rays ask occluded(): it must answer as
// intersect() does, for the boxes and for the ground, from both sides.
TEST(PathTrace, OccludedAnswersAsIntersectDoes) {
    PathTrace pt;
    referenceScene(pt, 1);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> box(-6, 6), unit(-1, 1);
    int boxes = 0, ground = 0, free = 0;
    for (int r = 0; r < 3000; ++r) {
        VecPD3 ray;
        ray.org = Vec3(box(rng), box(rng), box(rng));
        ray.dir = zq::unitVec(Vec3(unit(rng), unit(rng), unit(rng)));
        BVH::Hit hit;
        const bool want = pt.intersect(hit, ray, 0.0, 1e20);
        ASSERT_EQ(pt.occluded(ray, 0.0, 1e20), want) << "ray " << r;
        BVH::Hit object;
        const bool onObject = pt.bvh.intersect(object, ray, 0.0, 1e20);
        boxes += onObject;
        ground += want && !onObject;
        free += !want;
    }
    EXPECT_GT(boxes, 100);
    EXPECT_GT(ground, 100);
    EXPECT_GT(free, 100);
}

TEST(PathTrace, SeeThroughMaterialShowsWhatLiesBehind) {
    PathTrace pt;
    pt.ground.visible = false;
    Mem1<Mesh3> tris;
    Mem1<Material> mats;
    const Material clear{0.3f, 0.3f, 0.3f, 1, {1, 0, 0, 0, 0}};  // s = 0, d = 1
    const Material blue{0, 0, 1, 1, {0, 0, 0, 0, 0}};
    addBox(tris, mats, Vec3(-1, -1, -1), Vec3(1, 1, -0.5f), clear);
    pt.bvh.add(tris, mats, identity());
    pt.bvh.build();
    VecPD3 ray;
    ray.org = Vec3(0.1f, 0.2f, -5);
    ray.dir = Vec3(0, 0, 1);
    BVH::Hit hit;
    ASSERT_TRUE(pt.intersect(hit, ray, 0, 1e20));
    // Nothing behind: transparent black.
    PathTrace::Sample s = pt.shade(ray, hit, 0, 3);
    EXPECT_EQ(s.color.r, 0.0f);
    EXPECT_EQ(s.color.a, 0.0f);

    addBox(tris, mats, Vec3(-1, -1, 2), Vec3(1, 1, 3), blue);
    pt.bvh.clear();
    pt.bvh.add(tris, mats, identity());
    pt.bvh.build();
    ASSERT_TRUE(pt.intersect(hit, ray, 0, 1e20));
    s = pt.shade(ray, hit, 0, 3);
    EXPECT_EQ(s.color.b, 1.0f);
    EXPECT_EQ(s.color.r, 0.0f);
    EXPECT_EQ(s.color.a, 1.0f);

    // The fifth nesting level shades by its sky sample only.
    const PathTrace::Sample deep = pt.shade(ray, hit, 5, 3);
    const PathTrace::Sample sky = pt.sampleSky(hit, 3);
    EXPECT_EQ(deep.color.r, sky.color.r);
    EXPECT_EQ(deep.color.a, sky.color.a);
    EXPECT_EQ(deep.occlusion, sky.occlusion);
    EXPECT_EQ(deep.color.r, 0.3f);
}

TEST(PathTrace, ZeroSizedCameraDoesNothing) {
    PathTrace pt;
    pt.setCamera(smallCamera(0, 0), viewFrom(5));
    EXPECT_EQ(pt.img.count(), 0);
    EXPECT_EQ(runToConvergence(pt), 9);
    Mem2<Col4> out;
    pt.toImage(out, kBackground);
    EXPECT_EQ(out.count(), 0);
}

TEST(PathTrace, AStoppedPassRestartsTheAccumulation) {
    PathTrace fresh, stopped;
    referenceScene(fresh, 12);
    referenceScene(stopped, 12);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(stopped.renderPass());
    stopped.stopPass = true;
    EXPECT_FALSE(stopped.renderPass());
    for (int k = 0; k < 6; ++k) EXPECT_EQ(stopped.done[k], 0) << k;
    EXPECT_EQ(stopped.progress(), 0.0f);
    for (int i = 0; i < stopped.img.count(); ++i) ASSERT_EQ(stopped.img.data[i].coverage, 0.0f);
    // Cleared, it converges to the picture of an uninterrupted run.
    stopped.stopPass = false;
    runToConvergence(stopped);
    runToConvergence(fresh);
    Mem2<Col4> a, b;
    fresh.toImage(a, kBackground);
    stopped.toImage(b, kBackground);
    ASSERT_EQ(a.count(), b.count());
    EXPECT_EQ(std::memcmp(a.data, b.data, sizeof(Col4) * size_t(a.count())), 0);
}
