// Heap readied for the allocations about to be made: an allocation right
// after finds its pages resident before it writes them, the blocks leave the
// heap as they found it, and sizes outside the range ready nothing.
// (Sanitizer builds ready nothing and skip; scripts/test.sh runs this program
// again in a plain build.)
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zq/BlockAllocator.h"
#include "zq/HeapPrefault.h"

using zq::HeapPrefault;

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kMB = size_t(1) << 20;

// How many of the pages under [p, p + bytes) are not resident.
size_t absentPages(const void* p, size_t bytes) {
    const uintptr_t low = uintptr_t(p) & ~(kPage - 1);
    const uintptr_t high = (uintptr_t(p) + bytes + kPage - 1) & ~(kPage - 1);
    std::vector<unsigned char> flags((high - low) / kPage);
    if (mincore(reinterpret_cast<void*>(low), high - low, flags.data()) != 0) return flags.size();
    size_t n = 0;
    for (unsigned char f : flags) n += (f & 1) == 0;
    return n;
}

}  // namespace

TEST(HeapPrefaultTest, TheNextAllocationsFindTheirPagesResident) {
    if (zq::BlockAllocator::kSanitizerHeap) GTEST_SKIP() << "sanitizer builds ready nothing";
    // The driver's pattern: one picture, then two planes of samples.
    const size_t sizes[] = {3 * kMB, 11 * kMB, 11 * kMB};
    const HeapPrefault::Range r = HeapPrefault::prepare(sizes[0] + sizes[1] + sizes[2] + 64 * 1024);
    ASSERT_GE(r.bytes, sizes[0] + sizes[1] + sizes[2]) << "the blocks lay in a row";
    for (size_t bytes : sizes) {
        void* p = std::malloc(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(static_cast<const char*>(p), r.data);
        EXPECT_LE(static_cast<const char*>(p) + bytes, r.data + r.bytes);
        EXPECT_EQ(absentPages(p, bytes), 0u) << "pages not written yet are resident";
        std::memset(p, 0x5a, bytes);
        // Kept: the next size comes after it.
    }
}

TEST(HeapPrefaultTest, SizesOutsideTheRangeAreClampedOrSkipped) {
    if (zq::BlockAllocator::kSanitizerHeap) GTEST_SKIP() << "sanitizer builds ready nothing";
    struct Case {
        size_t asked, expectedAtLeast, expectedAtMost;
    };
    const Case cases[] = {
        {0, 0, 0},
        {HeapPrefault::kMinBytes - 1, 0, 0},
        {HeapPrefault::kMinBytes, HeapPrefault::kMinBytes, HeapPrefault::kMinBytes},
        // At most kMaxBytes, which a freed heap top keeps.
        {size_t(1) << 30, HeapPrefault::kMaxBytes, HeapPrefault::kMaxBytes},
    };
    static_assert(HeapPrefault::kMaxBytes < zq::BlockAllocator::kHeapTopKeptBytes);
    for (const Case& c : cases) {
        const HeapPrefault::Range r = HeapPrefault::prepare(c.asked);
        EXPECT_GE(r.bytes, c.expectedAtLeast) << c.asked;
        // The stretch also spans the heap's records between the blocks.
        EXPECT_LE(r.bytes, c.expectedAtMost + HeapPrefault::kThreads * 64) << c.asked;
        EXPECT_EQ(r.data == nullptr, r.bytes == 0) << c.asked;
    }
    // The largest stretch is still resident for the next allocation: the heap
    // did not give it back when the blocks were freed.
    const HeapPrefault::Range r = HeapPrefault::prepare(HeapPrefault::kMaxBytes);
    void* p = std::malloc(HeapPrefault::kMaxBytes / 2);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(static_cast<const char*>(p), r.data);
    EXPECT_EQ(absentPages(p, HeapPrefault::kMaxBytes / 2), 0u);
    std::free(p);
}
