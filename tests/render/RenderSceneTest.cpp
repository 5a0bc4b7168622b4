// The tracer's scenes made from the document: the ground under a unit, the
// world matrices of stage layouts, the materials read from the palette, and
// what the unit and stage scenes hold and where rays meet them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "document/Stage.h"
#include "render/RenderScene.h"
#include "support/DrawFixtures.h"
#include "zq/Mat.h"
#include "zq/Quat.h"

using zq::Vec3;

namespace {

zq::Material material(float r, float g, float b) { return zq::Material{r, g, b, 1, {0, 0, 0, 0, 0}}; }

Vec3 apply(const zq::Mat& m, const Vec3& p) {
    float q[3];
    for (int r = 0; r < 3; ++r) q[r] = m(r, 0) * p.x + m(r, 1) * p.y + m(r, 2) * p.z + m(r, 3);
    return Vec3(q[0], q[1], q[2]);
}

void expectNear(const Vec3& a, const Vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

std::shared_ptr<Unit> cubeUnit() {
    auto u = std::make_shared<Unit>();
    support::makeDefaultCube(*u);
    return u;
}

// The first hit of a ray straight down from high above (x, z); y of the hit,
// or NAN for a miss.
float heightAt(const zq::BVH& bvh, float x, float z) {
    zq::VecPD3 ray;
    ray.org = Vec3(x, 1000, z);
    ray.dir = Vec3(0, -1, 0);
    zq::BVH::Hit hit;
    return bvh.intersect(hit, ray, 0, 1e20) ? hit.point.y : NAN;
}

TEST(RenderSceneTest, TheGroundLiesHalfTheFirstLayerBelowTheCentre) {
    const struct {
        int height, ground;
    } cases[] = {{48, -24}, {47, -23}, {1, 0}, {2, -1}, {160, -80}};
    for (const auto& c : cases) {
        Unit u;
        const int size[3] = {8, c.height, 8};
        u.layers.data[0]->clear(size);
        EXPECT_EQ(unitGroundHeight(u), c.ground) << "layer height " << c.height;
    }
}

TEST(RenderSceneTest, MaterialsComeFromThePaletteByTheFirstVertexIndex) {
    zq::Mem1<zq::Material> palette(3);
    palette.data[0] = material(0.1f, 0, 0);
    palette.data[1] = material(0, 0.2f, 0);
    palette.data[2] = material(0, 0, 0.3f);
    palette.data[2].params[0] = 0.5f;  // surface parameters travel with the colour
    const struct {
        short first, others;  // index of the triangle's first vertex, of its other two
        float r, g, b, param;
    } cases[] = {
        {1, 1, 0, 0.2f, 0, 0},     // in range
        {2, 0, 0, 0, 0.3f, 0.5f},  // the first vertex decides
        {-1, 2, 0.1f, 0, 0, 0},    // none: entry 0
        {3, 3, 1, 1, 1, 0},        // past the palette's end: white, as the view shows it
        {511, 0, 1, 1, 1, 0},
        {-32768, 1, 0.1f, 0, 0, 0},
    };
    const int n = int(std::size(cases));
    VertexData mesh;
    mesh.triangles.resize(n, nullptr);
    mesh.paletteIndices.resize(3 * n, nullptr);
    for (int i = 0; i < n; ++i) {
        mesh.paletteIndices.data[3 * i] = cases[i].first;
        mesh.paletteIndices.data[3 * i + 1] = mesh.paletteIndices.data[3 * i + 2] = cases[i].others;
    }
    const zq::Mem1<zq::Material> out = renderMaterials(mesh, palette);
    ASSERT_EQ(out.count(), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(out.data[i].r, cases[i].r);
        EXPECT_EQ(out.data[i].g, cases[i].g);
        EXPECT_EQ(out.data[i].b, cases[i].b);
        EXPECT_EQ(out.data[i].a, 1.0f);
        EXPECT_EQ(out.data[i].params[0], cases[i].param);
    }
    // An empty palette gives white throughout.
    const zq::Mem1<zq::Material> bare = renderMaterials(mesh, zq::Mem1<zq::Material>());
    for (int i = 0; i < n; ++i) EXPECT_EQ(bare.data[i].g, 1.0f);
}

TEST(RenderSceneTest, LayoutMatricesScaleTurnThenStandTheUnitOnTheLayoutHeight) {
    const std::shared_ptr<Unit> unit = cubeUnit();  // box y from -24 to 24
    const Model& merged = *unit->merged;
    const float s = std::sqrt(0.5f);
    const struct {
        const char* what;
        Vec3 pos, angles, scale;
        Vec3 local, world;
    } cases[] = {
        {"the box's lowest point lands on the position", Vec3(10, 5, -3), Vec3(0, 0, 0), Vec3(1, 1, 1),
         Vec3(0, -24, 0), Vec3(10, 5, -3)},
        {"the centre stands half the box above it", Vec3(10, 5, -3), Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(0, 0, 0),
         Vec3(10, 29, -3)},
        {"scale 2 in y: twice as high, still standing on y", Vec3(0, 5, 0), Vec3(0, 0, 0), Vec3(1, 2, 1),
         Vec3(0, 0, 0), Vec3(0, 53, 0)},
        {"scale before the turn", Vec3(0, 0, 0), Vec3(0, 90, 0), Vec3(3, 1, 1), Vec3(1, -24, 0), Vec3(0, 0, -3)},
        {"a quarter turn about y", Vec3(1, 0, 2), Vec3(0, 90, 0), Vec3(1, 1, 1), Vec3(0, -24, 1), Vec3(2, 0, 2)},
        {"an eighth turn about y", Vec3(0, 0, 0), Vec3(0, 45, 0), Vec3(1, 1, 1), Vec3(1, -24, 0), Vec3(s, 0, -s)},
    };
    for (const auto& c : cases) {
        Layout layout;
        zq::Transform t;
        t.pos = c.pos;
        t.rot = c.angles;
        t.scale = c.scale;
        layout.assign(unit, t, "");
        expectNear(apply(layoutInstanceMatrix(layout, merged), c.local), c.world, c.what);
    }
    // The merged model's own placement comes first.
    Model placed;
    placed.transform.pos = Vec3(0, 0, 7);
    Layout layout;
    zq::Transform t;
    t.pos = Vec3(1, 24, 0);
    layout.assign(unit, t, "");
    expectNear(apply(layoutInstanceMatrix(layout, placed), Vec3(0, 0, 0)), Vec3(1, 48, 7), "merged placement");
}

TEST(RenderSceneTest, TheUnitSceneIsTheMergedModelInUnitCoordinates) {
    Unit unit;
    support::makeDefaultCube(unit);
    unit.palette.data[0] = material(0.25f, 0.5f, 0.75f);
    zq::BVH bvh;
    buildUnitScene(bvh, unit);
    EXPECT_EQ(bvh.units.used, 1);
    ASSERT_EQ(bvh.layouts.count(), 1);
    EXPECT_NEAR(heightAt(bvh, 0, 0), 8, 1e-4);  // the 16-cube's top face
    EXPECT_TRUE(std::isnan(heightAt(bvh, 12, 0)));
    zq::VecPD3 ray;
    ray.org = Vec3(0, 1000, 0);
    ray.dir = Vec3(0, -1, 0);
    zq::BVH::Hit hit;
    ASSERT_TRUE(bvh.intersect(hit, ray, 0, 1e20));
    EXPECT_EQ(hit.material.b, 0.75f);

    // Hidden layers leave the scene: an empty unit gives an empty scene.
    unit.visible.data[0] = false;
    buildUnitScene(bvh, unit);
    EXPECT_EQ(bvh.layouts.count(), 0);
    EXPECT_TRUE(std::isnan(heightAt(bvh, 0, 0)));
}

TEST(RenderSceneTest, TheStageSceneHoldsEachUnitOnceWithItsLayouts) {
    Stage stage;
    const std::shared_ptr<Unit> placed = cubeUnit();
    const std::shared_ptr<Unit> alone = cubeUnit();  // no layout: in the scene, never hit
    auto empty = std::make_shared<Unit>();            // no voxels: left out
    empty->rebuildMerged();
    stage.units.resize(0, nullptr);
    for (const auto& u : {placed, empty, alone}) stage.units.append(&u, 1);
    const Vec3 positions[] = {Vec3(0, 0, 0), Vec3(100, 10, 0)};
    for (const Vec3& p : positions) {
        stage.insertLayout(-1);
        zq::Transform t;
        t.pos = p;
        stage.layouts.back()->assign(placed, t, "");
    }
    stage.insertLayout(-1);  // a layout of the empty unit adds nothing
    stage.layouts.back()->assign(empty, zq::Transform(), "");

    zq::BVH bvh;
    buildStageScene(bvh, stage);
    EXPECT_EQ(bvh.units.used, 2);
    ASSERT_EQ(bvh.layouts.count(), 2);
    EXPECT_EQ(bvh.layouts.data[0].unit, 0);
    EXPECT_EQ(bvh.layouts.data[1].unit, 0);
    // The cube fills the middle of its 48-high box, whose bottom stands on the layout.
    EXPECT_NEAR(heightAt(bvh, 0, 0), 32, 1e-3);
    EXPECT_NEAR(heightAt(bvh, 100, 0), 42, 1e-3);
    EXPECT_TRUE(std::isnan(heightAt(bvh, 50, 0)));
}

}  // namespace
