// HugeHeapRoom.h - heap room in 2 MB pages for large blocks that code the
// program does not control allocates (the GL driver's multisampled planes).
//
// The driver takes such planes from the heap and clears them at once: every
// 4 KB page is a fault of its own, which on virtual machines costs
// microseconds each (a 928 x 750 view at four samples: two planes of 11 MB,
// some 5,600 faults, tens of milliseconds before its first frame). While a
// HugeHeapRoom lives, the heap holds `count` free stretches of `bytes` bytes
// advised for transparent huge pages, where the heap's next blocks of that
// size go: their first writes fault once per 2 MB. When it ends, the advice is
// withdrawn, so the small blocks that may later take that room again get
// 4 KB pages (the pages already there stay as they are).
//
// Only advice, and only where the system gives huge pages on advice (not in
// sanitizer builds): elsewhere, or when the heap serves the blocks from
// elsewhere, nothing changes but the time. The blocks must stay below the
// size the heap maps apart (BlockAllocator::kHeapMapBytes).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace zq {

class HugeHeapRoom {
public:
    HugeHeapRoom(size_t bytes, int count);
    ~HugeHeapRoom();
    HugeHeapRoom(const HugeHeapRoom&) = delete;
    HugeHeapRoom& operator=(const HugeHeapRoom&) = delete;

    // Whether rooms are advised at all here.
    static bool available();
    // The advised stretches (start, length), for tests.
    const std::vector<std::pair<void*, size_t>>& advised() const { return advised_; }

private:
    std::vector<std::pair<void*, size_t>> advised_;
};

}  // namespace zq
