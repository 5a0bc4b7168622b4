// DocumentHash.h - stable 64-bit hashes of the document, for tests that
// compare documents across undo, redo, saving and loading.
//
// A voxel counts by what a user sees of it: solid (state 1 and above) with
// its colour, or empty; the bytes of empty voxels do not count. The same
// document gives the same hash in every run and on every machine.
//
// Two scopes:
//   Full    everything that belongs to a state of the document: per unit its
//           name, palette, layers (voxels, size, name, placement, visibility),
//           edge and grid flags and skeleton; per stage its units in order
//           and its layouts (unit position, transform, name).
//   Stored  what a project file keeps of it, in the form it keeps it in
//           (names as written, the palette as bytes up to its last colour,
//           bone and layout numbers as formatted), so that a document and
//           the file it was saved to hash alike.
//
// The content hash (hashUnitContent) is the part of a unit that only undo
// steps may change: layer voxels and placement, palette and skeleton; names,
// visibility and display flags change in place by design.
//
// A floating layer is not part of the document; hashes that ask for "shown"
// use it in place of the unit's current layer, as the view draws it.
#pragma once

#include <cstdint>

#include "document/Model.h"
#include "document/Stage.h"
#include "document/Unit.h"

namespace support {

enum class HashScope { Full, Stored };

// Voxels, size and placement of one layer.
uint64_t hashLayer(const Model& m);
// The unit; `current` (when given) stands in for its current layer.
uint64_t hashUnit(const Unit& u, HashScope scope, const Model* current = nullptr);
uint64_t hashUnitContent(const Unit& u, const Model* current = nullptr);
// The stage; `shown` (when given) stands in for its current unit.
uint64_t hashStage(const Stage& s, HashScope scope, const Unit* shown = nullptr, const Model* shownCurrent = nullptr);
// The layouts of a stage alone (unit positions, transforms, names).
uint64_t hashLayouts(const Stage& s);

}  // namespace support
