// View overlays: the contrast colour, face orientation, which cursor faces
// are outlined, region, prism and cursor-line outlines, face highlights, the
// ground grid's lines, the light arrow and the orientation cube's button.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "app/Overlay.h"
#include "app/SceneDraw.h"
#include "support/DrawFixtures.h"
#include "support/ImGuiHarness.h"

using support::FeedbackPrim;
using zq::Vec3;

namespace {

constexpr double kDeg = zq::kPiF / 180.0;

class OverlayTest : public support::DrawTest {};

// Orthographic picture 40 units across around the camera axis, the scene 200 ahead.
void plainOrtho(double half = 20) {
    glViewport(0, 0, 200, 200);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half, half, -half, half, 1, 1000);
    glScalef(1, -1, -1);  // camera space: +y down, +z forward
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

ViewPose view(const zq::Quat& rot, bool perspective) {
    ViewPose v;
    v.rot = rot;
    v.pos = Vec3(0, 0, 200);
    v.perspective = perspective;
    return v;
}

std::vector<FeedbackPrim> capture(const std::function<void()>& draw, double half = 20) {
    return support::captureFeedback([&] {
        plainOrtho(half);
        draw();
    });
}

const zq::Col3 red = {255, 0, 0};

}  // namespace

TEST(ContrastColorTest, ShiftsTheValueByOneHalf) {
    const struct {
        zq::Col3 in, out;
    } cases[] = {{{255, 0, 0}, {128, 0, 0}},
                 {{0, 0, 0}, {128, 128, 128}},
                 {{255, 255, 255}, {128, 128, 128}},
                 {{0, 100, 0}, {0, 227, 0}},
                 {{80, 80, 230}, {36, 36, 103}}};
    for (const auto& c : cases) {
        const zq::Col3 r = contrastColor(c.in);
        EXPECT_EQ(r.r, c.out.r) << int(c.in.r) << " " << int(c.in.g) << " " << int(c.in.b);
        EXPECT_EQ(r.g, c.out.g);
        EXPECT_EQ(r.b, c.out.b);
    }
}

TEST(FaceTowardViewTest, SignOfTheCameraSpaceNormal) {
    zq::Mat M = zq::eyeMat(4, 4);
    M(2, 3) = 100;
    // Looking along +z: a -z face faces the viewer, a +z face does not, a side face is edge-on (0).
    EXPECT_FLOAT_EQ(isFaceTowardView(false, M, Vec3(0, 0, 0), Vec3(0, 0, -1)), -1);
    EXPECT_FLOAT_EQ(isFaceTowardView(false, M, Vec3(0, 0, 0), Vec3(0, 0, 1)), 1);
    EXPECT_FLOAT_EQ(isFaceTowardView(false, M, Vec3(0, 0, 0), Vec3(1, 0, 0)), 0);
    // In perspective a face off the axis is seen on the side toward the eye.
    EXPECT_LT(isFaceTowardView(true, M, Vec3(10, 0, 0), Vec3(-1, 0, 0)), 0);
    EXPECT_GT(isFaceTowardView(true, M, Vec3(10, 0, 0), Vec3(1, 0, 0)), 0);
}

TEST_F(OverlayTest, CursorCubeOutlinesFacesTowardTheViewer) {
    const zq::Mat model = zq::eyeMat(4, 4);
    // Looking along the model's -z axis (an exact half turn about x): the +z
    // face and the four edge-on side faces (a product of exactly 0), 5 x 4 lines.
    auto prims = capture([&] { drawCursorCube(view({1, 0, 0, 0}, false), model, Vec3(0, 0, 0), red, 3); });
    EXPECT_EQ(support::countKind(prims, FeedbackPrim::Line), 20);
    EXPECT_NEAR(prims[0].v[0].rgba[0], 1.0, 1e-3);
    // A general perspective view from outside: at most three faces.
    const zq::Quat general = zq::mulQuat(zq::quatRotX(25 * kDeg), zq::quatRotY(35 * kDeg));
    prims = capture([&] { drawCursorCube(view(general, true), model, Vec3(1, 0, 0), red, 3); }, 200);
    EXPECT_EQ(support::countKind(prims, FeedbackPrim::Line), 12);
}

TEST_F(OverlayTest, CursorCubeGeometry) {
    // Cell (1, 0, 0) of size 3 is centred at voxel (4, 1, 1); faces at x = 2.5 and 5.5.
    const ViewPose v = view({0, 0, 0, 1}, false);
    const auto prims = capture([&] { drawCursorCube(v, zq::eyeMat(4, 4), Vec3(1, 0, 0), red, 3); });
    float lo = 1e9f, hi = -1e9f;
    for (const FeedbackPrim& p : prims)
        for (const auto& q : p.v) lo = std::min(lo, q.x), hi = std::max(hi, q.x);
    // Window x = (camera x + 20) * 5.
    EXPECT_NEAR(lo / 5 - 20, 2.5, 1e-3);
    EXPECT_NEAR(hi / 5 - 20, 5.5, 1e-3);
}

TEST_F(OverlayTest, RegionBoxAndPrismOutlines) {
    const ViewPose v = view({0, 0, 0, 1}, false);
    const zq::Mat model = zq::eyeMat(4, 4);
    const int region[6] = {0, 0, 0, 4, 3, 2};
    auto prims = capture([&] { drawRegionBox(v, model, region, red, true); });
    ASSERT_EQ(support::countKind(prims, FeedbackPrim::Line), 24);
    EXPECT_NEAR(prims[0].v[0].rgba[0], 180 / 255.0, 1e-3);  // grey under the dashes
    EXPECT_NEAR(prims[12].v[0].rgba[0], 1.0, 1e-3);
    prims = capture([&] { drawRegionBox(v, model, region, red, false); });
    EXPECT_EQ(support::countKind(prims, FeedbackPrim::Line), 12);
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);

    zq::Mem1<Vec3> square;
    for (const Vec3& p : {Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(4, 4, 0), Vec3(0, 4, 0)}) square.append(&p, 1);
    prims = capture([&] { drawPrismOutline(v, model, square, Vec3(0, 0, 5), red); });
    EXPECT_EQ(support::countKind(prims, FeedbackPrim::Line), 12);
    prims = capture([&] { drawPrismOutline(v, model, square, Vec3(0, 0, 0), red); });
    EXPECT_EQ(support::countKind(prims, FeedbackPrim::Line), 4);
    // A point on the straight line between its neighbours gets no side edge.
    const Vec3 mid(2, 0, 0);
    square.insert(1, mid);
    prims = capture([&] { drawPrismOutline(v, model, square, Vec3(0, 0, 5), red); });
    EXPECT_EQ(support::countKind(prims, FeedbackPrim::Line), 5 + 5 + 4);
}

TEST_F(OverlayTest, CursorLineAndFaceHighlight) {
    const ViewPose v = view({0, 0, 0, 1}, false);
    const zq::Mat model = zq::eyeMat(4, 4);
    zq::Mem1<Vec3> cells;
    for (const Vec3& p : {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0)}) cells.append(&p, 1);
    glDisable(GL_CULL_FACE);
    auto prims = capture([&] { drawCursorLine(v, model, cells, red, 2); });
    // One line, two spheres of 320 triangles, then 3 cubes with 5 faces each.
    EXPECT_EQ(support::countKind(prims, FeedbackPrim::Line), 1 + 3 * 20);
    EXPECT_EQ(support::countTriangles(prims), 2 * 320);
    EXPECT_NEAR(prims[0].v[0].rgba[0], 128 / 255.0, 1e-3);  // the contrast colour of red
    zq::Mem1<Vec3> one;
    one.append(cells.data, 1);
    prims = capture([&] { drawCursorLine(v, model, one, red, 2); });
    EXPECT_EQ(support::countTriangles(prims), 0);

    // Looking along +z the -z face faces the viewer: highlighted toward q = -z,
    // not toward q = +y (the top face is edge-on... and counts as facing) or +z.
    prims = capture([&] { drawVoxelFaceHighlight(v, model, Vec3(0, 0, 0), Vec3(0, 0, -1), red, 1); });
    EXPECT_EQ(support::countTriangles(prims), 2 * 2);
    prims = capture([&] { drawVoxelFaceHighlight(v, model, Vec3(0, 0, 0), Vec3(0, 0, 1), red, 1); });
    EXPECT_EQ(support::countTriangles(prims), 0);
}

TEST_F(OverlayTest, GroundGridLines) {
    // From straight above, the whole 800 x 800 grid in view.
    const ViewPose v = view(zq::quatRotX(-90 * kDeg), false);
    auto prims = capture([&] { drawGroundGrid(v, false); }, 450);
    ASSERT_EQ(support::countKind(prims, FeedbackPrim::Line), 202 * 100 + 2 * 100);
    int wide = 0;
    for (const FeedbackPrim& p : prims) wide += std::lround(p.v[0].rgba[0] * 255) == 179;
    EXPECT_EQ(wide, 20 * 100);  // |i| = 10, 20, .. 50 on both axes
    // The axis lines come last, Z then X, at alpha 150.
    const FeedbackPrim& last = prims.back();
    EXPECT_NEAR(last.v[0].rgba[0], 230 / 255.0, 1e-3);
    EXPECT_NEAR(last.v[0].rgba[3], 150 / 255.0, 1e-3);
    prims = capture([&] { drawGroundGrid(v, true); }, 450);
    EXPECT_EQ(support::countTriangles(prims), 2);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
}

TEST_F(OverlayTest, LightArrowIsLitAndRestoresState) {
    glViewport(0, 0, 100, 100);
    const float white[4] = {1, 1, 1, 1};
    const support::Picture pic = support::renderPicture(100, 100, white, [] {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 100);
        glScalef(1, -1, -1);
        drawLightArrow(zq::quatRotY(90 * kDeg), {204, 204, 255});
    });
    int drawn = 0;
    for (int i = 0; i < 100 * 100; ++i) drawn += pic.rgba[4 * i] < 250;
    EXPECT_GT(drawn, 30);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(OverlayTest, AxisWidgetButtonHoversAndClicks) {
    ImGuiHarness ui;
    ViewPose v;
    int result = -1;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("side");
        result = drawViewAxisWidget(v, 0);
        ImGui::End();
    };
    ImVec2 at;
    ui.newFrame();
    draw();
    ui.endFrame();
    const ImGuiID button = ImGuiHarness::itemId("side", "## axis");
    ASSERT_NE(button, 0u);
    ASSERT_TRUE(ui.findItem("side", button, draw, &at));
    EXPECT_EQ(result, 1);
    ui.setMouse(at.x, at.y, true);
    ui.newFrame();
    draw();
    ui.endFrame();
    EXPECT_EQ(result, 2);
    ui.setMouse(1000, 700, false);
    ui.newFrame();
    draw();
    ui.endFrame();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

// The picture that the widget's image shows after a frame drawn with view v
// and state `state`, bottom row first: the image is 44 x 44 pixels large and
// its texture, filtered linearly, twice that size, so that each pixel shown
// is the mean of a 2 x 2 block of texels. Empty when the image is not so.
std::vector<unsigned char> axisWidgetPicture(ImGuiHarness& ui, const ViewPose& v, int state) {
    for (int frame = 0; frame < 2; ++frame) {  // a new window shows from its second frame
        ui.newFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("side");
        drawViewAxisWidget(v, state);
        ImGui::End();
        ui.endFrame();
    }
    GLuint texture = 0;
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (!cmd.TextureId || cmd.TextureId == ImGui::GetIO().Fonts->TexID) continue;
            texture = GLuint(intptr_t(cmd.TextureId));
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const ImVec2 p = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
                lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
                hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
            }
        }
    }
    std::vector<unsigned char> rgba;
    if (texture == 0) return rgba;
    EXPECT_EQ(hi.x - lo.x, 44);
    EXPECT_EQ(hi.y - lo.y, 44);
    EXPECT_EQ(lo.x, std::floor(lo.x)) << "whole pixels: the filter takes each 2 x 2 block alone";
    EXPECT_EQ(lo.y, std::floor(lo.y));
    GLint w = 0, h = 0, minFilter = 0, magFilter = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    EXPECT_EQ(minFilter, GL_LINEAR);
    if (w != 88 || h != 88) {
        ADD_FAILURE() << "texture " << w << " x " << h;
        glBindTexture(GL_TEXTURE_2D, 0);
        return rgba;
    }
    std::vector<unsigned char> texels(88 * 88 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    rgba.resize(44 * 44 * 4);
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 44; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int k = 0; k < 4; ++k) sum += texels[((2 * y + k / 2) * 88 + 2 * x + k % 2) * 4 + c];
                rgba[(y * 44 + x) * 4 + c] = (unsigned char)((sum + 2) / 4);
            }
    return rgba;
}

ViewPose turnedView() {
    ViewPose v;
    v.rot = zq::mulQuat(zq::quatRotX(-30 * kDeg), zq::quatRotY(140 * kDeg));  // all three axes in sight
    return v;
}

// The cube's picture: what the image of the widget shows has four samples a
// pixel (soft cube edges), on the clear colour at alpha 0, with the face
// colour of the state.
TEST_F(OverlayTest, AxisWidgetImageIsTheSmoothedCube) {
    ImGuiHarness ui;
    const std::vector<unsigned char> rgba = axisWidgetPicture(ui, turnedView(), 0);
    ASSERT_EQ(rgba.size(), 44u * 44 * 4);
    const auto px = [&](int x, int y) { return rgba.data() + 4 * (y * 44 + x); };
    for (const auto& [x, y] : {std::pair{0, 0}, {43, 0}, {0, 43}, {43, 43}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(px(x, y)[3], 0);
        EXPECT_NEAR(px(x, y)[0], 230, 1);
    }
    int soft = 0, face = 0, red = 0, green = 0, blue = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 44; ++x) {
            const unsigned char* p = px(x, y);
            soft += p[3] > 0 && p[3] < 255;
            face += p[3] == 255 && p[0] == p[1] && p[1] == p[2] && p[0] > 100;
            red += p[3] == 255 && p[0] > 150 && p[1] < 100 && p[2] < 100;
            green += p[3] == 255 && p[1] > 120 && p[0] < 100 && p[2] < 100;
            blue += p[3] == 255 && p[2] > 150 && p[0] < 100 && p[1] < 130;
        }
    EXPECT_GT(soft, 10);
    EXPECT_GT(face, 100);
    EXPECT_GT(red, 3);
    EXPECT_GT(green, 3);
    EXPECT_GT(blue, 3);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

// The picture is kept between frames and drawn again whenever the rotation,
// the projection or the state's face colour differ from what it shows; a
// frame that keeps the picture leaves the same matrices loaded as one that
// draws it.
TEST_F(OverlayTest, AxisWidgetPictureFollowsViewAndState) {
    ImGuiHarness ui;
    const ViewPose base = turnedView();
    const auto matrices = [] {
        std::array<GLfloat, 32> m{};
        glGetFloatv(GL_PROJECTION_MATRIX, m.data());
        glGetFloatv(GL_MODELVIEW_MATRIX, m.data() + 16);
        return m;
    };
    const std::vector<unsigned char> first = axisWidgetPicture(ui, base, 0);
    ASSERT_FALSE(first.empty());
    ViewPose turned = base, flat = base;
    turned.rot = zq::mulQuat(zq::quatRotZ(25 * kDeg), base.rot);
    flat.perspective = !base.perspective;

    const auto frameMatrices = [&](const ViewPose& v) {
        ui.newFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("side");
        drawViewAxisWidget(v, 0);
        ImGui::End();
        ui.endFrame();
        return matrices();
    };
    frameMatrices(turned);
    const auto drawn = frameMatrices(base);  // draws the picture again
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    EXPECT_EQ(frameMatrices(base), drawn);  // keeps it
    EXPECT_EQ(axisWidgetPicture(ui, base, 0), first);

    const struct {
        const char* what;
        ViewPose view;
        int state;
    } changes[] = {{"rotation", turned, 0}, {"projection", flat, 0}, {"hovered", base, 1}, {"current", base, 2}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(axisWidgetPicture(ui, c.view, c.state), first);
        EXPECT_EQ(axisWidgetPicture(ui, base, 0), first);
    }
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}
