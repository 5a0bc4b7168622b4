// StagUtil.h - the shared base of stage mode's controller and tools.
#pragma once

#include "app/CoreView.h"

class StagUtil : public virtual CoreView {
public:
    // The stage home view: the default pose of a 48^3 box, pivot at the origin.
    ViewPose homePose() override { return CoreView::homePose(); }
};

// The view stage mode restores when it is entered.
extern ViewPose savedStageView;
