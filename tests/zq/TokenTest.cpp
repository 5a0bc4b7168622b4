/*
 * Checks how getToken copies one token of a delimited string, chosen by index, into a caller's
 * buffer. A run of delimiters counts as one, as with strtok, so no token is empty. The tests also
 * pin what must stay untouched: the source, the buffer when there is no such token, and a strtok
 * scan the caller has under way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zq/Token.h"

namespace {

struct Case {
    const char* src;
    // Counts from 0 at the front and from -1 at the back: in "..a..b.." -1 is b and -2 is a.
    int index;
    const char* delims;
    const char* token;  // null: no such token
};

TEST(TokenTest, PicksTokensLikeStrtok) {
    const Case cases[] = {
        {"dir/name.ext", -1, ".", "ext"},
        {"dir/name.ext", 0, "/", "dir"},
        {"dir/name.ext", -1, "/\\", "name.ext"},
        {"dir/name.ext", 5, ".", nullptr},
        {"C:\\work\\robot", -1, "\\/", "robot"},
        {"a..b", 1, ".", "b"},
        {"..a..b..", 0, ".", "a"},
        {"..a..b..", -1, ".", "b"},
        {"..a..b..", -2, ".", "a"},
        {"...", 0, ".", nullptr},
        {"...", -1, ".", nullptr},
        {"", 0, ".", nullptr},
        {"", -1, ".", nullptr},
        {"a.b", -3, ".", nullptr},
        {"a.b", -2, ".", "a"},
        {"noDot", -1, ".", "noDot"},
        {"model.", -1, ".", "model"},
        {"zvr, ply\tdae", 2, " ,\t\n\r", "dae"},
        {"a.b", 0, "", "a.b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " @ " + std::to_string(c.index) + " [" + c.delims + "]");
        char dst[64];
        // This marker shows whether a lookup without a result wrote to dst.
        std::strcpy(dst, "untouched");
        const std::string before = c.src;
        char* r = zq::getToken(dst, c.src, c.index, c.delims);
        EXPECT_EQ(before, c.src);
        if (c.token) {
            EXPECT_EQ(r, dst);
            EXPECT_STREQ(dst, c.token);
        } else {
            EXPECT_EQ(r, nullptr);
            EXPECT_STREQ(dst, "untouched");
        }
    }
}

TEST(TokenTest, LeavesCallersStrtokAlone) {
    char text[] = "x y z";
    char* t = std::strtok(text, " ");
    ASSERT_STREQ(t, "x");
    char dst[16];
    // Runs while the outer scan stands after x; if getToken moved strtok's hidden position, the
    // next call would not give y.
    ASSERT_NE(zq::getToken(dst, "p q r", 1, " "), nullptr);
    EXPECT_STREQ(std::strtok(nullptr, " "), "y");
}

TEST(TokenTest, NullArgumentsGiveNoToken) {
    char dst[8] = "keep";
    EXPECT_EQ(zq::getToken(dst, nullptr, 0, "."), nullptr);
    EXPECT_EQ(zq::getToken(dst, "a.b", 0, nullptr), nullptr);
    EXPECT_STREQ(dst, "keep");
}

}  // namespace
