// StageSnapshot.h - stage mode's record of the previous frame.
//
// The main window's change word follows the unit being edited (the unit
// ring); the stage view also has to notice what changes the stage document
// itself: a step of the stage ring (undo, redo, a new edit step), another
// current unit, and that unit's palette and edge and grid flags. Stage mode
// compares the current stage against this record once per drawn frame with
// the ChangeFlag bits of CoreData; a reset makes the next comparison report
// a change.
#pragma once

#include "document/Stage.h"
#include "zq/Mem.h"
#include "zq/Vec.h"

struct StageSnapshot {
    int historyCurrent = -1;  // the stage ring's current step
    int unitIndex = -1;       // the stage's current unit
    zq::Mem1<zq::Material> palette;  // that unit's palette
    unsigned char edge = 0;
    unsigned char grid = 1;

    // Back to the start values (two ints -1, no palette, edge 0, grid 1).
    void reset();
    // The ChangeFlag bits in which `stage` at ring step `historyStep` differs
    // from the record: ChangeHistory for the step, ChangeLayer for the current
    // unit, ChangePalette, ChangeOptions for the edge and grid flags. The
    // record then takes the stage's values.
    int update(const Stage& stage, int historyStep);
};

// The one record of stage mode, reset by its controller's reset.
extern StageSnapshot stageSnapshot;
