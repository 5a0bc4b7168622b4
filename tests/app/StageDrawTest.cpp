// Stage drawing: the layout matrix seen from the view, the instanced lit
// pass, layout edges of visible layers only, and the dashed and solid layout
// boxes.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>

#include "app/CoreView.h"
#include "app/Overlay2D.h"
#include "app/SceneDraw.h"
#include "app/StageDraw.h"
#include "support/DrawFixtures.h"

using support::FeedbackPrim;
using zq::Vec3;

namespace {

class StageDrawTest : public support::DrawTest {};

// One size serves the viewport, the camera and the picture, so a pixel computed by projectToPixel
// can be looked up directly in what was drawn.
constexpr int W = 256;

ViewPose frontView() {
    ViewPose v;
    v.rot = {0, 0, 0, 1};
    v.pos = Vec3(0, 0, 300);
    v.pivot = Vec3(0, 0, 100);  // 400 deep: about 1.15 pixels per unit
    v.perspective = false;
    return v;
}

zq::CamParam camOf(const ViewPose& v) {
    const int size[2] = {W, W};
    return makeViewCamParam(v, size);
}

void project(const ViewPose& v) {
    glViewport(0, 0, W, W);
    const float off[2] = {0, 0};
    loadProjection(camOf(v), off, 1, 1, 10000);
}

// Carries a world point through the view pose into camera space, projects it with the same camera
// the drawing used and rounds to the nearest pixel. There is no bounds check here, so probe points
// must fall inside the W x W picture.
int greyAt(const support::Picture& pic, const ViewPose& v, const Vec3& world) {
    float px[2];
    projectToPixel(camOf(v), zq::mulPoseVec(viewPoseOf(v), world), px);
    return pic.grey(int(std::lround(px[0])), int(std::lround(px[1])));
}

// One unit: a 48^3 layer with an 8^3 block at its centre; layouts at xs.
Stage blockStage(const std::vector<float>& xs) {
    Stage stage;
    // Relies on a new Stage already holding one unit, which is filled in place.
    Unit& u = **stage.units.at(0);
    // The upper bound is exclusive: 20 to 28 is 8 voxels, centred on 24, the middle of the
    // 48-voxel layer.
    const int lo[3] = {20, 20, 20}, hi[3] = {28, 28, 28};
    support::fillBlock(*u.layers.data[0], lo, hi, 0);
    u.layers.data[0]->updateMesh(u);
    u.rebuildMerged();
    for (float x : xs) {
        // The new layout is fetched as the last one, so this relies on -1 appending. All layouts
        // point at the same unit and differ only in position.
        stage.insertLayout(-1);
        Layout& l = *stage.layout(stage.layouts.count() - 1);
        l.unit = *stage.units.at(0);
        l.transform.pos = Vec3(x, 0, 0);
    }
    return stage;
}

}  // namespace

// Runs without the drawing fixture. The scale is uneven and the rotation is not zero, so applying
// them in the wrong order would move the point: (1, 1, 1) must first become (2, 3, 4), which is
// where the expected value starts.
TEST(StageLiftTest, LayoutMatrixComposesViewPlacementAndScale) {
    ViewPose v;
    v.rot = zq::quatRotY(0.5);
    v.pos = Vec3(1, 2, 3);
    zq::Transform t;
    t.pos = Vec3(4, 5, 6);
    t.rot = Vec3(0, 0, 90);
    t.scale = Vec3(2, 3, 4);
    const zq::Mat m = layoutMatrix(v, t);
    const Vec3 p(1, 1, 1);
    // Scale, then the layout's rotation and position, then the view.
    const Vec3 expected = zq::mulPoseVec(viewPoseOf(v), zq::mulPoseVec(t.getPose(), Vec3(2, 3, 4)));
    const Vec3 got = zq::Mat::mulVec(m, p);
    EXPECT_TRUE(zq::cmpVec(got, expected, 1e-4)) << got.x << " " << got.y << " " << got.z;
}

// The eye is on the -z side in this view, so z = -4 is the near face of a block that reaches 4
// from its centre. At about 1.15 pixels per unit that face is some 9 pixels wide, which leaves
// room for rounding a probe to a whole pixel.
TEST_F(StageDrawTest, LitStageDrawsEveryLayoutOfASharedUnit) {
    Stage stage = blockStage({-60, 0, 60});
    const ViewPose v = frontView();
    const float white[4] = {1, 1, 1, 1};
    const support::Picture pic = support::renderPicture(W, W, white, [&] {
        project(v);
        drawStageLit(v, stage, 1);
    });
    // The 8^3 block's centre is lifted 24 onto each layout's position.
    for (float x : {-60.0f, 0.0f, 60.0f}) EXPECT_LT(greyAt(pic, v, Vec3(x, 24, -4)), 240) << x;
    // Halfway between the blocks at 0 and 60, whose facing sides end at 4 and 56, the white clear
    // colour must survive.
    EXPECT_EQ(greyAt(pic, v, Vec3(30, 24, -4)), 255);
    EXPECT_EQ(greyAt(pic, v, Vec3(0, 0, -4)), 255);  // not at the unlifted place
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));

    // No layouts: nothing drawn.
    Stage empty = blockStage({});
    // The unit still has its mesh here, so a blank picture shows that the layouts decide what is
    // drawn, not the units.
    const support::Picture none = support::renderPicture(W, W, white, [&] {
        project(v);
        drawStageLit(v, empty, 1);
    });
    int drawn = 0;
    for (int i = 0; i < W * W; ++i) drawn += none.rgba[4 * i] != 255;
    EXPECT_EQ(drawn, 0);
}

TEST_F(StageDrawTest, LayoutUnitIsDrawnWhereTheTransformSays) {
    Stage stage = blockStage({});
    const ViewPose v = frontView();
    zq::Transform t;
    t.pos = Vec3(30, 0, 0);
    const float white[4] = {1, 1, 1, 1};
    const support::Picture pic = support::renderPicture(W, W, white, [&] {
        project(v);
        drawLayoutUnit(v, **stage.units.at(0), t, 1);
    });
    // Probed at y = 0, not 24: given a bare transform, this call adds no lift, unlike the stage
    // pass above. The blank point at x = 0 shows that the unit was moved there and not also drawn
    // at the origin.
    EXPECT_LT(greyAt(pic, v, Vec3(30, 0, -4)), 240);
    EXPECT_EQ(greyAt(pic, v, Vec3(0, 0, -4)), 255);
}

TEST_F(StageDrawTest, LayoutEdgesCoverVisibleLayersOnly) {
    Stage stage = blockStage({0});
    Unit& u = **stage.units.at(0);
    u.addLayer(-1);
    const int lo[3] = {2, 2, 2}, hi[3] = {6, 6, 6};
    support::fillBlock(*u.layers.data[1], lo, hi, 0);
    u.layers.data[1]->updateMesh(u);
    // With the grid off, the captured lines can be compared with the feature edge counts alone.
    u.grid = false;
    u.edge = true;
    const ViewPose v = frontView();
    const int edges0 = u.layers.data[0]->mesh->edges.count();
    const int edges1 = u.layers.data[1]->mesh->edges.count();
    // A second layer without edges would make both totals equal, and hiding it would prove
    // nothing.
    ASSERT_GT(edges1, 0);
    auto lines = [&] {
        return support::countKind(support::captureFeedback([&] {
                                      project(v);
                                      drawStageEdges(v, stage);
                                  }),
                                  FeedbackPrim::Line);
    };
    EXPECT_EQ(lines(), edges0 + edges1);
    u.setLayerVisible(1, false);
    EXPECT_EQ(lines(), edges0);
}

TEST_F(StageDrawTest, LayoutBoxesDashedAndSolid) {
    Stage stage = blockStage({0, 50});
    const ViewPose v = frontView();
    auto prims = support::captureFeedback([&] {
        project(v);
        drawStageLayoutBoxes(v, stage, true);
    });
    // Two layouts at 12 edges each. Feedback mode returns primitives before they are rasterized,
    // so the dash pattern does not split an edge into several lines.
    ASSERT_EQ(support::countKind(prims, FeedbackPrim::Line), 24);
    EXPECT_NEAR(prims[0].v[0].rgba[0], 100 / 255.0, 1e-3);
    EXPECT_NEAR(prims[0].v[0].rgba[3], 200 / 255.0, 1e-3);
    GLint pattern = 0;
    glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &pattern);
    EXPECT_EQ(pattern, 0xF0F0);
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));  // the enable is restored, the pattern is not
    // Depth writes come back on: left off, they would stop the next frame's
    // depth clear and hide everything drawn after it.
    GLboolean depthWrites = GL_FALSE;
    // The variable starts as false, so the check passes only if the query itself reports true.
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
    prims = support::captureFeedback([&] {
        project(v);
        drawLayoutBox(v, **stage.units.at(0), stage.layout(0)->transform, false);
    });
    ASSERT_EQ(support::countKind(prims, FeedbackPrim::Line), 12);
    EXPECT_NEAR(prims[0].v[0].rgba[2], 200 / 255.0, 1e-3);
    EXPECT_NEAR(prims[0].v[0].rgba[3], 1.0, 1e-3);
}

TEST_F(StageDrawTest, OffscreenStagePreview) {
    Stage stage = blockStage({0});
    ViewPose v = frontView();
    zq::FrameBuffer target;
    const int size[2] = {W, W};
    target.resize(size, 4);
    drawStageOffscreen(target, v, stage);
    std::vector<unsigned char> px(W * W * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glReadPixels(0, 0, W, W, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The first byte is the red of the bottom left corner, which shows background: 0.99 * 255 =
    // 252.45, stored as 252.
    EXPECT_EQ(px[0], 252);
    float c[2];
    projectToPixel(camOf(v), zq::mulPoseVec(viewPoseOf(v), Vec3(0, 24, -4)), c);
    // glReadPixels puts the bottom row first while the projected y counts from the top, so the row
    // is flipped: y = 100 is read from row 155.
    const int row = W - 1 - int(std::lround(c[1]));
    EXPECT_LT(px[4 * (row * W + int(std::lround(c[0])))], 240);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}
