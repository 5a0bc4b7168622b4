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

}  // namespace

Unit& currentUnit() { return **unitHistory.current(); }
