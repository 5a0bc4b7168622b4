// Cursor movements turned into displacements along an axis, under an
// orthographic and a perspective camera.
#include <gtest/gtest.h>

#include "unit/AxisDrag.h"

namespace {

zq::CamParam camera(int type, float f) { return zq::CamParam{type, 800, 600, f, f, 400, 300, {}}; }

// Camera at the origin looking down +z; the axis space is moved `depth` away.
zq::Mat placed(float depth) {
    zq::Mat m = zq::eyeMat(4, 4);
    m(2, 3) = depth;
    return m;
}

struct Case {
    const char* what;
    int type;
    zq::Vec3 start, dir;
    zq::Vec2 from, to;
    double scale;
    zq::Vec3 expected;
};

}  // namespace

TEST(AxisDragTest, MovementAlongTheAxisImage) {
    // Orthographic, 10 px per unit: the x axis's image is 10 px long.
    const Case cases[] = {
        {"along x", 1, {0, 0, 0}, {1, 0, 0}, {100, 100}, {130, 100}, 1, {3, 0, 0}},
        {"across the axis moves nothing", 1, {0, 0, 0}, {1, 0, 0}, {100, 100}, {100, 170}, 1, {0, 0, 0}},
        {"diagonal counts its part along x", 1, {0, 0, 0}, {1, 0, 0}, {0, 0}, {-20, 50}, 1, {-2, 0, 0}},
        {"scale multiplies", 1, {5, 5, 0}, {1, 0, 0}, {0, 0}, {10, 0}, 0.5, {0.5, 0, 0}},
        {"longer direction, same pixels", 1, {0, 0, 0}, {0, 2, 0}, {0, 0}, {0, 40}, 1, {0, 4, 0}},
        {"axis at the viewer gives zero", 1, {0, 0, 0}, {0, 0, 1}, {0, 0}, {50, 50}, 1, {0, 0, 0}},
        {"perspective x at depth 10", 0, {0, 0, 0}, {1, 0, 0}, {0, 0}, {50, 0}, 1, {5, 0, 0}},
        {"perspective axis at the viewer", 0, {0, 0, 0}, {0, 0, 1}, {0, 0}, {50, 0}, 1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Orthographic 10 px per unit; perspective focal 100 at depth 10 also gives 10 px per unit.
        const zq::CamParam cam = c.type == 1 ? camera(1, 10) : camera(0, 100);
        const zq::Vec3 r = projectAxisDrag(cam, placed(10), c.start, c.dir, c.from, c.to, c.scale);
        EXPECT_NEAR(r.x, c.expected.x, 1e-4) << c.what;
        EXPECT_NEAR(r.y, c.expected.y, 1e-4) << c.what;
        EXPECT_NEAR(r.z, c.expected.z, 1e-4) << c.what;
    }
}
