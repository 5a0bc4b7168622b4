// Lz77.h - the LZ77 coder of the project files' voxel streams.
//
// A symbol stream is a list of literals in which the escape value E is
// followed by a distance d and a length L: "repeat L elements, each copied
// from d places before the current end". lzEncode's choice of copies is part
// of the file format (files are compared bit for bit), so it is exactly that
// of a plain window scan: at each position every start j in the window,
// farthest first, is extended (runs may overlap the position, up to
// limit = min(X, remaining - 1) extra symbols); a longer match replaces the
// best so far, and among equals the farthest wins, except that a run reaching
// limit + 1 = X + 1 replaces one already capped at X (so the nearest such run
// wins). Copies are M to X symbols long at distances 1 to W; the first symbol
// is always a literal. The input must not hold E.
//
// The implementation reaches the same choice faster: a hash chain over the
// window visits only starts whose first min(M, 4) symbols match, nearest
// first, and stops at the first run of X + 1.
//
//   lzEncode(ten bytes 97, 256, 255, 4, 255) == {97, 256, 1, 9}
//   lzDecode({1, 256, 1, 3}, 256)           == {1, 1, 1, 1}
#pragma once

#include <climits>

#include "zq/Mem.h"

namespace zq {

Mem1<int> lzEncode(const Mem1<unsigned char>& s, int E, int W, int M, int X);
Mem1<int> lzEncode(const Mem1<int>& s, int E, int W, int M, int X);

// Expands a symbol stream. Raises the convert error when an escape lacks its
// distance and length, a distance is below 1 or reaches before the start, a
// length is negative, or the output would pass limit elements.
Mem1<int> lzDecode(const Mem1<int>& s, int E, int limit = INT_MAX);

// E + 1 counts: how often each literal and the escape occur (an escape's
// distance and length are not counted). Values outside 0..E are a caller
// error (std::invalid_argument).
Mem1<int> countSymbols(const Mem1<int>& s, int E);

}  // namespace zq
