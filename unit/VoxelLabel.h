// VoxelLabel.h - 3-D connected components of a layer.
//
// A voxel takes part when its state is 0 or more and, with a colour filter,
// its colour index equals the filter. Voxels that take part and share a face
// (6-neighbourhood) belong to one component; voxels touching only along an
// edge or at a corner do not. Components are numbered 0, 1, 2 ... in the
// order their first voxel is met with x fastest, then y, then z; voxels that
// take no part are labelled -1.
#pragma once

#include "document/Model.h"
#include "zq/Mem.h"

// Two-pass labelling with an equivalence table (roots are the smallest
// provisional labels of their class). Returns the component count.
int labelConnected3D(zq::Mem3<int>& labels, const Model& model, const short* colour);
