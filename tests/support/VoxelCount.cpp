/*
 * Counts by adding each voxel's comparison result, 0 or 1.
 */
#include "support/VoxelCount.h"

namespace support {

int solidVoxels(const Model& m) {
    int n = 0;
    for (int i = 0; i < m.voxelCount(); ++i) n += m.state.data[i] >= 1;
    return n;
}

}  // namespace support
