// Transform.h - the placement record of layers and stage layouts.
//
// Euler angles are stored in degrees. The three flags carry no behaviour here;
// owners copy and compare them with the rest of the record.
#pragma once

#include "zq/Pose.h"

namespace zq {

struct Transform {
    Vec3 pos;
    Vec3 rot;    // Euler angles in degrees
    Vec3 scale;
    bool flags[3];

    Transform();
    Transform(const Transform&) = default;
    Transform& operator=(const Transform&) = default;

    // Rotation from the angles and the position; scale and flags are ignored.
    Pose getPose() const;
};

}  // namespace zq
