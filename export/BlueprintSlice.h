// BlueprintSlice.h - a unit cut into the horizontal slices of a printable
// blueprint, one per Y layer of its grid, with a legend of the colours to
// place and how many blocks of each.
//
// Every layer takes part, hidden or not, read at the grid position of the
// current layer's grid (its extents bound every loop; positions outside a
// smaller layer are empty there, and a layer's own transform is not
// applied). At each position the first layer in list order with a solid,
// coloured voxel gives the colour. The slices are hollowed: a coloured voxel
// inside the grid's outer shell whose 26 neighbours are all solid is left out
// (-1), one whose six face neighbours are solid is a plain block (-2) of no
// particular colour; every other coloured voxel keeps its palette index.
//
// All slices cover one rectangle of the X-Z plane: the 16 x 16 square at
// the grid's middle grown to hold every solid voxel of every layer. Slice k
// is the k-th Y layer from the lowest one that shows a block to the highest
// (layers between them are kept even when empty); with no block at all there
// is one blank slice, the top layer. Pixel (c, r) of a slice is the position
// x = rect.x + c, z = rect.y + r: RGB of the palette entry, white for no
// block and for plain blocks. The legend lists the distinct colours in the
// order of their lowest palette index, with the number of coloured blocks of
// each, and, when plain blocks exist, a last white entry with their number.
#pragma once

#include "zq/Mem.h"

class Unit;

// Replaces the four lists; always true. A colour index outside the palette
// is taken as no colour.
bool sliceBlueprintLayers(zq::Mem1<zq::Mem2<zq::Col3>>& sliceImages, zq::Mem1<zq::Mem2<int>>& markImages,
                          zq::Mem1<zq::Col3>& legendColours, zq::Mem1<int>& legendCounts, const Unit& unit);

// Whether the last legend entry stands for plain blocks: whether any mark is -2.
bool hasPlainBlocks(const zq::Mem1<zq::Mem2<int>>& markImages);
