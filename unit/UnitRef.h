// UnitRef.h - a unit-mode editing tool. It is registered with the shell and
// becomes current like every tool; its editing behaviour is not built yet.
#pragma once

#include "unit/UnitUtil.h"

class UnitRef : public UnitUtil, public virtual CoreIF {};
