/*
 * Holds the process-wide shell state and the shared axis tables.
 */
#include "app/CoreData.h"

ShellState CoreData::shell;

const zq::Vec3 axisDir[3] = {zq::Vec3(1, 0, 0), zq::Vec3(0, 1, 0), zq::Vec3(0, 0, 1)};
const zq::Col3 axisColor[3] = {{230, 80, 80}, {80, 230, 80}, {80, 80, 230}};
