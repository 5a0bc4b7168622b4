// StagMove.h - a stage-mode tool. It is registered with the shell and becomes
// current like every tool; its behaviour is not built yet.
#pragma once

#include "stage/StagUtil.h"

class StagMove : public StagUtil, public virtual CoreIF {};
