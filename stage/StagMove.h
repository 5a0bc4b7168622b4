// StagMove.h - the layout move tool (StageToolId::Move): selects and edits the layouts on the stage.
//
// Always editing (see StagLayoutTool): a left press selects the layout under
// the cursor and makes its unit current, a left click on empty ground
// deselects, a left drag from empty ground gathers layouts, a left drag on a
// gizmo arrow moves the selected layout; the wheel turns it, Ctrl + wheel
// scales it up to 5; Delete removes the gathered or the selected layouts.
// Entering the tool leaves no layout selected. The stage scene draws the
// selected layout's box; the tool adds its gizmo.
#pragma once

#include "stage/StagLayoutTool.h"

class StagMove : public StagLayoutTool {
public:
    void enter() override;
    void reset() override;
    void drawPanel() override;
    void drawView() override;
    void onKey(const ToolEvent& e) override;
    void onMouseButton(const ToolEvent& e) override;
    void onCursor(const ToolEvent& e) override;
    void onScroll(const ToolEvent& e) override;
};
