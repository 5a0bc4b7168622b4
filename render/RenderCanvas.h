// RenderCanvas.h - the canvas of the render tools in the 3-D view.
//
// The canvas is a picture of the render settings' size, centred in the view
// and shrunk to fit it: pixel (0, 0) is the top-left pixel centre. Over it go
// the traced picture (a texture), or the live OpenGL preview clipped to it
// with the stencil buffer, and a thin frame. The outline overlay is drawn
// offscreen at the canvas size and read back for the post-process.
//
// Main thread, GL context current. The projections are left loaded; the
// enables each operation changes are restored.
#pragma once

#include <functional>

#include "app/ViewPose.h"
#include "document/VertexData.h"
#include "zq/Mat.h"
#include "zq/FrameBuffer.h"
#include "zq/Mem.h"
#include "zq/Texture.h"

// The pixel projection of a w x h canvas at an offset and zoom, centred in
// the viewport; depth test, lighting and culling off, model-view identity.
void setCanvasProjection(const int size[2], const float offset[2], float scale);
// A quad (filled) or a line loop around pixels x .. x + w - 1, y .. y + h - 1
// widened by the margin on every side.
void drawCanvasRect(const int rect[4], float margin, bool filled);
// The texture as a quad over its pixels, first row at the top.
void drawImageQuad(const zq::Texture& image, int filter, int wrap);
// The canvas scale in a W x H view: min(1, W / width, H / height).
float canvasScale(const int viewSize[2], const int canvas[2]);

// Renders the outline image at the canvas size: `depth` draws the scene into
// the depth buffer, `lines` the lines the scene does not hide. Rows top
// to bottom; empty when the canvas has no size.
zq::Mem2<zq::Col4> renderOverlayImage(zq::FrameBuffer& buffer, const ViewPose& view, const int canvas[2],
                                      const std::function<void()>& depth, const std::function<void()>& lines);

// A mesh's triangles into the depth buffer alone, under the model-view
// matrix, pushed back as the lit drawing pushes them (so that the lines on
// its faces pass the depth test), back faces culled; no colour, no lighting.
void drawMeshDepth(const VertexData& mesh, const zq::Mat& modelView);

// The live preview: the canvas marked in the stencil buffer, filled with the
// canvas colour, and `scene` drawn under the view's projection at the canvas
// size and zoom, clipped to it.
void drawCanvasPreview(const ViewPose& view, const int canvas[2], float scale, const float canvasColor[4],
                       const std::function<void()>& scene);
