// The document commands of both modes: open, save, new, without a window.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/FileDialog.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "support/TempDir.h"

namespace {

class DocumentCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetDocumentState();
        MainWindow::setFilePath("");
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
    }
    void TearDown() override {
        setFileDialogHook(nullptr);
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
        MainWindow::setFilePath("");
    }
    // The message of the first open pop-up record, or "" when none is open.
    static std::string message() {
        for (int i = 0; i < 10; ++i)
            if (Popup::at(i)->body) return std::string(Popup::at(i)->id) + ": " + Popup::at(i)->text;
        return "";
    }
    static void answerDialogsWith(const std::string& path) {
        setFileDialogHook([path](const FileDialogRequest&) { return FileDialogAnswer(path); });
    }
    support::TempDir dir;
};

}  // namespace

TEST_F(DocumentCommandsTest, FailedOpensReportLoadErrorAndKeepTheDocument) {
    std::ofstream(dir.file("corrupt.zvr")) << "definitely not a project file";
    std::ofstream(dir.file("empty.zvr"));
    for (const std::string& path : {dir.file("missing.zvr"), dir.file("corrupt.zvr"), dir.file("empty.zvr"),
                                   dir.path().string()}) {
        MainWindow::setFilePath("/kept/name.zvr");
        const Unit* staged = stageHistory.current()->currentUnit()->get();
        const Unit* edited = &currentUnit();
        EXPECT_FALSE(CtrlUtil::openDocument(path)) << path;
        EXPECT_EQ(message(), "error: load error") << path;
        EXPECT_EQ(stageHistory.current()->currentUnit()->get(), staged);
        EXPECT_EQ(&currentUnit(), edited);
        EXPECT_EQ(filePath, "/kept/name.zvr");
        Popup::at(0)->reset();
    }
}

TEST_F(DocumentCommandsTest, SaveAsThenOpenRoundTrip) {
    answerDialogsWith(dir.file("ship"));  // no extension: ".zvr" is added
    CtrlUtil::saveDocument(false);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(filePath, dir.file("ship.zvr"));
    EXPECT_EQ(makeWindowTitle(), "ZEVRA 0.10.5 [ship.zvr]");

    const int size[3] = {64, 64, 64};
    CtrlUtil::newDocument(size);
    EXPECT_EQ(filePath, "");
    EXPECT_EQ((*currentUnit().layers.at(0))->size[0], 64);

    ASSERT_TRUE(CtrlUtil::openDocument(dir.file("ship.zvr")));
    EXPECT_EQ(filePath, dir.file("ship.zvr"));
    const Unit& staged = **stageHistory.current()->currentUnit();
    EXPECT_EQ((*staged.layers.at(0))->size[0], 48);
    // Unit mode edits a unit that shares the stage unit's layers.
    EXPECT_NE(&currentUnit(), &staged);
    EXPECT_EQ(currentUnit().layers.at(0)->get(), staged.layers.at(0)->get());
}

TEST_F(DocumentCommandsTest, SaveWithAPathAsksFirst) {
    answerDialogsWith(dir.file("a.zvr"));
    CtrlUtil::saveDocument(false);
    const std::string before = support::readFileBytes(dir.file("a.zvr"));
    ASSERT_FALSE(before.empty());
    CtrlUtil::saveDocument(true);
    EXPECT_EQ(message(), "##message: save overwrite ?");
    Popup* question = Popup::at(0);
    ASSERT_TRUE(question->onOk && question->onCancel);
    question->onCancel();
    EXPECT_EQ(support::readFileBytes(dir.file("a.zvr")), before);
    question->onOk();
    EXPECT_EQ(support::readFileBytes(dir.file("a.zvr")), before) << "the same document saves the same bytes";
}

TEST_F(DocumentCommandsTest, FailedSaveShowsAnErrorAndKeepsPathAndTitle) {
    std::ofstream(dir.file("plain")) << "x";
    MainWindow::setFilePath("/kept/name.zvr");
    answerDialogsWith(dir.file("plain") + "/inside.zvr");  // a file is no folder
    CtrlUtil::saveDocument(false);
    EXPECT_EQ(message(), "error: save error");
    EXPECT_EQ(filePath, "/kept/name.zvr");
    EXPECT_EQ(support::readFileBytes(dir.file("plain")), "x");
}

TEST_F(DocumentCommandsTest, CancelledDialogsDoNothing) {
    setFileDialogHook([](const FileDialogRequest&) { return FileDialogAnswer(); });
    EXPECT_FALSE(CtrlUtil::openDocumentDialog());
    CtrlUtil::saveDocument(false);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(filePath, "");
}
