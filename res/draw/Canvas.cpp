/*
 * Turns shapes into pixels by sampling. The shape methods pair a region test with a colour and a
 * bounding box and end up in paintBox, which blends the result into the shared buffer px_; paint
 * passes the whole canvas as its box. Shapes composite in call order, so a later one covers an
 * earlier one, and the hard flag affects only what is painted after it is set. image() reads the
 * buffer without changing it, so drawing can continue afterwards.
 */
#include "res/draw/Canvas.h"

#include <algorithm>
#include <cmath>

namespace res {

namespace {

constexpr int kSub = 8;  // samples per pixel along each axis

struct Box {
    float x0, y0, x1, y1;
};

// An empty list leaves the box inverted (1e9 down to -1e9), so paintBox's loops do not run and
// nothing is painted.
Box boundsOf(const std::vector<Pt>& pts, float pad) {
    Box b{1e9f, 1e9f, -1e9f, -1e9f};
    for (const Pt& p : pts) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return {b.x0 - pad, b.y0 - pad, b.x1 + pad, b.y1 + pad};
}

unsigned char toByte(float v) { return (unsigned char)std::clamp(int(std::lround(v * 255.0f)), 0, 255); }

}  // namespace

Canvas::Canvas(int width, int height) : w_(width), h_(height), px_(size_t(std::max(0, width * height)) * 4, 0.0f) {}

void Canvas::paint(const Region& inside, zq::Col4 colour) {
    paint(inside, [colour](float, float) { return colour; });
}

void Canvas::paint(const Region& inside, const Shader& colour) {
    paintBox(0, 0, float(w_), float(h_), inside, colour);
}

// The box must enclose the region, since samples outside its pixels are never tested. Rounding
// outwards keeps partly covered pixels: 2.3 to 4.1 visits pixels 2, 3 and 4. Clipping to the
// canvas keeps the buffer index in range.
void Canvas::paintBox(float bx0, float by0, float bx1, float by1, const Region& inside, const Shader& colour) {
    const int x0 = std::max(0, int(std::floor(bx0)));
    const int y0 = std::max(0, int(std::floor(by0)));
    const int x1 = std::min(w_, int(std::ceil(bx1)));
    const int y1 = std::min(h_, int(std::ceil(by1)));
    const int n = hard_ ? 1 : kSub;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // Coverage and the average colour of the covered samples (the
            // shader may vary inside one pixel, as for gradients).
            float cover = 0, r = 0, g = 0, b = 0, a = 0;
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    // Samples sit at the centres of the sub-cells: offsets 0.0625 to 0.9375 for n
                    // = 8, and 0.5, the pixel centre, for n = 1.
                    const float sx = x + (i + 0.5f) / n, sy = y + (j + 0.5f) / n;
                    if (!inside(sx, sy)) continue;
                    const zq::Col4 c = colour(sx, sy);
                    const float ca = c.a / 255.0f;
                    // Weighting by alpha before summing keeps a transparent sample's colour from
                    // bleeding into the pixel.
                    r += c.r / 255.0f * ca;
                    g += c.g / 255.0f * ca;
                    b += c.b / 255.0f * ca;
                    a += ca;
                    cover += 1;
                }
            }
            if (cover == 0) continue;
            // Divides by all samples, not just the covered ones, which is how coverage enters
            // alpha: 32 of 64 opaque samples give sa = 0.5, so half of the old pixel remains.
            const float k = 1.0f / float(n * n);
            float* d = &px_[(size_t(y) * w_ + x) * 4];
            const float sa = a * k;
            d[0] = r * k + d[0] * (1 - sa);
            d[1] = g * k + d[1] * (1 - sa);
            d[2] = b * k + d[2] * (1 - sa);
            d[3] = sa + d[3] * (1 - sa);
        }
    }
}

void Canvas::rect(float x0, float y0, float x1, float y1, zq::Col4 c) {
    // Half-open bounds let rectangles that share an edge meet without both claiming a sample on
    // it.
    paintBox(x0, y0, x1, y1, [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; },
             [c](float, float) { return c; });
}

void Canvas::roundRect(float x0, float y0, float x1, float y1, float radius, zq::Col4 c) {
    paintBox(x0, y0, x1, y1, [=](float x, float y) { return insideRoundRect(x0, y0, x1, y1, radius, x, y); },
             [c](float, float) { return c; });
}

void Canvas::disc(float cx, float cy, float r, zq::Col4 c) { ellipse(cx, cy, r, r, c); }

void Canvas::ellipse(float cx, float cy, float rx, float ry, zq::Col4 c) {
    paintBox(cx - rx, cy - ry, cx + rx, cy + ry,
             [=](float x, float y) {
                 const float u = (x - cx) / rx, v = (y - cy) / ry;
                 return u * u + v * v <= 1.0f;
             },
             [c](float, float) { return c; });
}

void Canvas::ring(float cx, float cy, float r, float width, zq::Col4 c) {
    const float h = width * 0.5f, R = r + h;
    paintBox(cx - R, cy - R, cx + R, cy + R,
             [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) <= h; },
             [c](float, float) { return c; });
}

void Canvas::line(float x0, float y0, float x1, float y1, float width, zq::Col4 c) {
    stroke({{x0, y0}, {x1, y1}}, width, c, false);
}

void Canvas::polygon(const std::vector<Pt>& pts, zq::Col4 c) {
    const Box b = boundsOf(pts, 0);
    paintBox(b.x0, b.y0, b.x1, b.y1, [&pts](float x, float y) { return insidePolygon(pts, x, y); },
             [c](float, float) { return c; });
}

void Canvas::stroke(const std::vector<Pt>& pts, float width, zq::Col4 c, bool closed) {
    if (pts.empty()) return;
    const float h = width * 0.5f;
    const Box b = boundsOf(pts, h);
    const size_t n = pts.size();
    // The early return for an empty list keeps n - 1 from wrapping around.
    const size_t segs = closed ? n : n - 1;
    paintBox(b.x0, b.y0, b.x1, b.y1,
             [&, h](float x, float y) {
                 if (n == 1) return std::hypot(x - pts[0].x, y - pts[0].y) <= h;
                 // All segments form one region, so overlaps at the joints are blended once and a
                 // translucent stroke has no darker corners.
                 for (size_t i = 0; i < segs; ++i)
                     if (segmentDistance(pts[i], pts[(i + 1) % n], x, y) <= h) return true;
                 return false;
             },
             [c](float, float) { return c; });
}

zq::Mem2<zq::Col4> Canvas::image() const {
    zq::Mem2<zq::Col4> img(w_, h_);
    for (int i = 0; i < w_ * h_; ++i) {
        const float* s = &px_[size_t(i) * 4];
        zq::Col4& d = img.data[i];
        d.a = toByte(s[3]);
        // Also guards the divisions below, which undo the premultiplication: stored red 0.25 at
        // alpha 0.5 becomes 0.5, byte 128.
        if (d.a == 0) {
            d.r = d.g = d.b = 0;
        } else {
            d.r = toByte(s[0] / s[3]);
            d.g = toByte(s[1] / s[3]);
            d.b = toByte(s[2] / s[3]);
        }
    }
    return img;
}

bool insidePolygon(const std::vector<Pt>& pts, float x, float y) {
    // Even-odd rule: count edge crossings of a ray to the right.
    bool in = false;
    const size_t n = pts.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Pt& a = pts[i];
        const Pt& b = pts[j];
        // Comparing with > on both ends counts a shared vertex once and skips horizontal edges, so
        // the divisor is never zero.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

bool insideRoundRect(float x0, float y0, float x1, float y1, float radius, float x, float y) {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
    // Clamping finds the nearest point of the rectangle inset by radius. With a 0 to 10 square and
    // radius 3, (1, 1) clamps to (3, 3) at distance 2.83 and is inside; (0.5, 0.5) is 3.54 away
    // and outside. The radius must not exceed half of either side, because std::clamp needs low <=
    // high.
    const float cx = std::clamp(x, x0 + radius, x1 - radius);
    const float cy = std::clamp(y, y0 + radius, y1 - radius);
    return std::hypot(x - cx, y - cy) <= radius;
}

float segmentDistance(Pt a, Pt b, float x, float y) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    // t is the projection onto the segment; coincident ends use t = 0, giving the distance to a.
    // Clamping t makes the ends round: from (0, 0) to (10, 0), point (13, 4) has t = 1.3, clamped
    // to 1, and distance 5.
    float t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

zq::Col4 shade(zq::Col4 c, float f) {
    auto s = [f](unsigned char v) { return (unsigned char)std::clamp(int(std::lround(v * f)), 0, 255); };
    return {s(c.r), s(c.g), s(c.b), c.a};
}

// Moves each channel by t of its distance to 255, so 100 with t = 0.4 becomes 162; alpha is kept.
zq::Col4 tint(zq::Col4 c, float t) {
    auto s = [t](unsigned char v) { return (unsigned char)std::clamp(int(std::lround(v + (255 - v) * t)), 0, 255); };
    return {s(c.r), s(c.g), s(c.b), c.a};
}

zq::Col4 withAlpha(zq::Col4 c, unsigned char a) { return {c.r, c.g, c.b, a}; }

}  // namespace res
