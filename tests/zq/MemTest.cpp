/*
 * Checks the arrays that own their storage: how shape, capacity and block change as they are
 * resized, copied, moved and edited, and how pixel and palette helpers convert their elements. The
 * count follows from the dimensions, while the capacity says how many slots the block has, so an
 * array can shrink and keep its block. The tests compare data pointers to tell a reused block from
 * a new one, and use strings and shared pointers to see that elements are properly constructed,
 * copied and destroyed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zq/Mem.h"

using zq::Mem1;
using zq::Mem2;
using zq::Mem3;

namespace {

// The block is made to fit, so capacity equals the number of values and the next insert has to
// grow.
Mem1<int> listOf(std::initializer_list<int> v) {
    Mem1<int> m(int(v.size()), v.begin());
    return m;
}

std::vector<int> items(const Mem1<int>& m) { return std::vector<int>(m.data, m.data + m.count()); }

}  // namespace

TEST(MemTest, EmptyConstructorsSetShapeOnly) {
    Mem1<int> a;
    Mem2<int> b;
    Mem3<char> c;
    EXPECT_EQ(a.ndim, 1);
    EXPECT_EQ(b.ndim, 2);
    EXPECT_EQ(c.ndim, 3);
    // The loop goes through the base type, which the 1-D and 2-D arrays of int share.
    for (const zq::Mem<int>* m : {static_cast<zq::Mem<int>*>(&a), static_cast<zq::Mem<int>*>(&b)}) {
        EXPECT_EQ(m->data, nullptr);
        EXPECT_EQ(m->capacity, 0);
        EXPECT_EQ(m->count(), 0);
    }
}

TEST(MemTest, LinearLayoutIsXFastest) {
    Mem2<int> img(3, 2);
    for (int i = 0; i < 6; ++i) img.data[i] = i;
    // The index is x + width * y, here 2 + 3 * 1 = 5.
    EXPECT_EQ(*img.at(2 + 3 * 1), 5);  // (2, 1)
    zq::Mem<int> grid;
    const int ext[3] = {2, 3, 4};
    grid.resize(3, ext, nullptr);
    EXPECT_EQ(grid.count(), 24);
    EXPECT_EQ(grid.ndim, 3);
}

TEST(MemTest, ResizeWithZeroDimsKeepsBlock) {
    Mem1<int> a = listOf({1, 2, 3});
    int* block = a.data;
    // Zero dimensions mean "make it empty", not "make it 0-dimensional": the array stays 1-D with
    // length 0, and its block is kept for later use.
    a.resize(0, nullptr, nullptr);
    EXPECT_EQ(a.ndim, 1);
    EXPECT_EQ(a.dims[0], 0);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.data, block);
    EXPECT_EQ(a.capacity, 3);
}

TEST(MemTest, ShrinkKeepsBlockAndContents) {
    Mem1<int> a(10);
    for (int i = 0; i < 10; ++i) a.data[i] = i * 7;
    int* block = a.data;
    a.resize(4, nullptr);
    EXPECT_EQ(a.capacity, 10);
    EXPECT_EQ(a.data, block);
    EXPECT_EQ(items(a), (std::vector<int>{0, 7, 14, 21}));
}

TEST(MemTest, GrowWithoutSourceTakesFreshBlock) {
    Mem1<std::string> a(3);
    a.data[0] = "a";
    a.data[1] = "b";
    a.data[2] = "c";
    // With no source given, growing does not carry the old items over, and the new slots hold
    // fresh strings. extend is the call that grows and keeps what is there.
    a.resize(5, nullptr);
    EXPECT_EQ(a.capacity, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.data[i], "") << i;  // default-constructed slots
}

TEST(MemTest, CopyAssignment) {
    zq::Mem<int> released;
    released.release();
    Mem1<int> target = listOf({1, 2});
    // The source has 0 dimensions after release. A 1-D target takes its emptiness but keeps its
    // own ndim, as it does for a resize to zero dimensions.
    static_cast<zq::Mem<int>&>(target) = released;
    EXPECT_EQ(target.ndim, 1);
    EXPECT_EQ(target.count(), 0);

    Mem2<zq::Col4> big(10, 10);
    zq::Col4* block = big.data;
    Mem2<zq::Col4> small(4, 4);
    for (int i = 0; i < 16; ++i) small.data[i] = {(unsigned char)i, 1, 2, 3};
    // 16 items fit into the 100 slots, so the copy goes into the existing block and pointers to it
    // stay valid.
    big = small;
    EXPECT_EQ(big.capacity, 100);
    EXPECT_EQ(big.data, block);
    EXPECT_EQ(big.dims[0], 4);
    EXPECT_EQ(big.dims[1], 4);
    EXPECT_EQ(big.data[15].r, 15);
}

TEST(MemTest, ListsOfArraysCopyDeeply) {
    Mem1<Mem1<int>> outer(2);
    outer.data[0] = listOf({1, 2});
    outer.data[1] = listOf({3});
    Mem1<Mem1<int>> copy;
    copy = outer;
    ASSERT_EQ(copy.count(), 2);
    // The inner arrays must have blocks of their own; a bytewise copy would leave two owners of
    // one block.
    EXPECT_NE(copy.data[0].data, outer.data[0].data);
    outer.data[0].data[0] = 99;
    EXPECT_EQ(copy.data[0].data[0], 1);
    EXPECT_EQ(items(copy.data[1]), std::vector<int>{3});
}

TEST(MemTest, SharedPointerListsKeepReferenceCounts) {
    auto p = std::make_shared<int>(5);
    {
        Mem1<std::shared_ptr<int>> a;
        a.insert(-1, p);
        a.insert(-1, p);
        // One reference is p itself and two are the slots.
        EXPECT_EQ(p.use_count(), 3);
        a.erase(0);
        // The vacated slot still holds a reference until it is overwritten or released.
        EXPECT_EQ(a.count(), 1);
        EXPECT_EQ(p.use_count(), 3);
    }
    // Destroying the array also releases the vacated slot beyond count, so no reference is left
    // behind.
    EXPECT_EQ(p.use_count(), 1);
}

TEST(MemTest, MoveHandsBlockOver) {
    Mem1<int> a = listOf({4, 5, 6});
    int* block = a.data;
    Mem1<int> b;
    b = std::move(a);
    EXPECT_EQ(b.data, block);
    EXPECT_EQ(b.capacity, 3);
    // The source is left as after release, with no block and 0 dimensions, so its destructor has
    // nothing to free.
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.ndim, 0);
    EXPECT_EQ(a.count(), 0);
}

TEST(MemTest, InsertPositions) {
    struct Case {
        int pos;
        std::vector<int> expect;
    };
    // A negative position counts back from the end of the grown list: with 2 items, -1 is 2 + 1 -
    // 1 = 2, the append, and -3 is 0, the front.
    const Case cases[] = {
        {-1, {1, 2, 9}}, {0, {9, 1, 2}}, {-2, {1, 9, 2}}, {-3, {9, 1, 2}}, {1, {1, 9, 2}}, {2, {1, 2, 9}},
    };
    for (const Case& c : cases) {
        Mem1<int> a = listOf({1, 2});
        const int* r = a.insert(c.pos, 9);
        EXPECT_EQ(items(a), c.expect) << "pos " << c.pos;
        EXPECT_EQ(*r, 9);
        // Growth goes to twice the new count, here 2 * 3 = 6, so a run of inserts does not
        // reallocate each time.
        EXPECT_EQ(a.capacity, 6) << "a full list of 2 grows to 6";
    }
}

TEST(MemTest, InsertOwnElementWhileGrowing) {
    Mem1<std::string> a;
    a.insert(-1, std::string("first"));
    a.insert(-1, std::string("second"));  // full: capacity 2
    // The argument refers to a string in the old block, so insert has to take its value before
    // that block is freed or its items are shifted.
    a.insert(0, a.data[1]);               // the source element lives in the block being replaced
    ASSERT_EQ(a.count(), 3);
    EXPECT_EQ(a.data[0], "second");
    EXPECT_EQ(a.data[1], "first");
    EXPECT_EQ(a.data[2], "second");
}

TEST(MemTest, EraseAndBack) {
    Mem1<int> a = listOf({1, 2, 3});
    // The later items move down one place, turning 1 2 3 into 2 3 3, and the count drops to 2. The
    // capacity is unchanged, so slot 2 can still be read.
    a.erase(0);
    EXPECT_EQ(items(a), (std::vector<int>{2, 3}));
    EXPECT_EQ(a.data[2], 3);  // vacated slot keeps the former last element
    Mem1<int> empty;
    empty.erase(0);
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.back(), nullptr);
    Mem1<int> one = listOf({7});
    EXPECT_EQ(one.back(), one.data);
}

TEST(MemTest, ExtendAndAppendGrowth) {
    Mem1<int> a = listOf({1, 2});
    // Returns the first of the new slots for the caller to fill. The 2 old items are kept, and the
    // capacity becomes 2 * 5 = 10.
    int* first = a.extend(3);
    EXPECT_EQ(a.count(), 5);
    EXPECT_EQ(a.capacity, 10);
    EXPECT_EQ(first, a.data + 2);
    EXPECT_EQ(a.data[1], 2);

    Mem1<int> b;
    const int v = 4;
    b.append(&v, 1);
    EXPECT_EQ(b.capacity, 2);
    b.append(a);
    EXPECT_EQ(b.count(), 6);
    EXPECT_EQ(b.data[2], 2);
}

TEST(MemTest, ClearReserve) {
    Mem1<int> a = listOf({1, 2, 3});
    // A capacity of 3 already covers 2, so the block stays. The later call for 8 gives exactly 8,
    // without the doubling of insert and extend.
    a.clearReserve(2);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity, 3);
    a.clearReserve(8);
    EXPECT_EQ(a.capacity, 8);
}

TEST(MemTest, ClearAndRelease) {
    Mem1<int> a = listOf({1, 2});
    // clear frees the block but keeps the array 1-D, whereas release below also drops the
    // dimensions.
    a.clear();
    EXPECT_EQ(a.ndim, 1);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.data, nullptr);
    Mem2<int> b(2, 2);
    b.release();
    EXPECT_EQ(b.ndim, 0);
    EXPECT_EQ(b.count(), 0);
    b.resize(3, 1, nullptr);  // a released array may be shaped again
    EXPECT_EQ(b.count(), 3);
}

TEST(MemTest, IntToByte) {
    struct Case {
        int in;
        float scale, offset;
        int out;
    };
    // Each value is scaled, lowered by the offset, rounded and held to 0..255. Halves go up: 3 *
    // 0.5 = 1.5 gives 2, and 1 * 0.5 = 0.5 gives 1, where rounding to even would give 0. The
    // offset is subtracted, so 10 with offset 5 gives 5.
    const Case cases[] = {{-5, 1, 0, 0}, {255, 1, 0, 255}, {300, 1, 0, 255}, {3, 0.5f, 0, 2},
                          {1, 0.5f, 0, 1}, {10, 1, 5, 5},  {0, 1, 0, 0}};
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a byte left unwritten fails.
        unsigned char b = 77;
        zq::intToByte(&b, 1, &c.in, c.scale, c.offset);
        EXPECT_EQ(int(b), c.out) << c.in << " scale " << c.scale;
    }
}

TEST(MemTest, ConvertTakesShape) {
    Mem2<int> src(2, 2);
    const int v[4] = {-1, 0, 128, 1000};
    for (int i = 0; i < 4; ++i) src.data[i] = v[i];
    zq::Mem<unsigned char> dst;
    // The target starts without a shape and takes the source's 2 x 2, with values held to the byte
    // range: -1 becomes 0 and 1000 becomes 255.
    dst.convert(src, 1.0, 0.0);
    EXPECT_EQ(dst.ndim, 2);
    EXPECT_EQ(dst.dims[0], 2);
    EXPECT_EQ(dst.dims[1], 2);
    EXPECT_EQ(dst.data[0], 0);
    EXPECT_EQ(dst.data[2], 128);
    EXPECT_EQ(dst.data[3], 255);
}

TEST(MemTest, PaletteReset) {
    Mem1<zq::Material> pal;
    pal.reset(128);
    ASSERT_EQ(pal.count(), 128);
    for (int i = 0; i < 128; ++i) {
        const zq::Material& m = pal.data[i];
        // Opaque white, with each channel at 1, gives this sum.
        EXPECT_EQ(m.r + m.g + m.b + m.a, 4.0f);
        for (float p : m.params) EXPECT_EQ(p, 0.0f);
    }
    pal.reset(0);
    EXPECT_EQ(pal.count(), 0);
}

TEST(MemTest, RgbaToFloatGatherFill) {
    const auto f = rgba8ToFloat4(255, 0, 51, 255);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[1], 0.0f);
    // Channels are divided by 255, and 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(f[2], 0.2f);
    EXPECT_FLOAT_EQ(f[3], 1.0f);

    Mem1<short> src(3);
    src.data[0] = 10;
    src.data[1] = 20;
    src.data[2] = 30;
    Mem1<int> pos = listOf({2, 0, 1});
    // Item i of the result is src at pos[i], so positions 2, 0, 1 give 30, 10, 20.
    Mem1<short> g = zq::gather(src, pos);
    EXPECT_EQ(g.data[0], 30);
    EXPECT_EQ(g.data[1], 10);
    EXPECT_EQ(g.data[2], 20);

    Mem1<int> a = listOf({1, 2, 3, 4, 5});
    a.fill(a.data[2]);  // a value that is itself an element
    EXPECT_EQ(items(a), (std::vector<int>(5, 3)));
    a.fillZero();
    EXPECT_EQ(items(a), (std::vector<int>(5, 0)));
}

// Grids of several megabytes take blocks of their own, kept for reuse when
// freed: every block is whole and apart from the others, also when one is
// handed out again, at about its size or after the kept ones were let go.
TEST(MemTest, LargeBlocksAreWholeAndApartWhenReused) {
    // 5 MB and 5 MB + 4096 bytes lie close together, so from the second round on a kept block may
    // be tried for either.
    const int sizes[] = {5 << 20, 9 << 20, (5 << 20) + 4096, 40 << 20, 130 << 20, 3 << 20};
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<zq::Mem1<unsigned char>>> blocks;
        for (size_t i = 0; i < std::size(sizes); ++i) {
            auto m = std::make_unique<zq::Mem1<unsigned char>>();
            m->resize(sizes[i], nullptr);
            // Each block is filled to its end with its own number, and the checks wait until all
            // six are live. Blocks that overlapped would show a later block's number.
            std::memset(m->data, int(i + 1), size_t(sizes[i]));
            blocks.push_back(std::move(m));
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            const unsigned char* d = blocks[i]->data;
            const int n = blocks[i]->count();
            EXPECT_EQ(d[0], i + 1);
            EXPECT_EQ(d[n / 2], i + 1);
            EXPECT_EQ(d[n - 1], i + 1);
        }
        // Freed in another order than made.
        blocks.erase(blocks.begin() + 1);
        // The list has closed up after the first erase, so index 3 is now the 130 MB block. The
        // other four are freed when the round ends.
        blocks.erase(blocks.begin() + 3);
    }
}
