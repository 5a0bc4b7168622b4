// UnitCut.h - the cut tool, unit tool 4. Its panel is the unit side window.
#pragma once

#include "unit/UnitUtil.h"

class UnitCut : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override { drawSidePanel(); }
};
