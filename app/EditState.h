// EditState.h - the process-wide document state: the two undo rings. The
// current slot of stageHistory is the document; in unit mode the unit being
// edited is the current slot of unitHistory.
//
// The unit ring holds the steps of one unit of the stage: the one unit mode
// opened last (StagUtil::editUnit, the mode bar, a new or opened document).
// Opening another unit starts the ring over with it, so that an undo in unit
// mode never brings back another unit's steps and a switch back to the stage
// never writes one unit's steps into another.
#pragma once

#include <memory>

#include "document/History.h"

extern UnitHistory unitHistory;
extern StageHistory stageHistory;

// The unit being edited (the current slot of the unit ring).
Unit& currentUnit();

// The unit ring starts over with a copy of the stage's current unit (its
// layers shared, its first layer current), whose steps it then holds.
void startUnitHistory();
// Notes the stage's current unit as the one whose steps the unit ring holds
// (the ring was just made for it).
void noteUnitHistoryOwner();
// Whether the unit ring holds the steps of the stage's current unit.
bool unitHistoryOwnsStageUnit();
