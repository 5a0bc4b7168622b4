// UnitSelect.h - the select tool, unit tool 9. Its panel is the unit side window.
#pragma once

#include "unit/UnitUtil.h"

class UnitSelect : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override { drawSidePanel(); }
};
