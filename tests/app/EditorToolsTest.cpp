// The entry point's tool set fills every slot of both tool tables with a tool
// of its own and both controller slots, and hands the editor's save dialog to
// the exports.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/EditorTools.h"
#include "app/FileDialog.h"
#include "app/SystemInfo.h"
#include "app/ToolRegistry.h"
#include "export/ExportFormat.h"
#include "export/ExportPath.h"
#include "export/StlMesh.h"

namespace {

TEST(EditorToolsTest, EverySlotHoldsAToolOfItsOwnThatItsModesControllerOwns) {
    registerEditorTools();
    CtrlIF* const unitMain = controllerOfMode(0);
    CtrlIF* const stagMain = controllerOfMode(1);
    // The ownership checks below mean something only if the two modes have different controllers;
    // with one shared controller, a tool in the wrong table would still pass.
    ASSERT_NE(unitMain, stagMain);
    // One set serves both loops, so a tool that sits in a unit slot and again in a stage slot
    // fails just like a repeat within one table.
    std::set<CoreIF*> tools;
    for (const auto& d : kUnitTools) {
        EXPECT_TRUE(tools.insert(d.tool()).second) << d.label << ": its slot repeats another's tool";
        EXPECT_EQ(controllerOfTool(d.tool()), unitMain) << d.label;
    }
    for (const auto& d : kStageTools) {
        EXPECT_TRUE(tools.insert(d.tool()).second) << d.label << ": its slot repeats another's tool";
        EXPECT_EQ(controllerOfTool(d.tool()), stagMain) << d.label;
    }
}

TEST(EditorToolsTest, ExportsAskThroughTheEditorsSaveDialog) {
    std::vector<FileDialogRequest> requests;
    setFileDialogHook([&](const FileDialogRequest& r) {
        requests.push_back(r);
        return FileDialogAnswer("out/robot");
    });
    // Clears whatever shower an earlier registerEditorTools() left, so this half doesn't depend on
    // test order. The hook is already in place, so an empty request list shows that no dialog was
    // reached.
    setExportDialogShower(nullptr);
    EXPECT_EQ(askExportPath(kExportStl.dialog), std::nullopt) << "no dialog handed in: cancelled";
    EXPECT_TRUE(requests.empty());

    registerEditorTools();
    // The hook answers "out/robot" without an extension; the export side adds ".stl".
    EXPECT_EQ(askExportPath(kExportStl.dialog), std::optional<std::string>("out/robot.stl"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].title, "save stl");
    EXPECT_EQ(requests[0].defaultPath, currentDirectory() + "/model.stl");
    EXPECT_EQ(requests[0].patterns, std::vector<std::string>{"*.stl"});
    EXPECT_EQ(requests[0].description, "stl format");
    // The lambda refers to the local requests, so it must not outlive this test.
    setFileDialogHook(nullptr);
}

}  // namespace
