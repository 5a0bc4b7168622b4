// StagRender.h - the render tool of stage mode. It is registered with the
// shell and becomes current like every tool; rendering is not wired to it yet.
#pragma once

#include "stage/StagUtil.h"

class StagRender : public StagUtil, public virtual CoreIF {};
