/*
 * Checks number and text formatting against independent references: literal strings, snprintf for
 * doubles and std::to_string for ints. Each number goes through both the writer into a caller's
 * buffer and the string appender. The fixed random seed makes a failing value repeatable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zq/Format.h"

namespace {

TEST(FormatTest, FormatsTextOfAnyLength) {
    EXPECT_EQ(zq::textf("%d %s %lf", 3, "x", -0.0), "3 x -0.000000");
    EXPECT_EQ(zq::textf("%s", ""), "");
    const std::string long_(100000, 'a');
    std::string out = "<";
    zq::appendf(out, "%s|%s", long_.c_str(), long_.c_str());
    EXPECT_EQ(out, "<" + long_ + "|" + long_);
}

// The hand-made number texts are printf's, character for character: ties
// at the sixth decimal (multiples of 1/128), signed zeros, large and tiny
// values, infinities, NaNs and any float bit pattern.
TEST(FormatTest, NumbersAreWrittenAsPrintfWritesThem) {
    std::vector<double> values = {0.0, -0.0, 0.5, -2.5, 1e-7, 5e-7, -5e-7, 1e300, -1e300, 3.4028234663852886e38,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    // 1/128 is exactly 0.0078125, halfway between two six-decimal texts; printf gives the even
    // 0.007812 under default rounding.
    for (int k = -3000; k <= 3000; ++k) values.push_back(k / 128.0);
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        values.push_back(double(f));
    }
    for (double v : values) {
        // -1e300 needs 310 chars: sign, 301 digits, point, six decimals and the terminator.
        char want[400];
        std::snprintf(want, sizeof want, "%lf", v);
        char got[zq::kNumberChars];
        // putFixed's result bounds the string, so the comparison needs no terminator in got.
        ASSERT_EQ(std::string(got, zq::putFixed(got, v)), want) << want;
        std::string appended = "x";
        zq::appendFixed(appended, v);
        ASSERT_EQ(appended, std::string("x") + want);
    }
    // INT_MIN is spelled as a difference because 2147483648 does not fit an int, and the list
    // needs one type.
    for (int v : {0, 1, -1, 42, 2147483647, -2147483647 - 1, 1000000}) {
        char got[zq::kNumberChars];
        EXPECT_EQ(std::string(got, zq::putInt(got, v)), std::to_string(v));
        std::string appended;
        zq::appendInt(appended, v);
        EXPECT_EQ(appended, std::to_string(v));
    }
}

}  // namespace
