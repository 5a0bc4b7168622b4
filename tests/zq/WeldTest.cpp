#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "zq/KdTree.h"
#include "zq/Weld.h"

namespace {

using zq::Mem1;
using zq::Vec3;

std::vector<int> ints(const Mem1<int>& m) { return std::vector<int>(m.data, m.data + m.count()); }

Mem1<Vec3> list(const std::vector<Vec3>& v) { return Mem1<Vec3>(int(v.size()), v.data()); }

using Welder = void (*)(Mem1<Vec3>&, Mem1<int>&, const Mem1<Vec3>&);

// Every index addresses a unique vertex close to its input vertex, and the
// unique vertices are inputs in order of first use.
void expectConsistent(const Mem1<Vec3>& unique, const Mem1<int>& index, const Mem1<Vec3>& verts, float tol) {
    ASSERT_EQ(index.count(), verts.count());
    int next = 0;
    for (int i = 0; i < verts.count(); ++i) {
        const int u = index.data[i];
        ASSERT_GE(u, 0);
        ASSERT_LT(u, unique.count());
        ASSERT_LE(u, next);
        if (u == next) {
            EXPECT_EQ(unique.data[u].x, verts.data[i].x);
            EXPECT_EQ(unique.data[u].y, verts.data[i].y);
            EXPECT_EQ(unique.data[u].z, verts.data[i].z);
            ++next;
        }
        EXPECT_LE(zq::normVec(zq::subVec(unique.data[u], verts.data[i])), tol) << i;
    }
    EXPECT_EQ(next, unique.count());
}

TEST(WeldTest, RandPerm) {
    struct Case {
        int n, seed;
        std::vector<int> want;
    };
    const std::vector<Case> cases = {
        {0, 0, {}}, {1, 0, {0}}, {3, 0, {1, 2, 0}}, {4, 0, {0, 2, 1, 3}}, {5, 0, {2, 0, 1, 3, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(ints(zq::randPerm(c.n, c.seed)), c.want) << c.n;

    // A permutation, and the same one every time for the same n and seed.
    for (int seed : {0, 1, 12345}) {
        std::vector<int> p = ints(zq::randPerm(1000, seed));
        EXPECT_EQ(p, ints(zq::randPerm(1000, seed)));
        std::sort(p.begin(), p.end());
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], i);
    }
    EXPECT_NE(ints(zq::randPerm(50, 0)), ints(zq::randPerm(50, 1)));
}

TEST(WeldTest, EmptyInputEmptiesBothOutputs) {
    for (Welder weld : {&zq::weldVertices, &zq::weldVerticesKd}) {
        Mem1<Vec3> unique = list({Vec3(1, 2, 3)});
        Mem1<int> index(4);
        weld(unique, index, Mem1<Vec3>());
        EXPECT_EQ(unique.count(), 0);
        EXPECT_EQ(index.count(), 0);
    }
}

TEST(WeldTest, TwoTrianglesSharingAnEdge) {
    const Mem1<Vec3> verts = list({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0),  //
                                   Vec3(1, 0, 0), Vec3(0, 0, 0), Vec3(1, -1, 0)});
    for (Welder weld : {&zq::weldVertices, &zq::weldVerticesKd}) {
        Mem1<Vec3> unique;
        Mem1<int> index;
        weld(unique, index, verts);
        EXPECT_EQ(unique.count(), 4);
        EXPECT_EQ(ints(index), (std::vector<int>{0, 1, 2, 1, 0, 3}));
        expectConsistent(unique, index, verts, 0);
    }
}

TEST(WeldTest, TolerancesOfTheTwoWelders) {
    struct Case {
        float gap;
        int quadratic, kd;  // unique counts
    };
    const std::vector<Case> cases = {
        {5e-7f, 1, 1},
        {5e-5f, 2, 1},
        {2e-4f, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        const Mem1<Vec3> verts = list({Vec3(1, 1, 1), Vec3(1 + c.gap, 1, 1)});
        Mem1<Vec3> unique;
        Mem1<int> index;
        zq::weldVertices(unique, index, verts);
        EXPECT_EQ(unique.count(), c.quadratic);
        zq::weldVerticesKd(unique, index, verts);
        EXPECT_EQ(unique.count(), c.kd);
        EXPECT_EQ(index.data[1], c.kd - 1);
    }
}

TEST(WeldTest, QuadraticWelderTakesTheLastMatch) {
    // Unique vertices 0 and 1 are 1.5e-6 apart; the third vertex lies within
    // 1e-6 of both and maps onto the later one.
    const Mem1<Vec3> verts = list({Vec3(0, 0, 0), Vec3(1.5e-6, 0, 0), Vec3(0.75e-6, 0, 0)});
    Mem1<Vec3> unique;
    Mem1<int> index;
    zq::weldVertices(unique, index, verts);
    EXPECT_EQ(unique.count(), 2);
    EXPECT_EQ(ints(index), (std::vector<int>{0, 1, 1}));
}

// A repeated position follows the unique vertices found since it was first
// seen: here its second occurrence also reaches a newer unique vertex, the
// last match. A brute-force run of the same rule checks a noisy soup.
TEST(WeldTest, QuadraticWelderRepeatsSeeNewerUniqueVertices) {
    const Mem1<Vec3> verts =
        list({Vec3(0, 0, 0), Vec3(0.9e-6, 0, 0), Vec3(1.8e-6, 0, 0), Vec3(0.9e-6, 0, 0), Vec3(0, 0, 0)});
    Mem1<Vec3> unique;
    Mem1<int> index;
    zq::weldVertices(unique, index, verts);
    EXPECT_EQ(ints(index), (std::vector<int>{0, 0, 1, 1, 0}));

    std::mt19937 rng(3);
    std::uniform_int_distribution<int> step(0, 6);
    std::vector<Vec3> v;
    for (int i = 0; i < 4000; ++i) {
        if (i % 4 == 3) {
            v.push_back(v[size_t(rng() % v.size())]);
            continue;
        }
        v.push_back(Vec3(step(rng) * 0.45e-6, step(rng) * 0.45e-6, 0));
    }
    const Mem1<Vec3> soup = list(v);
    zq::weldVertices(unique, index, soup);
    std::vector<Vec3> want;
    for (int i = 0; i < soup.count(); ++i) {
        const Vec3& p = soup.data[i];
        int found = -1;
        for (int u = int(want.size()) - 1; u >= 0 && found < 0; --u)
            if (std::fabs(double(p.x) - want[size_t(u)].x) < 1e-6 && std::fabs(double(p.y) - want[size_t(u)].y) < 1e-6 &&
                std::fabs(double(p.z) - want[size_t(u)].z) < 1e-6)
                found = u;
        if (found < 0) {
            found = int(want.size());
            want.push_back(p);
        }
        ASSERT_EQ(index.data[i], found) << i;
    }
    EXPECT_EQ(unique.count(), int(want.size()));
}

TEST(WeldTest, ChainsMapOntoAValidVertex) {
    // Each vertex is within 1e-4 of its neighbours only: 0-1, 1-2, 2-3 ...
    // Vertex 2 reaches 1, whose own representative is 0.
    std::vector<Vec3> v;
    for (int i = 0; i < 6; ++i) v.push_back(Vec3(10 + i * 0.7e-4, 0, 0));
    const Mem1<Vec3> verts = list(v);
    Mem1<Vec3> unique;
    Mem1<int> index;
    zq::weldVerticesKd(unique, index, verts);
    EXPECT_EQ(unique.count(), 1);
    EXPECT_EQ(ints(index), (std::vector<int>{0, 0, 0, 0, 0, 0}));

    // Chains from the far end: the earliest vertex in reach decides.
    std::reverse(v.begin(), v.end());
    v.push_back(Vec3(10 - 1e-3, 0, 0));  // an unrelated vertex after the chain
    const Mem1<Vec3> back = list(v);
    zq::weldVerticesKd(unique, index, back);
    EXPECT_EQ(ints(index), (std::vector<int>{0, 0, 0, 0, 0, 0, 1}));
    expectConsistent(unique, index, back, 6e-4f);
}

TEST(WeldTest, NonFiniteVerticesStandAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Mem1<Vec3> verts = list({Vec3(0, 0, 0), Vec3(nan, 0, 0), Vec3(0, 0, 0), Vec3(inf, 0, 0), Vec3(nan, 0, 0)});
    for (Welder weld : {&zq::weldVertices, &zq::weldVerticesKd}) {
        Mem1<Vec3> unique;
        Mem1<int> index;
        weld(unique, index, verts);
        ASSERT_EQ(index.count(), 5);
        EXPECT_EQ(index.data[0], 0);
        EXPECT_EQ(index.data[2], 0);
        for (int i : {1, 3, 4}) {
            ASSERT_GE(index.data[i], 0);
            ASSERT_LT(index.data[i], unique.count());
        }
        EXPECT_NE(index.data[1], index.data[4]);  // a NaN vertex matches nothing
    }
}

// Positions equal in value but not in bits (signed zeros) are one vertex, and
// every repeat follows its first occurrence.
TEST(WeldTest, RepeatsAndSignedZerosWeldAsOne) {
    const Mem1<Vec3> verts =
        list({Vec3(1, 2, 3), Vec3(0.0, 0.0, 0.0), Vec3(-0.0, 0.0, -0.0), Vec3(1, 2, 3), Vec3(0.0, -0.0, 0.0),
              Vec3(-0.0, 0.0, -0.0), Vec3(1, 2, 3.00005)});
    for (Welder weld : {&zq::weldVertices, &zq::weldVerticesKd}) {
        Mem1<Vec3> unique;
        Mem1<int> index;
        weld(unique, index, verts);
        ASSERT_EQ(index.count(), 7);
        EXPECT_EQ(ints(index)[1], 1);
        for (int i : {2, 4, 5}) EXPECT_EQ(index.data[i], 1) << i;
        EXPECT_EQ(index.data[0], 0);
        EXPECT_EQ(index.data[3], 0);
    }
}

// A voxel-like soup: the quads of a small height field, six corners per quad.
Mem1<Vec3> voxelSoup(int size, unsigned seed, float cell) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> h(0, 3);
    std::vector<Vec3> v;
    for (int x = 0; x < size; ++x)
        for (int z = 0; z < size; ++z) {
            const float y = float(h(rng)) * cell;
            const Vec3 a(x * cell, y, z * cell), b((x + 1) * cell, y, z * cell), c((x + 1) * cell, y, (z + 1) * cell),
                d(x * cell, y, (z + 1) * cell);
            for (const Vec3& p : {a, d, c, a, c, b}) v.push_back(p);
        }
    return list(v);
}

TEST(WeldTest, WeldersAgreeAndAreDeterministic) {
    for (float cell : {1.0f, 0.1f}) {
        SCOPED_TRACE(cell);
        const Mem1<Vec3> verts = voxelSoup(24, 5, cell);
        Mem1<Vec3> u1, u2, u3;
        Mem1<int> i1, i2, i3;
        zq::weldVertices(u1, i1, verts);
        zq::weldVerticesKd(u2, i2, verts);
        zq::weldVerticesKd(u3, i3, verts);
        // Corners sit on a grid far coarser than either tolerance: both
        // welders find exactly the distinct positions.
        std::set<std::tuple<float, float, float>> distinct;
        for (int i = 0; i < verts.count(); ++i) distinct.insert({verts.data[i].x, verts.data[i].y, verts.data[i].z});
        EXPECT_EQ(u1.count(), int(distinct.size()));
        EXPECT_LT(u1.count(), verts.count() / 2);
        EXPECT_EQ(u1.count(), u2.count());
        EXPECT_EQ(ints(i1), ints(i2));
        EXPECT_EQ(ints(i2), ints(i3));
        expectConsistent(u2, i2, verts, 0);
    }
}

TEST(WeldTest, KdWelderFollowsTheSmallestIdInReach) {
    // Clusters of points a few 1e-5 apart, exact repeats and lone points, in
    // shuffled order; the reference runs one listed search per vertex.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> centre(0, 40);
    std::uniform_real_distribution<float> jitter(-6e-5f, 6e-5f);
    std::vector<Vec3> v;
    for (int i = 0; i < 3000; ++i) {
        Vec3 p(centre(rng) * 0.01, centre(rng) * 0.01, 0.5);
        if (i % 3 == 0) p = Vec3(p.x + jitter(rng), p.y + jitter(rng), p.z + jitter(rng));
        if (i % 7 == 0 && !v.empty()) p = v[size_t(rng() % v.size())];
        v.push_back(p);
    }
    const Mem1<Vec3> verts = list(v);
    Mem1<Vec3> unique;
    Mem1<int> index;
    zq::weldVerticesKd(unique, index, verts);

    zq::KdTree<float> tree(3);
    for (int i = 0; i < verts.count(); ++i) tree.add(&verts.data[i].x);
    tree.insertPending();
    std::vector<int> want(size_t(verts.count()));
    int uniques = 0;
    for (int i = 0; i < verts.count(); ++i) {
        Mem1<int> ids;
        tree.search(ids, tree.root, &verts.data[i].x, 1e-4f);
        const int d = *std::min_element(ids.data, ids.data + ids.count());
        want[size_t(i)] = d == i ? uniques++ : want[size_t(d)];
    }
    EXPECT_EQ(ints(index), want);
    EXPECT_EQ(unique.count(), uniques);
    expectConsistent(unique, index, verts, 1e-3f);
}

}  // namespace
