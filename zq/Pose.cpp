/*
 * Composes, inverts and applies rigid poses on top of the quaternion functions, and writes them
 * out as matrices or as six numbers. Products and inverses pass their rotation through unitQuat,
 * so long chains stay at unit length.
 */
#include "zq/Pose.h"

namespace zq {

Pose mulPose(const Pose& a, const Pose& b) {
    Pose r;
    r.rot = unitQuat(mulQuat(a.rot, b.rot));
    r.pos = addVec(rotVec(a.rot, b.pos), a.pos);
    return r;
}

Pose invPose(const Pose& p) {
    Pose r;
    r.rot = unitQuat({-p.rot.x, -p.rot.y, -p.rot.z, p.rot.w});
    // Solving q = R*p + pos for p gives R'*q - R'*pos, so the position is turned by the inverted
    // rotation, which must be ready first.
    r.pos = scaleVec(rotVec(r.rot, p.pos), -1.0);
    return r;
}

Vec3 mulPoseVec(const Pose& p, const Vec3& v) {
    float m[12];
    poseToMat(m, 3, 4, p);
    Vec3 r;
    r.x = float(double(m[0]) * v.x + double(m[1]) * v.y + double(m[2]) * v.z + m[3]);
    r.y = float(double(m[4]) * v.x + double(m[5]) * v.y + double(m[6]) * v.z + m[7]);
    r.z = float(double(m[8]) * v.x + double(m[9]) * v.y + double(m[10]) * v.z + m[11]);
    return r;
}

void poseToMat(float* out, int rows, int cols, const Pose& p) {
    if ((rows == 3 || rows == 4) && cols == 4) {
        // quatToRot fills the 3x3 block alone; this supplies a 4x4's bottom row 0 0 0 1.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 4; ++c) out[r * 4 + c] = r == c ? 1.0f : 0.0f;
        quatToRot(out, 4, p.rot);
        out[3] = p.pos.x;
        out[7] = p.pos.y;
        out[11] = p.pos.z;
    } else if ((rows == 6 && cols == 1) || (rows == 1 && cols == 6)) {
        const Vec3 a = quatToAngles(p.rot);
        out[0] = a.x;
        out[1] = a.y;
        out[2] = a.z;
        out[3] = p.pos.x;
        out[4] = p.pos.y;
        out[5] = p.pos.z;
    }
}

}  // namespace zq
