// UnitFill.h - the fill tool, unit tool 8. Its panel is the unit side window.
#pragma once

#include "unit/UnitUtil.h"

class UnitFill : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override { drawSidePanel(); }
};
