// WideBVH.h - the wide query copy of the tree's binary trees: the binary
// levels below a node gathered into one node of four children (eight with
// AVX2 and FMA), their boxes side by side for SIMD box tests, and subtrees of
// at most four (eight) triangles turned into packets tested all at once. The
// four-wide copy opens the largest boxes first; the eight-wide one follows a
// collapse plan chosen by cost, bottom up, during the build (Collapse), and
// keeps its packets compressed where every one fits (QLeaf8c).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/BVH.h"
#include "render/BvhGeometry.h"

namespace zq::bvh {

// The eight-wide copy names inner children by byte offset in an int, so it
// serves trees of at most this many primitives (each of its nodes stands
// for at least one binary inner node); a larger one gets the four-wide copy.
constexpr int kMaxWidePrimitives = 0x7fffffff / int(sizeof(BVH::QNode8));

// Below this many primitives a build step runs on the calling thread alone:
// forking would cost more than it saves.
constexpr int kParallelMin = 4096;

// The collapse of a unit's binary tree into the eight-wide tree, chosen by
// cost: for every inner node n and every lane budget j (1 to 8), the
// cheapest way to cover n's subtree with at most j lanes, each a leaf packet
// (at most eight triangles) or a wide node, where a lane costs the area of
// its box times the cost of what a ray entering it tests (a packet, or a
// node's boxes). Filled bottom up (children before parents), read top down.
struct Collapse {
    static constexpr float kNodeCost = 1.0f;
    static constexpr float kLeafCost = 1.5f;
    enum : uint8_t { kFewer = 0, kLeaf = 1, kNode = 2, kSplit = 2 };  // kSplit + k: k lanes to the left

    const BVH::Node* base = nullptr;
    float* cost = nullptr;     // 8 per node
    uint8_t* choice = nullptr;  // 8 per node
    uint8_t* split = nullptr;   // per node: lanes of its own wide node that go to the left child

    size_t at(const BVH::Node* n) const { return size_t(n - base); }

    // The costs of c for the budgets 1 to 8 (a binary leaf: its packet for any budget).
    const float* costs(const BVH::Node* c, float leafBuf[8]) const {
        if (c->left) return cost + 8 * at(c);
        const float leaf = kLeafCost * boxArea(c->min, c->max);
        for (int j = 0; j < 8; ++j) leafBuf[j] = leaf;
        return leafBuf;
    }

    // n: an inner node whose children are planned. The first cheapest
    // choice wins (NaN costs never do), without branches on the costs.
    void plan(const BVH::Node* n) {
        float lb[8], rb[8];
        const float* l = costs(n->left, lb);
        const float* r = costs(n->right, rb);
        const size_t i = at(n);
        const float area = boxArea(n->min, n->max);
        float nodeBest = INFINITY;
        int nodeK = 1;
        for (int k = 1; k < 8; ++k) {
            const float v = l[k - 1] + r[8 - k - 1];
            const bool better = v < nodeBest;
            nodeBest = better ? v : nodeBest;
            nodeK = better ? k : nodeK;
        }
        split[i] = uint8_t(nodeK);
        const float nodeCost = kNodeCost * area + nodeBest;
        float* d = cost + 8 * i;
        uint8_t* ch = choice + 8 * i;
        const float leafCost = kLeafCost * area;
        if (n->count <= 8 && !(nodeCost < leafCost)) {
            d[0] = leafCost, ch[0] = kLeaf;
        } else {
            d[0] = nodeCost, ch[0] = kNode;
        }
        for (int j = 2; j <= 8; ++j) {
            float best = d[j - 2];
            int c = kFewer;
            for (int k = 1; k < j; ++k) {
                const float v = l[k - 1] + r[j - k - 1];
                const bool better = v < best;
                best = better ? v : best;
                c = better ? kSplit + k : c;
            }
            d[j - 1] = best;
            ch[j - 1] = uint8_t(c);
        }
    }

    // The lanes that cover c within a budget of j.
    void collect(const BVH::Node* c, int j, const BVH::Node** cand, bool* leaf, int& m) const {
        for (;;) {
            if (!c->left) break;
            const uint8_t ch = choice[8 * at(c) + size_t(j - 1)];
            if (ch == kFewer) {
                --j;
                continue;
            }
            if (ch == kNode) {
                cand[m] = c;
                leaf[m++] = false;
                return;
            }
            if (ch == kLeaf) break;
            const int k = ch - kSplit;
            collect(c->left, k, cand, leaf, m);
            c = c->right;
            j -= k;
        }
        cand[m] = c;
        leaf[m++] = true;
    }

    // The lanes of the wide node made for n (n itself as a leaf lane when it
    // is a binary leaf: a unit of one triangle).
    int lanes(const BVH::Node* n, const BVH::Node** cand, bool* leaf) const {
        int m = 0;
        if (!n->left) {
            cand[0] = n;
            leaf[0] = true;
            return 1;
        }
        const int k = split[at(n)];
        collect(n->left, k, cand, leaf, m);
        collect(n->right, 8 - k, cand, leaf, m);
        return m;
    }
};

// The query copy of a binary tree under root: W-wide nodes into `nodes`, and
// for a unit (unit not null) its leaf packets of type PacketT and their first
// leaf positions; the instance tree (unit null) has instances in its leaf
// lanes, its boxes grown by pad. plan: the collapse of the eight-wide copy
// (the greedy one without it); materials: each triangle's entry of the
// unit's material table, for compressed packets that name theirs;
// positions: the leaf position of each record a node's range names, where
// the tree is a shape of its own (null: the ranges are leaf positions).
// Returns the depth of the copy, or 0 when a packet does not fit its type
// (only compressed packets can fail).
template <int W, class NodeT, class PacketT>
int buildQueryCopy(const BVH::Node* root, const BVH::Unit* unit, float pad, BVH::QVec<NodeT>& nodes,
                   BVH::QVec<PacketT>* packets, BVH::QVec<int>* starts, const Collapse* plan = nullptr,
                   const uint16_t* materials = nullptr, const int* positions = nullptr);

// Whether the first triangles of a unit in leaf order fit a compressed
// packet: the copy is tried in that form only then (most meshes that are not
// voxel faces fail at once).
bool firstPacketFits(const BVH::Unit& u);

// The distinct materials of a unit in the order of their first triangle
// (table) and each triangle's entry (ids); false when there are more than
// 65536.
bool materialTable(const BVH::Unit& u, BVH::QVec<Material>& table, std::vector<uint16_t>& ids);

}  // namespace zq::bvh
