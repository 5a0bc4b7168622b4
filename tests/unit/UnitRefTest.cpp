// Reference pictures without a window: PNG, BMP and JPEG files of every
// channel layout decode to RGBA, files that are no picture are refused with
// the reason and leave the old picture alone, a loaded picture is placed at
// 80 percent of the view's width, and the wheel scales about the view's centre.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "support/TempDir.h"
#include "unit/UnitRef.h"

namespace {

// A 3 x 2 picture of one colour with n channels.
std::vector<unsigned char> plain(int n, std::initializer_list<unsigned char> colour) {
    std::vector<unsigned char> p;
    for (int i = 0; i < 6; ++i) p.insert(p.end(), colour.begin(), colour.end());
    EXPECT_EQ(int(colour.size()), n);
    return p;
}

}  // namespace

TEST(UnitRefTest, PicturesDecodeToRGBA) {
    support::TempDir dir;
    const std::string rgba = dir.file("rgba.png"), grey = dir.file("grey.png"), greyAlpha = dir.file("grey alpha.png"),
                      bmp = dir.file("rgb.bmp"), jpg = dir.file("rgb.jpg");
    ASSERT_TRUE(stbi_write_png(rgba.c_str(), 3, 2, 4, plain(4, {10, 20, 30, 128}).data(), 12));
    ASSERT_TRUE(stbi_write_png(grey.c_str(), 3, 2, 1, plain(1, {77}).data(), 3));
    ASSERT_TRUE(stbi_write_png(greyAlpha.c_str(), 3, 2, 2, plain(2, {77, 40}).data(), 6));
    ASSERT_TRUE(stbi_write_bmp(bmp.c_str(), 3, 2, 3, plain(3, {200, 100, 50}).data()));
    ASSERT_TRUE(stbi_write_jpg(jpg.c_str(), 3, 2, 3, plain(3, {200, 100, 50}).data(), 100));
    struct Case {
        const char* what;
        std::string path;
        zq::Col4 expected;
        int tolerance;
    } cases[] = {
        {"an RGBA PNG keeps its alpha", rgba, {10, 20, 30, 128}, 0},
        {"a grey PNG is grey and opaque", grey, {77, 77, 77, 255}, 0},
        {"a grey and alpha PNG keeps its alpha", greyAlpha, {77, 77, 77, 40}, 0},
        {"an RGB BMP is opaque", bmp, {200, 100, 50, 255}, 0},
        {"an RGB JPEG is opaque", jpg, {200, 100, 50, 255}, 6},
    };
    for (const Case& c : cases) {
        zq::Mem2<zq::Col4> pixels;
        LoadError why = LoadError::Damaged;
        ASSERT_TRUE(UnitRef::decodeImage(c.path, pixels, why)) << c.what;
        EXPECT_EQ(why, LoadError::None);
        ASSERT_EQ(pixels.dims[0], 3) << c.what;
        ASSERT_EQ(pixels.dims[1], 2) << c.what;
        for (int i = 0; i < 6; ++i) {
            const zq::Col4 p = pixels.data[i];
            EXPECT_NEAR(p.r, c.expected.r, c.tolerance) << c.what;
            EXPECT_NEAR(p.g, c.expected.g, c.tolerance) << c.what;
            EXPECT_NEAR(p.b, c.expected.b, c.tolerance) << c.what;
            EXPECT_EQ(p.a, c.expected.a) << c.what;
        }
    }
}

TEST(UnitRefTest, FilesThatAreNoPictureAreRefusedWithTheReason) {
    support::TempDir dir;
    const std::string text = dir.file("notes.png"), empty = dir.file("empty.jpg");
    FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("these are no pixels\n", f);
    std::fclose(f);
    std::fclose(std::fopen(empty.c_str(), "wb"));
    std::filesystem::create_directory(dir.file("folder.png"));
    struct Case {
        const char* what;
        std::string path;
        LoadError why;
    } cases[] = {
        {"a missing file", dir.file("missing.png"), LoadError::CannotOpen},
        {"a folder", dir.file("folder.png"), LoadError::CannotOpen},
        {"text", text, LoadError::NotAnImage},
        {"an empty file", empty, LoadError::NotAnImage},
    };
    for (const Case& c : cases) {
        zq::Mem2<zq::Col4> pixels(5, 4);
        pixels.data[0] = {1, 2, 3, 4};
        LoadError why = LoadError::None;
        EXPECT_FALSE(UnitRef::decodeImage(c.path, pixels, why)) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
        EXPECT_EQ(pixels.dims[0], 5) << c.what << ": the old picture stays";
        EXPECT_EQ(pixels.data[0].a, 4) << c.what;
    }
}

TEST(UnitRefTest, ALoadedPictureSpansEightyPercentOfTheViewCentred) {
    Unit::RefImage ref;
    ref.offset[0] = 30;
    ref.alpha = 0.8f;
    UnitRef::placeImage(ref, zq::Mem2<zq::Col4>(400, 300), nullptr, 1058);
    EXPECT_FLOAT_EQ(ref.scale, 2.116f);
    EXPECT_EQ(ref.offset[0], 0);
    EXPECT_EQ(ref.offset[1], 0);
    EXPECT_FLOAT_EQ(ref.alpha, 0.5f);
    EXPECT_EQ(ref.pixels.dims[0], 400);
    EXPECT_EQ(ref.pixels.dims[1], 300);
}

TEST(UnitRefTest, TheWheelScalesAboutTheViewCentre) {
    struct Case {
        const char* what;
        float scale, offset[2];
        double notches;
        float expectedScale, expectedOffset[2];
    } cases[] = {
        {"a notch up", 1, {0, 0}, 1, 1.04f, {0, 0}},
        {"a notch down", 1, {0, 0}, -1, 0.96f, {0, 0}},
        {"the offset follows", 1, {100, 0}, 1, 1.04f, {104, 0}},
        {"at most 8, offset unchanged", 8, {10, -20}, 1, 8, {10, -20}},
        {"at least 0.1", 0.1f, {0, 50}, -3, 0.1f, {0, 50}},
    };
    for (const Case& c : cases) {
        Unit::RefImage ref;
        ref.scale = c.scale;
        ref.offset[0] = c.offset[0];
        ref.offset[1] = c.offset[1];
        UnitRef::scaleBy(ref, c.notches);
        EXPECT_FLOAT_EQ(ref.scale, c.expectedScale) << c.what;
        EXPECT_FLOAT_EQ(ref.offset[0], c.expectedOffset[0]) << c.what;
        EXPECT_FLOAT_EQ(ref.offset[1], c.expectedOffset[1]) << c.what;
    }
}
