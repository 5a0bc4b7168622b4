/*
 * Checks the texture that gives each triangle a flat colour, from its layout in memory to the PNG
 * on disk. The image is 1024 texels wide and each triangle owns a 2 by 2 block, so 512 triangles
 * fill a pair of rows, starting at row 0. The height, the image builder and the texture
 * coordinates have to agree on this layout, and the tests pin each of them to the same numbers.
 * The last tests cover the file names beside the mesh and the saving, which takes effect on
 * commit.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "export/TriangleAtlas.h"
#include "support/ExternalReaders.h"
#include "support/TempDir.h"

namespace {

// The opaque filler for texels that belong to no triangle.
const zq::Col4 kMagenta = {255, 0, 255, 255};

bool same(zq::Col4 a, zq::Col4 b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

zq::Col4 texel(const zq::Mem2<zq::Col4>& image, int x, int y) { return image.data[x + image.dims[0] * y]; }

// n triangles coloured (t mod 256, t / 256, 7), step entries each.
zq::Mem1<zq::Col3> colourList(int n, int step) {
    zq::Mem1<zq::Col3> list(n * step);
    // Red and green together encode the triangle's index, so a block in the wrong place shows up.
    // Blue is 7 in the first entry of a group and 99 in the rest, which reveals a colour taken
    // from the wrong entry.
    for (int t = 0; t < n; ++t)
        for (int k = 0; k < step; ++k)
            list.data[t * step + k] = {(unsigned char)(t % 256), (unsigned char)(t / 256), (unsigned char)(k == 0 ? 7 : 99)};
    return list;
}

// The height is the smallest power of two strictly above the rows in use, 2 * ceil(n / 512), so at
// least one pair of rows stays free. 1536 triangles use 6 rows and get 8; one more uses 8 rows and
// gets 16.
TEST(TriangleAtlasTest, HeightIsTheNextPowerOfTwo) {
    const std::pair<int, int> cases[] = {{0, 2},        {1, 4},         {512, 4},       {513, 8},
                                         {1536, 8},     {1537, 16},     {3584, 16},     {3585, 32},
                                         {7680, 32},    {7681, 64},     {15872, 64},    {15873, 128},
                                         {100000, 512}, {262144, 2048}, {2096639, 8192}};
    for (const auto& [n, h] : cases) EXPECT_EQ(atlasHeight(n), h) << "n = " << n;
}

// Every triangle's block holds its colour in its four texels; the rest is magenta.
TEST(TriangleAtlasTest, BlocksFillRowPairsFromTheTop) {
    for (int step : {1, 3}) {
        SCOPED_TRACE(step);
        const int n = 1030;
        const zq::Mem2<zq::Col4> image = buildTriangleAtlas(colourList(n, step), step);
        ASSERT_EQ(image.dims[0], 1024);
        // The height comes from the length of the list, not from the number of triangles. With
        // step 3 the 3090 entries give 16 rows, though the 1030 blocks fill only 6.
        ASSERT_EQ(image.dims[1], atlasHeight(n * step));
        for (int y = 0; y < image.dims[1]; ++y)
            for (int x = 0; x < 1024; ++x) {
                // Halving the texel position gives the block, so the four texels of a block map to
                // the same t. Triangle 1029 = 2 * 512 + 5 covers columns 10 and 11 of rows 4 and
                // 5.
                const int t = 512 * (y / 2) + x / 2;
                const zq::Col4 expected =
                    t < n ? zq::Col4{(unsigned char)(t % 256), (unsigned char)(t / 256), 7, 255} : kMagenta;
                ASSERT_TRUE(same(texel(image, x, y), expected)) << x << ", " << y;
            }
    }
    // 513 triangles are the fewest that need a second pair of rows; 511 ends the first pair and
    // 512 starts the next.
    const zq::Mem2<zq::Col4> two = buildTriangleAtlas(colourList(513, 1), 1);
    EXPECT_EQ(two.dims[1], 8);
    EXPECT_TRUE(same(texel(two, 1023, 1), {255, 1, 7, 255}));  // triangle 511
    EXPECT_TRUE(same(texel(two, 0, 2), {0, 2, 7, 255}));       // triangle 512
}

TEST(TriangleAtlasTest, EmptyListGivesAllMagentaTwoRows) {
    const zq::Mem2<zq::Col4> image = buildTriangleAtlas({}, 1);
    ASSERT_EQ(image.dims[0], 1024);
    ASSERT_EQ(image.dims[1], 2);
    for (int i = 0; i < 2048; ++i) ASSERT_TRUE(same(image.data[i], kMagenta));
}

// The coordinate is the centre of the block's first texel, at column 2 * (t mod 512) and row 2 *
// (t / 512), each plus a half. Triangle 1025 has column 2 and row 4, hence 2.5 / 1024 and 4.5 /
// 16. With up set, v is counted from the other end: row 2 of 8 gives 1 - 2.5 / 8 = 5.5 / 8. Exact
// comparison works because both sizes are powers of two.
TEST(TriangleAtlasTest, CoordinatesAddressTheBlockCentreTexel) {
    struct Case {
        int t, h;
        bool up;
        float u, v;
    };
    const Case cases[] = {
        {0, 4, true, 0.00048828125f, 0.875f},
        {0, 4, false, 0.00048828125f, 0.125f},
        {511, 4, true, 1022.5f / 1024, 3.5f / 4},
        {512, 8, true, 0.00048828125f, 5.5f / 8},
        {512, 8, false, 0.00048828125f, 2.5f / 8},
        {1025, 16, false, 2.5f / 1024, 4.5f / 16},
    };
    for (const Case& c : cases) {
        const AtlasUv uv = atlasUv(c.t, c.h, c.up);
        EXPECT_EQ(uv.u, c.u) << "t = " << c.t;
        EXPECT_EQ(uv.v, c.v) << "t = " << c.t;
    }
}

// The PNG goes beside the mesh file, named from the file's own stem: a dot
// in a folder name never cuts the path short.
TEST(TriangleAtlasTest, PathsFollowTheMeshFile) {
    // Only the last extension is cut, so robot.v2.dae keeps "robot.v2", and a name without one is
    // kept whole. The reference is the PNG's name without its folder.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/work/robot.dae", "/work/robot_texture.png", "robot_texture.png"},
        {"/work.old/robot.dae", "/work.old/robot_texture.png", "robot_texture.png"},
        {"/a.b/c.d/robot.v2.dae", "/a.b/c.d/robot.v2_texture.png", "robot.v2_texture.png"},
        {"robot.dae", "robot_texture.png", "robot_texture.png"},
        {"out/robot", "out/robot_texture.png", "robot_texture.png"},
        {".dae", "_texture.png", "_texture.png"},
        {"dir/my model.dae", "dir/my model_texture.png", "my model_texture.png"},
    };
    for (const auto& [mesh, png, reference] : cases) {
        const AtlasPaths p = atlasPaths(mesh, kColladaAtlasSuffix);
        EXPECT_EQ(p.png, png) << mesh;
        EXPECT_EQ(p.reference, reference) << mesh;
    }
    // PMX's atlas has a name of its own beside the same mesh name.
    const AtlasPaths pmx = atlasPaths("/work.old/robot.pmx", kPmxAtlasSuffix);
    EXPECT_EQ(pmx.png, "/work.old/robot_pmx_texture.png");
    EXPECT_EQ(pmx.reference, "robot_pmx_texture.png");
}

TEST(TriangleAtlasTest, SavedPngReadsBackTexelForTexel) {
    support::TempDir tmp;
    const std::string path = tmp.file("atlas.png");
    const zq::Mem2<zq::Col4> image = buildTriangleAtlas(colourList(700, 1), 1);
    {
        // Writing and committing are separate steps: until commit the target path must not exist.
        zq::FileReplacement out;
        ASSERT_TRUE(writeTriangleAtlas(out, path, image));
        EXPECT_FALSE(std::filesystem::exists(path)) << "in place only once committed";
        ASSERT_TRUE(out.commit());
    }
    int w = 0, h = 0, channels = 0;
    // The last argument makes the reader deliver four channels, while channels reports what the
    // file itself holds, so the check for 4 below shows that alpha was really stored.
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(channels, 4);
    // 700 triangles use 4 rows and so give a height of 8. The byte comparison also fixes the row
    // order, since the reader returns the top row first.
    EXPECT_EQ(std::memcmp(pixels, image.data, size_t(w) * size_t(h) * 4), 0);
    stbi_image_free(pixels);

    zq::FileReplacement missing;
    testing::internal::CaptureStdout();
    // A folder that does not exist makes the write fail with one printed line, and the folder must
    // not be created along the way.
    EXPECT_FALSE(writeTriangleAtlas(missing, tmp.file("missing/atlas.png"), image));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file error wb [" + tmp.file("missing/atlas.png") + "]\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.file("missing")));

    // Kept to the end so that the checks above, which do not need the outside tool, have already
    // run.
    REQUIRE_TOOL("pngcheck");
    const support::ToolRun check = support::pngcheck(path);
    EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
