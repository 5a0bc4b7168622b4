/*
 * Feeds mouse, wheel and overlay events to the block tool's brush code with its recolouring flag
 * set, so a press paints at once and a drag's release paints the span.
 */
#include "unit/UnitPen.h"

#include <GLFW/glfw3.h>

#include <utility>

#include "app/EditState.h"
#include "app/ViewGesture.h"
#include "unit/UnitBlock.h"

UnitPen::Record UnitPen::record;

bool paintBox(Unit& unit, const IntBox& box, int mirror) { return fillBox(unit, box, 0, 0, mirror); }

void UnitPen::onScroll(const ToolEvent& e) { unitEdit.brushSize = UnitBlock::wheelBrushSize(unitEdit.brushSize, e.dy); }

void UnitPen::onMouseButton(const ToolEvent& e) {
    if (e.button == GLFW_MOUSE_BUTTON_LEFT) {
        if (e.isPress()) {  // a stroke of its own, as in the block tool
            record.reset();
        }
        // A release without a left drag paints nothing, as the press already did.
        if (e.isPress() || (e.isRelease() && e.dragButton() == GLFW_MOUSE_BUTTON_LEFT)) applyStroke(e);
        // The step is moved out of the record, leaving that empty, so no later event can join a
        // finished stroke.
        if (e.isRelease()) UnitStep::endGesture(unitHistory, std::exchange(record.pressStep, {}));
        return;
    }
    if (e.isPress(GLFW_MOUSE_BUTTON_MIDDLE)) UnitBlock::takeHoverColour(e);
}

void UnitPen::applyStroke(const ToolEvent& e) {
    UnitBlock::applyBrushStroke(e, true, record,
                                [](Unit& u, const IntBox& box) { return paintBox(u, box, shell.unitOptions.mirror); });
}

void UnitPen::drawView() {
    if (UnitBlock::beginBrushOverlay())
        UnitBlock::drawBrushOverlay(currentColorRGB(currentUnit()), true,
                                    ViewGesture::pressedButton() != GLFW_MOUSE_BUTTON_RIGHT);
}
