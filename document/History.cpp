// History.cpp - the reset of the unit ring.
#include "document/History.h"

void resetUnitHistory(UnitHistory& ring) {
    ring.reset(12);
    *ring.current() = std::make_shared<Unit>();
}
