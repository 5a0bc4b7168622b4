// BlockAllocator.cpp - heap and mapped blocks, each with its record in front,
// and the heap's settings, made before main.
#include "zq/BlockAllocator.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace zq {

namespace {

constexpr size_t kHugePage = BlockAllocator::kHugePageBytes;
constexpr size_t kPage = 4096;

// In front of every block's data: what freeing it needs to know.
struct Record {
    size_t mapped;  // length of the block's own mapping; 0 for a heap block
    size_t offset;  // from the start of the mapping or heap block to the data
};
static_assert(sizeof(Record) == 16 && alignof(Record) <= 16);

// Sanitizer builds keep every block on the heap, where they watch it.
constexpr bool kMapLarge = !BlockAllocator::kSanitizerHeap;

// Freed large blocks kept for reuse: mapping length -> mapping.
struct Kept {
    std::mutex lock;
    std::multimap<size_t, void*> blocks;
    size_t bytes = 0;
};
Kept& kept() {
    static auto* k = new Kept();  // outlives every static array
    return *k;
}

// A fresh mapping of `length` bytes whose start is on a huge-page boundary.
void* mapAligned(size_t length) {
    const size_t padded = length + kHugePage;
    void* raw = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t at = (uintptr_t(raw) + kHugePage - 1) / kHugePage * kHugePage;
    const size_t head = at - uintptr_t(raw);
    if (head) munmap(raw, head);
    if (padded - head > length) munmap(reinterpret_cast<void*>(at + length), padded - head - length);
    void* p = reinterpret_cast<void*>(at);
    madvise(p, length, MADV_HUGEPAGE);  // only advice: ignored without transparent huge pages
    return p;
}

// A mapping of `length` bytes: a kept one at most a quarter larger, else a
// fresh one. Its actual length goes to `length`.
void* takeMapping(size_t& length) {
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> hold(k.lock);
        const auto fit = k.blocks.lower_bound(length);
        if (fit != k.blocks.end() && fit->first <= length + length / 4) {
            void* p = fit->second;
            length = fit->first;
            k.bytes -= fit->first;
            k.blocks.erase(fit);
            return p;
        }
    }
    return mapAligned(length);
}

// Keeps a freed mapping for reuse, letting the largest kept ones go to make
// room; one larger than all that may be kept goes at once.
void giveMapping(void* p, size_t length) {
    std::vector<std::pair<size_t, void*>> unmap;
    if (length > BlockAllocator::kKeptBytes) {
        munmap(p, length);
        return;
    }
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> hold(k.lock);
        while (k.bytes + length > BlockAllocator::kKeptBytes) {
            const auto last = std::prev(k.blocks.end());
            unmap.emplace_back(last->first, last->second);
            k.bytes -= last->first;
            k.blocks.erase(last);
        }
        k.blocks.emplace(length, p);
        k.bytes += length;
    }
    for (const auto& [n, q] : unmap) munmap(q, n);
}

// The data of a block that starts at `start`, with its record.
void* place(void* start, size_t mapped, size_t offset) {
    char* data = static_cast<char*>(start) + offset;
    Record* r = reinterpret_cast<Record*>(data) - 1;
    r->mapped = mapped;
    r->offset = offset;
    return data;
}

}  // namespace

void* BlockAllocator::allocate(size_t bytes, size_t align) {
    if (align < sizeof(Record)) align = sizeof(Record);
    if ((align & (align - 1)) != 0 || align > kHugePage) throw std::bad_alloc();
    const size_t offset = align;
    if (bytes > SIZE_MAX - offset - kPage) throw std::bad_alloc();
    if (kMapLarge && bytes >= kLargeBytes) {
        size_t length = (bytes + offset + kPage - 1) / kPage * kPage;
        if (void* m = takeMapping(length)) return place(m, length, offset);
        throw std::bad_alloc();
    }
    void* start = nullptr;
    if (offset == sizeof(Record))
        start = std::malloc(bytes + offset);
    else if (posix_memalign(&start, align, bytes + offset) != 0)
        start = nullptr;
    if (!start) throw std::bad_alloc();
    return place(start, 0, offset);
}

void BlockAllocator::release(void* p) {
    if (!p) return;
    const Record r = *(static_cast<const Record*>(p) - 1);
    void* start = static_cast<char*>(p) - r.offset;
    if (r.mapped == 0)
        std::free(start);
    else
        giveMapping(start, r.mapped);
}

size_t BlockAllocator::releaseKept() {
    std::multimap<size_t, void*> blocks;
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> hold(k.lock);
        blocks.swap(k.blocks);
        k.bytes = 0;
    }
    size_t bytes = 0;
    for (const auto& [n, p] : blocks) {
        munmap(p, n);
        bytes += n;
    }
    return bytes;
}

void BlockAllocator::trimHeap() {
#ifdef __GLIBC__
    // Up to kHeapTopKeptBytes of free heap stays for the next edit to reuse.
    if (mallinfo2().fordblks > kHeapTopKeptBytes) malloc_trim(kHeapTopKeptBytes);
#endif
}

}  // namespace zq

extern "C" {

// The heap's settings, made before main (the linker keeps this file in every
// program that uses zq). Blocks below 32 MB from the heap; up to 64 MB of
// free heap top kept; one heap for every thread. A thread heap of its own
// is at most 64 MB, so with that trim threshold its free top would never go
// back, at a free or through malloc_trim, and worker threads do make long
// lived blocks (the mesher's lists are sized by whichever thread of its
// team gets there). They make few, so sharing the heap costs no waiting.
__attribute__((constructor(101), used)) void zqAllocatorSettings() {
    mallopt(M_MMAP_THRESHOLD, int(zq::BlockAllocator::kHeapMapBytes));
    mallopt(M_TRIM_THRESHOLD, int(zq::BlockAllocator::kHeapTopKeptBytes));
    mallopt(M_ARENA_MAX, 1);
}

}  // extern "C"
