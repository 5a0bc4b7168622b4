// UnitRender.h - the render tool of unit mode. It is registered with the
// shell and becomes current like every tool; rendering is not wired to it yet.
#pragma once

#include "unit/UnitUtil.h"

class UnitRender : public UnitUtil, public virtual CoreIF {};
