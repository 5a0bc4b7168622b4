/*
 * Builds, combines and converts rotation quaternions. The axis, angle and direction constructors
 * all go through a rotation vector (axis times angle) and quatFromRotVec, and unitQuat then
 * settles length and sign. In the other direction, rotVec and quatToAngles read the matrix that
 * quatToRot writes.
 */
#include "zq/Quat.h"

#include <algorithm>
#include <cmath>

namespace zq {

Quat unitQuat(const Quat& q) {
    const float ss = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const float n = float(std::sqrt(double(ss)));
    // Written as a negated test so that a NaN length, like a near-zero one, yields the identity
    // instead of a bad division.
    if (!(n > kTiny)) return {0.0f, 0.0f, 0.0f, 1.0f};
    // q and -q are the same rotation; the flip picks the one with w >= 0.
    const double f = q.w < 0 ? -1.0 : 1.0;
    return {float(q.x / double(n) * f), float(q.y / double(n) * f), float(q.z / double(n) * f),
            float(q.w / double(n) * f)};
}

Quat mulQuat(const Quat& a, const Quat& b) {
    const double ax = a.x, ay = a.y, az = a.z, aw = a.w;
    const double bx = b.x, by = b.y, bz = b.z, bw = b.w;
    Quat r;
    r.x = float(aw * bx + ax * bw + ay * bz - az * by);
    r.y = float(aw * by + ay * bw + az * bx - ax * bz);
    r.z = float(aw * bz + az * bw + ax * by - ay * bx);
    r.w = float(aw * bw - ax * bx - ay * by - az * bz);
    return unitQuat(r);
}

// The diagonal does not assume unit length: a quaternion of length n gives the rotation scaled by
// n*n, so pass a unit one.
void quatToRot(float* out, int stride, const Quat& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    float* r0 = out;
    float* r1 = out + stride;
    float* r2 = out + 2 * stride;
    r0[0] = float(w * w + x * x - y * y - z * z);
    r0[1] = float(2 * (x * y - w * z));
    r0[2] = float(2 * (w * y + x * z));
    r1[0] = float(2 * (w * z + x * y));
    r1[1] = float(w * w - x * x + y * y - z * z);
    r1[2] = float(2 * (y * z - w * x));
    r2[0] = float(2 * (x * z - w * y));
    r2[1] = float(2 * (w * x + y * z));
    r2[2] = float(w * w - x * x - y * y + z * z);
}

Vec3 rotVec(const Quat& q, const Vec3& v) {
    float m[9];
    quatToRot(m, 3, q);
    Vec3 r;
    r.x = float(double(m[0]) * v.x + double(m[1]) * v.y + double(m[2]) * v.z);
    r.y = float(double(m[3]) * v.x + double(m[4]) * v.y + double(m[5]) * v.z);
    r.z = float(double(m[6]) * v.x + double(m[7]) * v.y + double(m[8]) * v.z);
    return r;
}

bool cmpQuat(const Quat& a, const Quat& b, double eps) {
    const double fa = a.w > 0 ? 1.0 : -1.0;
    const double fb = b.w > 0 ? 1.0 : -1.0;
    const double d[4] = {a.x * fa - b.x * fb, a.y * fa - b.y * fb, a.z * fa - b.z * fb, a.w * fa - b.w * fb};
    // Both bounds are strict and NaN fails them, so with eps = 0 even identical quaternions
    // differ.
    for (double x : d)
        if (!(x > -eps && x < eps)) return false;
    return true;
}

Quat quatFromRotVec(const Vec3& v) {
    const float theta = normVec(v);
    Quat q{0.0f, 0.0f, 0.0f, 1.0f};
    if (theta > kTiny) {
        const Vec3 u = unitVec(v);
        // A quaternion holds half the angle: a quarter turn about Z becomes (0, 0, 0.7071,
        // 0.7071).
        const double h = theta * 0.5;
        const double s = std::sin(h);
        q = {float(u.x * s), float(u.y * s), float(u.z * s), float(std::cos(h))};
    }
    // Beyond half a turn the cosine is negative, and unitQuat flips the result to the shorter turn
    // the other way.
    return unitQuat(q);
}

static Quat axisTimes(float ax, float ay, float az, double angle) {
    return quatFromRotVec(Vec3(ax * angle, ay * angle, az * angle));
}

Quat quatRotX(double angle) { return axisTimes(1, 0, 0, angle); }
Quat quatRotY(double angle) { return axisTimes(0, 1, 0, angle); }
Quat quatRotZ(double angle) { return axisTimes(0, 0, 1, angle); }

Quat quatFromAxisAngle(const Vec3& axis, double angle) {
    // A zero axis stays zero in unitVec and so gives the identity.
    return quatFromRotVec(scaleVec(unitVec(axis), angle));
}

Quat quatFromAngles(const Vec3& angles) {
    const Quat yx = mulQuat(quatRotY(angles.y), quatRotX(angles.x));
    return mulQuat(quatRotZ(angles.z), yx);
}

Quat quatFromDir(const Vec3& d) {
    const Vec3 u = unitVec(d);
    if (u.x == 0 && u.y == 0 && u.z == 0) return {0.0f, 0.0f, 0.0f, 1.0f};
    // Along Z, hxy below could be zero and divide by it, so the answer is given directly: no turn,
    // or a half turn about X.
    if (std::fabs(u.z) == 1.0f) return u.z > 0 ? quatRotX(0) : quatRotX(kPiF);
    const double hxy = std::sqrt(double(u.x) * u.x + double(u.y) * u.y);
    const double c1 = std::clamp(u.y / hxy, -1.0, 1.0);
    // A spin about Z leaves +Z in place, so q1 affects only the roll about d. With u.x = 0 the
    // axis is zero and there is no spin.
    const Quat q1 = quatFromRotVec(scaleVec(unitVec(Vec3(0.0, 0.0, -u.x)), std::acos(c1)));
    const double c2 = std::clamp(double(u.z), -1.0, 1.0);
    // The axis is Z cross u and the angle acos(u.z), which tilts +Z onto u: for d = (1, 0, 0), a
    // quarter turn about Y.
    const Quat q2 = quatFromRotVec(scaleVec(unitVec(Vec3(-u.y, u.x, 0.0)), std::acos(c2)));
    const Quat r = mulQuat(q2, q1);
    // r takes +Z to d; its conjugate takes d to +Z.
    return unitQuat({-r.x, -r.y, -r.z, r.w});
}

Vec3 quatToRotVec(const Quat& q) {
    const Vec3 zero(0.0, 0.0, 0.0);
    // Near the identity the sine below approaches zero and the axis is undefined, so return no
    // rotation.
    if (cmpQuat(q, {0.0f, 0.0f, 0.0f, 1.0f}, 1e-6)) return zero;
    const float ac = float(std::acos(std::clamp(double(q.w), -1.0, 1.0)));
    const float theta = 2.0f * ac;
    if (theta > -1e-6f && theta < 1e-6f) return zero;
    const float s = float(std::sin(theta / 2.0));
    return Vec3(q.x / double(s) * theta, q.y / double(s) * theta, q.z / double(s) * theta);
}

Vec3 quatToAngles(const Quat& q) {
    float m[9];
    quatToRot(m, 3, q);
    const float y = float(std::asin(std::clamp(-double(m[6]), -1.0, 1.0)));
    double x = 0, z = 0;
    // At y = +-pi/2 the X and Z turns share one axis and cannot be told apart; x is then set to 0
    // and z carries both.
    if (std::fabs(y) < 1.5707964f) {
        x = std::atan2(double(m[7]), double(m[8]));
        z = std::atan2(double(m[3]), double(m[0]));
    } else {
        // At the poles Rz(z)*Ry(+-pi/2) leaves -m01 = sin z and m11 = cos z.
        x = 0;
        z = std::atan2(-double(m[1]), double(m[4]));
    }
    return Vec3(x, y, z);
}

}  // namespace zq
