// Pool.h - a block pool with stable element addresses.
//
// Memory comes in blocks of `blockSize` (100) slots of `width` elements each.
// Blocks never move and are freed only by clear() or destruction, so holders
// keep plain pointers to elements. Released slots form a stack threaded
// through per-block link tables (a live slot's entry is -1): the most recently
// released slot is handed out first, fresh slots are taken in order, and a
// block is added only when every slot is live. Elements are reached by their
// index among the live slots, in slot order (at, slotOf); that walk is linear,
// so only small pools are iterated by index: forEach visits every live
// element in the same order in one pass. A slot's elements are constructed
// when the slot is first handed out and stay constructed (keeping their last
// values when released) until clear(), so an opened block costs only its
// memory until its slots are used.
#pragma once

#include <algorithm>
#include <memory>
#include <new>

#include "zq/Mem.h"

namespace zq {

template <class T>
class Pool {
public:
    int width;
    int blockSize;
    Mem1<T*> blocks;
    Mem1<int*> links;
    int freeHead;
    int used;
    int highWater;

    Pool() {
        clear();
        width = 1;
        blockSize = 100;
    }
    Pool(const Pool& o) : Pool() { assign(o); }
    Pool& operator=(const Pool& o) { return assign(o); }
    ~Pool() { clear(); }

    void init(int w) {
        clear();
        blockSize = 100;
        width = std::max(w, 1);
    }

    void clear() {
        // Slots below highWater have been handed out: their elements live.
        for (int b = 0; b < blocks.count(); ++b) {
            const int live = std::clamp(highWater - b * blockSize, 0, blockSize);
            std::destroy_n(blocks.data[b], size_t(live) * size_t(width));
            ::operator delete(blocks.data[b], std::align_val_t(alignof(T)));
        }
        blocks.clear();
        for (int b = 0; b < links.count(); ++b) delete[] links.data[b];
        links.clear();
        freeHead = used = highWater = 0;
    }

    T* alloc() {
        if (used == blocks.count() * blockSize) {
            T* block = static_cast<T*>(
                ::operator new(sizeof(T) * size_t(blockSize) * size_t(width), std::align_val_t(alignof(T))));
            blocks.append(&block, 1);
            int* table = new int[size_t(blockSize)];
            links.append(&table, 1);
            freeHead = used;
        }
        const int s = freeHead;
        int& link = links.data[s / blockSize][s % blockSize];
        T* first = slotData(s);
        if (used < highWater) {
            freeHead = link;
            for (int k = 0; k < width; ++k) first[k] = T();
        } else {
            ++highWater;
            freeHead = s + 1;
            std::uninitialized_value_construct_n(first, size_t(width));
        }
        link = -1;
        ++used;
        return first;
    }

    void release(const T* p) {
        if (used == 0) return;
        const size_t span = size_t(blockSize) * size_t(width);
        for (int b = 0; b < blocks.count(); ++b) {
            const T* start = blocks.data[b];
            if (p >= start && p < start + span) {
                const int s = b * blockSize + int((p - start) / width);
                --used;
                links.data[b][s % blockSize] = freeHead;
                freeHead = s;
                return;
            }
        }
    }

    // Slot number of the n-th live slot, in slot order.
    int slotOf(int n) const {
        int seen = 0;
        for (int b = 0; b < links.count(); ++b) {
            for (int p = 0; p < blockSize; ++p) {
                const int s = b * blockSize + p;
                if (s >= highWater) return -1;
                if (links.data[b][p] < 0 && ++seen == n + 1) return s;
            }
        }
        return -1;
    }

    T* at(int n) const {
        const int s = slotOf(n);
        return s < 0 ? nullptr : slotData(s);
    }

    // Calls f(T*) for the first element of every live slot, in slot order.
    template <class F>
    void forEach(F&& f) const {
        for (int s = 0; s < highWater; ++s)
            if (links.data[s / blockSize][s % blockSize] < 0) f(slotData(s));
    }

    // Copies of the other's live elements, in order, packed into fresh blocks.
    Pool& assign(const Pool& o) {
        if (this == &o) return *this;
        init(o.width);
        o.forEach([this](const T* src) { *alloc() = *src; });
        return *this;
    }

private:
    T* slotData(int s) const { return blocks.data[s / blockSize] + size_t(s % blockSize) * size_t(width); }
};

}  // namespace zq
