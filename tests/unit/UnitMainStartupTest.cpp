// The unit controller's start-up: the command-line file, loaded or not.
#include <gtest/gtest.h>

#include <string>

#include "app/CtrlIF.h"
#include "app/CtrlUtil.h"
#include "app/EditorTools.h"
#include "app/EditState.h"
#include "app/FileDialog.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"
#include "document/ProjectFile.h"
#include "support/SampleStage.h"
#include "support/TempDir.h"
#include "support/VoxelCount.h"

namespace {

// Start-up works on process-wide state (the start-up path, the file path, the pop-up records and
// the dialog hook), so the fixture puts these back after a test; tests that run later in the same
// process would otherwise inherit them.
class UnitMainStartupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerEditorTools(); }
    void TearDown() override {
        setFileDialogHook(nullptr);
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
        MainWindow::setFilePath("");
        MainWindow::setStartupPath("");
    }
    // The message of the first used pop-up record, or "" when there is none.
    static std::string message() {
        // A record counts as used when its body is set. The result joins id and text, so a failed
        // load reads "error: load error" and then the file's own line.
        for (int i = 0; i < 10; ++i)
            if (Popup::at(i)->body) return std::string(Popup::at(i)->id) + ": " + Popup::at(i)->text;
        return "";
    }
    static int solidVoxels(const Unit& u) { return support::solidVoxels(**u.layers.at(0)); }
    support::TempDir dir;
};

}  // namespace

TEST_F(UnitMainStartupTest, AStartUpFileNamesTheDocumentOnlyOnceItHasLoaded) {
    Stage two;
    two.addUnit(-1);
    const std::string good = dir.file("good.zvr");
    ASSERT_NE(saveDocument(good.c_str(), two), nullptr);
    const std::string bytes = support::readFileBytes(good);
    const std::string damaged = dir.file("damaged.zvr");
    // Four bytes cut from the end leave a file that can still be opened, so it is refused for its
    // content, unlike the missing file below.
    ASSERT_TRUE(support::writeFileBytes(damaged, bytes.substr(0, bytes.size() - 4)));
    const struct {
        std::string path;
        bool loads;
        std::string message;
    } cases[] = {
        {good, true, ""},
        {damaged, false, "error: load error\ndamaged.zvr: damaged or of an unknown version"},
        {dir.file("missing.zvr"), false, "error: load error\nmissing.zvr: cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // As in a new process: no path, no pop-up.
        MainWindow::setFilePath("");
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
        // This only records the path. The load happens in init() below, which is why filePath is
        // still empty in between.
        MainWindow::setStartupPath(c.path);
        EXPECT_EQ(startupPath, c.path);
        EXPECT_EQ(filePath, "") << "the window is titled before the file loads";
        testing::internal::CaptureStdout();
        controllerOfMode(0)->init();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(message(), c.message);
        if (c.loads) {
            EXPECT_EQ(filePath, c.path);
            EXPECT_EQ(makeWindowTitle(), "ZEVRA 0.10.5 [good.zvr]");
            // The saved stage had its first unit and the one added, so 2 proves that the file
            // replaced the fresh document, which has 1.
            EXPECT_EQ(stageHistory.current()->units.count(), 2);
            continue;
        }
        // The fresh, empty, untitled document: no voxel, no path.
        EXPECT_EQ(filePath, "");
        EXPECT_EQ(makeWindowTitle(), "ZEVRA 0.10.5");
        EXPECT_EQ(solidVoxels(currentUnit()), 0);
        EXPECT_EQ(stageHistory.current()->units.count(), 1);

        // Ctrl+S then asks for a path; the file that did not load is untouched.
        const std::string before = support::readFileBytes(c.path);
        int asked = 0;
        // The hook captures locals of this loop pass by reference, so it has to be removed before
        // the pass ends.
        setFileDialogHook([&](const FileDialogRequest& r) {
            ++asked;
            EXPECT_TRUE(r.save);
            return FileDialogAnswer(dir.file("saved.zvr"));
        });
        // Clears the load error, so that message() further down can only show what the save itself
        // raised.
        Popup::at(0)->reset();
        CtrlUtil::saveDocument(true);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(message(), "") << "no overwrite question";
        EXPECT_EQ(support::readFileBytes(c.path), before);
        EXPECT_EQ(filePath, dir.file("saved.zvr"));
        setFileDialogHook(nullptr);
    }
    MainWindow::setStartupPath("notes.txt");
    EXPECT_EQ(startupPath, "") << "only a project file is opened at start";
}
