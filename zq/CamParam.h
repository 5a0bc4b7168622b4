// CamParam.h - camera intrinsics.
//
// A camera-space point (X, Y, Z), X right, Y down, Z forward, lands at pixel
// (fx*X/Z + cx, fy*Y/Z + cy) in perspective and (fx*X + cx, fy*Y + cy) in
// orthographic projection; the principal point is counted from the centre of
// the image's top-left pixel.
#pragma once

namespace zq {

struct CamParam {
    int type;        // 0 perspective, 1 orthographic
    int width, height;
    float fx, fy;    // focal lengths in pixels (orthographic: pixels per world unit)
    float cx, cy;    // principal point in pixels
    float terms[6];  // further terms, always 0 in this program
};

}  // namespace zq
