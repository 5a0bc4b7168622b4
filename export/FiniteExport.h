// FiniteExport.h - whether a mesh export at a voxel size writes finite
// numbers only.
//
// The "3d model" voxel sizes have no bound of their own: an export takes
// any size for which every number it writes stays finite in single
// precision, and refuses the others (it returns false, writing nothing).
// What a document reaches before the scaling is bounded from the document
// itself, its reach: for a unit, the farthest corner of its box (every
// layer through its placement) or end of a bone, plus a layer's own grid
// (at most 512 cells along an axis) times the largest scale of a layer's
// placement, which a COLLADA export applies after the voxel size; for a
// stage, the farthest layout's position plus three times its scale times
// its unit's reach (turned, lifted onto the ground). Every number an export
// writes is below four times the reach times the voxel size (the lift onto
// the ground and a difference of two ends each can double a length), plus
// a layer's translation, which is not scaled; an STL facet normal is a
// cross product of two such lengths, in single precision, so a size is
// taken while the sum of two such products stays finite.
#pragma once

class Stage;
class Unit;

// Whether an export of the unit, or of the stage, at voxel size `size`
// writes finite numbers only.
bool unitExportFinite(const Unit& unit, double size);
bool stageExportFinite(const Stage& stage, double size);
