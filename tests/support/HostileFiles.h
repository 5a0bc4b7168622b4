// HostileFiles.h - files that cost far more to open than they hold, and a
// project like a real one, for the load tests and the load-cost benchmark.
#pragma once

#include <string>
#include <vector>

#include "document/LoadError.h"
#include "document/Stage.h"

namespace support {

// "(.zvr)1.0", then `groups` empty sibling groups "[g]", then one text entry:
// 4 bytes an entry and no "(" until the end.
std::string manyGroupsProject(int groups);

// A project of `units` units of `layers` empty layers of side^3 voxels each.
std::string emptyLayersProject(int units, int layers, int side);

// A VOX file of `models` empty models of side^3 voxels each.
std::vector<unsigned char> emptyVoxModels(int models, int side);

// A VOX file of `models` models of 1 x 1 x 1 holding one voxel each.
std::vector<unsigned char> oneVoxelVoxModels(int models);

// A stage like a real project: 15 units, each placed once; unit 0 is one
// layer of side^3 voxels of random noise (about half solid, 32 colours), the
// others a 48^3 layer holding a ball of a few thousand voxels. Not meshed.
Stage noisyProjectStage(int side, unsigned seed = 1);

// Loads a file (loadDocument) into a scratch stage: why it did not load,
// None when it did.
LoadError loadReason(const std::string& path);

}  // namespace support
