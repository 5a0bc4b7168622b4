// HeapPrefault.cpp - heap blocks taken, made resident and written once on
// threads, and freed for the allocations that follow.
#include "zq/HeapPrefault.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "zq/BlockAllocator.h"

namespace zq {

namespace {

constexpr uintptr_t kPage = 4096;
// Blocks stay below the size from which the heap maps a block apart (whose
// pages freeing gives back).
static_assert(HeapPrefault::kMaxBytes / HeapPrefault::kThreads < BlockAllocator::kHeapMapBytes);

// A sanitizer's heap keeps freed blocks apart: there the blocks would only
// take memory and time.
constexpr bool kHeapReusesBlocks = !BlockAllocator::kSanitizerHeap;

struct Block {
    char* data;
    size_t bytes;
};

// Makes the block's whole pages resident and writes one byte of each, which
// has the host back them too.
void ready(const Block& b) {
    const uintptr_t low = (uintptr_t(b.data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t high = (uintptr_t(b.data) + b.bytes) & ~(kPage - 1);
    if (high <= low) return;
#ifdef MADV_POPULATE_WRITE
    (void)madvise(reinterpret_cast<void*>(low), high - low, MADV_POPULATE_WRITE);
#endif
    // Volatile: stores into a block that is freed unread may otherwise go.
    for (uintptr_t p = low; p < high; p += kPage) *reinterpret_cast<volatile char*>(p) = 0;
}

// `bytes` of heap in kThreads blocks of whole pages (fewer where the heap
// runs out).
std::vector<Block> take(size_t bytes) {
    const size_t step = (bytes / HeapPrefault::kThreads + kPage) & ~size_t(kPage - 1);
    std::vector<Block> blocks;
    for (size_t taken = 0; taken < bytes; taken += step) {
        const size_t n = std::min(step, bytes - taken);
        char* p = static_cast<char*>(std::malloc(n));
        if (!p) break;
        blocks.push_back({p, n});
    }
    return blocks;
}

// The stretch of blocks placed in a row from the first.
HeapPrefault::Range stretch(const std::vector<Block>& blocks) {
    HeapPrefault::Range range = {nullptr, 0};
    if (blocks.empty()) return range;
    range = {blocks[0].data, blocks[0].bytes};
    for (size_t i = 1; i < blocks.size(); ++i) {
        const char* end = range.data + range.bytes;
        if (blocks[i].data < end || blocks[i].data - end > 64) break;
        range.bytes = size_t(blocks[i].data + blocks[i].bytes - range.data);
    }
    return range;
}

// From the last down: each block joins the free space after it.
void freeAll(std::vector<Block>& blocks) {
    for (size_t i = blocks.size(); i-- > 0;) std::free(blocks[i].data);
    blocks.clear();
}

}  // namespace

HeapPrefault::Range HeapPrefault::prepare(size_t bytes) {
    bytes = std::min(bytes, kMaxBytes);
    if (!kHeapReusesBlocks || bytes < kMinBytes) return {nullptr, 0};
    std::vector<Block> blocks = take(bytes);
    // Every thread, the caller's too, takes the next block not yet taken: on
    // a busy machine the caller does what the helpers do not start.
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < blocks.size(); i = next++) ready(blocks[i]);
    };
    std::vector<std::thread> helpers;
    try {
        for (size_t i = 1; i < blocks.size(); ++i) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No thread to be had: the caller readies the rest.
    }
    work();
    for (std::thread& t : helpers) t.join();
    const Range range = stretch(blocks);
    freeAll(blocks);
    return range;
}

}  // namespace zq
