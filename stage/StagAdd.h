// StagAdd.h - the layout placement tool (StageToolId::Add): places copies of the current unit on the stage.
//
// Placing (edit state 0): a marker follows the snapped point under the
// cursor; a left click arms the ghost of the current unit (yaw 0, the unit's
// display scale), the wheel turns the ghost in 15-degree steps and Ctrl +
// wheel scales it; the next left click places one copy at the snapped point,
// a left drag a grid of copies spaced one scaled unit box apart from the
// press point toward the cursor, all in one undo step (at most
// layout::kMaxGridCopies; a larger grid places nothing and says so). Any
// right-button event or Delete drops the ghost.
// Editing (edit state 1, entered by a right press): the right button selects
// and gathers layouts, the left drags the gizmo (StagLayoutTool); a left
// release away from the gizmo, or a right click on empty ground, goes back
// to placing.
#pragma once

#include "stage/StagLayoutTool.h"
#include "zq/Vec.h"

class StagAdd : public StagLayoutTool {
public:
    // The placement's own record beside the layout tools' one.
    struct Placement {
        bool armed = false;
        float previewScale = 1.0f;
        float previewYaw = 0.0f;
        int editState = 0;  // 0 placing, 1 editing
        void reset() { *this = Placement(); }
    };
    Placement placement;

    void enter() override;
    void reset() override;
    void resetRecord() override;
    void drawPanel() override;
    void drawView() override;
    void onKey(const ToolEvent& e) override;
    void onMouseButton(const ToolEvent& e) override;
    void onCursor(const ToolEvent& e) override;
    void onScroll(const ToolEvent& e) override;

    static zq::Vec3 snapToGrid(const zq::Vec3& p);
    // The translucent sphere at the snapped press (true) or hover point.
    void drawPlacementMarker(bool usePress) const;
    // The ghost of the current unit at the snapped press or hover point.
    void drawPlacementGhost(bool usePress) const;

private:
    // Left release while placing and armed: one copy or a grid of copies.
    void place(const StagPickState& picks);
    void drawGridPreview() const;
    // The transform of new layouts: yaw and scale of the preview.
    zq::Transform previewTransform() const;
};
