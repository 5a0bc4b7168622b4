/*
 * Gives each test a fresh document and clears the global pick, press and key state that tests
 * share. SetUp and TearDown both reset it, so nothing carries over to the next test, and the
 * helpers change the same globals the program reads.
 */
#include "support/StageFixture.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/ViewGesture.h"
#include "document/Stage.h"

namespace support {

void StageFixture::SetUp() {
    gui_ = new ImGuiHarness();
    resetStage(1);
    stagePick = StagPickState();
    ViewGesture::endPress();
}

void StageFixture::TearDown() {
    holdCtrl(false);
    stagePick.hover = StagPick();
    stagePick.clearPress();
    ViewGesture::endPress();
    resetStage(1);
    delete gui_;
    gui_ = nullptr;
}

Stage& StageFixture::stage() { return *stageHistory.current(); }

void StageFixture::resetStage(int units) {
    stageHistory.reset(12);
    Stage& s = stage();
    // Starts at 1 because the reset history already holds a stage with one unit.
    for (int i = 1; i < units; ++i) s.addUnit(-1);
    s.unitIndex = 0;
    s.layoutIndex = -1;
}

int StageFixture::addLayout(int unit, const zq::Vec3& p) {
    Stage& s = stage();
    s.insertLayout(-1);
    zq::Transform t;
    t.pos = p;
    // Relies on insertLayout having made the new layout the current one.
    s.currentLayout()->assign(s.units.data[unit], t, "");
    return s.layoutIndex;
}

StagPick StageFixture::pickAt(const zq::Vec3& p, int id) {
    StagPick r;
    r.valid = true;
    r.kind = 2;
    r.id = id;
    r.worldPoint = p;
    r.groundPoint = zq::Vec3(p.x, 0, p.z);
    // A camera above the scene: the depth follows the height.
    r.viewPoint = zq::Vec3(p.x, p.z, 500 - p.y);
    return r;
}

void StageFixture::setPicks(const StagPick& hover, const StagPick* press) {
    if (press) {
        // takePress reads the pick from stagePick, so the press pick stands in as hover first and
        // the real hover is set last.
        stagePick.hover = *press;
        ViewGesture::takePress(stagePick, 0, nullptr);
    } else {
        stagePick.clearPress();
        ViewGesture::endPress();
    }
    stagePick.hover = hover;
}

void StageFixture::holdCtrl(bool held) {
    MainWindow::instance().keys[zq::BaseWindow::kKeyAnyControl] = held ? GLFW_PRESS : GLFW_RELEASE;
}

}  // namespace support
