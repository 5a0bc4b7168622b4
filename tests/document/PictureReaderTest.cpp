// The reference picture's reader: every PNG layout, the common BMP layouts
// and baseline, progressive, grey and CMYK JPEGs decode to the RGBA they
// hold, as the stb_image reader that served before showed them (PNG and BMP
// exactly, JPEG within the rounding of two decoders); files that are no
// picture, damaged or hostile ones and pictures beyond the limits are refused
// with the reason, leaving the old picture alone.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "document/PictureReader.h"
#include "support/PictureFiles.h"
#include "support/TempDir.h"

namespace {

// The length goes along with the pointer, so zero bytes inside a picture do not end it.
LoadError decode(const std::string& bytes, zq::Mem2<zq::Col4>& out) {
    return decodePicture(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
}

// What stb_image (the reader before) showed for the file, as RGBA.
std::vector<zq::Col4> stbPicture(const std::string& bytes, int* w, int* h) {
    // n receives the number of channels the file holds and is not used further; the last argument,
    // 4, makes stb_image expand every layout to RGBA.
    int n = 0;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                                w, h, &n, 4);
    // An empty picture stands for a refusal. Callers compare its size with the expected one first,
    // so a refusal fails there and no pixel is read.
    if (!data) return {};
    // Reads stb_image's bytes in place as colours, which needs Col4 to be exactly four bytes in
    // the order r, g, b, a. The end is counted in pixels, not bytes: a 3 x 2 picture ends 6
    // colours on.
    std::vector<zq::Col4> out(reinterpret_cast<zq::Col4*>(data), reinterpret_cast<zq::Col4*>(data) + *w * *h);
    stbi_image_free(data);
    return out;
}

// The largest difference of a colour channel between two pictures; alpha must match.
int largestDifference(const zq::Col4* a, const zq::Col4* b, size_t n) {
    int worst = 0;
    for (size_t i = 0; i < n; ++i) {
        worst = std::max({worst, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
        if (a[i].a != b[i].a) return 256;
    }
    return worst;
}

std::string describe(const support::PngSpec& s) {
    return "PNG type " + std::to_string(s.colorType) + ", " + std::to_string(s.bitDepth) + " bits" +
           (s.interlaced ? ", interlaced" : "") + (s.transparentColour ? ", tRNS" : "");
}

// An ASSERT that fails in here leaves only this helper, so the caller's loop still goes on to the
// next layout; the trace tells which one failed.
void expectPicture(const support::Picture& p, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(p.bytes.empty());
    zq::Mem2<zq::Col4> pixels;
    ASSERT_EQ(decode(p.bytes, pixels), LoadError::None);
    // The sizes are asserted before the pixels because largestDifference reads as many pixels as
    // the expected picture has, which would run past a smaller result.
    ASSERT_EQ(pixels.dims[0], p.width);
    ASSERT_EQ(pixels.dims[1], p.height);
    EXPECT_EQ(largestDifference(pixels.data, p.pixels.data(), p.pixels.size()), 0);
    int w = 0, h = 0;
    const std::vector<zq::Col4> before = stbPicture(p.bytes, &w, &h);
    ASSERT_EQ(before.size(), p.pixels.size());
    EXPECT_EQ(largestDifference(pixels.data, before.data(), before.size()), 0) << "as shown before";
}

// Bytes of a chunk-based file with a 32-bit big-endian value written at `at`
// (a file too short for it throws).
std::string withBigEndian(std::string bytes, size_t at, unsigned v) {
    // The highest byte goes first: 16385 is 0x00004001 and is written as 00 00 40 01. Bytes
    // already there are overwritten, so the file keeps its length.
    for (int k = 0; k < 4; ++k) bytes.at(at + k) = char((v >> (24 - 8 * k)) & 255);
    return bytes;
}

// A PNG whose header says w x h (with a matching checksum).
std::string pngSized(std::string png, unsigned w, unsigned h) {
    // After the 8 signature bytes and the header chunk's 4 length and 4 type bytes, the width lies
    // at 16 and the height at 20.
    png = withBigEndian(withBigEndian(png, 16, w), 20, h);
    // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12, which puts the stored sum at 12 + 17 = 29. Without a new sum the file would be
    // refused for its checksum before its size counted.
    const unsigned crc = unsigned(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
    return withBigEndian(png, 29, crc);
}

// The position just past a JPEG marker's two bytes.
size_t afterMarker(const std::string& jpeg, unsigned char marker) {
    // The braces build a string of exactly these two characters.
    const size_t at = jpeg.find(std::string{'\xFF', char(marker)});
    return at == std::string::npos ? 0 : at + 2;
}

std::string jpegSized(std::string jpeg, unsigned w, unsigned h) {
    // 0xC0 starts the frame header of a baseline JPEG, so a progressive file, which uses another
    // marker, does not fit here.
    const size_t sof = afterMarker(jpeg, 0xC0) + 3;  // past length and precision
    // The height comes before the width, each in two bytes with the high one first: a width of
    // 20000 is 0x4E20 and is written as 4E 20. Larger values than 65535 would lose their upper
    // bits.
    jpeg[sof] = char(h >> 8);
    jpeg[sof + 1] = char(h & 255);
    jpeg[sof + 2] = char(w >> 8);
    jpeg[sof + 3] = char(w & 255);
    return jpeg;
}

std::string bmpSized(std::string bmp, unsigned w, unsigned h) {
    // BMP numbers are little-endian, the reverse of PNG and JPEG: 20000 becomes 20 4E 00 00. The
    // width starts at 18 and the height at 22, so the file needs at least 26 bytes; the indexing
    // does not check that.
    for (int k = 0; k < 4; ++k) {
        bmp[18 + k] = char((w >> (8 * k)) & 255);
        bmp[22 + k] = char((h >> (8 * k)) & 255);
    }
    return bmp;
}

}  // namespace

TEST(PictureReaderTest, EveryPngLayoutDecodesToItsRGBA) {
    // Neither 9 nor 7 is a multiple of 8, so rows of 1-bit pixels end inside a byte, and both are
    // large enough for each of the seven interlace passes to hold pixels.
    for (const support::PngSpec& spec : support::allPngSpecs()) expectPicture(support::pngPicture(spec, 9, 7), describe(spec));
}

TEST(PictureReaderTest, BmpLayoutsDecodeToTheirRGBA) {
    // BMP rows are padded to multiples of four bytes. A row of 11 pixels takes 33 bytes at 24 bits
    // and is stored in 36, so a reader that ignored the padding would skew the picture.
    for (int bits : {1, 4, 8, 16, 24, 32})
        for (bool topDown : {false, true})
            expectPicture(support::bmpPicture(bits, 11, 5, topDown),
                          "BMP of " + std::to_string(bits) + " bits" + (topDown ? ", top down" : ""));
}

TEST(PictureReaderTest, JpegsDecodeToWhatWasEncodedAsBefore) {
    const struct {
        const char* what;
        support::JpegKind kind;
    } cases[] = {{"baseline", support::JpegKind::Baseline},
                 {"progressive", support::JpegKind::Progressive},
                 {"grey", support::JpegKind::Grey},
                 {"CMYK", support::JpegKind::Cmyk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 67 and 45 are no multiples of 8, so the last blocks reach past the right and bottom
        // edges and the decoder has to crop them.
        const support::Picture p = support::jpegPicture(c.kind, 67, 45, 95);
        zq::Mem2<zq::Col4> pixels;
        ASSERT_EQ(decode(p.bytes, pixels), LoadError::None);
        ASSERT_EQ(pixels.dims[0], 67);
        ASSERT_EQ(pixels.dims[1], 45);
        // Lossy coding: close to what was encoded, every pixel opaque.
        EXPECT_LE(largestDifference(pixels.data, p.pixels.data(), p.pixels.size()), 24);
        int w = 0, h = 0;
        const std::vector<zq::Col4> before = stbPicture(p.bytes, &w, &h);
        ASSERT_EQ(before.size(), p.pixels.size());
        // This bound is much tighter than the 24 above because both decoders start from the same
        // coded bytes, and the loss of the encoding cancels out.
        EXPECT_LE(largestDifference(pixels.data, before.data(), before.size()), 4) << "as shown before";
    }
}

TEST(PictureReaderTest, FilesWrittenByOtherProgramsDecode) {
    support::TempDir dir;
    std::vector<unsigned char> rgba, grey, greyAlpha, rgb;
    // Six pixels of one colour fill the 3 x 2 pictures, so each pixel has the same expected value
    // and the JPEG has no edges to blur.
    for (int i = 0; i < 6; ++i) {
        rgba.insert(rgba.end(), {10, 20, 30, 128});
        grey.push_back(77);
        greyAlpha.insert(greyAlpha.end(), {77, 40});
        rgb.insert(rgb.end(), {200, 100, 50});
    }
    // The files are written while this table is built, so they all exist before the loop starts.
    // The last number given for a PNG is the bytes per row: 3 pixels of 4, 1 or 2 channels make
    // 12, 3 or 6.
    const struct {
        const char* what;
        std::string name;
        bool written;
        zq::Col4 expected;
        int tolerance;
    } cases[] = {
        {"an RGBA PNG keeps its alpha", "rgba.png", stbi_write_png(dir.file("rgba.png").c_str(), 3, 2, 4, rgba.data(), 12) != 0,
         {10, 20, 30, 128}, 0},
        {"a grey PNG is grey and opaque", "grey.png",
         stbi_write_png(dir.file("grey.png").c_str(), 3, 2, 1, grey.data(), 3) != 0, {77, 77, 77, 255}, 0},
        {"a grey and alpha PNG keeps its alpha", "grey alpha.png",
         stbi_write_png(dir.file("grey alpha.png").c_str(), 3, 2, 2, greyAlpha.data(), 6) != 0, {77, 77, 77, 40}, 0},
        {"an RGB BMP is opaque", "rgb.bmp", stbi_write_bmp(dir.file("rgb.bmp").c_str(), 3, 2, 3, rgb.data()) != 0,
         {200, 100, 50, 255}, 0},
        {"an RGB JPEG is opaque", "rgb.jpg", stbi_write_jpg(dir.file("rgb.jpg").c_str(), 3, 2, 3, rgb.data(), 100) != 0,
         {200, 100, 50, 255}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.written);
        zq::Mem2<zq::Col4> pixels;
        ASSERT_EQ(readPicture(dir.file(c.name).c_str(), pixels), LoadError::None);
        ASSERT_EQ(pixels.dims[0], 3);
        ASSERT_EQ(pixels.dims[1], 2);
        for (int i = 0; i < 6; ++i) {
            const zq::Col4 p = pixels.data[i];
            // A tolerance of 0 demands the exact value; only the JPEG case allows a difference,
            // and even there alpha must be exact.
            EXPECT_NEAR(p.r, c.expected.r, c.tolerance);
            EXPECT_NEAR(p.g, c.expected.g, c.tolerance);
            EXPECT_NEAR(p.b, c.expected.b, c.tolerance);
            EXPECT_EQ(p.a, c.expected.a);
        }
    }
}

TEST(PictureReaderTest, FilesThatAreNoPictureAreRefusedWithTheReason) {
    support::TempDir dir;
    const std::string text = dir.file("notes.png"), empty = dir.file("empty.jpg");
    // The unnamed stream closes at the end of the statement, which puts the text on disk before
    // the reader opens it.
    std::ofstream(text) << "these are no pixels\n";
    // Braces are needed: with parentheses this would declare a new stream named empty instead of
    // creating the file.
    std::ofstream{empty};
    std::filesystem::create_directory(dir.file("folder.png"));
    const struct {
        const char* what;
        std::string path;
        LoadError why;
    } cases[] = {
        {"a missing file", dir.file("missing.png"), LoadError::CannotOpen},
        {"a folder", dir.file("folder.png"), LoadError::CannotOpen},
        {"text", text, LoadError::NotAnImage},
        {"an empty file", empty, LoadError::NotAnImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The output starts as a recognisable 5 x 4 picture, so a reader that resized or cleared
        // it before refusing the file would be noticed.
        zq::Mem2<zq::Col4> pixels(5, 4);
        pixels.data[0] = {1, 2, 3, 4};
        EXPECT_EQ(readPicture(c.path.c_str(), pixels), c.why);
        EXPECT_EQ(pixels.dims[0], 5) << "the old picture stays";
        EXPECT_EQ(pixels.data[0].a, 4);
    }
}

TEST(PictureReaderTest, DamagedAndOversizedPicturesAreRefusedWithoutHarm) {
    const std::string png = support::pngPicture({PNG_COLOR_TYPE_RGB, 8, false, false}, 40, 30).bytes;
    const std::string jpeg = support::jpegPicture(support::JpegKind::Baseline, 40, 30, 90).bytes;
    const std::string bmp = support::bmpPicture(24, 40, 30, false).bytes;
    std::string badCrc = png;
    // Byte 29 is the first of the header's stored checksum; flipping one bit leaves the header
    // itself intact and only the sum wrong.
    badCrc[29] ^= 1;
    // Huffman code counts summing to far more than the 256 codes a table holds.
    std::string bogusTable = jpeg;
    const size_t dht = afterMarker(jpeg, 0xC4) + 3;  // past length and class
    // All sixteen counts become 255, which announces 16 x 255 = 4080 codes.
    for (int k = 0; k < 16; ++k) bogusTable[dht + k] = '\xFF';
    // The size cases alter only the header, so the refusal has to come from the size it states.
    // 10000 x 10000 keeps each side below 16384 and is refused for its 100 million pixels, while
    // 2^31 - 1 by 1 is refused for one side. The JPEG cut steps back 2 bytes to drop the scan
    // marker itself, and 20 bytes of a BMP end inside the width field.
    const struct {
        const char* what;
        std::string bytes;
        LoadError why;
    } cases[] = {
        {"a PNG cut short", png.substr(0, png.size() / 2), LoadError::NotAnImage},
        {"a PNG whose header checksum is wrong", badCrc, LoadError::NotAnImage},
        {"a PNG of no width", pngSized(png, 0, 30), LoadError::NotAnImage},
        {"a PNG wider than 16384", pngSized(png, 16385, 30), LoadError::TooLarge},
        {"a PNG of 100 M pixels", pngSized(png, 10000, 10000), LoadError::TooLarge},
        {"a PNG 2^31 - 1 wide", pngSized(png, 0x7fffffff, 1), LoadError::TooLarge},
        {"a JPEG cut before its pixels", jpeg.substr(0, afterMarker(jpeg, 0xDA) - 2), LoadError::NotAnImage},
        {"a JPEG with a bogus Huffman table", bogusTable, LoadError::NotAnImage},
        {"a JPEG wider than 16384", jpegSized(jpeg, 20000, 30), LoadError::TooLarge},
        {"a JPEG of 100 M pixels", jpegSized(jpeg, 10000, 10000), LoadError::TooLarge},
        {"a JPEG of no height", jpegSized(jpeg, 40, 0), LoadError::NotAnImage},
        {"a BMP wider than 16384", bmpSized(bmp, 20000, 30), LoadError::TooLarge},
        {"a BMP of 100 M pixels", bmpSized(bmp, 10000, 10000), LoadError::TooLarge},
        {"a BMP header alone", bmp.substr(0, 20), LoadError::NotAnImage},
        {"a PNG signature alone", png.substr(0, 8), LoadError::NotAnImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zq::Mem2<zq::Col4> pixels(5, 4);
        pixels.data[0] = {1, 2, 3, 4};
        EXPECT_EQ(decode(c.bytes, pixels), c.why);
        EXPECT_EQ(pixels.dims[0], 5) << "the old picture stays";
        EXPECT_EQ(pixels.data[0].a, 4);
    }
}

TEST(PictureReaderTest, AJpegCutShortShowsWhatItHolds) {
    const support::Picture p = support::jpegPicture(support::JpegKind::Baseline, 64, 64, 90);
    zq::Mem2<zq::Col4> pixels;
    // A baseline scan runs from the top down, so three quarters of the bytes still hold the upper
    // rows. Unlike a PNG cut short, this loads at its full size.
    ASSERT_EQ(decode(p.bytes.substr(0, p.bytes.size() * 3 / 4), pixels), LoadError::None);
    ASSERT_EQ(pixels.dims[0], 64);
    ASSERT_EQ(pixels.dims[1], 64);
    // Only the first 8 rows of 64 pixels are compared, since the rows past the cut hold nothing
    // that was encoded.
    EXPECT_LE(largestDifference(pixels.data, p.pixels.data(), 64 * 8), 24) << "the top rows are there";
}
