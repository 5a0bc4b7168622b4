/*
 * Draws the marks laid over the 3-D view with immediate-mode OpenGL, and the small axis cube shown
 * as a GUI widget. Marks tied to the model combine the view pose and the model matrix into one
 * model-view matrix, load it while they draw, and then put the enables and the old matrix back.
 * None of the marks sets a projection, so the caller must have loaded one. The axis cube loads its
 * own projection, draws into its own target, and keeps that picture between frames until the
 * rotation, the projection kind or the face colour changes.
 */
#include "app/Overlay.h"

#include <GL/glew.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/CoreData.h"
#include "app/CoreView.h"
#include "app/Gizmo.h"
#include "app/SceneDraw.h"
#include "app/Widgets.h"
#include "zq/FrameBuffer.h"
#include "zq/Mesh.h"

using zq::Vec3;

namespace {

// Takes model space to eye space, the model matrix first and the view pose after it. The callers
// both load the result into GL and pass it to isFaceTowardView, so the faces chosen match the
// faces drawn.
zq::Mat overlayMatrix(const ViewPose& view, const zq::Mat& model) {
    return zq::mulPoseMat(viewPoseOf(view), zq::resizeMat(4, 4, model));
}

void vertex(const Vec3& v) { glVertex3d(v.x, v.y, v.z); }

Vec3 axisScaled(int k, double s) { return zq::scaleVec(axisDir[k], s); }

// Cells are n voxels wide and voxel centres lie on whole numbers. For n = 4, cell 2 covers voxels
// 8 to 11, so its centre is 2 * 4 + 1.5 = 9.5; for n = 1 the centre is the cell itself.
Vec3 cellCentre(const Vec3& c, int n) {
    const double h = (n - 1) / 2.0;
    return Vec3(double(c.x) * n + h, double(c.y) * n + h, double(c.z) * n + h);
}

// Save the enables and the model-view matrix, then load m.
void beginOverlay(const zq::Mat& mv) {
    // GL_ENABLE_BIT covers the glEnable switches only. Line width, colour, blend function and
    // depth mask set after this outlive endOverlay, so a caller that changes the depth mask has to
    // set it back itself.
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    loadGLMatrix(mv);
}

void endOverlay() {
    // glPopMatrix acts on the current stack, so the mode is set again in case the drawing changed
    // it. Each beginOverlay needs exactly one endOverlay.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Replaces the current matrix instead of multiplying onto it, so successive calls with the same mv
// do not add up.
void translatedMatrix(const zq::Mat& mv, const Vec3& p) {
    loadGLMatrix(zq::mulMat(mv, zq::poseMat({{0, 0, 0, 1}, p}, 4, 4)));
}

}  // namespace

// The cosine between the face normal and the line of sight, both in eye space, where the camera
// looks along +z. It is negative for a face turned to the viewer and positive for one turned away,
// so callers skip results above 0. In perspective the line of sight runs from the eye to p;
// otherwise it is +z everywhere.
float isFaceTowardView(bool perspective, const zq::Mat& M, const zq::Vec3& p, const zq::Vec3& n) {
    const Vec3 d = perspective ? zq::unitVec(zq::Mat::mulVec(M, p)) : Vec3(0, 0, 1);
    const Vec3 m = zq::unitVec(zq::Mat::mulVec(zq::subMat(M, 0, 0, 3, 3), n));
    return zq::dotVec(m, d);
}

// Keeps hue and saturation and moves the brightness by half the range, so the result stands out
// against c. White (v = 1) becomes mid grey (0.5), and so does black (v = 0).
zq::Col3 contrastColor(zq::Col3 c) {
    const int mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    const double v = mx / 255.0;
    // The floor of 1 keeps black from dividing by zero.
    const double s = double(mx - mn) / std::max(mx, 1);
    double h = 0;
    if (mx != mn) {
        const double range = mx - mn;
        if (mx == c.r)
            h = (c.g - c.b) / range;
        else if (mx == c.g)
            h = 2 + (c.b - c.r) / range;
        else
            h = 4 + (c.r - c.g) / range;
        // Turns sixths of the colour circle into radians. Pure blue gives 4, so 4/3 pi; a red
        // leaning to blue comes out negative and is brought into range by a full turn.
        h *= zq::kPiF / 3;
        if (h < 0) h += 2 * zq::kPiF;
    }
    const double v2 = v > 0.5 ? v - 0.5 : v + 0.5;
    zq::Col3 out;
    zq::hsvToRgb(Vec3(h, s, v2), out);
    return out;
}

// r holds the lowest voxel and then the size along each axis; m is the margin around the voxel
// centres. With r[0] = 2, r[3] = 3 and m = 0.5 the box runs from 1.5 to 4.5 in x, the full width
// of voxels 2, 3 and 4.
void drawIntBox(const int r[6], double m, bool filled) {
    const Vec3 box[2] = {Vec3(r[0] - m, r[1] - m, r[2] - m),
                         Vec3(r[0] + r[3] - 1 + m, r[1] + r[4] - 1 + m, r[2] + r[5] - 1 + m)};
    drawBox(box, filled);
}

void drawCursorCube(const ViewPose& view, const zq::Mat& model, const zq::Vec3& cell, zq::Col3 colour, int n) {
    const zq::Mat mv = overlayMatrix(view, model);
    beginOverlay(mv);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1.3f * getLineScale());
    glColor3ub(colour.r, colour.g, colour.b);
    const Vec3 c = cellCentre(cell, n);
    const double h = n / 2.0;
    glBegin(GL_LINES);
    for (int s : {-1, 1})
        for (int k = 0; k < 3; ++k) {
            const Vec3 normal = axisScaled(k, s);
            const Vec3 fc = zq::addVec(c, zq::scaleVec(normal, h));
            // Only the faces turned to the viewer are outlined, so the cube's hidden edges stay
            // out of the picture.
            if (isFaceTowardView(view.perspective, mv, fc, normal) > 0) continue;
            const Vec3 u = axisScaled((k + 1) % 3, s * h), w = axisScaled((k + 2) % 3, s * h);
            // The corners go round the face, so joining each to the next gives its four sides and
            // no diagonal.
            const Vec3 q[4] = {zq::addVec(fc, zq::addVec(u, w)), zq::addVec(fc, zq::subVec(w, u)),
                               zq::subVec(fc, zq::addVec(u, w)), zq::addVec(fc, zq::subVec(u, w))};
            for (int e = 0; e < 4; ++e) {
                vertex(q[e]);
                vertex(q[(e + 1) % 4]);
            }
        }
    glEnd();
    endOverlay();
}

// Joins the first and last cells with a line that has a ball at each end, then outlines every
// cell. A single cell gets only its cube, and an empty list draws nothing.
void drawCursorLine(const ViewPose& view, const zq::Mat& model, const zq::Mem1<zq::Vec3>& cells, zq::Col3 colour,
                    int n) {
    const zq::Mat mv = overlayMatrix(view, model);
    const zq::Mem1<zq::Mesh3> sphere = zq::makeSphere(0.1 * n, 2);
    if (cells.count() >= 2) {
        beginOverlay(mv);
        glEnable(GL_DEPTH_TEST);
        const zq::Col3 cc = contrastColor(colour);
        glColor3ub(cc.r, cc.g, cc.b);
        glLineWidth(3);
        const Vec3 a = cellCentre(cells.data[0], n), b = cellCentre(*cells.back(), n);
        glBegin(GL_LINES);
        vertex(a);
        vertex(b);
        glEnd();
        for (const Vec3& end : {a, b}) {
            // The ball mesh is built around the origin, so it is moved by the matrix. This
            // overwrites mv, which is why the line is drawn before the balls.
            translatedMatrix(mv, end);
            for (int i = 0; i < sphere.count(); ++i) drawTriangle(sphere.data[i]);
        }
        endOverlay();
    }
    for (int i = 0; i < cells.count(); ++i) drawCursorCube(view, model, cells.data[i], colour, n);
}

// Marks the faces of the cell whose normal has a positive part along q and which are turned to the
// viewer. A q of (0, 1, 0) can mark only the +y face, while (1, 1, 0) can mark both +x and +y.
void drawVoxelFaceHighlight(const ViewPose& view, const zq::Mat& model, const zq::Vec3& cell, const zq::Vec3& q,
                            zq::Col3 colour, int n) {
    const zq::Mat mv = overlayMatrix(view, model);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    loadGLMatrix(mv);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Without the depth test the highlight shows through whatever lies in front of it.
    glDisable(GL_DEPTH_TEST);
    const zq::Col3 cc = contrastColor(colour);
    const Vec3 c = cellCentre(cell, n);
    auto square = [&](const Vec3& fc, const Vec3& u, const Vec3& w, double r) {
        const Vec3 ur = zq::scaleVec(u, r), wr = zq::scaleVec(w, r);
        vertex(zq::subVec(fc, zq::addVec(ur, wr)));
        vertex(zq::addVec(fc, zq::subVec(ur, wr)));
        vertex(zq::addVec(fc, zq::addVec(ur, wr)));
        vertex(zq::addVec(fc, zq::subVec(wr, ur)));
    };
    for (int k = 0; k < 3; ++k)
        for (int s : {-1, 1}) {
            const Vec3 normal = axisScaled(k, s);
            if (zq::dotVec(normal, q) <= 0) continue;
            const Vec3 fc = zq::addVec(c, zq::scaleVec(normal, n / 2.0));
            if (isFaceTowardView(view.perspective, mv, fc, normal) > 0) continue;
            const Vec3 u = axisScaled((k + 1) % 3, s), w = axisScaled((k + 2) % 3, s);
            glBegin(GL_QUADS);
            glColor4ub(cc.r, cc.g, cc.b, 150);
            // The contrast square covers the whole face. The square in the given colour, 70% as
            // wide, is blended over its middle, which leaves a contrasting rim.
            square(fc, u, w, n / 2.0);
            glColor4ub(colour.r, colour.g, colour.b, 150);
            square(fc, u, w, 0.35 * n);
            glEnd();
        }
    glPopMatrix();
    glPopAttrib();
}

void drawRegionBox(const ViewPose& view, const zq::Mat& model, const int region[6], zq::Col3 colour, bool stippled) {
    beginOverlay(overlayMatrix(view, model));
    glEnable(GL_DEPTH_TEST);
    // The box is tested against the scene's depth but writes none. It therefore hides nothing
    // drawn later, and the coloured pass below is not rejected for lying at the same depth as the
    // grey one.
    glDepthMask(GL_FALSE);
    glLineWidth(2);
    if (stippled) {
        glColor3ub(180, 180, 180);
        drawIntBox(region, 0.5, false);
        // The pattern alternates four pixels off and four on, so the grey lines drawn first show
        // in the gaps between the coloured dashes.
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0xF0F0);
    }
    glColor3ub(colour.r, colour.g, colour.b);
    drawIntBox(region, 0.5, false);
    glDepthMask(GL_TRUE);
    endOverlay();
}

// Draws the closed outline P and, when e is not zero, its copy moved by e with edges joining the
// two. It shows through the scene because the depth test is off.
void drawPrismOutline(const ViewPose& view, const zq::Mat& model, const zq::Mem1<zq::Vec3>& P,
                      const zq::Vec3& e, zq::Col3 colour) {
    const int count = P.count();
    if (count == 0) return;
    beginOverlay(overlayMatrix(view, model));
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(2);
    glColor3ub(colour.r, colour.g, colour.b);
    const bool extruded = zq::normVec(e) > 0;
    glBegin(GL_LINES);
    for (int i = 0; i < count; ++i) {
        const Vec3& p = P.data[i];
        const Vec3& next = P.data[(i + 1) % count];
        const Vec3& prev = P.data[(i + count - 1) % count];
        vertex(p);
        vertex(next);
        if (!extruded) continue;
        vertex(zq::addVec(p, e));
        vertex(zq::addVec(next, e));
        // For a straight run a·b equals -|a||b| and the sum is 0. A right angle between edges of
        // length 1 gives 1, so its joining edge is drawn. The sum grows with the edge lengths: at
        // length 10 a bend of about 2.6 degrees passes 0.1, at length 1 it takes about 26.
        const Vec3 a = zq::subVec(prev, p), b = zq::subVec(next, p);
        // Left out only where the outline runs straight through p.
        if (std::fabs(double(zq::dotVec(a, b)) + double(zq::normVec(a)) * zq::normVec(b)) > 0.1) {
            vertex(p);
            vertex(zq::addVec(p, e));
        }
    }
    glEnd();
    endOverlay();
}

// Projects the pivot to pixels on the CPU and draws a circle of radius 8 there with four ticks
// across it. It loads no matrix, so the current matrices must already map units to view pixels.
void drawPivotMarker(const ViewPose& view) {
    const zq::CamParam cam = makeViewCamParam(view);
    Vec3 q = zq::mulPoseVec(viewPoseOf(view), view.pivot);
    // Only perspective divides by depth; in the parallel view x and y are scaled by the focal
    // factors as they are.
    if (view.perspective) q = Vec3(double(q.x) / q.z, double(q.y) / q.z, 1.0);
    const double px = double(q.x) * cam.fx + cam.cx, py = double(q.y) * cam.fy + cam.cy;
    glLineWidth(1.5f);
    glColor3ub(120, 120, 120);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i <= 36; ++i) {
        const double a = i / 36.0 * 2 * M_PI;
        glVertex2d(px + 8 * std::sin(a), py + 8 * std::cos(a));
    }
    glEnd();
    glBegin(GL_LINES);
    glVertex2d(px, py + 6);
    glVertex2d(px, py + 10);
    glVertex2d(px, py - 6);
    glVertex2d(px, py - 10);
    glVertex2d(px + 6, py);
    glVertex2d(px + 10, py);
    glVertex2d(px - 6, py);
    glVertex2d(px - 10, py);
    glEnd();
}

void drawGroundGrid(const ViewPose& view, bool depthQuad) {
    // The depth mask is saved too: left off, it would stop the next depth clear.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    loadPoseMatrix(viewPoseOf(view));
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 1);
    glFogf(GL_FOG_END, 3500);
    const GLfloat fog[4] = {0.95f, 0.95f, 0.95f, 0};
    glFogfv(GL_FOG_COLOR, fog);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    // A line from -400 to 400 in 100 segments, so the fog varies along it.
    auto line = [](bool alongX, double at) {
        glBegin(GL_LINES);
        for (int k = 0; k < 100; ++k) {
            const double a = -400 + 8 * k, b = a + 8;
            if (alongX) {
                glVertex3d(a, 0, at);
                glVertex3d(b, 0, at);
            } else {
                glVertex3d(at, 0, a);
                glVertex3d(at, 0, b);
            }
        }
        glEnd();
    };
    for (bool alongX : {true, false})
        for (int i = -50; i <= 50; ++i) {
            // Lines are 8 units apart and every tenth, 80 units, is heavier. The lines through the
            // origin get the thin style here because the axis colours are drawn over them below.
            if (i != 0 && i % 10 == 0) {
                glLineWidth(2.5f);
                glColor4ub(179, 179, 255, 255);
            } else {
                glLineWidth(2);
                glColor4ub(204, 204, 255, 255);
            }
            line(alongX, 8 * i);
        }
    // The two axis lines ignore depth, so they stay visible through the model.
    glDisable(GL_DEPTH_TEST);
    glLineWidth(2.5f);
    glColor4ub(axisColor[2].r, axisColor[2].g, axisColor[2].b, 150);
    line(false, 0);
    glColor4ub(axisColor[0].r, axisColor[0].g, axisColor[0].b, 150);
    line(true, 0);
    // GL writes no depth while the depth test is disabled, so it has to be on again before the
    // quad.
    glEnable(GL_DEPTH_TEST);
    if (depthQuad) {
        glDepthMask(GL_TRUE);
        // With alpha 0 the blending leaves the colours untouched, so the quad only writes the
        // ground plane's depth, and depth-tested drawing that follows is hidden behind it.
        glColor4ub(0, 0, 0, 0);
        glBegin(GL_QUADS);
        glVertex3d(-400, 0, -400);
        glVertex3d(-400, 0, 400);
        glVertex3d(400, 0, 400);
        glVertex3d(400, 0, -400);
        glEnd();
    }
    glPopMatrix();
    glPopAttrib();
}

void drawLightArrow(const zq::Quat& rotation, zq::Col3 colour) {
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // GL transforms a light's position by the model-view matrix current at the glLightfv call.
    // With the identity loaded, the light stays fixed to the eye, behind it at z = -100, however
    // the arrow is turned.
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat position[4] = {0, 0, -100, 1};
    const GLfloat grey[4] = {0.4f, 0.4f, 0.4f, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, grey);
    glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1);
    loadPoseMatrix({zq::unitQuat(rotation), Vec3(0, 0, 4.5)});
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const GLfloat material[4] = {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
    drawArrow(Vec3(0, 0, -1.5), Vec3(0, 0, 0), 0.12);
    glPopMatrix();
    glPopAttrib();
}

namespace {

// The state kept from one frame to the next: the target, the ball mesh, the current face colour
// and a record of what the target's picture was drawn with.
struct AxisWidget {
    zq::FrameBuffer target;
    zq::Mem1<zq::Mesh3> sphere;
    unsigned char face[4] = {217, 217, 217, 255};
    // What the colour texture shows: the picture is drawn again only when
    // one of these differs, or the target is new.
    bool shown = false;
    zq::Quat shownRot = {};
    bool shownPerspective = false;
    unsigned char shownFace[4] = {};

    // The cube's pose uses only the view's rotation, so panning or zooming does not cause a
    // redraw. Anything else that comes to affect drawAxisCube must be added both here and in
    // remember.
    bool showing(const ViewPose& view) const {
        return shown && shownRot.x == view.rot.x && shownRot.y == view.rot.y &&
               shownRot.z == view.rot.z && shownRot.w == view.rot.w && shownPerspective == view.perspective &&
               std::equal(face, face + 4, shownFace);
    }
    void remember(const ViewPose& view) {
        shown = true;
        shownRot = view.rot;
        shownPerspective = view.perspective;
        std::copy(face, face + 4, shownFace);
    }
};

AxisWidget& axisWidget() {
    static AxisWidget w;
    return w;
}

// The widget is shown 44 x 44 pixels large. Its picture is drawn at twice
// that size with one sample and shown shrunk, each pixel the mean of four
// (the texture's linear filter halfway between them): four samples a pixel
// without a multisampled target and its resolve, whose blit costs a
// software GL driver a shader of its own.
constexpr int kAxisShown = 44;
constexpr int kAxisDrawn = 2 * kAxisShown;

// The cube's camera: its projection, and the pose B of the cube 3 units in
// front of it, turned with the view.
void loadAxisProjection(const ViewPose& view) {
    const int size[2] = {kAxisDrawn, kAxisDrawn};
    const float offset[2] = {0, 0};
    loadProjection(makeCamParam(view.perspective, size, 3), offset, 1, 1, 10000);
}

zq::Pose axisCubePose(const ViewPose& view) { return {zq::unitQuat(view.rot), Vec3(0, 0, 3)}; }

void drawAxisCube(const ViewPose& view, AxisWidget& w) {
    const float clear[4] = {0.9f, 0.9f, 0.9f, 0};
    // Alpha 0 keeps the area around the cube transparent when the GUI blends the image in.
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    loadAxisProjection(view);
    const zq::Pose B = axisCubePose(view);
    for (int k = 0; k < 3; ++k) {
        const zq::Col3 c = axisColor[k];
        loadPoseMatrix(B);
        // Widened by the same factor of 2 as the picture, so the line is 4.9 pixels wide once
        // shown.
        glLineWidth(4.9f * kAxisDrawn / kAxisShown);
        glColor3ub(c.r, c.g, c.b);
        glBegin(GL_LINES);
        glVertex3d(0, 0, 0);
        vertex(axisScaled(k, 0.665));
        glEnd();
        for (double at : {0.665, 0.35}) {
            // The ball's centre is the axis point carried through B by hand. Each load replaces
            // the matrix, so B is loaded again for the next axis and for the cube.
            loadPoseMatrix({B.rot, zq::addVec(zq::rotVec(B.rot, axisScaled(k, at)), Vec3(0, 0, 3))});
            for (int i = 0; i < w.sphere.count(); ++i) drawTriangle(w.sphere.data[i]);
        }
    }
    loadPoseMatrix(B);
    glColor4ub(w.face[0], w.face[1], w.face[2], w.face[3]);
    const double h = 0.35;
    glBegin(GL_QUADS);
    for (int s : {1, -1})
        for (int k = 0; k < 3; ++k) {
            const Vec3 n = axisScaled(k, s);
            const Vec3 u = axisScaled((k + 1) % 3, h), v = axisScaled((k + 2) % 3, h);
            const Vec3 c = zq::scaleVec(n, h);
            glNormal3d(n.x, n.y, n.z);
            // Counter-clockwise seen from outside.
            const double sg = s;
            vertex(zq::addVec(c, zq::addVec(zq::scaleVec(u, -sg), zq::scaleVec(v, -1))));
            vertex(zq::addVec(c, zq::addVec(zq::scaleVec(u, sg), zq::scaleVec(v, -1))));
            vertex(zq::addVec(c, zq::addVec(zq::scaleVec(u, sg), v)));
            vertex(zq::addVec(c, zq::addVec(zq::scaleVec(u, -sg), v)));
        }
    glEnd();
}

}  // namespace

// A state of 0, 1 or 2 picks the face colour and any other value keeps the last one. The result
// uses the same numbers: 0 idle, 1 hovered, 2 clicked.
int drawViewAxisWidget(const ViewPose& view, int state) {
    AxisWidget& w = axisWidget();
    static const unsigned char faces[3][4] = {{217, 217, 217, 255}, {217, 217, 255, 255}, {204, 204, 255, 255}};
    if (state >= 0 && state <= 2) std::copy(faces[state], faces[state] + 4, w.face);
    const int size[2] = {kAxisDrawn, kAxisDrawn};
    if (w.target.width != size[0] || w.target.height != size[1]) w.shown = false;  // a new target is made
    w.target.resize(size, 1);
    if (w.sphere.count() == 0) w.sphere = zq::makeSphere(0.084, 1);
    // Without a target (it could not be created) nothing is drawn. The
    // picture is drawn again only when it would differ from the one shown
    // (a few hundred small draws, a good part of an idle frame's cost).
    if (w.target.width > 0 && w.target.height > 0) {
        if (!w.showing(view)) {
            w.target.bind();
            drawAxisCube(view, w);
            w.target.unbind();
            w.remember(view);
        } else {
            // The matrices as drawing leaves them: its projection (made for
            // the target's viewport) and B.
            glPushAttrib(GL_ENABLE_BIT | GL_TRANSFORM_BIT | GL_VIEWPORT_BIT);
            glViewport(0, 0, w.target.width, w.target.height);
            loadAxisProjection(view);
            loadPoseMatrix(axisCubePose(view));
            glPopAttrib();
        }
    }
    ImGui::BeginGroup();
    // The v coordinates are swapped because GL's texture rows start at the bottom. The GUI reads
    // the texture only when it renders, so it must stay as it is until then.
    ImGui::Image((ImTextureID)(intptr_t)w.target.color, ImVec2(kAxisShown, kAxisShown), ImVec2(0, 1), ImVec2(1, 0),
                 ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
    // A non-zero offset is measured from the start of the line, so the next group lands on top of
    // the image and not to its right.
    ImGui::SameLine(-1, -1);
    ImGui::BeginGroup();
    vspace(7);
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine();
    // The button has no colour in any state, so it only takes the mouse and the cube shows
    // through. Its 30 pixels start 7 down, centred in the height of 44.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0, 0, 0, 0));
    const bool pressed = ImGui::Button("## axis", ImVec2(30, 30));
    (void)pressed;
    ImGui::PopStyleColor(3);
    const bool hovered = ImGui::IsItemHovered(0);
    if (hovered) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted("view :");
        ImGui::SameLine();
        ImGui::TextDisabled("F or space");
        ImGui::EndTooltip();
    }
    // Reports the mouse press, where Button would wait for the release. It has to come before
    // EndGroup, which makes the whole group the last item in place of the button.
    const bool clicked = ImGui::IsItemClicked(0);
    ImGui::EndGroup();
    ImGui::EndGroup();
    return clicked ? 2 : hovered ? 1 : 0;
}
