// BVHBench - zq::BVH against Embree 3 on the same triangles and rays.
//
// Cases: the tree build of a 48^3 random voxel layer (two triangles per
// exposed face) at one thread and at all cores, in milliseconds per million
// triangles; closest-hit rays per second at one thread and at all cores on
// that layer and on stages of 12 and of 100 instances of it (turned about y,
// scaled per axis), and on two scenes the tree was not tuned for: a sparser
// layer of noise seen from another side, and a stage of 240 placements of
// five shapes turned about random axes and scaled (some unevenly); for
// coherent camera rays (one per pixel of a 512 x 512 view) and incoherent
// ambient-occlusion rays (from the camera hits, random directions over the
// normal's side); and the occlusion rays as any-hit queries (BVH::occluded
// against rtcOccluded1), as the path tracer asks them.
//
// Honest comparison: every repetition runs every case on both sides, one
// right after the other (which side goes first alternates, over an even
// number of repetitions), so a change in the machine's load falls on both;
// the figures are medians over the repetitions with their minimum and
// maximum. Both sides time the same work: the build timers cover only the
// build (our add() and Embree's geometry buffers are filled outside them),
// and the ray timers the same OpenMP loop over the same ray array. The
// thread count each loop really got is printed.
// A closest hit of ours is the whole record the renderer reads (world point,
// unit world normal, material), Embree's its distance, object-space normal
// and triangle number; with ZEVRA_EMBREE_RECORD=1 Embree's side also makes
// its hits into our record (finishEmbreeHit), and each scene says on how
// many camera rays the two records match.
// One thread is timed by the processor time of the thread that traces
// (other programs' load delays it less than it delays the wall clock), all
// cores by the clock. The largest figure of each side is its best run.
// Our triangles take their materials from a palette of 256 colours, as a
// voxel model's do. Each scene prints a digest of our hit records (hit flag,
// point, normal, and the number of the triangle hit, of every camera and
// occlusion ray): a change to the tree that keeps its results keeps the digest.
//
// Embree picks its widest kernels for the processor (AVX-512 where there is
// one), and so do our walks (their AVX2 build, or the same code built for
// AVX-512); ZEVRA_EMBREE_CONFIG adds settings to Embree's devices (e.g.
// isa=avx2), and ZEVRA_WALK_AVX2=1 holds our walks to their AVX2 build, to
// compare at one instruction set.
// Usage: BVHBench [repetitions [build|rays [scene,scene,...]]]   (default 12, both kinds of case, every scene)
//        BVHBench 1 ours|embree layer|stage12|stage|noise|placed camera|occlusion|anyhit [passes [threads]]
// The second form traces one ray set with one side alone (one thread by
// default, timed by its processor time): the run to profile, e.g. under
// callgrind with --toggle-collect='*traceOurs*' (or '*traceEmbree*').
#include <embree3/rtcore.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/Compare.h"
#include "render/BVH.h"
#include "render/PathTrace.h"
#include "zq/Mat.h"
#include "zq/Quat.h"

namespace {

using zq::Vec3;
using zq::VecPD3;

constexpr int kGrid = 48;
constexpr int kView = 512;

// Two triangles per voxel face that borders an empty cell (or the grid
// edge), for a grid of size[0] x size[1] x size[2] cells whose solid ones
// solid(x, y, z) names.
template <class Solid>
zq::Mem1<zq::Mesh3> voxelMesh(const int size[3], Solid&& solid) {
    auto at = [&](int x, int y, int z) {
        if (x < 0 || y < 0 || z < 0 || x >= size[0] || y >= size[1] || z >= size[2]) return false;
        return solid(x, y, z);
    };
    zq::Mem1<zq::Mesh3> out;
    for (int z = 0; z < size[2]; ++z)
        for (int y = 0; y < size[1]; ++y)
            for (int x = 0; x < size[0]; ++x) {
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

// A grid of size^3 cells, each solid with probability `fill`.
zq::Mem1<zq::Mesh3> noiseMesh(int size, double fill, unsigned seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution solid(fill);
    std::vector<char> cells(size_t(size) * size_t(size) * size_t(size));
    for (char& c : cells) c = solid(rng) ? 1 : 0;
    const int dims[3] = {size, size, size};
    return voxelMesh(dims, [&](int x, int y, int z) { return cells[size_t((z * size + y) * size + x)] != 0; });
}

zq::Mem1<zq::Mesh3> voxelLayerMesh(unsigned seed) {
    return noiseMesh(kGrid, 0.5, seed);
}

// Instance k of a stage laid out in rows of `columns`, 70 units apart.
zq::Mat placement(int k, int columns) {
    zq::Mat m = zq::eyeMat(4, 4);
    const zq::Quat q = zq::quatRotY(0.37 * k);
    float R[9];
    zq::quatToRot(R, 3, q);
    const float s[3] = {0.8f + 0.04f * float(k % 10), 1.0f, 1.2f - 0.03f * float(k % 7)};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = R[r * 3 + c] * s[c];
    m(0, 3) = float(k % columns) * 70.0f;
    m(1, 3) = 0.0f;
    m(2, 3) = float(k / columns) * 70.0f;
    return m;
}

// Pinhole view of the box [lo, hi] from the side `from` (in box sizes from
// its centre), kView x kView rays.
std::vector<VecPD3> cameraRays(Vec3 lo, Vec3 hi, Vec3 from) {
    const Vec3 centre((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
    const float size = std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
    const Vec3 eye(centre.x + from.x * size, centre.y + from.y * size, centre.z + from.z * size);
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

// The Embree device settings ZEVRA_EMBREE_CONFIG adds, or none.
const char* addedEmbreeSettings() {
    const char* extra = std::getenv("ZEVRA_EMBREE_CONFIG");
    return extra && *extra ? extra : nullptr;
}

// An Embree device with the given settings and those of ZEVRA_EMBREE_CONFIG.
RTCDevice embreeDevice(const std::string& settings) {
    std::string config = settings;
    if (const char* extra = addedEmbreeSettings()) config += (config.empty() ? "" : ",") + std::string(extra);
    RTCDevice dev = rtcNewDevice(config.empty() ? nullptr : config.c_str());
    if (!dev) {
        std::fprintf(stderr, "Embree refused the device settings \"%s\"\n", config.c_str());
        std::exit(1);
    }
    return dev;
}

// Processor time of the calling thread, in seconds.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// The materials of a voxel model: a palette of 256 colours, one per face.
zq::Mem1<zq::Material> paletteMaterials(int triangles) {
    zq::Mem1<zq::Material> out;
    out.reset(triangles);
    for (int i = 0; i < triangles; ++i) {
        const unsigned c = (unsigned(i / 2) * 2654435761u) >> 24;
        out.data[i].r = float(c & 7) / 7.0f;
        out.data[i].g = float((c >> 3) & 7) / 7.0f;
        out.data[i].b = float(c >> 6) / 3.0f;
        out.data[i].a = 1.0f;
    }
    return out;
}

// FNV-1a digest of the hit records of the rays, in ray order.
uint64_t hitDigest(const zq::BVH& bvh, const std::vector<VecPD3>& rays) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
    };
    for (const VecPD3& r : rays) {
        zq::BVH::Hit hit;
        const bool ok = bvh.intersect(hit, r, 0.0, 1e20);
        mix(&ok, sizeof ok);
        if (!ok) continue;
        mix(&hit.point, sizeof hit.point);
        mix(&hit.normal, sizeof hit.normal);
        mix(&hit.material, sizeof hit.material);
    }
    return h;
}

// The mesh as an Embree geometry whose buffers are filled but not committed.
RTCGeometry embreeGeometry(RTCDevice dev, const zq::Mem1<zq::Mesh3>& mesh) {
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
    return g;
}

// Commits the geometry into a new scene: the work the build timer covers.
RTCScene commitMesh(RTCDevice dev, RTCGeometry g) {
    RTCScene s = rtcNewScene(dev);
    rtcCommitGeometry(g);
    rtcAttachGeometry(s, g);
    rtcCommitScene(s);
    return s;
}

// One mesh and the matrices that place it.
struct SceneUnit {
    zq::Mem1<zq::Mesh3> mesh;
    std::vector<zq::Mat> poses;
};

// A unit's materials in the compact form a careful Embree user would keep
// for a palette model: the distinct materials, and each triangle's 16-bit
// entry (a small array that stays in cache, where a material per triangle
// would be a miss in a large one on most hits).
struct MaterialPalette {
    std::vector<zq::Material> table;
    std::vector<uint16_t> entry;
};

MaterialPalette paletteOf(const zq::Mem1<zq::Material>& materials) {
    MaterialPalette p;
    std::unordered_map<std::string, uint16_t> seen;
    p.entry.reserve(size_t(materials.count()));
    for (int i = 0; i < materials.count(); ++i) {
        const zq::Material& m = materials.data[i];
        const std::string key(reinterpret_cast<const char*>(&m), sizeof m);
        auto it = seen.find(key);
        if (it == seen.end()) {
            if (p.table.size() == 65536) {
                std::fprintf(stderr, "BVHBench: more than 65536 materials in a unit\n");
                std::exit(1);
            }
            it = seen.emplace(key, uint16_t(p.table.size())).first;
            p.table.push_back(m);
        }
        p.entry.push_back(it->second);
    }
    return p;
}

// What Embree's side needs to finish a hit record as our intersect returns
// it: per Embree instance (or the one mesh in place), the pose's linear part
// as the sign-corrected cofactor matrix (the inverse transpose times |det|,
// which takes an object-space normal to the world's), and the unit's palette.
struct EmbreePlacement {
    float cof[3][3];
    const zq::Material* table;
    const uint16_t* entry;
};

struct RayScene {
    std::string name;
    std::vector<SceneUnit> units;
    std::vector<zq::Mem1<zq::Material>> materials;  // per unit, as our tree holds them
    std::vector<MaterialPalette> palettes;           // per unit, for Embree's side
    std::vector<EmbreePlacement> placements;        // per Embree instance ID, in attach order
    zq::BVH bvh;
    RTCScene scene = nullptr;
    std::vector<VecPD3> rays[2];  // camera, occlusion

    ~RayScene() {
        if (scene) rtcReleaseScene(scene);
    }
};

// The placement record of pose m (row-major, linear part in the upper 3 x 3),
// with the normal matrix our tree makes (BVH::normalMatrixColumns).
EmbreePlacement placementOf(const zq::Mat& m, const MaterialPalette& palette) {
    float pose[16] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) pose[r * 4 + c] = float(m(r, c));
    Vec3 cols[3];
    zq::BVH::normalMatrixColumns(pose, cols);
    EmbreePlacement p{};
    for (int c = 0; c < 3; ++c) {
        p.cof[0][c] = cols[c].x;
        p.cof[1][c] = cols[c].y;
        p.cof[2][c] = cols[c].z;
    }
    p.table = palette.table.data();
    p.entry = palette.entry.data();
    return p;
}

void buildEmbreeScene(RTCDevice dev, RayScene& sc) {
    sc.placements.clear();
    sc.palettes.clear();
    for (const zq::Mem1<zq::Material>& m : sc.materials) sc.palettes.push_back(paletteOf(m));
    for (size_t u = 0; u < sc.units.size(); ++u)
        for (const zq::Mat& m : sc.units[u].poses) sc.placements.push_back(placementOf(m, sc.palettes[u]));
    if (sc.units.size() == 1 && sc.units[0].poses.size() == 1) {
        RTCGeometry g = embreeGeometry(dev, sc.units[0].mesh);
        sc.scene = commitMesh(dev, g);
        rtcReleaseGeometry(g);
        return;
    }
    sc.scene = rtcNewScene(dev);
    for (const SceneUnit& u : sc.units) {
        RTCGeometry g = embreeGeometry(dev, u.mesh);
        RTCScene mesh = commitMesh(dev, g);
        rtcReleaseGeometry(g);
        for (const zq::Mat& m : u.poses) {
            RTCGeometry inst = rtcNewGeometry(dev, RTC_GEOMETRY_TYPE_INSTANCE);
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
    }
    rtcCommitScene(sc.scene);
}

// A stage of the layer in rows of `columns`, 70 units apart.
std::vector<SceneUnit> stageOf(const zq::Mem1<zq::Mesh3>& layer, int instances, int columns) {
    std::vector<SceneUnit> out(1);
    out[0].mesh = layer;
    for (int k = 0; k < instances; ++k) out[0].poses.push_back(placement(k, columns));
    return out;
}

// Shapes for the stage of many placed units: a ball, a hollow box with
// windows, a height field and a tower of noise, and a blob of noise.
std::vector<zq::Mem1<zq::Mesh3>> placedShapes() {
    std::vector<zq::Mem1<zq::Mesh3>> out;
    const int ball[3] = {21, 21, 21};
    out.push_back(voxelMesh(ball, [](int x, int y, int z) {
        const int dx = x - 10, dy = y - 10, dz = z - 10;
        return dx * dx + dy * dy + dz * dz <= 100;
    }));
    const int box[3] = {16, 16, 16};
    out.push_back(voxelMesh(box, [](int x, int y, int z) {
        const int edges = (x == 0 || x == 15) + (y == 0 || y == 15) + (z == 0 || z == 15);
        return edges >= 2 || (edges == 1 && (x + y + z) % 5 != 0);
    }));
    const int field[3] = {32, 10, 32};
    out.push_back(voxelMesh(field, [](int x, int y, int z) {
        return y <= int(4.5 + 2.5 * std::sin(0.4 * x) + 2.5 * std::cos(0.3 * z + 0.2 * x));
    }));
    std::mt19937 rng(99);
    std::bernoulli_distribution solid(0.6);
    std::vector<char> tower(size_t(6 * 30 * 6));
    for (char& c : tower) c = solid(rng) ? 1 : 0;
    const int towerSize[3] = {6, 30, 6};
    out.push_back(voxelMesh(towerSize, [&](int x, int y, int z) { return tower[size_t((z * 30 + y) * 6 + x)] != 0; }));
    out.push_back(noiseMesh(20, 0.35, 5));
    return out;
}

// Many placed units: five shapes placed 240 times over a 400 x 400 ground,
// each turned about its own axis, raised by up to 40, and scaled from 0.3 to
// 2.5 (every third also unevenly per axis), so that they overlap in depth.
std::vector<SceneUnit> placedStage(const zq::Mem1<zq::Mesh3>&) {
    std::vector<SceneUnit> out;
    for (zq::Mem1<zq::Mesh3>& m : placedShapes()) out.push_back({std::move(m), {}});
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (int k = 0; k < 240; ++k) {
        const Vec3 axis = zq::unitVec(Vec3(uniform(rng) - 0.5f, uniform(rng) - 0.5f, uniform(rng) - 0.5f));
        const zq::Quat q = zq::quatFromAxisAngle(axis, 6.2831853 * uniform(rng));
        float R[9];
        zq::quatToRot(R, 3, q);
        const float s = 0.3f + 2.2f * uniform(rng);
        float sc[3] = {s, s, s};
        if (k % 3 == 0)
            for (float& c : sc) c *= 0.5f + 1.5f * uniform(rng);
        zq::Mat m = zq::eyeMat(4, 4);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m(r, c) = R[r * 3 + c] * sc[c];
        m(0, 3) = 400.0f * uniform(rng);
        m(1, 3) = 40.0f * uniform(rng);
        m(2, 3) = 400.0f * uniform(rng);
        out[size_t(k) % out.size()].poses.push_back(m);
    }
    return out;
}

// The scenes: the layer alone, stages of 12 (rows of 4) and 100 (rows of
// 10) instances of it, each seen from the front and above; and two made
// without tuning the tree for them: a sparser layer of noise of its own,
// seen from another side, and the stage of many placed units.
struct SceneKind {
    const char* name;
    std::vector<SceneUnit> (*units)(const zq::Mem1<zq::Mesh3>& layer);
    Vec3 from;  // the camera's side
};
const Vec3 kFront(-0.35f, 0.9f, -1.1f);
const SceneKind kScenes[] = {
    {"layer", [](const zq::Mem1<zq::Mesh3>& l) { return stageOf(l, 0, 1); }, kFront},
    {"stage12", [](const zq::Mem1<zq::Mesh3>& l) { return stageOf(l, 12, 4); }, kFront},
    {"stage", [](const zq::Mem1<zq::Mesh3>& l) { return stageOf(l, 100, 10); }, kFront},
    {"noise", [](const zq::Mem1<zq::Mesh3>&) { return std::vector<SceneUnit>{{noiseMesh(kGrid, 0.3, 777), {}}}; },
     Vec3(0.9f, 0.45f, 0.8f)},
    {"placed", placedStage, Vec3(0.3f, 0.6f, -0.9f)},
};

// Embree's form of ray r over [0, 1e20].
RTCRay embreeRay(const VecPD3& r) {
    RTCRay ray;
    ray.org_x = r.org.x, ray.org_y = r.org.y, ray.org_z = r.org.z;
    ray.dir_x = r.dir.x, ray.dir_y = r.dir.y, ray.dir_z = r.dir.z;
    ray.tnear = 0.0f;
    ray.tfar = 1e20f;
    ray.mask = ~0u;
    ray.flags = 0;
    ray.time = 0;
    return ray;
}

// The same for a closest-hit query, with no hit yet.
RTCRayHit embreeRayHit(const VecPD3& r) {
    RTCRayHit rh;
    rh.ray = embreeRay(r);
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return rh;
}

// Whether the environment variable name is set to 1.
bool envIsOne(const char* name) {
    const char* v = std::getenv(name);
    return v && std::string(v) == "1";
}

// Whether Embree's closest hits are finished into our hit record
// (ZEVRA_EMBREE_RECORD=1).
bool finishEmbreeRecords() {
    static const bool on = envIsOne("ZEVRA_EMBREE_RECORD");
    return on;
}

// Embree's closest hit made into the record our intersect returns: the
// world point from the distance, the world normal from the object-space
// normal through the placement's cofactor matrix, normalised, and the hit
// triangle's material, from its unit's palette.
void finishEmbreeHit(const RayScene& sc, const RTCRayHit& rh, zq::BVH::Hit& hit) {
    std::memset(static_cast<void*>(&hit), 0, sizeof hit);
    hit.computed = true;
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return;
    const unsigned inst = rh.hit.instID[0] == RTC_INVALID_GEOMETRY_ID ? rh.hit.geomID : rh.hit.instID[0];
    const EmbreePlacement& p = sc.placements[inst];
    hit.hit = true;
    const float t = rh.ray.tfar;
    hit.point = Vec3(rh.ray.org_x + rh.ray.dir_x * t, rh.ray.org_y + rh.ray.dir_y * t, rh.ray.org_z + rh.ray.dir_z * t);
    const float n[3] = {rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
    float w[3];
    for (int r = 0; r < 3; ++r) w[r] = p.cof[r][0] * n[0] + p.cof[r][1] * n[1] + p.cof[r][2] * n[2];
    const float len2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const float s = len2 > 0.0f ? 1.0f / std::sqrt(len2) : 0.0f;
    hit.normal = Vec3(w[0] * s, w[1] * s, w[2] * s);
    hit.material = p.table[p.entry[rh.hit.primID]];
}

// How many of the rays' closest hits Embree's finished record matches ours
// on: the same hit, point and normal within 1e-3, the same material.
int matchingRecords(const RayScene& sc, const std::vector<VecPD3>& rays) {
    int same = 0;
    for (const VecPD3& r : rays) {
        zq::BVH::Hit ours;
        sc.bvh.intersect(ours, r, 0.0, 1e20);
        RTCIntersectContext ctx;
        rtcInitIntersectContext(&ctx);
        RTCRayHit rh = embreeRayHit(r);
        rtcIntersect1(sc.scene, &ctx, &rh);
        zq::BVH::Hit theirs;
        finishEmbreeHit(sc, rh, theirs);
        const bool match = ours.hit == theirs.hit &&
                           (!ours.hit || (zq::cmpVec(ours.point, theirs.point, 1e-3) &&
                                          zq::cmpVec(ours.normal, theirs.normal, 1e-3) &&
                                          zq::cmpMaterial(ours.material, theirs.material, 1e-6)));
        same += match ? 1 : 0;
    }
    return same;
}

std::unique_ptr<RayScene> makeScene(RTCDevice dev, const zq::Mem1<zq::Mesh3>& layer, const SceneKind& kind) {
    auto s = std::make_unique<RayScene>();
    s->name = kind.name;
    s->units = kind.units(layer);
    // A single unit in place when no placements are given.
    if (s->units.size() == 1 && s->units[0].poses.empty()) s->units[0].poses.push_back(zq::eyeMat(4, 4));
    zq::BVH tagged;  // materials holding each triangle's number, so that the digest tells which was hit
    int placements = 0, triangles = 0;
    for (const SceneUnit& u : s->units) {
        zq::Mem1<zq::Mat> poses;
        for (const zq::Mat& m : u.poses) poses.append(&m, 1);
        s->materials.push_back(paletteMaterials(u.mesh.count()));
        s->bvh.add(u.mesh, s->materials.back(), poses);
        zq::Mem1<zq::Material> tags;
        tags.reset(u.mesh.count());
        for (int i = 0; i < u.mesh.count(); ++i) tags.data[i].params[1] = float(triangles + i);
        tagged.add(u.mesh, tags, poses);
        placements += int(u.poses.size());
        triangles += u.mesh.count();
    }
    s->bvh.build();
    tagged.build();
    if (dev) buildEmbreeScene(dev, *s);
    // The stages of the layer are framed by their rows (and the layer by its
    // grid), the others by the tree's root box.
    Vec3 lo(0, 0, 0), hi(48, 48, 48);
    const std::string name = kind.name;
    if (name == "stage12" || name == "stage") {
        const int columns = name == "stage" ? 10 : 4, rows = (placements + columns - 1) / columns;
        lo = Vec3(-10, 0, -10);
        hi = Vec3(float(columns - 1) * 70 + 60, 48, float(rows - 1) * 70 + 60);
    } else if (name != "layer") {
        lo = s->bvh.nodes.data[0].min;
        hi = s->bvh.nodes.data[0].max;
    }
    s->rays[0] = cameraRays(lo, hi, kind.from);
    s->rays[1] = occlusionRays(s->bvh, s->rays[0]);
    if (dev && finishEmbreeRecords())
        std::printf("%s: Embree's finished records match ours on %d of %zu camera rays\n", s->name.c_str(),
                    matchingRecords(*s, s->rays[0]), s->rays[0].size());
    double copyMB = 0;
    for (int k = 0; k < s->bvh.units.used; ++k) {
        const zq::BVH::Unit& u = *s->bvh.units.at(k);
        copyMB += 1e-6 * double(u.qnodes.size() * sizeof(zq::BVH::QNode) + u.qnodes8.size() * sizeof(zq::BVH::QNode8) +
                                u.qleaves.size() * sizeof(zq::BVH::QLeaf) +
                                u.qleaves8.size() * sizeof(zq::BVH::QLeaf8) +
                                u.qpacked8.size() * sizeof(zq::BVH::QLeaf8c));
    }
    std::printf("%s: %d triangles in %zu unit(s), %d placements, query copy %.1f MB (nodes and packets), "
                "%zu camera rays, %zu occlusion rays, hit digest %016llx %016llx\n",
                s->name.c_str(), triangles, s->units.size(), placements, copyMB, s->rays[0].size(),
                s->rays[1].size(), static_cast<unsigned long long>(hitDigest(tagged, s->rays[0])),
                static_cast<unsigned long long>(hitDigest(tagged, s->rays[1])));
    return s;
}

// Closest hits (any hits with anyHit) of every ray, `passes` times over;
// returns the hit count of one pass.
long traceOurs(const RayScene& sc, const std::vector<VecPD3>& rays, int threads, int passes, bool anyHit = false) {
    const int n = int(rays.size());
    long hits = 0;
    for (int p = 0; p < passes; ++p) {
        long h = 0;
#pragma omp parallel for schedule(dynamic, 256) num_threads(threads) reduction(+ : h)
        for (int i = 0; i < n; ++i) {
            if (anyHit) {
                h += sc.bvh.occluded(rays[size_t(i)], 0.0, 1e20) ? 1 : 0;
                continue;
            }
            zq::BVH::Hit hit;
            h += sc.bvh.intersect(hit, rays[size_t(i)], 0.0, 1e20) ? 1 : 0;
        }
        hits = h;
    }
    return hits;
}

long traceEmbree(const RayScene& sc, const std::vector<VecPD3>& rays, int threads, int passes, bool anyHit = false) {
    const bool record = finishEmbreeRecords();
    const int n = int(rays.size());
    long hits = 0;
    for (int p = 0; p < passes; ++p) {
        long h = 0;
#pragma omp parallel for schedule(dynamic, 256) num_threads(threads) reduction(+ : h)
        for (int i = 0; i < n; ++i) {
            RTCIntersectContext ctx;
            rtcInitIntersectContext(&ctx);
            const VecPD3& r = rays[size_t(i)];
            if (anyHit) {
                RTCRay ray = embreeRay(r);
                rtcOccluded1(sc.scene, &ctx, &ray);
                h += ray.tfar < 0.0f ? 1 : 0;  // set to -inf when something is in the way
                continue;
            }
            RTCRayHit rh = embreeRayHit(r);
            rtcIntersect1(sc.scene, &ctx, &rh);
            if (record) {
                zq::BVH::Hit hit;
                finishEmbreeHit(sc, rh, hit);
                h += hit.hit ? 1 : 0;
                continue;
            }
            h += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? 1 : 0;
        }
        hits = h;
    }
    return hits;
}

// Seconds that fn() takes: the calling thread's processor time when it
// traces alone, else the clock.
template <class Fn>
double timeTrace(int threads, Fn&& fn) {
    if (threads > 1) return bench::timeOf(fn);
    const double t0 = threadSeconds();
    fn();
    return threadSeconds() - t0;
}

// One compared case: per repetition, the figure of each side and their ratio.
struct Case {
    std::string name;
    const char* unit;
    std::vector<double> ours, embree, ratio;  // ratio: ours over Embree, > 1 when ours is better
};

void report(const std::vector<Case>& cases) {
    std::printf("\n%-34s %-36s %-36s %s\n", "case", "zq::BVH median [min .. max]", "Embree median [min .. max]",
                "zq / Embree (speed) median [min .. max]");
    for (const Case& c : cases) {
        std::printf("%-34s %-36s %-36s %s\n", c.name.c_str(),
                    (bench::formatSpread(bench::spreadOf(c.ours), "%.4g") + " " + c.unit).c_str(),
                    (bench::formatSpread(bench::spreadOf(c.embree), "%.4g") + " " + c.unit).c_str(),
                    bench::formatSpread(bench::spreadOf(c.ratio), "%.3f").c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int reps = bench::balancedRepetitions(bench::repetitionsArg(argc, argv, 12));
    if (envIsOne("ZEVRA_WALK_AVX2")) zq::BVH::wideAvx512 = false;
    const std::string only = argc > 2 ? argv[2] : "";
    const bool runBuild = only != "rays", runRays = only != "build";
    if (only == "ours" || only == "embree") {
        const bool embree = only == "embree";
        const std::string sceneName = argc > 3 ? argv[3] : "layer";
        const SceneKind* scene = &kScenes[0];
        for (const SceneKind& k : kScenes)
            if (sceneName == k.name) scene = &k;
        const std::string kindName = argc > 4 ? argv[4] : "camera";
        const bool anyHit = kindName == "anyhit";
        const int kind = kindName == "occlusion" || anyHit ? 1 : 0;
        const int passes = argc > 5 ? std::max(1, std::atoi(argv[5])) : 1;
        const int threads = argc > 6 ? std::max(1, std::atoi(argv[6])) : 1;
        RTCDevice dev = embree ? embreeDevice("threads=1") : nullptr;
        std::unique_ptr<RayScene> sc = makeScene(dev, voxelLayerMesh(48), *scene);
        // One thread is timed by its processor time (other programs' load
        // delays it less than it delays the wall clock), more by the clock.
        std::vector<double> rate;
        long hits = 0;
        for (int p = 0; p < passes; ++p) {
            const double t0 = threads == 1 ? threadSeconds() : 0.0;
            const double t = bench::timeOf([&] {
                hits = embree ? traceEmbree(*sc, sc->rays[kind], threads, 1, anyHit)
                              : traceOurs(*sc, sc->rays[kind], threads, 1, anyHit);
            });
            rate.push_back(sc->rays[kind].size() * 1e-6 / (threads == 1 ? threadSeconds() - t0 : t));
        }
        std::printf("%s: %s %s rays, %d thread(s): %ld hits of %zu, %s Mray/s (%s, %d passes)\n",
                    embree ? "Embree" : "zq::BVH", sc->name.c_str(), kindName.c_str(), threads, hits,
                    sc->rays[kind].size(), bench::formatSpread(bench::spreadOf(rate), "%.4g").c_str(),
                    threads == 1 ? "processor time" : "wall clock", passes);
        sc.reset();
        if (dev) rtcReleaseDevice(dev);
        return 0;
    }
    const int all = omp_get_num_procs();
    const int threadCounts[2] = {1, all};
    std::printf("BVHBench: %d repetitions; load average at start %s\n", reps, bench::loadAverage().c_str());
    if (const char* extra = addedEmbreeSettings()) std::printf("Embree devices with %s (ZEVRA_EMBREE_CONFIG)\n", extra);
    if (finishEmbreeRecords())
        std::printf("Embree's closest hits are finished into our hit record (ZEVRA_EMBREE_RECORD=1)\n");
    std::printf("our eight-wide walks: %s build\n", zq::BVH::wideAvx512 ? "AVX-512" : "AVX2");
    for (int t : threadCounts) {
        const int got = bench::threadsGranted(t);
        std::printf("a loop asking for %d threads runs on %d%s\n", t, got, got == t ? "" : " (fewer than asked)");
    }

    const zq::Mem1<zq::Mesh3> mesh = voxelLayerMesh(48);
    const double mtri = mesh.count() / 1e6;
    const zq::Mem1<zq::Material> mats = paletteMaterials(mesh.count());
    zq::Mem1<zq::Mat> identity;
    const zq::Mat e = zq::eyeMat(4, 4);
    identity.append(&e, 1);

    // Build devices limited to the thread counts of the cases; the ray scenes
    // are built once on a device with all threads.
    RTCDevice buildDevice[2];
    for (int i = 0; i < 2; ++i) {
        buildDevice[i] = embreeDevice("threads=" + std::to_string(threadCounts[i]));
    }
    RTCDevice rayDevice = embreeDevice("");
    std::vector<std::unique_ptr<RayScene>> scenes;
    const std::string chosen = argc > 3 ? "," + std::string(argv[3]) + "," : "";
    for (const SceneKind& k : kScenes)
        if (chosen.empty() || chosen.find("," + std::string(k.name) + ",") != std::string::npos)
            scenes.push_back(makeScene(rayDevice, mesh, k));

    std::vector<Case> cases;
    for (int t : threadCounts)
        cases.push_back({"build, " + std::to_string(t) + " thread(s)", "ms/Mtri", {}, {}, {}});
    // Passes per repetition of each ray case: about 0.1 s of our side's work.
    std::vector<int> passes;
    // Ray kinds: 0 camera, 1 occlusion (closest hit), 2 occlusion (any hit).
    const char* kindNames[3] = {" camera", " occlusion", " occlusion any-hit"};
    for (auto& sc : scenes)
        for (int kind = 0; kind < 3; ++kind)
            for (int t : threadCounts) {
                cases.push_back({sc->name + kindNames[kind] + " rays, " + std::to_string(t) + " thread(s)", "Mray/s",
                                 {}, {}, {}});
                const double once =
                    bench::timeOf([&] { traceOurs(*sc, sc->rays[kind > 0], t, 1, kind == 2); });
                passes.push_back(std::max(1, int(0.1 / std::max(once, 1e-6))));
            }

    zq::BVH bvh;
    for (int rep = 0; rep < reps; ++rep) {
        const bool oursFirst = rep % 2 == 0;
        size_t c = 0;
        for (int i = 0; i < 2 && runBuild; ++i, ++c) {
            const int t = threadCounts[i];
            double ours = 0, emb = 0;
            auto runOurs = [&] {
                bvh.clear();
                bvh.add(mesh, mats, identity);
                omp_set_num_threads(t);
                ours = bench::timeOf([&] { bvh.build(); });
                omp_set_num_threads(all);
            };
            auto runEmbree = [&] {
                RTCGeometry g = embreeGeometry(buildDevice[i], mesh);
                RTCScene s = nullptr;
                emb = bench::timeOf([&] { s = commitMesh(buildDevice[i], g); });
                rtcReleaseGeometry(g);
                rtcReleaseScene(s);
            };
            bench::runBoth(oursFirst, runOurs, runEmbree);
            cases[c].ours.push_back(1e3 * ours / mtri);
            cases[c].embree.push_back(1e3 * emb / mtri);
            cases[c].ratio.push_back(emb / ours);
        }
        if (!runRays) continue;
        c = 2;
        size_t p = 0;
        for (auto& sc : scenes)
            for (int kind = 0; kind < 3; ++kind)
                for (int t : threadCounts) {
                    const std::vector<VecPD3>& rays = sc->rays[kind > 0];
                    const int k = passes[p++];
                    const bool any = kind == 2;
                    long hOurs = 0, hEmb = 0;
                    double ours = 0, emb = 0;
                    auto runOurs = [&] { ours = timeTrace(t, [&] { hOurs = traceOurs(*sc, rays, t, k, any); }); };
                    auto runEmbree = [&] { emb = timeTrace(t, [&] { hEmb = traceEmbree(*sc, rays, t, k, any); }); };
                    bench::runBoth(oursFirst, runOurs, runEmbree);
                    if (rep == 0)
                        std::printf("%s: hits zq %ld, Embree %ld of %zu\n", cases[c].name.c_str(), hOurs, hEmb,
                                    rays.size());
                    const double n = double(rays.size()) * k * 1e-6;
                    cases[c].ours.push_back(n / ours);
                    cases[c].embree.push_back(n / emb);
                    cases[c].ratio.push_back(emb / ours);
                    ++c;
                }
    }
    std::vector<Case> measured;
    for (const Case& k : cases)
        if (!k.ours.empty()) measured.push_back(k);
    report(measured);
    std::printf("\nload average at end %s\n", bench::loadAverage().c_str());

    scenes.clear();
    rtcReleaseDevice(rayDevice);
    for (RTCDevice d : buildDevice) rtcReleaseDevice(d);
    return 0;
}
