// QueryShape.h - the shape the eight-wide query copy is made from: a binary
// tree over a unit's triangles, split on every level by the surface-area
// heuristic over binned centres. The unit's own tree keeps its splits and
// with them the leaf order that decides between hits at equal distance; this
// one serves only the walks, which are nearest first whatever the shape, and
// it names each triangle by that leaf position.
#pragma once

#include "render/BVH.h"
#include "render/WideBVH.h"

namespace zq::bvh {

// recs: the unit's n build records in leaf order, their index fields
// replaced by their leaf positions (reordered here). nodes: room for
// 2n - 1 nodes; the root goes first and every subtree fills the slots after
// its root, its left subtree first. Each node's start and count name a range
// of recs, whose index fields then give the leaf positions. plan, when not
// null, is filled bottom up as the subtrees are made. The shape depends
// only on the records, not on the thread count.
// Nodes of fewer than kSmallShape records get their whole subtree from
// small(nodes, node, slot, recs), which splits below node into the slots from
// slot on as the unit's own tree splits its small nodes (every split
// examined, not binned).
constexpr int kSmallShape = 100;
using SmallShape = void (*)(BVH::Node* nodes, BVH::Node* node, int slot, BVH::IndexEx* recs);
void buildQueryShape(BVH::IndexEx* recs, int n, BVH::Node* nodes, Collapse* plan, SmallShape small);

}  // namespace zq::bvh
