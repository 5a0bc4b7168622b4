// ScreenStroke.h - screen-space strokes of the cut and draw tools.
//
// A stroke is a list of points (x, y, r): x and y in pixels of the 3-D view
// rectangle (origin at its top-left corner, y down, as
// WindowState::getViewCursor gives them) and r the brush radius in pixels when
// the point was made. The left button paints a free stroke; the right button
// keeps two points, the press point and the cursor, for a straight tapered
// line whose end takes the radius the wheel sets during the drag.
//
// densifyStroke puts a point about every pixel along the stroke with the
// radius interpolated, so that its discs overlap; drawCircle draws one disc
// or rim in the current 2-D pixel projection; linearDepth reads a target's
// depth buffer back as eye-space depths.
#pragma once

#include "zq/FrameBuffer.h"
#include "zq/Mem.h"
#include "zq/Vec.h"

struct ScreenStroke {
    static constexpr int kMinRadius = 6, kMaxRadius = 40;

    zq::Mem1<zq::Vec3> points;
    int radius = 10;

    int count() const { return points.count(); }
    void clear();
    // Appends (cursor, radius).
    void append(const float cursor[2]);
    // Drops the last point when there are two or more.
    void dropLast();
    // Drops the first point when there are two or more.
    void dropFirst();
    // The wheel: radius := 4 yoffset + radius, rounded half away from zero,
    // within 6 .. 40. During a right-button line (two points or more, the
    // right button held and the left one not) the line's end becomes
    // (cursor, new radius).
    void scroll(double yoffset, const float cursor[2], bool leftHeld, bool rightHeld);
};

zq::Mem1<zq::Vec3> densifyStroke(const zq::Mem1<zq::Vec3>& stroke);

// A filled disc (a fan from the centre) or its rim (a closed loop): 37 rim
// vertices at angle t = i / 36 * 2 pi, (cx + sin t r, cy + cos t r).
void drawCircle(const float centre[2], double radius, bool filled);

// The filled discs of the densified stroke in the current colour and GL state.
void fillStrokeDiscs(const zq::Mem1<zq::Vec3>& stroke);
// The discs of the densified stroke in one RGBA colour, with depth testing
// and blending on after a depth clear, so each pixel is tinted once.
void drawStrokeDiscs(const zq::Mem1<zq::Vec3>& stroke, const unsigned char rgba[4]);
// A stroke tool's overlay in the view's pixel projection: the tinted stroke
// and the brush rim at the cursor (the rim first when rimFirst), the GL
// state restored afterwards.
void drawStrokeOverlay(const ScreenStroke& stroke, const float cursor[2], const unsigned char tint[4],
                       const unsigned char rim[4], float rimWidth, bool rimFirst);

// The target's pixels read back (rows bottom-up, packed) into a scratch block
// kept for the run: format GL_RGBA with GL_UNSIGNED_BYTE or GL_DEPTH_COMPONENT
// with GL_FLOAT, 4 bytes a pixel. Null for an empty target.
const void* readTarget(zq::FrameBuffer& target, unsigned format, unsigned type);
// The target's depth buffer into out (already target-sized), rows flipped so
// row 0 is the top: linear eye-space depth where near < z < far, else 0 (the
// cleared background). Nothing for an empty target.
void linearDepth(zq::FrameBuffer& target, zq::Mem2<float>& out, bool perspective, double zNear, double zFar);
// The target's colour as bytes, rows flipped so row 0 is the top, each pixel
// round(0.299 R + 0.587 G + 0.114 B). Nothing for an empty target.
void readLuminance(zq::FrameBuffer& target, zq::Mem2<unsigned char>& out);
