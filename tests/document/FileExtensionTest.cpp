#include <gtest/gtest.h>

#include <string>

#include "document/FileExtension.h"

TEST(FileExtensionTest, ComparesTheLastDotTokenWithEachWord) {
    struct Case {
        const char* path;
        const char* list;
        bool expected;
    };
    const Case cases[] = {
        {"model.zvr", "zvr", true},
        {"C:\\dir\\model.zvr", "zvr", true},
        {"zvr", "zvr", true},              // a path without a dot is its own token
        {"model.ZVR", "zvr", false},       // case-sensitive
        {"model.zvr.bak", "zvr", false},   // another extension follows
        {"model.zvr.", "zvr", true},       // a trailing dot adds no empty token
        {"model..zvr", "zvr", true},
        {"...", "zvr", false},             // no token at all
        {"", "zvr", false},
        {"a.vox", "zvr, vox", true},       // words split at blanks and commas
        {"a.vox", "\tzvr\r\nvox ", true},
        {"a.vo", "zvr,vox", false},
        {"dir.x/file", "x/file", true},    // only the text after the last dot counts
        {"a.zvr", nullptr, false},
        {nullptr, "zvr", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasExtension(c.path, c.list), c.expected) << (c.path ? c.path : "(null)") << " / " << (c.list ? c.list : "(null)");
}

TEST(FileExtensionTest, LongPathsAreNotCut) {
    const std::string path = std::string(2000, 'd') + ".zvr";
    EXPECT_TRUE(hasExtension(path.c_str(), "zvr"));
    const std::string ext(700, 'e');
    EXPECT_TRUE(hasExtension(("a." + ext).c_str(), ext.c_str()));
}
