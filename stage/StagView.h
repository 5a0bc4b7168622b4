// StagView.h - stage mode's View tool: orbit, pan and zoom the camera.
#pragma once

#include "stage/StagUtil.h"

class StagView : public StagUtil, public virtual CoreIF {
public:
    void onCursor(double x, double y) override;
    void onScroll(double dx, double dy) override;
};
