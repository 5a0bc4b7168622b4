// Unit mode in the real main window under Xvfb: scripted clicks on the
// default cube add and erase brush cubes, undo and redo keys, hotkeys, the
// layer panel's "+", dropped paths and saving with a floating layer.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/EditorTools.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"
#include "app/ViewGesture.h"
#include "app/ViewGesture.h"
#include "document/ProjectFile.h"
#include "support/EditorWindow.h"
#include "support/TempDir.h"
#include "support/ToolDriver.h"
#include "unit/UnitData.h"
#include "unit/UnitMain.h"
#include "unit/VoxelEdit.h"

namespace {

// The centre of the view: the middle of the framed default cube.
constexpr double kCentreX = 217 + 928 / 2.0, kCentreY = 5 + 750 / 2.0;

// These tests feed the main window's own handlers and then run frames, since part of the work
// happens in the handler and part in the next frame. The document, the tool and the gesture are
// shared globals, so a test starts with freshDocument().
class UnitMainTest : public support::EditorWindowTest {
protected:
    // Counts the current layer only, which is enough while a test works on the one layer of the
    // fresh document.
    static int solid() { return support::solidVoxels(*currentUnit().currentLayer()); }
    // The block tool pressing the left button on the cube's front face.
    static void pressOnTheCube() {
        key(GLFW_KEY_A);
        moveTo(kCentreX, kCentreY);
        // The button stays down when this helper returns. The caller has to send the release, or
        // the stroke goes on.
        MainWindow::instance().handleMouseButton(0, GLFW_PRESS, 0);
        frames(1);
    }
};

bool popupOpen(const char* id) {
    // The id is checked for null before it becomes a std::string, because building one from a null
    // pointer is undefined.
    for (int i = 0; i < 10; ++i)
        if (Popup::at(i)->body && Popup::at(i)->id && std::string(Popup::at(i)->id) == id) return true;
    return false;
}

}  // namespace

TEST_F(UnitMainTest, ClicksAddAndEraseBrushCubesAndUndoRedoFollow) {
    freshDocument();
    ASSERT_EQ(solid(), 16 * 16 * 16);
    key(GLFW_KEY_A);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Block));
    // The point is (681, 380): 217 + 464 across and 5 + 375 down.
    moveTo(kCentreX, kCentreY);
    ASSERT_EQ(UnitData::pickState.hover.kind, 1) << "the cursor is over the cube";
    // The step is compared with its value before the click, so the test does not depend on where
    // the history starts.
    const int step = unitHistory.currentStep;
    click(0);
    // A brush of size 2 writes 2 x 2 x 2 = 8 voxels, so the count goes from 4096 to 4104.
    EXPECT_EQ(solid(), 16 * 16 * 16 + 8) << "the brush cube of size 2 on the face";
    EXPECT_EQ(unitHistory.currentStep, step + 1);

    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(solid(), 16 * 16 * 16);
    key(GLFW_KEY_Y, GLFW_MOD_CONTROL);
    EXPECT_EQ(solid(), 16 * 16 * 16 + 8);

    moveTo(kCentreX + 1, kCentreY);  // a fresh pick against the cube as it is now
    click(1);
    EXPECT_EQ(solid(), 16 * 16 * 16) << "the right click erased the added cube";
}

TEST_F(UnitMainTest, HistoryKeysWaitWhileAStrokeIsHeld) {
    freshDocument();
    pressOnTheCube();
    MainWindow& w = MainWindow::instance();
    EXPECT_EQ(solid(), 16 * 16 * 16 + 8) << "the press wrote its cube";
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(solid(), 16 * 16 * 16 + 8) << "no undo during the stroke";
    w.handleMouseButton(0, GLFW_RELEASE, 0);
    // The stroke has to be over before the history keys work again, hence the frames between the
    // release and Ctrl+Z.
    frames(2);
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(solid(), 16 * 16 * 16);
}

TEST_F(UnitMainTest, AReleaseTheViewNeverSeesEndsTheStroke) {
    freshDocument();
    pressOnTheCube();
    MainWindow& w = MainWindow::instance();
    ASSERT_TRUE(UnitData::pickState.press.valid);
    // The release lands on the side panel, whose GUI layer takes it.
    moveTo(100, 300);
    w.handleMouseButton(0, GLFW_RELEASE, 0);
    frames(2);
    EXPECT_FALSE(UnitData::pickState.press.valid);
    EXPECT_EQ(ViewGesture::pressedButton(), -1);
    // Sixty pixels would be ample for a drag if the old press were still recorded.
    moveTo(kCentreX + 60, kCentreY);
    EXPECT_EQ(ViewGesture::dragButton(), -1) << "no drag grows from the old press";
}

TEST_F(UnitMainTest, TheBrushSizeDecidesADragWhateverTheOrderOfEventsAndFrames) {
    freshDocument();
    key(GLFW_KEY_A);
    moveTo(kCentreX, kCentreY);
    MainWindow& w = MainWindow::instance();
    // One scroll step takes the brush from size 2 to 4.
    w.handleScroll(0, 1);
    frames(1);
    ASSERT_EQ(UnitData::unitEdit.brushSize, 4);
    ASSERT_EQ(UnitData::pickState.hover.kind, 1) << "the cursor is over the cube";
    w.handleMouseButton(0, GLFW_PRESS, 0);
    // Counted with no frame in between, which shows that the press handler itself writes the cube,
    // here 4 x 4 x 4 = 64 voxels.
    const int afterPress = solid();
    ASSERT_EQ(afterPress, 16 * 16 * 16 + 64) << "the press wrote its brush cube";
    // No frame comes before the release: the point under the pointer has
    // moved one unit (less than half the brush) into the next brush cell.
    UnitPick moved = UnitData::pickState.press;
    // The two measures disagree on purpose. The point moves 1, below the drag limit of half the
    // brush (2), while the cells move 4, a whole brush cell. A release that looked at the cells
    // alone would write a second cube.
    moved.viewPoint.x += 1;
    moved.hitCell.x += 4;
    moved.emptyCell.x += 4;
    // Set by hand after the press, with no frame before the release, so that no new pick can
    // replace it.
    UnitData::pickState.hover = moved;
    w.handleMouseButton(0, GLFW_RELEASE, 0);
    EXPECT_EQ(solid(), afterPress) << "no drag: the release wrote no second cube";
    frames(2);
}

TEST_F(UnitMainTest, PickBuffersKeepThePressedSceneDuringADrag) {
    freshDocument();
    moveTo(kCentreX, kCentreY);
    EXPECT_FALSE(CoreData::shell.pickRedraw) << "rendered once the pointer came to rest";
    moveTo(kCentreX + 20, kCentreY);
    EXPECT_FALSE(CoreData::shell.pickRedraw) << "a cursor move without a button asks for no render";
    EXPECT_TRUE(UnitData::pickState.hover.valid) << "but the hover pick follows the cursor";
    // An orbit with the View tool: the buffers keep the view of the press.
    const ViewPose atPress = UnitData::pickState.view;
    MainWindow& w = MainWindow::instance();
    w.handleMouseButton(0, GLFW_PRESS, 0);
    // Ten moves of 5 pixels with a frame after each give the camera 50 pixels of orbit in small
    // steps, as a real drag would.
    for (int i = 1; i <= 10; ++i) {
        w.handleCursor(kCentreX + 20 + 5 * i, kCentreY);
        frames(1);
    }
    EXPECT_FALSE(zq::cmpQuat(CoreData::shell.view.rot, atPress.rot, 1e-6)) << "the camera turned";
    // The buffers belong to the pressed view. If they followed the camera, the pose compared here
    // would have turned with it.
    EXPECT_TRUE(zq::cmpQuat(UnitData::pickState.view.rot, atPress.rot, 1e-9));
    w.handleMouseButton(0, GLFW_RELEASE, 0);
    frames(2);
    EXPECT_TRUE(zq::cmpQuat(UnitData::pickState.view.rot, CoreData::shell.view.rot, 1e-9))
        << "rendered after the release";
}

// A button held still in the view draws the view's picture no more: what a
// gesture changes comes with its events (the press that wrote a cube, a move
// that drags a row).
TEST_F(UnitMainTest, AButtonHeldStillDrawsTheViewNoMore) {
    freshDocument();
    // viewDraws is a running count, so only the difference from a noted value means anything.
    long drawn = UnitMain::viewDraws;
    pressOnTheCube();
    EXPECT_GT(UnitMain::viewDraws, drawn) << "the press wrote a cube";
    // Two frames let the redraw caused by the press finish before the count is noted again;
    // otherwise it would be taken for a redraw of the still button.
    frames(2);
    drawn = UnitMain::viewDraws;
    frames(10);
    EXPECT_EQ(UnitMain::viewDraws, drawn) << "held still";
    moveTo(kCentreX + 40, kCentreY);
    EXPECT_GT(UnitMain::viewDraws, drawn) << "the drag moved";
    MainWindow::instance().handleMouseButton(0, GLFW_RELEASE, 0);
    frames(2);
    EXPECT_GT(solid(), 16 * 16 * 16 + 8) << "the drag wrote its row";
}

TEST_F(UnitMainTest, HotkeysSwitchTools) {
    freshDocument();
    struct Case {
        int key, mods;
        UnitToolId tool;
    };
    // The last case leaves Block current. The check of Ctrl+D after the loop relies on that: D
    // with Shift selects Prim, so a change of tool would be noticed.
    const Case cases[] = {{GLFW_KEY_S, 0, UnitToolId::Cut},  {GLFW_KEY_D, GLFW_MOD_SHIFT, UnitToolId::Prim},
                          {GLFW_KEY_Z, 0, UnitToolId::Pen},  {GLFW_KEY_X, GLFW_MOD_ALT, UnitToolId::Draw},
                          {GLFW_KEY_C, 0, UnitToolId::Fill}, {GLFW_KEY_V, 0, UnitToolId::Select},
                          {GLFW_KEY_F, 0, UnitToolId::View}, {GLFW_KEY_A, 0, UnitToolId::Block}};
    for (const Case& c : cases) {
        key(c.key, c.mods);
        EXPECT_EQ(CoreData::shell.currentTool, unitTool(c.tool)) << c.key;
    }
    key(GLFW_KEY_D, GLFW_MOD_CONTROL);
    EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Block)) << "Ctrl+D is no hotkey";
}

TEST_F(UnitMainTest, PlusAddsALayer) {
    freshDocument();
    ImGuiWindow* child = nullptr;
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(win->Name, "##side_layer") && !std::strstr(win->Name, "LayerGroup")) child = win;
    ASSERT_NE(child, nullptr);
    // Dear ImGui makes an item's id by hashing its full label, the part after ## included, with
    // the window's id as seed. The same hash here recognises the button without knowing its
    // position.
    const ImGuiID plus = ImHashStr("+##LayerEdit", 0, child->ID);
    bool found = false;
    // Tries a grid of points over the top 50 by 120 pixels, 4 apart down and 6 apart across, until
    // the button reports itself hovered.
    for (float y = child->Pos.y; y < child->Pos.y + 50 && !found; y += 4)
        for (float x = child->Pos.x; x < child->Pos.x + 120 && !found; x += 6) {
            glfwSetCursorPos(MainWindow::instance().window, x, y);
            frames(1);
            // Dear ImGui moves the hovered id into this field when a frame begins, so the answer
            // belongs to the frame before.
            found = ImGui::GetCurrentContext()->HoveredIdPreviousFrame == plus;
        }
    ASSERT_TRUE(found) << "the \"+\" button";
    frames(1);
    MainWindow::instance().handleMouseButton(0, GLFW_PRESS, 0);
    // The button needs a frame in which it is down and a later one in which it is up; press and
    // release without a frame between them might not count as a click.
    frames(1);
    MainWindow::instance().handleMouseButton(0, GLFW_RELEASE, 0);
    frames(2);
    EXPECT_EQ(currentUnit().layerCount(), 2);
    EXPECT_EQ(currentUnit().layerIndex, 1) << "the new layer is current";
    EXPECT_EQ(currentUnit().layers.data[1]->name, "layer 02");
}

TEST_F(UnitMainTest, DropsOpenThePopUpOrAreRefused) {
    freshDocument();
    support::TempDir dir;
    const std::string project = dir.file("dropped.zvr");
    ASSERT_TRUE(saveDocument(project.c_str(), *stageHistory.current()));
    MainWindow& w = MainWindow::instance();
    // 5 + 600 + 4 = 609 characters, too long for the drop path.
    const std::string tooLong = "/tmp/" + std::string(600, 'a') + ".zvr";
    const char* longPaths[] = {tooLong.c_str()};
    w.handleDrop(1, longPaths);
    frames(2);
    EXPECT_FALSE(popupOpen("drag and drop")) << "a path that does not fit is refused";
    EXPECT_TRUE(popupOpen("error"));
    frames(1);
    // The pop-up exists twice, as a record of the application and on Dear ImGui's own stack. Both
    // are cleared so that the second drop starts without an open pop-up.
    for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
    ImGui::ClosePopupsOverWindow(nullptr, false);
    frames(2);

    const char* paths[] = {project.c_str()};
    w.handleDrop(1, paths);
    frames(2);
    EXPECT_TRUE(popupOpen("drag and drop"));
    EXPECT_STREQ(CoreData::shell.dropPath, project.c_str());
    for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
    ImGui::ClosePopupsOverWindow(nullptr, false);
    frames(2);
}

TEST_F(UnitMainTest, SavingPutsAFloatingLayerDown) {
    freshDocument();
    support::TempDir dir;
    const std::string path = dir.file("floating.zvr");
    // Answers the save dialog with this path, so that Ctrl+S completes without anyone at the
    // screen. It is unset right after the key, before another dialog could take the same answer.
    setenv("ZEVRA_DIALOG_ANSWER", path.c_str(), 1);
    floatingLayer = std::make_shared<Model>();
    floatingLayer->copyFrom(*currentUnit().currentLayer());
    // The floating layer is a copy of the cube plus this one voxel, so finding the voxel in the
    // file proves that the floating layer was put down before writing.
    setVoxelMirrored(*floatingLayer, 1, 2, 3, 127, 4, 0);
    key(GLFW_KEY_S, GLFW_MOD_CONTROL);
    unsetenv("ZEVRA_DIALOG_ANSWER");
    // A global pointer; left set, it would carry the floating layer into the next test.
    floatingLayer.reset();
    // Loaded into a stage of its own, so the checks read the file and not the document still open
    // in the editor.
    Stage loaded;
    ASSERT_NE(loadDocument(path.c_str(), loaded), nullptr);
    const Model& m = **(*loaded.currentUnit())->layers.at(0);
    EXPECT_GE(m.state.data[m.index(1, 2, 3)], 1) << "the floating voxel is in the file";
    EXPECT_GE(m.state.data[m.index(20, 20, 20)], 1) << "and the cube";
    MainWindow::setFilePath("");
}
