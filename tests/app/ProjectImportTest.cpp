/*
 * Imports a two-unit project file into a three-unit stage and checks the units, the undo steps,
 * the error pop-up and the dialog's request. SetUp starts the global stageHistory over and writes
 * the file; a test then calls importFile with a path, or importDialog, which gets its answer from
 * a hook in place of the dialog. History, pop-up records, hook and render switch are shared
 * between tests, so SetUp and TearDown put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/EditState.h"
#include "app/FileDialog.h"
#include "app/Popup.h"
#include "document/ProjectFile.h"
#include "app/ProjectImport.h"
#include "document/HistoryStep.h"
#include "document/RenderWorker.h"
#include "support/TempDir.h"

namespace {

class ProjectImportTest : public testing::Test {
protected:
    void SetUp() override {
        stageHistory.reset(12);
        Stage& doc = *stageHistory.current();
        // A fresh stage holds one unit, so these two make 3; the stage written to the file gets
        // one more and holds 2.
        doc.addUnit(-1);
        doc.addUnit(-1);
        doc.unitIndex = 1;
        Stage two;
        two.addUnit(-1);
        file = dir.file("two.zvr");
        ASSERT_NE(saveDocument(file.c_str(), two), nullptr);
        // Set by hand, so that a false after importFile shows that the import stopped rendering.
        RenderWorker::enabled = true;
    }
    void TearDown() override {
        // The hook's lambda captures locals of the test by reference and must not outlive them.
        setFileDialogHook(nullptr);
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
    }
    support::TempDir dir;
    std::string file;
};

// The units come in one stage step of their own: an undo takes them back
// and leaves the step before them, a redo brings them again.
TEST_F(ProjectImportTest, AddsUnitsInAStepOfTheirOwnAndStopsRendering) {
    openKeptStep(stageHistory);  // the step before: a unit added
    stageHistory.current()->addUnit(-1);
    stageHistory.current()->unitIndex = 1;
    const int step = stageHistory.currentStep;
    ASSERT_TRUE(importFile(file));
    // 3 units from SetUp, 1 from the step before and 2 from the file.
    EXPECT_EQ(stageHistory.current()->units.count(), 6);
    EXPECT_EQ(stageHistory.current()->unitIndex, 1);
    EXPECT_EQ(stageHistory.currentStep, step + 1);
    EXPECT_FALSE(RenderWorker::enabled);
    EXPECT_EQ(Popup::at(0)->body, nullptr);
    ASSERT_TRUE(stageHistory.step(-1));
    EXPECT_EQ(stageHistory.current()->units.count(), 4) << "the undo takes back the import alone";
    ASSERT_TRUE(stageHistory.step(1));
    EXPECT_EQ(stageHistory.current()->units.count(), 6);
}

TEST_F(ProjectImportTest, FailureShowsLoadErrorAndChangesNothing) {
    // newest is compared too: a step pushed and then undone would leave currentStep as it was.
    const int step = stageHistory.currentStep, newest = stageHistory.newest;
    EXPECT_FALSE(importFile(dir.file("missing.zvr")));
    EXPECT_EQ(stageHistory.current()->units.count(), 3);
    EXPECT_EQ(stageHistory.currentStep, step);
    EXPECT_EQ(stageHistory.newest, newest);
    const Popup* p = Popup::at(0);
    ASSERT_NE(p->body, nullptr);
    EXPECT_STREQ(p->id, "error");
    // The message names the file without its directory, on a line below the heading.
    EXPECT_STREQ(p->text, "load error\nmissing.zvr: cannot be opened");
    EXPECT_TRUE(p->openRequest);
}

TEST_F(ProjectImportTest, DialogAsksForAProjectFile) {
    FileDialogRequest seen;
    FileDialogAnswer answer;
    // answer is captured by reference, so assigning the path further down makes this same hook
    // return it.
    setFileDialogHook([&](const FileDialogRequest& r) {
        seen = r;
        return answer;
    });
    EXPECT_FALSE(importDialog());  // cancelled
    EXPECT_EQ(seen.title, "import zvr");
    ASSERT_EQ(seen.patterns.size(), 1u);
    EXPECT_EQ(seen.patterns[0], "*.zvr");
    EXPECT_EQ(seen.description, "zvr format");
    EXPECT_FALSE(seen.save);
    EXPECT_EQ(stageHistory.current()->units.count(), 3);
    answer = file;
    EXPECT_TRUE(importDialog());
    EXPECT_EQ(stageHistory.current()->units.count(), 5);
}

}  // namespace
