/*
 * Routes mouse, wheel and key events into layout selection and editing, and draws the tool's panel
 * and overlay. A left press picks a layout, and its release either gathers layouts or deselects.
 * Both read record.hoverAxis and leave the selected layout alone while it names an axis, so a
 * release sets it back to -1.
 */
#include "stage/StagMove.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/ViewGesture.h"
#include "document/Stage.h"
#include "stage/LayoutRules.h"
#include "stage/StagPickState.h"

void StagMove::enter() { reset(); }

void StagMove::reset() {
    record.undoLayout = -1;
    record.hoverAxis = -1;
    record.multiSelection.clear();
    stage().layoutIndex = -1;
}

void StagMove::onMouseButton(const ToolEvent& e) {
    if (e.isPress(GLFW_MOUSE_BUTTON_LEFT)) takeDragStart(e.viewCursor());
    if (mouseBlocked(e)) {
        if (e.isRelease()) record.hoverAxis = -1;
        return;
    }
    record.multiSelection.clear();
    if (e.button != GLFW_MOUSE_BUTTON_LEFT) {
        if (e.isRelease()) record.hoverAxis = -1;
        return;
    }
    const StagPickState& picks = e.pick<StagPickState>();
    const StagPick& hover = picks.hover;
    if (e.isPress()) {
        if (hasLayouts() && record.hoverAxis < 0) selectAt(hover);
        return;
    }
    if (!e.isRelease()) return;
    if (hasLayouts() && record.hoverAxis < 0) {
        // A drag that lacks a surface at one of its ends falls through to the test on hover.id, so
        // releasing it over the background deselects.
        const bool dragged = e.dragButton() != kNoButton;
        if (dragged && hover.valid && picks.press.valid)
            gather(picks);
        else if (hover.id < 0)
            stage().layoutIndex = -1;
    }
    record.hoverAxis = -1;
}

void StagMove::onCursor(const ToolEvent& e) { editCursor(e); }

void StagMove::onScroll(const ToolEvent& e) { editScroll(e, layout::kMaxScaleMoving); }

void StagMove::onKey(const ToolEvent& e) {
    if (!e.isKeyPress(GLFW_KEY_BACKSPACE) && !e.isKeyPress(GLFW_KEY_DELETE)) return;
    deleteSelection();
    record.hoverAxis = -1;
}

void StagMove::drawView() { drawEditOverlay(false); }

void StagMove::drawPanel() {
    drawSidePanel();
    // Begin with the name drawSidePanel used appends to that same window.
    ImGui::Begin("##side", nullptr, 0);
    drawLayoutPanel(Panel::Edit, zq::Transform(), layout::kMaxScaleMoving);
    ImGui::End();
}
