// BlockAllocator.h - the process's plain memory blocks and the allocator
// settings (the arrays of Mem.h: voxel grids, display meshes, images, lists;
// the ray-query tree's storage).
//
// A block is uninitialised memory of at least the asked size, aligned to 16
// bytes or to the asked alignment. Blocks of 4 MB and more get mappings of
// their own, aligned to and advised for huge pages: their first writes then
// fault once per 2 MB instead of once per 4 KB. A freed large block is kept
// for a later one of about its size while the kept blocks stay under 96 MB,
// so that an edit that copies a big layer for its undo step writes into pages
// already there (releaseKept() gives them all back, for an idle program).
// Smaller blocks come from the heap. Each block carries its
// own record in front of it: freeing a heap block takes no lock, freeing or
// making a large one takes the lock of the kept blocks.
//
// The heap's own settings are made before main (BlockAllocator.cpp): blocks
// below 32 MB that the heap serves itself (other containers than Mem) stay
// with the process when freed, and up to 64 MB of free heap top is kept, so
// that the next edit reuses them. Every thread takes its blocks from the one
// heap, so that what worker threads free can be given back.
//
// Sanitizer builds take the large blocks from the heap as well, where the
// sanitizers watch them.
#pragma once

#include <cstddef>

namespace zq {

class BlockAllocator {
public:
    // A block of at least `bytes` bytes aligned to `align` (a power of two;
    // 16 at least); throws std::bad_alloc.
    static void* allocate(size_t bytes, size_t align = 16);
    // Gives back a block from allocate (nullptr: nothing).
    static void release(void* p);
    // Unmaps every kept freed large block; returns how many bytes went back.
    static size_t releaseKept();
    // Gives the heap's free memory back to the system, what any thread
    // freed, once more than kHeapTopKeptBytes of it is free: what is freed
    // between live blocks stays with the process otherwise. Kept large
    // blocks stay (see above).
    static void trimHeap();

    // Blocks from this size on get mappings of their own.
    static constexpr size_t kLargeBytes = size_t(4) << 20;
    // At most this many bytes of freed large blocks are kept for reuse.
    static constexpr size_t kKeptBytes = size_t(96) << 20;
    // Blocks the heap serves from this size on get mappings of their own.
    static constexpr size_t kHeapMapBytes = size_t(32) << 20;
    // The heap keeps a free top of less than this size (its trim threshold).
    static constexpr size_t kHeapTopKeptBytes = size_t(64) << 20;
    // Whether a sanitizer's heap stands in for the C library's (sanitizer
    // builds): it keeps freed blocks apart, in quarantine, and watches them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr bool kSanitizerHeap = true;
#else
    static constexpr bool kSanitizerHeap = false;
#endif
    // The transparent huge page the mappings are aligned to and advised for.
    static constexpr size_t kHugePageBytes = size_t(2) << 20;
};

}  // namespace zq
