#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/SystemInfo.h"
#include "export/ExportFormat.h"
#include "export/ExportPath.h"
#include "support/ScriptedDialog.h"

namespace {

TEST(ExportPathTest, EnsureExtensionAppendsUnlessTheLastTokenIsTheWord) {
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
    std::string appended = "a/model.obj";
    EXPECT_TRUE(ensureExtension(appended, "ply stl"));
    EXPECT_EQ(appended, "a/model.obj.ply stl");
    std::string untouched = "a/model";
    EXPECT_FALSE(ensureExtension(untouched, nullptr));
    EXPECT_EQ(untouched, "a/model");
}

// A path far beyond the old fixed buffers is completed, not cut.
TEST(ExportPathTest, LongPathsAreCompletedWhole) {
    std::string path = "/tmp/" + std::string(3000, 'd') + "/model";
    const std::string expected = path + ".dae";
    EXPECT_TRUE(ensureExtension(path, "dae"));
    EXPECT_EQ(path, expected);
}

TEST(ExportPathTest, EveryRowAsksFromTheCurrentDirectoryAndCompletesTheName) {
    struct Row {
        const ExportDialog* dialog;
        const char* title;
        const char* name;
        const char* pattern;
        const char* description;
        const char* completed;
    };
    const Row rows[] = {
        {&kExportPly.dialog, "save ply", "/model.ply", "*.ply", "ply format", "out/robot.ply"},
        {&kExportStl.dialog, "save stl", "/model.stl", "*.stl", "stl format", "out/robot.stl"},
        {&kExportDae.dialog, "save dae", "/model.dae", "*.dae", "dae format", "out/robot.dae"},
        {&kExportPmx.dialog, "save pmx", "/model.pmx", "*.pmx", "pmx format", "out/robot.pmx"},
        {&blueprintDialog(), "save svg", "/blueprint.svg", "*.svg", "svg format", "out/robot.svg"},
    };
    support::ScriptedDialog dialog;
    dialog.answer = "out/robot";
    for (const Row& row : rows) {
        dialog.requests.clear();
        ASSERT_NE(row.dialog, nullptr);
        EXPECT_EQ(askExportPath(*row.dialog), std::optional<std::string>(row.completed));
        ASSERT_EQ(dialog.requests.size(), 1u);
        const FileDialogRequest& r = dialog.requests[0];
        EXPECT_TRUE(r.save);
        EXPECT_EQ(r.title, row.title);
        EXPECT_EQ(r.defaultPath, currentDirectory() + row.name);
        EXPECT_EQ(r.patterns, std::vector<std::string>{row.pattern});
        EXPECT_EQ(r.description, row.description);
    }
}

TEST(ExportPathTest, CancelGivesNoPath) {
    support::ScriptedDialog dialog;
    EXPECT_EQ(askExportPath(kExportPly.dialog), std::nullopt);
    EXPECT_EQ(dialog.requests.size(), 1u);
}

}  // namespace
