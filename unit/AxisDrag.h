// AxisDrag.h - a mouse movement turned into a displacement along a 3-D axis.
//
// The axis's two ends are projected to the screen; the cursor movement is
// measured along the axis's screen image, so one pixel along that image moves
// the point by 1/D of the axis direction, where D is the image's length in
// pixels. The face extrude, the box gizmo, the skeleton handles and the stage
// placement and move tools drag this way.
#pragma once

#include "zq/CamParam.h"
#include "zq/Mat.h"
#include "zq/Vec.h"

// camera: the view's intrinsics (type 0 perspective, else orthographic);
// matrix: 4 x 4, from the axis's space to the camera's; axisStart and
// axisDir: the axis; from, to: cursor positions in pixels; scale: multiplier
// of the cursor movement. An axis whose ends project onto one pixel (pointing
// straight at the viewer) gives the zero vector.
zq::Vec3 projectAxisDrag(const zq::CamParam& camera, const zq::Mat& matrix, const zq::Vec3& axisStart,
                         const zq::Vec3& axisDir, const zq::Vec2& from, const zq::Vec2& to, double scale);
