// The unit-mode home view, the option window's placement and the edit-state reset.
#include <gtest/gtest.h>

#include "app/EditState.h"
#include "app/MainWindow.h"
#include "unit/UnitOptionWindow.h"
#include "unit/UnitView.h"

// Checks the unit tool's home pose, the option window's placement and the reset of the edit state.
// The first and last tests work through globals (the shell view, the unit history, the edit
// settings, the floating layer), so they set values first and then read back what the tool or the
// reset makes of them. The placement test needs no shared state: it passes numbers in and reads
// two coordinates back.
TEST(UnitUtilTest, HomeFramesTheLayerThenTheWholeUnit) {
    resetUnitHistory(unitHistory);
    Unit& u = currentUnit();
    u.addLayer(-1);
    u.layers.data[1]->transform.pos = zq::Vec3(60, 0, 0);
    u.layerIndex = 0;
    CoreData::shell.view = ViewPose();
    UnitView tool;
    const ViewPose layerHome = tool.homePose();
    const zq::Pose framed = CoreView::getModelViewPose(*u.currentLayer());
    EXPECT_TRUE(zq::cmpVec(layerHome.pos, framed.pos, 1e-6));
    EXPECT_TRUE(zq::cmpQuat(layerHome.rot, framed.rot, 1e-6));
    EXPECT_TRUE(zq::cmpVec(layerHome.pivot, zq::Vec3(0, 0, 0), 1e-6)) << "the layer's own position";

    // The view now stands exactly at the layer's home pose, which makes the next homePose() call
    // frame the whole unit instead.
    CoreData::shell.view.rot = layerHome.rot;
    CoreData::shell.view.pos = layerHome.pos;
    const ViewPose unitHome = tool.homePose();
    const zq::Pose fit = CoreView::fitView(u);
    EXPECT_TRUE(zq::cmpVec(unitHome.pos, fit.pos, 1e-6));
    const UnitBox box = getUnitBox(u);
    EXPECT_NEAR(unitHome.pivot.x, (box.min.x + box.max.x) / 2, 1e-4) << "the centre of the unit's box";
    EXPECT_GT(unitHome.pivot.x, 20);
    EXPECT_EQ(unitHome.perspective, CoreData::shell.view.perspective);
    CoreData::shell.view = ViewPose();
    resetUnitHistory(unitHistory);
}

TEST(UnitUtilTest, OptionWindowHugsTheViewsTopRightCorner) {
    struct Case {
        int windowWidth;
        int view[4];
        int height;
        float x, y;
    };
    // Normally x is the view's right edge less 2 and 216, and y is its top plus 2. In the low view
    // y becomes 5 + 100 - 2 - 150 = -53, and in the narrow one x = 199 lies left of the view's own
    // edge at 217.
    const Case cases[] = {
        {1150, {217, 5, 928, 750}, 150, 217 + 928 - 2 - 216, 7},
        {1150, {217, 5, 928, 100}, 150, 927, 5 + 100 - 2 - 150},  // taller than the view: bottom-aligned
        {1150, {217, 5, 200, 750}, 150, 199, 7},                  // a narrow view: right-aligned
    };
    for (const Case& c : cases) {
        float at[2];
        UnitOptionWindow::placement(c.windowWidth, c.view, c.height, at);
        EXPECT_EQ(at[0], c.x) << c.windowWidth << " " << c.view[3];
        EXPECT_EQ(at[1], c.y) << c.windowWidth << " " << c.view[3];
    }
}

TEST(UnitUtilTest, ResetEditStateRestoresTheStartValues) {
    CoreData::shell.unitOptions.rotationLock = 0;
    CoreData::shell.unitOptions.transparent = 1;
    CoreData::shell.unitOptions.mirror = 5;
    UnitData::unitEdit.brushSize = 8;
    UnitData::unitEdit.layerPreviewPose.pos = zq::Vec3(1, 2, 3);
    floatingLayer = std::make_shared<Model>();
    UnitUtil::resetEditState();
    EXPECT_EQ(CoreData::shell.unitOptions, UnitViewOptions());
    // The comparison above follows whatever UnitViewOptions() holds, so this pins the start value
    // itself.
    EXPECT_EQ(CoreData::shell.unitOptions.rotationLock, 1);
    EXPECT_EQ(UnitData::unitEdit.brushSize, 2);
    EXPECT_FALSE(floatingLayer);
    EXPECT_TRUE(zq::cmpVec(UnitData::unitEdit.layerPreviewPose.pos, zq::Vec3(0, 0, 0), 1e-9));
    EXPECT_TRUE(zq::cmpQuat(UnitData::unitEdit.layerPreviewPose.rot, {0, 0, 0, 1}, 1e-9));
}
