/*
 * Compares the stage with the values kept from the last call, returns the differences as change
 * bits and then stores the new values, so a difference is reported once.
 */
#include "app/StageSnapshot.h"

#include "app/CoreData.h"
#include "document/Unit.h"

StageSnapshot stageSnapshot;

void StageSnapshot::reset() {
    historyCurrent = -1;
    unitIndex = -1;
    palette.clear();
    edge = 0;
    grid = 1;
}

int StageSnapshot::update(const Stage& stage, int historyStep) {
    int word = 0;
    if (historyStep != historyCurrent) word |= CoreData::ChangeHistory;
    if (stage.unitIndex != unitIndex) word |= CoreData::ChangeLayer;
    const Unit* u = (stage.unitIndex >= 0 && stage.unitIndex < stage.units.count())
                        ? stage.units.data[stage.unitIndex].get()
                        : nullptr;
    // Without a valid current unit the palette counts as empty and both flags as 0, so right after
    // a reset, where grid is 1, ChangeOptions is reported.
    const int n = u ? u->palette.count() : 0;
    bool paletteChanged = n != palette.count();
    for (int i = 0; !paletteChanged && i < n; ++i)
        paletteChanged = !zq::cmpMaterial(u->palette.data[i], palette.data[i], 1e-6);
    if (paletteChanged) word |= CoreData::ChangePalette;
    const unsigned char e = u && u->edge, g = u && u->grid;
    if (e != edge || g != grid) word |= CoreData::ChangeOptions;
    historyCurrent = historyStep;
    unitIndex = stage.unitIndex;
    // A palette judged equal is not copied again.
    if (paletteChanged) {
        if (u)
            palette = u->palette;
        else
            palette.clear();
    }
    edge = e;
    grid = g;
    return word;
}
