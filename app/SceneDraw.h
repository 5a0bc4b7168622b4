// SceneDraw.h - the shared fixed-function drawing of voxel layers: camera
// projection, matrix loading, the grid frame of a layer, lit meshes with an
// eye light, edge and grid lines, wire boxes and offscreen previews.
//
// Everything runs on the main thread with the GL context current and leaves
// the matrix stacks and GL state as it found them, except VertexData::draw,
// which saves nothing (its callers save what it changes). Functions that
// multiply the model-view matrix expect the identity that loadProjection
// leaves. Meshes arrive as buffer objects uploaded by the mesher.
#pragma once

#include <memory>

#include "app/GLMatrix.h"
#include "app/ViewPose.h"
#include "document/Model.h"
#include "document/Unit.h"
#include "zq/CamParam.h"
#include "zq/FrameBuffer.h"
#include "zq/Mat.h"
#include "zq/Transform.h"

// 0.5 log10(2 min(w, h)) of the current viewport: the standard line width.
float getLineScale();
// The view's background in its own pixels: grey 0.96 along the top edge, 0.93
// along the bottom. Leaves the 2-D pixel projection set.
void drawViewBackground(const zq::CamParam& cam);
void loadProjection(const zq::CamParam& cam, const float offset[2], double zoom, double zNear, double zFar);

// A box is {min, max}.
void drawBox(const zq::Vec3 box[2], bool fill);
void drawBox(const UnitBox& box, bool fill);
// The 8-voxel grid on the faces of a layer's box that turn away from the eye.
void drawUnitFrame(const ViewPose& view, const std::shared_ptr<Model>& layer, int mirrorMask, bool writeDepth);
void drawModelLines(const std::shared_ptr<VertexData>& mesh, bool edges, bool grid);
void drawModelEdges(const ViewPose& view, const std::shared_ptr<Model>& layer, bool edges, bool grid);
void drawModelListEdges(const ViewPose& view, const zq::Mem1<std::shared_ptr<Model>>& layers, bool edges, bool grid);
// Solid faces: filled, pushed back by a polygon offset so that lines on them
// pass the depth test, counter-clockwise fronts, back faces culled.
void setSolidFaceState();
// The lit triangles of a mesh under the current matrices and lighting.
void drawVertexData(const std::shared_ptr<VertexData>& mesh, float alpha);
void drawModelLit(const ViewPose& view, const std::shared_ptr<Model>& layer, float alpha);
void drawModels(const ViewPose& view, const zq::Mem1<std::shared_ptr<Model>>& layers, float alpha);
void drawTriangle(const zq::Mesh3& t);
// See-through drawing over the scene: saves the enables, the depth mask (left
// off, it would also stop the next depth clear) and the model-view matrix,
// then tests depth without writing it and blends by alpha.
// endSeeThrough restores what beginSeeThrough saved.
void beginSeeThrough();
void endSeeThrough();
void drawModelsOffscreen(zq::FrameBuffer& target, const ViewPose& view, const std::shared_ptr<Model>& frameLayer,
                         const zq::Mem1<std::shared_ptr<Model>>& layers, const bool& showFrame, bool edges);

// The eye light: a point light at the eye, attenuation 1 / xScale.
void setupEyeLight(float xScale);
