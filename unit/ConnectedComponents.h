// ConnectedComponents.h - 3-D connected-component labelling of a voxel layer.
//
// A voxel takes part when its state is 0 or more and, when a colour is
// given, its palette index equals that colour. Two voxels that take part
// belong to one component when a chain of such voxels, each step crossing a
// shared face (6-neighbourhood), joins them; voxels that touch only along an
// edge or at a corner are not joined.
//
// labelConnected3D writes one label per voxel (the grid takes the layer's
// extents): -1 where the voxel does not take part, else its component number,
// components numbered 0, 1, 2 ... in the order their first voxel is met with
// x fastest, then y, then z. It returns the number of components.
//
// The work is done on runs: the stretches of voxels that take part along x
// in each row (y, z). Runs are numbered in scan order and joined where they
// overlap a run of the row below (y - 1) or behind (z - 1), with a union-find
// whose roots are the smallest run number of their class, so a component's
// root is the run of its first voxel. Slabs of z are labelled side by side
// and then joined across their faces; the result does not depend on the
// number of threads.
#pragma once

#include <vector>

#include "document/Model.h"
#include "zq/Mem.h"

// The runs of a layer and their components.
struct VoxelRuns {
    int dx = 0, dy = 0, dz = 0;
    std::vector<int> rowStart;  // row y + dy z holds runs rowStart[row] .. rowStart[row + 1] - 1
    std::vector<int> x0, x1;    // run k covers x0[k] <= x < x1[k]
    std::vector<int> root;      // the first run of run k's component

    // The run of row (y, z) that holds x; -1 when the voxel takes no part.
    int runAt(int x, int y, int z) const;
};

void labelRuns(VoxelRuns& runs, const Model& model, const short* colour);

int labelConnected3D(zq::Mem3<int>& labels, const Model& model, const short* colour);
