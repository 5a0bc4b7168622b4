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
// The layer is labelled in z-slabs in parallel, each with a union-find whose
// roots are the smallest linear index of their class, then the faces between
// slabs are joined; so the root of a component is its first voxel in scan
// order and the result does not depend on the number of threads.
#pragma once

#include "document/Model.h"
#include "zq/Mem.h"

int labelConnected3D(zq::Mem3<int>& labels, const Model& model, const short* colour);

// The labelling without the numbering: each voxel that takes part gets the
// linear index of its component's first voxel, the others -1. Enough to
// compare two voxels' components.
void labelComponentRoots3D(zq::Mem3<int>& labels, const Model& model, const short* colour);
