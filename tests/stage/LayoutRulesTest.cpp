// The arithmetic of placing and editing layouts: the placement snap, the grid
// of copies a drag spans (with its cell floor and copy limit), the wheel's
// turn and scale steps, the panel's yaw wrapping and the rubber band.
#include <gtest/gtest.h>

#include <climits>

#include "document/Stage.h"
#include "stage/LayoutRules.h"

namespace {

UnitBox cube(float edge) { return {zq::Vec3(-edge / 2, -edge / 2, -edge / 2), zq::Vec3(edge / 2, edge / 2, edge / 2)}; }

}  // namespace

TEST(LayoutRulesTest, SnapPutsXAndZOnMultiplesOfFourAndYOnWholeNumbers) {
    struct Case {
        float in, xz, y;
    };
    const Case cases[] = {{0.4f, 0, 0},   {1.0f, 0, 1},    {2.49f, 0, 2},  {2.5f, 4, 3},   {6.49f, 4, 6},
                          {6.5f, 8, 7},   {-0.6f, 0, -1},  {-2.49f, 0, -2}, {-2.5f, -4, -3}, {-6.5f, -8, -7}};
    for (const Case& c : cases) {
        const zq::Vec3 s = layout::snapToGrid(zq::Vec3(c.in, c.in, c.in));
        EXPECT_EQ(s.x, c.xz) << c.in;
        EXPECT_EQ(s.z, c.xz) << c.in;
        EXPECT_EQ(s.y, c.y) << c.in;
    }
    const zq::Vec3 hover = layout::snapToGrid(zq::Vec3(5.2, 0.3, -3.0));
    EXPECT_EQ(hover.x, 4);
    EXPECT_EQ(hover.y, 0);
    EXPECT_EQ(hover.z, -4);
}

TEST(LayoutRulesTest, GridCopiesAreOneScaledBoxApartAndNeverPassTheCursor) {
    struct Case {
        const char* what;
        zq::Vec3 to;
        float scale;
        std::vector<float> xs;  // X of the copies along X
    };
    const Case cases[] = {
        {"100 with cells of 48", zq::Vec3(100, 0, 0), 1.0f, {0, 48, 96}},
        {"half scale: cells of 24", zq::Vec3(100, 0, 0), 0.5f, {0, 24, 48, 72, 96}},
        {"toward negative X", zq::Vec3(-100, 0, 0), 1.0f, {0, -48, -96}},
        {"a click: one copy", zq::Vec3(0, 0, 0), 1.0f, {0}},
        {"short of one cell", zq::Vec3(47, 0, 0), 1.0f, {0}},
    };
    for (const Case& c : cases) {
        const layout::GridPlan g = layout::planGrid(zq::Vec3(0, 0, 0), c.to, cube(48), c.scale);
        ASSERT_EQ(g.count[0] + 1, int(c.xs.size())) << c.what;
        EXPECT_EQ(g.count[1], 0) << c.what;
        EXPECT_EQ(g.count[2], 0) << c.what;
        EXPECT_EQ(g.total(), (long long)c.xs.size()) << c.what;
        for (int i = 0; i <= g.count[0]; ++i) EXPECT_EQ(g.position(i, 0, 0).x, c.xs[i]) << c.what << " copy " << i;
    }
    // From the top of a 48-high layout down to the ground: two layers.
    const layout::GridPlan down = layout::planGrid(zq::Vec3(0, 48, 0), zq::Vec3(0, 0, 0), cube(48), 1.0f);
    EXPECT_EQ(down.count[1], 1);
    EXPECT_EQ(down.position(0, 0, 0).y, 48);
    EXPECT_EQ(down.position(0, 1, 0).y, 0);
}

TEST(LayoutRulesTest, CellsStayAtLeastOneAndLargeGridsAreRefused) {
    // A box that scales below half a unit would round to a cell of 0.
    const layout::GridPlan tiny = layout::planGrid(zq::Vec3(0, 0, 0), zq::Vec3(3, 0, 0), cube(2), 0.2f);
    EXPECT_EQ(tiny.cell[0], 1);
    EXPECT_EQ(tiny.count[0], 3);
    EXPECT_TRUE(tiny.allowed());

    struct Case {
        zq::Vec3 to;
        float scale;
        long long total;
        bool allowed;
    };
    const Case cases[] = {
        {zq::Vec3(999, 0, 0), 1 / 48.0f, 1000, true},    // cells of 1: exactly the limit
        {zq::Vec3(1000, 0, 0), 1 / 48.0f, 1001, false},  // one more
        {zq::Vec3(1496, 0, 1496), 0.2f, 150LL * 150, false},
        // Across the whole ground square in every axis with cells of 1: beyond int.
        {zq::Vec3(3000, 3000, 3000), 1 / 48.0f, 3001LL * 3001 * 3001, false},
    };
    for (const Case& c : cases) {
        const layout::GridPlan g = layout::planGrid(zq::Vec3(0, 0, 0), c.to, cube(48), c.scale);
        EXPECT_EQ(g.total(), c.total);
        EXPECT_EQ(g.allowed(), c.allowed) << c.total;
    }
    EXPECT_EQ(layout::kMaxGridCopies, 1000);
}

TEST(LayoutRulesTest, WheelTurnsInFifteenDegreeStepsAndScalesInTenths) {
    EXPECT_EQ(layout::snap15(29.9), 30);
    EXPECT_EQ(layout::snap15(20), 15);
    EXPECT_EQ(layout::snap15(-20), -15);
    EXPECT_EQ(layout::snap15(7.4), 0);

    // Placing: wrapped into [-180, 180].
    float yaw = 0;
    for (int i = 0; i < 12; ++i) yaw = layout::wheelYawPlacing(yaw, 1);
    EXPECT_EQ(yaw, 180);
    EXPECT_EQ(layout::wheelYawPlacing(yaw, 1), -165);
    EXPECT_EQ(layout::wheelYawPlacing(-180, -1), 165);
    // Huge turns wrap by whole turns at once, as the repeated subtraction
    // would end: 15 x 10^12 degrees is 240 past a whole number of turns.
    struct Turn {
        double dy;
        float yaw;
    };
    const Turn turns[] = {{1e12, -120}, {-1e12, 120}, {1e12 + 1, -105}, {36, 180}, {-36, -180}, {37, -165}};
    for (const Turn& t : turns) EXPECT_EQ(layout::wheelYawPlacing(0, t.dy), t.yaw) << t.dy;
    // Editing: not wrapped (the layout panel wraps it when it is shown).
    EXPECT_EQ(layout::wheelYawEditing(170, 1), 180);
    EXPECT_EQ(layout::wheelYawEditing(180, 1), 195);

    struct Case {
        float scale;
        double dy, max;
        float expected;
    };
    const Case cases[] = {
        {1.0f, 100, 8.0, 8.0f},  {1.0f, -100, 8.0, 0.2f}, {4.9f, 1, 5.0, 5.0f},
        {3.0f, 1, 8.0, 3.1f},    {1.0f, 0.5, 8.0, 1.0f},  // a part of a notch changes nothing
        {1.0f, -1.7, 8.0, 0.9f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(layout::wheelScale(c.scale, c.dy, c.max), c.expected) << c.dy;
}

TEST(LayoutRulesTest, PanelWrapsTheYawByWholeTurnsAndClampsScaleAndPosition) {
    struct Case {
        int in, out;
    };
    const Case cases[] = {{181, -179}, {540, 180}, {541, -179}, {-181, 179}, {-540, -180}, {200, -160},
                          {-200, 160}, {720, 0},   {180, 180},  {-180, -180}, {INT_MAX, 127}, {INT_MIN, -128}};
    for (const Case& c : cases) EXPECT_EQ(layout::wrapYaw(c.in), c.out) << c.in;

    EXPECT_FLOAT_EQ(layout::clampScale(9, layout::kMaxScalePlacing), 8.0f);
    EXPECT_FLOAT_EQ(layout::clampScale(9, layout::kMaxScaleMoving), 5.0f);
    EXPECT_FLOAT_EQ(layout::clampScale(0.1f, layout::kMaxScaleMoving), 0.2f);
    EXPECT_EQ(layout::clampPosition(1600), 1500);
    EXPECT_EQ(layout::clampPosition(-1600), -1500);
}

TEST(LayoutRulesTest, RubberBandGathersLayoutsWithinAMarginOfTwo) {
    Stage stage;
    const float xs[] = {-2.0f, 0.0f, 10.0f, 12.0f, 12.5f};
    for (float x : xs) {
        stage.insertLayout(-1);
        stage.currentLayout()->transform.pos = zq::Vec3(x, 30, 5);
    }
    const layout::RubberBand band = layout::rubberBand(zq::Vec3(10, 0, 0), zq::Vec3(0, 7, 10));
    const zq::Mem1<int> found = layout::gatherLayouts(stage, band);
    ASSERT_EQ(found.count(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(found.data[k], k);
}
