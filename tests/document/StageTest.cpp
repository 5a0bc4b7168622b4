/*
 * Checks how a Stage keeps its units, its layouts and the two current indices consistent while
 * entries are added, moved, deleted, copied and reset. Units are held by shared pointer and
 * layouts refer to them the same way, so deleting a unit must also drop the layouts that place it.
 * A stage keeps at least one unit, while the layout list may be empty, which a layoutIndex of -1
 * marks.
 */
#include <gtest/gtest.h>

#include "document/Stage.h"

namespace {

TEST(StageTest, NewStage) {
    Stage s;
    ASSERT_EQ(s.units.count(), 1);
    EXPECT_EQ(s.layouts.count(), 0);
    EXPECT_EQ(s.unitIndex, 0);
    EXPECT_EQ(s.layoutIndex, -1);
    Layout l;
    EXPECT_EQ(l.unit, nullptr);
    EXPECT_EQ(l.transform.scale.y, 1.0f);
    EXPECT_EQ(l.name, "");
}

// The argument is the insert position, and the new unit becomes current. Both -1 and a position
// past the end append: with five units, addUnit(99) puts the new one at index 5.
TEST(StageTest, AddUnit) {
    Stage s;
    s.addUnit(-1);
    s.addUnit(-1);
    EXPECT_EQ(s.unitIndex, 2);
    const auto first = s.units.data[1];
    s.addUnit(-1);
    EXPECT_EQ(s.units.count(), 4);
    EXPECT_EQ(s.unitIndex, 3);
    s.addUnit(1);
    EXPECT_EQ(s.unitIndex, 1);
    EXPECT_EQ(s.units.data[2], first);
    s.addUnit(99);
    EXPECT_EQ(s.unitIndex, 5);
}

TEST(StageTest, MoveUnit) {
    struct Case {
        int from, to;
        // order[i] is the former index of the unit that now stands at i. The destination counts
        // after removal, so moving 0 to 2 gives 1, 2, 0.
        int order[3];
    } cases[] = {{0, 2, {1, 2, 0}}, {2, 0, {2, 0, 1}}, {1, 1, {0, 1, 2}}};
    for (const Case& c : cases) {
        Stage s;
        s.addUnit(-1);
        s.addUnit(-1);
        std::shared_ptr<Unit> was[3] = {s.units.data[0], s.units.data[1], s.units.data[2]};
        s.moveUnit(c.from, c.to);
        ASSERT_EQ(s.units.count(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s.units.data[i], was[c.order[i]]) << c.from << "->" << c.to;
        EXPECT_EQ(s.unitIndex, c.to);
    }
}

TEST(StageTest, DeleteUnitRemovesItsLayouts) {
    Stage s;
    s.addUnit(-1);
    s.addUnit(-1);
    const auto u0 = s.units.data[0], u1 = s.units.data[1], u2 = s.units.data[2];
    const std::shared_ptr<Unit> placed[4] = {u1, u1, u0, u2};
    for (const auto& u : placed) {
        s.insertLayout(-1);
        s.currentLayout()->assign(u, zq::Transform(), "x");
    }
    EXPECT_EQ(s.layoutIndex, 3);
    std::weak_ptr<Unit> gone = u1;
    s.deleteUnit(1);
    ASSERT_EQ(s.layouts.count(), 2);
    // Layouts 0 and 1 placed the deleted unit, so the current layout moves down from 3 to 1 and
    // still is the one placing u2.
    EXPECT_EQ(s.layoutIndex, 1);
    EXPECT_EQ(s.layout(0)->unit, u0);
    EXPECT_EQ(s.layout(1)->unit, u2);
    EXPECT_EQ(s.units.count(), 2);
    EXPECT_EQ(s.unitIndex, 1);
    s.deleteUnit(7);  // out of range: nothing
    EXPECT_EQ(s.units.count(), 2);
}

TEST(StageTest, DeletingTheOnlyUnitLeavesANewOne) {
    Stage s;
    const auto old = s.units.data[0];
    s.insertLayout(-1);
    s.currentLayout()->unit = old;
    s.deleteUnit(0);
    ASSERT_EQ(s.units.count(), 1);
    EXPECT_NE(s.units.data[0], old);
    EXPECT_EQ(s.unitIndex, 0);
    EXPECT_EQ(s.layouts.count(), 0);
    EXPECT_EQ(s.layoutIndex, -1);
    // The one remaining owner is the local variable old.
    EXPECT_EQ(old.use_count(), 1);  // nothing in the stage holds it any more
}

TEST(StageTest, InsertAndEraseLayouts) {
    Stage s;
    s.insertLayout(-1);
    EXPECT_EQ(s.layouts.count(), 1);
    EXPECT_EQ(s.layoutIndex, 0);
    s.layout(0)->name = "a";
    // Inserting at 0 pushes "a" to index 1, and the new, unnamed layout becomes current.
    s.insertLayout(0);
    EXPECT_EQ(s.layoutIndex, 0);
    EXPECT_EQ(s.layout(0)->name, "");
    EXPECT_EQ(s.layout(1)->name, "a");
    s.eraseLayout(5);
    EXPECT_EQ(s.layouts.count(), 2);
    s.eraseLayout(1);
    EXPECT_EQ(s.layoutIndex, 0);
    s.eraseLayout(0);
    EXPECT_EQ(s.layoutIndex, -1);
}

TEST(StageTest, CopySharesUnitsAndCopiesLayouts) {
    Stage s;
    s.insertLayout(-1);
    zq::Transform t;
    t.pos = zq::Vec3(1.0, 2.0, 3.0);
    t.flags[1] = true;
    s.layout(0)->assign(s.units.data[0], t, "n");
    Stage c;
    // The target already has a default unit of its own, which the assignment must replace and not
    // append to.
    c = s;
    EXPECT_EQ(c.units.data[0], s.units.data[0]);
    EXPECT_EQ(c.layout(0)->unit, s.units.data[0]);
    EXPECT_TRUE(c.layout(0)->transform.flags[1]);
    EXPECT_EQ(c.layout(0)->transform.pos.z, 3.0f);
    // Layouts are copied by value, so renaming one in the copy must leave the source's name alone.
    c.layout(0)->name = "changed";
    EXPECT_EQ(s.layout(0)->name, "n");
    EXPECT_EQ(c.layoutIndex, 0);
}

TEST(StageTest, Reset) {
    Stage s;
    s.addUnit(-1);
    s.insertLayout(-1);
    s.reset();
    ASSERT_EQ(s.units.count(), 1);
    EXPECT_EQ(s.layouts.count(), 0);
    EXPECT_EQ(s.unitIndex, 0);
    EXPECT_EQ(s.layoutIndex, -1);
    const Unit& u = **s.currentUnit();
    EXPECT_EQ(u.name, "model");
    EXPECT_EQ(u.layers.data[0]->size[0], 48);
}

}  // namespace
