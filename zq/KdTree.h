// KdTree.h - an incrementally built k-d tree over float points with radius search.
//
// Points are queued with add() and inserted in one batch by insertPending(),
// which shuffles the batch with randPerm(n, 0) so that sorted or gridded input
// still gives a balanced-looking tree, and so that the same input always gives
// the same tree. The k-th point ever added gets id k whatever the shuffle did.
// Each node splits on axis depth mod dim; child[0] holds the points smaller
// on that axis, child[1] the rest (equal ones included).
//
// Nodes and coordinate copies live in block pools and are freed together when
// the tree is destroyed; there is no removal. Not safe for concurrent use.
//
//   zq::KdTree<float> tree(3);
//   for (...) tree.add(p);            // p stays valid until insertPending
//   tree.insertPending();
//   zq::Mem1<int> ids;
//   tree.search(ids, tree.root, q, r); // every id within distance r of q
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "zq/Mem.h"
#include "zq/Pool.h"
#include "zq/Weld.h"

namespace zq {

template <class T>
class KdTree {
public:
    struct Node {
        const T* point;  // the copy in `points`
        int id;
        int axis;        // the coordinate that splits at this node
        Node* child[2];  // [0] smaller on axis, [1] the others
    };

    int dim = 0;
    int count = 0;
    Node* root = nullptr;
    Mem1<const T*> pending;
    Pool<Node> nodes;
    Pool<T> points;

    explicit KdTree(int d) { init(d); }
    KdTree(const KdTree&) = delete;
    KdTree& operator=(const KdTree&) = delete;
    ~KdTree() = default;  // the pools and the pending list free themselves

    void init(int d) {
        points.init(d > 1 ? d : 1);
        nodes.init(1);
        dim = d;
        count = 0;
        root = nullptr;
        pending.resize(0, nullptr);
    }

    // Queues a point; its coordinates are copied by insertPending.
    void add(const T* p) { pending.append(&p, 1); }

    void insertPending();

    // Appends to out the id of every point of node's subtree within distance r
    // of q (distance equal to r included): the node before its near subtree,
    // the near subtree before the far one.
    void search(Mem1<int>& out, const Node* node, const T* q, T r);

    // The smallest id that search would report, or -1 when it reports none.
    // Visits exactly the nodes search visits, without building a list.
    int searchMin(const Node* node, const T* q, T r);

private:
    std::vector<const Node*> stack_;  // scratch of the searches

    Node* makeNode(const T* p, int id, int axis);
    void insertOne(const T* p, int id);
    template <int D>
    void buildFromEmpty(const Mem1<int>& perm, int base);
    bool near(const Node* node, const T* q, T within) const;
    static T squareLimit(T r);
};

// The largest sum of squares s with sqrt(s) <= r, so that the inside test
// compares squares and still agrees with the rounded square root.
template <class T>
T KdTree<T>::squareLimit(T r) {
    if (!(r >= T(0))) return T(-1);  // nothing is inside a negative or NaN radius
    const T inf = std::numeric_limits<T>::infinity();
    T s = T(double(r) * double(r));
    while (s > T(0) && T(std::sqrt(double(s))) > r) s = std::nextafter(s, T(0));
    while (s < inf) {
        const T up = std::nextafter(s, inf);
        if (T(std::sqrt(double(up))) > r) break;
        s = up;
    }
    return s;
}

template <class T>
bool KdTree<T>::near(const Node* node, const T* q, T limit) const {
    T s = T(0);
    for (int k = 0; k < dim; ++k) {
        const T d = node->point[k] - q[k];
        s += T(double(d) * double(d));
    }
    return s <= limit;
}

template <class T>
typename KdTree<T>::Node* KdTree<T>::makeNode(const T* p, int id, int axis) {
    Node* n = nodes.alloc();
    T* copy = points.alloc();
    std::memcpy(copy, p, sizeof(T) * size_t(dim > 0 ? dim : 0));
    n->point = copy;
    n->id = id;
    n->axis = axis;
    n->child[0] = n->child[1] = nullptr;
    return n;
}

template <class T>
void KdTree<T>::insertOne(const T* p, int id) {
    Node** link = &root;
    int axis = -1;
    while (*link) {
        Node* n = *link;
        axis = n->axis;
        link = &n->child[(p[axis] - n->point[axis] < T(0)) ? 0 : 1];
    }
    *link = makeNode(p, id, dim > 0 ? (axis + 1) % dim : 0);
}

// Builds into an empty tree exactly the tree that inserting the shuffled queue
// one point at a time would give: the first point is the root, and the points after it
// that go to one side keep their relative order, so each side is again built
// from its first point down. Working on segments of a packed copy keeps the
// memory access sequential, and nodes come out of the pools in preorder, so a
// search that stays in one region touches few blocks.
//
// D is the dimension when known at compile time (the welder's 3), 0 for any.
template <class T>
template <int D>
void KdTree<T>::buildFromEmpty(const Mem1<int>& perm, int base) {
    static_assert(sizeof(T) >= sizeof(int));
    const int n = perm.count();
    const int d = D > 0 ? D : (dim > 0 ? dim : 0);
    // Packed records, coordinates then id, moved together by the partitions.
    const int stride = d + 1;
    // Shuffled order: record j is the queued point perm[j].
    const std::unique_ptr<T[]> recBlock(new T[size_t(n) * stride]), tmpBlock(new T[size_t(n) * stride]);
    T* const rec = recBlock.get();
    T* const tmp = tmpBlock.get();
    for (int j = 0; j < n; ++j) {
        T* r = &rec[size_t(j) * stride];
        const T* src = pending.data[perm.data[j]];
        for (int k = 0; k < d; ++k) r[k] = src[k];
        const int id = base + perm.data[j];
        std::memcpy(r + d, &id, sizeof(int));
    }
    const auto move = [stride](T* dst, const T* src) {
        if constexpr (D > 0) {
            T v[D + 1];
            for (int k = 0; k <= D; ++k) v[k] = src[k];
            for (int k = 0; k <= D; ++k) dst[k] = v[k];
        } else {
            std::memmove(dst, src, sizeof(T) * size_t(stride));
        }
    };
    struct Seg {
        int lo, hi, depth;
        Node** link;
    };
    std::vector<Seg> segs;
    segs.push_back({0, n, 0, &root});
    while (!segs.empty()) {
        const Seg s = segs.back();
        segs.pop_back();
        T* head = &rec[size_t(s.lo) * stride];
        int id;
        std::memcpy(&id, head + d, sizeof(int));
        const int axis = d > 0 ? s.depth % d : 0;
        Node* node = makeNode(head, id, axis);
        *s.link = node;
        if (s.hi - s.lo == 1) continue;
        // Stable partition of the rest, without branching on the data: every
        // record is written to both places and only one cursor advances. The
        // smaller ones are compacted in place (the write cursor never passes
        // the read cursor), the others go through tmp and follow them.
        const T key = head[axis];
        int w = s.lo + 1, nr = 0;
        T* out = rec;
        T* side = tmp;
        for (int r = s.lo + 1; r < s.hi; ++r) {
            const T* src = &rec[size_t(r) * stride];
            const bool left = src[axis] - key < T(0);
            if constexpr (D > 0) {
                T v[D + 1];
                for (int k = 0; k <= D; ++k) v[k] = src[k];
                for (int k = 0; k <= D; ++k) side[size_t(nr) * stride + k] = v[k];
                for (int k = 0; k <= D; ++k) out[size_t(w) * stride + k] = v[k];
            } else {
                move(&side[size_t(nr) * stride], src);
                move(&out[size_t(w) * stride], &side[size_t(nr) * stride]);
            }
            w += left;
            nr += !left;
        }
        if (nr > 0) std::memcpy(&rec[size_t(w) * stride], tmp, sizeof(T) * stride * size_t(nr));
        // The left side is popped first, so nodes are made in preorder.
        if (nr > 0) segs.push_back({w, s.hi, s.depth + 1, &node->child[1]});
        if (w > s.lo + 1) segs.push_back({s.lo + 1, w, s.depth + 1, &node->child[0]});
    }
}

template <class T>
void KdTree<T>::insertPending() {
    const int n = pending.count();
    if (n <= 0) return;
    const Mem1<int> perm = randPerm(n, 0);
    if (!root && dim == 3) {
        buildFromEmpty<3>(perm, count);
    } else if (!root) {
        buildFromEmpty<0>(perm, count);
    } else {
        // Point j of the shuffled queue is the queued point perm[j].
        for (int j = 0; j < n; ++j) insertOne(pending.data[perm.data[j]], count + perm.data[j]);
    }
    count += n;
    pending.resize(0, nullptr);
}

// Depth-first with an explicit stack (a chain of equal points can be as deep
// as the tree is large): pushing the far side before the near side keeps the
// recursive visiting order.
template <class T>
void KdTree<T>::search(Mem1<int>& out, const Node* node, const T* q, T r) {
    if (!node) return;
    const T limit = squareLimit(r);
    stack_.clear();
    stack_.push_back(node);
    while (!stack_.empty()) {
        const Node* n = stack_.back();
        stack_.pop_back();
        if (near(n, q, limit)) out.append(&n->id, 1);
        const T diff = q[n->axis] - n->point[n->axis];
        const int side = diff < T(0) ? 0 : 1;
        if (n->child[1 - side] && r > std::fabs(diff)) stack_.push_back(n->child[1 - side]);
        if (n->child[side]) stack_.push_back(n->child[side]);
    }
}

template <class T>
int KdTree<T>::searchMin(const Node* node, const T* q, T r) {
    if (!node) return -1;
    const T limit = squareLimit(r);
    // Kept branch-light: the side tests go either way at random. The near
    // side is followed in a loop and only far sides are stacked.
    unsigned best = ~0u;
    size_t top = 0;
    if (stack_.size() < 64) stack_.resize(64);
    const Node* n = node;
    while (n) {
        if (top + 1 >= stack_.size()) stack_.resize(stack_.size() * 2);
        const bool in = near(n, q, limit);
        const unsigned id = unsigned(n->id);
        best = (in && id < best) ? id : best;
        const T diff = q[n->axis] - n->point[n->axis];
        const int side = diff < T(0) ? 0 : 1;
        const Node* far = n->child[1 - side];
        stack_[top] = far;
        top += (far != nullptr && r > std::fabs(diff)) ? 1 : 0;
        // Follow the near side; when it is empty, take the last far side.
        const Node* next = n->child[side];
        if (!next && top > 0) next = stack_[--top];
        n = next;
    }
    return best == ~0u ? -1 : int(best);
}

}  // namespace zq
