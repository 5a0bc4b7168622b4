#include "stage/LayoutRules.h"

#include <algorithm>
#include <cmath>

#include "document/Stage.h"

namespace layout {

namespace {

int signOf(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

float axis(const zq::Vec3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// X and Z: the rounded value pushed one further from zero, then truncated to a
// multiple of 4.
double snapFour(double v) {
    const int n = roundAway(v);
    const int w = roundAway(n + 0.5 * signOf(n));
    return double(w / 4 * 4);
}

// A yaw wrapped by whole turns into [-180, 180] (as repeated subtraction or
// addition of 360 would, without looping over a huge value).
double wrapTurns(double y) {
    if (y > 180) y -= 360 * std::ceil((y - 180) / 360);
    if (y < -180) y += 360 * std::ceil((-180 - y) / 360);
    return std::clamp(y, -180.0, 180.0);
}

}  // namespace

int roundAway(double v) {
    // Beyond the int range every caller clamps anyway; NaN becomes 0.
    if (!(v == v)) return 0;
    v = std::clamp(v, -2147483647.0, 2147483647.0);
    return int(v > 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5));
}

zq::Vec3 snapToGrid(const zq::Vec3& p) { return zq::Vec3(snapFour(p.x), double(roundAway(p.y)), snapFour(p.z)); }

long long GridPlan::total() const {
    return (count[0] + 1LL) * (count[1] + 1LL) * (count[2] + 1LL);
}

zq::Vec3 GridPlan::position(int ix, int iy, int iz) const {
    const int idx[3] = {ix, iy, iz};
    float p[3];
    for (int i = 0; i < 3; ++i) p[i] = axis(start, i) + float(sign[i] * idx[i] * cell[i]);
    return zq::Vec3(p[0], p[1], p[2]);
}

GridPlan planGrid(const zq::Vec3& a, const zq::Vec3& c, const UnitBox& box, float scale) {
    GridPlan g;
    g.start = a;
    for (int i = 0; i < 3; ++i) {
        const float d = axis(c, i) - axis(a, i);
        const float extent = (axis(box.max, i) - axis(box.min, i)) * scale;
        g.cell[i] = std::max(1, roundAway(double(extent)));
        const float n = std::floor(std::fabs(d) / float(g.cell[i]));
        // A distance beyond the ground square is refused by the copy limit anyway.
        g.count[i] = n < 1e9f ? int(n) : 1000000000;
        g.sign[i] = signOf(d);
    }
    return g;
}

int snap15(double degrees) { return roundAway(degrees) / 15 * 15; }

float wheelYawPlacing(float yaw, double dy) {
    if (!std::isfinite(dy)) return yaw;
    return float(wrapTurns(snap15(yaw) + 15 * dy));
}

float wheelYawEditing(float yaw, double dy) {
    if (!std::isfinite(dy)) return yaw;
    // Notches far beyond any wheel's would turn the yaw past the float range.
    return float(snap15(yaw) + 15 * std::clamp(dy, -1e6, 1e6));
}

float wheelScale(float scale, double dy, double max) {
    if (!std::isfinite(dy)) return scale;
    const float sum = scale + float(std::trunc(dy)) * 0.1f;
    return float(std::clamp(double(sum), kMinScale, max));
}

int wrapYaw(int k) {
    long long v = k;
    if (v > 180) v = v - 360 - 360 * ((unsigned long long)(v - 181) / 360);
    if (v < -180) v = v + 360 + 360 * ((unsigned long long)(-v - 181) / 360);
    return int(std::clamp(v, -180LL, 180LL));
}

float clampScale(float s, double max) {
    if (!(s == s)) return float(kMinScale);
    return float(std::clamp(double(s), kMinScale, max));
}

float clampPosition(float v) {
    if (!(v == v)) return 0;
    return float(std::clamp(double(v), -kPositionLimit, kPositionLimit));
}

bool RubberBand::contains(const zq::Vec3& p) const {
    return minX - 2.0 <= p.x && p.x <= maxX + 2.0 && minZ - 2.0 <= p.z && p.z <= maxZ + 2.0;
}

RubberBand rubberBand(const zq::Vec3& a, const zq::Vec3& b) {
    RubberBand r;
    r.minX = float(std::min(double(a.x), double(b.x)));
    r.maxX = float(std::max(double(a.x), double(b.x)));
    r.minZ = float(std::min(double(a.z), double(b.z)));
    r.maxZ = float(std::max(double(a.z), double(b.z)));
    return r;
}

zq::Mem1<int> gatherLayouts(const Stage& stage, const RubberBand& band) {
    zq::Mem1<int> found(0);
    for (int i = 0; i < stage.layouts.count(); ++i)
        if (band.contains(stage.layouts.data[i].transform.pos)) found.append(&i, 1);
    return found;
}

}  // namespace layout
