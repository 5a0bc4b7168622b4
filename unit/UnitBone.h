// UnitBone.h - the skeleton tool, unit tool 11. Its panel is the unit side window.
#pragma once

#include "unit/UnitUtil.h"

class UnitBone : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override { drawSidePanel(); }
};
