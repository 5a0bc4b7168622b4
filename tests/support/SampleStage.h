// SampleStage.h - documents that exercise every part of the project format,
// for the project-file tests and the fuzz seed corpus.
#pragma once

#include <string>
#include <vector>

#include "document/Stage.h"

namespace support {

// Three units: one with 3 layers of two sizes (one hidden), a 200-entry
// palette, edge and grid flags and a skeleton with layer references and IK
// limits; one with 20 layers of different sizes; one default unit. Three
// layouts, one per unit. Every layer is meshed (used-colour flags current).
// All values survive the text formats exactly.
Stage makeSampleStage();

// Rebuilds every layer's mesh and used-colour flags, as the editor does after
// a load.
void meshStage(Stage& stage);

// Expects two documents to hold the same stored content (what a project file
// keeps: names, flags, palettes, layer sizes, voxels, visibility, bones,
// layouts).
void expectSameDocument(Stage& a, Stage& b);

// A VOX file: models given as size and voxels (x, y, z, colour index each).
struct VoxModel {
    int size[3];
    std::vector<unsigned char> voxels;
};
std::vector<unsigned char> makeVox(const std::vector<VoxModel>& models, bool withRgba = true);
// The colour the files made by makeVox give colour index c (1..255).
void voxColor(int c, unsigned char rgba[4]);

// Writes bytes to a file; false on failure.
bool writeFileBytes(const std::string& path, const std::string& bytes);

}  // namespace support
