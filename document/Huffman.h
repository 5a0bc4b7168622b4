// Huffman.h - the Huffman coder of the project files' voxel streams.
//
// A code table has one code per symbol 0..E, each a bit array (one byte 0/1
// per bit, first bit first); an empty code marks a symbol that does not
// occur. Tables are canonical (the DEFLATE assignment): codes of one length
// are consecutive numbers in symbol order, and each longer length continues
// from the last shorter code shifted left. Lengths come from symbol counts by
// a fixed merge order, so files decode bit for bit alike:
//   - repeatedly merge the two active entries of smallest count, each the
//     first such in list order, and append the merged node at the end;
//   - one used symbol gets the one-bit code 0; no used symbol, no table.
// After an escape symbol E the coded stream carries the distance and the
// length as raw bits (Bd and Bl of them, least significant first).
//
//   hmMakeTableFromLens({2, 1, 3, 3}) == {10, 0, 110, 111}
#pragma once

#include <cstdint>

#include "document/BitWriter.h"
#include "zq/Mem.h"

namespace zq {

// A node of a decoding tree: the symbol of a leaf (-1 for an inner node) and
// the node indices of its two children (-1 for none). The root is node 0.
struct hmNode {
    int value = -1;
    int child[2] = {-1, -1};
};

using HmCode = Mem1<unsigned char>;
using HmTable = Mem1<HmCode>;

HmTable hmMakeTableFromCnts(const Mem1<int>& counts);
HmTable hmMakeTableFromLens(const Mem1<int>& lens);
Mem1<hmNode> hmMakeTree(const HmTable& table);

// Codes a symbol stream as a bit array. A symbol without a code is a caller
// error (std::invalid_argument).
Mem1<unsigned char> hmEncode(const HmTable& table, const Mem1<int>& s, int E, int Bd, int Bl);

// Decodes a bit array; bits that end inside a code are dropped. Raises the
// convert error for a bit path that leads to no node and for raw bits that run
// past the end.
Mem1<int> hmDecode(const HmTable& table, const Mem1<unsigned char>& bits, int E, int Bd, int Bl);

// hmEncode and packBits in one pass, for tables whose codes are at most 32
// bits long (false, nothing written, otherwise).
bool hmEncodePacked(const HmTable& table, const int* s, int n, int E, int Bd, int Bl, BitWriter& out);

// The longest code of a table (0 for none).
int hmMaxLength(const HmTable& table);

}  // namespace zq
