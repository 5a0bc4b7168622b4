/*
 * Turns a layer's grids of states and colours into two byte payloads and back. Writing cuts the
 * grid into 8x8x8 blocks with a presence flag, one occupancy byte per row of 8 voxels and a colour
 * byte per solid voxel; bin0 takes flags and occupancy, bin1 the colours, with occupancy and
 * colours LZ77-compressed and then Huffman-coded. Reading runs the steps in reverse and takes
 * occupancy first, because it tells how many colours must follow. Both directions visit blocks and
 * voxels with x fastest, then y, then z, and the payloads only make sense in that order. States
 * are reduced to solid or not: 1..127 come back as 127, all others as -127.
 */
#include "document/VoxelCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "document/BitReader.h"
#include "document/BitWriter.h"
#include "document/HuffmanDecoder.h"
#include "document/IOError.h"
#include "document/Lz77.h"

using zq::Mem1;
using zq::Mem3;
using zq::IO::Error;

namespace {

// The symbol that announces a copy. It lies just above the byte values, so it cannot be mistaken
// for a literal.
constexpr int escape = 256;
// Colour streams of version 0.1 have only 256 symbols and give up 255 as the copy marker. Their
// occupancy streams still use 256.
constexpr int escapeV01 = 255;
// Distance and length of a copy are each written as rawBits plain bits, so neither window nor
// maxCopy may exceed 255 while rawBits is 8.
constexpr int window = 255, minCopy = 4, maxCopy = 255, rawBits = 8;
constexpr int maxCodeLength = 32;

// Blocks per axis of a grid.
struct BlockGrid {
    int s[3];
    int nb[3];
    explicit BlockGrid(const int size[3]) {
        for (int a = 0; a < 3; ++a) {
            s[a] = size[a];
            // Rounds up, so a side that is no multiple of 8 gets a last, partly filled block: size
            // 20 gives 3 blocks, and inside() returns 4 for block 2.
            nb[a] = (size[a] + 7) / 8;
        }
    }
    int blocks() const { return nb[0] * nb[1] * nb[2]; }
    // Voxels of block coordinate b on axis a that lie inside the grid.
    int inside(int a, int b) const { return std::min(8, s[a] - 8 * b); }
};

const zq::HmTable& occupancyTable() {
    static const zq::HmTable table = makeOccupancyCodeTable();
    return table;
}

// Calling occupancyTable() here completes the table before the decoder is built, so the table is
// also destroyed after it.
const zq::HuffmanDecoder& occupancyDecoder() {
    static const zq::HuffmanDecoder decoder(occupancyTable());
    return decoder;
}

// Little-endian whatever the host's byte order, matching Cursor::i32: 258 becomes the bytes 2, 1,
// 0, 0.
void putI32(Mem1<unsigned char>& out, int v) {
    const uint32_t u = uint32_t(v);
    unsigned char* p = out.extend(4);
    for (int k = 0; k < 4; ++k) p[k] = (unsigned char)(u >> (8 * k));
}

// A count of zero is skipped, as memcpy needs valid pointers even when it copies nothing.
void putBytes(Mem1<unsigned char>& out, const unsigned char* src, int n) {
    if (n > 0) std::memcpy(out.extend(n), src, size_t(n));
}

// Reads a payload front to back; running past its end is the convert error.
class Cursor {
public:
    // Borrows the bytes: the payload must outlive the cursor and every pointer that take() hands
    // out.
    explicit Cursor(std::string_view bytes) : p(reinterpret_cast<const unsigned char*>(bytes.data())), n(int64_t(bytes.size())) {}

    int64_t left() const { return n - at; }

    // The count is 64 bits wide so that callers can pass a product such as twice an i32 without
    // overflow. It is checked before the pointer moves, and what follows relies on raiseConvert
    // not returning.
    const unsigned char* take(int64_t count) {
        if (count < 0 || count > left()) Error::raiseConvert();
        const unsigned char* r = p + at;
        at += count;
        return r;
    }
    int u8() { return *take(1); }
    int i32() {
        const unsigned char* b = take(4);
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    // A count (non-negative i32).
    int count() {
        const int v = i32();
        if (v < 0) Error::raiseConvert();
        return v;
    }

private:
    const unsigned char* p;
    int64_t n;
    int64_t at = 0;
};

// A packed code-bit field: Q bytes and the number of unused high bits.
struct CodeBits {
    // Points into the payload and owns nothing.
    const unsigned char* bytes = nullptr;
    int64_t byteCount = 0;
    int64_t bitCount = 0;
};

// Layout: an i32 byte count, one byte with the number of unused bits (0..7), then the code bytes.
// putI32, a single byte and putBytes write the same three parts in writeLayerEntriesT.
CodeBits readCodeBits(Cursor& in) {
    CodeBits c;
    c.byteCount = in.count();
    const int fill = in.u8();
    if (fill > 7) Error::raiseConvert();
    c.bytes = in.take(c.byteCount);
    // 3 bytes with a fill of 5 hold 19 code bits. With no bytes the fill is ignored, otherwise the
    // bit count would go negative.
    c.bitCount = c.byteCount > 0 ? 8 * c.byteCount - fill : 0;
    return c;
}

// Huffman-decodes an LZ77 stream and expands it in one pass into out, which
// may hold at most limit elements.
void decodeStream(const zq::HuffmanDecoder& dec, const CodeBits& bits, int E, int limit, Mem1<unsigned char>& out) {
    // Sized to the limit at once, so that o stays valid through the loop; cut to the n elements
    // really written at the end.
    out.resize(limit, nullptr);
    unsigned char* o = out.data;
    int n = 0;
    zq::BitReader in(bits.bytes, bits.byteCount, bits.bitCount);
    // A negative symbol ends the stream. Stopping early is no error here: readLayerPayloadsT
    // compares the element count with the one it expects.
    for (int v; (v = dec.next(in)) >= 0;) {
        if (v != E) {
            if (n >= limit || v > 255) Error::raiseConvert();
            o[n++] = (unsigned char)v;
            continue;
        }
        // A marker is followed by 8 bits of distance and 8 of length, which must both still be
        // there.
        if (in.remaining() < 2 * rawBits) Error::raiseConvert();
        const int d = int(in.get(rawBits));
        const int L = int(in.get(rawBits));
        // The distance may not reach back before the first element, nor the length past the limit.
        // A length of 0 passes and copies nothing; minCopy binds only the writer.
        if (d < 1 || d > n || L > limit - n) Error::raiseConvert();
        unsigned char* dst = o + n;
        const unsigned char* src = dst - d;
        // Source and destination overlap when d < L, and the copy must then reread bytes it has
        // just written: after "ab", d = 2 and L = 5 append "ababa". That rules out memcpy and
        // memmove; d = 1 is a plain fill, and d >= L has no overlap.
        if (d == 1)
            std::memset(dst, *src, size_t(L));
        else if (d >= L)
            std::memcpy(dst, src, size_t(L));
        else
            for (int t = 0; t < L; ++t) dst[t] = src[t];
        n += L;
    }
    out.resize(n, nullptr);
}

// Code lengths read from a file: at most 32 bits and not over-subscribed, so
// the canonical codes form a prefix code.
void checkCodeLengths(const Mem1<int>& lens) {
    // Sum of the code space taken, in units of 2^-32: a code of length l takes 2^(32 - l). Lengths
    // 1, 2, 2 add up to exactly 2^32 and pass; one more code of any length would be refused.
    // Length 0 means the symbol has no code.
    uint64_t kraft = 0;
    for (int i = 0; i < lens.count(); ++i) {
        const int l = lens.data[i];
        // Must come before the shift, whose count would otherwise be negative.
        if (l > maxCodeLength) Error::raiseConvert();
        if (l > 0) kraft += uint64_t(1) << (maxCodeLength - l);
    }
    if (kraft > (uint64_t(1) << maxCodeLength)) Error::raiseConvert();
}

// Block b is bit b & 7 of byte b >> 3, so block 10 is bit 2 of byte 1. The caller must have
// checked that the bytes cover all blocks; spare bits after the last block are not counted.
int countFlagged(const Mem1<unsigned char>& flagBytes, int blocks) {
    int n = 0;
    for (int b = 0; b < blocks; ++b) n += (flagBytes.data[b >> 3] >> (b & 7)) & 1;
    return n;
}

// Solid voxels inside the grid that the occupancy of the flagged blocks marks.
int64_t countSolid(const BlockGrid& g, const Mem1<unsigned char>& flagBytes, const Mem1<unsigned char>& occupancy) {
    // The result fixes how many colours the value stream must hold, so the walk and the mask have
    // to agree with decodeBlocksT. The caller has checked that occupancy holds 64 bytes for each
    // flagged block.
    int64_t total = 0;
    int o = 0, b = 0;
    for (int bz = 0; bz < g.nb[2]; ++bz)
        for (int by = 0; by < g.nb[1]; ++by)
            for (int bx = 0; bx < g.nb[0]; ++bx, ++b) {
                if (!((flagBytes.data[b >> 3] >> (b & 7)) & 1)) continue;
                const int ex = g.inside(0, bx), ey = g.inside(1, by), ez = g.inside(2, bz);
                // Drops bits of voxels beyond the grid's edge: 4 voxels inside give the mask 0x0F.
                const unsigned rowMask = (1u << ex) - 1;
                for (int dz = 0; dz < ez; ++dz)
                    for (int dy = 0; dy < ey; ++dy) total += __builtin_popcount(occupancy.data[o + 8 * dz + dy] & rowMask);
                // Unflagged blocks have no occupancy bytes, so o moves only for flagged ones while
                // b counts them all.
                o += 64;
            }
    return total;
}

// One row of 8 voxels inside the grid: its occupancy bits; appends the
// colours of its solid voxels. Whole-word tests first, since rows are mostly
// all empty or all solid.
template <class S>
inline unsigned fullRow(const S* st, const short* co, unsigned char* val, int& nv, bool& present, bool& tooHigh) {
    constexpr uint64_t high = 0x8080808080808080ull, low7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t w;
    // Loads eight one-byte states at once, without any demand on alignment. The bit order below
    // needs st[0] in the lowest byte, as a little-endian load puts it.
    std::memcpy(&w, st, 8);
    // The sign bit is clear exactly for states 0..127.
    const uint64_t nonNegative = ~w & high;
    if (!nonNegative) return 0;  // all empty
    present = true;
    // Adding 0x7F to the low 7 bits carries into bit 7 unless they are all zero: 5 gives 0x84, 0
    // gives 0x7F. The sum is at most 0xFE, so nothing spills into the next byte.
    const uint64_t nonZero = (((w & low7) + low7) | w) & high;
    const uint64_t solid = nonNegative & nonZero;  // states 1..127
    // The shift leaves one bit at the bottom of each byte, and the multiplication gathers them in
    // the top byte, byte i landing on bit i. Bit dx thus stands for st[dx], as in partialRow.
    const unsigned bits = unsigned((((solid >> 7) * 0x0102040810204080ull) >> 56) & 0xFF);
    if (bits == 0xFF) {
        uint16_t c[8];
        std::memcpy(c, co, 16);
        // ORing the colours tests all eight at once. A negative colour such as -1 (0xFFFF) sets
        // the high byte as well and leaves the row to the slower loop below, which handles it.
        uint16_t any = 0;
        for (int dx = 0; dx < 8; ++dx) any |= c[dx];
        if (!(any & 0xFF00)) {  // all colours 0..255
            for (int dx = 0; dx < 8; ++dx) val[nv + dx] = (unsigned char)c[dx];
            nv += 8;
            return bits;
        }
    }
    // Takes the set bits from lowest to highest, so the colours are stored in x order.
    for (unsigned b = bits; b; b &= b - 1) {
        // A solid voxel without a colour (-1) is stored as colour 0, and is read back as 0.
        const int c = std::max(int(co[__builtin_ctz(b)]), 0);
        // The cast below would wrap a colour over 255; the flag makes the whole encode fail, so
        // the wrapped byte is not used.
        tooHigh |= c > 255;
        val[nv++] = (unsigned char)c;
    }
    return bits;
}

// The first n (< 8) voxels of a row that leaves the grid.
template <class S>
unsigned partialRow(const S* st, const short* co, int n, unsigned char* val, int& nv, bool& present, bool& tooHigh) {
    unsigned bits = 0;
    for (int dx = 0; dx < n; ++dx) {
        const int s = static_cast<signed char>(st[dx]);  // signed whatever char is
        // State 0 makes the block present without making the voxel solid, so a flagged block may
        // have 64 empty occupancy rows.
        present |= s >= 0;
        if (s >= 1) {
            bits |= 1u << dx;
            const int c = std::max(int(co[dx]), 0);
            tooHigh |= c > 255;
            val[nv++] = (unsigned char)c;
        }
    }
    return bits;
}

// S must be one byte wide, since the state fill counts voxels as bytes.
template <class S>
void clearGrids(Mem3<S>& state, Mem3<short>& color, const int size[3]) {
    state.resize(3, size, nullptr);
    color.resize(3, size, nullptr);
    const size_t n = size_t(state.count());
    std::memset(state.data, 0x81, n);          // -127
    std::memset(color.data, 0xFF, 2 * n);      // -1
}

}  // namespace

// Each side is bounded before it is multiplied in, so the product cannot overflow. With the limits
// given in VoxImport.h, 512 x 512 x 27 is exactly the largest volume allowed, and 512 x 512 x 32
// is refused although each side fits.
bool isStorableLayerSize(const int size[3]) {
    int64_t voxels = 1;
    for (int a = 0; a < 3; ++a) {
        if (size[a] < 1 || size[a] > maxLayerAxis) return false;
        voxels *= size[a];
    }
    return voxels <= maxLayerVoxels;
}

// A side below 1 can only be bad data and raises the convert error; a size that is merely too
// large raises its own error, which is given the size.
void checkLayerSize(const int size[3]) {
    if (isStorableLayerSize(size)) return;
    for (int a = 0; a < 3; ++a)
        if (size[a] < 1) Error::raiseConvert();
    Error::raiseLayerSize(size);
}

// Weights an occupancy byte by its changes between neighbouring bits, halving for each: 0x00 and
// 0xFF get 128, 0x0F with one change 64, 0x55 with seven 1. The mask drops bit 7, which has no
// neighbour above it. No weight is zero, so every byte can be coded. The table is not stored in
// the payload: changing a weight would make existing payloads unreadable.
zq::HmTable makeOccupancyCodeTable() {
    Mem1<int> weights(257);
    for (int i = 0; i < 256; ++i) weights.data[i] = 1 << (7 - __builtin_popcount((i ^ (i >> 1)) & 0x7F));
    weights.data[256] = 128;
    return zq::hmMakeTableFromCnts(weights);
}

namespace {

template <class S>
bool encodeBlocksT(Mem1<unsigned char>& flags, Mem1<unsigned char>& occupancy, Mem1<unsigned char>& values,
                   const Mem3<S>& state, const Mem3<short>& color) {
    const BlockGrid g(state.dims);
    const int sx = g.s[0], sxy = g.s[0] * g.s[1];
    // One byte per block here, whereas decodeBlocksT takes eight blocks per byte;
    // writeLayerEntriesT does the packing. All three arrays start at their largest possible size,
    // and the latter two are trimmed at the end.
    flags.resize(g.blocks(), nullptr);
    occupancy.resize(g.blocks() * 64, nullptr);
    values.resize(state.count(), nullptr);
    unsigned char* occ = occupancy.data;
    unsigned char* val = values.data;
    int no = 0, nv = 0, b = 0;
    bool tooHigh = false;

    for (int bz = 0; bz < g.nb[2]; ++bz)
        for (int by = 0; by < g.nb[1]; ++by)
            for (int bx = 0; bx < g.nb[0]; ++bx, ++b) {
                const int ex = g.inside(0, bx), ey = g.inside(1, by), ez = g.inside(2, bz);
                // Rows are written at no before it is known whether the block is kept. If it is
                // not, no stays put and the next block overwrites them.
                unsigned char* rows = occ + no;
                bool present = false;
                // Runs over all 64 rows even where the block leaves the grid, writing 0 there, so
                // that a kept block always takes exactly 64 bytes.
                for (int dz = 0; dz < 8; ++dz)
                    for (int dy = 0; dy < 8; ++dy) {
                        unsigned bits = 0;
                        if (dz < ez && dy < ey) {
                            // In a 16 x 16 x 16 grid, row dy = 2, dz = 3 of block (1, 0, 1) starts
                            // at 8 + 16 * 2 + 256 * 11 = 2856.
                            const int at = 8 * bx + sx * (8 * by + dy) + sxy * (8 * bz + dz);
                            // fullRow reads eight voxels whatever their state, so it may only be
                            // used where all eight lie in the row.
                            bits = ex == 8 ? fullRow(state.data + at, color.data + at, val, nv, present, tooHigh)
                                           : partialRow(state.data + at, color.data + at, ex, val, nv, present, tooHigh);
                        }
                        rows[8 * dz + dy] = (unsigned char)bits;
                    }
                flags.data[b] = present ? 1 : 0;
                if (present) no += 64;  // a block without a present voxel has no solid one either
            }
    occupancy.resize(no, nullptr);
    values.resize(nv, nullptr);
    return !tooHigh;
}

template <class S>
void decodeBlocksT(Mem3<S>& state, Mem3<short>& color, const int size[3], const Mem1<unsigned char>& flagBytes,
                   const Mem1<unsigned char>& occupancy, const Mem1<unsigned char>& values) {
    checkLayerSize(size);
    const BlockGrid g(size);
    if (int64_t(flagBytes.count()) * 8 < g.blocks()) Error::raiseConvert();
    // Everything starts out empty, so the loops below need to write solid voxels only.
    clearGrids(state, color, size);
    const int sx = g.s[0], sxy = g.s[0] * g.s[1];
    const int nocc = occupancy.count(), nval = values.count();
    int o = 0, v = 0, b = 0;
    for (int bz = 0; bz < g.nb[2]; ++bz)
        for (int by = 0; by < g.nb[1]; ++by)
            for (int bx = 0; bx < g.nb[0]; ++bx, ++b) {
                if (!((flagBytes.data[b >> 3] >> (b & 7)) & 1)) continue;
                if (nocc - o < 64) Error::raiseConvert();
                const int ex = g.inside(0, bx), ey = g.inside(1, by), ez = g.inside(2, bz);
                const unsigned rowMask = (1u << ex) - 1;
                for (int dz = 0; dz < ez; ++dz)
                    for (int dy = 0; dy < ey; ++dy) {
                        unsigned bits = occupancy.data[o + 8 * dz + dy] & rowMask;
                        if (!bits) continue;
                        // Checked for the whole row before any of its voxels is written, so the
                        // reads of values below need no test of their own.
                        if (__builtin_popcount(bits) > nval - v) Error::raiseConvert();
                        const int at = 8 * bx + sx * (8 * by + dy) + sxy * (8 * bz + dz);
                        S* st = state.data + at;
                        short* co = color.data + at;
                        if (bits == 0xFF) {
                            std::memset(st, 127, 8);
                            for (int dx = 0; dx < 8; ++dx) co[dx] = values.data[v + dx];
                            v += 8;
                            continue;
                        }
                        for (; bits; bits &= bits - 1) {
                            const int dx = __builtin_ctz(bits);
                            st[dx] = 127;
                            co[dx] = values.data[v++];
                        }
                    }
                o += 64;
            }
    // Leftover bytes are refused as well as missing ones: both arrays must be used up exactly.
    if (o != nocc || v != nval) Error::raiseConvert();
}

template <class S>
LayerEncode writeLayerEntriesT(const Mem3<S>& state, const Mem3<short>& color, Mem1<unsigned char>& bin0,
                               Mem1<unsigned char>& bin1) {
    // Emptied first, so that an early return leaves no old content behind.
    bin0.resize(0, nullptr);
    bin1.resize(0, nullptr);
    if (state.ndim != 3 || !isStorableLayerSize(state.dims)) return LayerEncode::Unencodable;
    for (int a = 0; a < 3; ++a)
        if (color.dims[a] != state.dims[a]) return LayerEncode::Unencodable;

    Mem1<unsigned char> flags, occupancy, values;
    if (!encodeBlocksT(flags, occupancy, values, state, color)) return LayerEncode::Unencodable;

    const Mem1<int> occSyms = zq::lzEncode(occupancy, escape, window, minCopy, maxCopy);
    Mem1<unsigned char> occBits;
    zq::BitWriter occOut(occBits);
    zq::hmEncodePacked(occupancyTable(), occSyms.data, occSyms.count(), escape, rawBits, rawBits, occOut);
    const int64_t nOccBits = occOut.finish();
    // No occupancy bits means that no block was flagged, so not even a state of 0 exists. Both
    // payloads stay empty.
    if (nOccBits == 0) return LayerEncode::Empty;

    const Mem1<unsigned char> packedFlags = [&] {
        Mem1<unsigned char> p((flags.count() + 7) / 8);
        p.fillZero();
        for (int i = 0; i < flags.count(); ++i) p.data[i >> 3] |= (unsigned char)(flags.data[i] << (i & 7));
        return p;
    }();
    const int F = packedFlags.count();
    // The byte after the count is the distance from F to the next multiple of 8 (F = 3 gives 5).
    // Only this number is stored, no filler bytes follow, and the reader skips it.
    putI32(bin0, F);
    *bin0.extend(1) = (unsigned char)((8 * ((F + 7) / 8) - F) & 0xFF);
    putBytes(bin0, packedFlags.data, F);
    putI32(bin0, occBits.count());
    *bin0.extend(1) = (unsigned char)(int64_t(8) * occBits.count() - nOccBits);
    putBytes(bin0, occBits.data, occBits.count());

    // Reached when the present voxels all have state 0. bin1 then stays empty, which the reader
    // accepts as long as it counts no solid voxel.
    if (values.count() == 0) return LayerEncode::Stored;
    const Mem1<int> valSyms = zq::lzEncode(values, escape, window, minCopy, maxCopy);
    const zq::HmTable table = zq::hmMakeTableFromCnts(zq::countSymbols(valSyms, escape));
    Mem1<unsigned char> valBits;
    zq::BitWriter valOut(valBits);
    // bin0 is already filled at this point and must be emptied again, so that a failure leaves no
    // half-written layer.
    if (!zq::hmEncodePacked(table, valSyms.data, valSyms.count(), escape, rawBits, rawBits, valOut)) {
        bin0.resize(0, nullptr);
        return LayerEncode::Unencodable;
    }
    const int64_t nValBits = valOut.finish();

    // K counts only byte symbols that have a code. The marker's code length goes into a byte of
    // its own, since 256 does not fit the one-byte symbol of a pair; it is 0 when no copy occurs.
    int K = 0;
    for (int i = 0; i < 256; ++i) K += table.data[i].count() > 0;
    putI32(bin1, K);
    *bin1.extend(1) = (unsigned char)table.data[escape].count();
    for (int i = 0; i < 256; ++i) {
        if (table.data[i].count() == 0) continue;
        unsigned char* pair = bin1.extend(2);
        pair[0] = (unsigned char)i;
        pair[1] = (unsigned char)table.data[i].count();
    }
    putI32(bin1, valBits.count());
    *bin1.extend(1) = (unsigned char)(int64_t(8) * valBits.count() - nValBits);
    putBytes(bin1, valBits.data, valBits.count());
    return LayerEncode::Stored;
}

template <class S>
void readLayerPayloadsT(Mem3<S>& state, Mem3<short>& color, const int size[3], std::string_view version,
                        const std::string_view* bin0, const std::string_view* bin1) {
    checkLayerSize(size);
    const bool v01 = version == "0.1";
    const bool later = version == "0.2" || version == "0.3" || version == "1.0";
    // A missing bin0 or an unknown version is not an error: the layer simply comes out empty.
    if (!bin0 || !(v01 || later)) {
        clearGrids(state, color, size);
        return;
    }
    // A layer without colours still needs bin1, as an empty payload.
    if (!bin1) Error::raiseConvert();

    const BlockGrid g(size);
    Cursor in0(*bin0);
    const int F = in0.count();
    if (later) in0.u8();  // flag pad
    if (int64_t(F) * 8 < g.blocks()) Error::raiseConvert();
    Mem1<unsigned char> flagBytes(F, in0.take(F));
    const CodeBits occBits = readCodeBits(in0);

    Mem1<unsigned char> occupancy;
    // Fixes the exact size of the decoded occupancy, 64 bytes per flagged block, which serves both
    // as the limit and as the check afterwards.
    const int flagged = countFlagged(flagBytes, g.blocks());
    if (occBits.bitCount > 0) decodeStream(occupancyDecoder(), occBits, escape, flagged * 64, occupancy);
    if (occupancy.count() != flagged * 64) Error::raiseConvert();

    const int64_t solid = countSolid(g, flagBytes, occupancy);
    Mem1<unsigned char> values;
    if (!bin1->empty()) {
        Cursor in1(*bin1);
        const int symbols = v01 ? 256 : 257;
        const int E = v01 ? escapeV01 : escape;
        Mem1<int> lens(symbols);
        lens.fillZero();
        // Version 0.1 has a one-byte pair count and no separate marker length: its marker 255 is
        // listed among the pairs.
        const int K = v01 ? in1.u8() : in1.count();
        if (!v01) lens.data[escape] = in1.u8();
        const unsigned char* pairs = in1.take(int64_t(K) * 2);
        // A symbol is a single byte, so it stays inside lens for both table sizes. If one is
        // listed twice, the last length wins.
        for (int i = 0; i < K; ++i) lens.data[pairs[2 * i]] = pairs[2 * i + 1];
        // Has to precede building the table, which needs lengths that form a prefix code.
        checkCodeLengths(lens);
        const CodeBits valBits = readCodeBits(in1);
        const zq::HuffmanDecoder dec(zq::hmMakeTableFromLens(lens));
        decodeStream(dec, valBits, E, int(solid), values);
    }
    // Also catches an empty bin1 when the occupancy has solid voxels.
    if (values.count() != solid) Error::raiseConvert();
    decodeBlocksT(state, color, size, flagBytes, occupancy, values);
}

template <class S>
void readLayerEntriesT(Mem3<S>& state, Mem3<short>& color, const int size[3], std::string_view version,
                       const zq::IO::Node* bin0, const zq::IO::Node* bin1) {
    std::string_view p0, p1;
    const bool known = version == "0.1" || version == "0.2" || version == "0.3" || version == "1.0";
    // Node kinds matter only for versions that are decoded; an unknown one yields an empty layer
    // whatever its nodes are.
    if (known) {
        if ((bin0 && bin0->kind != zq::IO::Node::Blob) || (bin1 && bin1->kind != zq::IO::Node::Blob)) Error::raiseConvert();
    }
    if (bin0) p0 = bin0->payload();
    if (bin1) p1 = bin1->payload();
    // A missing node is passed as null and not as an empty view, because readLayerPayloadsT treats
    // the two differently.
    readLayerPayloadsT(state, color, size, version, bin0 ? &p0 : nullptr, bin1 ? &p1 : nullptr);
}

}  // namespace

// The public forms, for state grids of char and of signed char.

bool encodeBlocks(Mem1<unsigned char>& flags, Mem1<unsigned char>& occupancy, Mem1<unsigned char>& values,
                  const Mem3<char>& state, const Mem3<short>& color) {
    // char and signed char are distinct types in C++, hence two sets of overloads. Results do not
    // depend on whether char is signed: fullRow works on raw bytes and partialRow casts to signed
    // char.
    return encodeBlocksT(flags, occupancy, values, state, color);
}

// Expects flags packed eight to a byte, not the byte per block that encodeBlocks returns.
void decodeBlocks(Mem3<char>& state, Mem3<short>& color, const int size[3], const Mem1<unsigned char>& flagBytes,
                  const Mem1<unsigned char>& occupancy, const Mem1<unsigned char>& values) {
    decodeBlocksT(state, color, size, flagBytes, occupancy, values);
}

LayerEncode writeLayerEntries(const Mem3<char>& state, const Mem3<short>& color, Mem1<unsigned char>& bin0,
                              Mem1<unsigned char>& bin1) {
    return writeLayerEntriesT(state, color, bin0, bin1);
}

void readLayerEntries(Mem3<char>& state, Mem3<short>& color, const int size[3], std::string_view version,
                      const zq::IO::Node* bin0, const zq::IO::Node* bin1) {
    readLayerEntriesT(state, color, size, version, bin0, bin1);
}

void readLayerPayloads(Mem3<char>& state, Mem3<short>& color, const int size[3], std::string_view version,
                       const std::string_view* bin0, const std::string_view* bin1) {
    readLayerPayloadsT(state, color, size, version, bin0, bin1);
}

bool encodeBlocks(Mem1<unsigned char>& flags, Mem1<unsigned char>& occupancy, Mem1<unsigned char>& values,
                  const Mem3<signed char>& state, const Mem3<short>& color) {
    return encodeBlocksT(flags, occupancy, values, state, color);
}

void decodeBlocks(Mem3<signed char>& state, Mem3<short>& color, const int size[3], const Mem1<unsigned char>& flagBytes,
                  const Mem1<unsigned char>& occupancy, const Mem1<unsigned char>& values) {
    decodeBlocksT(state, color, size, flagBytes, occupancy, values);
}

LayerEncode writeLayerEntries(const Mem3<signed char>& state, const Mem3<short>& color, Mem1<unsigned char>& bin0,
                              Mem1<unsigned char>& bin1) {
    return writeLayerEntriesT(state, color, bin0, bin1);
}

void readLayerEntries(Mem3<signed char>& state, Mem3<short>& color, const int size[3], std::string_view version,
                      const zq::IO::Node* bin0, const zq::IO::Node* bin1) {
    readLayerEntriesT(state, color, size, version, bin0, bin1);
}

void readLayerPayloads(Mem3<signed char>& state, Mem3<short>& color, const int size[3], std::string_view version,
                       const std::string_view* bin0, const std::string_view* bin1) {
    readLayerPayloadsT(state, color, size, version, bin0, bin1);
}
