#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/VoxImport.h"
#include "support/PeakResident.h"
#include "support/SampleStage.h"
#include "support/TempDir.h"
#include "zq/BlockAllocator.h"

namespace {

using Bytes = std::vector<unsigned char>;
using support::makeVox;
using support::VoxModel;

bool import(const Bytes& bytes, Stage& s, std::string* printed = nullptr, LoadError* why = nullptr) {
    s.reset();
    testing::internal::CaptureStdout();
    const bool ok = importVoxBytes(bytes, s, why);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return ok;
}

void expectColor(const zq::Material& m, int voxIndex) {
    unsigned char c[4];
    support::voxColor(voxIndex, c);
    EXPECT_EQ(m.r, c[0] / 255.0f);
    EXPECT_EQ(m.g, c[1] / 255.0f);
    EXPECT_EQ(m.b, c[2] / 255.0f);
    EXPECT_EQ(m.a, 1.0f);
}

// The colour index c of the file is the c-th colour of its RGBA chunk.
void expectVoxColor(const zq::Material& m, int c) { expectColor(m, c); }

TEST(VoxImportTest, OneModelLayerSizeColoursAndPrints) {
    // 3 x 5 x 10 (x, y, z); the layer is (x, z, y) rounded up to 8.
    Stage s;
    std::string printed;
    ASSERT_TRUE(import(makeVox({{{3, 5, 10}, {1, 2, 3, 200, 0, 4, 9, 7, 2, 0, 0, 7}}}), s, &printed));
    EXPECT_EQ(printed, "SIZEXYZIRGBA");
    ASSERT_EQ(s.units.count(), 1);
    const Unit& u = **s.currentUnit();
    const Model& m = *u.layers.data[0];
    EXPECT_EQ(m.size[0], 8);
    EXPECT_EQ(m.size[1], 16);
    EXPECT_EQ(m.size[2], 8);
    ASSERT_EQ(u.palette.count(), 128);
    expectVoxColor(u.palette.data[0], 7);
    expectVoxColor(u.palette.data[1], 200);
    EXPECT_EQ(u.palette.data[2].r, 1.0f);
    EXPECT_EQ(u.palette.data[127].b, 1.0f);
    // VOX (x, y, z) lands on layer (x, z, 5 - 1 - y).
    EXPECT_EQ(m.state.data[m.index(1, 3, 2)], 127);
    EXPECT_EQ(m.color.data[m.index(1, 3, 2)], 1);
    EXPECT_EQ(m.color.data[m.index(0, 9, 0)], 0);
    EXPECT_EQ(m.color.data[m.index(2, 0, 4)], 0);
    int solid = 0;
    for (int v = 0; v < m.voxelCount(); ++v) solid += m.state.data[v] >= 1;
    EXPECT_EQ(solid, 3);
    EXPECT_EQ(m.color.data[m.index(7, 15, 7)], -1);
}

TEST(VoxImportTest, FilesWithoutRgbaTakeTheDefaultColours) {
    Stage s;
    std::string printed;
    ASSERT_TRUE(import(makeVox({{{3, 1, 1}, {0, 0, 0, 216, 1, 0, 0, 1, 2, 0, 0, 37}}}, false), s, &printed));
    EXPECT_EQ(printed, "SIZEXYZI");
    const Unit& u = **s.currentUnit();
    ASSERT_EQ(u.palette.count(), 128);
    // Used colour indices in increasing order: 1, 37, 216.
    const struct {
        int x, entry;
        float r, g, b;
    } cases[] = {{1, 0, 255, 255, 255}, {2, 1, 204, 255, 255}, {0, 2, 238, 0, 0}};
    const Model& m = *u.layers.data[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(m.color.data[m.index(c.x, 0, 0)], c.entry);
        const zq::Material& p = u.palette.data[c.entry];
        EXPECT_EQ(p.r, c.r / 255.0f);
        EXPECT_EQ(p.g, c.g / 255.0f);
        EXPECT_EQ(p.b, c.b / 255.0f);
        EXPECT_EQ(p.a, 1.0f);
    }
    EXPECT_EQ(u.palette.data[3].r, 1.0f);
}

TEST(VoxImportTest, MirrorKeepsOddAndEvenModelsInPlace) {
    struct Case {
        int sizeY;
    } cases[] = {{1}, {4}, {5}, {8}, {16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeY);
        VoxModel model{{1, c.sizeY, 1}, {}};
        for (int y = 0; y < c.sizeY; ++y) model.voxels.insert(model.voxels.end(), {0, (unsigned char)y, 0, (unsigned char)(y + 1)});
        Stage s;
        ASSERT_TRUE(import(makeVox({model}), s));
        const Model& m = *(*s.currentUnit())->layers.data[0];
        for (int y = 0; y < c.sizeY; ++y) {
            const int at = m.index(0, 0, c.sizeY - 1 - y);
            ASSERT_EQ(m.state.data[at], 127) << "y " << y;
            EXPECT_EQ(m.color.data[at], y);  // colour index y + 1 is the y-th used
        }
    }
}

TEST(VoxImportTest, EachModelBecomesAUnit) {
    Stage s;
    ASSERT_TRUE(import(makeVox({{{1, 1, 1}, {0, 0, 0, 10}}, {{9, 1, 1}, {8, 0, 0, 20}}, {{2, 2, 17}, {1, 1, 16, 30}}}), s));
    ASSERT_EQ(s.units.count(), 3);
    EXPECT_EQ(s.unitIndex, 2);
    const int widths[3] = {8, 16, 8};
    const int colours[3] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
        const Unit& u = *s.units.data[i];
        EXPECT_EQ(u.layers.data[0]->size[0], widths[i]);
        expectVoxColor(u.palette.data[0], colours[i]);
    }
    EXPECT_EQ(s.units.data[2]->layers.data[0]->size[1], 24);
    EXPECT_EQ(s.units.data[2]->layers.data[0]->state.data[s.units.data[2]->layers.data[0]->index(1, 16, 0)], 127);
}

TEST(VoxImportTest, ManyColoursGrowThePaletteAndIndexZeroIsBlack) {
    VoxModel model{{16, 16, 1}, {}};
    for (int c = 0; c < 256; ++c) model.voxels.insert(model.voxels.end(), {(unsigned char)(c % 16), (unsigned char)(c / 16), 0, (unsigned char)c});
    Stage s;
    ASSERT_TRUE(import(makeVox({model}), s));
    const Unit& u = **s.currentUnit();
    ASSERT_EQ(u.palette.count(), 256);
    EXPECT_EQ(u.palette.data[0].r, 0.0f);
    EXPECT_EQ(u.palette.data[0].g, 0.0f);
    EXPECT_EQ(u.palette.data[0].a, 1.0f);
    for (int c = 1; c < 256; ++c) expectVoxColor(u.palette.data[c], c);
    const Model& m = *u.layers.data[0];
    EXPECT_EQ(m.color.data[m.index(3, 0, 15 - 2)], 2 * 16 + 3);
}

TEST(VoxImportTest, UnknownChunksAreSkippedAndTheirChildrenRead) {
    Bytes inner = makeVox({{{1, 1, 1}, {0, 0, 0, 1}}});
    // Wrap MAIN's children in an unknown chunk with 3 bytes of content.
    const Bytes children(inner.begin() + 20, inner.end());
    Bytes out = {'V', 'O', 'X', ' ', 150, 0, 0, 0, 'M', 'A', 'I', 'N', 0, 0, 0, 0};
    const uint32_t wrapped = uint32_t(children.size()) + 15;
    for (int k = 0; k < 4; ++k) out.push_back((unsigned char)(wrapped >> (8 * k)));
    out.insert(out.end(), {'n', 'T', 'R', 'N', 3, 0, 0, 0});
    for (int k = 0; k < 4; ++k) out.push_back((unsigned char)(children.size() >> (8 * k)));
    out.insert(out.end(), {1, 2, 3});
    out.insert(out.end(), children.begin(), children.end());
    Stage s;
    std::string printed;
    ASSERT_TRUE(import(out, s, &printed));
    EXPECT_EQ(printed, "SIZEXYZIRGBA");
    EXPECT_EQ((*s.currentUnit())->layers.data[0]->state.data[0], 127);
}

void putI32(Bytes& b, size_t at, int32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = (unsigned char)(uint32_t(v) >> (8 * k));
}

TEST(VoxImportTest, MalformedFilesFail) {
    const Bytes good = makeVox({{{2, 2, 2}, {0, 0, 0, 1, 1, 1, 1, 2}}});
    // Offsets in good: MAIN at 8 (children size at 16), SIZE at 20 (content
    // size at 24, x y z at 32), XYZI at 44 (content size at 48, count at 56).
    auto with = [&](size_t at, int32_t v) {
        Bytes b = good;
        putI32(b, at, v);
        return b;
    };
    Bytes deep = {'V', 'O', 'X', ' ', 150, 0, 0, 0};
    for (int d = 0; d < 200; ++d) {
        deep.insert(deep.end(), {'D', 'E', 'E', 'P', 0, 0, 0, 0});
        const int32_t rest = int32_t(12 * (199 - d));
        for (int k = 0; k < 4; ++k) deep.push_back((unsigned char)(uint32_t(rest) >> (8 * k)));
    }
    using enum LoadError;
    struct Case {
        const char* what;
        Bytes bytes;
        LoadError why;
    } cases[] = {
        {"not VOX", Bytes{'V', 'O', 'X', '!', 150, 0, 0, 0}, NotADocument},
        {"empty", Bytes{}, NotADocument},
        {"truncated", Bytes(good.begin(), good.end() - 10), Damaged},
        {"negative content size", with(24, -12), Damaged},
        {"negative children size", with(16, -1), Damaged},
        {"children past the parent", with(16, 100000), Damaged},
        {"content past the parent", with(48, 1000), Damaged},
        {"XYZI count the content cannot hold", with(56, 3), Damaged},
        {"negative XYZI count", with(56, -1), Damaged},
        {"size 0", with(32, 0), Damaged},
        {"negative size", with(36, -2), Damaged},
        {"size over 512", with(40, 513), TooLarge},
        {"size over the voxel limit", [&] {
             Bytes b = with(32, 256);
             putI32(b, 36, 256);
             putI32(b, 40, 256);
             return b;
         }(), TooLarge},
        {"more SIZE than XYZI", [&] {
             Bytes b = good;
             b[44] = 'X', b[45] = 'Y', b[46] = 'Z', b[47] = 'Q';
             return b;
         }(), Damaged},
        {"nesting without end", deep, Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s;
        LoadError why = None;
        EXPECT_FALSE(import(c.bytes, s, nullptr, &why));
        EXPECT_EQ(why, c.why);
        // Nothing filled: one unit with the new unit's 48^3 layer.
        EXPECT_EQ(s.units.count(), 1);
        EXPECT_EQ((*s.currentUnit())->layers.data[0]->size[0], 48);
    }
}

// A model too large for a layer stops the read at its SIZE chunk: the XYZI
// chunk after it is neither read nor printed (here it is even malformed), and
// the refusal carries the model's size as the file gives it.
TEST(VoxImportTest, AModelTooLargeStopsTheReadAtItsSize) {
    auto damagedVoxels = [](Bytes b, size_t countAt) {
        putI32(b, countAt, 1 << 30);  // more voxels than the XYZI chunk holds
        return b;
    };
    const VoxModel small{{2, 2, 2}, {0, 0, 0, 1}};
    // A model of 190 x 190 x 193 has fewer than 192^3 voxels, but its layer
    // (192 x 200 x 192, sides rounded up to 8) has more.
    struct Case {
        const char* what;
        Bytes bytes;
        int size[3];
        std::string printed;
    } cases[] = {
        {"256^3, the largest MagicaVoxel makes", damagedVoxels(makeVox({{{256, 256, 256}, {0, 0, 0, 1}}}), 56), {256, 256, 256}, "SIZE"},
        {"a side over 512", damagedVoxels(makeVox({{{8, 600, 8}, {0, 0, 0, 1}}}), 56), {8, 600, 8}, "SIZE"},
        {"over the voxel limit once rounded", makeVox({{{190, 190, 193}, {0, 0, 0, 1}}}), {190, 190, 193}, "SIZE"},
        {"the second model", makeVox({small, {{300, 300, 100}, {}}}), {300, 300, 100}, "SIZEXYZISIZE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s;
        s.reset();
        DocumentBudget::Shortfall refused;
        LoadError why = LoadError::None;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(importVoxBytes(c.bytes, s, &why, DocumentBudget::limit(), &refused));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(why, LoadError::TooLarge);
        EXPECT_EQ(refused.modelSize[0], c.size[0]);
        EXPECT_EQ(refused.modelSize[1], c.size[1]);
        EXPECT_EQ(refused.modelSize[2], c.size[2]);
        EXPECT_EQ(refused.needed, 0);
        EXPECT_EQ(s.units.count(), 1);
        EXPECT_EQ((*s.currentUnit())->layers.data[0]->size[0], 48);
    }
}

// A file of one 256^3 model whose voxels fill it (64 MB, sparse on disk):
// refused from its chunk headers, before the file is read whole, so the
// refusal is immediate and takes no memory to speak of.
TEST(VoxImportTest, AFileWithAModelTooLargeIsRefusedBeforeItIsRead) {
    constexpr int32_t voxels = 256 * 256 * 256;
    constexpr int32_t xyzi = 4 + 4 * voxels;
    // MAIN at 8 (children size at 16), SIZE at 20 (256 each side), XYZI at
    // 44 (content size at 48, count at 56), its voxels from 60.
    Bytes head = {'V', 'O', 'X', ' ', 150, 0, 0, 0, 'M', 'A', 'I', 'N', 0, 0, 0, 0, 0, 0, 0, 0,
                  'S', 'I', 'Z', 'E', 12, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0,
                  'X', 'Y', 'Z', 'I', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    putI32(head, 48, xyzi);
    putI32(head, 56, voxels);
    const uint64_t total = head.size() + uint64_t(xyzi) - 4;
    putI32(head, 16, int32_t(total - 20));  // MAIN's children: SIZE and XYZI
    support::TempDir dir;
    const std::string path = dir.file("full.vox");
    ASSERT_TRUE(support::writeFileBytes(path, std::string(head.begin(), head.end())));
    std::filesystem::resize_file(path, total);  // the voxels: all at 0, 0, 0, colour 0

    Stage s;
    s.reset();
    DocumentBudget::Shortfall refused;
    LoadError why = LoadError::None;
    support::resetPeakResident();
    const int64_t before = support::peakResident();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(importVox(path.c_str(), s, &why, DocumentBudget::limit(), &refused));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(why, LoadError::TooLarge);
    EXPECT_EQ(refused.modelSize[0], 256);
    EXPECT_EQ(refused.modelSize[1], 256);
    EXPECT_EQ(refused.modelSize[2], 256);
    EXPECT_EQ(printed, "");  // no chunk was read for the import
    // Reading the file whole took 64 MB.
    EXPECT_LT(support::peakResident() - before, 8 << 20);
}

// An 8^3 model whose XYZI list gives its 512 cells over and over, in a
// file of 60 MB (ZEVRA_VOX_MB sets another size; bench/LoadCostBench times
// such imports): the import holds the file and the small document it makes,
// and no copy of the list or anything per entry of it. Each cell ends up
// with the colour of its last entry.
TEST(VoxImportTest, ALongVoxelListTakesNoMemoryBesideTheFile) {
    const char* mbText = std::getenv("ZEVRA_VOX_MB");
    const int64_t fileBytes = int64_t(mbText ? std::atoi(mbText) : 60) << 20;
    Bytes cells;
    for (int pass = 0; pass < 2; ++pass)  // the last entries of the list colour every cell 2
        for (int z = 0; z < 8; ++z)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) cells.insert(cells.end(), {(unsigned char)x, (unsigned char)y, (unsigned char)z, (unsigned char)(1 + pass)});
    const int64_t repeats = (fileBytes - 64) / int64_t(cells.size());
    const int32_t count = int32_t(repeats * int64_t(cells.size()) / 4);
    // MAIN at 8 (children size at 16), SIZE at 20 (8 each side), XYZI at 44
    // (content size at 48, count at 56), its voxels from 60.
    Bytes head = {'V', 'O', 'X', ' ', 150, 0, 0, 0, 'M', 'A', 'I', 'N', 0, 0, 0, 0, 0, 0, 0, 0,
                  'S', 'I', 'Z', 'E', 12, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0,
                  'X', 'Y', 'Z', 'I', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    putI32(head, 48, 4 + 4 * count);
    putI32(head, 56, count);
    putI32(head, 16, int32_t(head.size() - 20 + 4 * int64_t(count)));
    support::TempDir dir;
    const std::string path = dir.file("long.vox");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        for (int64_t r = 0; r < repeats; ++r) out.write(reinterpret_cast<const char*>(cells.data()), std::streamsize(cells.size()));
        ASSERT_TRUE(out.good());
    }
    const int64_t size = int64_t(std::filesystem::file_size(path));

    Stage s;
    s.reset();
    LoadError why = LoadError::None;
    support::resetPeakResident();
    const int64_t before = support::peakResident();
    testing::internal::CaptureStdout();
    const bool imported = importVox(path.c_str(), s, &why);
    testing::internal::GetCapturedStdout();
    const int64_t grown = support::peakResident() - before;
    std::printf("a %.0f MB file of %d voxel entries: peak %.1f MB above the start\n", size / 1048576.0, count,
                grown / 1048576.0);
    ASSERT_TRUE(imported) << int(why);
    const Model& m = *(*s.currentUnit())->layers.data[0];
    EXPECT_EQ(m.size[0], 8);
    int solid = 0, second = 0;
    for (int v = 0; v < m.voxelCount(); ++v) {
        solid += m.state.data[v] >= 1;
        second += m.color.data[v] == 1;
    }
    EXPECT_EQ(solid, 512);
    EXPECT_EQ(second, 512) << "the last entry of a cell gives its colour (colour index 2, palette entry 1)";
    // A copy of the list and an int per entry took three times the file. A
    // sanitizer build adds its shadow of the file, an eighth of it.
    const int64_t shadow = zq::BlockAllocator::kSanitizerHeap ? size / 8 : 0;
    EXPECT_LT(grown, size + shadow + (4 << 20));
}

}  // namespace
