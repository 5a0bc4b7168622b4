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

void StagMove::onMouseButton(int button, int action, int) {
    if (button == GLFW_MOUSE_BUTTON_LEFT && action == GLFW_PRESS) takeDragStart();
    if (mouseBlocked()) {
        if (action == GLFW_RELEASE) record.hoverAxis = -1;
        return;
    }
    record.multiSelection.clear();
    if (button != GLFW_MOUSE_BUTTON_LEFT) {
        if (action == GLFW_RELEASE) record.hoverAxis = -1;
        return;
    }
    const StagPick& hover = StagData::stagePick.hover;
    if (action == GLFW_PRESS) {
        if (hasLayouts() && record.hoverAxis < 0) selectAt(hover);
        return;
    }
    if (action != GLFW_RELEASE) return;
    if (hasLayouts() && record.hoverAxis < 0) {
        const bool dragged = ViewGesture::dragButton() >= 0;
        if (dragged && hover.valid && StagData::stagePick.press.valid)
            gather();
        else if (hover.id < 0)
            stage().layoutIndex = -1;
    }
    record.hoverAxis = -1;
}

void StagMove::onCursor(double, double) { editCursor(); }

void StagMove::onScroll(double, double dy) { editScroll(dy, layout::kMaxScaleMoving); }

void StagMove::onKey(int key, int, int action, int) {
    if (action != GLFW_PRESS || (key != GLFW_KEY_BACKSPACE && key != GLFW_KEY_DELETE)) return;
    deleteSelection();
    record.hoverAxis = -1;
}

void StagMove::drawView() { drawEditOverlay(false); }

void StagMove::drawPanel() {
    drawSidePanel();
    ImGui::Begin("##side", nullptr, 0);
    drawLayoutPanel(Panel::Edit, zq::Transform(), layout::kMaxScaleMoving);
    ImGui::End();
}
