// Quitting with unsaved edits, in the real window: a close request on an
// unchanged document closes at once, on a changed one (unit edits, stage
// edits, a floating block) it asks "quit without saving ?" first, "cancel"
// keeps everything, "ok" closes; undo back to the saved state, saving, a new
// document and opening one make it unchanged again. "load" over unsaved
// changes asks "load without saving ?" first, in both modes. A second Ctrl+C
// while the question waits, and SIGTERM, end the program at once and write
// nothing.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/QuitGuard.h"
#include "app/ToolRegistry.h"
#include "document/HistoryStep.h"
#include "document/ProjectFile.h"
#include "stage/StagUtil.h"
#include "support/EditorWindow.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"
#include "support/VoxelCount.h"

namespace {

class QuitGuardTest : public support::EditorWindowTest {
protected:
    void SetUp() override {
        support::EditorWindowTest::SetUp();
        if (IsSkipped()) return;
        MainWindow::setFilePath("");
        CoreData::shell.pendingTool = unitTool(UnitToolId::View);
        frames(2);
        freshDocument();
        markDocumentSaved();
    }
    void TearDown() override {
        floatingLayer.reset();
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
        ImGui::ClosePopupsOverWindow(nullptr, false);
        glfwSetWindowShouldClose(window().window, GLFW_FALSE);
        MainWindow::setFilePath("");
        frames(2);
    }

    // The window's close button, as GLFW reports it: the close flag.
    static bool closeButton() {
        glfwSetWindowShouldClose(window().window, GLFW_TRUE);
        return window().loopShouldEnd();
    }
    static int questionRecords(const char* question = "quit without saving ?") {
        int n = 0;
        for (int i = 0; i < 10; ++i)
            if (Popup::at(i)->body && std::strcmp(Popup::at(i)->text, question) == 0) ++n;
        return n;
    }
    // "file", then "load", as a user clicks them in the side window.
    static void clickLoad() {
        ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", "file")));
        frames(1);
        ASSERT_TRUE(clickItem("##Menu_00", itemId("##Menu_00", "load")));
        frames(2);
    }
    // Clicks a button of the message pop-up as a user does.
    static bool answer(const char* button) {
        frames(2);
        // The buttons are 100 pixels wide: a coarse sweep finds them.
        if (!hoverItem("##message", itemId("##message", button), 20, 40, 8)) return false;
        press(GLFW_MOUSE_BUTTON_LEFT);
        release(GLFW_MOUSE_BUTTON_LEFT);
        return true;
    }
    // A block written into the current layer as a tool writes one: a new
    // undo step with a copy of the layer.
    static void editVoxel() {
        UnitStep step(unitHistory, StepEdits::currentLayer);
        Model& m = step.layer();
        step.keep();
        m.state.data[0] = 127;
        m.color.data[0] = 0;
    }
};

}  // namespace

TEST_F(QuitGuardTest, AnUnchangedDocumentClosesAtOnce) {
    EXPECT_FALSE(documentChanged());
    EXPECT_TRUE(closeButton());
    EXPECT_EQ(questionRecords(), 0);
}

TEST_F(QuitGuardTest, AChangedDocumentAsksAndCancelKeepsEverything) {
    editVoxel();
    const Unit* edited = &currentUnit();
    const int step = unitHistory.currentStep;
    EXPECT_FALSE(closeButton()) << "the window stays open";
    EXPECT_FALSE(glfwWindowShouldClose(window().window)) << "the close flag is taken back";
    EXPECT_EQ(questionRecords(), 1);
    EXPECT_FALSE(closeButton()) << "asked again while the question is open";
    EXPECT_EQ(questionRecords(), 1) << "one question only";

    ASSERT_TRUE(answer("cancel##message"));
    frames(2);
    EXPECT_EQ(questionRecords(), 0);
    EXPECT_FALSE(glfwWindowShouldClose(window().window));
    EXPECT_FALSE(window().loopShouldEnd());
    EXPECT_EQ(&currentUnit(), edited) << "everything as it was";
    EXPECT_EQ(unitHistory.currentStep, step);
    EXPECT_EQ((*currentUnit().currentLayer()).state.data[0], 127);
    EXPECT_TRUE(documentChanged());

    EXPECT_FALSE(closeButton());
    ASSERT_TRUE(answer("ok##message"));
    EXPECT_TRUE(glfwWindowShouldClose(window().window)) << "ok closes";
    EXPECT_TRUE(window().loopShouldEnd());
}

TEST_F(QuitGuardTest, EveryKindOfEditAsks) {
    const struct {
        const char* what;
        std::function<void()> edit;
    } cases[] = {
        {"a voxel edit", [] { editVoxel(); }},
        {"a palette colour",
         [] {
             openKeptStep(unitHistory);
             currentUnit().palette.data[0].r = 0.1f;
         }},
        {"a floating block not yet put down", [] { floatingLayer = std::make_shared<Model>(); }},
        {"a unit added on the stage",
         [] {
             CoreData::shell.pendingTool = stageTool(StageToolId::View);
             frames(2);
             ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(1));
             StagUtil::addEmptyUnit();
         }},
        {"a unit renamed on the stage",
         [] {
             CoreData::shell.pendingTool = stageTool(StageToolId::View);
             frames(2);
             (*stageHistory.current()->currentUnit())->name = "ship";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        EXPECT_TRUE(documentChanged());
        EXPECT_FALSE(closeButton());
        EXPECT_EQ(questionRecords(), 1);
        ASSERT_TRUE(answer("cancel##message"));
        TearDown();
        SetUp();
    }
}

TEST_F(QuitGuardTest, UndoSaveNewAndOpenLeaveNothingUnsaved) {
    support::TempDir dir;
    support::ScriptedDialog dialog;
    dialog.answer = dir.file("ship.zvr");
    const struct {
        const char* what;
        std::function<void()> after;
    } cases[] = {
        {"undone with Ctrl+Z", [] { key(GLFW_KEY_Z, GLFW_MOD_CONTROL); }},
        {"saved with Ctrl+S", [] { key(GLFW_KEY_S, GLFW_MOD_CONTROL); }},
        {"a new document", [] { CtrlUtil::newDocument(); }},
        {"a document opened", [&dir] { ASSERT_TRUE(CtrlUtil::openDocument(dir.file("ship.zvr"))); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editVoxel();
        ASSERT_TRUE(documentChanged());
        c.after();
        EXPECT_FALSE(documentChanged());
        EXPECT_TRUE(closeButton());
        EXPECT_EQ(questionRecords(), 0);
        glfwSetWindowShouldClose(window().window, GLFW_FALSE);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("ship.zvr")));
}

// "file", "load" over unsaved changes asks "load without saving ?" before
// anything is replaced, in both modes: "cancel" asks for no file and keeps
// the document, "ok" goes on to the file dialog and opens the file. An
// unchanged document is replaced without a question.
TEST_F(QuitGuardTest, LoadOverUnsavedChangesAsksFirstInBothModes) {
    support::TempDir dir;
    const std::string file = dir.file("pair.zvr");
    Stage pair;  // two units: the opened file is told from the default document
    pair.addUnit(-1);
    ASSERT_NE(saveDocument(file.c_str(), pair), nullptr);
    const struct {
        const char* what;
        bool stage;
        bool changed;
        const char* answer;  // the question's button; none for an unchanged document
    } cases[] = {
        {"unit mode, unchanged", false, false, nullptr},
        {"unit mode, cancel", false, true, "cancel##message"},
        {"unit mode, ok", false, true, "ok##message"},
        {"stage mode, unchanged", true, false, nullptr},
        {"stage mode, cancel", true, true, "cancel##message"},
        {"stage mode, ok", true, true, "ok##message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.stage) {
            CoreData::shell.pendingTool = stageTool(StageToolId::View);
            frames(2);
            ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(1));
            markDocumentSaved();
        }
        if (c.changed) c.stage ? StagUtil::cloneCurrentUnit() : editVoxel();
        ASSERT_EQ(documentChanged(), c.changed);
        const int units = stageHistory.current()->units.count();
        const int unitStep = unitHistory.currentStep, stageStep = stageHistory.currentStep;
        support::ScriptedDialog dialog;
        dialog.answer = file;
        ASSERT_NO_FATAL_FAILURE(clickLoad());
        if (c.answer) {
            EXPECT_EQ(questionRecords("load without saving ?"), 1) << "asked before anything is replaced";
            EXPECT_TRUE(dialog.requests.empty()) << "no file asked for yet";
            EXPECT_EQ(stageHistory.current()->units.count(), units);
            ASSERT_TRUE(answer(c.answer));
            frames(2);
            EXPECT_EQ(questionRecords("load without saving ?"), 0);
        }
        const bool opens = !c.answer || std::strcmp(c.answer, "ok##message") == 0;
        EXPECT_EQ(dialog.requests.size(), opens ? 1u : 0u);
        if (opens) {
            EXPECT_EQ(filePath, file);
            EXPECT_EQ(stageHistory.current()->units.count(), 2) << "the file is open";
            EXPECT_FALSE(documentChanged());
        } else {
            EXPECT_EQ(filePath, "");
            EXPECT_EQ(stageHistory.current()->units.count(), units) << "the document is kept";
            EXPECT_EQ(unitHistory.currentStep, unitStep);
            EXPECT_EQ(stageHistory.currentStep, stageStep);
            EXPECT_TRUE(documentChanged());
        }
    }
}

TEST_F(QuitGuardTest, SignalsThatCannotWaitEndAtOnceAndWriteNothing) {
    support::TempDir dir;
    MainWindow::setFilePath(dir.file("ship.zvr"));

    // Unchanged: SIGTERM ends the loop.
    zq::BaseWindow::requestQuit();
    EXPECT_TRUE(window().loopShouldEnd());

    // A first Ctrl+C asks as the close button does; a second ends the program.
    editVoxel();
    zq::BaseWindow::requestClose();
    EXPECT_FALSE(window().loopShouldEnd());
    EXPECT_EQ(questionRecords(), 1);
    frames(2);
    zq::BaseWindow::requestClose();
    EXPECT_TRUE(window().loopShouldEnd());

    // SIGTERM never asks, whatever changed.
    zq::BaseWindow::requestQuit();
    EXPECT_TRUE(window().loopShouldEnd());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing is written that the user did not save";
}
