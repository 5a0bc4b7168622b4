// BitWriter.h - appends bit fields to a byte list, first bit lowest.
//
// The packed form of a bit array (BitPacker.h) written directly: put(v, n)
// appends the n low bits of v, bit 0 first. Huffman codes go in reversed so
// that their first (most significant) bit comes first. Inline: it sits in the
// voxel codec's inner loop.
#pragma once

#include <cstdint>
#include <cstring>

#include "zq/Mem.h"

namespace zq {

class BitWriter {
public:
    explicit BitWriter(Mem1<unsigned char>& dst) : out(dst) { out.resize(0, nullptr); }

    // n is at most 32.
    void put(uint32_t v, int n) {
        acc |= uint64_t(v) << fill;
        fill += n;
        bits += n;
        if (fill >= 32) {
            unsigned char* p = out.extend(4);
            const uint32_t w = uint32_t(acc);
            std::memcpy(p, &w, 4);  // little-endian: lowest bits first
            acc >>= 32;
            fill -= 32;
        }
    }

    // Flushes the last partial byte; returns the number of bits written.
    int64_t finish() {
        while (fill > 0) {
            *out.extend(1) = (unsigned char)(acc & 0xFF);
            acc >>= 8;
            fill -= 8;
        }
        fill = 0;
        return bits;
    }

private:
    Mem1<unsigned char>& out;
    uint64_t acc = 0;
    int fill = 0;
    int64_t bits = 0;
};

}  // namespace zq
