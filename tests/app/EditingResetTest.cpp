// The editor's one reset: whatever was under way (a lifted block with its
// arrow held, a stroke with its button held, an open pop-up, the layout
// tool's ghost in stage mode), afterwards every tool, controller and pop-up
// is as at start-up, nothing held was written to the document, and the
// editor edits as usual.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdint>
#include <functional>

#include "app/CoreData.h"
#include "app/CoreView.h"
#include "app/CtrlData.h"
#include "app/EditingReset.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"
#include "app/ViewGesture.h"
#include "document/Unit.h"
#include "stage/StagAdd.h"
#include "stage/StagPickState.h"
#include "support/UnitWindow.h"
#include "unit/UnitBlock.h"
#include "unit/UnitData.h"
#include "unit/UnitDraw.h"
#include "unit/UnitLayerPanel.h"
#include "unit/UnitPrim.h"
#include "unit/UnitSelect.h"

namespace {

class EditingResetTest : public support::UnitWindowTest {};

bool anyPopupUsed() {
    for (int i = 0; i < Popup::kCount; ++i)
        if (Popup::at(i)->body) return true;
    return ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
}

TEST_F(EditingResetTest, AnEditorMidGestureComesBackFresh) {
    struct Row {
        const char* name;
        std::function<void()> begin;  // leaves the gesture under way
        std::function<bool()> underWay;
    };
    const Row rows[] = {
        {"lifted block, its arrow held",
         [] {
             liftCube();
             double at[2];
             ASSERT_TRUE(arrowPoint(UnitSelect::record.selectParams.floatBox, 0, at));
             moveTo(at[0], at[1]);
             press(0);
             dragTo(at[0] + 40, at[1]);
         },
         [] { return UnitSelect::record.state == 1 && floatingLayer && UnitSelect::record.gizmo.handle >= 0; }},
        {"draw stroke, button held",
         [] {
             useTool(UnitToolId::Draw);
             moveTo(kCentreX, kCentreY);
             press(0);
             dragTo(kCentreX + 60, kCentreY + 20);
         },
         [] { return UnitDraw::record.stroke.count() > 0 && UnitData::pickState.press.valid; }},
        {"block stroke, button held",
         [] {
             useTool(UnitToolId::Block);
             moveTo(kCentreX, kCentreY);
             press(0);
         },
         [] { return UnitBlock::record.pressStep.valid(); }},
        {"prim preview placed, a question open",
         [] {
             useTool(UnitToolId::Prim);
             moveTo(kCentreX, kCentreY);
             click(0);
             Popup::openMessage(
                 Popup::alloc(), "question", "still there?", nullptr, [] {}, [] {});
             frames(2);
         },
         [] { return UnitPrim::record.boxPlaced && floatingLayer && anyPopupUsed(); }},
        {"layout ghost armed in stage mode, layer menu open",
         [] {
             UnitLayerPanel::layerMenuIndex = 0;
             CoreData::pendingTool = stageTool(StageToolId::Add);
             frames(2);
             moveTo(kCentreX, kCentreY + 200);
             click(0);
         },
         [] {
             const auto* add = dynamic_cast<const StagAdd*>(stageTool(StageToolId::Add));
             return CtrlData::currentController == controllerOfMode(1) && add && add->placement.armed;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshDocument();
        row.begin();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(row.underWay()) << "the gesture is under way before the reset";
        const std::uint64_t before = voxelHash(layer());

        resetEditingState();

        EXPECT_EQ(CtrlData::currentController, controllerOfMode(0));
        EXPECT_EQ(CtrlData::pendingController, nullptr);
        EXPECT_EQ(CoreData::currentTool, unitTool(UnitToolId::View));
        EXPECT_EQ(CoreData::pendingTool, nullptr);
        EXPECT_EQ(floatingLayer, nullptr) << "what was held is dropped";
        EXPECT_EQ(voxelHash(layer()), before) << "and nothing of it written";
        EXPECT_EQ(UnitSelect::record.state, -1);
        EXPECT_EQ(UnitSelect::record.gizmo.handle, -1);
        EXPECT_EQ(UnitDraw::record.stroke.count(), 0);
        EXPECT_FALSE(UnitBlock::record.pressStep.valid());
        EXPECT_FALSE(UnitPrim::record.boxPlaced);
        EXPECT_FALSE(dynamic_cast<const StagAdd*>(stageTool(StageToolId::Add))->placement.armed);
        EXPECT_FALSE(UnitData::pickState.press.valid);
        EXPECT_FALSE(ViewGesture::dragLatched());
        EXPECT_EQ(ViewGesture::pressedButton(), -1);
        EXPECT_FALSE(stagePick.press.valid);
        EXPECT_EQ(UnitLayerPanel::layerMenuIndex, -1);
        EXPECT_FALSE(CoreView::isCameraAnimating());
        EXPECT_FALSE(anyPopupUsed());

        // The buttons still held reach the View tool, which writes nothing;
        // the block tool then adds as it does in a fresh editor.
        letGo();
        frames(2);
        EXPECT_FALSE(anyPopupUsed()) << "no pop-up opens again";
        EXPECT_EQ(voxelHash(layer()), before);
        const int solidBefore = solid();
        useTool(UnitToolId::Block);
        moveTo(kCentreX, kCentreY);
        click(0);
        EXPECT_GT(solid(), solidBefore) << "the block tool adds after the reset";
    }
}

}  // namespace
