#include "zq/Mem.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <map>
#include <unordered_map>

namespace zq {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Freed large blocks kept for reuse, at most this many bytes: an edit that
// copies a big layer for its undo step then writes into pages already
// there instead of faulting in fresh ones.
constexpr size_t kKeptBytes = size_t(96) << 20;

struct Large {
    std::mutex lock;
    std::unordered_map<void*, size_t> live;  // block -> mapping length
    std::multimap<size_t, void*> kept;       // mapping length -> freed block
    size_t keptBytes = 0;
};
Large& large() {
    static auto* l = new Large();  // outlives every static array
    return *l;
}

// Sanitizer builds keep every block on the heap, where they watch it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMapLarge = false;
#else
constexpr bool kMapLarge = true;
#endif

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

}  // namespace

// Large blocks get mappings of their own, aligned to huge pages: their whole
// huge pages fault once per 2 MiB, the tail keeps small pages, so a block
// costs no more memory than its bytes. A freed one is kept for a later block
// of about its size while the kept blocks stay under kKeptBytes.
void* allocPlainBlock(size_t bytes) {
    if (!kMapLarge || bytes < 2 * kHugePage) {
        if (void* p = std::malloc(bytes ? bytes : 1)) return p;
        throw std::bad_alloc();
    }
    const size_t length = (bytes + 4095) / 4096 * 4096;
    Large& l = large();
    std::lock_guard<std::mutex> hold(l.lock);
    // A kept block at most a quarter larger than asked for.
    const auto fit = l.kept.lower_bound(length);
    if (fit != l.kept.end() && fit->first <= length + length / 4) {
        void* p = fit->second;
        l.live[p] = fit->first;
        l.keptBytes -= fit->first;
        l.kept.erase(fit);
        return p;
    }
    void* p = mapAligned(length);
    if (!p) throw std::bad_alloc();
    try {
        l.live[p] = length;
    } catch (...) {
        munmap(p, length);
        throw;
    }
    return p;
}

void freePlainBlock(void* p) {
    if (!p) return;
    if (kMapLarge) {
        Large& l = large();
        std::unique_lock<std::mutex> hold(l.lock);
        const auto it = l.live.find(p);
        if (it != l.live.end()) {
            const size_t length = it->second;
            l.live.erase(it);
            if (length <= kKeptBytes) {
                // Make room by letting the largest kept blocks go.
                while (l.keptBytes + length > kKeptBytes) {
                    const auto last = std::prev(l.kept.end());
                    munmap(last->second, last->first);
                    l.keptBytes -= last->first;
                    l.kept.erase(last);
                }
                l.kept.emplace(length, p);
                l.keptBytes += length;
                return;
            }
            hold.unlock();
            munmap(p, length);
            return;
        }
    }
    std::free(p);
}

void intToByte(unsigned char* dst, int n, const int* src, float scale, float offset) {
    for (int i = 0; i < n; ++i) {
        const float x = (float(src[i]) - offset) * scale;
        const double d = x;
        if (d < 0)
            dst[i] = 0;
        else if (d > 255)
            dst[i] = 255;
        else
            dst[i] = (unsigned char)(int)(d + 0.5);
    }
}

}  // namespace zq
