// VoxelCodec.h - a layer's voxels as the two grid entries "bin0" and "bin1".
//
// The codec works on plain grids: a state grid (signed bytes, -127 empty,
// 127 filled, solid at 1 and above) and a colour grid (16-bit palette indices,
// -1 none) of the same extents, x fastest. It knows nothing of layers.
//
// The grid is cut into 8 x 8 x 8 blocks (bz outer, then by, bx; inside a block
// dz outer, then dy, dx). Three streams describe it:
//   flags      one per block: some voxel inside the grid has a state >= 0
//   occupancy  64 bytes per flagged block; byte 8*dz + dy holds bit dx for a
//              solid voxel inside the grid
//   values     the colour of each solid voxel of the flagged blocks, in block
//              order (a negative colour is stored as 0)
// Occupancy goes through LZ77 (escape 256, window 255, lengths 4..255) and a
// fixed Huffman code that is never stored (makeOccupancyCodeTable); the
// values through the same LZ77 and a Huffman code built from their counts,
// stored as (symbol, length) pairs. Layouts (little-endian integers):
//   bin0  F:i32, pad:u8 (absent in "0.1"), F flag bytes,
//         Q:i32, fill:u8, Q bytes of occupancy code bits
//   bin1  K:i32 (u8 in "0.1"), escape length:u8 (absent in "0.1"),
//         K pairs symbol:u8 length:u8, W:i32, fill:u8, W bytes of value code
//         bits ("0.1" codes values over 0..255 with 255 as the escape)
// "fill" is the number of unused high bits of the last code byte. A grid with
// no flagged block has neither entry; one whose flagged blocks hold no solid
// voxel has an empty "bin1".
//
// Writing fails (Unencodable) for a grid the format cannot hold: a solid voxel
// whose colour is above 255, or a size that the reader rejects (see
// isStorableLayerSize). Reading checks every count, code length, distance and
// size against the payloads and the grid, and raises the convert error
// (IOError.h) for anything malformed; it never reads outside a payload.
//
// The project reader calls, for each layer, with the size in force:
//   checkLayerSize(size);                  // before sizing the layer
//   model.clear(size);                     // sets size, used-colour flags
//   readLayerEntries(model.state, model.color, size, version,
//                    group->child("bin0"), group->child("bin1"));
// (readLayerEntries sizes and fills the two grids itself.)
// and the project writer:
//   switch (writeLayerEntries(model.state, model.color, bin0, bin1)) ...
#pragma once

#include <string_view>

#include "document/Huffman.h"
#include "document/IONode.h"
#include "zq/Mem.h"

// Sizes the reader accepts: 1 to 512 per axis, at most 192^3 voxels.
constexpr int maxLayerAxis = 512;
constexpr int maxLayerVoxels = 192 * 192 * 192;

bool isStorableLayerSize(const int size[3]);

// Nothing for a storable size; the convert error for an axis below 1, the
// limit error (IOError.h) carrying the size for a size beyond the editor's
// limits.
void checkLayerSize(const int size[3]);

enum class LayerEncode {
    Stored,       // bin0 and bin1 hold the payloads (bin1 may be empty)
    Empty,        // nothing to store: write neither entry
    Unencodable,  // the grid cannot be written in this format
};

// Every operation below comes in two forms, for state grids of char and of
// signed char: both hold signed bytes here.

// The three streams of a grid: flags one byte 0/1 per block, values one byte
// per solid voxel. False when a solid voxel's colour is above 255.
bool encodeBlocks(zq::Mem1<unsigned char>& flags, zq::Mem1<unsigned char>& occupancy,
                  zq::Mem1<unsigned char>& values, const zq::Mem3<char>& state, const zq::Mem3<short>& color);
bool encodeBlocks(zq::Mem1<unsigned char>& flags, zq::Mem1<unsigned char>& occupancy,
                  zq::Mem1<unsigned char>& values, const zq::Mem3<signed char>& state, const zq::Mem3<short>& color);

// Rebuilds the grids at the given size from packed flag bytes, occupancy and
// values. The convert error when the size is not storable, the flags do not
// cover every block, or the occupancy or values run out or are left over.
void decodeBlocks(zq::Mem3<char>& state, zq::Mem3<short>& color, const int size[3],
                  const zq::Mem1<unsigned char>& flagBytes, const zq::Mem1<unsigned char>& occupancy,
                  const zq::Mem1<unsigned char>& values);
void decodeBlocks(zq::Mem3<signed char>& state, zq::Mem3<short>& color, const int size[3],
                  const zq::Mem1<unsigned char>& flagBytes, const zq::Mem1<unsigned char>& occupancy,
                  const zq::Mem1<unsigned char>& values);

// The fixed occupancy code: 257 codes from the weights 2^(7 - t), t the
// number of bit changes inside the byte, and 128 for the escape 256.
zq::HmTable makeOccupancyCodeTable();

LayerEncode writeLayerEntries(const zq::Mem3<char>& state, const zq::Mem3<short>& color,
                              zq::Mem1<unsigned char>& bin0, zq::Mem1<unsigned char>& bin1);
LayerEncode writeLayerEntries(const zq::Mem3<signed char>& state, const zq::Mem3<short>& color,
                              zq::Mem1<unsigned char>& bin0, zq::Mem1<unsigned char>& bin1);

// Sizes both grids to size and fills them from the entries of a file of the
// given version. Without bin0, or for a version other than "0.1", "0.2",
// "0.3" and "1.0", the grids come out empty (state -127, colour -1). The
// convert error for a size that is not storable, a bin0 without bin1, an
// entry that is not a blob, or malformed payloads.
void readLayerEntries(zq::Mem3<char>& state, zq::Mem3<short>& color, const int size[3], std::string_view version,
                      const zq::IO::Node* bin0, const zq::IO::Node* bin1);
void readLayerEntries(zq::Mem3<signed char>& state, zq::Mem3<short>& color, const int size[3],
                      std::string_view version, const zq::IO::Node* bin0, const zq::IO::Node* bin1);

// The same from raw payloads (null: absent).
void readLayerPayloads(zq::Mem3<char>& state, zq::Mem3<short>& color, const int size[3], std::string_view version,
                       const std::string_view* bin0, const std::string_view* bin1);
void readLayerPayloads(zq::Mem3<signed char>& state, zq::Mem3<short>& color, const int size[3],
                       std::string_view version, const std::string_view* bin0, const std::string_view* bin1);
