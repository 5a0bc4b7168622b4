// PathTrace.h - the progressive CPU renderer.
//
// Holds the render scene (a BVH), a camera, an ambient light, up to four point
// lights and an optional ground plane, and accumulates a picture pass by pass:
// every pass adds, per pixel, one ambient-occlusion sample, one shadow sample
// per light and one coverage sample, each folded into a running average.
// Shading is diffuse light with shadow rays towards jittered point lights,
// sky visibility without a distance limit, and a see-through continuation for
// materials whose first or third surface parameter asks for it.
//
// Random numbers are pure functions of the pass counters, so every pixel of a
// pass uses the same offsets and the picture does not depend on the number of
// threads. Colours, intensities and shadow strengths act only when a picture
// is composed (toImage); changing them never restarts the accumulation.
//
// Threads: setCamera, setLights, resetAccumulation and scene changes run while
// no pass runs; renderPass, setCamera and toImage fork parallel loops over
// rows (renderPass hands rows out one at a time, as they differ in cost).
// stopPass may be raised from any thread to end the pass in progress early.
#pragma once

#include <atomic>

#include "render/BVH.h"
#include "zq/CamParam.h"
#include "zq/Mem.h"
#include "zq/Pose.h"

namespace zq {

struct Rgba {
    float r, g, b, a;
};

// Unsigned 32-bit xorshift steps: H shifts left 13 and right 17, X adds the
// left shift by 15.
unsigned hashStep(unsigned t);
unsigned xorShift(unsigned t);
// ((((h & 0x1FFFF) << 14) ^ (h >> 1)) mod 20001 + 1) / 20002: in (0, 1), never 0 or 1.
double uniformFromHash(unsigned h);
float gaussianFromSeed(unsigned seed);
Vec3 uniformVec3FromSeed(double sx, double sy, double sz, unsigned seed);
// Weighted, alpha-aware blend of two colours.
Rgba blendColor(const Rgba& A, double wa, const Rgba& B, double wb);
float blendValue(double a, double wa, double b, double wb);

class PathTrace {
public:
    struct Img {
        float ambientColor[4];
        float occlusion;
        struct {
            float color[4];
            float shadow;
        } light[4];
        float coverage;
    };

    struct PntLight {
        bool on = true;
        Rgba color{1, 1, 1, 1};
        float intensity = 0.8f;
        float shadow = 0.8f;
        Vec3 position{0, 0, 0};
    };

    struct AmbLight {
        bool on = true;
        Rgba color{1, 1, 1, 1};
        float intensity = 0.8f;
        float shadow = 0.8f;
    };

    struct Ground {
        bool visible = true;
        Vec3 point{0, 0, 0};
        Vec3 normal{0, 1, 0};
        Material material{1, 1, 1, 1, {0, 0, 0, 0, 0}};
    };

    // A shading result: colour plus occlusion (or the occluded flag of a sky sample).
    struct Sample {
        Rgba color;
        float occlusion;
    };

    BVH bvh;
    CamParam cam;
    Pose pose;
    Mem2<Img> img;
    int done[6] = {0, 0, 0, 0, 0, 0};  // 0 ambient, 1..4 lights, 5 coverage
    int wanted[6] = {0, 0, 0, 0, 0, 9};
    Mem2<MemA<VecPD3, 9>> rays;
    AmbLight ambient;
    Mem1<PntLight> lights;
    Ground ground;
    // Raised from any thread: the pass in progress skips its remaining rows,
    // the accumulation restarts (a pass cut short leaves it uneven) and
    // renderPass returns false. Whoever starts a pass clears it first.
    std::atomic<bool> stopPass{false};

    PathTrace();
    PathTrace(const PathTrace&) = delete;
    PathTrace& operator=(const PathTrace&) = delete;

    void setCamera(const CamParam& cam, const Pose& pose);
    void setLights(const Mem1<PntLight>& list, int passes);
    void resetAccumulation();
    bool renderPass();
    float progress() const;
    void toImage(Mem2<Col4>& out, const float background[4]) const;

    void samplePixel(Img& acc, const MemA<VecPD3, 9>& pixelRays) const;
    Sample shade(const VecPD3& ray, const BVH::Hit& hit, int depth, unsigned seed) const;
    Sample sampleSky(const BVH::Hit& hit, unsigned seed) const;
    bool intersect(BVH::Hit& hit, const VecPD3& ray, double tnear, double tfar) const;
    // What intersect() returns, without the hit record: for rays that only ask whether something is in the way.
    bool occluded(const VecPD3& ray, double tnear, double tfar) const;

private:
    // The distance along the ray at which it meets the visible ground, when
    // that is at most far.
    bool groundHit(const VecPD3& ray, double far, float& t) const;
    void storeCamera(const CamParam& cam, const Pose& pose);
    void makeRaysRows();
    void renderPassRows();
    void toImageRows(Mem2<Col4>& out, const float background[4]) const;
    int lightCount() const;
};

}  // namespace zq
