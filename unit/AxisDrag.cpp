/*
 * Projects both ends of the axis to pixels, takes the part of the cursor movement that runs along
 * the projected segment, and returns that share of the axis direction.
 */
#include "unit/AxisDrag.h"

#include <cmath>

namespace {

zq::Vec2 toScreen(const zq::CamParam& cam, const zq::Vec3& p) {
    if (cam.type == 0) return {cam.fx * p.x / p.z + cam.cx, cam.fy * p.y / p.z + cam.cy};
    return {cam.fx * p.x + cam.cx, cam.fy * p.y + cam.cy};
}

}  // namespace

zq::Vec3 projectAxisDrag(const zq::CamParam& camera, const zq::Mat& matrix, const zq::Vec3& axisStart,
                         const zq::Vec3& axisDir, const zq::Vec2& from, const zq::Vec2& to, double scale) {
    const zq::Vec3 end(double(axisStart.x) + axisDir.x, double(axisStart.y) + axisDir.y,
                       double(axisStart.z) + axisDir.z);
    const zq::Vec2 a = toScreen(camera, zq::Mat::mulVec(matrix, axisStart));
    const zq::Vec2 b = toScreen(camera, zq::Mat::mulVec(matrix, end));
    const double sx = double(b.x) - a.x, sy = double(b.y) - a.y;
    const double d = std::sqrt(sx * sx + sy * sy);
    // Also catches a NaN length (an end on the camera plane).
    if (!(d > 1e-20)) return zq::Vec3(0, 0, 0);
    // e is the signed movement in pixels along the image, k the same in axis lengths: for an image
    // of (30, 40), d is 50, and a movement of (6, 8) at scale 1 gives e = 10 and k = 0.2.
    const double e = scale * ((double(to.x) - from.x) * sx + (double(to.y) - from.y) * sy) / d;
    const double k = e / d;
    return zq::Vec3(axisDir.x * k, axisDir.y * k, axisDir.z * k);
}
