/*
 * Draws voxel layers with fixed-function OpenGL: solid meshes from buffer objects, their edge and
 * grid lines, a layer's grid frame, boxes and an offscreen picture of a model list. loadProjection
 * comes first in a 3-D pass: it sets the projection and leaves an identity model-view, onto which
 * the face and edge drawing multiplies the matrix from modelView. Solid faces are pushed back by a
 * polygon offset and go first, so the unshifted lines drawn on them afterwards pass the depth
 * test. The functions work together through GL state, so attribute and matrix pushes must stay
 * paired with their pops.
 */
#include "app/SceneDraw.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "app/CoreData.h"
#include "app/CoreView.h"
#include "app/Overlay2D.h"
#include "zq/Mesh.h"

using zq::Vec3;

namespace {

// The layer's own matrix acts first and the view's pose after it, so the result takes layer
// coordinates straight to camera space, where the eye is the origin.
zq::Mat modelView(const ViewPose& view, const Model& layer) {
    return zq::mulPoseMat(viewPoseOf(view), layer.getPoseMat());
}

bool hasTriangles(const std::shared_ptr<VertexData>& mesh) { return mesh && mesh->triangleCount() > 0; }

void vertex(const Vec3& v) { glVertex3d(v.x, v.y, v.z); }

Vec3 axisTimes(int axis, double s) { return zq::scaleVec(axisDir[axis], s); }

// c + u*a + v*b
Vec3 combine(const Vec3& c, const Vec3& u, double a, const Vec3& v, double b) {
    return zq::addVec(c, zq::addVec(zq::scaleVec(u, a), zq::scaleVec(v, b)));
}

// The polygon offset of solid faces: lines drawn on them stay in front.
void setFaceOffset() {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1, 1);
}

}  // namespace



// The logarithm lets lines thicken slowly with the view: a shorter side of 50 gives 0.5 *
// log10(100) = 1, one of 500 gives 1.5. The viewport is read at the call, so the one to be drawn
// in must be set by then.
float getLineScale() {
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    return float(0.5 * std::log10(2.0 * std::min(vp[2], vp[3])));
}

void drawViewBackground(const zq::CamParam& cam) {
    const float noPan[2] = {0, 0};
    begin2D(cam, noPan, 1);
    // In the faces' polygon offset, which changes nothing here (with the
    // depth test off no depth is written): a software GL driver compiles a
    // setup function for each rasterizer state it meets, and the background
    // then shares the faces' one, a compile less before the first frame.
    glPushAttrib(GL_POLYGON_BIT);
    setFaceOffset();
    glBegin(GL_QUADS);
    glColor3f(0.96f, 0.96f, 0.96f);
    // Pixel centres lie on whole numbers here, so the quad reaches half a pixel beyond the outer
    // ones: a width of 800 runs from -0.5 to 799.5 and covers 800 columns.
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(cam.width - 0.5f, -0.5f);
    glColor3f(0.93f, 0.93f, 0.93f);
    glVertex2f(cam.width - 0.5f, cam.height - 0.5f);
    glVertex2f(-0.5f, cam.height - 0.5f);
    glEnd();
    glPopAttrib();
}

// Turns the depth test on again, since the background is drawn with it off. The matrix mode is
// left on model-view, so callers can push and multiply right away.
void loadProjection(const zq::CamParam& cam, const float offset[2], double zoom, double zNear, double zFar) {
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    loadGLMatrix(zq::getProjMat(cam, offset, zoom, zNear, zFar));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void drawBox(const zq::Vec3 box[2], bool fill) {
    const double x0 = box[0].x, y0 = box[0].y, z0 = box[0].z;
    const double x1 = box[1].x, y1 = box[1].y, z1 = box[1].z;
    if (fill) {
        // Opposite faces list their corners in the same order, so one of each pair winds clockwise
        // seen from outside. Showing all six therefore needs face culling off.
        const double q[6][4][3] = {
            {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}},
            {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},
            {{x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}},
            {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}},
            {{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}},
            {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},
        };
        glBegin(GL_QUADS);
        for (const auto& face : q)
            for (const auto& v : face) glVertex3d(v[0], v[1], v[2]);
        glEnd();
        return;
    }
    // The outlines at z0 and z1 give eight edges, and the four lines after them join their corners
    // to make twelve.
    for (double z : {z0, z1}) {
        glBegin(GL_LINE_LOOP);
        glVertex3d(x0, y0, z);
        glVertex3d(x1, y0, z);
        glVertex3d(x1, y1, z);
        glVertex3d(x0, y1, z);
        glEnd();
    }
    glBegin(GL_LINES);
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (const auto& c : corners) {
        glVertex3d(c[0], c[1], z0);
        glVertex3d(c[0], c[1], z1);
    }
    glEnd();
}

void drawBox(const UnitBox& box, bool fill) {
    const zq::Vec3 corners[2] = {box.min, box.max};
    drawBox(corners, fill);
}

// Walks the six faces of the box, which is centred on the layer's origin, and skips those turned
// towards the eye, so the grid stands behind the model. Bit p of mirrorMask adds the lines where
// mirror plane p cuts the faces: 5 marks X and Z. A null layer draws nothing.
void drawUnitFrame(const ViewPose& view, const std::shared_ptr<Model>& layer, int mirrorMask, bool writeDepth) {
    if (!layer) return;
    const zq::Mat MV = modelView(view, *layer);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Lines take no polygon offset, so the view's frame goes without one and
    // shares the edges' rasterizer state (see drawViewBackground). The
    // depth-only faces of a pick picture keep the line offset they have
    // always had: a software GL driver applies it to filled faces too.
    if (writeDepth) {
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(1, 1);
    }
    // Replaces the model-view instead of multiplying it, because MV already holds the view.
    // glPopMatrix brings the caller's matrix back.
    loadGLMatrix(MV);
    const int* s = layer->size;
    const float lineScale = getLineScale();
    for (int i = 0; i < 3; ++i) {
        for (int sigma : {-1, 1}) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            // u and v change sign with the face, so the steps of 8 start from opposite ends on
            // opposite faces.
            const Vec3 n = axisTimes(i, sigma), u = axisTimes(j, sigma), v = axisTimes(k, sigma);
            const double a = s[j], b = s[k];
            const Vec3 c = zq::scaleVec(n, s[i] / 2.0);
            // The sight line from the eye to the face's centre. Without perspective the sight
            // lines are parallel and run along +z.
            const Vec3 e = view.perspective ? zq::unitVec(zq::Mat::mulVec(MV, c)) : Vec3(0, 0, 1);
            // Camera-space normal: the rotation block of MV applied to n.
            Vec3 mn;
            mn.x = MV(0, 0) * n.x + MV(0, 1) * n.y + MV(0, 2) * n.z;
            mn.y = MV(1, 0) * n.x + MV(1, 1) * n.y + MV(1, 2) * n.z;
            mn.z = MV(2, 0) * n.x + MV(2, 1) * n.y + MV(2, 2) * n.z;
            mn = zq::unitVec(mn);
            const double d = double(mn.x) * e.x + double(mn.y) * e.y + double(mn.z) * e.z;
            if (d <= 0) continue;
            // d is the cosine between the normal and the sight line. The square root keeps slanted
            // faces readable: d = 0.25 gives int(0.5 * 255) = 127 instead of 63. The upper limit
            // keeps A within a byte if rounding lifts d above 1.
            const int A = std::min(int(std::sqrt(d) * 255), 255);
            glDepthMask(GL_FALSE);
            glColor4ub(204, 204, 255, (GLubyte)A);
            glLineWidth(lineScale);
            glBegin(GL_LINES);
            // A size of 20 puts lines at 10, 2 and -6 along u and misses the far edge, so the
            // remainder test adds the one at -10. A size of 16 ends on -8 by itself; a second line
            // there would be blended twice and look stronger.
            for (int off = 0; off <= a; off += 8) {
                vertex(combine(c, u, a / 2 - off, v, -b / 2));
                vertex(combine(c, u, a / 2 - off, v, b / 2));
            }
            if (int(a) % 8 > 0) {
                vertex(combine(c, u, -a / 2, v, -b / 2));
                vertex(combine(c, u, -a / 2, v, b / 2));
            }
            for (int off = 0; off <= b; off += 8) {
                vertex(combine(c, u, -a / 2, v, b / 2 - off));
                vertex(combine(c, u, a / 2, v, b / 2 - off));
            }
            if (int(b) % 8 > 0) {
                vertex(combine(c, u, -a / 2, v, -b / 2));
                vertex(combine(c, u, a / 2, v, -b / 2));
            }
            glEnd();
            // Alpha 0 under this blending leaves the colour as it is, so the quad changes depth
            // alone. It needs the depth mask on, and the next lines drawn switch it off again.
            if (writeDepth) {
                glDepthMask(GL_TRUE);
                glColor4ub(0, 0, 0, 0);
                glBegin(GL_QUADS);
                vertex(combine(c, u, -a / 2, v, -b / 2));
                vertex(combine(c, u, -a / 2, v, b / 2));
                vertex(combine(c, u, a / 2, v, b / 2));
                vertex(combine(c, u, a / 2, v, -b / 2));
                glEnd();
            }
            for (int p = 0; p < 3; ++p) {
                if (!(mirrorMask & (1 << p))) continue;
                glDepthMask(GL_FALSE);
                glColor4ub(204, 204, 255, (GLubyte)A);
                glLineWidth(2.5f * lineScale);
                glBegin(GL_LINES);
                // Plane p cuts the four faces whose normal is not axis p. On face p + 1 that axis
                // is v, on face p + 2 it is u, and the line holds this coordinate at 0. Face p
                // itself gets no line.
                if (i == (p + 1) % 3) {
                    vertex(combine(c, u, -a / 2, v, 0));
                    vertex(combine(c, u, a / 2, v, 0));
                } else if (i == (p + 2) % 3) {
                    vertex(combine(c, u, 0, v, -b / 2));
                    vertex(combine(c, u, 0, v, b / 2));
                }
                glEnd();
            }
        }
    }
    glPopMatrix();
    glPopAttrib();
}

void drawModelLines(const std::shared_ptr<VertexData>& mesh, bool edges, bool grid) {
    if (!hasTriangles(mesh)) return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_DEPTH_TEST);
    // Lines are tested against the depth of the faces but write none, so smoothed lines that cross
    // do not cut into each other.
    glDepthMask(GL_FALSE);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // count is in lines, two vertices each. glVertexPointer remembers the buffer bound when it is
    // called, so unbinding before the draw does no harm. The vertex array is switched off by hand
    // because glPushAttrib does not save client state.
    auto drawLines = [](unsigned int buffer, int count) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDrawArrays(GL_LINES, 0, 2 * count);
        glDisableClientState(GL_VERTEX_ARRAY);
    };
    if (edges && mesh->edgeBuffer) {
        glLineWidth(1.6f);
        glColor4ub(50, 50, 50, 200);
        drawLines(mesh->edgeBuffer, mesh->edges.count());
    }
    if (grid && mesh->gridBuffer) {
        glLineWidth(1.0f);
        glColor4ub(90, 90, 90, 200);
        drawLines(mesh->gridBuffer, mesh->gridLines.count());
    }
    glPopAttrib();
}

void drawModelEdges(const ViewPose& view, const std::shared_ptr<Model>& layer, bool edges, bool grid) {
    if (!layer || !hasTriangles(layer->mesh)) return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    multGLMatrix(modelView(view, *layer));
    drawModelLines(layer->mesh, edges, grid);
    glPopMatrix();
}

void drawModelListEdges(const ViewPose& view, const zq::Mem1<std::shared_ptr<Model>>& layers, bool edges, bool grid) {
    for (int i = 0; i < layers.count(); ++i) drawModelEdges(view, layers.data[i], edges, grid);
}

void setSolidFaceState() {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    setFaceOffset();
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
}

// Only triangleBuffer is tested, so the colour and normal buffers must exist whenever it does:
// with no buffer bound, the null offsets would be read as memory addresses.
void drawVertexData(const std::shared_ptr<VertexData>& mesh, float alpha) {
    if (!hasTriangles(mesh) || !mesh->triangleBuffer) return;
    setSolidFaceState();
    // Chosen before the enable, because GL_COLOR_MATERIAL copies the current colour into the
    // selected material as soon as it is on. The front material is enough, as back faces are
    // culled.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    if (alpha < 1) {
        // The translucency of faint layers is always 0.2.
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendColor(1, 1, 1, 0.2f);
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->triangleBuffer);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->colorBuffer);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->normalBuffer);
    glNormalPointer(GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDrawArrays(GL_TRIANGLES, 0, 3 * mesh->triangleCount());
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

// The constant attenuation divides the light, so an xScale of 2 gives 0.5 and doubles it. OpenGL
// shortens normals when the model-view enlarges, which dims the faces, and this evens that out.
// xScale must be above zero.
void setupEyeLight(float xScale) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat position[4] = {0, 0, 0, 1};
    const GLfloat grey[4] = {0.4f, 0.4f, 0.4f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, grey);
    glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1.0f / xScale);
}

void drawModelLit(const ViewPose& view, const std::shared_ptr<Model>& layer, float alpha) {
    if (!layer || !hasTriangles(layer->mesh)) return;
    const zq::Mat M = modelView(view, *layer);
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Goes before the layer's matrix: GL transforms a light's position by the model-view in force
    // at the call, and (0, 0, 0) is the eye only under the identity.
    setupEyeLight(layer->transform.scale.x);
    multGLMatrix(M);
    drawVertexData(layer->mesh, alpha);
    glPopMatrix();
    glPopAttrib();
}

void drawModels(const ViewPose& view, const zq::Mem1<std::shared_ptr<Model>>& layers, float alpha) {
    for (int i = 0; i < layers.count(); ++i) drawModelLit(view, layers.data[i], alpha);
}

// One flat normal serves the three corners. Colour and lighting come from the caller's state.
void drawTriangle(const zq::Mesh3& t) {
    const Vec3 n = zq::triangleNormal(t);
    glBegin(GL_TRIANGLES);
    glNormal3f(n.x, n.y, n.z);
    for (const Vec3& p : t.p) glVertex3f(p.x, p.y, p.z);
    glEnd();
}

void beginSeeThrough() {
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void endSeeThrough() {
    // Selects the model-view stack again, so the pop hits the right one even if the drawing in
    // between changed the matrix mode.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Faces are drawn in a first bind and edges in a second one that does not clear, so the edges are
// tested against the depth the faces left. An empty list returns before the clear and leaves the
// target's earlier picture.
void drawModelsOffscreen(zq::FrameBuffer& target, const ViewPose& view, const std::shared_ptr<Model>& frameLayer,
                         const zq::Mem1<std::shared_ptr<Model>>& layers, const bool& showFrame, bool edges) {
    if (layers.count() == 0 || target.width == 0 || target.height == 0) return;
    const int size[2] = {target.width, target.height};
    const zq::CamParam cam = makeViewCamParam(view, size);
    const float offset[2] = {0, 0};
    target.bind();
    loadProjection(cam, offset, 1, 1, 10000);
    glClearColor(0.99f, 0.99f, 0.99f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The frame writes no depth, so the models drawn next cover it where they overlap. The mask -1
    // has each bit set and shows the lines of the three mirror planes.
    if (showFrame) drawUnitFrame(view, frameLayer, -1, false);
    drawModels(view, layers, 1);
    target.unbind();
    target.bind();
    loadProjection(cam, offset, 1, 1, 10000);
    drawModelListEdges(view, layers, edges, false);
    target.unbind();
    target.resolve();
}
