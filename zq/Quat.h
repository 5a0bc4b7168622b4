// Quat.h - rotation quaternions and the rotation conventions of the program.
//
// A quaternion (x, y, z, w) has unit length and w >= 0 once it has passed
// through unitQuat, which every producing function does. The product a*b
// applies b first. Euler angles (a, b, c) in radians mean Rz(c)*Ry(b)*Rx(a).
// Rotation matrices act on column vectors and are written row-major.
#pragma once

#include "zq/Vec.h"

namespace zq {

struct Quat {
    float x, y, z, w;
};

Quat unitQuat(const Quat& q);
// The conjugate (the inverse of a unit quaternion).
inline Quat conjQuat(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }
Quat mulQuat(const Quat& a, const Quat& b);
Vec3 rotVec(const Quat& q, const Vec3& v);
// q and -q compare equal (w = 0 counts as negative when choosing the sign).
bool cmpQuat(const Quat& a, const Quat& b, double eps);
Quat quatFromRotVec(const Vec3& v);
Quat quatRotX(double angle);
Quat quatRotY(double angle);
Quat quatRotZ(double angle);
Quat quatFromAxisAngle(const Vec3& axis, double angle);
Quat quatFromAngles(const Vec3& angles);
// A rotation that turns the direction d onto +Z.
Quat quatFromDir(const Vec3& d);
Vec3 quatToRotVec(const Quat& q);
Vec3 quatToAngles(const Quat& q);
// Writes R(q) into the top-left 3x3 block of a row-major buffer of row stride `stride`.
void quatToRot(float* out, int stride, const Quat& q);

}  // namespace zq
