// UnitPen.h - the pen tool, unit tool 6. Its panel is the unit side window.
#pragma once

#include "unit/UnitUtil.h"

class UnitPen : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override { drawSidePanel(); }
};
