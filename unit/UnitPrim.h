// UnitPrim.h - the primitive tool, unit tool 5. Its panel is the unit side window.
#pragma once

#include "unit/UnitUtil.h"

class UnitPrim : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override { drawSidePanel(); }
};
