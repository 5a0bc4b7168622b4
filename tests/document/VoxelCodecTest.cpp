/*
 * Checks the coding of voxel layers into two byte entries and back, by exact bytes, by round trips
 * and by damaged input. The usual path fills a Grid, codes it with write(), wraps the bytes as
 * blobs in a container through readBack() and compares the result with expectStored(), which
 * allows for what the coding drops. The first entry carries block flags and an occupancy stream
 * coded with a fixed table; the second carries the colours of solid voxels with the code lengths
 * needed to read them. Random input comes from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "document/BitWriter.h"
#include "document/Huffman.h"
#include "document/IOError.h"
#include "document/IOReader.h"
#include "document/IOWriter.h"
#include "document/Lz77.h"
#include "document/VoxelCodec.h"

// Hands the reader a stream (the bytes of s, NULs included).
inline void setBytes(zq::IO::Reader& r, std::string_view s) { r.buffer.assign(s.begin(), s.end()); }

using zq::Mem1;
using zq::Mem3;
using Bytes = std::vector<unsigned char>;

namespace {

// A layer in the form the codec takes. Cells start out empty (-127) and without colour (-1), so a
// test sets just the voxels it cares about.
struct Grid {
    int size[3];
    Mem3<char> state;
    Mem3<short> color;

    Grid(int x, int y, int z) : size{x, y, z} {
        state.resize(3, size, nullptr);
        color.resize(3, size, nullptr);
        state.fill(-127);
        color.fill(-1);
    }
    // x runs fastest, then y, then z: in a 10 x 4 x 3 grid, (1, 2, 1) is cell 1 + 10 * (2 + 4 * 1)
    // = 61.
    int at(int x, int y, int z) const { return x + size[0] * (y + size[1] * z); }
    void set(int x, int y, int z, int s, int c) {
        state.data[at(x, y, z)] = char(s);
        color.data[at(x, y, z)] = short(c);
    }
};

Bytes bytes(const Mem1<unsigned char>& m) { return Bytes(m.data, m.data + m.count()); }

struct Entries {
    LayerEncode result;
    Bytes bin0, bin1;
};

Entries write(const Grid& g) {
    Mem1<unsigned char> b0, b1;
    Entries e;
    e.result = writeLayerEntries(g.state, g.color, b0, b1);
    e.bin0 = bytes(b0);
    e.bin1 = bytes(b1);
    return e;
}

// Reads payloads the way the project reader does: through a parsed container.
Grid readBack(const int size[3], const char* version, const Bytes* bin0, const Bytes* bin1) {
    // A null pointer leaves its entry out of the group. That differs from an empty vector, which
    // is written as a blob of length 0.
    zq::IO::Writer w;
    {
        auto model = w.beginGroup("model");
        w.writeText("name", "%s", "layer 01");
        if (bin0) w.writeBlob("bin0", bin0->data(), int(bin0->size()));
        if (bin1) w.writeBlob("bin1", bin1->data(), int(bin1->size()));
    }
    zq::IO::Reader r;
    setBytes(r, w.out);
    r.parse();
    const zq::IO::Node* model = r.root().child("model");
    // The starting size does not matter, since the reader resizes both arrays to the requested
    // size. Grid::size is a separate copy and has to follow by hand, or at() would index with the
    // old extents.
    Grid g(1, 1, 1);
    readLayerEntries(g.state, g.color, size, version, model->child("bin0"), model->child("bin1"));
    for (int a = 0; a < 3; ++a) g.size[a] = size[a];
    return g;
}

// What a layer reads back as: solid voxels 127 with their colour (0 for a
// negative one), everything else empty.
void expectStored(const Grid& original, const Grid& back) {
    // A failed ASSERT leaves this helper alone; the calling test carries on with its next
    // statement.
    const int n = original.state.count();
    ASSERT_EQ(back.state.count(), n);
    for (int a = 0; a < 3; ++a) ASSERT_EQ(back.state.dims[a], original.size[a]);
    for (int i = 0; i < n; ++i) {
        // The coding keeps no degrees of solidity: state 1 and state 127 both come back as 127,
        // and 0 comes back as -127.
        const bool solid = original.state.data[i] >= 1;
        ASSERT_EQ(back.state.data[i], solid ? 127 : -127) << i;
        ASSERT_EQ(back.color.data[i], solid ? std::max<short>(original.color.data[i], 0) : -1) << i;
    }
}

// The modulo draws avoid the standard distributions, whose results differ between libraries, so a
// seed gives the same grid everywhere. Changing the number or order of draws changes the later
// grids too.
Grid randomGrid(std::mt19937& rng, int x, int y, int z, int colours) {
    Grid g(x, y, z);
    // Solid balls on empty space, some states 0 (present, not solid), some noise.
    const int balls = 1 + int(rng() % 4);
    std::vector<std::array<int, 5>> b;
    for (int k = 0; k < balls; ++k)
        b.push_back({int(rng() % unsigned(x)), int(rng() % unsigned(y)), int(rng() % unsigned(z)),
                     1 + int(rng() % unsigned(std::max(x, std::max(y, z)))), int(rng() % unsigned(colours))});
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
            for (int i = 0; i < x; ++i) {
                for (const auto& s : b) {
                    // A later ball paints over an earlier one. The colour moves on every three z
                    // slices, so even one ball yields several values when more than one colour is
                    // allowed.
                    const int dx = i - s[0], dy = j - s[1], dz = k - s[2];
                    if (dx * dx + dy * dy + dz * dz <= s[3] * s[3]) g.set(i, j, k, 127, (s[4] + (k / 3)) % colours);
                }
                // One draw per voxel picks at most one kind of noise, so about 4 in 100 voxels are
                // altered.
                const unsigned r = rng() % 100;
                if (r == 0) g.set(i, j, k, 127, int(rng() % unsigned(colours)));
                if (r == 1) g.set(i, j, k, 0, int(rng() % unsigned(colours)));
                // Weakly solid voxels with colours -1 to -5, which must read back as state 127 and
                // colour 0.
                if (r == 2) g.set(i, j, k, 1 + int(rng() % 126), -1 - int(rng() % 5));
                if (r == 3) g.set(i, j, k, -1 - int(rng() % 128), int(rng() % unsigned(colours)));
            }
    return g;
}

// The "0.1" layouts, written from the same streams: no flag pad, a one-byte
// symbol count and the escape 255 in the value stream.
std::pair<Bytes, Bytes> writeV01(const Grid& g) {
    Mem1<unsigned char> flags, occ, values;
    EXPECT_TRUE(encodeBlocks(flags, occ, values, g.state, g.color));
    // Low byte first: 5 becomes 05 00 00 00. The cast keeps the shifts on an unsigned value.
    auto i32 = [](Bytes& out, int v) {
        for (int k = 0; k < 4; ++k) out.push_back((unsigned char)(uint32_t(v) >> (8 * k)));
    };
    // Appends a bit stream as its byte count, its number of unused bits in the last byte, then the
    // bytes. 35 bits take 5 bytes, so the unused count is 8 * 5 - 35 = 5.
    auto coded = [&](Bytes& out, const zq::HmTable& table, const Mem1<int>& syms, int E) {
        Mem1<unsigned char> bits;
        zq::BitWriter w(bits);
        EXPECT_TRUE(zq::hmEncodePacked(table, syms.data, syms.count(), E, 8, 8, w));
        const int64_t n = w.finish();
        i32(out, bits.count());
        out.push_back((unsigned char)(8 * bits.count() - n));
        out.insert(out.end(), bits.data, bits.data + bits.count());
    };
    Bytes bin0, bin1;
    // One bit per block, rounded up to whole bytes and lowest bit first: the flag of block 10 is
    // bit 2 of byte 1.
    Bytes packed((size_t(flags.count()) + 7) / 8, 0);
    for (int i = 0; i < flags.count(); ++i) packed[size_t(i / 8)] |= (unsigned char)(flags.data[i] << (i % 8));
    i32(bin0, int(packed.size()));
    bin0.insert(bin0.end(), packed.begin(), packed.end());
    coded(bin0, makeOccupancyCodeTable(), zq::lzEncode(occ, 256, 255, 4, 255), 256);
    // Without solid voxels there are no values, and bin1 stays empty. The random grids use colours
    // up to 199, so 255 is free to serve as the escape here.
    if (values.count()) {
        const Mem1<int> syms = zq::lzEncode(values, 255, 255, 4, 255);
        const zq::HmTable table = zq::hmMakeTableFromCnts(zq::countSymbols(syms, 255));
        Bytes pairs;
        // The loop covers the escape as well, which this layout lists among the ordinary symbols.
        // With at most 200 colours that makes 201 pairs, which fits the one-byte count.
        for (int s = 0; s < 256; ++s)
            if (table.data[s].count()) pairs.insert(pairs.end(), {(unsigned char)s, (unsigned char)table.data[s].count()});
        bin1.push_back((unsigned char)(pairs.size() / 2));
        bin1.insert(bin1.end(), pairs.begin(), pairs.end());
        coded(bin1, table, syms, 255);
    }
    return {bin0, bin1};
}

}  // namespace

TEST(VoxelCodecTest, SingleSolidVoxelGivesTheWorkedExampleBytes) {
    Grid g(1, 1, 1);
    g.set(0, 0, 0, 127, 5);
    const Entries e = write(g);
    ASSERT_EQ(e.result, LayerEncode::Stored);
    // One flag byte with 7 unused bits, the flag itself, then 5 bytes of occupancy bits of which
    // the last 5 bits are unused. The symbols are 1, 0 and a copy (256) at distance 1 of length
    // 62, giving 1 + 1 + 62 = 64 occupancy bytes. They take 7 + 6 + 6 bits of code and 8 + 8 raw
    // bits, 35 in all.
    EXPECT_EQ(e.bin0, (Bytes{0x01, 0, 0, 0, 0x07, 0x01, 0x05, 0, 0, 0, 0x05, 0x34, 0x80, 0x0A, 0xF0, 0x01}));
    // One symbol follows the count, the escape has length 0 because it is not used, and colour 5
    // has a one-bit code. The stream is then one byte with 7 unused bits.
    EXPECT_EQ(e.bin1, (Bytes{0x01, 0, 0, 0, 0x00, 0x05, 0x01, 0x01, 0, 0, 0, 0x07, 0x00}));
    const Grid back = readBack(g.size, "1.0", &e.bin0, &e.bin1);
    expectStored(g, back);
}

// The first entry does not carry this table, so writer and reader must agree on it: a changed code
// would make stored occupancy streams unreadable. The 257 rows are the byte values 0 to 255 and
// the copy escape 256.
TEST(VoxelCodecTest, OccupancyCodeTableRows) {
    const zq::HmTable t = makeOccupancyCodeTable();
    ASSERT_EQ(t.count(), 257);
    auto code = [&](int s) {
        std::string c;
        for (int b = 0; b < t.data[s].count(); ++b) c += t.data[s].data[b] ? '1' : '0';
        return c;
    };
    EXPECT_EQ(code(0x00), "000000");
    EXPECT_EQ(code(0x01), "0010110");
    EXPECT_EQ(code(0x80), "000010");
    EXPECT_EQ(code(0xFF), "001001");
    EXPECT_EQ(code(0x55), "111111111110");
    EXPECT_EQ(code(0xAA), "111111111111");
    EXPECT_EQ(code(256), "001010");
    int shortest = 99, longest = 0;
    for (int s = 0; s < 257; ++s) {
        shortest = std::min(shortest, t.data[s].count());
        longest = std::max(longest, t.data[s].count());
    }
    EXPECT_EQ(shortest, 6);
    EXPECT_EQ(longest, 12);
}

TEST(VoxelCodecTest, EmptyLayersWriteNothingAndReadBackEmpty) {
    Grid g(20, 9, 30);
    g.set(3, 3, 3, -5, 7);  // negative states are empty too
    const Entries e = write(g);
    EXPECT_EQ(e.result, LayerEncode::Empty);
    EXPECT_TRUE(e.bin0.empty());
    EXPECT_TRUE(e.bin1.empty());
    // An empty layer has neither entry in its group, and the reader must take that as empty, not
    // as an error.
    const Grid back = readBack(g.size, "1.0", nullptr, nullptr);
    expectStored(g, back);
}

// State 0 is enough to make the layer Stored, but values are written for solid voxels alone. The
// second entry is therefore present with length 0.
TEST(VoxelCodecTest, PresentButNotSolidVoxelsGiveAnEmptyValueEntry) {
    Grid g(8, 8, 8);
    g.set(1, 2, 3, 0, 4);
    const Entries e = write(g);
    ASSERT_EQ(e.result, LayerEncode::Stored);
    EXPECT_FALSE(e.bin0.empty());
    EXPECT_TRUE(e.bin1.empty());
    expectStored(g, readBack(g.size, "1.0", &e.bin0, &e.bin1));
}

TEST(VoxelCodecTest, PartialBlocksRestoreExactlyTheirVoxels) {
    // Ten voxels along x need two blocks of edge 8, and the second holds just x = 8 and 9. The
    // padding around them must not reach the grid.
    Grid g(10, 1, 1);
    for (int x = 0; x < 10; ++x) g.set(x, 0, 0, 127, x % 3 == 0 ? -1 : x);
    const Entries e = write(g);
    ASSERT_EQ(e.result, LayerEncode::Stored);
    const Grid back = readBack(g.size, "1.0", &e.bin0, &e.bin1);
    expectStored(g, back);
    EXPECT_EQ(back.color.data[0], 0);  // a solid voxel without colour reads as colour 0
}

TEST(VoxelCodecTest, RandomGridsRoundTripInEveryVersion) {
    std::mt19937 rng(99);
    // Edges below, equal to and beyond multiples of 8 exercise full and partial blocks along each
    // axis.
    const int sizes[][3] = {{1, 1, 1}, {10, 1, 1}, {9, 17, 5}, {48, 48, 48}, {64, 8, 33}, {7, 70, 16}, {130, 60, 40}};
    for (const auto& s : sizes) {
        for (int colours : {1, 3, 200}) {
            const Grid g = randomGrid(rng, s[0], s[1], s[2], colours);
            const Entries e = write(g);
            ASSERT_EQ(e.result, LayerEncode::Stored);
            // These three versions share one layout, so the same bytes must decode alike under
            // each name.
            for (const char* version : {"0.2", "0.3", "1.0"}) expectStored(g, readBack(g.size, version, &e.bin0, &e.bin1));
            const auto [old0, old1] = writeV01(g);
            expectStored(g, readBack(g.size, "0.1", &old0, &old1));
            // An unknown version decodes nothing.
            expectStored(Grid(s[0], s[1], s[2]), readBack(g.size, "2.0", &e.bin0, &e.bin1));
        }
    }
}

TEST(VoxelCodecTest, FullPaletteAndLargeGridRoundTrip) {
    // 192 * 192 * 192 = 7077888 cells is the largest volume accepted. Colours span 0 to 255, so
    // the copy escape cannot borrow a colour value.
    Grid g(192, 192, 192);
    std::mt19937 rng(3);
    for (int i = 0; i < g.state.count(); i += 1 + int(rng() % 3)) {
        g.state.data[i] = 127;
        g.color.data[i] = short(rng() % 256);
    }
    const Entries e = write(g);
    ASSERT_EQ(e.result, LayerEncode::Stored);
    expectStored(g, readBack(g.size, "1.0", &e.bin0, &e.bin1));
}

TEST(VoxelCodecTest, GridsTheFormatCannotHoldAreNotWritten) {
    Grid high(4, 4, 4);
    // Colour 256 is one past what a value byte holds. The whole layer is refused and both outputs
    // stay empty, rather than the colour being cut to 0.
    high.set(1, 1, 1, 127, 256);
    Entries e = write(high);
    EXPECT_EQ(e.result, LayerEncode::Unencodable);
    EXPECT_TRUE(e.bin0.empty());
    EXPECT_TRUE(e.bin1.empty());

    Grid hidden(4, 4, 4);
    hidden.set(1, 1, 1, -127, 400);  // an empty voxel's colour is not stored
    hidden.set(2, 1, 1, 127, 255);
    EXPECT_EQ(write(hidden).result, LayerEncode::Stored);

    // The first size breaks the edge limit of 512 with a tiny volume; the second keeps its edges
    // within the limit but exceeds the volume.
    for (const auto& s : std::vector<std::array<int, 3>>{{513, 1, 1}, {192, 192, 193}}) {
        Grid big(s[0], s[1], s[2]);
        big.set(0, 0, 0, 127, 1);
        EXPECT_EQ(write(big).result, LayerEncode::Unencodable) << s[0] << "x" << s[1] << "x" << s[2];
    }
}

namespace {

// A hand-made occupancy stream for a 1 x 1 x 1 layer.
Bytes occupancyEntry(const std::vector<int>& syms, int fillOverride = -1) {
    Mem1<unsigned char> bits;
    zq::BitWriter w(bits);
    const Mem1<int> s(int(syms.size()), syms.data());
    zq::hmEncodePacked(makeOccupancyCodeTable(), s.data, s.count(), 256, 8, 8, w);
    const int64_t n = w.finish();
    // The fixed start: flag byte count 1, 7 unused flag bits, and one flag byte with its lowest
    // bit set.
    Bytes out = {1, 0, 0, 0, 7, 1};
    // The byte count is written as one byte and three zeros, so the hand-made stream must stay
    // below 256 bytes. An override above the true unused count makes the reader see fewer bits
    // than were written.
    const int q = bits.count();
    out.insert(out.end(), {(unsigned char)q, 0, 0, 0, (unsigned char)(fillOverride >= 0 ? fillOverride : 8 * q - n)});
    out.insert(out.end(), bits.data, bits.data + q);
    return out;
}

}  // namespace

TEST(VoxelCodecTest, MalformedEntriesAreConvertErrors) {
    Grid g(1, 1, 1);
    g.set(0, 0, 0, 127, 5);
    const Entries ok = write(g);
    const Bytes b0 = ok.bin0, b1 = ok.bin1;
    // Both helpers take the bytes by value, so a case alters its own copy and the good entries
    // stay intact for the next one.
    auto with = [](Bytes b, size_t at, std::initializer_list<unsigned char> v) {
        std::copy(v.begin(), v.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    auto cut = [](Bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    const Bytes twoValues = {1, 0, 0, 0, 0, 5, 1, 1, 0, 0, 0, 6, 0};  // symbol 5 twice: "00"
    // nullopt leaves bin1 out of the container, while an empty vector stores it with length 0.
    // Both are errors when a solid voxel needs a value.
    struct Case {
        const char* what;
        Bytes bin0;
        std::optional<Bytes> bin1;
    };
    // Offsets in bin0: flag count 0, unused flag bits 4, flags 5, occupancy count 6, its unused
    // bits 10, data 11. In bin1: symbol count 0, escape length 4, the symbol and length pair 5,
    // value count 7, its unused bits 11, data 12. The hand-made streams miss the 64 expected
    // bytes, as 2 + 255 = 257 or 2 + 20 = 22, or copy from a distance the output so far does not
    // cover.
    const std::vector<Case> cases = {
        {"flag count negative", with(b0, 0, {0xFF, 0xFF, 0xFF, 0xFF}), b1},
        {"flag count past the data", with(b0, 0, {0x40}), b1},
        {"no flag bytes for the block", with(b0, 0, {0}), b1},
        {"occupancy count past the data", with(b0, 6, {6}), b1},
        {"occupancy count negative", with(b0, 6, {0, 0, 0, 0x80}), b1},
        {"occupancy fill over 7", with(b0, 10, {8}), b1},
        {"bin0 cut short", cut(b0, 13), b1},
        {"bin0 without its header", cut(b0, 3), b1},
        {"bin1 missing", b0, std::nullopt},
        {"values missing", b0, Bytes()},
        {"values left over", b0, twoValues},
        {"symbol count past the data", b0, with(b1, 0, {9})},
        {"symbol count negative", b0, with(b1, 3, {0x80})},
        {"code length over 32", b0, with(b1, 6, {33})},
        {"escape length over 32", b0, with(b1, 4, {40})},
        {"value count past the data", b0, with(b1, 7, {2})},
        {"value fill over 7", b0, with(b1, 11, {9})},
        {"value bits lead to no node", b0, with(b1, 12, {0x01})},
        {"occupancy copy at distance 0", occupancyEntry({1, 256, 0, 62}), b1},
        {"occupancy copy before the start", occupancyEntry({1, 256, 2, 62}), b1},
        {"occupancy longer than the layer", occupancyEntry({1, 0, 256, 1, 255}), b1},
        {"occupancy shorter than the layer", occupancyEntry({1, 0, 256, 1, 20}), b1},
        {"occupancy raw bits cut", occupancyEntry({1, 0, 256, 1, 62}, 7), b1},
    };
    const int size[3] = {1, 1, 1};
    EXPECT_EQ(occupancyEntry({1, 0, 256, 1, 62}), b0);  // the hand-made stream is the real one
    for (const Case& c : cases) {
        EXPECT_THROW(readBack(size, "1.0", &c.bin0, c.bin1 ? &*c.bin1 : nullptr), zq::IO::Error) << c.what;
    }
    // The control: the unaltered pair must load, or the throws above would prove nothing.
    EXPECT_NO_THROW(readBack(size, "1.0", &b0, &b1));
}

TEST(VoxelCodecTest, OverSubscribedCodeLengthsAreRejected) {
    Grid g(1, 1, 1);
    g.set(0, 0, 0, 127, 5);
    const Entries ok = write(g);
    // Three symbols of one bit each.
    const Bytes bin1 = {2, 0, 0, 0, 1, 5, 1, 6, 1, 1, 0, 0, 0, 7, 0};
    const int size[3] = {1, 1, 1};
    EXPECT_THROW(readBack(size, "1.0", &ok.bin0, &bin1), zq::IO::Error);
    // With escape length 0 there remain two one-bit codes, which fill the code space exactly: 1/2
    // + 1/2 = 1. The rejected table adds up to 3/2.
    const Bytes fine = {2, 0, 0, 0, 0, 5, 1, 6, 1, 1, 0, 0, 0, 7, 0};
    EXPECT_NO_THROW(readBack(size, "1.0", &ok.bin0, &fine));
}

TEST(VoxelCodecTest, LayerSizesOutsideTheLimitsAreConvertErrors) {
    // Both entries are absent here, so the error has to come from the size itself. 512 x 512 x 512
    // passes the edge limit and fails on volume; 512 x 512 x 27 below equals 192 cubed and just
    // fits.
    const int bad[][3] = {{0, 1, 1}, {-1, 5, 5}, {513, 1, 1}, {192, 192, 193}, {512, 512, 512}};
    for (const auto& s : bad) {
        EXPECT_FALSE(isStorableLayerSize(s));
        EXPECT_THROW(readBack(s, "1.0", nullptr, nullptr), zq::IO::Error) << s[0] << "," << s[1] << "," << s[2];
    }
    const int good[][3] = {{1, 1, 1}, {512, 512, 27}, {192, 192, 192}};
    for (const auto& s : good) EXPECT_TRUE(isStorableLayerSize(s));
}

TEST(VoxelCodecTest, WrongEntryKindsAreConvertErrors) {
    zq::IO::Reader r;
    setBytes(r, "[model]\n (bin0)text\n {bin1}0,\n");
    r.parse();
    const zq::IO::Node* m = r.root().child("model");
    Grid g(1, 1, 1);
    const int size[3] = {4, 4, 4};
    EXPECT_THROW(readLayerEntries(g.state, g.color, size, "1.0", m->child("bin0"), m->child("bin1")), zq::IO::Error);
    // For an unknown version nothing is decoded, whatever the entries hold.
    EXPECT_NO_THROW(readLayerEntries(g.state, g.color, size, "9.9", m->child("bin0"), m->child("bin1")));
    // The arrays still take the requested 4 x 4 x 4 size although nothing was decoded.
    EXPECT_EQ(g.state.count(), 64);
}

TEST(VoxelCodecTest, MutatedAndTruncatedEntriesNeverCrash) {
    std::mt19937 rng(5);
    const Grid g = randomGrid(rng, 24, 17, 20, 40);
    const Entries ok = write(g);
    ASSERT_EQ(ok.result, LayerEncode::Stored);
    int failures = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes b0 = ok.bin0, b1 = ok.bin1;
        // Odd rounds damage bin0, even rounds bin1, starting again from the good bytes.
        Bytes& target = round % 2 ? b0 : b1;
        const int edits = 1 + int(rng() % 3);
        for (int k = 0; k < edits; ++k) target[rng() % target.size()] = (unsigned char)(rng() % 256);
        if (round % 7 == 0) target.resize(rng() % target.size());
        try {
            // A fifth of the rounds read the newer layout under the old version name, which shifts
            // the fields. An exception of another type escapes the catch and fails the test.
            readBack(g.size, round % 5 == 0 ? "0.1" : "1.0", &b0, &b1);
        } catch (const zq::IO::Error& e) {
            EXPECT_STREQ(e.what(), "zqio:convert error\n");
            ++failures;
        }
    }
    // Some edits still decode, so not each round must fail. The lower bound shows that the damage
    // does reach the reader's checks.
    EXPECT_GT(failures, 1000);
}

TEST(VoxelCodecTest, SignedCharGridsCodeTheSame) {
    std::mt19937 rng(8);
    const Grid g = randomGrid(rng, 20, 13, 9, 30);
    // char and signed char are distinct types even where they have the same range, so this runs
    // the codec on the other element type. Both are one byte wide, which makes the memcpy valid.
    Mem3<signed char> state;
    state.resize(3, g.size, nullptr);
    std::memcpy(state.data, g.state.data, size_t(g.state.count()));
    Mem1<unsigned char> b0, b1;
    ASSERT_EQ(writeLayerEntries(state, g.color, b0, b1), LayerEncode::Stored);
    const Entries e = write(g);
    EXPECT_EQ(bytes(b0), e.bin0);
    EXPECT_EQ(bytes(b1), e.bin1);

    const std::string_view p0(reinterpret_cast<const char*>(b0.data), size_t(b0.count()));
    const std::string_view p1(reinterpret_cast<const char*>(b1.data), size_t(b1.count()));
    Mem3<signed char> backState;
    Mem3<short> backColor;
    // Reads the payloads directly, without a container, and must agree with the route through
    // readBack().
    readLayerPayloads(backState, backColor, g.size, "1.0", &p0, &p1);
    const Grid back = readBack(g.size, "1.0", &e.bin0, &e.bin1);
    EXPECT_EQ(0, std::memcmp(backState.data, back.state.data, size_t(back.state.count())));
    EXPECT_EQ(0, std::memcmp(backColor.data, back.color.data, 2 * size_t(back.color.count())));
}
