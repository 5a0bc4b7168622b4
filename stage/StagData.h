// StagData.h - the data base of every stage-mode class. The stage-mode state
// is process-wide (the pick state, the saved stage camera, the tools' own
// records); this base gives the classes their one shared operation, the unit
// panel that the side panel draws below the view panel.
#pragma once

#include "app/CoreData.h"

class StagData : public virtual CoreData {
public:
    virtual void drawUnitPanel() = 0;
};
