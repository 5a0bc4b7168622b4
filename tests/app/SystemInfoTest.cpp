#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/SystemInfo.h"

namespace fs = std::filesystem;

namespace {

TEST(SystemInfoTest, CurrentDirectoryFollowsChdir) {
    const std::string start = currentDirectory();
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(fs::path(start), fs::current_path());

    // A directory deeper than the 512 bytes the first buffer holds.
    fs::path deep = fs::temp_directory_path() / ("zevra-cwd-" + std::to_string(getpid()));
    const fs::path root = deep;
    while (deep.string().size() < 1200) deep /= std::string(60, 'd');
    fs::create_directories(deep);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    EXPECT_EQ(currentDirectory(), deep.string());
    ASSERT_EQ(chdir(start.c_str()), 0);
    fs::remove_all(root);
    EXPECT_EQ(currentDirectory(), start);
}

TEST(SystemInfoTest, StatusTextGivesResidentAnonymousMemory) {
    const struct {
        const char* text;
        long long bytes;
    } cases[] = {
        {"Name:\tx\nVmRSS:\t   9000 kB\nRssAnon:\t    2048 kB\nRssFile:\t 7000 kB\n", 2048LL * 1024},
        {"Name:\tx\nVmRSS:\t   9000 kB\n", 9000LL * 1024},  // older kernels
        {"Name:\tx\n", -1},
        {"RssAnonX:\t 5 kB\nRssAnon:\tbad kB\n", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(parseStatusMemory(c.text), c.bytes) << c.text;
}

TEST(SystemInfoTest, MemoryFigureIsPositiveAndGrowsWithUse) {
    const long long before = privateMemoryBytes();
    ASSERT_GT(before, 0);
    // The MB figure is the bytes in millions, read between two readings of
    // the bytes (the process's memory may move across a million between reads).
    const long long below = privateMemoryBytes();
    const int mb = privateMemoryMB();
    const long long above = privateMemoryBytes();
    EXPECT_GE(mb, int(std::min(below, above) / 1000 / 1000));
    EXPECT_LE(mb, int(std::max(below, above) / 1000 / 1000));
    // 64 MB touched page by page shows up in the figure.
    std::vector<char> block(64 << 20);
    for (size_t i = 0; i < block.size(); i += 4096) block[i] = char(i);
    EXPECT_GT(privateMemoryBytes(), before + (48LL << 20));
}

}  // namespace
