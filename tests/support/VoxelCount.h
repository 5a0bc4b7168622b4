// VoxelCount.h - counting the solid voxels of a layer, as the tool tests check edits.
#pragma once

#include "document/Model.h"

namespace support {

// The voxels of the layer whose state is solid (1 and above).
int solidVoxels(const Model& m);

}  // namespace support
