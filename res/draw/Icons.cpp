#include "res/draw/Icons.h"

#include <algorithm>
#include <cmath>

#include "res/draw/Canvas.h"

namespace res {

namespace {

using zq::Col4;

// The icon palette.
constexpr Col4 kBlue{66, 133, 214, 255};
constexpr Col4 kBlueEdge{32, 74, 146, 255};
constexpr Col4 kOlive{122, 122, 30, 255};
constexpr Col4 kYellow{248, 208, 72, 255};
constexpr Col4 kGreen{92, 178, 84, 255};
constexpr Col4 kBrown{150, 96, 52, 255};
constexpr Col4 kSlate{104, 118, 134, 255};
constexpr Col4 kPaleBlue{208, 224, 246, 255};
constexpr Col4 kSlateBlue{106, 90, 205, 255};
constexpr Col4 kGrey{150, 150, 150, 255};
constexpr Col4 kRed{214, 48, 48, 255};
constexpr Col4 kViolet{132, 96, 204, 255};
constexpr Col4 kPaleViolet{204, 190, 242, 255};
constexpr Col4 kNearWhite{249, 249, 252, 255};
constexpr Col4 kWhite{255, 255, 255, 255};
constexpr Col4 kDark{48, 48, 56, 255};

Col4 mix(Col4 a, Col4 b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto m = [t](unsigned char x, unsigned char y) { return (unsigned char)std::lround(x + (y - x) * t); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// An isometric cube centred at (cx, cy) with edge length s: lit top face,
// plain left face, shaded right face, painted as one shape so that the seams
// between faces stay opaque; then its edges in `edge` when edgeWidth > 0.
void cube(Canvas& c, float cx, float cy, float s, Col4 base, Col4 edge, float edgeWidth = 0.9f) {
    const float k = 0.866f * s;
    const Pt T{cx, cy - s}, UR{cx + k, cy - s / 2}, LR{cx + k, cy + s / 2}, B{cx, cy + s};
    const Pt LL{cx - k, cy + s / 2}, UL{cx - k, cy - s / 2}, C{cx, cy};
    const std::vector<Pt> hex{T, UR, LR, B, LL, UL};
    const std::vector<Pt> top{T, UR, C, UL}, left{UL, C, B, LL};
    const Col4 topCol = tint(base, 0.4f), leftCol = base, rightCol = shade(base, 0.74f);
    c.paint([&](float x, float y) { return insidePolygon(hex, x, y); },
            [&](float x, float y) {
                if (insidePolygon(top, x, y)) return topCol;
                if (insidePolygon(left, x, y)) return leftCol;
                return rightCol;
            });
    if (edgeWidth > 0) {
        c.stroke(hex, edgeWidth, edge);
        c.stroke({UL, C, UR}, edgeWidth, edge, false);
        c.stroke({C, B}, edgeWidth, edge, false);
    }
}

// A four-pointed star: points at distance outer, waist at distance inner.
std::vector<Pt> sparkle(float cx, float cy, float outer, float inner) {
    std::vector<Pt> p;
    for (int i = 0; i < 8; ++i) {
        const float a = float(i) * 3.14159265f / 4 - 3.14159265f / 2;
        const float r = (i % 2 == 0) ? outer : inner;
        p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return p;
}

// Points of a local frame (origin o, axis u, normal n) in picture space.
Pt at(Pt o, Pt u, float a, float b) { return {o.x + u.x * a - u.y * b, o.y + u.y * a + u.x * b}; }

// --- unit-mode tools -------------------------------------------------------

void drawBlock(Canvas& c) {
    cube(c, 12.5f, 17.0f, 9.5f, kBlue, kBlueEdge);
    // Motion strokes leaving the upper right corner.
    c.line(21.5f, 9.0f, 26.5f, 4.0f, 1.8f, kBlueEdge);
    c.line(17.5f, 5.5f, 21.0f, 2.0f, 1.6f, kBlueEdge);
    c.line(24.5f, 13.0f, 28.0f, 9.5f, 1.6f, kBlueEdge);
}

void drawCut(Canvas& c) {
    const float x0 = 3, y0 = 4, x1 = 26, y1 = 27;  // the square
    const float r = 11.5f;                         // the cut around the upper right corner
    c.paint([=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1 && std::hypot(x - x1, y - y0) > r; },
            [=](float x, float y) { return mix(tint(kBlue, 0.25f), shade(kBlue, 0.85f), (x - x0 + y - y0) / 46); });
    // The cut line: an arc around the removed corner, running past both edges.
    c.paint([=](float x, float y) {
                const float d = std::hypot(x - x1, y - y0);
                return std::fabs(d - r) <= 0.85f && x <= x1 + 2.5f && y >= y0 - 2.5f;
            },
            kBlueEdge);
}

void drawPrim(Canvas& c) {
    // Upright cylinder: bottom cap, body shaded across, lit top cap.
    const float cx = 19.5f, rx = 6.5f, ry = 2.4f, top = 6.0f, bottom = 24.0f;
    c.paint([=](float x, float y) {
                const float u = (x - cx) / rx, vb = (y - bottom) / ry;
                return std::fabs(u) <= 1 && (y >= top && (y <= bottom || u * u + vb * vb <= 1));
            },
            [=](float x, float) { return mix(tint(kBlue, 0.2f), shade(kBlue, 0.7f), (x - (cx - rx)) / (2 * rx)); });
    c.ellipse(cx, top, rx, ry, tint(kBlue, 0.45f));
    // Sphere in front, lit from the upper left.
    const float sx = 10.5f, sy = 19.5f, sr = 7.5f;
    c.paint([=](float x, float y) { return std::hypot(x - sx, y - sy) <= sr; },
            [=](float x, float y) {
                const float d = std::hypot(x - (sx - 0.4f * sr), y - (sy - 0.4f * sr)) / (1.45f * sr);
                return mix(tint(kBlue, 0.65f), shade(kBlue, 0.68f), d);
            });
    c.ring(sx, sy, sr - 0.3f, 0.8f, kBlueEdge);
}

void drawPen(Canvas& c) {
    // The sheet being drawn on, with the line the pencil left.
    c.polygon({{2, 27.5f}, {8.5f, 19.5f}, {28, 19.5f}, {21.5f, 27.5f}}, kGreen);
    c.line(6.0f, 24.5f, 11.0f, 22.0f, 1.3f, shade(kGreen, 0.55f));
    // Pencil from its tail (upper right) to its tip (lower left).
    const Pt tail{26.5f, 3.5f}, tip{10.0f, 21.5f};
    const float len = std::hypot(tip.x - tail.x, tip.y - tail.y);
    const Pt u{(tip.x - tail.x) / len, (tip.y - tail.y) / len};
    const float hw = 3.1f, cone = 6.0f;
    const std::vector<Pt> body{at(tail, u, 0, -hw), at(tail, u, len - cone, -hw), at(tail, u, len - cone, hw),
                               at(tail, u, 0, hw)};
    const std::vector<Pt> wood{at(tail, u, len - cone, -hw), at(tail, u, len, 0), at(tail, u, len - cone, hw)};
    const std::vector<Pt> lead{at(tail, u, len - 2.2f, -hw * 2.2f / cone), at(tail, u, len, 0),
                               at(tail, u, len - 2.2f, hw * 2.2f / cone)};
    c.polygon(body, kYellow);
    c.polygon(wood, {240, 218, 170, 255});
    c.polygon(lead, kOlive);
    c.line(at(tail, u, 0.5f, 0).x, at(tail, u, 0.5f, 0).y, at(tail, u, len - cone, 0).x, at(tail, u, len - cone, 0).y,
           0.9f, shade(kYellow, 0.85f));
    c.stroke({at(tail, u, 0, -hw), at(tail, u, len - cone, -hw), at(tail, u, len, 0), at(tail, u, len - cone, hw),
              at(tail, u, 0, hw)},
             1.1f, kOlive);
}

void drawDraw(Canvas& c) {
    // A brush smear: a wavy band that widens towards the ring.
    std::vector<Pt> path;
    std::vector<float> half;
    for (int i = 0; i <= 16; ++i) {
        const float t = float(i) / 16;
        path.push_back({3.5f + 15.5f * t, 22.5f - 8.5f * t + 2.2f * std::sin(t * 6.2832f)});
        half.push_back(1.6f + 1.6f * t);
    }
    c.paint([&](float x, float y) {
                for (size_t i = 0; i + 1 < path.size(); ++i) {
                    const Pt a = path[i], b = path[i + 1];
                    const float d = segmentDistance(a, b, x, y);
                    if (d <= std::max(half[i], half[i + 1])) return true;
                }
                return false;
            },
            kGreen);
    c.ring(23.0f, 12.0f, 4.3f, 2.2f, kOlive);
}

void drawFill(Canvas& c) {
    // The puddle and the falling drop.
    c.ellipse(18.5f, 26.0f, 9.5f, 2.8f, kGreen);
    c.disc(19.0f, 20.0f, 2.4f, kGreen);
    c.polygon({{16.8f, 19.4f}, {21.2f, 19.4f}, {19.0f, 15.2f}}, kGreen);
    // The tipped bucket: its bottom up at the left, its mouth down at the right.
    const Pt o{6.5f, 5.5f};
    const Pt u{0.70711f, 0.70711f};
    const std::vector<Pt> bucket{at(o, u, 0, -4.2f), at(o, u, 11.5f, -6.4f), at(o, u, 11.5f, 6.4f), at(o, u, 0, 4.2f)};
    c.polygon(bucket, kYellow);
    // Paint at the mouth.
    c.paint([&](float x, float y) {
                const Pt m = at(o, u, 11.5f, 0);
                const float a = (x - m.x) * u.x + (y - m.y) * u.y;
                const float b = -(x - m.x) * u.y + (y - m.y) * u.x;
                return a <= 0 && a >= -1.6f && std::fabs(b) <= 5.6f;
            },
            kGreen);
    c.stroke(bucket, 1.2f, kOlive);
    // Handle over the bucket's back.
    const std::vector<Pt> handle{at(o, u, 2.5f, -4.6f), at(o, u, 2.0f, -8.5f), at(o, u, 6.5f, -9.8f),
                                 at(o, u, 9.5f, -6.0f)};
    c.stroke(handle, 1.1f, kOlive, false);
}

void drawSelect(Canvas& c) {
    for (int i = 0; i < 5; ++i) {
        const float p = 5.0f + 5.0f * i;
        c.disc(p, 5.0f, 1.9f, kBrown);
        c.disc(p, 25.0f, 1.9f, kBrown);
        if (i > 0 && i < 4) {
            c.disc(5.0f, p, 1.9f, kBrown);
            c.disc(25.0f, p, 1.9f, kBrown);
        }
    }
}

void drawBone(Canvas& c) {
    c.roundRect(3, 3, 27, 27, 5, kPaleBlue);
    const Pt a{10.0f, 20.0f}, b{20.0f, 10.0f};
    c.line(a.x, a.y, b.x, b.y, 3.6f, kSlate);
    // Two knobs at each end, across the shaft.
    const float k = 1.9f, r = 2.7f, out = 0.9f;
    c.disc(a.x - k - out, a.y - k + out, r, kSlate);
    c.disc(a.x + k - out, a.y + k + out, r, kSlate);
    c.disc(b.x - k + out, b.y - k - out, r, kSlate);
    c.disc(b.x + k + out, b.y + k - out, r, kSlate);
}

void drawRender(Canvas& c) {
    c.stroke({{2.0f, 2.0f}, {28.0f, 2.0f}, {28.0f, 28.0f}, {2.0f, 28.0f}}, 1.5f, kGrey);
    cube(c, 14.5f, 16.0f, 9.0f, withAlpha(kSlateBlue, 170), withAlpha(shade(kSlateBlue, 0.7f), 200), 0.8f);
    // The sparkle keeps a thin dark rim so that it shows on light panels too.
    const std::vector<Pt> star = sparkle(19.5f, 9.0f, 6.0f, 1.5f);
    c.stroke(star, 1.0f, withAlpha(shade(kSlateBlue, 0.55f), 190));
    c.polygon(star, kWhite);
}

// --- stage-mode tools ------------------------------------------------------

void drawStageAdd(Canvas& c) {
    c.polygon({{15, 19.5f}, {28.5f, 24.5f}, {15, 29.5f}, {1.5f, 24.5f}}, kPaleBlue);
    c.stroke({{15, 19.5f}, {28.5f, 24.5f}, {15, 29.5f}, {1.5f, 24.5f}}, 0.8f, shade(kPaleBlue, 0.8f));
    cube(c, 15.0f, 18.5f, 7.0f, kBlue, kBlueEdge);
    // Arrow pointing down into the box's top.
    c.line(15.0f, 1.0f, 15.0f, 7.0f, 2.6f, kBlueEdge);
    c.polygon({{10.5f, 6.0f}, {19.5f, 6.0f}, {15.0f, 13.0f}}, kBlueEdge);
}

void drawStageMove(Canvas& c) {
    cube(c, 12.5f, 13.0f, 9.5f, kBlue, kBlueEdge);
    // Mouse pointer, tip up and left, white with a dark outline.
    const float x = 16.5f, y = 14.5f;
    const std::vector<Pt> arrow{{x, y},           {x, y + 12.5f},    {x + 3.0f, y + 9.6f}, {x + 5.3f, y + 14.2f},
                                {x + 7.5f, y + 13.1f}, {x + 5.2f, y + 8.7f}, {x + 9.2f, y + 8.7f}};
    c.polygon(arrow, kWhite);
    c.stroke(arrow, 1.0f, kDark);
}

// --- palette ---------------------------------------------------------------

void drawCross(Canvas& c) {
    c.line(3.5f, 3.5f, 26.5f, 26.5f, 3.2f, kRed);
    c.line(26.5f, 3.5f, 3.5f, 26.5f, 3.2f, kRed);
}

void drawPaletteCheck(Canvas& c) { c.disc(4.0f, 4.0f, 3.9f, {222, 222, 222, 215}); }

void drawPalette(Canvas& c) {
    c.rect(0, 0, 6, 6, {220, 40, 40, 255});
    c.rect(6, 0, 12, 6, {40, 80, 220, 255});
    c.rect(12, 0, 18, 6, {40, 170, 60, 255});
}

// A tab pointing right, drawn pixel by pixel: rows of `widths` starting at
// x = 0, vertically centred.
void tab(Canvas& c, const std::vector<int>& widths, Col4 colour) {
    const int top = (c.height() - int(widths.size())) / 2;
    for (size_t i = 0; i < widths.size(); ++i) c.rect(0, float(top + int(i)), float(widths[i]), float(top + int(i) + 1), colour);
}

void drawPline0(Canvas& c) { tab(c, {2, 3, 4, 4, 4, 3, 2}, {200, 200, 200, 255}); }
void drawPline1(Canvas& c) { tab(c, {2, 3, 4, 5, 5, 5, 4, 3, 2}, {196, 176, 240, 255}); }

// --- layers ----------------------------------------------------------------

void drawLayer(Canvas& c) {
    const float x0 = 4, y0 = 4, x1 = 26, y1 = 26, w = 2.2f, m = 15.0f;
    c.paint([=](float x, float y) {
                if (!insideRoundRect(x0, y0, x1, y1, 2.5f, x, y)) return false;
                const bool frame = !insideRoundRect(x0 + w, y0 + w, x1 - w, y1 - w, 1.0f, x, y);
                return frame || std::fabs(x - m) <= w / 2 || std::fabs(y - m) <= w / 2;
            },
            kViolet);
}

void checkTile(Canvas& c) {
    c.roundRect(1, 1, 23, 23, 4.5f, {214, 214, 224, 255});
    c.roundRect(2, 2, 22, 22, 3.5f, kNearWhite);
}

void checkMarks(Canvas& c, bool disc, bool ring, bool withCube) {
    if (disc) c.disc(12, 12, ring ? 5.6f : 6.6f, kPaleViolet);
    if (ring) c.ring(12, 12, 6.6f, 1.9f, kViolet);
    if (withCube) cube(c, 12.0f, 12.0f, 4.2f, {150, 150, 150, 255}, {96, 96, 96, 255}, 0.6f);
}

template <int Mark, bool Cube>
void drawLayerCheck(Canvas& c) {
    checkTile(c);
    checkMarks(c, Mark == 1 || Mark == 3, Mark == 2 || Mark == 3, Cube);
}

void drawLayerMode0(Canvas& c) {
    const Col4 edge = shade(kPaleViolet, 0.62f);
    cube(c, 10.5f, 11.0f, 8.0f, kPaleViolet, edge);
    cube(c, 18.5f, 18.5f, 8.0f, kPaleViolet, edge);
}

void drawLayerMode1(Canvas& c) {
    cube(c, 10.5f, 11.0f, 8.0f, {214, 214, 214, 120}, {170, 170, 170, 120}, 0.8f);
    cube(c, 18.5f, 18.5f, 8.0f, kPaleViolet, shade(kPaleViolet, 0.62f));
}

// --- window icon -----------------------------------------------------------

void drawMinicon(Canvas& c) {
    // Translucent rim, then the four quadrants one pixel inside it; the
    // outermost pixel ring of the picture stays transparent.
    c.roundRect(1, 1, 31, 31, 5.0f, {60, 60, 70, 120});
    c.paint([](float x, float y) { return insideRoundRect(2, 2, 30, 30, 4.0f, x, y); },
            [](float x, float y) -> Col4 {
                if (y < 16) return x < 16 ? Col4{222, 52, 52, 255} : Col4{52, 96, 222, 255};
                return x < 16 ? Col4{58, 176, 74, 255} : Col4{255, 255, 255, 255};
            });
}

// Every built-in icon, in registration order.
const Icon kIcons[] = {
    {"uedit_0", 30, 30, drawBlock},
    {"uedit_1", 30, 30, drawCut},
    {"uedit_2", 30, 30, drawPrim},
    {"uedit_3", 30, 30, drawPen},
    {"uedit_4", 30, 30, drawDraw},
    {"uedit_5", 30, 30, drawFill},
    {"uedit_6", 30, 30, drawSelect},
    {"uedit_7", 30, 30, drawBone},
    {"uedit_8", 30, 30, drawRender},
    {"sedit_0", 30, 30, drawStageAdd},
    {"sedit_2", 30, 30, drawStageMove},
    {"sedit_1", 30, 30, drawRender},
    {"cross", 30, 30, drawCross},
    {"palette_check", 8, 8, drawPaletteCheck},
    {"palette", 18, 6, drawPalette},
    {"pline0", 5, 13, drawPline0},
    {"pline1", 5, 13, drawPline1},
    {"layer", 30, 30, drawLayer},
    {"layer_check_00", 24, 24, drawLayerCheck<0, false>},
    {"layer_check_01", 24, 24, drawLayerCheck<1, false>},
    {"layer_check_02", 24, 24, drawLayerCheck<2, false>},
    {"layer_check_03", 24, 24, drawLayerCheck<3, false>},
    {"layer_check_10", 24, 24, drawLayerCheck<0, true>},
    {"layer_check_11", 24, 24, drawLayerCheck<1, true>},
    {"layer_check_12", 24, 24, drawLayerCheck<2, true>},
    {"layer_check_13", 24, 24, drawLayerCheck<3, true>},
    {"layer_mode0", 30, 30, drawLayerMode0},
    {"layer_mode1", 30, 30, drawLayerMode1},
    {"minicon", 32, 32, drawMinicon},
};

}  // namespace

const std::span<const Icon> builtInIcons{kIcons};

zq::Mem2<zq::Col4> drawIcon(const Icon& icon) {
    Canvas c(icon.width, icon.height);
    const bool pixelArt = icon.draw == drawPline0 || icon.draw == drawPline1;
    c.setHard(pixelArt);
    icon.draw(c);
    return c.image();
}

}  // namespace res
