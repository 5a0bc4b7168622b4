// HeapPrefault.h - readies the heap's pages for allocations about to be made.
//
// A page of fresh heap costs a fault when it is first written, and on a
// virtual machine that hands unused memory back to its host, a second one in
// the host: about 3 ms a megabyte on one thread here. The GL driver writes
// each picture it makes on the drawing thread (the view's colour and depth
// planes of four samples are 22 MB at the window's opening size), the first
// frame's among them.
//
// prepare() takes blocks of the size about to be allocated, has their pages
// made resident (madvise MADV_POPULATE_WRITE) and written once on kThreads
// threads, and frees them: the allocations that follow at once, on the same
// thread (whose heap arena the blocks came from), find their pages ready.
// Readying pages earlier, before it is known which allocations take them,
// was measured to cost: pages that small allocations took and never wrote
// stayed resident for nothing.
//
// Nothing changes but the timing. Sanitizer builds, whose heaps keep freed
// blocks apart, ready nothing.
#pragma once

#include <cstddef>

namespace zq {

class HeapPrefault {
public:
    struct Range {
        const char* data;
        size_t bytes;
    };
    // Readies `bytes` (at most kMaxBytes) of heap. Returns the stretch of
    // blocks the heap placed in a row from the first (freed again by then),
    // or an empty range where none was taken.
    static Range prepare(size_t bytes);

    // Below the free heap top the heap keeps (BlockAllocator::kHeapTopKeptBytes):
    // blocks freed at the top beyond it would go back to the system at once.
    static constexpr size_t kMaxBytes = size_t(56) << 20;
    // Smaller blocks take more time to hand to threads than they save.
    static constexpr size_t kMinBytes = size_t(1) << 20;
    // The threads that ready the blocks, the caller's among them.
    static constexpr size_t kThreads = 4;
};

}  // namespace zq
