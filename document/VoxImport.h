// VoxImport.h - MagicaVoxel VOX files as units of a stage.
//
// A VOX file is "VOX ", a 32-bit version, then one main chunk; a chunk is a
// 4-byte id, the content size, the children size (little-endian int32), the
// content and then its children. Of the chunks only these are used:
//   SIZE  x, y, z of one model
//   XYZI  a voxel count, then x, y, z, colour index (one byte each) per voxel
//   RGBA  256 colours r, g, b, a; colour index c (1..255) is the c-th of them;
//         without this chunk the format's default colours apply
//         (VoxDefaultPalette.h)
// Their ids are printed on standard output, without separators, as they are
// read. Every model (a SIZE matched with the XYZI that follows it in file
// order) becomes one unit: one layer of size (x, z, y) rounded up to a
// multiple of 8 (VOX z is up, the layer's y is up), with the VOX y axis
// mirrored onto the layer's z axis (y becomes sizeY - 1 - y), and a palette of
// the colours the model uses, in colour index order, 128 entries or more.
//
// The whole file is read into memory and every size is checked against its
// parent before use. The voxel lists are read where they lie in the file's
// bytes, so that a file of long XYZI lists takes no more memory than itself
// and the document it makes. The import fails (false) and says why
// (LoadError.h) for a file that cannot be read (CannotOpen), is not "VOX "
// (NotADocument), has more SIZE than XYZI chunks, a model size below 1, or a
// chunk whose sizes are negative or run past its parent, an XYZI count its
// content cannot hold or chunks nested deeper than maxVoxDepth (Damaged), or
// a model whose rounded layer size is not one the editor makes (TooLarge;
// VoxelCodec.h: 1..512 per axis, at most 7,077,888 voxels). A file is
// refused on its first bytes when they are not "VOX ", before it is read
// whole. A model too large is refused as soon as its SIZE chunk is read,
// before any voxel is read; from a path,
// the chunk headers are walked first, so that such a file is refused before
// it is read whole. A failed import leaves the stage as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "document/DocumentBudget.h"
#include "document/LoadError.h"
#include "document/Stage.h"

constexpr int maxVoxDepth = 64;

// What the chunk reader collects, in file order.
struct context_t {
    struct Size {
        int x, y, z;
    };
    std::vector<Size> sizes;
    // One list per XYZI chunk, where it lies in the bytes read (valid while
    // they are): 4 bytes per voxel, x, y, z, colour.
    std::vector<std::span<const unsigned char>> voxels;
    unsigned char rgba[256][4] = {};                 // entry 0 stays zero (black)
    bool hasRgba = false;
    int count = 0;         // voxels of the last XYZI chunk
    bool tooLarge = false;  // the last of sizes is beyond a layer's limits
};

// Reads the chunk at bytes[at] (which must lie inside end) and its children.
// False when the chunk is malformed, or at a model beyond a layer's limits
// (then tooLarge is set and the read stops there).
bool readVoxChunk(const std::vector<unsigned char>& bytes, size_t& at, size_t end, context_t& context, int depth);

// Fills a stage reset to one empty unit with the models of the file; on
// failure *why (when given) says why. Models whose units and layers would
// take more than `allowed` bytes (DocumentBudget.h) are refused (TooLarge)
// before any of them is made, with the bytes they need in refused->needed
// (when given); a model beyond a layer's limits leaves its x, y, z in
// refused->modelSize.
bool importVox(const char* path, Stage& stage, LoadError* why = nullptr, int64_t allowed = DocumentBudget::limit(),
               DocumentBudget::Shortfall* refused = nullptr);
// The same from the file's bytes.
bool importVoxBytes(const std::vector<unsigned char>& bytes, Stage& stage, LoadError* why = nullptr,
                    int64_t allowed = DocumentBudget::limit(), DocumentBudget::Shortfall* refused = nullptr);
