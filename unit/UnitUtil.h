// UnitUtil.h - the shared base of unit mode's controller and tools.
#pragma once

#include "app/CoreView.h"

class UnitUtil : public virtual CoreView {};
