// UnitRender.h - the render tool of unit mode (UnitToolId::Render): the path-traced
// picture of the unit being edited.
//
// The scene is the unit's merged model (its visible layers) as one mesh in
// unit coordinates, on a ground plane half the first layer's height below
// the centre. The live preview and the outline are the unit view's own
// drawing: the visible layers, and the merged model's edge and grid lines as
// the unit's flags ask; with both flags off the picture has no outline. The
// unit-mode controller resets the tool when the display options change; the
// scene is built again whenever the unit ring moves to another step.
//
// The side window shows the mode and view panels, the render panel and the
// lights panel, with the option window beside it. The mouse orbits, pans and
// zooms as the View tool does.
#pragma once

#include "render/RenderTool.h"
#include "unit/UnitUtil.h"

class UnitRender : public UnitUtil, public RenderTool {
public:
    void drawPanel() override;
    void onCursor(const ToolEvent& e) override;
    void onScroll(const ToolEvent& e) override;
    unsigned displayFlags() const override;

protected:
    void buildScene(zq::PathTrace& tracer) override;
    RenderSource source() const override;
    void drawSceneModels() override;
    void drawSceneDepth() override;
    void drawSceneLines() override;
    bool overlayUsed(const PassJob& job) const override { return job.displayFlags != 0; }
};
