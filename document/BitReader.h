// BitReader.h - reads bit fields from packed bytes, first bit lowest.
//
// The reader of BitWriter.h over an outside byte range of a known bit count.
// peek() may look past the end (those bits read as 0), but get() and skip()
// never consume more than remaining() bits: callers check first. Inline: it
// sits in the voxel codec's inner loop.
#pragma once

#include <cstdint>
#include <cstring>

namespace zq {

class BitReader {
public:
    BitReader(const unsigned char* bytes, int64_t byteCount, int64_t bitCount)
        : data(bytes), nbytes(byteCount), nbits(bitCount) {}

    int64_t remaining() const { return nbits - pos; }

    // The next 57 or more bits (zeros past the end), next bit lowest.
    uint64_t peek() const {
        const int64_t b = pos >> 3;
        uint64_t w = 0;
        if (b + 8 <= nbytes) {
            std::memcpy(&w, data + b, 8);
        } else {
            for (int64_t k = b; k < nbytes; ++k) w |= uint64_t(data[k]) << (8 * (k - b));
        }
        return w >> (pos & 7);
    }

    int bit() const { return (data[pos >> 3] >> (pos & 7)) & 1; }
    void skip(int n) { pos += n; }

    // n is at most 32.
    uint32_t get(int n) {
        const uint32_t v = uint32_t(peek() & ((uint64_t(1) << n) - 1));
        pos += n;
        return v;
    }

private:
    const unsigned char* data;
    int64_t nbytes;
    int64_t nbits;
    int64_t pos = 0;
};

}  // namespace zq
