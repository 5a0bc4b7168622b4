// UnitDraw.h - the draw tool, unit tool 7. Its panel is the unit side window.
#pragma once

#include "unit/UnitUtil.h"

class UnitDraw : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override { drawSidePanel(); }
};
