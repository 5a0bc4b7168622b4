// EditState.h - the process-wide document state: the two undo rings. The
// current slot of stageHistory is the document; in unit mode the unit being
// edited is the current slot of unitHistory.
#pragma once

#include "document/History.h"

extern UnitHistory unitHistory;
extern StageHistory stageHistory;

// The unit being edited (the current slot of the unit ring).
Unit& currentUnit();
