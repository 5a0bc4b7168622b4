#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zq/Encoding.h"

namespace {

TEST(EncodingTest, SystemCodePageIsUtf8SoPathsAreCopiedUnchanged) {
    for (const std::string& s : {std::string(""), std::string("/home/u/model.zvr"), std::string("/d/\xC3\xA9t\xC3\xA9.zvr"),
                                std::string("/d/bad\xFF\xC3.zvr")}) {
        EXPECT_EQ(utf8ToAnsi(s), s);
        EXPECT_EQ(ansiToUtf8(s), s);
    }
}

TEST(EncodingTest, Utf16RoundTripsOfWellFormedText) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"model", u"model"},
        {"\xC3\xA9", u"\u00E9"},                                     // é
        {"\xE5\x8F\xB3\xE8\xB6\xB3", u"\u53F3\u8DB3"},               // 右足
        {"\xEF\xBC\xA9\xEF\xBC\xAB", u"\uFF29\uFF2B"},               // full-width IK
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},                       // U+1F600, a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},                       // U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
        EXPECT_EQ(utf16ToAnsi(ansiToUtf16(c.utf8)), c.utf8);
    }
}

TEST(EncodingTest, MalformedInputBecomesReplacementCharacters) {
    const std::u16string R = u"\uFFFD";
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"a\xFF" "b", u"a" + R + u"b"},                 // a byte that never starts a sequence
        {"\xC3", R},                                     // cut short at the end
        {"\xE5\x8F" "x", R + u"x"},                      // cut short before another character
        {"\xC0\xAF", R + R},                             // overlong '/'
        {"\xE0\x80\xAF", R + R + R},                     // overlong, three bytes
        {"\xED\xA0\x80", R + R + R},                     // an encoded surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},             // above U+10FFFF
        {"\x80\xBF", R + R},                             // stray continuation bytes
    };
    for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
    // Unpaired surrogates in UTF-16.
    EXPECT_EQ(utf16ToUtf8(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD");
    // What comes back is well-formed and survives a second round unchanged.
    const std::string fixed = utf16ToUtf8(utf8ToUtf16("x\xFF\xE5\x8F"));
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(fixed)), fixed);
}

TEST(EncodingTest, BufferFormWritesTerminatedResultsOfTheModes) {
    char buf[16];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(convertEncoding(buf, sizeof buf, "abc", kUtf8ToAnsi), 4);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(convertEncoding(buf, sizeof buf, "\xC3\xA9", kAnsiToUtf8), 3);
    EXPECT_STREQ(buf, "\xC3\xA9");

    // Mode 2 of an empty text: two zero bytes.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(convertEncoding(buf, sizeof buf, "", kAnsiToUtf16), 2);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[2], 'z');

    EXPECT_EQ(convertEncoding(buf, sizeof buf, "a\xC3\xA9", kAnsiToUtf16), 6);
    char16_t units[3];
    std::memcpy(units, buf, sizeof units);
    EXPECT_EQ(units[0], u'a');
    EXPECT_EQ(units[1], u'\u00E9');
    EXPECT_EQ(units[2], 0);

    // UTF-16 source, read from an odd address.
    alignas(2) char raw[1 + 8];
    const char16_t src[] = {u'\u53F3', u'x', 0};
    std::memcpy(raw + 1, src, sizeof src);
    EXPECT_EQ(convertEncoding(buf, sizeof buf, raw + 1, kUtf16ToAnsi), 5);
    EXPECT_STREQ(buf, "\xE5\x8F\xB3x");
}

TEST(EncodingTest, BufferFormNeverOverrunsOrCutsAPath) {
    // A guard past the destination catches any write beyond it.
    char buf[8 + 4];
    std::memset(buf, 'g', sizeof buf);
    EXPECT_EQ(convertEncoding(buf, 8, "1234567", kUtf8ToAnsi), 8);  // fits exactly
    EXPECT_STREQ(buf, "1234567");
    std::memset(buf, 'g', sizeof buf);
    EXPECT_EQ(convertEncoding(buf, 8, "12345678", kUtf8ToAnsi), 0);  // one byte too long
    EXPECT_EQ(buf[0], 0);
    for (int i = 8; i < 12; ++i) EXPECT_EQ(buf[i], 'g');

    std::memset(buf, 'g', sizeof buf);
    EXPECT_EQ(convertEncoding(buf, 8, "abcd", kAnsiToUtf16), 0);  // needs 10 bytes
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0);
    for (int i = 8; i < 12; ++i) EXPECT_EQ(buf[i], 'g');
    EXPECT_EQ(convertEncoding(buf, 10, "abcd", kAnsiToUtf16), 10);

    EXPECT_EQ(convertEncoding(buf, 0, "a", kUtf8ToAnsi), 0);
    std::memset(buf, 'g', sizeof buf);
    for (int mode : {-1, 4, 65001}) EXPECT_EQ(convertEncoding(buf, 8, "a", mode), 0) << mode;
    EXPECT_EQ(buf[0], 'g');  // an unknown mode writes nothing
    EXPECT_EQ(convertEncoding(buf, 8, nullptr, kUtf8ToAnsi), 0);
    EXPECT_EQ(buf[0], 0);
}

}  // namespace
