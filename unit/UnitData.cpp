/*
 * Defines the shared unit-mode state with its start values, floatingBase being null.
 */
#include "unit/UnitData.h"

int UnitData::brushSize = 2;
zq::Pose UnitData::layerPreviewPose = {{0, 0, 0, 1}, zq::Vec3(0, 0, 0)};
UnitPickState UnitData::pickState;
std::shared_ptr<Model> UnitData::floatingBase;
int UnitData::floatingMirror = 0;
