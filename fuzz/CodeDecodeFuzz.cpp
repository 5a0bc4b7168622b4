// Feeds arbitrary code lengths and bit streams to the canonical Huffman
// decoder, and what it decodes to the LZ77 expander.
//   byte 0: symbol count n (1..256), then n code lengths (0..47, so lengths
//   over 32 occur), then the raw-bit widths Bd and Bl (0..16), then the bits.
#include <cstdint>

#include "document/Huffman.h"
#include "document/IOError.h"
#include "document/Lz77.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int n = 1 + data[0];
    if (size < size_t(n) + 3) return 0;
    zq::Mem1<int> lens(n);
    for (int i = 0; i < n; ++i) lens.data[i] = data[1 + i] % 48;
    const int bd = data[1 + n] % 17, bl = data[2 + n] % 17;
    const size_t start = size_t(n) + 3;
    zq::Mem1<unsigned char> bits(int(8 * (size - start)));
    for (size_t i = start; i < size; ++i)
        for (int b = 0; b < 8; ++b) bits.data[8 * (i - start) + b] = (data[i] >> b) & 1;
    const int escape = n - 1;
    try {
        const zq::HmTable table = zq::hmMakeTableFromLens(lens);
        const zq::Mem1<int> symbols = zq::hmDecode(table, bits, escape, bd, bl);
        zq::lzDecode(symbols, escape, 1 << 20);
    } catch (const zq::IO::Error&) {
    }
    return 0;
}
