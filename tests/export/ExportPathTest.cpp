/*
 * Checks how a chosen file name becomes an export path. The first tests call ensureExtension
 * directly on strings that it edits in place; the later ones go through askExportPath, with a
 * ScriptedDialog standing in for the user and recording each request. That object is created
 * before the call, and its answer, when set, is the name the user picks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/SystemInfo.h"
#include "export/ExportFormat.h"
#include "export/ExportPath.h"
#include "support/ScriptedDialog.h"

namespace {

TEST(ExportPathTest, EnsureExtensionAppendsUnlessTheLastTokenIsTheWord) {
    // Matching is case-sensitive and looks at the last non-empty piece between dots. So
    // "model.ply." still ends in ply and is kept, while "model." ends in model and gains ".ply",
    // which leaves two dots.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\out\\model.ply", "C:\\out\\model.ply"},
        {"C:\\out\\model", "C:\\out\\model.ply"},
        {"C:\\out\\model.PLY", "C:\\out\\model.PLY.ply"},
        {"C:\\out\\model.stl", "C:\\out\\model.stl.ply"},
        {"C:\\out\\model.ply.bak", "C:\\out\\model.ply.bak.ply"},
        {"C:\\out\\model.", "C:\\out\\model..ply"},
        {"C:\\out\\model.ply.", "C:\\out\\model.ply."},
        {"C:\\data.old\\model", "C:\\data.old\\model.ply"},
        {"/home/a.b/out/model", "/home/a.b/out/model.ply"},
        {"", ".ply"},
        {"...", "....ply"},
    };
    for (const auto& [chosen, expected] : cases) {
        std::string path = chosen;
        EXPECT_TRUE(ensureExtension(path, "ply"));
        EXPECT_EQ(path, expected) << "chosen: " << chosen;
    }
}

TEST(ExportPathTest, EnsureExtensionTakesAnyWordOfAListAndAppendsTheWholeList) {
    std::string kept = "a/model.stl";
    EXPECT_TRUE(ensureExtension(kept, "ply, stl"));
    EXPECT_EQ(kept, "a/model.stl");
    // obj is neither word, so the list string goes on verbatim after one dot, space included.
    std::string appended = "a/model.obj";
    EXPECT_TRUE(ensureExtension(appended, "ply stl"));
    EXPECT_EQ(appended, "a/model.obj.ply stl");
    std::string untouched = "a/model";
    // A null list is refused with false, and the path must come back unaltered.
    EXPECT_FALSE(ensureExtension(untouched, nullptr));
    EXPECT_EQ(untouched, "a/model");
}

// A path far beyond the old fixed buffers is completed, not cut.
TEST(ExportPathTest, LongPathsAreCompletedWhole) {
    std::string path = "/tmp/" + std::string(3000, 'd') + "/model";
    // Taken before the call, which changes path: 3011 characters grow to 3015.
    const std::string expected = path + ".dae";
    EXPECT_TRUE(ensureExtension(path, "dae"));
    EXPECT_EQ(path, expected);
}

// Every format's dialog and the blueprint's are made alike from their
// extension: "save ply", "/model.ply" after the current directory, "*.ply",
// "ply format"; the name chosen comes back completed with the extension.
TEST(ExportPathTest, EveryDialogAsksFromTheCurrentDirectoryAndCompletesTheName) {
    std::vector<std::pair<const ExportDialog*, std::string>> dialogs;  // with the file name it offers
    for (const ExportFormat* f : exportFormats()) dialogs.push_back({&f->dialog, "model"});
    dialogs.push_back({&blueprintDialog(), "blueprint"});
    support::ScriptedDialog dialog;
    dialog.answer = "out/robot";
    for (const auto& [d, name] : dialogs) {
        // Stops here on null, since building a std::string from a null pointer is undefined.
        ASSERT_NE(d->extension, nullptr);
        const std::string ext = d->extension;
        SCOPED_TRACE(ext);
        // One dialog serves every row, so old requests must go for the count of 1 and requests[0]
        // to mean this row.
        dialog.requests.clear();
        EXPECT_EQ(askExportPath(*d), std::optional<std::string>("out/robot." + ext));
        ASSERT_EQ(dialog.requests.size(), 1u);
        const FileDialogRequest& r = dialog.requests[0];
        EXPECT_TRUE(r.save);
        EXPECT_EQ(r.title, "save " + ext);
        EXPECT_EQ(r.defaultPath, currentDirectory() + "/" + name + "." + ext);
        EXPECT_EQ(r.patterns, std::vector<std::string>{"*." + ext});
        EXPECT_EQ(r.description, ext + " format");
    }
    EXPECT_EQ(std::string(blueprintDialog().extension), "svg");
}

TEST(ExportPathTest, CancelGivesNoPath) {
    // With no answer set, the dialog acts as cancelled.
    support::ScriptedDialog dialog;
    EXPECT_EQ(askExportPath(exportFormats().front()->dialog), std::nullopt);
    // Shows that the empty result came from the dialog and not from a refusal before it.
    EXPECT_EQ(dialog.requests.size(), 1u);
}

}  // namespace
