// The layer panel's rows in the real main window under Xvfb: "+" and a row
// click put a preview down first and select; the visibility icon hides and
// shows; a double click renames; the context menu clones and deletes; a row
// dragged onto the gap below the last row moves there; the document budget
// refuses a layer that raises the estimate past it, and nothing else; a
// document replaced after a build-up of large layers ("new" in either mode,
// an open in stage mode) gives their memory back.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/BudgetGuard.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"
#include "document/DocumentBudget.h"
#include "document/HistoryStep.h"
#include "document/ProjectFile.h"
#include "support/TempDir.h"
#include "support/UnitWindow.h"
#include "support/VoxelCount.h"
#include "support/XInput.h"
#include "unit/UnitLayer.h"
#include "unit/UnitLayerPanel.h"
#include "unit/UnitPrim.h"
#include "unit/UnitUtil.h"
#include "zq/BlockAllocator.h"

// Resident memory of the process, in bytes.
static int64_t residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

namespace {

class UnitLayerPanelWindowTest : public support::UnitWindowTest {
protected:
    void TearDown() override {
        ImGui::ClosePopupsOverWindow(nullptr, false);
        frames(2);
    }
    static ImGuiWindow* rows() { return findWindow("##LayerGroup"); }
    static bool hoverRow(int i) { return hoverLayerRow(i); }
    static bool clickPlus() {
        const ImGuiWindow* header = findWindow("##side_layer");
        if (!header) return false;
        if (!hoverItem("##side_layer", ImHashStr("+##LayerEdit", 0, header->ID), 1, 4, 4)) return false;
        click(0);
        return true;
    }
    static bool hoverIcon(int i) { return hoverLayerIcon(i); }
    // Resident memory with what an idle editor gives back given back (the
    // freed blocks kept for reuse, the free heap, the pick and sample
    // buffers), and then the window as it was again.
    static int64_t idleResident() {
        window().releaseIdleMemory();
        const int64_t resident = residentBytes();
        window().restoreAfterIdle();
        return resident;
    }
    // Chooses an item of row i's context menu.
    static bool clickRowMenuItem(int i, const char* item) {
        if (!hoverRow(i)) return false;
        click(1);
        frames(1);
        const ImGuiWindow* menu = findWindow("##Popup_");
        if (!menu || !hoverItem(menu->Name, ImHashStr(item, 0, menu->ID), 10, 1e4f, 3)) return false;
        click(0);
        frames(2);
        return true;
    }
    static void tapKey(int k) {
        window().handleKey(k, 0, GLFW_PRESS, 0);
        frames(1);
        window().handleKey(k, 0, GLFW_RELEASE, 0);
        frames(1);
    }
};

}  // namespace

TEST_F(UnitLayerPanelWindowTest, PlusAndARowClickPutAPreviewDownFirst) {
    useTool(UnitToolId::Prim);
    moveTo(kCentreX + 200, kCentreY);
    click(0);
    ASSERT_TRUE(floatingLayer);
    const int step = unitHistory.currentStep, before = solid();
    ASSERT_TRUE(hoverRow(0));
    click(0);
    EXPECT_FALSE(floatingLayer) << "the row click puts the preview down";
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    EXPECT_GT(solid(), before);
    const int placed = solid();

    moveTo(kCentreX - 200, kCentreY);
    click(0);
    ASSERT_TRUE(floatingLayer);
    ASSERT_TRUE(clickPlus());
    EXPECT_FALSE(floatingLayer);
    ASSERT_EQ(currentUnit().layerCount(), 2);
    EXPECT_EQ(currentUnit().layerIndex, 1) << "the new layer is current";
    EXPECT_EQ(unitHistory.currentStep, step + 3) << "the preview, then the layer";
    EXPECT_GT(support::solidVoxels(*currentUnit().layers.data[0]), placed) << "the second preview went to layer 0";
    EXPECT_EQ(support::solidVoxels(*currentUnit().layers.data[1]), 0);

    ASSERT_TRUE(hoverRow(0));
    click(0);
    EXPECT_EQ(currentUnit().layerIndex, 0);
    EXPECT_EQ(unitHistory.currentStep, step + 3) << "selecting takes no step";
}

TEST_F(UnitLayerPanelWindowTest, TheIconHidesAndShowsWithoutAStep) {
    ASSERT_TRUE(clickPlus());
    ASSERT_EQ(currentUnit().layerCount(), 2);
    const int step = unitHistory.currentStep;
    ASSERT_TRUE(hoverIcon(0));
    click(0);
    EXPECT_FALSE(currentUnit().isLayerVisible(0));
    ASSERT_TRUE(hoverIcon(0));
    click(0);
    EXPECT_TRUE(currentUnit().isLayerVisible(0));
    EXPECT_EQ(unitHistory.currentStep, step);
}

TEST_F(UnitLayerPanelWindowTest, ADoubleClickRenames) {
    ASSERT_TRUE(hoverRow(0));
    doubleClick();
    frames(2);
    ASSERT_EQ(UnitData::unitEdit.layerPanel.renameIndex, 0) << "the name field is open";
    for (int k = 0; k < 16; ++k) tapKey(GLFW_KEY_BACKSPACE);
    typeText("hull");
    frames(1);
    tapKey(GLFW_KEY_ENTER);
    frames(2);
    EXPECT_EQ(currentUnit().layers.data[0]->name, "hull");
    EXPECT_EQ(UnitData::unitEdit.layerPanel.renameIndex, -1) << "Enter closes the field";
}

// Input given faster than frames: a double click whose clicks come 50 ms
// apart while no frame is drawn (the first frame after a quiet spell can
// take that long), then, in the name field it opens, Ctrl+A given within a
// millisecond and a name typed. Driven as run() drives the loop, each press
// and release gets its frame, in order: the field opens, Ctrl+A selects the
// old name again (End had put the caret after it) and the typing replaces it.
TEST_F(UnitLayerPanelWindowTest, AQuickDoubleClickAndAQuickCtrlAReachThePanel) {
    using support::XInput;
    ASSERT_TRUE(hoverRow(0));
    runUntilQuiet(zq::BaseWindow::kQuietFrames + 5);
    // The two presses reach the panel a frame or two apart, however slow
    // those frames are: what counts is that each gets a frame of its own.
    {
        support::DoubleClickAtAnyPace anyPace;
        XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
        XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
        XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
        runUntilQuiet(zq::BaseWindow::kQuietFrames + 10);
    }
    ASSERT_EQ(UnitData::unitEdit.layerPanel.renameIndex, 0) << "the name field is open";
    tapKey(GLFW_KEY_END);  // the field opens with its name selected: the caret goes to its end

    const auto start = std::chrono::steady_clock::now();
    XInput::key(GLFW_KEY_LEFT_CONTROL, true);
    XInput::key(GLFW_KEY_A, true);
    XInput::key(GLFW_KEY_A, false);
    XInput::key(GLFW_KEY_LEFT_CONTROL, false);
    const auto given = std::chrono::steady_clock::now() - start;
    typeText("hull");
    runUntilQuiet(zq::BaseWindow::kQuietFrames + 20);
    tapKey(GLFW_KEY_ENTER);
    frames(2);
    EXPECT_EQ(currentUnit().layers.data[0]->name, "hull")
        << "Ctrl+A given in " << std::chrono::duration<double, std::milli>(given).count() << " ms";
    EXPECT_EQ(UnitData::unitEdit.layerPanel.renameIndex, -1);
}

TEST_F(UnitLayerPanelWindowTest, TheMenuClonesAndDeletes) {
    const int step = unitHistory.currentStep;
    for (const char* item : {"clone##LayerEdit", "delete##LayerEdit"}) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(hoverRow(0));
        click(1);
        frames(1);
        const ImGuiWindow* menu = findWindow("##Popup_");
        ASSERT_NE(menu, nullptr) << "the row's menu is open";
        ASSERT_TRUE(hoverItem(menu->Name, ImHashStr(item, 0, menu->ID), 10, 1e4f, 3));
        click(0);
        frames(2);
    }
    ASSERT_EQ(currentUnit().layerCount(), 1) << "cloned, then the clone's source deleted";
    EXPECT_EQ(solid(), 16 * 16 * 16) << "the clone holds the cube";
    EXPECT_EQ(unitHistory.currentStep, step + 2);
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    ASSERT_EQ(currentUnit().layerCount(), 2);
    EXPECT_EQ(support::solidVoxels(*currentUnit().layers.data[0]), 16 * 16 * 16);
    EXPECT_EQ(support::solidVoxels(*currentUnit().layers.data[1]), 16 * 16 * 16);
}

TEST_F(UnitLayerPanelWindowTest, ARowDraggedBelowTheLastMovesThere) {
    ASSERT_TRUE(clickPlus());
    ASSERT_TRUE(clickPlus());
    ASSERT_EQ(currentUnit().layerCount(), 3);
    const std::string first = currentUnit().layers.data[0]->name;
    const int step = unitHistory.currentStep;
    ASSERT_TRUE(hoverRow(0));
    const double x = window().cursor[0], y0 = window().cursor[1];
    press(0);
    frames(1);
    const int count = 3;
    const ImGuiID target = ImHashStr("##LayerInterval", 0, ImHashData(&count, sizeof count, rows()->ID));
    bool over = false;
    for (double y = y0 + 2; y < y0 + 200 && !over; y += 3) {
        pointerTo(x, y);
        frames(1);
        over = ImGui::GetCurrentContext()->DragDropTargetId == target;
    }
    release(0);
    frames(1);
    ASSERT_TRUE(over) << "the gap below the last row took the drag";
    EXPECT_EQ(currentUnit().layers.data[2]->name, first);
    EXPECT_EQ(currentUnit().layerIndex, 2) << "the moved layer is current";
    EXPECT_EQ(unitHistory.currentStep, step + 1);
}

// A layer that would take the document past the budget is refused: the
// step is undone and leaves no redo, and the pop-up says why.
TEST_F(UnitLayerPanelWindowTest, ALayerBeyondTheBudgetIsRefused) {
    const int layers = currentUnit().layerCount();
    const int64_t now = DocumentBudget::editedBytes(*stageHistory.current(), &currentUnit());
    DocumentBudget::setLimit(now + 1024);
    const int step = unitHistory.currentStep;
    const bool clicked = clickPlus();
    frames(2);
    DocumentBudget::setLimit(0);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(currentUnit().layerCount(), layers);
    EXPECT_EQ(unitHistory.currentStep, step);
    EXPECT_EQ(unitHistory.newest, step) << "nothing to redo";
    std::string shown = takePopupText();
    EXPECT_TRUE(isEditRefusal(shown, now + 1024));

    // Within the budget the same click adds the layer.
    ImGui::ClosePopupsOverWindow(nullptr, false);
    frames(2);
    ASSERT_TRUE(clickPlus());
    frames(2);
    EXPECT_EQ(currentUnit().layerCount(), layers + 1);
}

// A clone of a checkerboard layer (the most faces a layer of its size
// makes) past the budget is refused in the frame of its click, before a copy
// is made or meshed: one pop-up, the ring as it was, and the process holds
// no more memory than before. ZEVRA_CLONE_SIZE sets the layer's size (48
// by default) for a timing at a larger one.
TEST_F(UnitLayerPanelWindowTest, ACloneBeyondTheBudgetIsRefusedBeforeItIsMade) {
    const char* sizeText = std::getenv("ZEVRA_CLONE_SIZE");
    const int n = sizeText ? std::atoi(sizeText) : 48;
    Unit& u = currentUnit();
    Model& board = *u.layers.data[0];
    const int size[3] = {n, n, n};
    board.clear(size);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if ((x + y + z) % 2 == 0) board.state.data[board.index(x, y, z)] = 127;
    board.updateMesh(u);
    u.rebuildMerged();
    frames(2);
    const int step = unitHistory.currentStep, newest = unitHistory.newest;
    const int64_t copy = DocumentBudget::addedLayerBytes(currentUnit(), 0);
    const int64_t limit = DocumentBudget::editedBytes(*stageHistory.current(), &currentUnit()) + (1 << 20);
    DocumentBudget::setLimit(limit);
    ASSERT_TRUE(hoverRow(0));
    click(1);
    frames(1);
    const ImGuiWindow* menu = findWindow("##Popup_");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(hoverItem(menu->Name, ImHashStr("clone##LayerEdit", 0, menu->ID), 10, 1e4f, 3));
    const int64_t before = residentBytes();
    support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
    frames(1);
    const auto start = std::chrono::steady_clock::now();
    support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);  // a menu item acts at the release
    int waited = 0;
    while (!Popup::at(0)->body && waited++ < 20) frames(1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int64_t after = residentBytes();
    DocumentBudget::setLimit(0);
    EXPECT_LE(waited, 3) << "refused within the frames of the click";
    EXPECT_EQ(currentUnit().layerCount(), 1);
    EXPECT_EQ(unitHistory.currentStep, step);
    EXPECT_EQ(unitHistory.newest, newest);
    EXPECT_TRUE(isEditRefusal(takePopupText(), limit));
    EXPECT_LT(after - before, copy / 4) << "nothing allocated for the refused clone (a copy takes " << copy << " bytes)";
    std::printf("clone of a %d^3 checkerboard refused: click to refusal %.3f s, resident %.1f MB before, %.1f MB after\n", n,
                seconds, before / 1048576.0, after / 1048576.0);
}

// A document over the budget (the budget lowered under it, as on a machine
// with less memory) is not saved: the pop-up says what it needs and what the
// machine allows, and the file already at the path stays as it was.
TEST_F(UnitLayerPanelWindowTest, ASavePastTheBudgetWritesNothing) {
    support::TempDir dir;
    const std::string path = dir.file("kept.zvr");
    {
        std::ofstream old(path, std::ios::binary);
        old << "the old file";
    }
    // Unit mode's document: the stage with the edited unit in it.
    const int64_t needed = DocumentBudget::editedBytes(*stageHistory.current(), &currentUnit());
    const int64_t limit = needed - 4096;
    DocumentBudget::setLimit(limit);
    saveWithCtrlS(path);
    frames(2);
    DocumentBudget::setLimit(0);
    EXPECT_EQ(takePopupText(), BudgetGuard::saveRefusalText(needed, limit));
    std::ifstream in(path, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "the old file");
}

// In a full ring a block click past the budget is refused and the ring is
// as it was: every step before it is still there to undo, the oldest too.
TEST_F(UnitLayerPanelWindowTest, ARefusalInAFullRingKeepsTheOldestStep) {
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(addLayerStep(unitHistory, -1));
    ASSERT_EQ(unitHistory.currentStep - unitHistory.oldest, unitHistory.capacity - 1) << "the ring is full";
    currentUnit().layerIndex = 0;  // the cube's layer
    frames(2);
    const int oldest = unitHistory.oldest, step = unitHistory.currentStep;
    const int64_t limit = DocumentBudget::editedBytes(*stageHistory.current(), &currentUnit());
    DocumentBudget::setLimit(limit);
    useTool(UnitToolId::Block);
    moveTo(kCentreX, kCentreY);
    click(0);
    frames(2);
    DocumentBudget::setLimit(0);
    EXPECT_TRUE(isEditRefusal(takePopupText(), limit));
    EXPECT_EQ(solid(), 16 * 16 * 16) << "the click is refused";
    EXPECT_EQ(unitHistory.oldest, oldest);
    EXPECT_EQ(unitHistory.currentStep, step);
    ImGui::ClosePopupsOverWindow(nullptr, false);
    frames(2);
    for (int i = 0; i < unitHistory.capacity; ++i) UnitUtil::stepHistory(-1);
    EXPECT_EQ(unitHistory.currentStep, oldest);
    EXPECT_EQ(currentUnit().layerCount(), 1 + oldest) << "the oldest step's unit";
}

// A hidden layer shown by its icon (which makes no step) at the tightest
// budget the document stays within: the file saved then opens again.
TEST_F(UnitLayerPanelWindowTest, ALayerShownAtTheBudgetKeepsTheSavedFileOpening) {
    ASSERT_TRUE(clickPlus());
    Unit& u = currentUnit();
    ASSERT_EQ(u.layerCount(), 2);
    Model& board = *u.layers.data[1];
    for (int z = 8; z < 40; ++z)
        for (int y = 8; y < 40; ++y)
            for (int x = 8; x < 40; ++x)
                if ((x + y + z) % 2 == 0) board.state.data[board.index(x, y, z)] = 127;
    board.updateMesh(u);
    ASSERT_TRUE(hoverIcon(1));
    click(0);
    ASSERT_FALSE(currentUnit().isLayerVisible(1));
    const int64_t held = DocumentBudget::editedBytes(*stageHistory.current(), &currentUnit());
    DocumentBudget::setLimit(held);
    ASSERT_TRUE(hoverIcon(1));
    click(0);
    ASSERT_TRUE(currentUnit().isLayerVisible(1));

    support::TempDir dir;
    const std::string path = dir.file("shown.zvr");
    saveWithCtrlS(path);
    ASSERT_TRUE(std::filesystem::exists(path)) << "saved";
    Stage reread;
    LoadError why = LoadError::None;
    testing::internal::CaptureStdout();
    EXPECT_NE(loadDocument(path.c_str(), reread, &why), nullptr);
    testing::internal::GetCapturedStdout();
    DocumentBudget::setLimit(0);
    EXPECT_EQ(why, LoadError::None);
    EXPECT_EQ(takePopupText(), "") << "nothing refused";
}

// With the document far over the budget (a budget lowered under what it
// held before two layers were added), deleting a layer lowers the estimate
// and stays done, and the layers added before stay.
TEST_F(UnitLayerPanelWindowTest, OverTheBudgetADeletedLayerStaysDeleted) {
    const int layers = currentUnit().layerCount(), step = unitHistory.currentStep;
    const int64_t before = DocumentBudget::editedBytes(*stageHistory.current(), &currentUnit());
    ASSERT_TRUE(clickPlus());
    ASSERT_TRUE(clickPlus());
    frames(2);
    ASSERT_EQ(currentUnit().layerCount(), layers + 2);
    DocumentBudget::setLimit(before - 1);
    const int last = layers + 1;
    ASSERT_TRUE(hoverRow(last));
    click(1);
    frames(1);
    const ImGuiWindow* menu = findWindow("##Popup_");
    ASSERT_NE(menu, nullptr) << "the row's menu is open";
    ASSERT_TRUE(hoverItem(menu->Name, ImHashStr("delete##LayerEdit", 0, menu->ID), 10, 1e4f, 3));
    click(0);
    frames(4);
    DocumentBudget::setLimit(0);
    EXPECT_EQ(currentUnit().layerCount(), layers + 1) << "one layer deleted, the other added one kept";
    EXPECT_EQ(unitHistory.currentStep, step + 3);
    EXPECT_EQ(unitHistory.newest, step + 3);
    EXPECT_EQ(takePopupText(), "") << "nothing refused";
}

// How a document is replaced: "new" in unit mode, and in stage mode "new"
// or a project file dropped and opened in its place ("replace").
enum class Replaced { UnitNew, StageNew, StageOpen };

const char* replacedName(Replaced way) {
    static const char* names[] = {"\"new\" in unit mode", "\"new\" in stage mode", "an open in stage mode"};
    return names[int(way)];
}

// A build-up of large layers (one resized, filled with a cube primitive and
// cloned six times through the panel) gives their memory back once the
// document is replaced, whichever way and in whichever mode: nothing holds
// the old unit, its layers or their meshes, and in a plain build, with what
// an idle window gives back given back, the process is back within 10% of
// its resident memory before the build-up. Stage mode used to hold the
// last edited unit's layers until unit mode was entered again.
// ZEVRA_NEW_SIZE sets the layers' size (96 by default).
TEST_F(UnitLayerPanelWindowTest, ANewDocumentGivesTheOldLayersMemoryBack) {
    const char* sizeText = std::getenv("ZEVRA_NEW_SIZE");
    const int n = sizeText ? std::atoi(sizeText) : 96;
    support::TempDir dir;
    const std::string small = dir.file("small.zvr");
    ASSERT_NE(saveDocument(small.c_str(), *stageHistory.current()), nullptr);
    const int64_t fresh = idleResident();
    for (Replaced way : {Replaced::UnitNew, Replaced::StageNew, Replaced::StageOpen}) {
        SCOPED_TRACE(replacedName(way));
        freshDocument();
        useTool(UnitToolId::Layer);
        UnitLayer::record.size = {n, n, n};
        frames(2);
        ASSERT_TRUE(hoverItem("##side2", ImHashStr("ok", 0, findWindow("##side2")->ID), 60, 1e4f, 3));
        click(0);
        frames(2);
        ASSERT_EQ(layer().size[0], n);
        EXPECT_FALSE(UnitLayer::record.resampleTarget) << "the resize keeps no grids of its own";
        useTool(UnitToolId::Prim);
        moveTo(kCentreX, kCentreY);
        click(0);
        ASSERT_TRUE(floatingLayer) << "the preview floats";
        UnitPrim::record.params.shape = 0;
        UnitPrim::record.params.box = {0, 0, 0, n, n, n};
        frames(2);
        key(GLFW_KEY_ENTER);
        ASSERT_EQ(solid(), n * n * n);
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(clickRowMenuItem(0, "clone##LayerEdit"));
        ASSERT_EQ(currentUnit().layerCount(), 7);
        const std::weak_ptr<Unit> unit = *unitHistory.current();
        std::vector<std::weak_ptr<Model>> layers;
        std::vector<std::weak_ptr<VertexData>> meshes;
        for (int i = 0; i < 7; ++i) {
            layers.push_back(currentUnit().layers.data[i]);
            meshes.push_back(currentUnit().layers.data[i]->mesh);
        }
        const int64_t built = residentBytes();

        if (way != Replaced::UnitNew) {
            ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", "stage")));
            frames(3);
            ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(1));
        }
        if (way == Replaced::StageOpen) {
            const char* paths[1] = {small.c_str()};
            window().handleDrop(1, paths);
            frames(3);
            ASSERT_TRUE(hoverItem("drag and drop", itemId("drag and drop", " replace ##dragZVR"), 52, 1e4f, 3));
            click(0);
            ASSERT_EQ(CoreData::shell.dropChoice, 1);
            ASSERT_TRUE(clickItem("drag and drop", itemId("drag and drop", "ok##message"), true));
        } else {
            ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", "file")));
            frames(1);
            ASSERT_TRUE(clickItem("##Menu_00", itemId("##Menu_00", "new")));
            frames(2);
            const ImGuiWindow* asked = ImGui::GetTopMostPopupModal();
            ASSERT_NE(asked, nullptr) << "the new file is asked about";
            const std::string question = asked->Name;
            ASSERT_TRUE(clickItem(question.c_str(), itemId(question.c_str(), "ok##message"), true));
        }
        frames(3);
        ASSERT_EQ((*stageHistory.current()->currentUnit())->currentLayer()->size[0], 48) << "the document replaced";
        EXPECT_TRUE(unit.expired()) << "the old unit is still held";
        for (int i = 0; i < 7; ++i) {
            EXPECT_TRUE(layers[i].expired()) << "layer " << i << " is still held";
            EXPECT_TRUE(meshes[i].expired()) << "the mesh of layer " << i << " is still held";
        }
        const int64_t after = idleResident();
        std::printf("%s, %d^3 x 7 layers: resident %.1f MB before, %.1f MB built, %.1f MB after (idle)\n",
                    replacedName(way), n, fresh / 1048576.0, built / 1048576.0, after / 1048576.0);
        if (!zq::BlockAllocator::kSanitizerHeap) {
            EXPECT_LT(after, fresh + fresh / 10) << "built up " << built;
        }
        if (way != Replaced::UnitNew) {
            ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", "unit")));
            frames(3);
            ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(0));
        }
    }
}
