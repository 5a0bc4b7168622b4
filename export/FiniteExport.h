// FiniteExport.h - the voxel sizes a mesh export can write, per format.
//
// The "3d model" voxel sizes have no bound of their own: an export takes
// any size whose numbers its format holds, and refuses the others, saying
// why (exportSizeRefusal), before it asks for a file:
// - at the small end, distinct vertices must stay distinct: the smallest
//   distance between two of them along an axis (the document's step) times
//   the size must reach the format's quantum (ExportFormat::quantum), the
//   last decimal of a text format or the smallest normal single-precision
//   number of a binary one;
// - at the large end, every number must stay finite in single precision,
//   in which the exports compute and write their coordinates.
// Formats that weigh vertices to bones (ExportFormat::squaresLengths, for a
// unit with bones) sum squared lengths in single precision, so there a
// length's square, three times over, must stay finite and, at the small
// end, normal.
// Both ends come from what the format writes (ExportFormat::placesLayers):
// of a unit, its merged model through its own placement (PLY, STL), or its
// visible layers each through its own placement, with its bones (COLLADA,
// PMX); of a stage, the visible layers of every layout's unit. A layer
// without faces writes nothing, and a hidden one counts only through the
// lift onto the ground, which the lowest point of all layers sets.
// What is written is bounded by its reach: for a unit, the farthest corner
// of a written grid through its placement, the lowest point of the lift or
// an end of a written bone, plus a layer's own grid (at most 512 cells along
// an axis) times the largest scale of a written placement; for a stage, the
// farthest layout's position plus three times its scale times its unit's
// reach (turned, lifted onto the ground). Every number an export writes is
// below four times the reach times the voxel size (the lift onto the
// ground and a difference of two ends each can double a length), plus a
// layer's translation. The step is one voxel edge times the smallest scale
// of a written placement, divided by the square root of 3 where a placement
// turns by other than quarter turns (the largest component of a turned
// edge is at least that part of its length). A zero scale flattens its
// axis, and the vertices it would part are one in the document too: it
// asks for no step, and where nothing written has extent there is no
// smallest size.
#pragma once

#include <string>

class Stage;
class Unit;
struct ExportFormat;

// The sizes an export of the format writes: [min, max].
struct ExportSizeRange {
    double min = 0, max = 0;
};

ExportSizeRange unitExportSizes(const Unit& unit, const ExportFormat& format);
ExportSizeRange stageExportSizes(const Stage& stage, const ExportFormat& format);

// Why an export at `size` cannot be written ("size not above 0", "too
// small (min 1e-06)", "too large (max 2.1e+35)"); empty when it can.
std::string exportSizeRefusal(double size, const ExportSizeRange& range);
