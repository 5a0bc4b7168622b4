// LayoutRules.h - the arithmetic of placing and editing layouts on the stage,
// free of GL and ImGui: the placement snap, the grid of copies a drag spans,
// the wheel's turn and scale steps, the layout panel's yaw wrapping, and the
// rubber band that gathers layouts.
//
// Rounding "half away from zero" is x > 0 ? trunc(x + 0.5) : trunc(x - 0.5),
// the rule of every coordinate that becomes a whole number here.
#pragma once

#include "document/Unit.h"
#include "zq/Mem.h"
#include "zq/Vec.h"

class Stage;

namespace layout {

// The most copies one placement drag may create. A drag that spans more
// places none and tells the user.
constexpr long long kMaxGridCopies = 1000;

// Scale limits of the two layout tools (wheel and panel) and their floor.
constexpr double kMinScale = 0.2;
constexpr double kMaxScalePlacing = 8.0;
constexpr double kMaxScaleMoving = 5.0;
// Positions stay within the ground square.
constexpr double kPositionLimit = 1500;

int roundAway(double v);

// The placement snap: Y to whole numbers, X and Z to multiples of 4 with the
// bins [4k - 1.5, 4k + 2.5) for k >= 1, (-2.5, 2.5) for 0, mirrored below 0.
zq::Vec3 snapToGrid(const zq::Vec3& p);

// The copies a drag from snapped point a to snapped point c places, each
// cell one unit box times the scale apart: count[i] + 1 copies along axis i
// (Z outermost, X innermost), sign[i] the direction (0 without movement).
// Cells are at least 1, so a unit box that rounds to nothing still spaces
// its copies.
struct GridPlan {
    zq::Vec3 start;
    int cell[3];
    int count[3];
    int sign[3];
    // Copies in the whole grid (64-bit: a long drag over small cells exceeds int).
    long long total() const;
    // Whether the grid stays within kMaxGridCopies.
    bool allowed() const { return total() <= kMaxGridCopies; }
    // Copy (ix, iy, iz): start + sign * index * cell per axis.
    zq::Vec3 position(int ix, int iy, int iz) const;
};
GridPlan planGrid(const zq::Vec3& a, const zq::Vec3& c, const UnitBox& box, float scale);

// A angle rounded half away from zero, then truncated to a multiple of 15.
int snap15(double degrees);
// The placement ghost's yaw after dy wheel notches: snapped, 15 degrees a
// notch, wrapped by whole turns into [-180, 180].
float wheelYawPlacing(float yaw, double dy);
// A selected layout's yaw after dy notches: snapped, 15 a notch, unwrapped.
float wheelYawEditing(float yaw, double dy);
// A scale after dy notches of Ctrl + wheel: whole notches of 0.1, within
// [kMinScale, max].
float wheelScale(float scale, double dy, double max);
// The layout panel's yaw: wrapped by whole turns into [-180, 180].
int wrapYaw(int k);
// The layout panel's scale within [kMinScale, max]; position within the limit.
float clampScale(float s, double max);
float clampPosition(float v);

// The rubber band spanned in X and Z by two points, with the gathering
// margin of 2 on every side.
struct RubberBand {
    double minX, maxX, minZ, maxZ;
    bool contains(const zq::Vec3& p) const;
};
RubberBand rubberBand(const zq::Vec3& a, const zq::Vec3& b);
// Indices of the stage's layouts whose position lies in the band, ascending.
zq::Mem1<int> gatherLayouts(const Stage& stage, const RubberBand& band);

}  // namespace layout
