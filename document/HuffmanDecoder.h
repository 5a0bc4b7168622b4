// HuffmanDecoder.h - table-driven decoding of canonical Huffman codes.
//
// Gives the same symbols as walking the tree of hmMakeTree one bit at a time
// (hmDecode in Huffman.h), but takes up to lookupBits bits per step from a
// lookup table; longer codes, unknown paths and the last bits of a stream
// fall back to the tree walk. Meant for the canonical tables of Huffman.h whose
// codes are at most 32 bits long.
//
//   zq::HuffmanDecoder dec(table);
//   zq::BitReader in(bytes, byteCount, bitCount);
//   for (int v; (v = dec.next(in)) >= 0;) ...
#pragma once

#include <cstdint>
#include <vector>

#include "document/BitReader.h"
#include "document/Huffman.h"

namespace zq {

class HuffmanDecoder {
public:
    static constexpr int lookupBits = 11;

    explicit HuffmanDecoder(const HmTable& table);

    // The next symbol, or -1 when the bits end (also inside a code). Raises
    // the convert error when the bits lead to no node.
    int next(BitReader& in) const {
        if (in.remaining() >= fastBits) {
            const Entry e = lookup[size_t(in.peek() & lookupMask)];
            if (e.length) {
                in.skip(e.length);
                return e.symbol;
            }
        }
        return walk(in);
    }

private:
    struct Entry {
        uint16_t symbol = 0;
        uint8_t length = 0;  // 0: take the tree walk
    };

    int walk(BitReader& in) const;

    Mem1<hmNode> tree;
    std::vector<Entry> lookup;
    uint64_t lookupMask = 0;
    int fastBits = 0;  // the lookup is used only while this many bits remain
};

}  // namespace zq
