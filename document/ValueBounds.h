// ValueBounds.h - the range of every real number a document holds.
//
// Positions (of layouts, of layers in their unit, bone offsets and vectors)
// stay within +-kMaxCoordinate, scales (of layouts and layers) within
// +-kMaxScale, and angles (placements and IK limits) are finite. The
// editor's own edits stay far inside: layouts within +-1500 and scales up to
// 8, bones within the view, IK limits within +-180 degrees. Within these
// bounds every mesh, skeleton and picture computed from a document is
// finite, in single precision: a layer's farthest voxel (at most 512 along
// an axis) through both placements stays below 1e10. An export multiplies
// that by its voxel size, which it checks against the document's own reach
// (export/FiniteExport.h).
//
// A project file holding a value outside is damaged; the writer refuses to
// save a document holding one, so that what is saved opens again.
#pragma once

#include <cmath>

#include "zq/Transform.h"
#include "zq/Vec.h"

class Bone;
class Stage;
class Unit;

class ValueBounds {
public:
    static constexpr double kMaxCoordinate = 1e6;
    static constexpr double kMaxScale = 1e3;

    static bool coordinate(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }
    static bool scale(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxScale; }
    static bool angle(double v) { return std::isfinite(v); }

    static bool coordinates(const zq::Vec3& v) { return coordinate(v.x) && coordinate(v.y) && coordinate(v.z); }
    static bool scales(const zq::Vec3& v) { return scale(v.x) && scale(v.y) && scale(v.z); }
    static bool angles(const zq::Vec3& v) { return angle(v.x) && angle(v.y) && angle(v.z); }
    static bool transform(const zq::Transform& t) { return coordinates(t.pos) && angles(t.rot) && scales(t.scale); }
    // The bone's offset, vector and IK limits.
    static bool bone(const Bone& b);
    // The unit's layers' placements and its bones (its display scale, which
    // a placement clamps where it takes it, has no bound).
    static bool unit(const Unit& u);
    // Every unit and every layout of the stage.
    static bool stage(const Stage& s);

    // v with each component brought within +-kMaxCoordinate (NaN to 0).
    static zq::Vec3 clampCoordinates(const zq::Vec3& v);
    // One finite number brought within +-kMaxCoordinate.
    static float clampCoordinate(float v);
};
