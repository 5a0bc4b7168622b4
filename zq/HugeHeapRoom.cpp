// HugeHeapRoom.cpp - advises the heap room the next large blocks will take.
#include "zq/HugeHeapRoom.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "zq/BlockAllocator.h"

namespace zq {

namespace {

constexpr uintptr_t kHugePage = BlockAllocator::kHugePageBytes;
// The heap's record between two blocks end to end, and some.
constexpr uintptr_t kSeam = 64;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAdvise = false;  // the sanitizers' heaps are their own
#else
constexpr bool kAdvise = true;
#endif

// Whether the system gives huge pages where advised only. Where it gives
// them everywhere the heap has them already, and where never, advice does
// nothing; withdrawing it would also differ from the system's choice there.
bool onAdviceOnly() {
    static const bool yes = [] {
        std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string line;
        return std::getline(f, line) && line.find("[madvise]") != std::string::npos;
    }();
    return yes;
}

}  // namespace

bool HugeHeapRoom::available() { return kAdvise && onAdviceOnly(); }

HugeHeapRoom::HugeHeapRoom(size_t bytes, int count) {
    // Blocks the heap maps apart would go back to the system when freed.
    if (!available() || bytes >= BlockAllocator::kHeapMapBytes) return;
    // The blocks are taken and freed again untouched (but for the heap's
    // records at their ends): the heap then serves the next blocks of their
    // size from the same room. Taken one after another, they usually lie end
    // to end: such runs are advised whole, so that no 2 MB page is lost at
    // the seams.
    std::vector<void*> blocks;
    for (int i = 0; i < count; ++i) {
        void* p = std::malloc(bytes);
        if (!p) break;
        blocks.push_back(p);
    }
    std::sort(blocks.begin(), blocks.end());
    std::vector<std::pair<uintptr_t, uintptr_t>> merged;  // runs of blocks: first byte, end
    for (void* p : blocks) {
        const uintptr_t from = uintptr_t(p), to = from + bytes;
        if (!merged.empty() && from - merged.back().second <= kSeam) {
            merged.back().second = to;
        } else {
            merged.emplace_back(from, to);
        }
    }
    for (const auto& [from, to] : merged) {
        const uintptr_t a = (from + kHugePage - 1) / kHugePage * kHugePage;
        const uintptr_t b = to / kHugePage * kHugePage;
        if (b > a && madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE) == 0)
            advised_.emplace_back(reinterpret_cast<void*>(a), size_t(b - a));
    }
    for (void* p : blocks) std::free(p);
}

HugeHeapRoom::~HugeHeapRoom() {
    for (const auto& [p, n] : advised_) madvise(p, n, MADV_NOHUGEPAGE);
}

}  // namespace zq
