// UnitRef.h - the reference image tool, unit tool 10. Its panel is the unit side window.
#pragma once

#include "unit/UnitUtil.h"

class UnitRef : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override { drawSidePanel(); }
};
