// VoxelEdit.h - the voxel edit core of unit mode.
//
// Every destructive unit-mode edit goes the same way: open an undo step for
// the current layer (UnitStep, which detaches the layer so it has grids of
// its own), write voxels only through setVoxelMirrored (or fillBox and
// extrudeCells, which call it), rebuild the layer's mesh when anything
// changed, and otherwise take the step back, which leaves the ring exactly
// as it was before the step was opened: redo steps and, in a full ring, the
// oldest snapshot survive.
//
// Writes outside a layer are clamped onto its border. Colours are 16-bit
// palette indices; a unit's current colour of 1024 and above stands for its
// colour mix, resolved per voxel by colorAt.
//
//   UnitStep step(unitHistory, StepEdits::currentLayer);
//   Unit& u = step.unit();
//   const bool changed = fillBox(u, box, 127, 0, shell.unitOptions.mirror);
//   if (changed) u.updateCurrentLayer();
//   step.end(changed);
#pragma once

#include <array>
#include <memory>

#include "document/HistoryStep.h"
#include "document/Unit.h"
#include "zq/Mem.h"
#include "zq/Vec.h"

// Position x, y, z (lowest voxel) and size x, y, z in voxels; empty when the
// product of the sizes is below 1.
using IntBox = std::array<int, 6>;

// x > 0: trunc(x + 0.5), otherwise trunc(x - 0.5).
int roundHalfAway(double x);

// One voxel, its coordinates clamped into the layer. A non-zero state (127
// add, -127 erase) is written with the colour (stored as max(colour, 0))
// unless state and colour are already there; state 0 recolours a solid
// voxel whose colour differs. Returns whether anything changed.
bool writeVoxel(Model& model, int x, int y, int z, signed char state, short colour);
// writeVoxel's recolouring (state 0) of the voxel at linear index i, which
// lies in the layer.
inline bool recolourVoxel(Model& model, int i, short colour) {
    if (model.state.data[i] > 0 && model.color.data[i] != colour) {
        model.color.data[i] = colour > 0 ? colour : short(0);
        return true;
    }
    return false;
}
// The voxel and its mirror images (c -> size - 1 - c on the axes of the
// mirror bits X 1, Y 2, Z 4): up to 8 writes, each image once.
bool setVoxelMirrored(Model& model, int x, int y, int z, signed char state, short colour, int mirror);
// Writes the box, clipped to the unit's current layer (never the floating
// one): erase 1 writes colour -1, otherwise the current colour or the mix.
bool fillBox(Unit& unit, const IntBox& box, signed char state, int erase, int mirror);
bool boxEmpty(const IntBox& b);
IntBox boxUnion(const IntBox& a, const IntBox& b);
// The part of the box inside a grid of the given size: lo inclusive, hi
// exclusive on each axis (lo >= hi on an axis the box misses).
void clipBoxToGrid(const IntBox& b, const int size[3], int lo[3], int hi[3]);
// 2 when |z| is strictly the largest, else 1 when |x| < |y|, else 0.
int dominantAxis(const zq::Vec3& v);

// The mix colour of a voxel: ordered (mode 0) cycles the sources along
// x + y + z, random (mode 1) tiles the 512-entry table in 8^3 blocks; -1
// without sources or for any other mode.
short colorAt(const Unit::ColorMix& mix, int x, int y, int z);
// The colour a brush writes at voxel (x, y, z): the unit's current colour,
// or for a mix its colour there.
inline short paintColorAt(const Unit& unit, int x, int y, int z) {
    return unit.colorIndex < 1024 ? short(unit.colorIndex) : colorAt(unit.colorMix, x, y, z);
}
// Appends a source (dropping the oldest beyond 6) and rebuilds the shuffled table.
void addSource(Unit::ColorMix& mix, short index);
void clearMix(Unit::ColorMix& mix);

// One entry per layer: the layer where its flag is set, null elsewhere; the
// current layer's entry is the floating layer when there is one and the
// current layer's own visibility flag is set.
zq::Mem1<std::shared_ptr<Model>> layersForDrawing(const Unit& unit, const zq::Mem1<bool>& flags);
// Recomputes every layer's vertex colours from the palette.
void updateColors(Unit& unit);

// Pushes or carves a face region: for each region voxel, n = |height|
// voxels along the height's direction (extruding starts in front of the
// voxel, carving with the voxel itself), clipped to the current layer. An
// extrusion copies each region voxel's state and, with copyColour, colour;
// otherwise the current colour (or the mix) is used.
bool extrudeCells(Unit& unit, const zq::Mem1<zq::Vec3>& region, const zq::Vec3& height, signed char state,
                  bool copyColour, int mirror);
