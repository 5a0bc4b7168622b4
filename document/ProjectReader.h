// ProjectReader.h - rebuilds a stage from a parsed project document.
//
// Reads versions "0.1", "0.2", "0.3" and "1.0" (see ProjectWriter.h for the
// entries). Entries are looked up by name, so their order does not matter;
// unknown entries are ignored. Bones are read from "0.3" and "1.0" only; a
// file of any other version loads its units, names, palettes and layouts with
// empty layers. One "size in force" runs through the whole read: every (size)
// entry, of a unit or of a layer, replaces it (48, 48, 48 before the first).
//
// A malformed document raises the convert error (IOError.h): a missing
// required entry, an entry of the wrong kind or with too few items, a layer
// size below 1, a palette count its bytes cannot hold, a bone parent, layer
// reference or layout unit index out of range, or grid payloads that do not
// decode, or a number where a position, angle, scale or limit belongs that
// is not finite or lies beyond its bound (ValueBounds.h). One that holds more
// than the editor can raises the limit error: a layer size above 512 per axis
// or 7,077,888 voxels, more than 20 layers in a unit, more than maxBones
// bones, or more than the document budget. The stage is reset first and is left partly
// filled on failure: callers read into a scratch stage. Meshes are not built
// here.
#pragma once

#include <cstdint>

#include "document/DocumentBudget.h"
#include "document/IOReader.h"
#include "document/Stage.h"

// Bones of one skeleton a file may hold; bone trees are walked recursively,
// so a deeper chain from a hostile file must not get in.
constexpr int maxBones = 4096;

// True; the convert error for a document that cannot be read, the limit
// error for one whose units, layers, bones and layouts would take more than
// `allowed` bytes (DocumentBudget.h), found before any of them is made.
bool readDocument(zq::IO::Reader& reader, Stage& stage, int64_t allowed = DocumentBudget::limit());
