/*
 * Builds a table indexed by the next few stream bits, so that short codes resolve in one step, and
 * walks the tree for the rest.
 */
#include "document/HuffmanDecoder.h"

#include <algorithm>

#include "document/IOError.h"

namespace zq {

HuffmanDecoder::HuffmanDecoder(const HmTable& table) : tree(hmMakeTree(table)) {
    const int maxLen = hmMaxLength(table);
    const int k = std::clamp(maxLen, 1, lookupBits);
    fastBits = k;
    lookupMask = (uint64_t(1) << k) - 1;
    lookup.assign(size_t(1) << k, Entry());
    for (int i = 0; i < table.count(); ++i) {
        const HmCode& c = table.data[i];
        const int len = c.count();
        // Entries skipped here keep length 0, which sends next to walk.
        if (len == 0 || len > k || i > 0xFFFF) continue;
        uint32_t r = 0;  // the code in stream order: first bit lowest
        for (int b = 0; b < len; ++b) r |= uint32_t(c.data[b] ? 1 : 0) << b;
        // Bits above the code are free: with k = 3, code 10 gives r = 1 and step 4, filling
        // indices 1 and 5.
        for (uint32_t idx = r; idx < (1u << k); idx += 1u << len) lookup[idx] = Entry{uint16_t(i), uint8_t(len)};
    }
}

int HuffmanDecoder::walk(BitReader& in) const {
    int at = 0;
    while (in.remaining() > 0) {
        at = tree.data[at].child[in.bit()];
        in.skip(1);
        if (at < 0) IO::Error::raiseConvert();
        if (tree.data[at].value >= 0) return tree.data[at].value;
    }
    return -1;
}

}  // namespace zq
