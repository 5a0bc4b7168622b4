// StagRender.h - the render tool of stage mode (StageToolId::Render): the
// path-traced picture of every layout of the stage.
//
// The scene holds each unit of the stage once, placed by every layout that
// uses it, on the stage floor (y = 0). It is built when the tool is entered
// and again whenever the stage leaves the state it was built from (undo,
// redo, an import); the units' merged models are taken as the document keeps
// them. The outline follows the edge and grid flags of the layouts' units. The live
// preview and the outline are the stage view's own drawing of the layouts
// and their edges. The mouse orbits (always the turntable orbit), pans and
// zooms.
#pragma once

#include "render/RenderTool.h"
#include "stage/StagUtil.h"

class StagRender : public StagUtil, public RenderTool {
public:
    void drawPanel() override;
    void onCursor(const ToolEvent& e) override;
    void onScroll(const ToolEvent& e) override;

protected:
    void buildScene(zq::PathTrace& tracer) override;
    RenderSource source() const override;
    void drawSceneModels() override;
    void drawSceneDepth() override;
    void drawSceneLines() override;
};
