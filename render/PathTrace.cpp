/*
 * Builds a picture by tracing one sample of each kind per pixel and pass, and composes it with the
 * lights on request. Storing a camera precomputes nine scene-space rays per pixel; samplePixel
 * picks one by pass number, traces it against the BVH and the ground plane, and folds the result
 * into that pixel's averages. All pixels share the counters in done, which serve as sample index,
 * random seed and averaging weight, so renderPass advances them after the rows have finished. The
 * image and the rays must have the same size, and both take it from the stored camera.
 */
#include "render/PathTrace.h"

#include <algorithm>
#include <cmath>

#include "zq/Quat.h"

namespace zq {

// ---------------------------------------------------------------- random numbers

unsigned hashStep(unsigned t) {
    // Zero stays zero under these shifts, so the code that starts or continues a chain adds 1
    // first; an input of 1 gives 8193.
    t ^= t << 13;
    t ^= t >> 17;
    return t;
}

unsigned xorShift(unsigned t) {
    t = hashStep(t);
    t ^= t << 15;
    return t;
}

double uniformFromHash(unsigned h) {
    // For h = 8193 the mix is 134238208, which leaves 11497 modulo 20001, so the result is 11498 /
    // 20002, about 0.575.
    const unsigned v = ((h & 0x1FFFFu) << 14) ^ (h >> 1);
    return double(v % 20001u + 1u) / 20002.0;
}

namespace {
// The next hash of a chain: the previous hash finished with its 15-bit shift, plus one.
unsigned chainHash(unsigned h) {
    return hashStep((h ^ (h << 15)) + 1u);
}
}  // namespace

// Box-Muller with the sine branch: one uniform number sets the radius, the next in the chain the
// angle. The uniform is at least 1/20002, so the logarithm is finite and the radius stays below
// 4.46. Seed 0 gives h1 = 8193 and a radius of about 1.05.
float gaussianFromSeed(unsigned seed) {
    const unsigned h1 = hashStep(seed + 1u);
    const unsigned h2 = chainHash(h1);
    const float lg = float(std::log(uniformFromHash(h1)));
    const float radius = float(std::sqrt(-2.0 * double(lg)));
    const float angle = float(std::sin(uniformFromHash(h2) * 6.2831854820251465));
    return radius * angle;
}

// Chains three hashes so that the axes differ, and maps each from (0, 1) to (-1, 1) before
// scaling. The points fill a box, not a ball.
Vec3 uniformVec3FromSeed(double sx, double sy, double sz, unsigned seed) {
    const unsigned h1 = hashStep(seed + 1u);
    const unsigned h2 = chainHash(h1);
    const unsigned h3 = chainHash(h2);
    const float u1 = float(2.0 * uniformFromHash(h1) - 1.0);
    const float u2 = float(2.0 * uniformFromHash(h2) - 1.0);
    const float u3 = float(2.0 * uniformFromHash(h3) - 1.0);
    return Vec3(sx * u1, sy * u2, sz * u3);
}

// ---------------------------------------------------------------- running averages

Rgba blendColor(const Rgba& A, double wa, const Rgba& B, double wb) {
    const double W = wa + wb;
    if (W == 0) return {0, 0, 0, 0};
    // A side without weight is ignored entirely, so the first sample of an average (weight 0
    // against 1) comes back exactly.
    if (wa == 0) return B;
    if (wb == 0) return A;
    // Each colour counts by weight times alpha, so a transparent one does not darken the result.
    // Opaque white and transparent black at weight 1 each give ca = 1, cb = 0: still white, with
    // alpha 0.5.
    const float ca = float(A.a * wa);
    const float cb = float(B.a * wb);
    const float cs = ca + cb;
    if (cs > 0) {
        return {float((double(A.r) * ca + double(B.r) * cb) / cs), float((double(A.g) * ca + double(B.g) * cb) / cs),
                float((double(A.b) * ca + double(B.b) * cb) / cs), float(cs / W)};
    }
    // Without positive alpha on balance the division by cs is impossible, so the plain weights mix
    // the colours and alpha is 0.
    return {float((A.r * wa + B.r * wb) / W), float((A.g * wa + B.g * wb) / W), float((A.b * wa + B.b * wb) / W), 0.0f};
}

float blendValue(double a, double wa, double b, double wb) {
    const double W = wa + wb;
    if (W == 0) return 0.0f;
    if (wa == 0) return float(b);
    if (wb == 0) return float(a);
    return float((a * wa + b * wb) / W);
}

// ---------------------------------------------------------------- camera

namespace {

// Compares exactly, unlike the pose, which setCamera compares within 1e-6.
bool sameIntrinsics(const CamParam& a, const CamParam& b) {
    if (a.type != b.type || a.width != b.width || a.height != b.height) return false;
    if (a.fx != b.fx || a.fy != b.fy || a.cx != b.cx || a.cy != b.cy) return false;
    for (int k = 0; k < 6; ++k)
        if (a.terms[k] != b.terms[k]) return false;
    return true;
}

// R is stored row by row, three values to a row.
inline Vec3 mulRot(const float R[9], float x, float y, float z) {
    return Vec3(R[0] * x + R[1] * y + R[2] * z, R[3] * x + R[4] * y + R[5] * z, R[6] * x + R[7] * y + R[8] * z);
}

inline Rgba toRgba(const float c[4]) {
    return {c[0], c[1], c[2], c[3]};
}
inline void fromRgba(float c[4], const Rgba& v) {
    c[0] = v.r, c[1] = v.g, c[2] = v.b, c[3] = v.a;
}

inline unsigned char toByte(float x) {
    // The order of arguments turns a NaN into 0. After clamping, adding 0.5 rounds to nearest: 0.5
    // becomes 128.
    const float c = std::min(1.0f, std::max(0.0f, x));
    return (unsigned char)int(c * 255.0f + 0.5f);
}

}  // namespace

PathTrace::PathTrace() {
    CamParam c{};
    c.type = 0;
    c.width = 640;
    c.height = 480;
    c.fx = c.fy = 896.0f;
    c.cx = 319.5f;
    c.cy = 239.5f;
    Pose p;
    p.rot = {0, 0, 0, 1};
    p.pos = Vec3(0, 0, 1000);
    lights.clear();
    // Called directly, since setCamera would first compare against a camera that has not been
    // stored yet.
    storeCamera(c, p);
    resetAccumulation();
}

void PathTrace::setCamera(const CamParam& c, const Pose& p) {
    // An unchanged camera keeps the samples gathered so far, so callers may set it repeatedly.
    if (sameIntrinsics(c, cam) && cmpVec(p.pos, pose.pos, 1e-6) && cmpQuat(p.rot, pose.rot, 1e-6)) return;
    storeCamera(c, p);
    // Must follow storeCamera, because the image takes its size from cam.
    resetAccumulation();
}

void PathTrace::storeCamera(const CamParam& c, const Pose& p) {
    cam = c;
    pose = p;
    // A negative size counts as 0 and yields an empty picture.
    rays.resize(std::max(cam.width, 0), std::max(cam.height, 0), nullptr);
    makeRaysRows();
}

void PathTrace::makeRaysRows() {
    // The stored pose takes scene points to the camera; its inverse gives the rays' origin and
    // rotation in scene space.
    const Pose inv = invPose(pose);
    float R[9];
    quatToRot(R, 3, inv.rot);
    const Vec3 t = inv.pos;
    const int w = rays.dims[0], h = rays.dims[1];
    const CamParam c = cam;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            MemA<VecPD3, 9>& px = rays.data[size_t(i) * size_t(w) + size_t(j)];
            for (int k = 0; k < 9; ++k) {
                // The nine rays form a 3 by 3 grid at offsets -0.25, 0 and 0.25 around the pixel
                // centre, which lies at integer coordinates. For j = 10 and k = 5, x is 0.5 + 9.5
                // = 10 and y is i + 0.25.
                const float x = float(k / 3 + 1) * 0.25f + (float(j) - 0.5f);
                const float y = float(k % 3 + 1) * 0.25f + (float(i) - 0.5f);
                const float u = (x - c.cx) / c.fx;
                const float v = (y - c.cy) / c.fy;
                VecPD3& r = px[k];
                if (c.type == 0) {
                    r.org = t;
                    r.dir = unitVec(mulRot(R, u, v, 1.0f));
                } else {
                    // Parallel rays: u and v shift the origin instead of tilting the direction.
                    // Starting 10000 units behind the camera plane lets the rays also meet
                    // geometry on that side.
                    r.org = addVec(mulRot(R, u, v, -10000.0f), t);
                    r.dir = mulRot(R, 0.0f, 0.0f, 1.0f);
                }
            }
        }
    }
}

void PathTrace::resetAccumulation() {
    img.resize(std::max(cam.width, 0), std::max(cam.height, 0), nullptr);
    img.fillZero();
    // With the counters at 0 the next pass starts every average anew; wanted is kept, so the same
    // amount of work is due again.
    for (int& d : done) d = 0;
}

// ---------------------------------------------------------------- lights and progress

int PathTrace::lightCount() const {
    // Each pixel has four light slots, so further lights in the list are ignored.
    return std::min(lights.count(), 4);
}

void PathTrace::setLights(const Mem1<PntLight>& list, int passes) {
    const int cur = lights.count();
    const int next = list.count();
    for (int L = 0; L < 4; ++L) {
        // Samples depend on a light's position but not on its colour or strength, so a slot
        // restarts only if the light moved, is new or is gone. Going from two lights to three with
        // the first two unmoved keeps their samples.
        if (L >= cur || L >= next || !cmpVec(list.data[L].position, lights.data[L].position, 1e-6)) done[1 + L] = 0;
        wanted[1 + L] = next > 0 ? passes : 0;
    }
    // Replaced last, because the loop above compares against the old positions.
    lights = list;
}

float PathTrace::progress() const {
    long long d = done[0] + done[5], w = wanted[0] + wanted[5];
    for (int L = 0; L < lightCount(); ++L) {
        d += done[1 + L];
        w += wanted[1 + L];
    }
    // Also covers the case where nothing is wanted, which would divide 0 by 0. Samples are
    // counted, not passes: with 100 ambient and 9 coverage samples wanted and no lights, 50 passes
    // give 59 / 109, about 0.54.
    if (d == w) return 1.0f;
    return float(d) / float(w);
}

// ---------------------------------------------------------------- tracing

bool PathTrace::groundHit(const VecPD3& ray, double far, float& t) const {
    if (!ground.visible) return false;
    // Finds the perpendicular from the ray's origin to the plane, q, and divides its length by the
    // ray's advance along it per unit. From 10 above the plane with a downward part of 0.5, t is
    // 10 / 0.5 = 20. This works from both sides and needs a unit normal and a unit direction.
    const float g = dotVec(ground.normal, subVec(ground.point, ray.org));
    const Vec3 q = scaleVec(ground.normal, g);
    const Vec3 e = unitVec(q);
    const float c = dotVec(e, ray.dir);
    const float ql = normVec(q);
    // Rays parallel to the plane, leading away from it or starting on it count as misses.
    if (!(c > 0 && ql > 0)) return false;
    t = ql / c;
    return t <= far;
}

bool PathTrace::intersect(BVH::Hit& hit, const VecPD3& ray, double tnear, double tfar) const {
    bvh.intersect(hit, ray, tnear, tfar);
    double far = tfar;
    // The distance of the model hit becomes the limit, so the ground replaces that hit only when
    // it is no farther away.
    if (hit.hit) far = normVec(subVec(hit.point, ray.org));
    float t;
    if (groundHit(ray, far, t)) {
        hit.computed = true;
        hit.hit = true;
        hit.point = addVec(ray.org, scaleVec(ray.dir, t));
        hit.normal = ground.normal;
        hit.material = ground.material;
    }
    return hit.hit;
}

bool PathTrace::occluded(const VecPD3& ray, double tnear, double tfar) const {
    float t;
    return bvh.occluded(ray, tnear, tfar) || groundHit(ray, tfar, t);
}

PathTrace::Sample PathTrace::sampleSky(const BVH::Hit& hit, unsigned seed) const {
    VecPD3 r;
    // The small step off the surface keeps the ray from hitting the face it starts on.
    r.org = addVec(hit.point, scaleVec(hit.normal, 0.001));
    // Adding the normal tilts the random direction towards the outer side. For the normal (0, 1,
    // 0) the y part before scaling is at least about 0.0011.
    r.dir = unitVec(addVec(uniformVec3FromSeed(1, 1, 1, seed), scaleVec(hit.normal, 1.001)));
    const Material& m = hit.material;
    return {{m.r, m.g, m.b, m.a}, occluded(r, 0.0, 1e20) ? 1.0f : 0.0f};
}

PathTrace::Sample PathTrace::shade(const VecPD3& ray, const BVH::Hit& hit, int depth, unsigned seed) const {
    // Ends the recursion through see-through surfaces with a plain sky sample.
    if (depth >= 5) return sampleSky(hit, seed);
    const float a = hit.material.params[0];
    const float b = hit.material.params[2];
    const float m = std::max(a, b);
    // The surface's own share is s and the share seen through it is d. With a = 0.5 and b = 0, m
    // is 0.5 and both shares are 0.5; the test for a zero sum avoids 0 / 0 on opaque materials.
    const float s = 1.0f - m;
    const float d = (a + b == 0.0f) ? 0.0f : a * m / (a + b);
    Sample out{{0, 0, 0, 0}, 0};
    if (s > 0) {
        const Sample sky = sampleSky(hit, seed);
        out.color = {s * sky.color.r, s * sky.color.g, s * sky.color.b, s * sky.color.a};
        out.occlusion = s * sky.occlusion;
    }
    if (d > 0) {
        // Straight on through the surface, past faces seen from inside.
        VecPD3 c;
        c.dir = ray.dir;
        c.org = addVec(hit.point, scaleVec(ray.dir, 0.001));
        // Stays transparent black if nothing lies behind, so the see-through share then adds
        // neither colour nor alpha.
        Sample behind{{0, 0, 0, 0}, 0};
        for (int step = 0; step < 5 - depth; ++step) {
            BVH::Hit h;
            if (!intersect(h, c, 0.0, 1e20)) break;
            // Moved on before the facing test, so that the next step starts beyond a face that is
            // skipped.
            c.org = addVec(h.point, scaleVec(c.dir, 0.001));
            if (dotVec(h.normal, c.dir) > 0) continue;
            // The raised seed gives the surface behind a different sky direction from the one used
            // here.
            behind = shade(c, h, depth + 1, seed + 1u);
            break;
        }
        out.color.r += d * behind.color.r;
        out.color.g += d * behind.color.g;
        out.color.b += d * behind.color.b;
        out.color.a += d * behind.color.a;
        out.occlusion += d * behind.occlusion;
    }
    return out;
}

void PathTrace::samplePixel(Img& acc, const MemA<VecPD3, 9>& px) const {
    const int n0 = done[0];
    if (n0 < wanted[0]) {
        if (n0 == 0) {
            for (float& c : acc.ambientColor) c = 0;
            acc.occlusion = 0;
        }
        // Cycles through the nine rays of the pixel, so pass 9 uses ray 0 again.
        const VecPD3& ray = px[n0 % 9];
        BVH::Hit hit;
        if (intersect(hit, ray, 0.0, 1e20)) {
            const Sample r = shade(ray, hit, 0, unsigned(n0));
            // The earlier samples weigh n0 and the new one 1, which makes this a running mean.
            fromRgba(acc.ambientColor, blendColor(toRgba(acc.ambientColor), n0, r.color, 1));
            acc.occlusion = blendValue(acc.occlusion, n0, r.occlusion, 1);
        }
    }
    const int nl = lightCount();
    for (int L = 0; L < nl; ++L) {
        const int n = done[1 + L];
        if (n >= wanted[1 + L]) continue;
        auto& slot = acc.light[L];
        // setLights can zero a counter without touching the image, so the values left in the slot
        // are cleared here.
        if (n == 0) {
            for (float& c : slot.color) c = 0;
            slot.shadow = 0;
        }
        BVH::Hit hit;
        if (!intersect(hit, px[n % 9], 0.0, 1e20)) continue;
        // Chained seeds give the three axes different offsets. They change from pass to pass, and
        // averaging the passes softens the shadow edges.
        const unsigned s2 = xorShift(unsigned(n) + 1u);
        const unsigned s3 = xorShift(s2 + 1u);
        const Vec3 jitter(gaussianFromSeed(unsigned(n)), gaussianFromSeed(s2), gaussianFromSeed(s3));
        const Vec3 target = addVec(lights.data[L].position, jitter);
        VecPD3 shadowRay;
        shadowRay.org = addVec(hit.point, scaleVec(hit.normal, 0.001));
        shadowRay.dir = unitVec(subVec(target, hit.point));
        const float c = dotVec(hit.normal, shadowRay.dir);
        // A surface facing away from the light gets opaque black and counts as shadowed, without
        // tracing a ray.
        Rgba sample{0, 0, 0, 1};
        float flag = 1;
        if (c > 0) {
            const Material& m = hit.material;
            // Shadow is left out of the colour and averaged separately, so that toImageRows can
            // apply the light's shadow strength later.
            sample = {m.r * c, m.g * c, m.b * c, 1};
            flag = occluded(shadowRay, 0.0, 1e20) ? 1.0f : 0.0f;
        }
        fromRgba(slot.color, blendColor(toRgba(slot.color), n, sample, 1));
        // Running mean of the flags: after three samples at 2/3, a clear ray gives (2 + 0) / 4 =
        // 0.5.
        slot.shadow = (float(n) * slot.shadow + flag) / float(n + 1);
    }
    const int n5 = done[5];
    if (n5 < wanted[5]) {
        if (n5 == 0) acc.coverage = 0;
        // The ground counts as covered too, since occluded includes it. Three hits out of nine
        // rays leave a coverage of 1/3.
        const float h = occluded(px[n5 % 9], 0.0, 1e20) ? 1.0f : 0.0f;
        acc.coverage = (float(n5) * acc.coverage + h) / float(n5 + 1);
    }
}

bool PathTrace::renderPass() {
    // False means that no sample is due or, further down, that the pass was stopped.
    if (progress() == 1.0f) return false;
    renderPassRows();
    if (stopPass.load(std::memory_order_relaxed)) {
        resetAccumulation();
        return false;
    }
    // Adds one until the wanted count is reached and never lowers a counter: 3 of 9 becomes 4, 9
    // of 9 stays, and 12 of 9 stays 12.
    done[0] = std::min(done[0] + 1, std::max(wanted[0], done[0]));
    for (int L = 0; L < lightCount(); ++L)
        done[1 + L] = std::min(done[1 + L] + 1, std::max(wanted[1 + L], done[1 + L]));
    done[5] = std::min(done[5] + 1, std::max(wanted[5], done[5]));
    return true;
}

void PathTrace::renderPassRows() {
    const int w = img.dims[0], h = img.dims[1];
    // Both arrays are read with the same index p, so differing sizes would pair pixels with the
    // wrong rays.
    if (rays.dims[0] != w || rays.dims[1] != h) return;
    const bool coverageDone = done[5] >= wanted[5];
    // Rows over the model cost far more than background rows (skipped once
    // coverage is known): hand them out one at a time so every core keeps
    // working. Each pixel is written by one worker and depends only on its
    // own state and the pass counters, so the picture is the same at any
    // thread count.
#pragma omp parallel for schedule(dynamic, 1)
    for (int i = 0; i < h; ++i) {
        // An OpenMP loop cannot be left with break, so the remaining rows are passed over one by
        // one.
        if (stopPass.load(std::memory_order_relaxed)) continue;
        for (int j = 0; j < w; ++j) {
            const size_t p = size_t(i) * size_t(w) + size_t(j);
            Img& acc = img.data[p];
            // Zero is conclusive only once all coverage samples are in; before that, a later ray
            // of the pixel may still hit.
            if (coverageDone && acc.coverage == 0.0f) continue;
            samplePixel(acc, rays.data[p]);
        }
    }
}

// ---------------------------------------------------------------- composition

void PathTrace::toImage(Mem2<Col4>& out, const float background[4]) const {
    out.resize(img.dims[0], img.dims[1], nullptr);
    toImageRows(out, background);
}

void PathTrace::toImageRows(Mem2<Col4>& out, const float background[4]) const {
    const int w = img.dims[0], h = img.dims[1];
    const Rgba bg{background[0], background[1], background[2], background[3]};
    const int nl = lightCount();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            const size_t p = size_t(i) * size_t(w) + size_t(j);
            const Img& e = img.data[p];
            float col[3] = {0, 0, 0};
            float A = 0, W = 0;
            for (int L = 0; L < nl; ++L) {
                // A light without samples adds neither colour nor weight, so it does not dilute
                // alpha.
                if (done[1 + L] <= 0) continue;
                const PntLight& l = lights.data[L];
                // Half the rays blocked at a shadow strength of 0.8 gives 1 - 0.5 * 0.8 = 0.6 of
                // the light.
                const float f = 1.0f - e.light[L].shadow * l.shadow;
                col[0] += f * e.light[L].color[0] * l.intensity * l.color.r;
                col[1] += f * e.light[L].color[1] * l.intensity * l.color.g;
                col[2] += f * e.light[L].color[2] * l.intensity * l.color.b;
                A += e.light[L].color[3] * l.intensity;
                // The weight divides alpha alone; colours are summed, so additional lights
                // brighten the picture.
                W += l.intensity;
            }
            if (ambient.on && done[0] > 0) {
                const float f = 1.0f - ambient.shadow * e.occlusion;
                col[0] += f * e.ambientColor[0] * ambient.intensity * ambient.color.r;
                col[1] += f * e.ambientColor[1] * ambient.intensity * ambient.color.g;
                col[2] += f * e.ambientColor[2] * ambient.intensity * ambient.color.b;
                A += e.ambientColor[3] * ambient.intensity;
                W += ambient.intensity;
            }
            float alpha;
            if (W > 0) {
                alpha = A / W;
            } else {
                // With no weight from any light the shape shows as black, with coverage as its
                // alpha.
                col[0] = col[1] = col[2] = 0;
                alpha = e.coverage;
            }
            // At alpha 0 the background comes back unchanged and at alpha 1 the lit colour does,
            // through the zero-weight returns in blendColor.
            const Rgba c = blendColor({col[0], col[1], col[2], alpha}, alpha, bg, 1.0 - double(alpha));
            out.data[p] = {toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)};
        }
    }
}

}  // namespace zq
