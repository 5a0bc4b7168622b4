// BitPacker.h - bit arrays (one byte 0/1 per bit) to bytes and back.
//
// Bit i of an array is bit i mod 8 (value 1 << (i mod 8)) of byte i / 8; the
// high bits left over in the last byte are 0.
//
//   packBits({1,0,0,0,0,0,0,0,1}) == {0x01, 0x01}
#pragma once

#include "zq/Mem.h"

namespace zq {

Mem1<unsigned char> packBits(const Mem1<unsigned char>& bits);

// The first count bits of bytes; the convert error when count is negative or
// more than the bytes hold.
Mem1<unsigned char> unpackBits(const Mem1<unsigned char>& bytes, int count);

}  // namespace zq
