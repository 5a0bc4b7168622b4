/*
 * Keeps the points of a brush stroke, paints them as overlapping discs with immediate-mode GL, and
 * reads rendered targets back into top-down images. Each point carries its own radius, and
 * densifyStroke fills the gaps between points before fillStrokeDiscs draws a disc for each.
 * drawStrokeOverlay wraps this for the screen: pixel projection, depth clear, then discs and rim.
 * linearDepth and readLuminance both go through readTarget and share its scratch block, so the
 * pixels of one read are gone after the next.
 */
#include "unit/ScreenStroke.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/CoreView.h"
#include "app/Overlay2D.h"
#include "unit/UnitPickState.h"
#include "unit/VoxelEdit.h"

void ScreenStroke::clear() { points.resize(0, nullptr); }

void ScreenStroke::append(const float cursor[2]) {
    const zq::Vec3 p(cursor[0], cursor[1], radius);
    points.append(&p, 1);
}

void ScreenStroke::dropLast() {
    // The first point stays, so a straight line keeps its press point while its end is replaced.
    if (points.count() >= 2) points.resize(points.count() - 1, points.data);
}

void ScreenStroke::dropFirst() {
    if (points.count() >= 2) points.erase(0);
}

void ScreenStroke::scroll(double yoffset, const float cursor[2], bool leftHeld, bool rightHeld) {
    // The new radius is set before the end point is replaced, since append stores the current
    // radius. From 10, an offset of -2 gives 2, which is raised to 6.
    radius = std::clamp(roundHalfAway(4 * yoffset + radius), kMinRadius, kMaxRadius);
    if (points.count() >= 2 && rightHeld && !leftHeld) {
        dropLast();
        append(cursor);
    }
}

zq::Mem1<zq::Vec3> densifyStroke(const zq::Mem1<zq::Vec3>& stroke) {
    zq::Mem1<zq::Vec3> out;
    const int n = stroke.count();
    if (n == 0) return out;
    for (int i = 0; i + 1 < n; ++i) {
        const zq::Vec3 a = stroke.data[i], b = stroke.data[i + 1];
        const double L = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        // Coincident points have no direction, and their length cannot be divided by.
        if (L <= 1e-20) continue;
        const double ux = (double(b.x) - a.x) / L, uy = (double(b.y) - a.y) / L, dr = (double(b.z) - a.z) / L;
        double x = a.x, y = a.y, r = a.z;
        // Emits a, then steps one pixel at a time until b is within 1.5 pixels; b itself comes
        // from the next segment or the final append. From x = 0 to 5 this gives 0, 1, 2, 3 and
        // then 5.
        do {
            const zq::Vec3 p(x, y, r);
            out.append(&p, 1);
            x += ux;
            y += uy;
            r += dr;
        } while (std::hypot(double(b.x) - x, double(b.y) - y) > 1.5);
    }
    out.append(&stroke.data[n - 1], 1);
    return out;
}

void drawCircle(const float centre[2], double radius, bool filled) {
    glBegin(filled ? GL_TRIANGLE_FAN : GL_LINE_LOOP);
    if (filled) glVertex2f(centre[0], centre[1]);
    // Step 36 repeats the vertex of step 0, which closes the fan.
    for (int i = 0; i <= 36; ++i) {
        const double t = i / 36.0 * 2 * M_PI;
        glVertex2d(centre[0] + std::sin(t) * radius, centre[1] + std::cos(t) * radius);
    }
    glEnd();
}

void fillStrokeDiscs(const zq::Mem1<zq::Vec3>& stroke) {
    const zq::Mem1<zq::Vec3> dense = densifyStroke(stroke);
    for (int i = 0; i < dense.count(); ++i) {
        const float c[2] = {dense.data[i].x, dense.data[i].y};
        drawCircle(c, dense.data[i].z, true);
    }
}

void drawStrokeDiscs(const zq::Mem1<zq::Vec3>& stroke, const unsigned char rgba[4]) {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(rgba[0], rgba[1], rgba[2], rgba[3]);
    fillStrokeDiscs(stroke);
}

void drawStrokeOverlay(const ScreenStroke& stroke, const float cursor[2], const unsigned char tint[4],
                       const unsigned char rim[4], float rimWidth, bool rimFirst) {
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    const float noPan[2] = {0, 0};
    begin2D(makeViewCamParam(CoreData::shell.view), noPan, 1);
    // glClear leaves the depth buffer untouched while depth writes are masked off, so the mask is
    // opened first.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    const auto drawRim = [&] {
        // With the depth test off nothing is written to depth either, so a rim drawn first does
        // not hold back the discs over it.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glLineWidth(rimWidth);
        glColor4ub(rim[0], rim[1], rim[2], rim[3]);
        drawCircle(cursor, stroke.radius, false);
    };
    if (rimFirst) drawRim();
    drawStrokeDiscs(stroke.points, tint);
    if (!rimFirst) drawRim();
    glPopAttrib();
}

const void* readTarget(zq::FrameBuffer& target, unsigned format, unsigned type) {
    const int w = target.width, h = target.height;
    if (w <= 0 || h <= 0) return nullptr;
    // Kept between calls: a fresh block each time would cost its page faults.
    static std::vector<unsigned char> scratch;
    scratch.resize(size_t(w) * size_t(h) * 4);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, format, type, scratch.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    return scratch.data();
}

void linearDepth(zq::FrameBuffer& target, zq::Mem2<float>& out, bool perspective, double zNear, double zFar) {
    const float* depth = static_cast<const float*>(readTarget(target, GL_DEPTH_COMPONENT, GL_FLOAT));
    if (!depth) return;
    const int w = target.width, h = target.height;
    for (int i = 0; i < h; ++i) {
        // GL rows run bottom-up: with h = 3, output row 0 comes from source row 2.
        const float* row = depth + size_t(h - 1 - i) * size_t(w);
        for (int x = 0; x < w; ++x) out.data[x + i * w] = float(linearPickDepth(row[x], perspective, zNear, zFar));
    }
}

void readLuminance(zq::FrameBuffer& target, zq::Mem2<unsigned char>& out) {
    const unsigned char* rgba = static_cast<const unsigned char*>(readTarget(target, GL_RGBA, GL_UNSIGNED_BYTE));
    if (!rgba) return;
    const int w = target.width, h = target.height;
    for (int i = 0; i < h; ++i) {
        const unsigned char* row = rgba + size_t(h - 1 - i) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = row + 4 * x;
            // The weights add up to 1, so white gives about 255.5, which the cast cuts to 255;
            // adding 0.5 turns truncation into rounding.
            out.data[x + i * w] = (unsigned char)(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] + 0.5);
        }
    }
}
