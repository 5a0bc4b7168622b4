#include "unit/UnitData.h"

UnitEditState UnitData::unitEdit;
UnitPickState UnitData::pickState;
