/*
 * Tests LZ77 encoding, decoding and symbol counting on streams in which a literal stands for
 * itself and a copy is the triple escape, distance, length. Generated inputs go through a slow
 * exhaustive encoder, whose output is the expected stream for the encoder under test and then the
 * input of the decoder, which must return the original symbols. Small hand-written streams pin
 * down overlapping copies, rejected input and counting. The escape must differ from every literal,
 * or a stream would be ambiguous.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "document/IOError.h"
#include "document/Lz77.h"

using zq::Mem1;

namespace {

template <class T>
Mem1<T> list(const std::vector<T>& v) {
    return Mem1<T>(int(v.size()), v.data());
}

// Copies the elements out, so the result outlives a temporary Mem1 and gtest can compare and print
// it.
template <class T>
std::vector<T> vec(const Mem1<T>& m) {
    return std::vector<T>(m.data, m.data + m.count());
}

// The window scan exactly as the file format defines the choice of copies:
// every start, farthest first, extended to at most limit + 1 symbols.
std::vector<int> referenceEncode(const std::vector<int>& s, int E, int W, int M, int X) {
    std::vector<int> out;
    const int n = int(s.size());
    if (n == 0) return out;
    // The first symbol has nothing before it to copy, so it is a literal.
    out.push_back(s[0]);
    int pos = 1;
    while (pos < n) {
        // Starting B at M - 1 makes the first accepted match at least M long; D stays 0 when there
        // is none.
        int D = 0, B = M - 1;
        // Keeps pos + L at or below n - 1. The match may run past pos into the symbols it
        // produces, which is how a run becomes a copy at distance 1.
        const int limit = std::min(X, n - pos - 1);
        for (int j = std::max(pos - W, 0); j < pos; ++j) {
            if (s[j] != s[pos]) continue;
            int L = 1;
            while (L <= limit && s[j + L] == s[pos + L]) ++L;
            if (L > B) {
                D = pos - j;
                // Storing the capped length decides ties: up to X symbols, an equal later match
                // loses and the farthest stays; at X + 1, each later match still exceeds B, so the
                // nearest wins.
                B = std::min(L, X);
            }
        }
        if (D == 0) {
            out.push_back(s[pos]);
            ++pos;
        } else {
            out.insert(out.end(), {E, D, B});
            pos += B;
        }
    }
    return out;
}

// Inputs that exercise runs, periods, near-misses and random noise.
std::vector<int> sample(std::mt19937& rng, int n, int alphabet) {
    std::vector<int> s;
    std::uniform_int_distribution<int> kind(0, 3), sym(0, alphabet - 1), len(1, 600);
    while (int(s.size()) < n) {
        const int k = kind(rng), L = len(rng);
        if (k == 0) {
            s.insert(s.end(), size_t(L), sym(rng));  // a run
        } else if (k == 1 && !s.empty()) {
            // Distances reach 300, beyond the 255 window of some parameter sets, so some repeats
            // lie out of the encoder's reach.
            const int d = 1 + int(rng() % std::min<size_t>(s.size(), 300));
            for (int t = 0; t < L; ++t) s.push_back(s[s.size() - size_t(d)]);  // a repeat
        } else if (k == 2) {
            const int p = 1 + int(rng() % 5);
            for (int t = 0; t < L; ++t) s.push_back(t % p == 0 ? sym(rng) % 2 : 1);  // a near-period
        } else {
            for (int t = 0; t < L % 40; ++t) s.push_back(sym(rng));
        }
    }
    // The last piece may overshoot n.
    s.resize(size_t(n));
    return s;
}

}  // namespace

TEST(Lz77Test, WorkedExamples) {
    const Mem1<unsigned char> tens = list(std::vector<unsigned char>(10, 97));
    // At position 1, nine symbols remain and all match at distance 1, giving length 9.
    EXPECT_EQ(vec(zq::lzEncode(tens, 256, 255, 4, 255)), (std::vector<int>{97, 256, 1, 9}));

    std::vector<unsigned char> occ(64, 0);
    occ[0] = 1;
    EXPECT_EQ(vec(zq::lzEncode(list(occ), 256, 255, 4, 255)), (std::vector<int>{1, 0, 256, 1, 62}));

    // Three equal symbols after the first are shorter than a copy.
    EXPECT_EQ(vec(zq::lzEncode(list(std::vector<int>{5, 5, 5, 5}), 256, 255, 4, 255)), (std::vector<int>{5, 5, 5, 5}));
    EXPECT_TRUE(vec(zq::lzEncode(Mem1<int>(), 256, 255, 4, 255)).empty());
}

TEST(Lz77Test, TieBreaksFollowTheWindowScan) {
    // Farthest of equal matches: "abcd" appears at distances 8 and 4.
    const std::vector<int> s = {1, 2, 3, 4, 9, 9, 9, 9, 1, 2, 3, 4, 7, 1, 2, 3, 4, 8};
    // At position 13, starts 0 and 8 both match four symbols; the farther one stays, giving
    // distance 13.
    EXPECT_EQ(vec(zq::lzEncode(list(s), 256, 255, 4, 255)), referenceEncode(s, 256, 255, 4, 255));
    // A run longer than the cap: the nearest run reaching X + 1 wins.
    std::vector<int> run(40, 3);
    const std::vector<int> expected = referenceEncode(run, 256, 255, 4, 5);
    EXPECT_EQ(vec(zq::lzEncode(list(run), 256, 255, 4, 5)), expected);
    EXPECT_EQ(expected[1], 256);
    EXPECT_EQ(expected[2], 1);
    EXPECT_EQ(expected[3], 5);
}

TEST(Lz77Test, MatchesTheWindowScanOnVariedInputs) {
    std::mt19937 rng(12345);
    struct Params {
        int W, M, X;
    };
    const Params params[] = {{255, 4, 255}, {255, 4, 9}, {16, 4, 255}, {255, 2, 255}, {40, 1, 7}, {255, 6, 300}};
    for (int round = 0; round < 30; ++round) {
        const int alphabets[] = {2, 5, 256, 70000};
        const int alphabet = alphabets[round % 4];
        const std::vector<int> s = sample(rng, 200 + int(rng() % 3000), alphabet);
        // For 70000 symbols the largest literal is 69999, so 70000 is free as the escape.
        const int E = alphabet <= 256 ? 256 : alphabet;  // never a literal
        for (const Params& p : params) {
            const std::vector<int> ref = referenceEncode(s, E, p.W, p.M, p.X);
            ASSERT_EQ(vec(zq::lzEncode(list(s), E, p.W, p.M, p.X)), ref) << round << " W" << p.W << " M" << p.M << " X" << p.X;
            // Symbols up to 255 fit in bytes, so the byte input must give the same stream as the
            // int input.
            if (p.X <= 255 && alphabet <= 256) {
                std::vector<unsigned char> b(s.begin(), s.end());
                ASSERT_EQ(vec(zq::lzEncode(list(b), E, p.W, p.M, p.X)), ref) << round;
            }
            ASSERT_EQ(vec(zq::lzDecode(list(ref), E)), s) << round;
        }
    }
}

TEST(Lz77Test, DecodeRepeatsWhatItJustWrote) {
    EXPECT_EQ(vec(zq::lzDecode(list(std::vector<int>{7, 256, 1, 5}), 256)), (std::vector<int>(6, 7)));
    // Only two symbols exist when five are copied from distance 2, so the copy reads its own
    // output.
    EXPECT_EQ(vec(zq::lzDecode(list(std::vector<int>{1, 2, 255, 2, 5}), 255)), (std::vector<int>{1, 2, 1, 2, 1, 2, 1}));
}

TEST(Lz77Test, MalformedStreamsAreConvertErrors) {
    const std::vector<std::vector<int>> cases = {
        {1, 256, 0, 4},    // distance 0
        {1, 256, 2, 4},    // before the start
        {256, 1, 4},       // a copy with nothing before it
        {1, 256, 1},       // escape without a length
        {1, 256},          // escape alone
        {1, 256, 1, -3},   // negative length
        {1, 256, 1, 200},  // longer than the limit of 100
    };
    for (const auto& c : cases) {
        EXPECT_THROW(zq::lzDecode(list(c), 256, 100), zq::IO::Error) << testing::PrintToString(c);
    }
    // The limit covers literals too: three exceed a limit of 2.
    EXPECT_THROW(zq::lzDecode(list(std::vector<int>{1, 2, 3}), 256, 2), zq::IO::Error);
}

TEST(Lz77Test, CountSymbolsSkipsCopyFields) {
    const auto counts = vec(zq::countSymbols(list(std::vector<int>{3, 256, 3, 9, 3, 0}), 256));
    // One counter per value from 0 to the escape, 256.
    ASSERT_EQ(counts.size(), 257u);
    // Symbol 3 occurs three times, but once as a distance, which is not counted.
    EXPECT_EQ(counts[3], 2);
    EXPECT_EQ(counts[256], 1);
    EXPECT_EQ(counts[9], 0);
    EXPECT_EQ(counts[0], 1);
}
