/*
 * Tests the image registry and the font buffer that initResources fills. The fixture calls
 * initResources once, before the first test, so the tests share one registry and one font buffer.
 * A test that changes the registry must therefore undo the change, or later tests would see it.
 * Names and sizes are compared with the builtInIconPixels table and the font with the file on
 * disk, while the remaining tests sample pixels to check colours, alpha and orientation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "res/IconPixels.h"
#include "res/Resources.h"

namespace {

using zq::Col4;
using Image = zq::Mem2<Col4>;

// The font file the build embeds (Debian's fonts-roboto-unhinted).
const char* kFontFile = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf";

class ResourcesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initResources(); }

    // The lookup inserts an empty image when the name is unknown. A misspelt name thus yields a 0
    // x 0 picture with null data, and also adds an entry that upsets the registry's size check.
    static const Image& image(const char* name) { return getImageRegistry()[name]; }
};

// Pixels lie row by row, so in the 18 wide palette x = 3, y = 2 is index 3 + 18 * 2 = 39. Nothing
// checks the range: x = 18 would read the start of the next row.
Col4 pixel(const Image& img, int x, int y) { return img.data[x + img.dims[0] * y]; }

// The dimensions are compared first, so memcmp runs only on buffers of equal length. It compares
// raw bytes, so colour hidden under alpha 0 counts as well.
bool samePixels(const Image& a, const Image& b) {
    return a.dims[0] == b.dims[0] && a.dims[1] == b.dims[1] &&
           std::memcmp(a.data, b.data, sizeof(Col4) * size_t(a.count())) == 0;
}

// Every built-in icon is registered under its own name at its size, and
// nothing else is; a name given twice would leave one picture unreachable.
TEST_F(ResourcesTest, RegistryHoldsEveryBuiltInIconAtItsSize) {
    ImageRegistry& reg = getImageRegistry();
    std::set<std::string> names;
    for (const res::IconPixels& icon : res::builtInIconPixels) {
        SCOPED_TRACE(icon.name);
        EXPECT_TRUE(names.insert(icon.name).second) << "a second icon of this name";
        // Must come before the reg[] lookup below, which would insert a missing name and hide its
        // absence.
        ASSERT_EQ(reg.count(icon.name), 1u);
        const Image& img = reg[icon.name];
        EXPECT_EQ(img.ndim, 2);
        EXPECT_EQ(img.dims[0], icon.width);
        EXPECT_EQ(img.dims[1], icon.height);
        EXPECT_EQ(img.count(), icon.width * icon.height);
        ASSERT_NE(img.data, nullptr);
    }
    // Every name in the set was found in the registry, so equal sizes mean that it holds no
    // further entries.
    EXPECT_EQ(reg.size(), names.size());
    // Width first: the wide palette strip, the tall row tabs, the window icon.
    const struct {
        const char* name;
        int width, height;
    } sizes[] = {{"palette", 18, 6}, {"pline0", 5, 13}, {"minicon", 32, 32}};
    for (const auto& s : sizes) {
        EXPECT_EQ(image(s.name).dims[0], s.width) << s.name;
        EXPECT_EQ(image(s.name).dims[1], s.height) << s.name;
    }
}

TEST_F(ResourcesTest, RenderPicturesAreEqualButOwnTheirPixels) {
    Image& a = getImageRegistry()["uedit_8"];
    Image& b = getImageRegistry()["sedit_1"];
    ASSERT_TRUE(samePixels(a, b));
    EXPECT_NE(a.data, b.data);
    const Col4 saved = a.data[0];
    // If both names shared one buffer, the alpha read through b would now be 4.
    a.data[0] = Col4{1, 2, 3, 4};
    EXPECT_EQ(b.data[0].a, saved.a);
    EXPECT_FALSE(samePixels(a, b));
    // The checks since the write are EXPECTs, which carry on after a failure, so the pixel is
    // restored in either case.
    a.data[0] = saved;
    // The move picture is a different one.
    EXPECT_FALSE(samePixels(image("sedit_2"), b));
}

TEST_F(ResourcesTest, UnknownNameIsInsertedOnceAsEmptyImage) {
    ImageRegistry& reg = getImageRegistry();
    const size_t before = reg.size();
    Image& first = reg["sedit_3"];
    EXPECT_EQ(first.dims[0], 0);
    EXPECT_EQ(first.dims[1], 0);
    EXPECT_EQ(first.count(), 0);
    EXPECT_EQ(first.data, nullptr);
    EXPECT_EQ(reg.size(), before + 1);
    Image& second = reg["sedit_3"];
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(reg.size(), before + 1);
    // Brings the registry back to its former size for the other tests; first and second dangle
    // from here on.
    reg.erase("sedit_3");
}

TEST_F(ResourcesTest, FontBufferIsTheEmbeddedFile) {
    std::ifstream in(kFontFile, std::ios::binary);
    ASSERT_TRUE(in) << kFontFile;
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_NE(getFontData(), nullptr);
    // Fatal on a mismatch, because the memcmp below reads file.size() bytes from the font buffer.
    ASSERT_EQ(getFontSize(), int(file.size()));
    const auto* font = static_cast<const unsigned char*>(getFontData());
    EXPECT_EQ(std::memcmp(font, file.data(), file.size()), 0);

    // A TrueType file: version 1.0, then a table directory whose tables all
    // lie inside the file, among them the ones every font needs.
    const auto u16 = [&](size_t at) { return unsigned(font[at] << 8 | font[at + 1]); };
    // Big-endian: the bytes 00 01 00 00 give u16 values 1 and 0, hence 0x00010000.
    const auto u32 = [&](size_t at) { return uint32_t(u16(at)) << 16 | u16(at + 2); };
    EXPECT_EQ(u32(0), 0x00010000u);
    const unsigned tables = u16(4);
    ASSERT_GT(tables, 0u);
    // The directory is a 12-byte header plus 16 bytes per table, so 10 tables need 172 bytes. It
    // has to fit before the loop reads its records.
    ASSERT_LE(12 + 16 * size_t(tables), file.size());
    std::vector<std::string> tags;
    for (unsigned i = 0; i < tables; ++i) {
        const size_t rec = 12 + 16 * size_t(i);
        // A tag is four bytes with no terminator, so the length is passed explicitly.
        tags.emplace_back(reinterpret_cast<const char*>(font + rec), 4);
        // Offset plus length is summed in 64 bits, since a 32-bit sum could wrap round and pass.
        EXPECT_LE(uint64_t(u32(rec + 8)) + u32(rec + 12), file.size()) << tags.back();
    }
    for (const char* need : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"})
        EXPECT_NE(std::find(tags.begin(), tags.end(), need), tags.end()) << need;
}

TEST_F(ResourcesTest, PaletteIsOpaqueAndPlineTabsUseOnlyFullAlpha) {
    const Image& pal = image("palette");
    for (int i = 0; i < pal.count(); ++i) ASSERT_EQ(pal.data[i].a, 255) << "pixel " << i;
    // Red, blue, green swatches from left to right.
    const Col4 r = pixel(pal, 3, 3), b = pixel(pal, 9, 3), g = pixel(pal, 15, 3);
    // Columns 3, 9 and 15 fall in the middle of the three 6-column thirds of the strip.
    EXPECT_TRUE(r.r > r.g && r.r > r.b);
    EXPECT_TRUE(b.b > b.r && b.b > b.g);
    EXPECT_TRUE(g.g > g.r && g.g > g.b);

    // Tabs: only alpha 0 and 255; the opaque part is 4 x 7 and 5 x 9, centred vertically.
    struct Tab {
        const char* name;
        int width, height;
    };
    for (const Tab& t : {Tab{"pline0", 4, 7}, Tab{"pline1", 5, 9}}) {
        SCOPED_TRACE(t.name);
        const Image& img = image(t.name);
        // The start values lie outside the picture, so the first opaque pixel sets all four
        // bounds. With no opaque pixel the width comes out as -1 - 99 + 1 = -99 and the check
        // fails.
        int x0 = 99, y0 = 99, x1 = -1, y1 = -1;
        for (int y = 0; y < img.dims[1]; ++y)
            for (int x = 0; x < img.dims[0]; ++x) {
                const unsigned char a = pixel(img, x, y).a;
                ASSERT_TRUE(a == 0 || a == 255) << x << "," << y;
                if (a == 255) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        EXPECT_EQ(x1 - x0 + 1, t.width);
        EXPECT_EQ(y1 - y0 + 1, t.height);
        // Compares the clear rows above and below: in pline0, 13 rows high with 7 opaque, y0 = 3
        // and y1 = 9 leave 3 on each side.
        EXPECT_EQ(y0, img.dims[1] - 1 - y1);
    }
}

TEST_F(ResourcesTest, OtherPicturesHaveSmoothEdges) {
    for (const res::IconPixels& icon : res::builtInIconPixels) {
        const std::string name = icon.name;
        // These three have no partial alpha, as the previous test requires, so their soft count
        // would be 0.
        if (name == "palette" || name == "pline0" || name == "pline1") continue;
        SCOPED_TRACE(name);
        const Image& img = image(icon.name);
        int soft = 0, visible = 0;
        for (int i = 0; i < img.count(); ++i) {
            soft += img.data[i].a > 0 && img.data[i].a < 255;
            visible += img.data[i].a > 0;
        }
        EXPECT_GT(soft, 0);
        EXPECT_GT(visible, img.count() / 10);
    }
}

TEST_F(ResourcesTest, WindowIconHasATransparentMarginAndFourQuadrants) {
    const Image& img = image("minicon");
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(pixel(img, k, 0).a, 0);
        EXPECT_EQ(pixel(img, k, 31).a, 0);
        EXPECT_EQ(pixel(img, 0, k).a, 0);
        EXPECT_EQ(pixel(img, 31, k).a, 0);
    }
    // A translucent rim one pixel inside the margin, rounded corners.
    const unsigned char rim = pixel(img, 1, 16).a;
    EXPECT_GT(rim, 0);
    EXPECT_LT(rim, 255);
    EXPECT_LT(pixel(img, 1, 1).a, rim);
    // Opaque quadrants: red upper left, blue upper right, green lower left, white lower right.
    const Col4 ul = pixel(img, 8, 8), ur = pixel(img, 23, 8), ll = pixel(img, 8, 23), lr = pixel(img, 23, 23);
    for (Col4 c : {ul, ur, ll, lr}) EXPECT_EQ(c.a, 255);
    EXPECT_TRUE(ul.r > ul.g && ul.r > ul.b);
    EXPECT_TRUE(ur.b > ur.r && ur.b > ur.g);
    EXPECT_TRUE(ll.g > ll.r && ll.g > ll.b);
    EXPECT_TRUE(lr.r == 255 && lr.g == 255 && lr.b == 255);
}

TEST_F(ResourcesTest, LayerChecksWithCubeDifferOnlyInTheMiddle) {
    for (int mark = 0; mark < 4; ++mark) {
        // The first digit selects plain (0) or cube (1), the second the mark, so each pair differs
        // in the first digit only.
        const std::string plain = "layer_check_0" + std::to_string(mark);
        const std::string cube = "layer_check_1" + std::to_string(mark);
        SCOPED_TRACE(cube);
        const Image& a = image(plain.c_str());
        const Image& b = image(cube.c_str());
        int inside = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const bool same = std::memcmp(&a.data[x + 24 * y], &b.data[x + 24 * y], sizeof(Col4)) == 0;
                // The middle is columns and rows 6 to 17, 144 pixels, of which more than 20 must
                // differ.
                if (x >= 6 && x < 18 && y >= 6 && y < 18)
                    inside += !same;
                else
                    EXPECT_TRUE(same) << x << "," << y;
            }
        EXPECT_GT(inside, 20);
    }
}

TEST_F(ResourcesTest, FirstRowIsTheTopOfThePicture) {
    // The bucket hangs above the green puddle it pours into.
    const Image& img = image("uedit_5");
    double yellowY = 0, greenY = 0;
    int yellow = 0, green = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const Col4 c = pixel(img, x, y);
            if (c.a < 200) continue;
            // Yellow needs red above 200 and green needs it below 120, so no pixel counts as both.
            if (c.r > 200 && c.g > 170 && c.b < 120) yellowY += y, ++yellow;
            if (c.g > 150 && c.r < 120 && c.b < 120) greenY += y, ++green;
        }
    // These are fatal because the counts are divisors below.
    ASSERT_GT(yellow, 10);
    ASSERT_GT(green, 10);
    // Rows count downwards, so the smaller mean is higher up. Means of 10 and 19 pass, as 18 < 19;
    // upside down they would be 19 and 10 and fail.
    EXPECT_LT(yellowY / yellow + 8, greenY / green);
    // The arrow of the add picture starts at the top edge, above its box.
    const Image& add = image("sedit_0");
    EXPECT_GT(pixel(add, 15, 1).a, 200);
}

}  // namespace
