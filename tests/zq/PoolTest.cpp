/*
 * Exercises a pool that hands out slots from blocks of 100 and takes them back for reuse.
 * Allocation prefers released slots, newest first, and then goes on to the next unused one, adding
 * a block when needed. Live elements are also reachable by index, which counts them in slot order
 * and not in order of allocation. The tests follow this through the pool's counters, raw addresses
 * and element values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zq/Pool.h"

using zq::Pool;

namespace {

// A class element with a default value, like a bone.
struct Node {
    std::string name = "default";
};

// The slots of the live elements by ascending index; n has to stay below used.
std::vector<int> liveSlots(const Pool<int>& p) {
    std::vector<int> s;
    for (int n = 0; n < p.used; ++n) s.push_back(p.slotOf(n));
    return s;
}

}  // namespace

TEST(PoolTest, FirstAllocAddsBlockZero) {
    Pool<int> p;
    EXPECT_EQ(p.width, 1);
    EXPECT_EQ(p.blockSize, 100);
    int* a = p.alloc();
    EXPECT_EQ(p.blocks.count(), 1);
    EXPECT_EQ(p.links.count(), 1);
    EXPECT_EQ(a, p.blocks.data[0]);
    EXPECT_EQ(*a, 0);
    EXPECT_EQ(p.used, 1);
    EXPECT_EQ(p.highWater, 1);
    EXPECT_EQ(p.freeHead, 1);
}

TEST(PoolTest, AddressesSurviveGrowth) {
    Pool<int> p;
    std::vector<int*> ptrs;
    for (int i = 0; i < 250; ++i) {
        ptrs.push_back(p.alloc());
        *ptrs.back() = i;
    }
    // 250 elements fill two blocks and half of a third.
    EXPECT_EQ(p.blocks.count(), 3);
    EXPECT_EQ(ptrs[100], p.blocks.data[1]);  // the 101st allocation opens block 1 at slot 100
    // Checked only after all growth, so a block that had moved or overlapped another would show
    // here.
    for (int i = 0; i < 250; ++i) {
        EXPECT_EQ(*ptrs[i], i);
        EXPECT_EQ(p.at(i), ptrs[i]);
    }
}

TEST(PoolTest, ReleasedSlotsAreReusedLastFirst) {
    struct Case {
        std::vector<int> release;   // slots released in this order after allocating 0, 1, 2
        std::vector<int> next;      // slots the next allocations take
    };
    // In the last case slots 2, 0, 1 are released, so 1, 0, 2 come back in reverse and the fourth
    // allocation takes the unused slot 3.
    const Case cases[] = {
        {{0}, {0, 3}},
        {{1, 0}, {0, 1, 3}},
        {{2, 0, 1}, {1, 0, 2, 3}},
    };
    for (const Case& c : cases) {
        Pool<int> p;
        // A braced list is evaluated left to right, so s[i] is slot i.
        int* s[3] = {p.alloc(), p.alloc(), p.alloc()};
        for (int r : c.release) p.release(s[r]);
        for (int expect : c.next) {
            int* got = p.alloc();
            // With width 1 and everything in block 0, the pointer difference is the slot number.
            EXPECT_EQ(got - p.blocks.data[0], expect);
        }
    }
}

TEST(PoolTest, IndexFollowsSlotOrder) {
    Pool<int> p;
    int* a = p.alloc();
    int* b = p.alloc();
    int* c = p.alloc();
    *b = 2;
    *c = 3;
    p.release(a);
    int* d = p.alloc();
    *d = 4;
    EXPECT_EQ(d, a);
    // The newest element took slot 0 again, so it has index 0, ahead of the older ones.
    EXPECT_EQ(*p.at(0), 4);
    EXPECT_EQ(*p.at(1), 2);
    EXPECT_EQ(*p.at(2), 3);
}

TEST(PoolTest, ReleaseIgnoresForeignPointersAndEmptyPools) {
    Pool<int> p;
    int outside = 0;
    p.release(&outside);
    EXPECT_EQ(p.used, 0);
    p.alloc();
    p.release(&outside);
    EXPECT_EQ(p.used, 1);
}

TEST(PoolTest, ReleasedElementKeepsValueUntilReallocated) {
    Pool<Node> p;
    Node* n = p.alloc();
    n->name = "arm";
    p.release(n);
    // Releasing leaves the element constructed and unchanged; the reset to the default happens in
    // the next alloc.
    EXPECT_EQ(n->name, "arm");
    Node* again = p.alloc();
    EXPECT_EQ(again, n);
    EXPECT_EQ(again->name, "default");
}

TEST(PoolTest, AssignPacksLiveElementsInOrder) {
    Pool<int> src;
    int* s[6];
    for (int i = 0; i < 6; ++i) {
        s[i] = src.alloc();
        *s[i] = 10 * i;
    }
    for (int i : {1, 3, 4}) src.release(s[i]);
    EXPECT_EQ(liveSlots(src), (std::vector<int>{0, 2, 5}));
    Pool<int> dst;
    dst.assign(src);
    // Slots 0, 2 and 5 become 0, 1 and 2, and the gaps are not copied: highWater is 3, not 6.
    EXPECT_EQ(dst.used, 3);
    EXPECT_EQ(dst.highWater, 3);
    EXPECT_EQ(liveSlots(dst), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(*dst.at(0), 0);
    EXPECT_EQ(*dst.at(1), 20);
    EXPECT_EQ(*dst.at(2), 50);
    dst.assign(dst);  // self-assignment keeps the contents
    EXPECT_EQ(*dst.at(2), 50);
}

TEST(PoolTest, WidthAndClear) {
    Pool<float> p;
    // A width of 0 is raised to 1.
    p.init(0);
    EXPECT_EQ(p.width, 1);
    p.init(3);
    float* a = p.alloc();
    float* b = p.alloc();
    // Neighbouring slots lie one width apart, here three floats.
    EXPECT_EQ(b - a, 3);
    a[0] = a[1] = a[2] = 5;
    p.release(a + 2);  // any element of a slot selects that slot
    EXPECT_EQ(p.used, 1);
    float* c = p.alloc();
    EXPECT_EQ(c, a);
    // Reuse resets the whole slot, not just its first element.
    EXPECT_EQ(c[2], 0.0f);
    p.clear();
    // Clearing drops the blocks and counters but keeps the layout, so the pool can be used again
    // without another init.
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.blockSize, 100);
    EXPECT_EQ(p.used + p.highWater + p.freeHead, 0);
    EXPECT_EQ(p.blocks.count(), 0);
    p.alloc();
    EXPECT_EQ(p.blocks.count(), 1);
}
