// ViewPose.h - a view: the world-to-camera pose, the orbit pivot and the
// projection kind.
#pragma once

#include "zq/Quat.h"

struct ViewPose {
    zq::Quat rot = {0, 0, 0, 1};
    zq::Vec3 pos = zq::Vec3(0, 0, 0);
    zq::Vec3 pivot = zq::Vec3(0, 0, 0);
    bool perspective = true;
};
