// UnitView.h - unit mode's View tool (UnitToolId::View): orbit, pan and zoom the
// camera (turntable or trackball by the rotation lock). It also receives the
// mouse in any tool while Space is held.
#pragma once

#include "unit/UnitUtil.h"

class UnitView : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override;
    void onCursor(const ToolEvent& e) override;
    void onScroll(const ToolEvent& e) override;
    void commit() override;
};
