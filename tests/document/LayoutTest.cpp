// The placement of a layout: the lift that stands its unit on the layout's
// height, with the rounding each user of it takes, and the matrix that places
// the unit in the world.
#include <gtest/gtest.h>

#include "document/Layout.h"
#include "document/Model.h"
#include "document/Unit.h"
#include "zq/Vec.h"

using zq::Vec3;

namespace {

// A layout of a unit whose one layer is `size` voxels high, shifted up by `shift`.
Layout layoutOf(int size, float shift, const zq::Transform& t) {
    Layout l;
    l.unit = std::make_shared<Unit>();
    const int s[3] = {8, size, 8};
    l.unit->layers.data[0]->clear(s);
    l.unit->layers.data[0]->transform.pos.y = shift;
    l.transform = t;
    return l;
}

zq::Transform placed(Vec3 pos, Vec3 scale) {
    zq::Transform t;
    t.pos = pos;
    t.scale = scale;
    return t;
}

TEST(LayoutTest, LiftStandsTheUnitOnTheLayoutsHeight) {
    struct Case {
        const char* what;
        int size;
        float shift, posY, scaleY;
        float exact, whole, wholeSingle;
    };
    const Case cases[] = {
        // Box from y = -24, scale 2: drawn 48 higher.
        {"whole box", 48, 0, 5, 2, 53, 53, 53},
        // A 49-voxel layer spans -24.5 .. 24.5: the rounded lifts take the
        // ceiling of -24.5 (-24), half a unit less than the exact one.
        {"half-voxel box", 49, 0, 5, 1, 29.5f, 29, 29},
        // -195 * 9.72307682 is -1895.99998 in double precision but exactly
        // -1896 in single precision: the two roundings part by one.
        {"single-precision product", 48, -171, 82.519989f, 9.72307682f, 1978.5199f, 1977.52f, 1978.52f},
    };
    for (const Case& c : cases) {
        const Layout l = layoutOf(c.size, c.shift, placed(Vec3(1, c.posY, 2), Vec3(3, c.scaleY, 4)));
        EXPECT_FLOAT_EQ(liftedTransform(l, LayoutLift::Exact).pos.y, c.exact) << c.what;
        EXPECT_FLOAT_EQ(liftedTransform(l, LayoutLift::Whole).pos.y, c.whole) << c.what;
        EXPECT_FLOAT_EQ(liftedTransform(l, LayoutLift::WholeSingle).pos.y, c.wholeSingle) << c.what;
        for (LayoutLift lift : {LayoutLift::Exact, LayoutLift::Whole, LayoutLift::WholeSingle}) {
            const zq::Transform t = liftedTransform(l, lift);
            EXPECT_EQ(t.pos.x, 1) << c.what;
            EXPECT_EQ(t.pos.z, 2) << c.what;
            EXPECT_EQ(t.scale.y, c.scaleY) << c.what;
        }
    }
}

TEST(LayoutTest, LayoutWithoutAUnitIsNotLifted) {
    Layout l;
    l.transform.pos = Vec3(1, 7, 3);
    EXPECT_EQ(liftedTransform(l, LayoutLift::Exact).pos.y, 7);
    EXPECT_EQ(liftedTransform(l, LayoutLift::WholeSingle).pos.y, 7);
}

TEST(LayoutTest, PlacementScalesThenTurnsThenMoves) {
    zq::Transform t;
    t.pos = Vec3(4, 5, 6);
    t.rot = Vec3(0, 0, 90);
    t.scale = Vec3(2, 3, 4);
    const zq::Mat m = layoutPlacement(t);
    ASSERT_EQ(m.rows(), 4);
    ASSERT_EQ(m.cols(), 4);
    const Vec3 expected = zq::mulPoseVec(t.getPose(), Vec3(2, 3, 4));
    const Vec3 got = zq::Mat::mulVec(m, Vec3(1, 1, 1));
    EXPECT_TRUE(zq::cmpVec(got, expected, 1e-4)) << got.x << " " << got.y << " " << got.z;
    const zq::Mat s = layoutScaleMatrix(t);
    EXPECT_EQ(s(0, 0), 2);
    EXPECT_EQ(s(1, 1), 3);
    EXPECT_EQ(s(2, 2), 4);
    EXPECT_EQ(s(3, 3), 1);
    EXPECT_EQ(s(0, 1), 0);
}

}  // namespace
