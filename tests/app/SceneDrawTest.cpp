// Scene drawing: the line scale, the grid frame's face selection, line
// positions, alphas and mirror lines (captured in feedback mode), the lit
// default cube's silhouette and shading order, and the offscreen preview.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "app/CoreView.h"
#include "app/Overlay2D.h"
#include "app/SceneDraw.h"
#include "support/DrawFixtures.h"
#include "support/GlContext.h"

using support::FeedbackPrim;
using zq::Vec3;

namespace {

class SceneDrawTest : public support::DrawTest {};

constexpr double kDeg = zq::kPiF / 180.0;

// A 200 x 200 viewport whose window coordinates are camera x + 100 and
// camera y + 100.
void plainOrtho() {
    glViewport(0, 0, 200, 200);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-100, 100, -100, 100, -2000, 2000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

std::shared_ptr<Model> layerOfSize(int x, int y, int z) {
    auto m = std::make_shared<Model>();
    const int s[3] = {x, y, z};
    m->clear(s);
    return m;
}

ViewPose orthoView(const zq::Quat& rot) {
    ViewPose v;
    v.rot = rot;
    v.pos = Vec3(0, 0, 500);
    v.perspective = false;
    return v;
}

std::vector<FeedbackPrim> frameLines(const ViewPose& v, const std::shared_ptr<Model>& layer, int mask,
                                     bool depth = false) {
    return support::captureFeedback([&] {
        plainOrtho();
        drawUnitFrame(v, layer, mask, depth);
    });
}

}  // namespace

TEST_F(SceneDrawTest, LineScaleFollowsTheViewport) {
    const struct {
        int w, h;
        float expected;
    } cases[] = {{1, 1, 0.1505f}, {700, 600, 1.5396f}, {1150, 690, 0.5f * std::log10(1380.0f)}};
    for (const auto& c : cases) {
        glViewport(0, 0, c.w, c.h);
        EXPECT_NEAR(getLineScale(), c.expected, 1e-4) << c.w << "x" << c.h;
    }
}

TEST_F(SceneDrawTest, FrameSeenStraightOnDrawsOnlyTheFarFaceWithItsGrid) {
    // Identity rotation, orthographic: only the +z face turns away from the
    // eye (d = 1); the four side faces are edge-on (d = 0) and skipped.
    const auto prims = frameLines(orthoView({0, 0, 0, 1}), layerOfSize(20, 48, 48), 0);
    ASSERT_EQ(support::countKind(prims, FeedbackPrim::Line), 11);
    std::vector<float> vertical, horizontal;
    for (const FeedbackPrim& p : prims) {
        EXPECT_FLOAT_EQ(p.v[0].rgba[3], 1.0f);  // alpha 255 straight on
        EXPECT_NEAR(p.v[0].rgba[0], 204 / 255.0, 1e-3);
        EXPECT_NEAR(p.v[0].rgba[2], 1.0, 1e-3);
        if (std::fabs(p.v[0].x - p.v[1].x) < 1e-3)
            vertical.push_back(p.v[0].x - 100);
        else
            horizontal.push_back(p.v[0].y - 100);
    }
    // Across the 20-voxel extent: +10, +2, -6 from the face centre, then the
    // closing line at -10 (20 mod 8 = 4).
    ASSERT_EQ(vertical.size(), 4u);
    const float expectedX[4] = {10, 2, -6, -10};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(vertical[i], expectedX[i], 1e-3);
    // Across 48 voxels: 7 lines, 8 apart, no closing line.
    ASSERT_EQ(horizontal.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(horizontal[i], 24 - 8 * i, 1e-3);
}

TEST_F(SceneDrawTest, FrameFacesFadeWithTheViewingAngle) {
    // Turned 60 degrees about y: the +z face at d = 0.5, one x face at 0.866.
    const auto prims = frameLines(orthoView(zq::quatRotY(60 * kDeg)), layerOfSize(20, 48, 48), 0);
    int at180 = 0, at237 = 0;
    for (const FeedbackPrim& p : prims) {
        const int a = int(std::lround(p.v[0].rgba[3] * 255));
        at180 += a == int(std::sqrt(0.5) * 255);
        at237 += a == int(std::sqrt(std::sin(60 * kDeg)) * 255);
    }
    EXPECT_EQ(at180, 11);  // the 20 x 48 face
    EXPECT_EQ(at237, 14);  // a 48 x 48 face: 7 lines each way
    EXPECT_EQ(int(prims.size()), 25);
}

TEST_F(SceneDrawTest, OrthographicGeneralViewDrawsThreeFaces) {
    const auto prims = frameLines(orthoView(zq::mulQuat(zq::quatRotX(20 * kDeg), zq::quatRotY(30 * kDeg))),
                                  layerOfSize(48, 48, 48), 0, true);
    EXPECT_EQ(support::countKind(prims, FeedbackPrim::Line), 3 * 14);
    // writeDepth adds one transparent quad per drawn face.
    ASSERT_EQ(support::countTriangles(prims), 2 * 3);
    for (const FeedbackPrim& p : prims)
        if (p.kind == FeedbackPrim::Polygon) {
            EXPECT_FLOAT_EQ(p.v[0].rgba[3], 0.0f);
        }
}

TEST_F(SceneDrawTest, PerspectiveFromTheFrontDrawsFarAndSideFaces) {
    ViewPose v;
    v.rot = {0, 0, 0, 1};
    v.pos = Vec3(0, 0, 300);
    v.perspective = true;
    const auto prims = support::captureFeedback([&] {
        const int size[2] = {400, 400};
        glViewport(0, 0, 400, 400);
        const float off[2] = {0, 0};
        loadProjection(makeViewCamParam(v, size), off, 1, 1, 10000);
        drawUnitFrame(v, layerOfSize(48, 48, 48), 0, false);
    });
    EXPECT_EQ(support::countKind(prims, FeedbackPrim::Line), 5 * 14);
}

TEST_F(SceneDrawTest, MirrorLinesFollowTheMask) {
    // Mask 5 (X and Z) seen from the front: the z-facing back wall shows the
    // X mirror line only, a vertical line through the centre.
    auto prims = frameLines(orthoView({0, 0, 0, 1}), layerOfSize(48, 48, 48), 5);
    ASSERT_EQ(prims.size(), 15u);
    const FeedbackPrim& mirror = prims.back();
    EXPECT_NEAR(mirror.v[0].x, 100, 1e-3);
    EXPECT_NEAR(mirror.v[1].x, 100, 1e-3);
    EXPECT_NEAR(std::fabs(mirror.v[0].y - mirror.v[1].y), 48, 1e-3);
    // -1 marks all three planes; the back wall gets X and Y lines.
    prims = frameLines(orthoView({0, 0, 0, 1}), layerOfSize(48, 48, 48), -1);
    EXPECT_EQ(prims.size(), 16u);
}

TEST_F(SceneDrawTest, WireAndFilledBox) {
    const Vec3 box[2] = {Vec3(-10, -10, -10), Vec3(10, 10, 10)};
    auto prims = support::captureFeedback([&] {
        plainOrtho();
        glLoadMatrixf(std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -100, 1}.data());
        drawBox(box, false);
    });
    EXPECT_EQ(support::countKind(prims, FeedbackPrim::Line), 12);
    prims = support::captureFeedback([&] {
        plainOrtho();
        drawBox(box, true);
    });
    EXPECT_EQ(support::countTriangles(prims), 2 * 6);
}

TEST_F(SceneDrawTest, DrawingRestoresMatricesAndEnables) {
    Unit unit;
    support::makeDefaultCube(unit);
    const float off[2] = {0, 0};
    const int size[2] = {100, 100};
    glViewport(0, 0, 100, 100);
    ViewPose v;
    const int box[3] = {48, 48, 48};
    const zq::Pose p = CoreView::getDefaultPose(box);
    v.rot = p.rot;
    v.pos = p.pos;
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glPolygonOffset(0, 0);
    drawViewBackground(makeViewCamParam(v, size));
    loadProjection(makeViewCamParam(v, size), off, 1, 1, 10000);
    const zq::Mem1<std::shared_ptr<Model>> layers = unit.visibleLayers(unit.visible);
    drawUnitFrame(v, unit.layers.data[0], -1, false);
    drawUnitFrame(v, unit.layers.data[0], -1, true);
    drawModels(v, layers, 1);
    drawModels(v, layers, 0.2f);
    drawModelListEdges(v, layers, true, true);
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mv[i], (i % 5 == 0) ? 1.0f : 0.0f);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // The background, the frame and the faces each turn on a polygon offset of their own.
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_LINE));
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

namespace {

// The default cube under the home view, in a 200 x 200 picture.
struct CubeScene {
    Unit unit;
    ViewPose view;
    zq::CamParam cam;
    static constexpr int W = 200;

    CubeScene() {
        support::makeDefaultCube(unit);
        const int box[3] = {48, 48, 48};
        const zq::Pose p = CoreView::getDefaultPose(box);
        view.rot = p.rot;
        view.pos = p.pos;
        const int size[2] = {W, W};
        cam = makeViewCamParam(view, size);
    }
    support::Picture draw(bool edges) {
        const float white[4] = {1, 1, 1, 1};
        return support::renderPicture(W, W, white, [&] {
            const float off[2] = {0, 0};
            loadProjection(cam, off, 1, 1, 10000);
            const auto layers = unit.visibleLayers(unit.visible);
            drawModels(view, layers, 1);
            if (edges) drawModelListEdges(view, layers, true, false);
        });
    }
    // Pixel of a world point.
    void pixel(const Vec3& p, int out[2]) const {
        float px[2];
        projectToPixel(cam, zq::mulPoseVec(viewPoseOf(view), p), px);
        out[0] = int(std::lround(px[0]));
        out[1] = int(std::lround(px[1]));
    }
};

}  // namespace

TEST_F(SceneDrawTest, DefaultCubeSilhouetteAndEyeLightShading) {
    CubeScene s;
    const support::Picture pic = s.draw(false);
    // Silhouette: the projected centre is covered, the picture corners are not,
    // and no pixel outside the projected bounding rectangle is drawn.
    int lo[2] = {1 << 20, 1 << 20}, hi[2] = {-1, -1};
    for (int c = 0; c < 8; ++c) {
        int px[2];
        s.pixel(Vec3((c & 1) ? 8 : -8, (c & 2) ? 8 : -8, (c & 4) ? 8 : -8), px);
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], px[k]);
            hi[k] = std::max(hi[k], px[k]);
        }
    }
    int covered = 0, outside = 0;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const bool drawn = pic.grey(x, y) < 250;
            covered += drawn;
            if (drawn && (x < lo[0] - 1 || x > hi[0] + 1 || y < lo[1] - 1 || y > hi[1] + 1)) ++outside;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(covered, (hi[0] - lo[0]) * (hi[1] - lo[1]) / 2);

    // Shading: a point light at the eye, diffuse and ambient 0.4 plus the
    // default global ambient 0.2, on grey 204: 204 (0.6 + 0.4 n.l). The three
    // visible faces rank by n.l, the cosine between the face normal and the
    // direction to the eye, computed here from the view.
    struct Face {
        Vec3 n;
        double ndl;
        int grey;
    };
    std::vector<Face> faces;
    for (int k = 0; k < 3; ++k)
        for (int sgn : {-1, 1}) {
            Vec3 n(0, 0, 0);
            (&n.x)[k] = float(sgn);
            const Vec3 centre = zq::scaleVec(n, 8);
            const Vec3 camCentre = zq::mulPoseVec(viewPoseOf(s.view), centre);
            const Vec3 camNormal = zq::rotVec(s.view.rot, n);
            const double ndl = -zq::dotVec(camNormal, zq::unitVec(camCentre));
            if (ndl <= 0) continue;
            int px[2];
            s.pixel(centre, px);
            faces.push_back({n, ndl, pic.grey(px[0], px[1])});
        }
    ASSERT_EQ(faces.size(), 3u);
    std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.ndl > b.ndl; });
    for (const Face& f : faces) EXPECT_NEAR(f.grey, 204 * (0.6 + 0.4 * f.ndl), 6) << f.ndl;
    EXPECT_GT(faces[0].grey, faces[1].grey);
    EXPECT_GT(faces[1].grey, faces[2].grey);
    // The top face (+y) is not the brightest under this view: the eye sees
    // the cube from 20 degrees above, so a side face faces it more directly.
    EXPECT_LT(faces[0].n.y, 0.5f);
}

TEST_F(SceneDrawTest, EdgesAreDarkerThanFaces) {
    CubeScene s;
    const support::Picture plain = s.draw(false), edged = s.draw(true);
    // Along the cube's vertical front edge (the one between the two side
    // faces nearest the eye), the edge lines darken the picture.
    Vec3 corner(8, 0, 8);
    double best = -1;
    for (int sx : {-1, 1})
        for (int sz : {-1, 1}) {
            const Vec3 c(8.0 * sx, 0, 8.0 * sz);
            const double d = -zq::mulPoseVec(viewPoseOf(s.view), c).z;
            if (best < 0 || d > best) best = d, corner = c;
        }
    int darker = 0, samples = 0;
    for (double y = -6; y <= 6; y += 1) {
        int px[2];
        s.pixel(Vec3(corner.x, y, corner.z), px);
        int minEdged = 255, minPlain = 255;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                minEdged = std::min(minEdged, edged.grey(px[0] + dx, px[1] + dy));
                minPlain = std::min(minPlain, plain.grey(px[0] + dx, px[1] + dy));
            }
        ++samples;
        darker += minEdged < minPlain - 30;
    }
    EXPECT_EQ(darker, samples);
}

TEST_F(SceneDrawTest, OffscreenPreviewDrawsFrameModelAndBackground) {
    Unit unit;
    support::makeDefaultCube(unit);
    const int box[3] = {48, 48, 48};
    const zq::Pose p = CoreView::getDefaultPose(box);
    ViewPose v;
    v.rot = p.rot;
    v.pos = p.pos;
    zq::FrameBuffer target;
    const int size[2] = {120, 100};
    target.resize(size, 4);
    const auto layers = unit.visibleLayers(unit.visible);
    drawModelsOffscreen(target, v, unit.layers.data[0], layers, true, true);
    std::vector<unsigned char> px(120 * 100 * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glReadPixels(0, 0, 120, 100, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    auto at = [&](int x, int y) { return px.data() + 4 * ((99 - y) * 120 + x); };
    EXPECT_EQ(at(0, 0)[0], 252);  // 0.99 background
    EXPECT_EQ(at(0, 0)[3], 255);
    EXPECT_LT(at(60, 50)[0], 230);  // the cube at the centre
    // The frame's lilac lines: blue above red somewhere in the picture.
    int lilac = 0;
    for (int i = 0; i < 120 * 100; ++i) lilac += px[4 * i + 2] > px[4 * i] + 2;
    EXPECT_GT(lilac, 50);
    // An empty list or an empty target leaves the target alone.
    zq::FrameBuffer empty;
    drawModelsOffscreen(empty, v, unit.layers.data[0], layers, true, true);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

TEST_F(SceneDrawTest, OffscreenEdgesPassDrawsFeatureEdgesNeverGridLines) {
    Unit unit;
    support::makeDefaultCube(unit);
    const std::shared_ptr<VertexData>& mesh = unit.layers.data[0]->mesh;
    ASSERT_GT(mesh->gridLines.count(), mesh->edges.count());
    ViewPose v;
    const int box[3] = {48, 48, 48};
    const zq::Pose p = CoreView::getDefaultPose(box);
    v.rot = p.rot;
    v.pos = p.pos;
    zq::FrameBuffer target;
    const int size[2] = {200, 200};
    target.resize(size, 1);
    const auto layers = unit.visibleLayers(unit.visible);
    for (bool edges : {true, false}) {
        const auto prims = support::captureFeedback([&] {
            drawModelsOffscreen(target, v, unit.layers.data[0], layers, false, edges);
        });
        EXPECT_EQ(support::countKind(prims, FeedbackPrim::Line), edges ? mesh->edges.count() : 0);
    }
}

TEST_F(SceneDrawTest, TranslucentLayersAlwaysUseOneFifth) {
    Unit unit;
    support::makeDefaultCube(unit);
    for (float alpha : {0.5f, 0.2f}) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        drawVertexData(unit.layers.data[0]->mesh, alpha);
        GLfloat blend[4];
        glGetFloatv(GL_BLEND_COLOR, blend);
        GLint src = 0;
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &src);
        EXPECT_FLOAT_EQ(blend[3], 0.2f) << alpha;
        EXPECT_EQ(src, GL_CONSTANT_ALPHA);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        glPopAttrib();
    }
}
