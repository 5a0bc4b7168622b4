/*
 * Vector arithmetic, tolerance comparisons, HSV to byte colour conversion and a point-to-segment
 * distance, all without shared state. Dot and cross products are summed in double and rounded to
 * float once, while the squared lengths are summed in float before the root.
 */
#include "zq/Vec.h"

#include <cmath>

namespace zq {

Vec3 addVec(const Vec3& a, const Vec3& b) {
    Vec3 r;
    r.x = a.x + b.x;
    r.y = a.y + b.y;
    r.z = a.z + b.z;
    return r;
}

Vec3 subVec(const Vec3& a, const Vec3& b) {
    Vec3 r;
    r.x = a.x - b.x;
    r.y = a.y - b.y;
    r.z = a.z - b.z;
    return r;
}

Vec3 scaleVec(const Vec3& v, double s) {
    Vec3 r;
    r.x = float(v.x * s);
    r.y = float(v.y * s);
    r.z = float(v.z * s);
    return r;
}

Vec3 crossVec(const Vec3& a, const Vec3& b) {
    Vec3 r;
    r.x = float(double(a.y) * b.z - double(a.z) * b.y);
    r.y = float(double(a.z) * b.x - double(a.x) * b.z);
    r.z = float(double(a.x) * b.y - double(a.y) * b.x);
    return r;
}

float dotVec(const Vec3& a, const Vec3& b) {
    return float(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z);
}

float normVec(const Vec3& v) {
    const float ss = v.x * v.x + v.y * v.y + v.z * v.z;
    return float(std::sqrt(double(ss)));
}

Vec3 unitVec(const Vec3& v) {
    const float n = normVec(v);
    // A near-zero or NaN length gives the zero vector, which callers can test for, as quatFromDir
    // does.
    if (!(n > kTiny)) {
        Vec3 z;
        z.x = z.y = z.z = 0.0f;
        return z;
    }
    Vec3 r;
    r.x = float(double(v.x) / n);
    r.y = float(double(v.y) / n);
    r.z = float(double(v.z) / n);
    return r;
}

bool cmpVec(const Vec3& a, const Vec3& b, double eps) {
    const double d[3] = {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
    for (double x : d)
        if (!(x > -eps && x < eps)) return false;
    return true;
}

void hsvToRgb(const Vec3& hsv, Col3& out) {
    const double twoPiF = 6.2831854820251465;
    double h = hsv.x;
    // Hue is in radians. Values outside one turn are not wrapped but become 0, which is red.
    if (h < 0 || h >= twoPiF) h = 0;
    const double sat = hsv.y;
    // Hue in sixths of a turn: a quarter turn gives 1.5, so sector 1 with f = 0.5, where green is
    // full and red is halfway down to p.
    const double s6 = h * 180.0 / kPiF / 60.0;
    const int i = int(s6);
    const double f = s6 - i;
    const int sector = i % 6;
    const double V = hsv.z * 255.0;
    // The cast truncates, so adding 0.5 rounds to nearest. Saturation and value must lie in 0..1
    // to keep the results within a byte.
    const unsigned char vb = (unsigned char)(int)(V + 0.5);
    const unsigned char p = (unsigned char)(int)((1 - sat) * V + 0.5);
    const unsigned char q = (unsigned char)(int)((1 - f * sat) * V + 0.5);
    const unsigned char t = (unsigned char)(int)((1 - (1 - f) * sat) * V + 0.5);
    switch (sector) {
        case 0: out = {vb, t, p}; break;
        case 1: out = {q, vb, p}; break;
        case 2: out = {p, vb, t}; break;
        case 3: out = {p, q, vb}; break;
        case 4: out = {t, p, vb}; break;
        default: out = {vb, p, q}; break;
    }
}

// eps applies to params only; the colour channels are held to a fixed 1e-6.
bool cmpMaterial(const Material& a, const Material& b, double eps) {
    const float ca[4] = {a.r, a.g, a.b, a.a};
    const float cb[4] = {b.r, b.g, b.b, b.a};
    for (int k = 0; k < 4; ++k) {
        const double d = double(ca[k]) - cb[k];
        if (!(d > -1e-6 && d < 1e-6)) return false;
    }
    for (int k = 0; k < 5; ++k) {
        const double d = double(a.params[k]) - b.params[k];
        if (!(d > -eps && d < eps)) return false;
    }
    return true;
}

}  // namespace zq

// seg holds the two ends as x0, y0, x1, y1. For (0,0)-(10,0) and p = (3,4), L is 10, t is 3 and k
// is 0.3, so the nearest point is (3,0) and the distance 4.
double pointSegmentDistance2D(const float p[2], const float seg[4]) {
    auto dist = [](float ax, float ay, float bx, float by) {
        const float dx = ax - bx, dy = ay - by;
        return std::sqrt(double(dx * dx + dy * dy));
    };
    const float ex = seg[2] - seg[0], ey = seg[3] - seg[1];
    const double L = std::sqrt(double(ex * ex + ey * ey));
    // A segment this short has no usable direction and would divide by L, so it counts as its
    // midpoint.
    if (L < 1e-20) {
        const float mx = (seg[0] + seg[2]) * 0.5f, my = (seg[1] + seg[3]) * 0.5f;
        return dist(p[0], p[1], mx, my);
    }
    const double t = double((p[0] - seg[0]) * ex + (p[1] - seg[1]) * ey) / L;
    // t is the distance along the segment from its first end; outside 0..L the nearer end is the
    // closest point.
    if (t < 0) return dist(p[0], p[1], seg[0], seg[1]);
    if (t > L) return dist(p[0], p[1], seg[2], seg[3]);
    const float k = float(t / L);
    return dist(p[0], p[1], seg[0] + ex * k, seg[1] + ey * k);
}

// Maps 0 to 0.0 and 255 to exactly 1.0.
std::array<float, 4> rgba8ToFloat4(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}
