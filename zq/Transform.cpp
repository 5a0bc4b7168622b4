/*
 * Starts a record as the identity placement, and converts its degrees to radians to build a pose.
 */
#include "zq/Transform.h"

namespace zq {

Transform::Transform()
    : pos(0.0, 0.0, 0.0), rot(0.0, 0.0, 0.0), scale(1.0, 1.0, 1.0), flags{false, false, false} {}

Pose Transform::getPose() const {
    const double k = kPiF / 180.0;
    Pose p;
    p.rot = unitQuat(quatFromAngles(Vec3(rot.x * k, rot.y * k, rot.z * k)));
    p.pos = pos;
    return p;
}

}  // namespace zq
