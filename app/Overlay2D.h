// Overlay2D.h - pixel-space helpers of a camera's intrinsics.
//
// begin2D sets a projection in which overlays draw in the image pixels of the
// intrinsics (origin top left, y down), placed in the current viewport the way
// imageViewMatrix places images. pixelScale gives the world length that is
// drawn two pixels long at a point, the unit of the move gizmos.
//
// zq::CamParam stays a plain aggregate, so these are free functions taking it.
#pragma once

#include "zq/CamParam.h"
#include "zq/Mat.h"

// Depth test, lighting and culling off; projection ortho(-0.5, vw - 0.5,
// vh - 0.5, -0.5, -1, 1) times imageViewMatrix(width, height, pan, zoom);
// model-view identity.
void begin2D(const zq::CamParam& cam, const float pan[2], double zoom);

// 1 / max(d / 2, 0.001), d being the pixel distance between the projections
// of p and of p plus the model-space unit vector that the camera sees as
// screen-right. viewMatrix maps p's space to camera space (3x4 or 4x4).
float pixelScale(const zq::CamParam& cam, const zq::Mat& viewMatrix, const zq::Vec3& p);

// A camera-space point to pixels: perspective (type 0) divides by Z.
void projectToPixel(const zq::CamParam& cam, const zq::Vec3& camPoint, float out[2]);
