// StagData.h - the data base of every stage-mode class. The stage-mode state
// is process-wide (the mode's editing record, the pick state, the saved stage
// camera, the tools' own records); this base holds the editing record
// (StageEditState.h) and gives the classes their one shared operation, the
// unit panel that the side panel draws below the view panel.
#pragma once

#include "app/CoreData.h"
#include "app/ViewPose.h"
#include "stage/StagPickState.h"
#include "stage/StageEditState.h"

class StagData : public virtual CoreData {
public:
    static StageEditState stageEdit;
    // Stage mode's one pick state.
    static StagPickState stagePick;
    // The view stage mode restores when it is entered.
    static ViewPose savedStageView;

    virtual void drawUnitPanel() = 0;
};
