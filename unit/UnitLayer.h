// UnitLayer.h - the layer settings tool, unit tool 1. Its panel is the unit side window.
#pragma once

#include "unit/UnitUtil.h"

class UnitLayer : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override { drawSidePanel(); }
};
