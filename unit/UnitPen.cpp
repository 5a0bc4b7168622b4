#include "unit/UnitPen.h"

#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/ViewGesture.h"
#include "unit/UnitBlock.h"

UnitPen::Record UnitPen::record;

bool paintBox(Unit& unit, const IntBox& box, int mirror) { return fillBox(unit, box, 0, 0, mirror); }

void UnitPen::onScroll(double, double dy) { unitEdit.brushSize = UnitBlock::wheelBrushSize(unitEdit.brushSize, dy); }

void UnitPen::onMouseButton(int button, int action, int) {
    if (button == 0) {
        if (action == 1) {  // a stroke of its own, as in the block tool
            record.reset();
        }
        if (action == 1 || (action == 0 && ViewGesture::dragButton() == 0)) applyStroke();
        return;
    }
    if (button == 2 && action == 1) UnitBlock::takeHoverColour();
}

void UnitPen::applyStroke() {
    UnitBlock::applyBrushStroke(true, record,
                                [](Unit& u, const IntBox& box) { return paintBox(u, box, shell.unitOptions.mirror); });
}

void UnitPen::drawView() {
    if (UnitBlock::beginBrushOverlay())
        UnitBlock::drawBrushOverlay(currentColorRGB(currentUnit()), true, ViewGesture::pressedButton() != 1);
}
