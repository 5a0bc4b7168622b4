// The document commands of both modes: open, save, new, without a window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/FileDialog.h"
#include "app/LoadMessage.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/QuitGuard.h"
#include "document/DocumentBudget.h"
#include "support/SampleStage.h"
#include "support/TempDir.h"
#include "zq/FileReplacement.h"

namespace {

// The document, the file path, the pop-up records and the dialog hook are process-wide, so the
// fixture puts them back around each test. Without that, a pop-up or path left by one test would
// show up in the next one's checks.
class DocumentCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetDocumentState();
        MainWindow::setFilePath("");
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
    }
    void TearDown() override {
        // A hook left installed would go on answering file dialogs in later tests with this test's
        // path.
        setFileDialogHook(nullptr);
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
        MainWindow::setFilePath("");
    }
    // The message of the first open pop-up record, or "" when none is open.
    static std::string message() {
        // The search stops at the lowest open record, so an older pop-up hides a newer one behind
        // it. Tests that expect several messages in turn therefore reset the records in between.
        for (int i = 0; i < 10; ++i)
            if (Popup::at(i)->body) return std::string(Popup::at(i)->id) + ": " + Popup::at(i)->text;
        return "";
    }
    static void answerDialogsWith(const std::string& path) {
        // The path is captured by copy because the hook is called after this function has
        // returned.
        setFileDialogHook([path](const FileDialogRequest&) { return FileDialogAnswer(path); });
    }
    support::TempDir dir;
};

}  // namespace

// Every bad file must give its own reason and leave the document alone. A real project is saved
// first, so that the cut file is a valid one short of its last 3 bytes and gets past the check for
// the file type.
TEST_F(DocumentCommandsTest, FailedOpensSayWhyAndKeepTheDocument) {
    answerDialogsWith(dir.file("whole.zvr"));
    CtrlUtil::saveDocument(false);
    const std::string whole = support::readFileBytes(dir.file("whole.zvr"));
    ASSERT_FALSE(whole.empty());
    std::ofstream(dir.file("notes.zvr")) << "definitely not a project file";
    std::ofstream(dir.file("empty.zvr"));
    std::ofstream(dir.file("cut.zvr")) << whole.substr(0, whole.size() - 3);
    // The side of 600 is over the limit of 512, and the file ends soon after the layer's name; the
    // answer is about the size, not about the missing rest.
    std::ofstream(dir.file("huge.zvr")) << "(.zvr)1.0\n[unit]\n (name)u\n (size)600,8,8\n {palette}0,\n [model]\n  (name)a\n";
    std::string manyLayers = "(.zvr)1.0\n[unit]\n (name)u\n {palette}0,\n";
    // The loop writes 21 layers, which is enough to go beyond the editor's limits, although no
    // layer holds any voxels.
    for (int k = 0; k < 21; ++k) manyLayers += " [model]\n  (name)a\n";
    std::ofstream(dir.file("layers.zvr")) << manyLayers;
    // One voxel is enough here: the model's stated size of 256 a side is what exceeds the 192 a
    // layer holds.
    const auto castle = support::makeVox({{{256, 256, 256}, {0, 0, 0, 1}}});
    std::ofstream(dir.file("castle.vox"), std::ios::binary).write(reinterpret_cast<const char*>(castle.data()),
                                                                   std::streamsize(castle.size()));
    const std::string folder = dir.file("models");
    std::filesystem::create_directory(folder);
    const struct {
        std::string path, line;
    } cases[] = {
        {dir.file("missing.zvr"), "missing.zvr: cannot be opened"},
        {folder + "/", "models: cannot be opened"},
        {dir.file("notes.zvr"), "notes.zvr: not a project or VOX file"},
        {dir.file("empty.zvr"), "empty.zvr: not a project or VOX file"},
        {dir.file("cut.zvr"), "cut.zvr: damaged or of an unknown version"},
        {dir.file("huge.zvr"), "huge.zvr: a layer of 600 x 8 x 8 voxels\na layer is at most 512 voxels a side"},
        {dir.file("castle.vox"), "castle.vox: a model of 256 x 256 x 256 voxels\na layer holds at most 192 x 192 x 192 voxels"},
        {dir.file("layers.zvr"), "layers.zvr: beyond the editor's limits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A path that none of the cases opens shows whether a failed open has touched the file
        // path.
        MainWindow::setFilePath("/kept/name.zvr");
        // The addresses of both units are kept, so the checks below show that the same objects are
        // still in place, not just equal ones loaded anew.
        const Unit* staged = stageHistory.current()->currentUnit()->get();
        const Unit* edited = &currentUnit();
        // What the load prints is captured and dropped, to keep it out of the test's own output.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(CtrlUtil::openDocument(c.path));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(message(), "error: load error\n" + c.line);
        EXPECT_EQ(stageHistory.current()->currentUnit()->get(), staged);
        EXPECT_EQ(&currentUnit(), edited);
        EXPECT_EQ(filePath, "/kept/name.zvr");
        Popup::at(0)->reset();
    }
}

// A document beyond this machine's budget (as one made on a larger machine
// is): the message says what it needs and what the machine allows.
TEST_F(DocumentCommandsTest, AnOpenBeyondTheBudgetSaysWhatItNeedsAndWhatIsAllowed) {
    const int size[3] = {128, 128, 128};
    CtrlUtil::newDocument(size);
    answerDialogsWith(dir.file("wide.zvr"));
    CtrlUtil::saveDocument(false);
    // The need is measured on the document just saved, and the limit is then set one byte below
    // it. The limit comes after the save so that it bears on the open alone.
    const int64_t need = DocumentBudget::stageBytes(*stageHistory.current(), 0);
    constexpr int64_t MB = int64_t(1) << 20;
    // Both numbers must be well above one MB for the message to be expected in MB.
    ASSERT_GT(need, 4 * MB);
    const int64_t limit = need - 1;
    DocumentBudget::setLimit(limit);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CtrlUtil::openDocument(dir.file("wide.zvr")));
    testing::internal::GetCapturedStdout();
    DocumentBudget::setLimit(0);
    // The need is rounded up and the limit down, so that the two can't read the same. A need of
    // exactly 8 MB gives a limit of 8 MB less one byte, shown as 8 MB needed and 7 MB allowed.
    EXPECT_EQ(message(), "error: load error\nwide.zvr: the document would need at least " +
                             std::to_string((need + MB - 1) / MB) + " MB\nthis machine allows " +
                             std::to_string(limit / MB) + " MB");
}

TEST_F(DocumentCommandsTest, SaveAsThenOpenRoundTrip) {
    answerDialogsWith(dir.file("ship"));  // no extension: ".zvr" is added
    CtrlUtil::saveDocument(false);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(filePath, dir.file("ship.zvr"));
    EXPECT_EQ(makeWindowTitle(), "ZEVRA 0.10.5 [ship.zvr]");

    // The new document has another size than the saved one, 64 against 48, so finding 48 again
    // after the open shows that the file was really read.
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
    // The layers are shared by pointer, so code that writes voxels must detach a layer first or it
    // changes the stage's copy too.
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
    // The callbacks are called directly, which leaves the question's record open; that is why
    // `onOk` can still be called after `onCancel`.
    question->onCancel();
    EXPECT_EQ(support::readFileBytes(dir.file("a.zvr")), before);
    question->onOk();
    EXPECT_EQ(support::readFileBytes(dir.file("a.zvr")), before) << "the same document saves the same bytes";
}

// A stroke begun before the overwrite question opened may end while it is
// open: "ok" saves the document as it is then, prepared only then (a
// cancelled question settles nothing).
TEST_F(DocumentCommandsTest, TheOverwriteQuestionsOkSavesTheDocumentAsItIsThen) {
    answerDialogsWith(dir.file("a.zvr"));
    CtrlUtil::saveDocument(false);
    static int prepared;
    // The counter is static so that the lambda can use it without a capture, and it is set here
    // because a static would keep its count if the test ran again in the same process.
    prepared = 0;
    // What unit mode's save hands in: the edited unit copied into the stage.
    auto stageShownUnit = [] {
        ++prepared;
        (*stageHistory.current()->currentUnit())->copyFrom(currentUnit(), false);
        return true;
    };
    CtrlUtil::saveDocument(true, stageShownUnit);
    // Putting up the question must not run the preparation, or the stage would hold the unit as it
    // was before the answer.
    EXPECT_EQ(prepared, 0);
    Popup* question = Popup::at(0);
    ASSERT_TRUE(question->onOk);
    // The layer is detached before the write because the stage unit shares it. A write to the
    // shared layer would reach the stage by itself, and the test would pass without the
    // preparation step.
    Model& layer = **currentUnit().detachLayer(0);
    layer.state.data[layer.index(1, 2, 3)] = 127;
    question->onOk();
    EXPECT_EQ(prepared, 1);
    ASSERT_TRUE(CtrlUtil::openDocument(dir.file("a.zvr")));
    const Model& saved = **(*stageHistory.current()->currentUnit())->layers.at(0);
    EXPECT_GT(saved.state.data[saved.index(1, 2, 3)], 0) << "the file holds the edit made while the question was open";
}

// The path runs through "plain", which is a file, so the save can't succeed. The pop-up shows the
// path shortened to 30 characters, and neither the kept path nor the file in the way may change.
TEST_F(DocumentCommandsTest, FailedSaveShowsAnErrorAndKeepsPathAndTitle) {
    std::ofstream(dir.file("plain")) << "x";
    MainWindow::setFilePath("/kept/name.zvr");
    answerDialogsWith(dir.file("plain") + "/inside.zvr");  // a file is no folder
    CtrlUtil::saveDocument(false);
    EXPECT_EQ(message(), "error: save error\n" + shortenedInMiddle(dir.file("plain/inside.zvr"), 30) +
                             ": a part of the path is not a folder");
    EXPECT_EQ(filePath, "/kept/name.zvr");
    EXPECT_EQ(support::readFileBytes(dir.file("plain")), "x");
}

// Under "save error" the pop-up names the file the save tried and the
// system's reason, from "save as" and from the overwrite question's "ok".
TEST_F(DocumentCommandsTest, AFailedSaveSaysWhichFileAndWhy) {
    std::filesystem::create_directory(dir.file("folder.zvr"));
    std::filesystem::create_directory(dir.file("locked"));
    // The folder can be read and entered but not written to, so creating a file in it fails for an
    // ordinary user.
    std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const struct {
        const char* what;
        std::string answer, tried;
        zq::FileReplacement::Faults faults;
        const char* why;
        bool asRoot;  // root writes into a folder whatever its permissions
    } cases[] = {
        {"a folder", dir.file("folder.zvr"), dir.file("folder.zvr"), {}, "is a folder", true},
        {"a missing folder", dir.file("gone/ship"), dir.file("gone/ship.zvr"), {}, "the folder does not exist", true},
        {"a full disk", dir.file("ship"), dir.file("ship.zvr"), {0, -1, -1, -1}, "no space left", true},
        {"a read-only folder", dir.file("locked/ship"), dir.file("locked/ship.zvr"), {}, "permission denied", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.asRoot && geteuid() == 0) continue;
        // Both routes to a save are tried: without overwriting, the path comes from the dialog;
        // with it, from the file path already set, after the question.
        for (const bool overwrite : {false, true}) {
            MainWindow::setFilePath(overwrite ? c.tried : "");
            answerDialogsWith(c.answer);
            zq::FileReplacement::faults = c.faults;
            CtrlUtil::saveDocument(overwrite);
            if (overwrite) {
                // The question's "ok", the question closed first.
                const std::function<void()> ok = Popup::at(0)->onOk;
                Popup::at(0)->reset();
                ASSERT_TRUE(ok);
                ok();
            }
            // The injected faults are process-wide, so they are cleared before any check and can't
            // reach the next save.
            zq::FileReplacement::faults = {};
            const std::string said = message();
            for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
            EXPECT_EQ(said, "error: save error\n" + shortenedInMiddle(c.tried, 30) + ": " + c.why) << overwrite;
            // The check asks for a regular file and not for mere existence, because in the first
            // case the path exists as a folder.
            EXPECT_FALSE(std::filesystem::is_regular_file(c.tried));
        }
    }
    // A save that failed on the folder must not have left a file inside it either.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder.zvr")));
}

TEST_F(DocumentCommandsTest, CancelledDialogsDoNothing) {
    // An answer built without a path stands for a cancelled dialog. Neither the open callback nor
    // a pop-up may follow, and the file path stays empty.
    setFileDialogHook([](const FileDialogRequest&) { return FileDialogAnswer(); });
    static int opened;
    opened = 0;
    markDocumentSaved();  // nothing unsaved: the dialog comes at once
    CtrlUtil::openDocumentDialog([] { ++opened; });
    EXPECT_EQ(opened, 0);
    CtrlUtil::saveDocument(false);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(filePath, "");
}
