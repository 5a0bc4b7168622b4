#include "app/EditState.h"

UnitHistory unitHistory;
StageHistory stageHistory;

namespace {

// Both rings hold usable documents before any controller starts (the
// object holds nothing: its construction is the start).
const struct RingStart {
    RingStart() {
        stageHistory.reset(10);
        stageHistory.reset(12);
        unitHistory.reset(10);
        resetUnitHistory(unitHistory);
    }
} ringStart;

// The stage unit whose steps the unit ring holds. Held weakly: a unit that
// left every stage step can never be the stage's current unit again.
std::weak_ptr<Unit> ringOwner;

std::shared_ptr<Unit> stageUnit() {
    const std::shared_ptr<Unit>* u = stageHistory.current()->currentUnit();
    return u ? *u : nullptr;
}

}  // namespace

Unit& currentUnit() { return **unitHistory.current(); }

void startUnitHistory() {
    resetUnitHistory(unitHistory);
    if (const std::shared_ptr<Unit> source = stageUnit()) currentUnit().copyFrom(*source, false);
    currentUnit().layerIndex = 0;
    noteUnitHistoryOwner();
}

void noteUnitHistoryOwner() { ringOwner = stageUnit(); }

bool unitHistoryOwnsStageUnit() {
    const std::shared_ptr<Unit> owner = ringOwner.lock();
    return owner && owner == stageUnit();
}
