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

namespace {

// A number for each exact position (its coordinates' bits): positions that a
// triangle soup lists several times are told apart from new ones.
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

// A vertex's match depends only on its position and the unique vertices
// found so far, which only grow. So a repeat of a position that matched
// before compares only the unique vertices added since, and keeps the old
// match when none of them matches (the last match wins). A position with a
// non-finite coordinate matches nothing, not even itself, and is compared in
// full every time.
void weldVertices(Mem1<Vec3>& unique, Mem1<int>& index, const Mem1<Vec3>& verts) {
    const int n = verts.count();
    unique.resize(0, nullptr);
    index.resize(n, nullptr);
    const double eps = 1e-6;
    PositionMemo seen(0);  // grows with the positions: often only a few (normals)
    std::vector<int> match, checked;  // per position seen: its match, the uniques compared
    for (int i = 0; i < n; ++i) {
        const Vec3& v = verts.data[i];
        const bool finite = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
        // The same position again at once (the corners of one triangle share
        // their normal): nothing was added since, so the same match.
        if (finite && i > 0 && std::memcmp(&v, &verts.data[i - 1], sizeof(Vec3)) == 0) {
            index.data[i] = index.data[i - 1];
            continue;
        }
        const int k = finite ? seen.get(v) : -1;
        int found = k >= 0 ? match[size_t(k)] : -1;
        const int from = k >= 0 ? checked[size_t(k)] : 0;
        for (int u = unique.count() - 1; u >= from; --u) {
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
        if (!finite) continue;
        if (k < 0) {
            seen.put(v, int(match.size()));
            match.push_back(found);
            checked.push_back(unique.count());
        } else {
            match[size_t(k)] = found;
            checked[size_t(k)] = unique.count();
        }
    }
}

// Every repeat of a position finds exactly what its first occurrence finds,
// and the smallest id within reach of any point is always a first
// occurrence. So the tree holds each distinct position once (a soup lists
// each about six times), searched once, and the answers are those of a tree
// over all vertices.
void weldVerticesKd(Mem1<Vec3>& unique, Mem1<int>& index, const Mem1<Vec3>& verts) {
    const int n = verts.count();
    unique.resize(0, nullptr);
    index.resize(n, nullptr);
    if (n <= 0) return;
    const float radius = 1e-4f;
    // distinct[i]: the distinct position of vertex i; first[k]: the first
    // vertex at position k (increasing in k).
    std::vector<int> distinct(static_cast<size_t>(n)), first;
    {
        PositionMemo seen(n);
        for (int i = 0; i < n; ++i) {
            int k = seen.get(verts.data[i]);
            if (k < 0) {
                k = int(first.size());
                seen.put(verts.data[i], k);
                first.push_back(i);
            }
            distinct[size_t(i)] = k;
        }
    }
    KdTree<float> tree(3);
    tree.pending.reserve(int(first.size()), nullptr);
    // Position k gets id k.
    for (int i : first) tree.add(&verts.data[i].x);
    tree.insertPending();
    // nearest[k]: the smallest vertex index within reach of position k; -1
    // (nothing, not even the position itself) only for a non-finite
    // coordinate.
    std::vector<int> nearest(first.size());
    for (size_t k = 0; k < first.size(); ++k) {
        const int found = tree.searchMin(tree.root, &verts.data[first[k]].x, radius);
        nearest[k] = found < 0 ? -1 : first[size_t(found)];
    }
    for (int i = 0; i < n; ++i) {
        const int d = nearest[size_t(distinct[size_t(i)])];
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
