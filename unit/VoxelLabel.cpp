/*
 * Labels connected voxels in two passes over the grid. The first gives each voxel that takes part
 * the smallest root among its visited neighbours, or a new label, and notes in the table which
 * labels meet. The table is then flattened and its roots numbered, and the second pass swaps
 * provisional labels for final numbers.
 */
#include "unit/VoxelLabel.h"

#include <algorithm>

#include "unit/LabelTable.h"

int labelConnected3D(zq::Mem3<int>& labels, const Model& model, const short* colour) {
    const int dx = model.state.dims[0], dy = model.state.dims[1], dz = model.state.dims[2];
    const int dims[3] = {dx, dy, dz};
    labels.resize(3, dims, nullptr);
    const long long total = (long long)dx * dy * dz;
    zq::Mem1<int> table;
    table.reserve(int(total), nullptr);
    int used = 0;
    auto takesPart = [&](long long i) {
        return model.state.data[i] >= 0 && (!colour || model.color.data[i] == *colour);
    };
    const long long sx = 1, sy = dx, sz = (long long)dx * dy;
    for (int z = 0; z < dz; ++z)
        for (int y = 0; y < dy; ++y)
            for (int x = 0; x < dx; ++x) {
                const long long i = x + sy * y + sz * z;
                labels.data[i] = -1;
                if (!takesPart(i)) continue;
                int nb[3], n = 0;
                // Looking back along each axis is enough: a face shared with a later voxel is
                // examined when the scan reaches that voxel.
                if (x > 0 && takesPart(i - sx)) nb[n++] = labels.data[i - sx];
                if (y > 0 && takesPart(i - sy)) nb[n++] = labels.data[i - sy];
                if (z > 0 && takesPart(i - sz)) nb[n++] = labels.data[i - sz];
                if (n == 0) {
                    table.data[used] = used;
                    labels.data[i] = used++;
                    continue;
                }
                int m = labelRoot(table, nb[0]);
                for (int k = 1; k < n; ++k) m = std::min(m, labelRoot(table, nb[k]));
                for (int k = 0; k < n; ++k) joinLabels(table, nb[k], m);
                labels.data[i] = m;
            }
    // Resolved in increasing order: an entry never points above itself, so
    // the entry it points to is already resolved to its root.
    for (int l = 0; l < used; ++l) table.data[l] = table.data[table.data[l]];
    // Roots met in increasing order are the components in scan order.
    int count = 0;
    zq::Mem1<int> number;
    number.reserve(used, nullptr);
    // A resolved table of 0, 0, 2 gives the numbers 0, 0, 1 and a count of 2. A root lies below
    // its other labels, so its number is already set when they read it.
    for (int l = 0; l < used; ++l) number.data[l] = table.data[l] == l ? count++ : number.data[table.data[l]];
    for (long long i = 0; i < total; ++i)
        if (labels.data[i] >= 0) labels.data[i] = number.data[labels.data[i]];
    return count;
}
