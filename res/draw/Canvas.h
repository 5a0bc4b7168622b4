// Canvas.h - a small software rasteriser for the built-in icons.
//
// A canvas is a width x height picture, transparent at first, y growing
// downwards (row 0 is the top row). Pixel (x, y) covers the square
// [x, x + 1) x [y, y + 1), so shape coordinates are floats in pixel units.
//
// Every shape is a region test plus a colour. paint() samples the region 8 x 8
// times per pixel and composites the colour, weighted by the covered fraction,
// over what is there ("over" operator); the edges come out smooth. In hard mode
// only the pixel centre is sampled, so pixels are either untouched or fully
// covered (for pictures that must use alpha 0 and 255 only).
//
// The picture is kept premultiplied in floats while drawing; image() turns it
// into straight-alpha bytes.
#pragma once

#include <functional>
#include <vector>

#include "zq/Mem.h"
#include "zq/Vec.h"

namespace res {

using Pt = zq::Vec2;

class Canvas {
public:
    using Region = std::function<bool(float x, float y)>;
    using Shader = std::function<zq::Col4(float x, float y)>;

    Canvas(int width, int height);

    int width() const { return w_; }
    int height() const { return h_; }

    // One sample at each pixel centre instead of 64 (no partial coverage).
    void setHard(bool hard) { hard_ = hard; }

    void paint(const Region& inside, const Shader& colour);
    void paint(const Region& inside, zq::Col4 colour);

    void rect(float x0, float y0, float x1, float y1, zq::Col4 c);
    void roundRect(float x0, float y0, float x1, float y1, float radius, zq::Col4 c);
    void disc(float cx, float cy, float r, zq::Col4 c);
    void ellipse(float cx, float cy, float rx, float ry, zq::Col4 c);
    // A circle line of the given width centred on radius r.
    void ring(float cx, float cy, float r, float width, zq::Col4 c);
    // A segment with round ends.
    void line(float x0, float y0, float x1, float y1, float width, zq::Col4 c);
    void polygon(const std::vector<Pt>& pts, zq::Col4 c);
    // The outline of a polygon (closed) or a chain of segments (open).
    void stroke(const std::vector<Pt>& pts, float width, zq::Col4 c, bool closed = true);

    // Straight-alpha pixels, top row first.
    zq::Mem2<zq::Col4> image() const;

private:
    // paint() limited to the pixels that meet the box.
    void paintBox(float x0, float y0, float x1, float y1, const Region& inside, const Shader& colour);

    int w_, h_;
    bool hard_ = false;
    std::vector<float> px_;  // premultiplied r, g, b, a per pixel
};

// Region tests the icons combine.
bool insidePolygon(const std::vector<Pt>& pts, float x, float y);
bool insideRoundRect(float x0, float y0, float x1, float y1, float radius, float x, float y);
float segmentDistance(Pt a, Pt b, float x, float y);

// Colour helpers: c scaled towards black (f < 1) or white (mix with white by t).
zq::Col4 shade(zq::Col4 c, float f);
zq::Col4 tint(zq::Col4 c, float t);
zq::Col4 withAlpha(zq::Col4 c, unsigned char a);

}  // namespace res
