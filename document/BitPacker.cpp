/*
 * Packs by OR-ing bits into a zeroed byte list and unpacks by shifting them out again, so any
 * nonzero input byte comes back as 1.
 */
#include "document/BitPacker.h"

#include "document/IOError.h"

namespace zq {

Mem1<unsigned char> packBits(const Mem1<unsigned char>& bits) {
    const int n = bits.count();
    Mem1<unsigned char> out((n + 7) / 8);
    out.fillZero();
    for (int i = 0; i < n; ++i)
        if (bits.data[i]) out.data[i >> 3] |= (unsigned char)(1u << (i & 7));
    return out;
}

Mem1<unsigned char> unpackBits(const Mem1<unsigned char>& bytes, int count) {
    // The 64-bit product keeps the capacity check from overflowing int.
    if (count < 0 || int64_t(count) > int64_t(bytes.count()) * 8) IO::Error::raiseConvert();
    Mem1<unsigned char> out(count);
    for (int i = 0; i < count; ++i) out.data[i] = (bytes.data[i >> 3] >> (i & 7)) & 1;
    return out;
}

}  // namespace zq
