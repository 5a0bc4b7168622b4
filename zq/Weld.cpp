// Weld.cpp - the random permutation and the two vertex welders.
#include "zq/Weld.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zq/KdTree.h"

namespace zq {

Mem1<int> randPerm(int n, int seed) {
    Mem1<int> a(n > 0 ? n : 0);
    for (int k = 0; k < n; ++k) a.data[k] = k;
    uint32_t x = uint32_t(seed);
    for (int i = 0; i < n; ++i) {
        x = x + 1;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 15;
        const int j = int((x >> 1) % uint32_t(n));
        const int t = a.data[i];
        a.data[i] = a.data[j];
        a.data[j] = t;
    }
    return a;
}

void weldVertices(Mem1<Vec3>& unique, Mem1<int>& index, const Mem1<Vec3>& verts) {
    const int n = verts.count();
    unique.resize(0, nullptr);
    index.resize(n, nullptr);
    const double eps = 1e-6;
    for (int i = 0; i < n; ++i) {
        const Vec3& v = verts.data[i];
        // The last matching unique vertex wins, so search from the end.
        int found = -1;
        for (int u = unique.count() - 1; u >= 0; --u) {
            const Vec3& w = unique.data[u];
            if (std::fabs(double(v.x) - w.x) < eps && std::fabs(double(v.y) - w.y) < eps &&
                std::fabs(double(v.z) - w.z) < eps) {
                found = u;
                break;
            }
        }
        if (found < 0) {
            found = unique.count();
            unique.append(&v, 1);
        }
        index.data[i] = found;
    }
}

namespace {

// Remembers the search result of each exact query position. A triangle soup
// lists every shared corner several times, and a search depends only on the
// query's coordinates, so repeating it cannot change its answer.
class PositionMemo {
public:
    // Sized for soups, where each position repeats several times; grows
    // when more than half full.
    explicit PositionMemo(int n) { rehash(std::max<size_t>(64, std::bit_ceil(size_t(n > 0 ? n : 1)) / 4)); }

    // The stored value of p, or -1 when p is new (then set it with put).
    int get(const Vec3& p) const {
        Key k = keyOf(p);
        for (size_t s = hashOf(k) & mask;; s = (s + 1) & mask) {
            const Slot& e = slots[s];
            if (e.value < 0) return -1;
            if (e.key == k) return e.value;
        }
    }

    void put(const Vec3& p, int value) {
        if (2 * (used + 1) > slots.size()) rehash(slots.size() * 2);
        insert(keyOf(p), value);
    }

private:
    struct Key {
        uint32_t c[3];
        bool operator==(const Key& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
    };
    struct Slot {
        Key key;
        int value;
    };
    std::vector<Slot> slots;
    size_t mask = 0;
    size_t used = 0;

    static Key keyOf(const Vec3& p) {
        Key k;
        std::memcpy(k.c, &p, sizeof(k.c));
        return k;
    }
    static size_t hashOf(const Key& k) {
        uint64_t h = (uint64_t(k.c[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(k.c[1]) * 0xC2B2AE3D27D4EB4Full) ^
                     (uint64_t(k.c[2]) * 0x165667B19E3779F9ull);
        return size_t(h ^ (h >> 29));
    }
    void insert(const Key& k, int value) {
        for (size_t s = hashOf(k) & mask;; s = (s + 1) & mask) {
            Slot& e = slots[s];
            if (e.value < 0) {
                e.key = k;
                e.value = value;
                ++used;
                return;
            }
            if (e.key == k) {
                e.value = value;
                return;
            }
        }
    }
    void rehash(size_t cap) {
        std::vector<Slot> old;
        old.swap(slots);
        slots.assign(cap, Slot{{{0, 0, 0}}, -1});
        mask = cap - 1;
        used = 0;
        for (const Slot& e : old)
            if (e.value >= 0) insert(e.key, e.value);
    }
};

}  // namespace

void weldVerticesKd(Mem1<Vec3>& unique, Mem1<int>& index, const Mem1<Vec3>& verts) {
    const int n = verts.count();
    unique.resize(0, nullptr);
    index.resize(n, nullptr);
    if (n <= 0) return;
    const float radius = 1e-4f;
    KdTree<float> tree(3);
    tree.pending.reserve(n, nullptr);
    // Vertex i gets id i.
    for (int i = 0; i < n; ++i) tree.add(&verts.data[i].x);
    tree.insertPending();
    PositionMemo memo(n);
    for (int i = 0; i < n; ++i) {
        // The smallest id within reach; -1 (nothing, not even the vertex
        // itself) only for a vertex with a non-finite coordinate. The memo
        // keeps d + 1, so that an unknown position reads as -2.
        int d = memo.get(verts.data[i]) - 1;
        if (d < -1) {
            d = tree.searchMin(tree.root, &verts.data[i].x, radius);
            memo.put(verts.data[i], d + 1);
        }
        if (d < 0 || d >= i) {
            // A representative: the first vertex of its cluster. A vertex that
            // finds nothing stands alone.
            index.data[i] = unique.count();
            unique.append(&verts.data[i], 1);
        } else {
            // Follow the earlier vertex: in a chain of vertices each within
            // reach of the next, that vertex may itself map onto a still
            // earlier one, and its index entry is already valid.
            index.data[i] = index.data[d];
        }
    }
}

}  // namespace zq
