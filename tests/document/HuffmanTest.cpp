/*
 * Checks Huffman coding from code tables to packed bytes and back. Tables are built from code
 * lengths or from symbol counts and compared as strings of 0 and 1. Two paths run over the same
 * streams: hmEncode and hmDecode hold one bit per array element, while hmEncodePacked and
 * HuffmanDecoder work on packed bytes. One symbol value is an escape followed by two raw fields;
 * hmDecode reads these itself, but a caller of HuffmanDecoder must take them from the BitReader.
 * The random generators have fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "document/BitPacker.h"
#include "document/BitReader.h"
#include "document/BitWriter.h"
#include "document/Huffman.h"
#include "document/HuffmanDecoder.h"
#include "document/IOError.h"
#include "document/Lz77.h"

using zq::HmTable;
using zq::Mem1;

namespace {

Mem1<int> ints(const std::vector<int>& v) { return Mem1<int>(int(v.size()), v.data()); }

// Renders each symbol's code as text, first bit leftmost; a symbol without a code gives an empty
// string, so positions still match symbol numbers.
std::vector<std::string> codes(const HmTable& t) {
    std::vector<std::string> out;
    for (int i = 0; i < t.count(); ++i) {
        std::string c;
        for (int b = 0; b < t.data[i].count(); ++b) c += t.data[i].data[b] ? '1' : '0';
        out.push_back(c);
    }
    return out;
}

std::vector<int> vec(const Mem1<int>& m) { return std::vector<int>(m.data, m.data + m.count()); }

}  // namespace

TEST(HuffmanTest, CanonicalCodesFromLengths) {
    EXPECT_EQ(codes(zq::hmMakeTableFromLens(ints({2, 1, 3, 3}))), (std::vector<std::string>{"10", "0", "110", "111"}));
    // Shorter codes come first and equal lengths go in symbol order: symbols 2 and 4 take 00 and
    // 01, then 0 and 3 take 100 and 101.
    EXPECT_EQ(codes(zq::hmMakeTableFromLens(ints({3, 0, 2, 3, 2}))), (std::vector<std::string>{"100", "", "00", "101", "01"}));
    EXPECT_EQ(codes(zq::hmMakeTableFromLens(ints({0, 0}))), (std::vector<std::string>{"", ""}));
}

TEST(HuffmanTest, LengthsFromCountsFollowTheMergeOrder) {
    // Counts that are all zero give a table with no entries, unlike all-zero lengths, which keep
    // one empty code per symbol.
    EXPECT_EQ(zq::hmMakeTableFromCnts(ints({0, 0, 0})).count(), 0);
    EXPECT_EQ(zq::hmMakeTableFromCnts(Mem1<int>()).count(), 0);
    // A lone used symbol still gets a one-bit code, so each occurrence leaves a bit to decode.
    EXPECT_EQ(codes(zq::hmMakeTableFromCnts(ints({0, 4, 0}))), (std::vector<std::string>{"", "0", ""}));
    // Ties go to the first smallest entry and merged nodes join at the end:
    // 1,1,1,1 merges (0,1) then (2,3) then the two: all length 2.
    EXPECT_EQ(codes(zq::hmMakeTableFromCnts(ints({1, 1, 1, 1}))), (std::vector<std::string>{"00", "01", "10", "11"}));
    // 1,1,1: the first two merge, so the last symbol gets the short code.
    EXPECT_EQ(codes(zq::hmMakeTableFromCnts(ints({1, 1, 1}))), (std::vector<std::string>{"10", "11", "0"}));
    // 3,1,1,2: (1,2) = 2 is appended; then 3 (2, first of the equals) and the merged node.
    EXPECT_EQ(codes(zq::hmMakeTableFromCnts(ints({3, 1, 1, 2}))), (std::vector<std::string>{"0", "110", "111", "10"}));
    // Fibonacci-like counts give one longer code per step.
    EXPECT_EQ(codes(zq::hmMakeTableFromCnts(ints({1, 1, 2, 3, 5}))),
              (std::vector<std::string>{"1110", "1111", "110", "10", "0"}));
}

TEST(HuffmanTest, EncodeWritesRawFieldsLeastSignificantFirst) {
    const HmTable t = zq::hmMakeTableFromLens(ints({1, 0, 1}));  // 0 -> "0", 2 -> "1"
    // Symbol 2 is the escape: after its code, 5 goes out in 4 bits as 1,0,1,0 and 3 in 3 bits as
    // 1,1,0.
    const Mem1<unsigned char> bits = zq::hmEncode(t, ints({0, 2, 5, 3}), 2, 4, 3);
    const std::vector<unsigned char> got(bits.data, bits.data + bits.count());
    EXPECT_EQ(got, (std::vector<unsigned char>{0, 1, 1, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(vec(zq::hmDecode(t, bits, 2, 4, 3)), (std::vector<int>{0, 2, 5, 3}));
}

TEST(HuffmanTest, DecodeOfEncodeReturnsTheLz77Stream) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<int> s;
        const int alphabet = 1 + int(rng() % 256);
        while (s.size() < 3000) {
            const int v = int(rng() % unsigned(alphabet));
            // Runs of 1 to 20 equal values give the LZ77 stage repeats to find.
            s.insert(s.end(), size_t(1 + rng() % 20), v);
        }
        const Mem1<int> syms = zq::lzEncode(ints(s), 256, 255, 4, 255);
        const HmTable t = zq::hmMakeTableFromCnts(zq::countSymbols(syms, 256));
        const Mem1<unsigned char> bits = zq::hmEncode(t, syms, 256, 8, 8);
        EXPECT_EQ(vec(zq::hmDecode(t, bits, 256, 8, 8)), vec(syms));

        // The packed one-pass encoder and the table decoder give the same.
        Mem1<unsigned char> packed;
        zq::BitWriter w(packed);
        ASSERT_TRUE(zq::hmEncodePacked(t, syms.data, syms.count(), 256, 8, 8, w));
        // finish() counts bits, not bytes, so it compares directly with the one-element-per-bit
        // array.
        EXPECT_EQ(w.finish(), bits.count());
        const Mem1<unsigned char> ref = zq::packBits(bits);
        ASSERT_EQ(packed.count(), ref.count());
        EXPECT_EQ(0, std::memcmp(packed.data, ref.data, size_t(ref.count())));

        zq::HuffmanDecoder dec(t);
        // The bit count is passed as well as the byte count, so padding in the last byte is not
        // decoded as symbols.
        zq::BitReader in(packed.data, packed.count(), bits.count());
        std::vector<int> back;
        for (int v; (v = dec.next(in)) >= 0;) {
            back.push_back(v);
            // The two raw bytes must be consumed here, or the next call would read them as codes.
            if (v == 256) {
                back.push_back(int(in.get(8)));
                back.push_back(int(in.get(8)));
            }
        }
        EXPECT_EQ(back, vec(syms));
    }
}

TEST(HuffmanTest, TableDecoderHandlesCodesLongerThanItsLookup) {
    // Fibonacci counts give codes of 1 to 23 bits.
    std::vector<int> counts = {1, 1};
    while (counts.size() < 24) counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
    const HmTable t = zq::hmMakeTableFromCnts(ints(counts));
    EXPECT_EQ(zq::hmMaxLength(t), 23);
    std::mt19937 rng(11);
    std::vector<int> s;
    // Symbols are drawn evenly, not by their counts, so the longest codes turn up about as often
    // as the short ones.
    for (int i = 0; i < 5000; ++i) s.push_back(int(rng() % 24));
    Mem1<unsigned char> packed;
    zq::BitWriter w(packed);
    // 99 is no symbol of this stream, so no raw fields occur and the decoding loop needs no escape
    // case.
    ASSERT_TRUE(zq::hmEncodePacked(t, s.data(), int(s.size()), 99, 8, 8, w));
    const int64_t n = w.finish();
    zq::HuffmanDecoder dec(t);
    zq::BitReader in(packed.data, packed.count(), n);
    std::vector<int> back;
    for (int v; (v = dec.next(in)) >= 0;) back.push_back(v);
    EXPECT_EQ(back, s);
}

TEST(HuffmanTest, MalformedBitsAreConvertErrors) {
    const HmTable one = zq::hmMakeTableFromCnts(ints({0, 3}));  // symbol 1 -> "0"
    auto bitsOf = [](std::vector<unsigned char> b) { return Mem1<unsigned char>(int(b.size()), b.data()); };
    EXPECT_THROW(zq::hmDecode(one, bitsOf({0, 1}), 2, 8, 8), zq::IO::Error);  // path to no node
    const HmTable esc = zq::hmMakeTableFromLens(ints({1, 0, 1}));
    // The first 1 is the escape, which needs 4 + 4 raw bits, but only three bits follow.
    EXPECT_THROW(zq::hmDecode(esc, bitsOf({1, 1, 0, 1}), 2, 4, 4), zq::IO::Error);  // raw bits run out
    // Bits that end inside a code are dropped.
    const HmTable two = zq::hmMakeTableFromLens(ints({2, 2, 1}));
    // Symbol 2 has code 0; the 1 after it only begins 10 or 11.
    EXPECT_EQ(vec(zq::hmDecode(two, bitsOf({0, 1}), 9, 8, 8)), (std::vector<int>{2}));
    EXPECT_EQ(vec(zq::hmDecode(two, bitsOf({1}), 9, 8, 8)), (std::vector<int>{}));

    zq::HuffmanDecoder dec(one);
    const unsigned char byte = 0x02;  // bits 0, 1
    zq::BitReader in(&byte, 1, 2);
    EXPECT_EQ(dec.next(in), 1);
    EXPECT_THROW(dec.next(in), zq::IO::Error);
}

TEST(HuffmanTest, PackBitsLowBitFirst) {
    // The first bit lands in bit 0 of byte 0 and the ninth in bit 0 of byte 1, hence 0x01 twice.
    const std::vector<unsigned char> bits = {1, 0, 0, 0, 0, 0, 0, 0, 1};
    const Mem1<unsigned char> packed = zq::packBits(Mem1<unsigned char>(9, bits.data()));
    ASSERT_EQ(packed.count(), 2);
    EXPECT_EQ(packed.data[0], 0x01);
    EXPECT_EQ(packed.data[1], 0x01);
    const Mem1<unsigned char> back = zq::unpackBits(packed, 9);
    EXPECT_EQ(std::vector<unsigned char>(back.data, back.data + 9), bits);
    // Two bytes hold 16 bits, so asking for 17 must fail.
    EXPECT_THROW(zq::unpackBits(packed, 17), zq::IO::Error);
    EXPECT_THROW(zq::unpackBits(packed, -1), zq::IO::Error);
}
