/*
 * Checks a k-d tree of float points against simpler references: a one-by-one insertion tree for
 * its structure and a linear scan for its searches. Points reach the tree in two steps, add() to
 * queue them and insertPending() to link the queued batch in, so the tests call both before they
 * search. Ids number the points in the order they were added, although a shuffle decides the order
 * of insertion. Searches return ids in the order the tree is walked, so results with several hits
 * are sorted before they are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "zq/KdTree.h"

namespace {

using Tree = zq::KdTree<float>;

std::vector<int> ids(const zq::Mem1<int>& m) { return std::vector<int>(m.data, m.data + m.count()); }

// Runs one search from the root into a fresh list. The order of the ids is left as the search gave
// it, so callers expecting more than one must sort.
std::vector<int> searchIds(Tree& t, const float* q, float r) {
    zq::Mem1<int> out;
    t.search(out, t.root, q, r);
    return ids(out);
}

// Reference: the tree that inserting the shuffled batch one point at a time gives.
struct RefNode {
    // Children point into the vector that holds the nodes, so that vector must not reallocate
    // while a tree is being built.
    std::vector<float> p;
    int id, axis;
    RefNode* child[2] = {nullptr, nullptr};
};

// Walks down by the address of the link rather than the node, so an empty tree and an empty child
// slot are filled by the same last line. With axis starting at -1, the root gets axis (-1 + 1) %
// dim = 0. A point equal to the node on its axis gives a difference of 0 and goes to child[1].
void refInsert(RefNode*& root, std::vector<RefNode>& store, const float* p, int dim, int id) {
    RefNode** link = &root;
    int axis = -1;
    while (*link) {
        axis = (*link)->axis;
        link = &(*link)->child[(p[axis] - (*link)->p[axis] < 0) ? 0 : 1];
    }
    store.push_back({std::vector<float>(p, p + dim), id, (axis + 1) % dim});
    *link = &store.back();
}

// Walks both trees in step. A failed ASSERT returns from the current call alone, so other branches
// are still compared. The caller checks n against the number of points, since two trees lacking
// the same nodes would otherwise pass.
void expectSameTree(const Tree::Node* a, const RefNode* b, int dim, int depth, int& n) {
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) return;
    ++n;
    ASSERT_EQ(a->id, b->id);
    ASSERT_EQ(a->axis, b->axis);
    ASSERT_EQ(a->axis, depth % dim);
    for (int k = 0; k < dim; ++k) ASSERT_EQ(a->point[k], b->p[k]);
    expectSameTree(a->child[0], b->child[0], dim, depth + 1, n);
    expectSameTree(a->child[1], b->child[1], dim, depth + 1, n);
}

// Brute force over the same inside test (float sums of squares, rounded root).
std::vector<int> bruteIds(const std::vector<float>& pts, int dim, const float* q, float r) {
    std::vector<int> out;
    for (int i = 0; i < int(pts.size()) / dim; ++i) {
        float s = 0;
        for (int k = 0; k < dim; ++k) {
            const float d = pts[i * dim + k] - q[k];
            // The product of two floats is exact in double, so each square is rounded once, on its
            // way to float. The sum stays in float; summing in double could decide differently for
            // points right on the radius.
            s += float(double(d) * d);
        }
        // Ids are collected in rising order, so this result needs no sorting. A negative r accepts
        // nothing.
        if (r >= float(std::sqrt(double(s)))) out.push_back(i);
    }
    return out;
}

TEST(KdTreeTest, EmptyTree) {
    Tree t(3);
    EXPECT_EQ(t.root, nullptr);
    t.insertPending();
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(t.count, 0);
    const float q[3] = {0, 0, 0};
    EXPECT_TRUE(searchIds(t, q, 1).empty());
    EXPECT_EQ(t.searchMin(t.root, q, 1), -1);
}

TEST(KdTreeTest, IdsFollowAddOrderWhateverTheShuffle) {
    const float p[3][3] = {{0, 0, 0}, {5, 0, 0}, {0, 5, 0}};
    Tree t(3);
    for (const auto& x : p) t.add(x);
    t.insertPending();
    EXPECT_EQ(t.count, 3);
    EXPECT_EQ(t.pending.count(), 0);
    // The points lie at least 5 apart, so a radius of 0.5 can find just the queried one, and its
    // id must be its place in the add order.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(searchIds(t, p[i], 0.5f), std::vector<int>{i});
    // randPerm(3, 0) = (1, 2, 0): the second point added is the root.
    EXPECT_EQ(t.root->id, 1);
    EXPECT_EQ(t.root->axis, 0);
}

TEST(KdTreeTest, CopiesCoordinatesAndContinuesIds) {
    float a[2][3] = {{1, 1, 1}, {2, 2, 2}};
    Tree t(3);
    t.add(a[0]);
    t.add(a[1]);
    t.insertPending();
    a[0][0] = 100;  // the tree keeps its own copy
    const float q1[3] = {1, 1, 1};
    EXPECT_EQ(searchIds(t, q1, 0), std::vector<int>{0});

    // A second batch goes into the existing tree and numbers on.
    const float b[3][3] = {{1, 1, 1.5f}, {9, 9, 9}, {2, 2, 2.5f}};
    for (const auto& x : b) t.add(x);
    t.insertPending();
    EXPECT_EQ(t.count, 5);
    // The first point of the second batch has id 2 and lies 0.5 from q1, inside 0.6. Both points
    // near (2, 2, 2) are more than 1.7 away.
    std::vector<int> got = searchIds(t, q1, 0.6f);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{0, 2}));
    EXPECT_EQ(searchIds(t, b[1], 0), std::vector<int>{3});
}

TEST(KdTreeTest, RadiusBoundaryCountsAsInside) {
    const float p[2][3] = {{0, 0, 0}, {0.5f, 0, 0}};
    Tree t(3);
    for (const auto& x : p) t.add(x);
    t.insertPending();
    EXPECT_EQ(searchIds(t, p[0], 0), std::vector<int>{0});  // radius 0 finds the point itself
    std::vector<int> both = searchIds(t, p[0], 0.5f);       // distance exactly r
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<int>{0, 1}));
    // One float step below the distance already leaves the second point out, so the test is exact
    // and has no tolerance.
    EXPECT_EQ(searchIds(t, p[0], std::nextafter(0.5f, 0.0f)), std::vector<int>{0});
    EXPECT_TRUE(searchIds(t, p[0], -1).empty());
}

TEST(KdTreeTest, BatchBuildMatchesOneByOneInsertion) {
    // Gridded points with many repeats: equal coordinates and whole duplicates
    // exercise the "equal goes to child[1]" rule.
    for (int dim : {1, 2, 3}) {
        SCOPED_TRACE(dim);
        std::mt19937 rng(7 + dim);
        // Seven values per axis give 7, 49 or 343 distinct points for dim 1, 2 and 3, so 1500
        // points must repeat.
        std::uniform_int_distribution<int> cell(0, 6);
        const int n = 1500;
        std::vector<float> pts(size_t(n) * dim);
        for (float& v : pts) v = float(cell(rng)) * 0.5f;
        Tree t(dim);
        for (int i = 0; i < n; ++i) t.add(&pts[size_t(i) * dim]);
        t.insertPending();

        // The reference is fed in the order of seed 0, which the tree has to use for its batch
        // too; perm.data[j] is both the point's index and its id.
        const zq::Mem1<int> perm = zq::randPerm(n, 0);
        std::vector<RefNode> store;
        // Reserved in full because root and the child links are addresses inside store.
        store.reserve(n);
        RefNode* root = nullptr;
        for (int j = 0; j < n; ++j) refInsert(root, store, &pts[size_t(perm.data[j]) * dim], dim, perm.data[j]);
        int seen = 0;
        expectSameTree(t.root, root, dim, 0, seen);
        EXPECT_EQ(seen, n);
    }
}

TEST(KdTreeTest, SearchAgreesWithBruteForce) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    const int n = 2000;
    std::vector<float> pts(size_t(n) * 3);
    for (float& v : pts) v = u(rng);
    // Point n - 1 - i becomes point i rounded to quarters: 0.3 * 4 = 1.2 rounds to 1 and gives
    // 0.25.
    for (int i = 0; i < 200; ++i)  // some exact copies and grid-aligned values
        for (int k = 0; k < 3; ++k) pts[size_t(n - 1 - i) * 3 + k] = std::round(pts[size_t(i) * 3 + k] * 4) / 4;
    Tree t(3);
    for (int i = 0; i < n; ++i) t.add(&pts[size_t(i) * 3]);
    t.insertPending();
    for (int i = 0; i < n; i += 7) {
        for (float r : {0.0f, 0.05f, 0.3f}) {
            const float* q = &pts[size_t(i) * 3];
            std::vector<int> got = searchIds(t, q, r);
            const int first = got.empty() ? -1 : *std::min_element(got.begin(), got.end());
            // searchMin must give the lowest id that search finds, or -1 for none, without the
            // caller building a list.
            EXPECT_EQ(t.searchMin(t.root, q, r), first);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, bruteIds(pts, 3, q, r)) << i << " r " << r;
        }
    }
}

// Each new point ties with those before it, so the chain is 20000 nodes deep. Insertion and both
// searches must get down it without one stack frame per node.
TEST(KdTreeTest, ManyIdenticalPointsDoNotOverflowTheStack) {
    // Equal points form one long chain of child[1] links.
    const int n = 20000;
    std::vector<float> pts(size_t(n) * 3, 1.0f);
    Tree t(3);
    for (int i = 0; i < n; ++i) t.add(&pts[size_t(i) * 3]);
    t.insertPending();
    zq::Mem1<int> out;
    t.search(out, t.root, pts.data(), 0);
    EXPECT_EQ(out.count(), n);
    EXPECT_EQ(t.searchMin(t.root, pts.data(), 0), 0);
}

TEST(KdTreeTest, InitEmptiesTheTree) {
    const float p[3] = {1, 2, 3};
    Tree t(3);
    t.add(p);
    t.insertPending();
    // Leaves one point in the tree and one still queued, so that init has both to discard. A
    // queued point that survived would take an id in the next batch, and the last search would not
    // give {0} alone.
    t.add(p);
    t.init(2);
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.dim, 2);
    EXPECT_EQ(t.pending.count(), 0);
    t.add(p);
    t.insertPending();
    EXPECT_EQ(searchIds(t, p, 0), std::vector<int>{0});
}

}  // namespace
