#include <gtest/gtest.h>

#include <string>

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

}  // namespace
