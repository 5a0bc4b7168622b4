// Heap room in huge pages: while a room lives, the heap's next blocks of its
// size take the advised stretches, which the system marks for huge pages;
// when it ends the advice is withdrawn. Sizes with no whole 2 MB page, and
// sizes the heap maps apart, get none. (Sanitizer builds advise nothing;
// scripts/test.sh runs this program again in a plain build.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zq/BlockAllocator.h"
#include "zq/HugeHeapRoom.h"

using zq::HugeHeapRoom;

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

// The VmFlags line of the mapping that holds p (/proc/self/smaps).
std::string flagsAt(const void* p) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = uintptr_t(p) >= from && uintptr_t(p) < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line + " ";
        }
    }
    return "";
}

// Whether [p, p + n) lies within the blocks, taken as one where they lie
// end to end but for the heap's records between them.
bool within(const void* p, size_t n, std::vector<std::pair<uintptr_t, uintptr_t>> blocks) {
    std::sort(blocks.begin(), blocks.end());
    uintptr_t from = 0, to = 0;
    for (const auto& [a, b] : blocks) {
        if (to != 0 && a - to <= 64) {
            to = b;
        } else {
            if (uintptr_t(p) >= from && uintptr_t(p) + n <= to) return true;
            from = a;
            to = b;
        }
    }
    return uintptr_t(p) >= from && uintptr_t(p) + n <= to;
}

TEST(HugeHeapRoomTest, TheNextBlocksOfItsSizeTakeTheAdvisedRoom) {
    constexpr size_t kBytes = size_t(8) << 20;
    std::vector<std::pair<void*, size_t>> advised;
    std::vector<std::pair<uintptr_t, uintptr_t>> taken;
    // Nothing else is allocated between the room and the blocks: a small
    // block cut from the room's front would move them off its start.
    taken.reserve(2);
    {
        const HugeHeapRoom room(kBytes, 2);
        if (!HugeHeapRoom::available()) {
            EXPECT_TRUE(room.advised().empty());
            GTEST_SKIP() << "no huge pages on advice here (or a sanitizer build)";
        }
        for (int i = 0; i < 2; ++i) {
            void* p = std::malloc(kBytes);
            ASSERT_NE(p, nullptr);
            taken.emplace_back(uintptr_t(p), uintptr_t(p) + kBytes);
        }
        advised = room.advised();
        ASSERT_FALSE(advised.empty());
        size_t total = 0;
        for (const auto& [p, n] : advised) {
            EXPECT_EQ(uintptr_t(p) % kHugePage, 0u);
            EXPECT_EQ(n % kHugePage, 0u);
            EXPECT_TRUE(within(p, n, taken)) << p;
            EXPECT_NE(flagsAt(p).find(" hg "), std::string::npos) << flagsAt(p);
            total += n;
        }
        // Two blocks end to end hold at least 14 MB of whole 2 MB pages.
        EXPECT_GE(total, size_t(14) << 20);
    }
    for (const auto& [p, n] : advised) {
        const std::string flags = flagsAt(p);
        EXPECT_EQ(flags.find(" hg "), std::string::npos) << flags;
        EXPECT_NE(flags.find(" nh "), std::string::npos) << flags;
    }
    for (const auto& [a, b] : taken) std::free(reinterpret_cast<void*>(a));
}

TEST(HugeHeapRoomTest, SizesWithoutAWholePageOrMappedApartGetNoAdvice) {
    struct Case {
        size_t bytes;
        int count;
    };
    const Case cases[] = {
        {size_t(256) << 10, 4},                   // 1 MB in all
        {zq::BlockAllocator::kHeapMapBytes, 1},   // the heap maps it apart
        {zq::BlockAllocator::kHeapMapBytes + 1, 2},
        {size_t(4) << 20, 0},
    };
    for (const Case& c : cases) {
        const HugeHeapRoom room(c.bytes, c.count);
        EXPECT_TRUE(room.advised().empty()) << c.bytes << " x " << c.count;
    }
}

}  // namespace
