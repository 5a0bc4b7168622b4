// StagView.h - stage mode's View tool: the side panel, and orbit, pan and
// zoom of the camera (turntable orbit while the rotation lock is on).
#pragma once

#include "stage/StagUtil.h"

class StagView : public StagUtil, public virtual CoreIF {
public:
    void drawPanel() override;
    void onCursor(const ToolEvent& e) override;
    void onScroll(const ToolEvent& e) override;
};
