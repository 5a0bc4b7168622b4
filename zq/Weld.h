// Weld.h - vertex welding: triangle soups to indexed vertex lists.
//
// Both welders fill `unique` with the distinct vertices in order of first
// occurrence and `index` with one entry per input vertex, its position in
// `unique`. weldVertices compares every vertex with every unique one found so
// far (per-component tolerance 1e-6, quadratic); weldVerticesKd uses a k-d
// tree and a Euclidean radius of 1e-4 (one radius query per vertex).
#pragma once

#include "zq/Mem.h"

namespace zq {

// A permutation of 0..n-1 that depends only on n and seed (xorshift swaps).
Mem1<int> randPerm(int n, int seed);

void weldVertices(Mem1<Vec3>& unique, Mem1<int>& index, const Mem1<Vec3>& verts);
void weldVerticesKd(Mem1<Vec3>& unique, Mem1<int>& index, const Mem1<Vec3>& verts);

}  // namespace zq
