/*
 * Ties overlay drawing and sizes to a camera's image pixels. The scale helper projects two nearby
 * points through the projection helper and compares them, while the 2-D setup loads its matrices
 * directly. That setup saves nothing, so callers must restore the matrices and the disabled tests
 * themselves.
 */
#include "app/Overlay2D.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "app/CoreView.h"
#include "app/GLMatrix.h"

void begin2D(const zq::CamParam& cam, const float pan[2], double zoom) {
    const zq::Mat M = imageViewMatrix(cam.width, cam.height, pan, zoom);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    // The half-pixel shift puts whole viewport coordinates on pixel centres: with a width of 800,
    // x = 0 lands at -799 / 800, the middle of the first pixel. Having b larger than t turns y
    // downward.
    const double l = -0.5, r = vp[2] - 0.5, b = vp[3] - 0.5, t = -0.5, n = -1, f = 1;
    zq::Mat ortho = zq::eyeMat(4, 4);
    ortho(0, 0) = float(2 / (r - l));
    ortho(0, 3) = float(-(r + l) / (r - l));
    ortho(1, 1) = float(2 / (t - b));
    ortho(1, 3) = float(-(t + b) / (t - b));
    ortho(2, 2) = float(-2 / (f - n));
    ortho(2, 3) = float(-(f + n) / (f - n));
    glMatrixMode(GL_PROJECTION);
    loadGLMatrix(zq::mulMat(ortho, M));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void projectToPixel(const zq::CamParam& cam, const zq::Vec3& q, float out[2]) {
    if (cam.type == 0) {
        out[0] = float(double(cam.fx) * q.x / q.z + cam.cx);
        out[1] = float(double(cam.fy) * q.y / q.z + cam.cy);
    } else {
        out[0] = float(double(cam.fx) * q.x + cam.cx);
        out[1] = float(double(cam.fy) * q.y + cam.cy);
    }
}

float pixelScale(const zq::CamParam& cam, const zq::Mat& mv, const zq::Vec3& p) {
    // The model-space direction the camera sees as screen-right.
    const zq::Mat R = zq::subMat(mv, 0, 0, 3, 3);
    const zq::Mat Ri = zq::invMat(R);
    // An empty inverse leaves q zero, so both projections coincide and the result is the cap,
    // 1000.
    const zq::Vec3 q = Ri.count() ? zq::unitVec(zq::Mat::mulVec(Ri, zq::Vec3(1, 0, 0))) : zq::Vec3(0, 0, 0);
    float a[2], b[2];
    projectToPixel(cam, zq::Mat::mulVec(mv, p), a);
    projectToPixel(cam, zq::Mat::mulVec(mv, zq::addVec(p, q)), b);
    const double dx = double(b[0]) - a[0], dy = double(b[1]) - a[1];
    double d = std::sqrt(dx * dx + dy * dy);
    if (!(d == d)) d = 0;  // a degenerate matrix gives NaN: treat as zero length
    // If the unit step covers 100 pixels, the result is 1 / 50 = 0.02.
    return float(1.0 / std::max(0.5 * d, 0.001));
}
