// UnitView.h - unit mode's View tool: orbit, pan and zoom the camera.
#pragma once

#include "unit/UnitUtil.h"

class UnitView : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override;
    void onCursor(double x, double y) override;
    void onScroll(double dx, double dy) override;
};
