// Layers.h - layers for the benchmarks.
//   bigModel()          a big layer, made the same way each run: 112 x 112 x
//                       120 voxels, about 850,000 of them solid (a hilly
//                       ground with a rough top, tunnels and loose stones, in
//                       colour bands), comparable to a detailed imported
//                       model of that size
//   loadLayer(source)   a fresh unit history whose layer is a meshed copy of
//                       source
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "app/EditState.h"
#include "document/Model.h"

namespace bench {

constexpr int kBigSize[3] = {112, 112, 120};

// The ground's height at column (x, z).
inline int bigGroundHeight(int x, int z) {
    const double h = 67 + 16 * std::sin(x / 9.0) * std::cos(z / 11.0) + 6 * std::sin((x + 2 * z) / 5.0);
    // A rough top: a hash of the column lifts or lowers it by one voxel.
    const uint32_t k = uint32_t(x) * 73856093u ^ uint32_t(z) * 19349663u;
    return int(h) + int((k >> 7) % 3) - 1;
}

inline std::shared_ptr<Model> bigModel() {
    auto m = std::make_shared<Model>();
    m->clear(kBigSize);
    const int sx = kBigSize[0], sy = kBigSize[1], sz = kBigSize[2];
    for (int z = 0; z < sz; ++z)
        for (int x = 0; x < sx; ++x) {
            const int h = bigGroundHeight(x, z);
            for (int y = 0; y < h && y < sy; ++y) {
                // Tunnels along x and along z through the lower half.
                const double tx = std::hypot(y - 24.0, (z % 30) - 15.0), tz = std::hypot(y - 40.0, (x % 28) - 14.0);
                if (tx < 5 || tz < 4) continue;
                const int i = m->index(x, y, z);
                m->state.data[i] = 127;
                m->color.data[i] = short((y / 7 + (x / 16 + z / 16) % 3) % 12);
            }
        }
    // Loose stones above the ground.
    for (int s = 0; s < 400; ++s) {
        const int x = (s * 37) % (sx - 2), z = (s * 61) % (sz - 2);
        const int y = bigGroundHeight(x, z) + 2 + s % 5;
        for (int d = 0; d < 8; ++d) {
            const int i = m->index(x + (d & 1), y + (d >> 1 & 1), z + (d >> 2));
            m->state.data[i] = 127;
            m->color.data[i] = short(12 + s % 4);
        }
    }
    return m;
}

inline void loadLayer(const Model& source) {
    resetUnitHistory(unitHistory);
    Unit& u = currentUnit();
    auto copy = std::make_shared<Model>();
    copy->copyGrids(source);
    u.layers.data[0] = copy;
    u.updateCurrentLayer();
}

}  // namespace bench
