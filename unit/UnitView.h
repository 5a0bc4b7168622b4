// UnitView.h - unit mode's View tool: orbit, pan and zoom the camera, and
// draw the unit: the current layer's frame, the visible layers lit, their
// edges and grid lines.
#pragma once

#include "unit/UnitUtil.h"

class UnitView : public UnitUtil, public virtual CoreIF {
public:
    void drawView() override;
    void onCursor(double x, double y) override;
    void onScroll(double dx, double dy) override;
};
