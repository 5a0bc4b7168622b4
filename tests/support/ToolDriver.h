// ToolDriver.h - a unit tool driven without a window: picks set by hand, and
// the press bookkeeping the unit controller does around a button event.
//
//   pick.hover = support::cubeTopFace(20, 20, zq::Vec3(0, 0, 50));
//   support::pressTool(tool, GLFW_MOUSE_BUTTON_LEFT);
//   support::releaseTool(tool, GLFW_MOUSE_BUTTON_LEFT);
#pragma once

#include <gtest/gtest.h>

#include "app/CoreIF.h"
#include "app/ToolEvent.h"
#include "support/VoxelCount.h"
#include "unit/UnitData.h"
#include "unit/UnitPickState.h"

namespace support {

// A pick of the top face (y = 31) of column (x, z) of the default cube
// (16..31 on each axis), colour 0, the empty cell above it, seen at viewPoint.
UnitPick cubeTopFace(int x, int z, const zq::Vec3& viewPoint);
// The press record taken from hover for the tool (its drag threshold
// decides drags), then the tool's press.
void pressTool(CoreIF& tool, int button);
// The tool's release, then the press record cleared.
void releaseTool(CoreIF& tool, int button);

// The records the controllers build for an event (CtrlUtil::toolEvent): the
// event with the window's input state and the given picks (unit mode's
// unless given).
ToolEvent buttonEvent(int button, int action, GesturePicks& picks = UnitData::pickState);
ToolEvent keyEvent(int key, int action, GesturePicks& picks = UnitData::pickState);
ToolEvent scrollEvent(double dy, GesturePicks& picks = UnitData::pickState);

// Fixture of the brush tool tests: a fresh history whose current layer holds
// the default cube (16..31 on each axis, colour 0), the edit state at its
// start values, and no press, hover or held key; all cleared again after.
class CubeToolTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace support
