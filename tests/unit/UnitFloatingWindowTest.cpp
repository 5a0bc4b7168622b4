// Floating blocks and previews against everything that acts on the document
// as a whole, in the real main window under Xvfb: saving, a left or right
// press on a layer row, the mode bar, an import, asking for the current tool
// again and redo each put the block down once (or rebuild it on the
// document shown), so nothing is lost or duplicated; a cancelled save
// leaves it floating; Ctrl+Z drops a pasted block alone; and the panels'
// buttons act on the press, with the view drawn again in the same frame (a
// mirror toggle rebuilds what floats in that frame).
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/BudgetGuard.h"
#include "app/CoreView.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"
#include "document/HistoryStep.h"
#include "document/DocumentBudget.h"
#include "document/ProjectFile.h"
#include "document/Stage.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"
#include "support/UnitWindow.h"
#include "support/VoxelCount.h"
#include "support/XInput.h"
#include "unit/UnitData.h"
#include "unit/UnitMain.h"
#include "unit/UnitPrim.h"
#include "unit/UnitSelect.h"
#include "unit/UnitUtil.h"

namespace {

class UnitFloatingWindowTest : public support::UnitWindowTest {
protected:
    void SetUp() override {
        UnitWindowTest::SetUp();
        MainWindow::setFilePath("");
    }
    void TearDown() override {
        unsetenv("ZEVRA_DIALOG_ANSWER");
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
        ImGui::ClosePopupsOverWindow(nullptr, false);
        frames(2);
        MainWindow::setFilePath("");
    }
    static bool cubeAt(int x, int y, int z, int shift) {
        return x >= 16 + shift && x < 32 + shift && y >= 16 && y < 32 && z >= 16 && z < 32;
    }
    // Whether the layer (the current one by default) holds exactly the
    // default cube moved by `shift` along X.
    static bool layerIsCube(int shift, const Model* of = nullptr) {
        const Model& m = of ? *of : layer();
        for (int z = 0; z < 48; ++z)
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x)
                    if ((m.state.data[m.index(x, y, z)] >= 1) != cubeAt(x, y, z, shift)) return false;
        return true;
    }
    // A click of the primitive tool `dx` pixels right of the view's centre
    // (beside the cube from about 200): its preview floats there.
    static void placePreview(double dx) {
        useTool(UnitToolId::Prim);
        moveTo(kCentreX + dx, kCentreY);
        click(0);
    }
    // Drags the X arrow of the selection or floating block until the block
    // floats `voxels` along X from where it was lifted.
    static void dragBlockBy(int voxels) {
        const IntBox box = UnitSelect::record.state == 1 ? UnitSelect::record.selectParams.floatBox
                                                         : UnitSelect::record.selectParams.selBox;
        double at[2];
        ASSERT_TRUE(arrowPoint(box, 0, at));
        const std::array<double, 2> a = voxelPoint(zq::Vec3(23.5f, 23.5f, 23.5f)),
                                    b = voxelPoint(zq::Vec3(24.5f, 23.5f, 23.5f));
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        moveTo(at[0], at[1]);
        press(0);
        const SelectParams& p = UnitSelect::record.selectParams;
        for (int k = 1; k <= 4 * voxels + 8; ++k) {
            pointerTo(at[0] + dx * k / 4.0, at[1] + dy * k / 4.0);
            frames(1);
            if (UnitSelect::record.state == 1 && p.floatBox[0] - p.selBox[0] == voxels) break;
        }
        release(0);
        ASSERT_EQ(UnitSelect::record.state, 1);
        ASSERT_EQ(p.floatBox[0] - p.selBox[0], voxels);
    }
    // Saves with Ctrl+S through the save dialog's answer; returns the path.
    static std::string saveWithCtrlS(const support::TempDir& dir) {
        const std::string path = dir.file("saved.zvr");
        setenv("ZEVRA_DIALOG_ANSWER", path.c_str(), 1);
        key(GLFW_KEY_S, GLFW_MOD_CONTROL);
        unsetenv("ZEVRA_DIALOG_ANSWER");
        return path;
    }
    static std::uint64_t savedLayerHash(const std::string& path) {
        Stage loaded;
        if (!loadDocument(path.c_str(), loaded)) return 0;
        return voxelHash(*(*loaded.currentUnit())->layers.data[0]);
    }
    // Clicks row i of the layer panel with a mouse button.
    static bool clickLayerRow(int i, int button = 0) {
        if (!hoverLayerRow(i)) return false;
        click(button);
        return true;
    }
    // Puts the pointer over a button of the tool settings' bottom row,
    // sweeping up from the child window's bottom edge.
    static bool hoverBottomButton(const char* label) {
        const ImGuiWindow* panel = findWindow("##side2");
        if (!panel) return false;
        const ImGuiID id = ImHashStr(label, 0, panel->ID);
        for (double y = panel->Pos.y + panel->Size.y - 2; y > panel->Pos.y + panel->Size.y - 60; y -= 3)
            for (double x = panel->Pos.x + 10; x < panel->Pos.x + panel->Size.x; x += 12) {
                pointerTo(x, y);
                frames(1);
                if (ImGui::GetCurrentContext()->HoveredId == id) return true;
            }
        return false;
    }
    // The colour shown at a window point.
    static std::array<int, 3> shownColour(double x, double y) {
        int W = 0, H = 0;
        glfwGetFramebufferSize(window().window, &W, &H);
        unsigned char rgba[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(int(x), H - 1 - int(y), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    static int colourDistance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    }
};

}  // namespace

// A lifted block saved with Ctrl+S is put down before the file is written:
// the file holds what was shown, and the block then dragged on and put down
// is not written twice.
TEST_F(UnitFloatingWindowTest, SavingPutsALiftedBlockDownOnce) {
    support::TempDir dir;
    liftCube();
    const int lifted = unitHistory.currentStep;
    const std::string path = saveWithCtrlS(dir);
    EXPECT_FALSE(UnitUtil::previewShown()) << "the block is put down";
    EXPECT_EQ(unitHistory.currentStep, lifted + 1) << "as one step";
    EXPECT_TRUE(layerIsCube(0));
    EXPECT_EQ(savedLayerHash(path), voxelHash(layer())) << "the file holds what was shown";
    dragBlockBy(11);
    key(GLFW_KEY_ENTER);
    EXPECT_EQ(solid(), 16 * 16 * 16) << "nothing duplicated";
    EXPECT_TRUE(layerIsCube(11));
}

// A save that would first make an edit past the document budget (a preview
// put down, a stroke that Ctrl+S ends) refuses that edit as a frame would
// and writes nothing: no saved file is beyond the budget.
TEST_F(UnitFloatingWindowTest, ASaveWritesNothingWhenItsEditPassesTheBudget) {
    const struct {
        const char* name;
        std::function<void()> setUp;  // leaves an edit for the save to finish
        std::function<void()> after;  // once the save has run
    } rows[] = {
        {"a primitive preview",
         [] {
             placePreview(250);
             ASSERT_TRUE(UnitUtil::previewShown());
         },
         [] {}},
        {"a block stroke held",
         [] {
             useTool(UnitToolId::Block);
             const std::array<double, 2> side = voxelPoint(zq::Vec3(23.5f, 23.5f, 23.5f));
             moveTo(side[0], side[1]);
             for (int k = 0; k < 3; ++k) window().handleScroll(0, 1);  // brush 8
             frames(1);
             press(0);
             frames(1);
         },
         [] { release(0); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        freshDocument();
        MainWindow::setFilePath("");  // the save asks for a path, not to overwrite
        support::TempDir dir;
        const int step = unitHistory.currentStep;
        const int64_t limit = DocumentBudget::editedBytes(*stageHistory.current(), &currentUnit());
        row.setUp();
        if (HasFatalFailure()) return;
        DocumentBudget::setLimit(limit);
        const std::string path = saveWithCtrlS(dir);
        row.after();
        frames(2);
        DocumentBudget::setLimit(0);
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing written";
        std::string shown = takePopupText();
        EXPECT_TRUE(isEditRefusal(shown, limit));
        EXPECT_EQ(unitHistory.currentStep, step) << "the edit is refused";
        EXPECT_EQ(unitHistory.newest, step) << "and nothing left to redo";
        EXPECT_TRUE(layerIsCube(0));
        EXPECT_EQ(UnitUtil::previewShown(), std::string(row.name) == "a primitive preview")
            << "what floated floats on";
        ImGui::ClosePopupsOverWindow(nullptr, false);
        frames(2);
    }
}

// "export" in the file menu puts a lifted block down before the window
// takes the unit.
TEST_F(UnitFloatingWindowTest, ExportingPutsALiftedBlockDownOnce) {
    liftCube();
    dragBlockBy(11);
    const int moved = unitHistory.currentStep;
    ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", "file")));
    frames(1);
    ASSERT_NE(ImGui::FindWindowByName("##Menu_00"), nullptr);
    ASSERT_TRUE(clickItem("##Menu_00", itemId("##Menu_00", "export"), true));
    frames(1);
    EXPECT_FALSE(UnitUtil::previewShown());
    EXPECT_EQ(unitHistory.currentStep, moved + 1);
    EXPECT_TRUE(layerIsCube(11));
}

// An "inverse" preview saved with Ctrl+S is confirmed once: the saved file
// and the layer hold one hole, and Enter afterwards adds nothing.
TEST_F(UnitFloatingWindowTest, SavingConfirmsAPrimitivePreviewOnce) {
    support::TempDir dir;
    placePreview(0);
    ASSERT_TRUE(UnitUtil::previewShown());
    UnitPrim::record.params.inverse = true;
    frames(2);
    const int step = unitHistory.currentStep;
    const std::string path = saveWithCtrlS(dir);
    EXPECT_FALSE(UnitUtil::previewShown());
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    EXPECT_EQ(solid(), 16 * 16 * 16 - 2176);
    EXPECT_EQ(savedLayerHash(path), voxelHash(layer()));
    key(GLFW_KEY_ENTER);
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(solid(), 16 * 16 * 16);
}

// A left click on the current layer's row puts the block down and ends it.
TEST_F(UnitFloatingWindowTest, AClickOnTheCurrentLayerRowPutsTheBlockDownOnce) {
    liftCube();
    dragBlockBy(11);
    const int moved = unitHistory.currentStep;
    ASSERT_TRUE(clickLayerRow(0));
    EXPECT_FALSE(UnitUtil::previewShown());
    EXPECT_EQ(unitHistory.currentStep, moved + 1);
    EXPECT_TRUE(layerIsCube(11));
    useTool(UnitToolId::Select);
    moveTo(kCentreX, kCentreY);
    key(GLFW_KEY_ENTER);
    EXPECT_TRUE(layerIsCube(11)) << "nothing floats any more to be put down twice";
}

// A right press on another layer's row (which opens the layer menu there)
// puts the block down first, as a left press does: it stays where it floated.
TEST_F(UnitFloatingWindowTest, ARightPressOnAnotherLayerRowPutsTheBlockDownFirst) {
    addLayerStep(unitHistory, -1);
    currentUnit().layerIndex = 0;
    frames(2);
    liftCube();
    dragBlockBy(11);
    const int moved = unitHistory.currentStep;
    ASSERT_TRUE(clickLayerRow(1, 1));
    EXPECT_EQ(currentUnit().layerIndex, 1);
    EXPECT_FALSE(UnitUtil::previewShown());
    EXPECT_EQ(unitHistory.currentStep, moved + 1) << "put down as one step";
    EXPECT_TRUE(layerIsCube(11, currentUnit().layers.data[0].get())) << "the lifted voxels are kept";
}

// A save whose file dialog or overwrite question is cancelled leaves a
// lifted block floating, and no step is taken.
TEST_F(UnitFloatingWindowTest, ACancelledSaveLeavesTheBlockFloating) {
    support::TempDir dir;
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite question" : "file dialog");
        freshDocument();
        MainWindow::setFilePath(overwrite ? dir.file("old.zvr") : "");
        liftCube();
        dragBlockBy(11);
        const int moved = unitHistory.currentStep;
        support::ScriptedDialog dialog;  // answers "cancelled"
        key(GLFW_KEY_S, GLFW_MOD_CONTROL);
        if (overwrite) {
            const ImGuiWindow* question = findWindow("##message");
            ASSERT_NE(question, nullptr);
            ASSERT_TRUE(clickItem(question->Name, ImHashStr("cancel##message", 0, question->ID), true));
            frames(2);
            EXPECT_EQ(findWindow("##message"), nullptr);
        } else {
            EXPECT_EQ(dialog.requests.size(), 1u);
        }
        EXPECT_TRUE(UnitUtil::previewShown()) << "the block still floats";
        EXPECT_EQ(UnitSelect::record.state, 1);
        EXPECT_EQ(unitHistory.currentStep, moved);
        EXPECT_FALSE(std::filesystem::exists(dir.file("old.zvr")));
        key(GLFW_KEY_ENTER);
        EXPECT_TRUE(layerIsCube(11)) << "and goes down where it floated";
    }
}

// Ctrl+Z with a pasted block drops the paste alone: the edit before it
// stays, and its redo is not touched; a pasted block put down is one step.
TEST_F(UnitFloatingWindowTest, UndoDropsAPastedBlockAlone) {
    useTool(UnitToolId::Select);
    moveTo(kCentreX, kCentreY);
    click(1);
    key(GLFW_KEY_C, GLFW_MOD_CONTROL);
    useTool(UnitToolId::Block);
    moveTo(kCentreX, kCentreY);
    click(0);
    const int step = unitHistory.currentStep;
    const std::uint64_t edited = voxelHash(layer());
    ASSERT_GT(solid(), 16 * 16 * 16);
    useTool(UnitToolId::Select);
    key(GLFW_KEY_V, GLFW_MOD_CONTROL);
    ASSERT_TRUE(UnitUtil::previewShown());
    EXPECT_EQ(unitHistory.currentStep, step);
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_FALSE(UnitUtil::previewShown()) << "the paste is dropped";
    EXPECT_EQ(unitHistory.currentStep, step) << "the history stays";
    EXPECT_EQ(voxelHash(layer()), edited) << "the block tool's edit stays";

    key(GLFW_KEY_V, GLFW_MOD_CONTROL);
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(UnitUtil::previewShown());
    EXPECT_EQ(unitHistory.currentStep, step + 1) << "put down as one step";
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(unitHistory.currentStep, step);
    EXPECT_EQ(voxelHash(layer()), edited);
}

// Asking for the select tool again while its block floats puts it down.
TEST_F(UnitFloatingWindowTest, AskingForTheCurrentToolAgainPutsTheBlockDown) {
    liftCube();
    dragBlockBy(11);
    const int moved = unitHistory.currentStep;
    key(GLFW_KEY_V);
    frames(2);
    EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Select));
    EXPECT_FALSE(UnitUtil::previewShown());
    EXPECT_EQ(unitHistory.currentStep, moved + 1);
    EXPECT_TRUE(layerIsCube(11)) << "kept where it floated";
}

// Ctrl+Z with a lifted block takes the lift back: the block returns where it
// came from, nothing floats, and the lift stays in the redo.
TEST_F(UnitFloatingWindowTest, UndoTakesALiftedBlockBackWhereItCameFrom) {
    const int before = unitHistory.currentStep;
    liftCube();
    dragBlockBy(11);
    ASSERT_EQ(unitHistory.currentStep, before + 1) << "the lift is one step";
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_FALSE(UnitUtil::previewShown());
    EXPECT_EQ(UnitSelect::record.state, -1);
    EXPECT_EQ(unitHistory.currentStep, before);
    EXPECT_EQ(unitHistory.newest, before + 1);
    EXPECT_TRUE(layerIsCube(0)) << "not duplicated, not lost";
    key(GLFW_KEY_Y, GLFW_MOD_CONTROL);
    EXPECT_EQ(solid(), 0) << "the redo is the lift's cut";
}

// Ctrl+Z with the current layer hidden: a lifted block goes back where it
// came from with the step it floats over, and a pasted block is dropped
// alone, so nothing is left to be put down once the layer is shown again. A
// primitive preview hears Ctrl+Z as a key, while the layer is shown after
// the step (the undo may show it again) and is dropped; over a layer the
// undo leaves hidden it stays, built again over the layer brought back, and
// Enter puts that down.
TEST_F(UnitFloatingWindowTest, UndoDropsWhatFloatsWhateverTheLayerPanelShows) {
    const auto hideCurrentLayer = [] {
        ASSERT_TRUE(hoverLayerIcon(currentUnit().layerIndex));
        click(0);
        ASSERT_FALSE(currentUnit().isLayerVisible(currentUnit().layerIndex));
    };
    const auto placeShape = [] {
        placePreview(200);
        ASSERT_TRUE(UnitUtil::previewShown());
    };
    const struct {
        const char* name;
        std::function<void()> setUp;  // leaves something floating
        int stepsBack;                // how far the undo takes the history
        bool previewStays;            // the preview outlives the undo
    } rows[] = {
        {"a lifted block, the layer hidden",
         [&] {
             liftCube();
             dragBlockBy(11);
             hideCurrentLayer();
         },
         1, false},
        {"a pasted block, the layer hidden",
         [&] {
             useTool(UnitToolId::Select);
             moveTo(kCentreX, kCentreY);
             click(1);
             key(GLFW_KEY_C, GLFW_MOD_CONTROL);
             key(GLFW_KEY_V, GLFW_MOD_CONTROL);
             ASSERT_TRUE(UnitUtil::previewShown());
             hideCurrentLayer();
         },
         0, false},
        {"a primitive preview, the layer hidden",
         [&] {
             useTool(UnitToolId::Block);
             moveTo(kCentreX, kCentreY);
             click(0);
             placeShape();
             hideCurrentLayer();
         },
         1, false},
        {"a primitive preview, the layer hidden by the undo",
         [&] {
             hideCurrentLayer();
             ASSERT_TRUE(addLayerStep(unitHistory, -1));
             frames(2);
             ASSERT_EQ(currentUnit().layerIndex, 1);
             placeShape();
         },
         1, false},
        {"a primitive preview, the layer left hidden by the undo",
         [&] {
             // A step made while the layer is hidden: undone, it hides it again.
             hideCurrentLayer();
             ASSERT_TRUE(editStep(unitHistory, [](UnitStep& step) {
                 step.unit().palette.data[3].r = 0.5f;
                 return true;
             }));
             ASSERT_TRUE(hoverLayerIcon(currentUnit().layerIndex));
             click(0);
             placeShape();
             hideCurrentLayer();
         },
         1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        freshDocument();
        const int start = unitHistory.currentStep;
        row.setUp();
        if (HasFatalFailure()) return;
        const int step = unitHistory.currentStep;
        key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
        EXPECT_EQ(UnitUtil::previewShown(), row.previewStays);
        EXPECT_EQ(unitHistory.currentStep, std::max(start, step - row.stepsBack));
        EXPECT_TRUE(layerIsCube(0)) << "the cube as it was, once";
        if (!currentUnit().isLayerVisible(currentUnit().layerIndex)) {
            ASSERT_TRUE(hoverLayerIcon(currentUnit().layerIndex));
            click(0);
        }
        const int now = unitHistory.currentStep;
        if (row.previewStays) {
            ASSERT_TRUE(floatingLayer);
            const std::uint64_t floating = voxelHash(*floatingLayer);
            EXPECT_GT(support::solidVoxels(*floatingLayer), 16 * 16 * 16)
                << "the shape beside the cube the undo brought back";
            key(GLFW_KEY_ENTER);
            EXPECT_EQ(unitHistory.currentStep, now + 1) << "Enter puts the preview down";
            EXPECT_EQ(voxelHash(layer()), floating);
            continue;
        }
        const std::uint64_t shown = voxelHash(layer());
        key(GLFW_KEY_ENTER);
        EXPECT_EQ(unitHistory.currentStep, now) << "Enter put something down";
        EXPECT_EQ(voxelHash(layer()), shown);
    }
}

// The mode bar's "stage" puts the block down before the unit goes to the stage.
TEST_F(UnitFloatingWindowTest, TheModeSwitchTakesTheLiftedBlockAlong) {
    liftCube();
    dragBlockBy(5);
    ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", "stage")));
    frames(2);
    ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(1));
    const Unit& staged = **stageHistory.current()->currentUnit();
    EXPECT_EQ(support::solidVoxels(*staged.layers.data[0]), 16 * 16 * 16);
    ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", "unit")));
    frames(2);
    ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(0));
    EXPECT_TRUE(layerIsCube(5));
}

// Importing a dropped project file puts the block down before the edited
// unit is copied into the stage.
TEST_F(UnitFloatingWindowTest, AnImportTakesTheLiftedBlockAlong) {
    support::TempDir dir;
    const std::string other = dir.file("other.zvr");
    {
        Stage s;
        ASSERT_NE(saveDocument(other.c_str(), s), nullptr);
    }
    liftCube();
    const char* paths[1] = {other.c_str()};
    window().handleDrop(1, paths);
    frames(3);
    ASSERT_TRUE(clickItem("drag and drop", itemId("drag and drop", "ok##message"), true));
    frames(3);
    ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(1));
    const Stage& s = *stageHistory.current();
    ASSERT_EQ(s.units.count(), 2);
    EXPECT_EQ(support::solidVoxels(*s.units.data[0]->layers.data[0]), 16 * 16 * 16);
    CoreData::shell.pendingController = controllerOfMode(0);
    frames(2);
}

// A primitive preview whose put-down would pass the budget, against the
// actions that put it down before they act: the layer panel's "+" (two
// steps in one click), the mode bar's "stage" and an import dropped on the
// window. The put-down is refused in that click, the action does not go on,
// the preview floats on over the voxels it was made on, and the stage's
// copy of the unit does not change; within the budget Enter then puts it
// down.
TEST_F(UnitFloatingWindowTest, APutDownPastTheBudgetStopsTheActionThatAskedForIt) {
    support::TempDir dir;
    const std::string other = dir.file("other.zvr");
    {
        Stage s;
        ASSERT_NE(saveDocument(other.c_str(), s), nullptr);
    }
    const struct {
        const char* name;
        std::function<void()> act;
    } rows[] = {
        {"the layer panel's +",
         [] {
             const ImGuiWindow* header = findWindow("##side_layer");
             ASSERT_TRUE(header);
             ASSERT_TRUE(hoverItem("##side_layer", ImHashStr("+##LayerEdit", 0, header->ID), 1, 4, 4));
             click(0);
         }},
        {"the mode bar", [] { ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", "stage"))); }},
        {"a dropped import",
         [&other] {
             const char* paths[1] = {other.c_str()};
             window().handleDrop(1, paths);
             frames(3);
             ASSERT_TRUE(clickItem("drag and drop", itemId("drag and drop", "ok##message"), true));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        freshDocument();
        placePreview(250);
        ASSERT_TRUE(UnitUtil::previewShown());
        const std::uint64_t shown = voxelHash(*floatingLayer);
        const auto stagedHash = [] { return voxelHash(*(*stageHistory.current()->currentUnit())->layers.data[0]); };
        const std::uint64_t staged = stagedHash();
        const int step = unitHistory.currentStep, layers = currentUnit().layerCount();
        const int64_t limit = DocumentBudget::editedBytes(*stageHistory.current(), &currentUnit());
        DocumentBudget::setLimit(limit);
        row.act();
        if (HasFatalFailure()) return;
        frames(3);
        EXPECT_TRUE(isEditRefusal(takePopupText(), limit));
        EXPECT_EQ(CoreData::shell.currentController, controllerOfMode(0)) << "still in unit mode";
        EXPECT_EQ(currentUnit().layerCount(), layers);
        EXPECT_EQ(unitHistory.currentStep, step);
        EXPECT_EQ(stageHistory.current()->units.count(), 1) << "nothing imported";
        EXPECT_TRUE(layerIsCube(0));
        EXPECT_EQ(stagedHash(), staged) << "the stage's copy of the unit is as it was";
        ASSERT_TRUE(UnitUtil::previewShown()) << "the preview floats on";
        EXPECT_EQ(voxelHash(*floatingLayer), shown) << "over the voxels it was made on";
        EXPECT_LE(DocumentBudget::stageBytes(*stageHistory.current()), limit);
        ImGui::ClosePopupsOverWindow(nullptr, false);
        frames(2);
        DocumentBudget::setLimit(0);
        moveTo(kCentreX + 250, kCentreY);
        key(GLFW_KEY_ENTER);
        EXPECT_FALSE(UnitUtil::previewShown());
        EXPECT_EQ(unitHistory.currentStep, step + 1) << "within the budget it goes down";
    }
}

// Redo under a preview or a floating paste: the preview is rebuilt on the
// redone layer, so putting it down keeps the redone edit.
TEST_F(UnitFloatingWindowTest, RedoUnderAPreviewKeepsTheRedoneEdit) {
    struct Case {
        const char* name;
        std::function<void()> raise;  // brings up a preview or a floating block
    } cases[] = {
        {"primitive preview",
         [] {
             placePreview(30);
         }},
        {"pasted block",
         [] {
             useTool(UnitToolId::Select);
             moveTo(kCentreX, kCentreY);
             click(1);
             key(GLFW_KEY_C, GLFW_MOD_CONTROL);
             key(GLFW_KEY_V, GLFW_MOD_CONTROL);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshDocument();
        // A block edit beside the cube, undone: the redo holds it.
        useTool(UnitToolId::Block);
        const std::array<double, 2> side = voxelPoint(zq::Vec3(23.5f, 23.5f, 23.5f));
        moveTo(side[0], side[1]);
        for (int k = 0; k < 3; ++k) window().handleScroll(0, 1);  // brush 8
        frames(1);
        click(0);
        std::vector<char> edited(size_t(layer().voxelCount()));
        for (size_t i = 0; i < edited.size(); ++i) edited[i] = layer().state.data[i] >= 1;
        const int grown = solid();
        ASSERT_GT(grown, 16 * 16 * 16);
        key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
        ASSERT_EQ(solid(), 16 * 16 * 16);
        c.raise();
        ASSERT_TRUE(UnitUtil::previewShown());
        key(GLFW_KEY_Y, GLFW_MOD_CONTROL);
        ASSERT_EQ(unitHistory.currentStep, unitHistory.newest) << "redone";
        key(GLFW_KEY_ENTER);
        EXPECT_FALSE(UnitUtil::previewShown());
        int lost = 0;
        for (size_t i = 0; i < edited.size(); ++i) lost += edited[i] && layer().state.data[i] < 1;
        EXPECT_EQ(lost, 0) << "the redone edit is still in the layer";
    }
}

// A tap on "cancel" (press and release in one poll) drops the preview in the
// frame of the tap, and the view shows it gone without the pointer moving.
TEST_F(UnitFloatingWindowTest, ATapOnCancelDropsThePreviewAndTheViewFollows) {
    useTool(UnitToolId::Prim);
    currentUnit().colorIndex = 5;
    const double cx = kCentreX + 250, cy = kCentreY;  // the sphere beside the cube
    moveTo(cx, cy);
    click(0);
    ASSERT_TRUE(UnitUtil::previewShown());
    const IntBox box = UnitPrim::record.params.box;
    const std::array<double, 2> q =
        voxelPoint(zq::Vec3(box[0] + (box[3] - 1) * 0.5f, box[1] + (box[4] - 1) * 0.5f, box[2] + (box[5] - 1) * 0.5f));
    // The pointer stays away from the sample point: the tool draws a cross at the pointer.
    UnitPrim::dropPreview();
    moveTo(q[0] + 30, q[1] + 30);
    moveTo(q[0] + 31, q[1] + 30);
    const std::array<int, 3> without = shownColour(q[0], q[1]);
    moveTo(cx, cy);
    click(0);
    ASSERT_EQ(UnitPrim::record.params.box, box);
    moveTo(q[0] + 30, q[1] + 30);
    ASSERT_GT(colourDistance(shownColour(q[0], q[1]), without), 30) << "the sphere is shown";
    ASSERT_TRUE(hoverBottomButton("cancel"));
    window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    frames(1);
    EXPECT_FALSE(UnitUtil::previewShown()) << "the button acts on the press";
    frames(3);
    EXPECT_LT(colourDistance(shownColour(q[0], q[1]), without), 6) << "the view no longer shows the preview";
}

// The primitive's hover cross is not drawn while the GUI has the mouse (here:
// a modal pop-up is open).
TEST_F(UnitFloatingWindowTest, TheHoverCrossHidesWhileTheGuiHasTheMouse) {
    useTool(UnitToolId::Prim);
    // Points on the cube.
    std::vector<std::array<double, 2>> onCube;
    for (const double dx : {-120.0, -80.0, 80.0, 120.0})
        for (const double dy : {-80.0, 80.0}) {
            moveTo(kCentreX + dx, kCentreY + dy);
            if (UnitData::pickState.hover.kind == 1) onCube.push_back({kCentreX + dx, kCentreY + dy});
        }
    ASSERT_FALSE(onCube.empty());
    // The cross is drawn in (100, 100, 200): its right arm, 3 pixels right of
    // the pointer, is much bluer than the face 4 pixels below the arm.
    const auto crossShown = [](const std::array<double, 2>& p) {
        moveTo(p[0] - 1, p[1]);
        moveTo(p[0], p[1]);
        const std::array<int, 3> arm = shownColour(p[0] + 3, p[1]), face = shownColour(p[0] + 3, p[1] + 4);
        return (arm[2] - arm[0]) - (face[2] - face[0]) > 30;
    };
    ASSERT_TRUE(crossShown(onCube[0])) << "the cross is drawn";
    Popup* p = Popup::alloc();
    ASSERT_NE(p, nullptr);
    Popup::openMessage(p, "##message", "hold on", nullptr, [] {}, nullptr);
    frames(3);
    const ImGuiWindow* box = findWindow("##message");
    ASSERT_NE(box, nullptr);
    bool tried = false;
    for (const auto& q : onCube) {
        if (q[0] + 20 >= box->Pos.x && q[0] - 20 <= box->Pos.x + box->Size.x && q[1] + 20 >= box->Pos.y &&
            q[1] - 20 <= box->Pos.y + box->Size.y)
            continue;
        tried = true;
        EXPECT_FALSE(crossShown(q));
        EXPECT_TRUE(ImGui::GetIO().WantCaptureMouse);
    }
    EXPECT_TRUE(tried) << "a point on the cube beside the pop-up";
}

// A mirror toggle of the option window acts on its press, drawn after the
// tool's panel: what floats (a primitive preview, a lifted block) shows its
// mirror image, or loses it, at the end of that very frame, so the view and
// what Enter puts down never hold the image of the flags before.
TEST_F(UnitFloatingWindowTest, AMirrorToggleRebuildsWhatFloatsInItsFrame) {
    struct Case {
        const char* name;
        std::function<void()> raise;     // a floating layer off the X mirror plane
        std::function<IntBox()> region;  // the box the tool writes
    } cases[] = {
        {"primitive preview",
         [] {
             placePreview(250);
         },
         [] { return UnitPrim::record.params.box; }},
        {"lifted block",
         [] {
             liftCube();
             dragBlockBy(11);
         },
         [] { return UnitSelect::record.selectParams.floatBox; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshDocument();
        ASSERT_EQ(CoreData::shell.unitOptions.mirror, 0);
        c.raise();
        ASSERT_TRUE(floatingLayer);
        const IntBox box = c.region();
        // The box's middle voxel and its image across the X mirror plane.
        const int p[3] = {box[0] + box[3] / 2, box[1] + box[4] / 2, box[2] + box[5] / 2};
        const int image = floatingLayer->index(floatingLayer->size[0] - 1 - p[0], p[1], p[2]);
        const auto solidAt = [](const Model& m, int i) { return m.state.data[i] >= 1; };
        ASSERT_TRUE(solidAt(*floatingLayer, floatingLayer->index(p[0], p[1], p[2])));
        ASSERT_FALSE(solidAt(*floatingLayer, image));
        ASSERT_FALSE(solidAt(layer(), image));

        ASSERT_TRUE(hoverOptionButton("OptionTabs", "X", 40));
        for (const bool on : {true, false}) {
            press(0);
            ASSERT_EQ(CoreData::shell.unitOptions.mirror, on ? 1 : 0) << "the toggle acts on its press";
            ASSERT_TRUE(floatingLayer);
            EXPECT_EQ(solidAt(*floatingLayer, image), on) << "the image follows the toggle in the frame of its press";
            if (on) release(0);
        }
        // Enter before the next frame puts down what that frame showed. The
        // button is let go first: a key that comes while ImGui holds the
        // button's item is ImGui's.
        support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
        keyStroke(GLFW_KEY_ENTER, 0);
        frames(2);
        EXPECT_FALSE(UnitUtil::previewShown());
        EXPECT_FALSE(solidAt(layer(), image)) << "put down as shown";
        EXPECT_TRUE(solidAt(layer(), layer().index(p[0], p[1], p[2])));
        ImGui::SetWindowCollapsed("option", true);
        frames(2);
    }
}

// Quick typing into the primitive panel's size field: the shell hands the
// characters to the panel a frame at a time, so the last one is taken in a
// frame with no input event of its own. The view follows it all the same,
// as the frame loop runs it (frames left out once nothing changes).
TEST_F(UnitFloatingWindowTest, TypedPanelNumbersReachTheViewWithoutAnotherEvent) {
    placePreview(250);
    ASSERT_TRUE(UnitUtil::previewShown());
    const ImGuiWindow* panel = findWindow("##side2");
    ASSERT_NE(panel, nullptr);
    // The size fields stand 107 pixels in, X first: the first item down that column.
    const std::vector<ItemSpot> fields = column("##side2", 125, 2);
    ASSERT_FALSE(fields.empty());
    const ItemSpot field = fields[0];
    moveTo(field.x, field.y, 1);
    doubleClick();  // selects the number
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    const IntBox before = UnitPrim::record.params.box;
    auto viewPixels = [] {
        const zq::FrameBuffer& f = UnitMain::viewPicture();
        std::vector<unsigned char> rgba(size_t(4) * f.width * f.height);
        GLint bound = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, f.fbo);
        glReadPixels(0, 0, f.width, f.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(bound));
        return rgba;
    };
    // The same key twice: the second press waits for the next frame.
    typeText("33");
    runUntilQuiet(200);
    ASSERT_NE(UnitPrim::record.params.box, before) << "the field took the number";
    const std::vector<unsigned char> shown = viewPixels();
    CoreData::shell.unitViewRedraw = true;
    frames(1);
    EXPECT_TRUE(viewPixels() == shown) << "the view showed the preview of the last number typed";
    letGo();
}


// A floating block whose put-down the budget refuses floats on: Enter and
// Ctrl+C say so and do nothing else. The block, its place, the clipboard and
// the steps stay, for a block lifted where it lay and one moved away; within
// the budget Enter then puts it down.
TEST_F(UnitFloatingWindowTest, ARefusedPutDownLeavesTheBlockFloating) {
    const struct {
        const char* name;
        int key, mods, moved;
    } rows[] = {
        {"Enter", GLFW_KEY_ENTER, 0, 0},
        {"Ctrl+C", GLFW_KEY_C, GLFW_MOD_CONTROL, 0},
        {"Enter on a moved block", GLFW_KEY_ENTER, 0, 3},
        {"Ctrl+C on a moved block", GLFW_KEY_C, GLFW_MOD_CONTROL, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        freshDocument();
        liftCube();
        if (row.moved) {
            ASSERT_NO_FATAL_FAILURE(dragBlockBy(row.moved));
        }
        ASSERT_TRUE(floatingLayer);
        const std::uint64_t shown = voxelHash(*floatingLayer);
        const IntBox box = UnitSelect::record.selectParams.floatBox;
        const std::shared_ptr<Model> clipboard = UnitSelect::record.clipboard;
        const int step = unitHistory.currentStep, newest = unitHistory.newest;
        // The lift left the cube's place empty: putting the block down raises the estimate.
        const int64_t limit = DocumentBudget::editedBytes(*stageHistory.current(), &currentUnit());
        DocumentBudget::setLimit(limit);
        key(row.key, row.mods);
        frames(2);
        DocumentBudget::setLimit(0);
        EXPECT_TRUE(isEditRefusal(takePopupText(), limit));
        ASSERT_TRUE(floatingLayer) << "the block floats on";
        EXPECT_EQ(voxelHash(*floatingLayer), shown);
        EXPECT_EQ(UnitSelect::record.state, 1);
        EXPECT_EQ(UnitSelect::record.selectParams.floatBox, box);
        EXPECT_EQ(UnitSelect::record.clipboard, clipboard) << "nothing copied";
        EXPECT_EQ(unitHistory.currentStep, step);
        EXPECT_EQ(unitHistory.newest, newest);
        EXPECT_EQ(solid(), 0);
        ImGui::ClosePopupsOverWindow(nullptr, false);
        frames(2);
        key(GLFW_KEY_ENTER);
        EXPECT_FALSE(floatingLayer);
        EXPECT_TRUE(layerIsCube(row.moved)) << "within the budget it goes down";
    }
}

// A "replace" drop whose file does not open (not a project, or a project
// past the budget) changes nothing: the pasted block floats on, the
// clipboard and the select tool stay, as does the document.
TEST_F(UnitFloatingWindowTest, AFailedReplaceDropKeepsWhatFloats) {
    support::TempDir dir;
    const std::string junk = dir.file("junk.zvr");
    {
        std::FILE* f = std::fopen(junk.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a project", f);
        std::fclose(f);
    }
    const std::string big = dir.file("big.zvr");
    {
        Stage s;
        ASSERT_NE(saveDocument(big.c_str(), s), nullptr);
    }
    const struct {
        const char* name;
        const std::string& path;
        int64_t limit;  // 0: the machine's
    } rows[] = {{"not a project", junk, 0}, {"a project past the budget", big, 4096}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        freshDocument();
        useTool(UnitToolId::Select);
        moveTo(kCentreX, kCentreY);
        click(1);
        key(GLFW_KEY_C, GLFW_MOD_CONTROL);
        key(GLFW_KEY_V, GLFW_MOD_CONTROL);
        ASSERT_NO_FATAL_FAILURE(dragBlockBy(2));
        ASSERT_TRUE(floatingLayer);
        const std::uint64_t shown = voxelHash(*floatingLayer);
        const std::shared_ptr<Model> clipboard = UnitSelect::record.clipboard;
        ASSERT_TRUE(clipboard);
        const std::uint64_t copied = voxelHash(*clipboard);
        const int step = unitHistory.currentStep;
        const Unit* edited = &currentUnit();
        const char* paths[1] = {row.path.c_str()};
        window().handleDrop(1, paths);
        frames(3);
        // The radio buttons stand 50 pixels in.
        ASSERT_TRUE(hoverItem("drag and drop", itemId("drag and drop", " replace ##dragZVR"), 56, 1e4f, 3));
        click(0);
        ASSERT_EQ(CoreData::shell.dropChoice, 1);
        DocumentBudget::setLimit(row.limit);
        ASSERT_TRUE(clickItem("drag and drop", itemId("drag and drop", "ok##message"), true));
        frames(3);
        DocumentBudget::setLimit(0);
        EXPECT_EQ(takePopupText().rfind("load error", 0), 0u);
        EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Select)) << "the tool stays";
        ASSERT_TRUE(floatingLayer) << "the block floats on";
        EXPECT_EQ(voxelHash(*floatingLayer), shown);
        EXPECT_EQ(UnitSelect::record.state, 1);
        EXPECT_EQ(UnitSelect::record.clipboard, clipboard);
        EXPECT_EQ(voxelHash(*clipboard), copied);
        EXPECT_EQ(&currentUnit(), edited) << "the document stays";
        EXPECT_EQ(unitHistory.currentStep, step);
        ImGui::ClosePopupsOverWindow(nullptr, false);
        frames(2);
    }
}

