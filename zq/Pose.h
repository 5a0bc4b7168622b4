// Pose.h - rigid poses: a rotation followed by a translation.
//
// A pose {rot, pos} maps p to R(rot)*p + pos; the product A*B maps p to A(B(p)).
#pragma once

#include "zq/Quat.h"

namespace zq {

struct Pose {
    Quat rot;
    Vec3 pos;
};

Pose mulPose(const Pose& a, const Pose& b);
Pose invPose(const Pose& p);
Vec3 mulPoseVec(const Pose& p, const Vec3& v);
// Writes the pose into a row-major rows x cols buffer: 3x4 and 4x4 as a
// homogeneous transform, 6x1 and 1x6 as Euler angles then position; any other
// shape is left untouched.
void poseToMat(float* out, int rows, int cols, const Pose& p);

}  // namespace zq
