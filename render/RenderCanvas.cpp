/*
 * Draws the render tools' canvas with fixed-function OpenGL. setCanvasProjection sets up canvas
 * pixels as units, the coordinates in which drawCanvasRect and drawImageQuad place their corners,
 * while the scene passes load the view's camera at the canvas size instead. renderOverlayImage
 * runs two callbacks over one depth buffer and reads the result back; drawCanvasPreview marks the
 * canvas in the stencil buffer and runs its callback inside the mark. The callbacks inherit the
 * state set before them, so the order of clears, masks and projections matters.
 */
#include "render/RenderCanvas.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

#include "app/CoreView.h"
#include "app/Overlay2D.h"
#include "app/SceneDraw.h"

void setCanvasProjection(const int size[2], const float offset[2], float scale) {
    zq::CamParam cam{};
    cam.width = size[0];
    cam.height = size[1];
    begin2D(cam, offset, scale);
}

void drawCanvasRect(const int rect[4], float margin, bool filled) {
    // Whole coordinates are pixel centres, so a margin of 0.5 reaches the outer pixel edges: rect
    // {0, 0, 100, 50} then spans -0.5 to 99.5 across and -0.5 to 49.5 down.
    const float x0 = float(rect[0]) - margin, y0 = float(rect[1]) - margin;
    const float x1 = float(rect[0] + rect[2] - 1) + margin, y1 = float(rect[1] + rect[3] - 1) + margin;
    glBegin(filled ? GL_QUADS : GL_LINE_LOOP);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

void drawImageQuad(const zq::Texture& image, int filter, int wrap) {
    if (image.id == 0 || image.width <= 0 || image.height <= 0) return;
    const float w = float(image.width), h = float(image.height);
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    glEnable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBindTexture(GL_TEXTURE_2D, image.id);
    // Filter and wrap belong to the texture object, so each draw sets them anew instead of relying
    // on what an earlier draw left there.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-0.5f, -0.5f);
    glTexCoord2f(0, 1);
    glVertex2f(-0.5f, h - 0.5f);
    glTexCoord2f(1, 1);
    glVertex2f(w - 0.5f, h - 0.5f);
    glTexCoord2f(1, 0);
    glVertex2f(w - 0.5f, -0.5f);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
}

float canvasScale(const int viewSize[2], const int canvas[2]) {
    if (canvas[0] <= 0 || canvas[1] <= 0) return 1.0f;
    // The leading 1 keeps a small canvas from being enlarged. A 1600 x 900 canvas in an 800 x 600
    // view gets min(1, 0.5, 0.67) = 0.5.
    return std::min({1.0f, float(viewSize[0]) / float(canvas[0]), float(viewSize[1]) / float(canvas[1])});
}

zq::Mem2<zq::Col4> renderOverlayImage(zq::FrameBuffer& buffer, const ViewPose& view, const int canvas[2],
                                      const std::function<void()>& depth, const std::function<void()>& lines) {
    zq::Mem2<zq::Col4> out;
    if (canvas[0] <= 0 || canvas[1] <= 0) return out;
    buffer.resize(canvas, 1);
    const int w = buffer.width, h = buffer.height;
    if (w <= 0 || h <= 0) return out;
    buffer.bind();
    // Alpha 0 stays wherever no line is drawn, and postProcessPicture leaves such pixels without
    // line colour.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float noPan[2] = {0, 0};
    loadProjection(makeViewCamParam(view, canvas), noPan, 1, 1, 10000);
    // The colour clear that follows obeys the colour mask, so the callback must hand the mask back
    // enabled, as drawMeshDepth does through its attribute pop.
    depth();
    // Only the depth of the scene stays: the lines it hides fail the test.
    glClear(GL_COLOR_BUFFER_BIT);
    lines();
    zq::Mem2<zq::Col4> rows(w, h);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data);
    buffer.unbind();
    out.resize(w, h, nullptr);
    // glReadPixels delivers the bottom row first, so the rows are reversed: with h = 3, output row
    // 0 comes from read row 2.
    for (int i = 0; i < h; ++i)
        std::memcpy(out.data + size_t(i) * size_t(w), rows.data + size_t(h - 1 - i) * size_t(w),
                    sizeof(zq::Col4) * size_t(w));
    return out;
}

void drawMeshDepth(const VertexData& mesh, const zq::Mat& modelView) {
    if (mesh.triangleCount() == 0 || !mesh.triangleBuffer) return;
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT | GL_DEPTH_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    setSolidFaceState();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    multGLMatrix(modelView);
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.triangleBuffer);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    // glVertexPointer has already captured the buffer, so unbinding it here does not affect the
    // draw.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDrawArrays(GL_TRIANGLES, 0, 3 * mesh.triangleCount());
    // glPushAttrib does not cover client state, so the pop below would leave the array enabled.
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
    glPopAttrib();
}

void drawCanvasPreview(const ViewPose& view, const int canvas[2], float scale, const float canvasColor[4],
                       const std::function<void()>& scene) {
    const float noPan[2] = {0, 0};
    const int rect[4] = {0, 0, canvas[0], canvas[1]};
    glPushAttrib(GL_ENABLE_BIT | GL_STENCIL_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT);
    setCanvasProjection(canvas, noPan, scale);
    glEnable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    // The mark is written only where both the stencil and depth tests pass, which is why it is
    // drawn under the canvas projection with depth testing off.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    drawCanvasRect(rect, 0.5f, true);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    // From here the mark is only tested, so the fill and the scene are clipped to the same pixels.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilFunc(GL_EQUAL, 1, 0xFF);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(canvasColor[0], canvasColor[1], canvasColor[2], canvasColor[3]);
    drawCanvasRect(rect, 0.5f, true);
    glDisable(GL_BLEND);
    loadProjection(makeViewCamParam(view, canvas), noPan, scale, 1, 10000);
    scene();
    glDisable(GL_STENCIL_TEST);
    glPopAttrib();
}
