// The post-process of composed pictures (vignette and outline) and the PNG
// file of a picture: its name, its content as other readers see it, and the
// failures a save reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "render/RenderPng.h"
#include "render/RenderPost.h"
#include "support/ExternalReaders.h"
#include "support/TempDir.h"

namespace {

// Every pixel gets the same colour, so any difference a test finds later comes from the call under
// test.
zq::Mem2<zq::Col4> filled(int w, int h, zq::Col4 c) {
    zq::Mem2<zq::Col4> p(w, h);
    for (int i = 0; i < w * h; ++i) p.data[i] = c;
    return p;
}

// Rows are stored one after another: in a picture 9 wide, (0, 2) is element 18. There is no bounds
// check, so x and y must lie inside the picture.
zq::Col4 at(const zq::Mem2<zq::Col4>& p, int x, int y) { return p.data[x + y * p.dims[0]]; }

// The checks are non-fatal, so one wrong colour reports every channel that differs, each labelled
// with what.
void expectColour(zq::Col4 c, int r, int g, int b, int a, const std::string& what) {
    EXPECT_EQ(c.r, r) << what;
    EXPECT_EQ(c.g, g) << what;
    EXPECT_EQ(c.b, b) << what;
    EXPECT_EQ(c.a, a) << what;
}

TEST(RenderPostTest, TheVignetteMapIsZeroInTheMiddleOneAtTheEdgesTwoInTheCorners) {
    zq::Mem2<float> map;
    buildVignetteMap(map, 5, 3);
    ASSERT_EQ(map.dims[0], 5);
    ASSERT_EQ(map.dims[1], 3);
    // The expected values are the sum of the squared distances from the centre along both axes,
    // each scaled to 1 at the edge. In a 5 x 3 map (1, 1) lies half way out in x: 0.5 * 0.5 =
    // 0.25; (3, 0) adds a full 1 for y: 1.25.
    const struct {
        int x, y;
        float v;
    } cases[] = {{2, 1, 0}, {0, 1, 1}, {4, 1, 1}, {2, 0, 1}, {2, 2, 1}, {0, 0, 2}, {4, 2, 2}, {1, 1, 0.25f}, {3, 0, 1.25f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(map.data[c.x + 5 * c.y], c.v) << c.x << ", " << c.y;
}

TEST(RenderPostTest, TheVignetteDarkensTowardsTheCornersAndKeepsAlpha) {
    const zq::Col4 grey{200, 100, 50, 128};
    zq::Mem2<float> map;
    struct Case {
        float rate;
        int x, y;
        zq::Col4 want;
    };
    // Each colour channel is expected to be scaled by 1 - rate * weight, held at 0. At rate 0.5
    // and weight 1 the grey 200, 100, 50 halves to 100, 50, 25; at a corner 1 - 1 * 2 is negative
    // and must give black, not a wrapped byte.
    const Case cases[] = {
        {0.0f, 0, 0, grey},               // rate 0: unchanged
        {1.0f, 4, 2, grey},               // the centre keeps its colour
        {1.0f, 0, 0, {0, 0, 0, 128}},     // corners: weight 2 > 1, black
        {1.0f, 0, 2, {0, 0, 0, 128}},     // the middle of an edge: weight 1, black
        {0.5f, 0, 2, {100, 50, 25, 128}}, // half the weight: half the colour
    };
    for (const Case& c : cases) {
        zq::Mem2<zq::Col4> p = filled(9, 5, grey);
        postProcessPicture(p, nullptr, c.rate, map);
        const zq::Col4 got = at(p, c.x, c.y);
        expectColour(got, c.want.r, c.want.g, c.want.b, c.want.a,
                     "rate " + std::to_string(c.rate) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    }
}

TEST(RenderPostTest, TheOutlineLaysDarkGreyOverThePictureByItsAlpha) {
    zq::Mem2<float> map;
    zq::Mem2<zq::Col4> overlay = filled(4, 4, {0, 0, 0, 0});
    overlay.data[0] = {255, 255, 255, 255};  // a line pixel: only its alpha counts
    overlay.data[1] = {0, 0, 0, 128};
    // The low alpha of 64 tells the outcomes apart: an opaque line must raise it to 255, while a
    // pixel without a line must keep it.
    zq::Mem2<zq::Col4> p = filled(4, 4, {255, 255, 255, 64});
    postProcessPicture(p, &overlay, 0, map);
    expectColour(at(p, 0, 0), 26, 26, 26, 255, "opaque line");
    const zq::Col4 half = at(p, 1, 0);
    EXPECT_LT(half.r, 255);
    EXPECT_GT(half.r, 26);
    // With A = 128/255 and a = 64/255 the formula gives about 0.502 + 0.251 * 0.498 = 0.627, or
    // roughly 160 of 255.
    EXPECT_GT(half.a, 128);  // A + a (1 - A)
    expectColour(at(p, 2, 0), 255, 255, 255, 64, "no line");

    // An overlay of another size takes no part.
    zq::Mem2<zq::Col4> other = filled(3, 4, {0, 0, 0, 255});
    zq::Mem2<zq::Col4> q = filled(4, 4, {255, 255, 255, 255});
    postProcessPicture(q, &other, 0, map);
    // The rejected overlay is opaque everywhere, so applying it would have turned this pixel into
    // the line's 26.
    expectColour(at(q, 0, 0), 255, 255, 255, 255, "overlay of another size");
}

TEST(RenderPngTest, AChosenPathGetsThePngExtensionUnlessItEndsInPng) {
    // The expected paths fit a case-sensitive comparison of the text after the last dot, or of the
    // whole path if it has none, with "png". In "a.b/shot" that text is "b/shot", so the extension
    // is added.
    const std::pair<const char*, const char*> cases[] = {
        {"shot", "shot.png"},           {"shot.png", "shot.png"},         {"shot.PNG", "shot.PNG.png"},
        {"a.b/shot", "a.b/shot.png"},   {"/tmp/x.y.png", "/tmp/x.y.png"}, {"shot.", "shot..png"},
        {"png", "png"},                 {"/tmp/png", "/tmp/png.png"},     {"shot.pngx", "shot.pngx.png"},
    };
    for (const auto& [chosen, want] : cases) EXPECT_EQ(pngPathFor(chosen), want) << chosen;
}

TEST(RenderPngTest, APictureIsWrittenAsEightBitRgbaThatOtherReadersAccept) {
    support::TempDir dir;
    zq::Mem2<zq::Col4> p(7, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) p.data[x + 7 * y] = {(unsigned char)(x * 30), (unsigned char)(y * 80), 9, (unsigned char)(x * 36)};
    const std::string path = dir.file("shot.png");
    ASSERT_TRUE(writePng(path, p));
    int w = 0, h = 0, n = 0;
    // The final 0 asks for no conversion, so n reports the channels stored in the file and the
    // loop below can step by 4.
    unsigned char* back = stbi_load(path.c_str(), &w, &h, &n, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(n, 4);
    for (int i = 0; i < 7 * 3; ++i) {
        const zq::Col4 c = p.data[i];
        EXPECT_TRUE(back[4 * i] == c.r && back[4 * i + 1] == c.g && back[4 * i + 2] == c.b && back[4 * i + 3] == c.a)
            << "pixel " << i;
    }
    stbi_image_free(back);
    REQUIRE_TOOL("pngcheck");
    const support::ToolRun check = support::pngcheck(path);
    EXPECT_EQ(check.status, 0) << check.output;
    // Four channels of 8 bits make the 32 bits that pngcheck names.
    EXPECT_NE(check.output.find("7x3, 32-bit RGB+alpha"), std::string::npos) << check.output;
}

TEST(RenderPngTest, AWriteThatCannotHappenFailsAndLeavesNoFile) {
    support::TempDir dir;
    const zq::Mem2<zq::Col4> picture = filled(4, 4, {1, 2, 3, 4});
    const struct {
        const char* what;
        std::string path;
        bool empty;
    } cases[] = {
        {"missing folder", dir.file("no/such/shot.png"), false},
        {"a folder", dir.path().string(), false},
        {"empty picture", dir.file("empty.png"), true},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(writePng(c.path, c.empty ? zq::Mem2<zq::Col4>() : picture)) << c.what;
    }
    // The folder of this path exists, so only the refusal of an empty picture keeps the file from
    // appearing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.png")));
    // This Linux device opens normally but fails writes with "no space left", so the error arises
    // only once data is written or flushed. Systems without it skip the check.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(writePng("/dev/full", picture)) << "a full disk";
    }
}

}  // namespace
