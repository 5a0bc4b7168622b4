// BVHBench - closest-hit ray throughput of zq::BVH against Embree 3
// (rtcIntersect1) on the same triangles, and the build time of zq::BVH.
//
// Scenes: the mesh of a 48^3 random voxel layer (two triangles per exposed
// face), alone and as a stage of 100 instances (turned about y, scaled per
// axis). Rays: coherent camera rays (one per pixel of a 512 x 512 view, row
// by row) and incoherent ambient-occlusion rays (from the camera hits, random
// directions over the normal's side). Each figure is rays per second at one
// thread and at all cores; both engines trace the same ray arrays with the
// same OpenMP loop.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "render/BVH.h"
#include "render/PathTrace.h"
#include "zq/Mat.h"
#include "zq/Quat.h"

namespace {

using zq::Vec3;
using zq::VecPD3;

constexpr int kGrid = 48;
constexpr int kView = 512;

// Two triangles per voxel face that borders an empty cell (or the grid edge).
zq::Mem1<zq::Mesh3> voxelLayerMesh(unsigned seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution fill(0.5);
    std::vector<char> solid(size_t(kGrid * kGrid * kGrid));
    for (char& c : solid) c = fill(rng) ? 1 : 0;
    auto at = [&](int x, int y, int z) {
        if (x < 0 || y < 0 || z < 0 || x >= kGrid || y >= kGrid || z >= kGrid) return false;
        return solid[size_t((z * kGrid + y) * kGrid + x)] != 0;
    };
    zq::Mem1<zq::Mesh3> out;
    for (int z = 0; z < kGrid; ++z)
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x) {
                if (!at(x, y, z)) continue;
                for (int axis = 0; axis < 3; ++axis)
                    for (int side = 0; side < 2; ++side) {
                        const int d[3] = {axis == 0 ? side * 2 - 1 : 0, axis == 1 ? side * 2 - 1 : 0,
                                          axis == 2 ? side * 2 - 1 : 0};
                        if (at(x + d[0], y + d[1], z + d[2])) continue;
                        // Face corners in the plane of the face, wound outward.
                        const float c = float(side);
                        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                        auto P = [&](float a, float b) {
                            float p[3];
                            p[axis] = c;
                            p[u] = a;
                            p[v] = b;
                            return Vec3(x + p[0], y + p[1], z + p[2]);
                        };
                        zq::Mesh3 t1{{P(0, 0), P(1, 0), P(1, 1)}}, t2{{P(0, 0), P(1, 1), P(0, 1)}};
                        if (side == 0) {
                            std::swap(t1.p[1], t1.p[2]);
                            std::swap(t2.p[1], t2.p[2]);
                        }
                        out.append(&t1, 1);
                        out.append(&t2, 1);
                    }
            }
    return out;
}

zq::Mat placement(int k) {
    zq::Mat m = zq::eyeMat(4, 4);
    const zq::Quat q = zq::quatRotY(0.37 * k);
    float R[9];
    zq::quatToRot(R, 3, q);
    const float s[3] = {0.8f + 0.04f * float(k % 10), 1.0f, 1.2f - 0.03f * float(k % 7)};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = R[r * 3 + c] * s[c];
    m(0, 3) = float(k % 10) * 70.0f;
    m(1, 3) = 0.0f;
    m(2, 3) = float(k / 10) * 70.0f;
    return m;
}

struct Scene {
    zq::Mem1<zq::Mesh3> mesh;
    std::vector<zq::Mat> poses;
    zq::BVH bvh;
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    std::vector<VecPD3> camera, occlusion;

    ~Scene() {
        if (scene) rtcReleaseScene(scene);
        if (device) rtcReleaseDevice(device);
    }
};

RTCScene embreeMesh(RTCDevice dev, const zq::Mem1<zq::Mesh3>& mesh) {
    RTCScene s = rtcNewScene(dev);
    RTCGeometry g = rtcNewGeometry(dev, RTC_GEOMETRY_TYPE_TRIANGLE);
    const int n = mesh.count();
    auto* v = static_cast<float*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), size_t(3 * n)));
    auto* idx = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), size_t(n)));
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = mesh.data[i].p[k];
            v[9 * i + 3 * k + 0] = p.x;
            v[9 * i + 3 * k + 1] = p.y;
            v[9 * i + 3 * k + 2] = p.z;
            idx[3 * i + k] = unsigned(3 * i + k);
        }
    rtcCommitGeometry(g);
    rtcAttachGeometry(s, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(s);
    return s;
}

void buildEmbree(Scene& sc) {
    sc.device = rtcNewDevice(nullptr);
    RTCScene mesh = embreeMesh(sc.device, sc.mesh);
    if (sc.poses.size() == 1) {
        sc.scene = mesh;
        return;
    }
    sc.scene = rtcNewScene(sc.device);
    for (const zq::Mat& m : sc.poses) {
        RTCGeometry inst = rtcNewGeometry(sc.device, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(inst, mesh);
        float xfm[12];  // 3 x 4 row-major
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) xfm[r * 4 + c] = m(r, c);
        rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, xfm);
        rtcCommitGeometry(inst);
        rtcAttachGeometry(sc.scene, inst);
        rtcReleaseGeometry(inst);
    }
    rtcReleaseScene(mesh);  // the instances keep it
    rtcCommitScene(sc.scene);
}

// Pinhole view of the box [lo, hi] from the front and above, kView x kView rays.
std::vector<VecPD3> cameraRays(Vec3 lo, Vec3 hi) {
    const Vec3 centre((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
    const float size = std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
    const Vec3 eye(centre.x - 0.35f * size, centre.y + 0.9f * size, centre.z - 1.1f * size);
    const Vec3 fwd = zq::unitVec(zq::subVec(centre, eye));
    const Vec3 right = zq::unitVec(zq::crossVec(Vec3(0, 1, 0), fwd));
    const Vec3 up = zq::crossVec(fwd, right);
    std::vector<VecPD3> rays;
    rays.reserve(size_t(kView * kView));
    const float half = 0.42f;
    for (int i = 0; i < kView; ++i)
        for (int j = 0; j < kView; ++j) {
            const float u = (2.0f * (float(j) + 0.5f) / kView - 1.0f) * half;
            const float v = (1.0f - 2.0f * (float(i) + 0.5f) / kView) * half;
            VecPD3 r;
            r.org = eye;
            r.dir = zq::unitVec(zq::addVec(fwd, zq::addVec(zq::scaleVec(right, u), zq::scaleVec(up, v))));
            rays.push_back(r);
        }
    return rays;
}

// One ambient-occlusion ray per camera hit, each with its own random direction.
std::vector<VecPD3> occlusionRays(const zq::BVH& bvh, const std::vector<VecPD3>& cam) {
    std::vector<VecPD3> out;
    unsigned seed = 1;
    for (const VecPD3& r : cam) {
        zq::BVH::Hit h;
        if (!bvh.intersect(h, r, 0.0, 1e20)) continue;
        Vec3 n = h.normal;
        if (zq::dotVec(n, r.dir) > 0) n = zq::scaleVec(n, -1.0);
        VecPD3 a;
        a.org = zq::addVec(h.point, zq::scaleVec(n, 0.001));
        a.dir = zq::unitVec(zq::addVec(zq::uniformVec3FromSeed(1, 1, 1, seed++ * 2654435761u), zq::scaleVec(n, 1.001)));
        out.push_back(a);
    }
    return out;
}

Scene& sceneOf(bool stage) {
    static std::unique_ptr<Scene> scenes[2];
    std::unique_ptr<Scene>& s = scenes[stage ? 1 : 0];
    if (s) return *s;
    s = std::make_unique<Scene>();
    s->mesh = voxelLayerMesh(48);
    zq::Mem1<zq::Material> mats;
    mats.reset(s->mesh.count());
    zq::Mem1<zq::Mat> poses;
    const int n = stage ? 100 : 1;
    for (int k = 0; k < n; ++k) {
        const zq::Mat m = stage ? placement(k) : zq::eyeMat(4, 4);
        s->poses.push_back(m);
        poses.append(&m, 1);
    }
    s->bvh.add(s->mesh, mats, poses);
    s->bvh.build();
    buildEmbree(*s);
    const Vec3 lo(-10, 0, -10), hi = stage ? Vec3(9 * 70 + 60, 48, 9 * 70 + 60) : Vec3(48, 48, 48);
    s->camera = cameraRays(stage ? lo : Vec3(0, 0, 0), hi);
    s->occlusion = occlusionRays(s->bvh, s->camera);
    std::printf("%s: %d triangles x %d instances, %zu camera rays, %zu occlusion rays\n", stage ? "stage" : "layer",
                s->mesh.count(), n, s->camera.size(), s->occlusion.size());
    return *s;
}

int threadsOf(int arg) {
    return arg == 0 ? omp_get_num_procs() : arg;
}

// Args: scene (0 layer, 1 stage), ray kind (0 camera, 1 occlusion), threads (0 = all cores).
void BM_zqBVH(benchmark::State& state) {
    Scene& sc = sceneOf(state.range(0) != 0);
    const std::vector<VecPD3>& rays = state.range(1) ? sc.occlusion : sc.camera;
    const int threads = threadsOf(int(state.range(2)));
    const int n = int(rays.size());
    long hits = 0;
    for (auto _ : state) {
        long h = 0;
#pragma omp parallel for schedule(dynamic, 256) num_threads(threads) reduction(+ : h)
        for (int i = 0; i < n; ++i) {
            zq::BVH::Hit hit;
            h += sc.bvh.intersect(hit, rays[size_t(i)], 0.0, 1e20) ? 1 : 0;
        }
        hits = h;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.counters["hit%"] = 100.0 * double(hits) / n;
    state.counters["threads"] = threads;
}

void BM_Embree(benchmark::State& state) {
    Scene& sc = sceneOf(state.range(0) != 0);
    const std::vector<VecPD3>& rays = state.range(1) ? sc.occlusion : sc.camera;
    const int threads = threadsOf(int(state.range(2)));
    const int n = int(rays.size());
    long hits = 0;
    for (auto _ : state) {
        long h = 0;
#pragma omp parallel for schedule(dynamic, 256) num_threads(threads) reduction(+ : h)
        for (int i = 0; i < n; ++i) {
            const VecPD3& r = rays[size_t(i)];
            RTCIntersectContext ctx;
            rtcInitIntersectContext(&ctx);
            RTCRayHit rh;
            rh.ray.org_x = r.org.x, rh.ray.org_y = r.org.y, rh.ray.org_z = r.org.z;
            rh.ray.dir_x = r.dir.x, rh.ray.dir_y = r.dir.y, rh.ray.dir_z = r.dir.z;
            rh.ray.tnear = 0.0f;
            rh.ray.tfar = 1e20f;
            rh.ray.mask = ~0u;
            rh.ray.flags = 0;
            rh.ray.time = 0;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(sc.scene, &ctx, &rh);
            h += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? 1 : 0;
        }
        hits = h;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.counters["hit%"] = 100.0 * double(hits) / n;
    state.counters["threads"] = threads;
}

void rayArgs(benchmark::internal::Benchmark* b) {
    for (int scene : {0, 1})
        for (int kind : {0, 1})
            for (int threads : {1, 0}) b->Args({scene, kind, threads});
    b->ArgNames({"stage", "occlusion", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_zqBVH)->Apply(rayArgs);
BENCHMARK(BM_Embree)->Apply(rayArgs);

// Build of the layer mesh; the counter gives milliseconds per million triangles.
void BM_zqBVHBuild(benchmark::State& state) {
    const zq::Mem1<zq::Mesh3> mesh = voxelLayerMesh(48);
    zq::Mem1<zq::Material> mats;
    mats.reset(mesh.count());
    zq::Mem1<zq::Mat> poses;
    const zq::Mat e = zq::eyeMat(4, 4);
    poses.append(&e, 1);
    const int threads = threadsOf(int(state.range(0)));
    omp_set_num_threads(threads);
    zq::BVH bvh;
    for (auto _ : state) {
        bvh.clear();
        bvh.add(mesh, mats, poses);
        bvh.build();
    }
    omp_set_num_threads(omp_get_num_procs());
    state.counters["ms/Mtri"] = benchmark::Counter(double(state.iterations()) * (mesh.count() / 1e6) / 1e3,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_zqBVHBuild)->Arg(1)->Arg(0)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EmbreeBuild(benchmark::State& state) {
    const zq::Mem1<zq::Mesh3> mesh = voxelLayerMesh(48);
    RTCDevice dev = rtcNewDevice(nullptr);
    for (auto _ : state) {
        RTCScene s = embreeMesh(dev, mesh);
        rtcReleaseScene(s);
    }
    rtcReleaseDevice(dev);
    state.counters["ms/Mtri"] = benchmark::Counter(double(state.iterations()) * (mesh.count() / 1e6) / 1e3,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EmbreeBuild)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
