// StageDraw.h - fixed-function drawing of a whole stage: every layout's unit
// lit by the eye light in one instanced pass, one layout's unit, the edge and
// grid lines and the wire boxes of layouts, and an offscreen stage preview.
//
// A layout places its unit standing on the layout's position: for whole-stage
// drawing each layout is drawn at its lifted transform (LayoutLift::Exact,
// document/Layout.h), so the unit's bottom touches the position. Functions
// taking a transform t draw under the layout matrix of t as given, without
// that lift.
// Same conventions as SceneDraw: main thread, context current, identity
// model-view from loadProjection, enables and matrices restored.
#pragma once

#include "app/ViewPose.h"
#include "document/Stage.h"
#include "zq/FrameBuffer.h"
#include "zq/Mat.h"
#include "zq/Transform.h"

class VertexData;

// Per-unit record of the instanced stage pass.
struct RenderData {
    VertexData* mesh;             // the merged model's mesh, not owned
    zq::Mem1<zq::Mat> matrices;   // one 4x4 model-view matrix per layout of the unit
    zq::Mem1<float> scales;       // per matrix: layout X scale times merged model X scale

    RenderData();
};

// mulPoseMat(view pose * t's pose, layoutScaleMatrix(t)), 4x4: the layout's
// placement seen from the view.
zq::Mat layoutMatrix(const ViewPose& view, const zq::Transform& t);

void drawStageLit(const ViewPose& view, const Stage& stage, float alpha);
void drawLayoutUnit(const ViewPose& view, const Unit& unit, const zq::Transform& t, float alpha);
void drawStageEdges(const ViewPose& view, const Stage& stage);
void drawLayoutEdges(const ViewPose& view, const Unit& unit, const zq::Transform& t);
void drawStageLayoutBoxes(const ViewPose& view, const Stage& stage, bool dashed);
// Leaves the line width and stipple pattern set (enables and depth mask are restored).
void drawLayoutBox(const ViewPose& view, const Unit& unit, const zq::Transform& t, bool dashed);
void drawStageOffscreen(zq::FrameBuffer& target, const ViewPose& view, const Stage& stage);
