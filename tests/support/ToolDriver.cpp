/*
 * Drives a unit tool through the same calls for each event: the pick records and input state are
 * packed into a ToolEvent, which goes straight to the tool. Presses and releases are bracketed by
 * ViewGesture's press record, and the fixture clears that shared state on both sides of a test.
 */
#include "support/ToolDriver.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/ViewGesture.h"
#include "unit/UnitUtil.h"

namespace support {

UnitPick cubeTopFace(int x, int z, const zq::Vec3& viewPoint) {
    UnitPick p;
    p.valid = 1;
    p.kind = 1;
    p.viewPoint = viewPoint;
    p.hitCell = zq::Vec3(x, 31, z);
    p.emptyCell = zq::Vec3(x, 32, z);
    p.normal = zq::Vec3(0, 1, 0);
    p.colour = 0;
    return p;
}

ToolEvent buttonEvent(int button, int action, GesturePicks& picks) {
    return CtrlUtil::toolEvent(ToolEvent::ofButton(button, action, 0), picks);
}

ToolEvent keyEvent(int key, int action, GesturePicks& picks) {
    return CtrlUtil::toolEvent(ToolEvent::ofKey(key, 0, action, 0), picks);
}

ToolEvent scrollEvent(double dy, GesturePicks& picks) {
    return CtrlUtil::toolEvent(ToolEvent::ofScroll(0, dy), picks);
}

void pressTool(CoreIF& tool, int button) {
    // The record must be taken first, because the event built on the next line carries the pick
    // state it changes.
    ViewGesture::takePress(UnitData::pickState, button, &tool);
    tool.onMouseButton(buttonEvent(button, GLFW_PRESS));
}

void releaseTool(CoreIF& tool, int button) {
    // The tool gets its release while the press record still stands; ending the press first would
    // take the drag's start from it.
    tool.onMouseButton(buttonEvent(button, GLFW_RELEASE));
    ViewGesture::endPress();
}

namespace {

void clearInput() {
    for (unsigned char& k : MainWindow::instance().keys) k = 0;
    ViewGesture::endPress();
    UnitData::pickState.clearPress();
    UnitData::pickState.hover = UnitPick();
}

}  // namespace

void CubeToolTest::SetUp() {
    resetUnitHistory(unitHistory);
    Unit& u = currentUnit();
    fillBox(u, {16, 16, 16, 16, 16, 16}, 127, 0, 0);
    u.updateCurrentLayer();
    UnitUtil::resetEditState();
    clearInput();
}

void CubeToolTest::TearDown() {
    clearInput();
    UnitUtil::resetEditState();
    resetUnitHistory(unitHistory);
}

}  // namespace support
