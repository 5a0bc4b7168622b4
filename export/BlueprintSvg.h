// BlueprintSvg.h - a unit's blueprint as one SVG document measured in
// millimetres, for printing on landscape pages of a paper size.
//
// The root <svg> is a stack of paper sheets, as wide as the paper and as
// tall as all sheets, so that printing it at full size with no margins
// gives one page a sheet. Each page is a nested <svg> of (paper width - 30) x
// (paper height - 30) mm in the middle of its sheet, its origin at its
// top-left corner, lengths in millimetres. First come the legend pages: slots
// 30 x 10 mm filled column by column from (10, 10), each a swatch of the
// colour with "(r,g,b)" beside it (the plain-block entry: a white swatch
// with a circle) and the count " x n" under that. Then the layer pages: the
// slices (BlueprintSlice.h), bottom first, each in a box of slice size x
// millimetres per voxel + 12 mm (truncated), boxes packed row by row from the
// page's corner; a box holds the label "No.k" and one square per cell: the
// cell's colour, crossed by two grey diagonals where there is no block, with
// a white circle for a plain block.
//
// The whole document is built before the file is opened, so an export that
// stops early leaves no file behind.
#pragma once

#include "zq/WriteResult.h"

class Unit;

// How the drawings of slices of one size fill a page.
struct BlueprintGrid {
    int boxWidth = 0, boxHeight = 0;  // whole millimetres
    int columns = 0, rows = 0;        // drawings across and down a page
    bool fits() const { return columns > 0 && rows > 0; }
};

// The drawing grid of slices sliceWidth x sliceHeight cells at mmPerVoxel
// on paper paperWidth x paperHeight mm (long side first). Nothing fits
// for a size that is not above zero, or a paper without room for one legend
// slot (below 70 x 50 mm).
BlueprintGrid blueprintGrid(int sliceWidth, int sliceHeight, int paperWidth, int paperHeight, double mmPerVoxel);

// Asks for the file ("save svg") and writes it. False when the dialog was
// cancelled, when no drawing fits on a page (nothing is written), or when
// the file could not be written completely ("file error w [<path>]").
bool exportBlueprintSvg(const Unit& unit, int paperWidth, int paperHeight, double mmPerVoxel);
// The same to a path chosen beforehand (no dialog); a failure names the file
// and why (WriteError::Unstorable when no drawing fits on a page).
zq::WriteResult writeBlueprintSvg(const char* path, const Unit& unit, int paperWidth, int paperHeight, double mmPerVoxel);
