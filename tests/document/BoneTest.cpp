/*
 * Exercises the bone tree of a skeleton: building, measuring, searching, copying, removing and
 * moving bones. Most tests start from the same four-bone Tree and read it back through bones(), a
 * preorder list whose positions are also the numbers that parentIndices, boneIndex and removeBone
 * use. Edits change that list, so it is fetched again after each one.
 */
#include <gtest/gtest.h>

#include "document/Bone.h"

namespace {

// Exact comparison works because the tests use small whole coordinates, which floats hold without
// rounding.
bool near(const zq::Vec3& a, float x, float y, float z) { return a.x == x && a.y == y && a.z == z; }

// root -> A -> C, root -> B
struct Tree {
    Skeleton s;
    Bone *a, *b, *c;
    Tree() {
        // Without this mark copy() would treat the tree as empty and yield only a root.
        s.initialized = 1;
        s.root.vec = zq::Vec3(0.0, 8.0, 0.0);
        a = s.root.addChild(zq::Vec3(0.0, 0.0, 0.0), zq::Vec3(0.0, 4.0, 0.0), "A");
        b = s.root.addChild(zq::Vec3(1.0, 0.0, 0.0), zq::Vec3(0.0, 1.0, 0.0), "B");
        // The null name leaves the default "bone", by which later tests look C up.
        c = a->addChild(zq::Vec3(0.0, 1.0, 0.0), zq::Vec3(2.0, 0.0, 0.0), nullptr);
        c->refs.resize(2, nullptr);
        c->refs.data[0] = 1;
        c->refs.data[1] = 3;
        Bone::IK lim;
        lim.lock = true;
        lim.min = zq::Vec3(-10.0, 0.0, 0.0);
        c->ik.append(&lim, 1);
    }
};

TEST(BoneTest, ResetLeavesTheRootAlone) {
    Skeleton s;
    zq::Mem1<Bone*> all = s.bones();
    ASSERT_EQ(all.count(), 1);
    EXPECT_EQ(all.data[0]->name, "center");
    EXPECT_EQ(all.data[0]->kind, 0);
    EXPECT_EQ(all.data[0]->parent, nullptr);
    zq::Mem1<int> parents = s.parentIndices();
    ASSERT_EQ(parents.count(), 1);
    // The root has no parent, shown as -1.
    EXPECT_EQ(parents.data[0], -1);
    EXPECT_EQ(s.initialized, 0);
    Bone fresh;
    EXPECT_EQ(fresh.name, "bone");
    EXPECT_EQ(fresh.kind, 1);
    Bone::IK ik;
    EXPECT_FALSE(ik.lock);
}

TEST(BoneTest, PreorderAndParents) {
    Tree t;
    zq::Mem1<Bone*> all = t.s.bones();
    ASSERT_EQ(all.count(), 4);
    EXPECT_EQ(all.data[1], t.a);
    // C comes before B although it was added later, since a bone's whole subtree precedes its next
    // sibling.
    EXPECT_EQ(all.data[2], t.c);
    EXPECT_EQ(all.data[3], t.b);
    EXPECT_EQ(t.c->name, "bone");
    zq::Mem1<int> p = t.s.parentIndices();
    const int want[4] = {-1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.data[i], want[i]);
}

TEST(BoneTest, Geometry) {
    Tree t;
    // A bone's head is its parent's tail plus its own offset, and its tail adds vec. The root's
    // tail is at y 8, so A runs from 8 to 12 with its centre at 10, and C, offset by 1, starts at
    // 13.
    EXPECT_TRUE(near(t.a->headTail(false), 0, 8, 0));
    EXPECT_TRUE(near(t.a->headTail(true), 0, 12, 0));
    EXPECT_TRUE(near(t.a->center(), 0, 10, 0));
    EXPECT_TRUE(near(t.a->parentTail(), 0, 8, 0));
    EXPECT_TRUE(near(t.c->headTail(false), 0, 13, 0));
    EXPECT_TRUE(near(t.s.root.parentTail(), 0, 0, 0));
}

TEST(BoneTest, FindMatchesExactNames) {
    Tree t;
    EXPECT_EQ(t.s.root.find("A"), t.a);
    EXPECT_EQ(t.s.root.find("a"), nullptr);
    EXPECT_EQ(t.s.root.find("A "), nullptr);
    EXPECT_EQ(t.s.root.find("center"), &t.s.root);
}

TEST(BoneTest, CopyIsIndependentAndKeepsTheSelection) {
    Tree t;
    t.s.selected = t.c;
    Skeleton copy;
    copy.copy(t.s);
    zq::Mem1<Bone*> mine = copy.bones();
    ASSERT_EQ(mine.count(), 4);
    // The selection is a pointer into the tree, so the copy has to point at its own C, not at the
    // source's.
    EXPECT_EQ(copy.selected, mine.data[2]);
    EXPECT_EQ(mine.data[2]->parent, mine.data[1]);
    EXPECT_EQ(mine.data[1]->parent, &copy.root);
    EXPECT_EQ(mine.data[2]->refs.count(), 2);
    EXPECT_EQ(mine.data[2]->refs.data[1], 3);
    ASSERT_EQ(mine.data[2]->ik.count(), 1);
    EXPECT_TRUE(mine.data[2]->ik.data[0].lock);
    EXPECT_EQ(mine.data[2]->ik.data[0].min.x, -10.0f);
    EXPECT_EQ(mine.data[3]->name, "B");
    mine.data[1]->name = "changed";
    mine.data[1]->vec = zq::Vec3(9.0, 9.0, 9.0);
    EXPECT_EQ(t.a->name, "A");
    EXPECT_TRUE(near(t.a->vec, 0, 4, 0));
}

TEST(BoneTest, CopyOfAnUninitialisedSkeletonIsReset) {
    Tree t;
    t.s.initialized = 0;
    Skeleton copy;
    // Gives the target a bone of its own, to show that copying clears it.
    copy.root.addChild(zq::Vec3(0.0, 0.0, 0.0), zq::Vec3(0.0, 1.0, 0.0), "old");
    copy.copy(t.s);
    EXPECT_EQ(copy.bones().count(), 1);
    EXPECT_EQ(copy.initialized, 0);
}

TEST(BoneTest, RemoveBone) {
    Tree t;
    // The number is a preorder position, and the subtree goes along: two of four bones remain.
    t.s.removeBone(1);  // A with its child C
    zq::Mem1<Bone*> all = t.s.bones();
    ASSERT_EQ(all.count(), 2);
    EXPECT_EQ(all.data[1]->name, "B");
    // A freed slot is reused in place and comes back fresh.
    Bone* d = t.s.root.addChild(zq::Vec3(0.0, 0.0, 0.0), zq::Vec3(1.0, 0.0, 0.0), "D");
    EXPECT_EQ(d->children.used, 0);
    EXPECT_EQ(d->refs.count(), 0);
    EXPECT_EQ(d->ik.count(), 0);
    EXPECT_EQ(d->parent, &t.s.root);
    all = t.s.bones();
    ASSERT_EQ(all.count(), 3);
    // D sits in A's old place ahead of B, so sibling order follows the slots, not the time of
    // adding.
    EXPECT_EQ(all.data[1], d);

    // The root itself cannot go; removing it resets the skeleton.
    t.s.removeBone(0);
    EXPECT_EQ(t.s.bones().count(), 1);
    EXPECT_EQ(t.s.initialized, 0);
}

TEST(BoneTest, RemoveLayerRef) {
    Tree t;
    // The argument is a position in refs, not a stored value: entry 0 held 1, and the 3 behind it
    // moves up unchanged.
    t.c->removeLayerRef(0);
    ASSERT_EQ(t.c->refs.count(), 1);
    EXPECT_EQ(t.c->refs.data[0], 3);
}

TEST(BoneTest, RemoveChildTakesTheFirstDirectChildOfThatName) {
    Tree t;
    t.s.root.removeChild("bone");  // C is a grandchild: not searched
    EXPECT_EQ(t.s.bones().count(), 4);
    t.s.root.removeChild("A");
    zq::Mem1<Bone*> all = t.s.bones();
    ASSERT_EQ(all.count(), 2);
    EXPECT_EQ(all.data[1], t.b);
}

TEST(BoneTest, ReparentKeepsWorldPositionsAndRefusesCycles) {
    Tree t;
    // Taken before the move, which replaces the moved bones by copies and so leaves t.c unusable.
    const zq::Vec3 head = t.c->headTail(false), tail = t.c->headTail(true);
    t.s.selected = t.c;
    t.s.reparentBone("A", "B");
    zq::Mem1<Bone*> all = t.s.bones();
    ASSERT_EQ(all.count(), 4);
    EXPECT_EQ(all.data[1]->name, "B");
    EXPECT_EQ(all.data[2]->name, "A");
    EXPECT_EQ(all.data[2]->parent, all.data[1]);
    // B's tail is at (1, 9, 0), so A's offset has to become (-1, -1, 0) for its head to stay at
    // (0, 8, 0).
    EXPECT_TRUE(near(all.data[2]->headTail(false), 0, 8, 0));
    EXPECT_TRUE(near(all.data[3]->headTail(false), head.x, head.y, head.z));
    EXPECT_TRUE(near(all.data[3]->headTail(true), tail.x, tail.y, tail.z));
    EXPECT_EQ(all.data[3]->refs.count(), 2);
    EXPECT_EQ(t.s.selected, nullptr) << "the selected bone was replaced by its copy";

    // Into its own subtree, onto itself, the root, or a missing bone: nothing.
    const char* refused[][2] = {{"B", "A"}, {"B", "bone"}, {"A", "A"}, {"center", "B"}, {"Z", "B"}, {"A", "Z"}};
    for (const auto& r : refused) {
        t.s.reparentBone(r[0], r[1]);
        zq::Mem1<Bone*> now = t.s.bones();
        ASSERT_EQ(now.count(), 4) << r[0] << " -> " << r[1];
        // Comparing pointers shows that a refused call rebuilds nothing, as a move that went
        // through would have put new bones in the list.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(now.data[i], all.data[i]) << r[0] << " -> " << r[1];
    }
}

TEST(BoneTest, BoneIndexCountsInPreorder) {
    Tree t;
    EXPECT_EQ(t.s.boneIndex("center"), 0);
    EXPECT_EQ(t.s.boneIndex("bone"), 2);
    EXPECT_EQ(t.s.boneIndex("B"), 3);
    // Case counts here as in find, and an unknown name gives -1.
    EXPECT_EQ(t.s.boneIndex("b"), -1);
}

}  // namespace
