// MeshSource.h - what a layer's display mesh was last built from.
//
// The mesher (LayerMesher) keeps, beside the mesh, a 128-bit digest
// (XXH3) of the states and of the colours of each voxel slice it read, the
// palette colours it wrote, and per slice of the cell lattice the numbers of
// faces, grid lines and feature edges it wrote there and per voxel slice the
// palette indices in use. A later rebuild digests the layer's slices again and
// redoes only those whose digests differ: re-emits those whose states changed
// (and their neighbours, whose faces read them), recolours those whose colours
// alone changed, and moves the unchanged slices' ranges to their new offsets.
// The lists come out the same as a rebuild from nothing would make them.
//
// Digests rather than a copy of the grids: a copy would double the memory of
// every layer (three bytes a voxel) for the sake of the few being edited,
// while two slices that differ share a 128-bit digest with a chance of 2^-128.
#pragma once

#include <xxhash.h>

#include <cstdint>
#include <vector>

#include "zq/Vec.h"

struct MeshSource {
    // Words of used-colour flags per voxel slice: one bit per palette index 0..511.
    static constexpr int kUsedWords = 8;

    int size[3] = {0, 0, 0};
    std::vector<XXH128_hash_t> state;   // per voxel slice
    std::vector<XXH128_hash_t> color;   // per voxel slice
    std::vector<zq::Col4> palette;      // the colour of each palette entry
    std::vector<int> faces;             // per cell slice (0..size z)
    std::vector<int> lines;
    std::vector<int> edges;
    std::vector<uint64_t> used;         // kUsedWords per voxel slice

    // Whether a rebuild can start from this record: same extents, same palette colours.
    bool fits(const int s[3], const std::vector<zq::Col4>& colours) const {
        if (s[0] != size[0] || s[1] != size[1] || s[2] != size[2] || colours.size() != palette.size()) return false;
        for (size_t i = 0; i < colours.size(); ++i)
            if (colours[i].r != palette[i].r || colours[i].g != palette[i].g || colours[i].b != palette[i].b ||
                colours[i].a != palette[i].a)
                return false;
        return !faces.empty();
    }
};
