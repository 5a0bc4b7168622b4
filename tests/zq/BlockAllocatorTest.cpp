// Plain blocks: aligned, whole and apart, heap and mapped ones alike, also
// when blocks are made and freed on many threads at once and freed on another
// thread than the one that made them. (Sanitizer builds take every block from
// the heap; scripts/test.sh runs this program again in a plain build, where
// large blocks get mappings of their own.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "zq/BlockAllocator.h"

using zq::BlockAllocator;

namespace {

struct Block {
    unsigned char* data;
    size_t bytes;
    unsigned char fill;
};

Block make(size_t bytes, size_t align, unsigned char fill) {
    auto* p = static_cast<unsigned char*>(BlockAllocator::allocate(bytes, align));
    if (bytes) std::memset(p, fill, bytes);
    return {p, bytes, fill};
}

// Every byte of the block still holds its fill.
bool whole(const Block& b) {
    for (size_t i = 0; i < b.bytes; ++i)
        if (b.data[i] != b.fill) return false;
    return true;
}

TEST(BlockAllocatorTest, BlocksAreAlignedWholeAndApart) {
    struct Case {
        size_t bytes, align;
    };
    const Case cases[] = {
        {0, 16},
        {1, 16},
        {100, 64},
        {4096, 16},
        {BlockAllocator::kLargeBytes - 1, 16},
        {BlockAllocator::kLargeBytes, 16},
        {BlockAllocator::kLargeBytes + 12345, 64},
        {size_t(9) << 20, 4096},
        {3000, 1 << 20},
    };
    for (int round = 0; round < 3; ++round) {
        std::vector<Block> blocks;
        for (size_t i = 0; i < std::size(cases); ++i) {
            blocks.push_back(make(cases[i].bytes, cases[i].align, (unsigned char)(i + 1 + round)));
            EXPECT_EQ(uintptr_t(blocks.back().data) % cases[i].align, 0u) << i;
        }
        for (size_t i = 0; i < blocks.size(); ++i) EXPECT_TRUE(whole(blocks[i])) << "case " << i << ", round " << round;
        // Freed in another order than made; the next round reuses kept ones.
        for (size_t i = 0; i < blocks.size(); i += 2) BlockAllocator::release(blocks[i].data);
        for (size_t i = 1; i < blocks.size(); i += 2) BlockAllocator::release(blocks[i].data);
    }
    BlockAllocator::release(nullptr);
}

TEST(BlockAllocatorTest, ImpossibleSizesAndAlignmentsThrow) {
    EXPECT_THROW(BlockAllocator::allocate(SIZE_MAX - 8), std::bad_alloc);
    EXPECT_THROW(BlockAllocator::allocate(100, 48), std::bad_alloc);
}

// An idle program gives back the freed large blocks kept for reuse: all of
// them at once, never a block still in use, and blocks are made as before
// afterwards.
TEST(BlockAllocatorTest, ReleaseKeptGivesBackFreedBlocksOnly) {
    BlockAllocator::releaseKept();
    const size_t bytes = BlockAllocator::kLargeBytes + 4096;
    const Block live = make(bytes, 16, 0x5a);
    const Block freed = make(bytes, 16, 0xa5);
    BlockAllocator::release(freed.data);
    const size_t given = BlockAllocator::releaseKept();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_EQ(given, 0u);  // large blocks come from the heap here
#else
    EXPECT_GE(given, bytes);
    EXPECT_LT(given, 2 * bytes);  // the live block is not among them
#endif
    EXPECT_EQ(BlockAllocator::releaseKept(), 0u);
    EXPECT_TRUE(whole(live));
    const Block again = make(bytes, 64, 0x3c);
    EXPECT_TRUE(whole(again));
    EXPECT_TRUE(whole(live));
    BlockAllocator::release(again.data);
    BlockAllocator::release(live.data);
}

// Resident memory of the process, in bytes.
int64_t residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

// Blocks that worker threads make and then all free leave free heap at its
// top, less on each thread than the heap keeps (a thread heap of its own
// never gives such a top back, and every byte would stay); trimHeap gives
// back all but what the heap keeps for reuse. How much of it free() gave
// back on its own depends on how the threads took turns, so only that
// bound is certain.
TEST(BlockAllocatorTest, TrimHeapGivesBackWhatWorkerThreadsFreedAtTheTop) {
    if (BlockAllocator::kSanitizerHeap) GTEST_SKIP() << "the sanitizer's heap stands in for the C library's";
    constexpr int kThreads = 4, kBlocks = 48;
    constexpr size_t kBytes = size_t(1) << 20;  // 48 MB a thread, 192 MB in all
    constexpr int64_t kKept = int64_t(BlockAllocator::kHeapTopKeptBytes);
    static_assert(kBlocks * kBytes < BlockAllocator::kHeapTopKeptBytes &&
                  kThreads * kBlocks * kBytes > 2 * BlockAllocator::kHeapTopKeptBytes);
    const int64_t start = residentBytes();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            std::vector<void*> blocks;
            for (int i = 0; i < kBlocks; ++i) {
                blocks.push_back(BlockAllocator::allocate(kBytes));
                std::memset(blocks.back(), 1, kBytes);
            }
            for (void* p : blocks) BlockAllocator::release(p);
        });
    for (std::thread& t : threads) t.join();
    BlockAllocator::trimHeap();
    const int64_t kept = residentBytes() - start;
    EXPECT_LT(kept, kKept + (8 << 20)) << kept / 1048576 << " MB stayed";
}

// Heap blocks freed between live ones (below the size the heap maps on its
// own) stay with the process, in whichever thread's heap freed them, until
// trimHeap gives their pages back. Every thread makes all of its blocks
// before any thread frees one, so no block is made again in freed memory,
// however the threads take turns: all the freed blocks are resident and free.
TEST(BlockAllocatorTest, TrimHeapGivesBackFreedBlocksBetweenLiveOnes) {
    if (BlockAllocator::kSanitizerHeap) GTEST_SKIP() << "the sanitizer's heap stands in for the C library's";
    constexpr int kThreads = 4, kPairs = 32;
    constexpr size_t kBytes = size_t(2) << 20;  // 256 MB freed in all
    std::vector<std::vector<void*>> live(kThreads);
    std::barrier allMade(kThreads);
    const int64_t start = residentBytes();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&live, &allMade, t] {
            std::vector<void*> freed;
            for (int i = 0; i < kPairs; ++i)
                for (std::vector<void*>* list : {&freed, &live[size_t(t)]}) {
                    list->push_back(std::malloc(kBytes));
                    std::memset(list->back(), 1, kBytes);
                }
            allMade.arrive_and_wait();
            for (void* p : freed) std::free(p);
        });
    for (std::thread& t : threads) t.join();
    const int64_t before = residentBytes();
    BlockAllocator::trimHeap();
    const int64_t after = residentBytes();
    const int64_t freed = int64_t(kThreads) * kPairs * int64_t(kBytes);
    EXPECT_GT(before - start, freed * 3 / 2) << "the freed blocks stayed with the process";
    EXPECT_GT(before - after, freed * 3 / 4) << "trimmed: " << (before - after) / 1048576 << " MB";
    for (std::vector<void*>& list : live)
        for (void* p : list) std::free(p);
}

// Threads make and free heap and large blocks at once; half of each
// thread's blocks are freed by the next thread.
TEST(BlockAllocatorTest, ManyThreadsMakeAndFreeAtOnce) {
    constexpr int kThreads = 8, kRounds = 40;
    std::vector<std::vector<Block>> handed(kThreads);
    std::vector<int> faults(kThreads, 0);
    const auto work = [&](int t) {
        std::vector<Block> mine;
        for (int r = 0; r < kRounds; ++r) {
            const size_t bytes = (r % 10 == t % 10) ? BlockAllocator::kLargeBytes + size_t(r) * 4096 : size_t(16 << (r % 12));
            mine.push_back(make(bytes, r % 3 ? 16 : 64, (unsigned char)(t * kRounds + r)));
            if (mine.size() > 6) {
                faults[size_t(t)] += !whole(mine.front());
                BlockAllocator::release(mine.front().data);
                mine.erase(mine.begin());
            }
        }
        handed[size_t(t)] = mine;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (auto& th : threads) th.join();
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (const Block& b : handed[size_t((t + 1) % kThreads)]) {
                faults[size_t(t)] += !whole(b);
                BlockAllocator::release(b.data);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[size_t(t)], 0) << "thread " << t;
}

}  // namespace
