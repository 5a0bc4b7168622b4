// The export window in the real main window under Xvfb, driven through the
// "file" menu and the window's own buttons like a user; the blueprint
// preview and the millimetre rule on their own.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/EditState.h"
#include "app/LoadMessage.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"
#include "document/Unit.h"
#include "export/ColladaExport.h"
#include "export/ExportFormat.h"
#include "export/ExportSettings.h"
#include "export/ExportWindow.h"
#include "export/PlyMesh.h"
#include "export/PmxExport.h"
#include "export/StlMesh.h"
#include "support/EditorWindow.h"
#include "support/ExportFixtures.h"
#include "support/ScreenGrab.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"
#include "support/XInput.h"

namespace {

// Where things are, relative to the top-left corner of the export window.
struct Spot {
    float x, y;
};
constexpr Spot kModelTab = {42, 18}, kBlueprintTab = {120, 18};
constexpr Spot kVoxelField = {245, 70}, kBlueprintField = {245, 134}, kPreview = {90, 110};
constexpr Spot kDae = {215, 148}, kPmx = {287, 148};
constexpr float kOkX = 241, kCancelX = 317, kButtonsFromBottom = 19;

bool windowInUse() {
    for (int i = 0; i < 10; ++i)
        if (Popup::at(i)->body && Popup::at(i)->id && std::string(Popup::at(i)->id) == "##export window") return true;
    return false;
}

class ExportWindowTest : public support::EditorWindowTest {
protected:
    void SetUp() override {
        EditorWindowTest::SetUp();
        if (IsSkipped()) return;
        currentUnit().skeleton.reset();
        ExportSettings& s = exportSettings();
        s.unitVoxelSize = 1.0;
        s.blueprintVoxelSize = 5.0;
        s.paperIndex = 0;
        frames(2);
    }
    void TearDown() override {
        if (!opened) return;
        if (windowInUse()) cancel();
        frames(2);
        EXPECT_FALSE(windowInUse());
        if (CoreData::shell.currentController != controllerOfMode(0)) {
            CoreData::shell.pendingController = controllerOfMode(0);
            frames(2);
        }
    }
    // A left click at window coordinates.
    static void clickAt(float x, float y) {
        pointerTo(x, y);
        frames(2);
        clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
        frames(1);
    }
    // A click inside the export window; a negative y counts from its bottom.
    static void clickWindow(float x, float y) {
        ImGuiWindow* win = ImGui::FindWindowByName("##export window");
        ASSERT_NE(win, nullptr);
        clickAt(win->Pos.x + x, y < 0 ? win->Pos.y + win->Size.y + y : win->Pos.y + y);
    }
    static void clickWindow(Spot s) { clickWindow(s.x, s.y); }
    static void ok() { clickWindow(kOkX, -kButtonsFromBottom); }
    static void cancel() { clickWindow(kCancelX, -kButtonsFromBottom); }
    // "file", then "export". The window shows the tab it showed last.
    static void openFromMenu() {
        ASSERT_TRUE(clickItem("##side", menuBarItemId("##side", "file")));
        frames(1);
        ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(clickItem("##Menu_00", itemId("##Menu_00", "export"), true));
        frames(1);
        ASSERT_TRUE(windowInUse());
    }
    static void type(const char* text) {
        for (const char* c = text; *c; ++c) {
            window().handleChar((unsigned char)*c);
            frames(1);
        }
    }
};

TEST_F(ExportWindowTest, OpensFromUnitModeWithTheViewAndAPreview) {
    ExportSettings& s = exportSettings();
    s.unitFormat = &kExportStl;
    CoreData::shell.view.pos.z -= 10;
    frames(1);
    openFromMenu();
    EXPECT_EQ(s.unitFormat, &kExportPly);
    EXPECT_EQ(s.unitPose.pos.z, CoreData::shell.view.pos.z);
    EXPECT_EQ(s.sliceWidth, 16);
    EXPECT_EQ(s.sliceHeight, 16);
    // The 3-D preview shows the cube in its middle on the light background.
    ASSERT_EQ(s.unitPreview.width, 195);
    GLint before = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &before);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.unitPreview.fbo);
    unsigned char corner[4], middle[4];
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    glReadPixels(97, 97, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, middle);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(before));
    EXPECT_EQ(corner[0], 252);
    EXPECT_LT(middle[0], 240);
    // The blueprint preview: the 16 x 16 slice in its grey grid.
    EXPECT_EQ(s.blueprintPreview.width, 195);
    EXPECT_EQ(s.blueprintPreview.pixels[3 * (41 + 195 * 41)], 85);
}

TEST_F(ExportWindowTest, OpensFromStageMode) {
    support::TempDir tmp;
    support::ScriptedDialog dialog;
    CoreData::shell.pendingController = controllerOfMode(1);
    frames(2);
    ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(1));
    exportSettings().stageFormat = &kExportStl;
    openFromMenu();
    EXPECT_EQ(exportSettings().stageFormat, &kExportPly);
    EXPECT_EQ(exportSettings().stagePreview.width, 195);
    clickWindow(kBlueprintTab);  // the stage window has no blueprint tab: nothing changes
    dialog.answer = tmp.file("stage");
    ok();
    EXPECT_FALSE(windowInUse());
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_EQ(dialog.requests[0].title, "save ply");
    EXPECT_TRUE(std::filesystem::exists(tmp.file("stage.ply")));
}

TEST_F(ExportWindowTest, OkAndCancel) {
    enum Answer { Path, Cancelled, Unwritable };
    const struct {
        const char* what;
        bool blueprint;
        Answer answer;
        bool pressCancel;
        bool staysOpen;
        const char* written;
    } cases[] = {
        {"3d model written", false, Path, false, false, "out.ply"},
        {"3d model dialog cancelled", false, Cancelled, false, true, nullptr},
        {"3d model unwritable", false, Unwritable, false, true, nullptr},
        {"blue print written", true, Path, false, false, "out.svg"},
        {"blue print dialog cancelled", true, Cancelled, false, false, nullptr},
        {"blue print unwritable", true, Unwritable, false, true, nullptr},
        {"3d model cancel button", false, Path, true, false, nullptr},
        {"blue print cancel button", true, Path, true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support::TempDir tmp;
        support::ScriptedDialog dialog;
        if (c.answer == Path) dialog.answer = tmp.file("out");
        if (c.answer == Unwritable) dialog.answer = tmp.file("missing/out");
        openFromMenu();
        clickWindow(c.blueprint ? kBlueprintTab : kModelTab);
        if (c.pressCancel)
            cancel();
        else
            ok();
        EXPECT_EQ(windowInUse(), c.staysOpen);
        EXPECT_EQ(dialog.requests.size(), c.pressCancel ? 0u : 1u);
        const std::string tried = tmp.file(c.blueprint ? "missing/out.svg" : "missing/out.ply");
        EXPECT_EQ(exportSettings().message, c.answer == Unwritable && !c.pressCancel
                                                ? "export error\n" + shortenedInMiddle(tried, 30) +
                                                      ": the folder does not exist"
                                                : "");
        if (c.written)
            EXPECT_TRUE(std::filesystem::exists(tmp.file(c.written)));
        else
            EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
        if (windowInUse()) cancel();
        EXPECT_FALSE(windowInUse());
    }
}

// Typed millimetres per voxel are kept within 2 .. 40 at single precision,
// however far out the number typed.
TEST_F(ExportWindowTest, BlueprintMillimetresAreClamped) {
    const struct {
        const char* typed;
        double kept;
    } cases[] = {{"1", 2.0},     {"50", 40.0},     {"5.1", 5.099999904632568}, {"-3", 2.0},
                 {"40", 40.0},   {"12.5", 12.5},   {"1e7", 40.0},              {"-1e7", 2.0}};
    openFromMenu();
    clickWindow(kBlueprintTab);
    for (const auto& c : cases) {
        clickWindow(kBlueprintField);
        type(c.typed);
        clickWindow(kPreview);
        EXPECT_EQ(exportSettings().blueprintVoxelSize, c.kept) << c.typed;
    }
}

// The "3d model" voxel size takes any finite number as typed; a number
// beyond the double range is the largest double.
TEST_F(ExportWindowTest, ModelVoxelSizesAreKeptAsTyped) {
    const struct {
        const char* typed;
        double kept;
    } cases[] = {{"1e7", 1e7}, {"0.001", 0.001}, {"-2", -2.0}, {"1e30", 1e30}, {"1e999", std::numeric_limits<double>::max()}};
    openFromMenu();
    clickWindow(kModelTab);
    for (const auto& c : cases) {
        clickWindow(kVoxelField);
        type(c.typed);
        clickWindow(kPreview);
        EXPECT_EQ(exportSettings().unitVoxelSize, c.kept) << c.typed;
    }
}

// A voxel size is written whenever the format holds its numbers, and
// refused before any dialog, saying why, when it does not: six decimals
// (ply, dae) keep the vertices of a one-voxel step apart from 1e-6 on,
// single precision (stl) from its smallest normal number on; every format
// writes coordinates finite in single precision.
TEST_F(ExportWindowTest, VoxelSizesAreBoundedByWhatEachFormatHolds) {
    const struct {
        Spot format;  // {0, 0}: ply, the window's first
        const char* typed;
        const char* refusal;  // the start of the message; null: written
    } cases[] = {
        {{0, 0}, "1e17", nullptr},           {{0, 0}, "1e-6", nullptr},
        {{0, 0}, "1e-7", "too small (min"},  {{0, 0}, "1e38", "too large (max"},
        {{0, 0}, "0", "size not above 0"},   {{0, 0}, "-2", "size not above 0"},
        {kDae, "1e-9", "too small (min"},    {kDae, "1e17", nullptr},
        {{287, 126}, "1e-30", nullptr},      {{287, 126}, "1e17", nullptr},
        {{287, 126}, "1e-39", "too small (min"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        support::TempDir tmp;
        support::ScriptedDialog dialog;
        dialog.answer = tmp.file("out");
        openFromMenu();
        clickWindow(kModelTab);
        if (c.format.x > 0) clickWindow(c.format);
        clickWindow(kVoxelField);
        key(GLFW_KEY_A, GLFW_MOD_CONTROL);
        type(c.typed);
        clickWindow(kPreview);
        const std::string format = exportSettings().unitFormat->name;
        SCOPED_TRACE(format);
        ok();
        const std::string& message = exportSettings().message;
        if (c.refusal) {
            EXPECT_EQ(message.rfind(c.refusal, 0), 0u) << message;
            EXPECT_TRUE(dialog.requests.empty()) << "no file is asked for";
            EXPECT_TRUE(windowInUse());
        } else {
            EXPECT_EQ(message, "");
            EXPECT_TRUE(std::filesystem::exists(tmp.file("out." + format)));
        }
        if (windowInUse()) cancel();
    }
}

// The width of the red text of the export window on screen, from its first
// to its last red pixel; 0 when none shows.
int redTextWidth(GLFWwindow* window) {
    const ImGuiWindow* win = ImGui::FindWindowByName("##export window");
    support::ScreenGrab shot;
    if (!win || !shot.take(window)) return 0;
    int left = INT_MAX, right = -1;
    for (int y = int(win->Pos.y); y < int(win->Pos.y + win->Size.y); ++y)
        for (int x = int(win->Pos.x); x < int(win->Pos.x + win->Size.x); ++x) {
            const auto [r, g, b] = shot.at(x, y);
            if (r > 150 && g < 110 && b < 110) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    return right < 0 ? 0 : right - left + 1;
}

// A message shows whole from the first frame it shows in: the window is
// already as large as the message and the buttons it moves down. Each
// frame after ok shows what showed before it (no message once a new size
// was typed, or the last message) or the new one, whole, and the new one
// by the fourth. Refusals and a failed write's file and reason, the last
// after the message of another file.
TEST_F(ExportWindowTest, AMessageIsWholeFromItsFirstFrame) {
    if (!support::XInput::available()) GTEST_SKIP() << "no XTEST";
    support::addHumanSkeleton(currentUnit().skeleton, 48);
    support::TempDir tmp;
    support::ScriptedDialog dialog;
    const struct {
        Spot format;
        const char* typed;
        const char* begins;
        char folder;  // the answer's missing folder: 60 of these
    } cases[] = {
        {kPmx, "0", "size not above 0", 'f'},
        {kPmx, "1e38", "too large (max", 'f'},
        {kDae, "1", "export error\n", 'i'},
        {kDae, "1", "export error\n", 'W'},  // wider than the last
    };
    openFromMenu();
    clickWindow(kModelTab);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dialog.answer = tmp.file(std::string(60, c.folder) + "/model");
        clickWindow(c.format);
        clickWindow(kVoxelField);
        key(GLFW_KEY_A, GLFW_MOD_CONTROL);
        type(c.typed);
        clickWindow(kPreview);
        const ImGuiWindow* win = ImGui::FindWindowByName("##export window");
        ASSERT_NE(win, nullptr);
        pointerTo(win->Pos.x + kOkX, win->Pos.y + win->Size.y - kButtonsFromBottom);
        frames(2);
        const int before = redTextWidth(window().window);  // what shows before ok
        support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
        frames(1);
        support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
        std::vector<int> widths;
        for (int i = 0; i < 4; ++i) {
            frames(1);
            widths.push_back(redTextWidth(window().window));
        }
        ASSERT_EQ(exportSettings().message.rfind(c.begins, 0), 0u) << exportSettings().message;
        runUntilQuiet(100);
        const int whole = redTextWidth(window().window);
        ASSERT_GT(whole, before);
        for (size_t i = 0; i < widths.size(); ++i)
            EXPECT_TRUE(widths[i] == before || widths[i] == whole)
                << "frame " << i << " after the release: " << widths[i] << " of " << before << " or " << whole;
        EXPECT_EQ(widths.back(), whole) << "shown by the fourth frame";
    }
}

// The message belongs to what it judged: the voxel size, the format and
// the tab of its export. Typing another size clears it from the first
// character on, and so does another format or the other tab; the same size
// typed again keeps it. The window used to show "size not above 0" while a
// new size was being typed.
TEST_F(ExportWindowTest, AMessageGoesWhenWhatItJudgedChanges) {
    enum class Change { SizeTyped, SameSizeTyped, Format, Tab };
    const struct {
        const char* name;
        const char* refused;  // typed for the refusal
        const char* begins;
        Change change;
    } cases[] = {
        {"a new size typed", "0", "size not above 0", Change::SizeTyped},
        {"the same size typed", "0", "size not above 0", Change::SameSizeTyped},
        {"another format", "1e38", "too large (max", Change::Format},
        {"the other tab", "0", "size not above 0", Change::Tab},
    };
    support::ScriptedDialog dialog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openFromMenu();
        clickWindow(kModelTab);
        clickWindow(kVoxelField);
        key(GLFW_KEY_A, GLFW_MOD_CONTROL);
        type(c.refused);
        clickWindow(kPreview);
        ok();
        ASSERT_EQ(exportSettings().message.rfind(c.begins, 0), 0u) << exportSettings().message;
        runUntilQuiet(100);
        ASSERT_GT(redTextWidth(window().window), 0) << "the message shows";
        switch (c.change) {
            case Change::SizeTyped:
            case Change::SameSizeTyped:
                clickWindow(kVoxelField);
                key(GLFW_KEY_A, GLFW_MOD_CONTROL);
                type(c.change == Change::SizeTyped ? "2" : c.refused);
                ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the size is still being typed";
                break;
            case Change::Format: clickWindow(kDae); break;
            case Change::Tab: clickWindow(kBlueprintTab); break;
        }
        runUntilQuiet(100);
        const bool stays = c.change == Change::SameSizeTyped;
        EXPECT_EQ(exportSettings().message.empty(), !stays) << exportSettings().message;
        EXPECT_EQ(redTextWidth(window().window) > 0, stays) << "red text on show";
        EXPECT_TRUE(dialog.requests.empty()) << "no file was asked for";
        clickWindow(kPreview);
        cancel();
    }
}

// The guard holds exactly when the drawings would not fit a page: its ok
// then asks for no file and keeps the window open.
TEST_F(ExportWindowTest, PrintSizeGuard) {
    const struct {
        int paper;
        double mm;
        bool tooLarge;
    } cases[] = {{0, 10.5, false}, {0, ExportWindow::clampBlueprintSize(10.6), true}, {0, 2.0, false},
                 {1, 15.0, false}, {1, 16.0, true},  {2, 23.5, false}, {2, 24.0, true}};
    support::ScriptedDialog dialog;  // cancels
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paper);
        SCOPED_TRACE(c.mm);
        openFromMenu();
        clickWindow(kBlueprintTab);
        exportSettings().paperIndex = c.paper;
        exportSettings().blueprintVoxelSize = c.mm;
        frames(2);
        EXPECT_EQ(ExportWindow::blueprintTooLarge(), c.tooLarge);
        const size_t asked = dialog.requests.size();
        ok();
        EXPECT_EQ(dialog.requests.size(), asked + (c.tooLarge ? 0 : 1));
        EXPECT_EQ(windowInUse(), c.tooLarge);
        if (windowInUse()) cancel();
    }
}

TEST_F(ExportWindowTest, PmxOnlyForUnitsWithBones) {
    openFromMenu();
    clickWindow(kModelTab);
    clickWindow(kDae);
    EXPECT_EQ(exportSettings().unitFormat, &kExportDae);
    clickWindow(kPmx);
    EXPECT_NE(exportSettings().unitFormat, &kExportPmx) << "no pmx button without bones";
    cancel();
    support::addHumanSkeleton(currentUnit().skeleton, 48);
    openFromMenu();
    EXPECT_EQ(exportSettings().unitFormat, &kExportPly);
    clickWindow(kModelTab);
    clickWindow(kPmx);
    EXPECT_EQ(exportSettings().unitFormat, &kExportPmx);
}

TEST_F(ExportWindowTest, SettingsCarryOverButFormatAndViewDoNot) {
    openFromMenu();
    clickWindow(kModelTab);
    clickWindow(kVoxelField);
    type("0.25");
    clickWindow(kPreview);
    clickWindow(kDae);
    ExportSettings& s = exportSettings();
    EXPECT_EQ(s.unitVoxelSize, 0.25);
    s.paperIndex = 2;
    s.blueprintVoxelSize = 7.0;
    cancel();
    CoreData::shell.view.pos.x += 3;
    frames(1);
    openFromMenu();
    EXPECT_EQ(s.unitVoxelSize, 0.25);
    EXPECT_EQ(s.paperIndex, 2);
    EXPECT_EQ(s.blueprintVoxelSize, 7.0);
    EXPECT_EQ(s.unitFormat, &kExportPly);
    EXPECT_EQ(s.unitPose.pos.x, CoreData::shell.view.pos.x);
}

TEST_F(ExportWindowTest, AFullPopupTableOpensNothing) {
    std::vector<Popup*> fillers;
    while (Popup* p = Popup::alloc()) {
        Popup::setup(p, "##filler", nullptr, [] {}, false, false);
        fillers.push_back(p);
    }
    ExportSettings& s = exportSettings();
    s.unitFormat = &kExportStl;
    openUnitExportWindow(currentUnit(), CoreData::shell.view);
    openStageExportWindow(*stageHistory.current(), CoreData::shell.view);
    EXPECT_FALSE(windowInUse());
    EXPECT_EQ(s.unitFormat, &kExportStl) << "nothing was prepared";
    for (Popup* p : fillers) p->reset();
}

TEST(ExportWindowPreviewTest, SliceCellsInAGreyGridCentred) {
    const struct {
        int w, h;
        int left, top;  // where the grid starts; negative when cut
    } cases[] = {{16, 16, 41, 41}, {48, 16, -71, 41}, {1, 1, 93, 93}};
    for (const auto& c : cases) {
        zq::Mem2<zq::Col3> slice(c.w, c.h);
        for (int i = 0; i < c.w * c.h; ++i) slice.data[i] = {(unsigned char)(i % 200), 10, 20};
        const zq::Mem2<zq::Col3> p = ExportWindow::blueprintPreview(slice);
        ASSERT_EQ(p.dims[0], 195);
        ASSERT_EQ(p.dims[1], 195);
        auto at = [&](int x, int y) { return p.data[x + 195 * y]; };
        const int gw = 7 * c.w + 1;
        for (int x = 0; x < 195; ++x) {
            const int j = x - c.left;
            const zq::Col3 px = at(x, c.top + 3);
            if (j < 0 || j >= gw) {
                EXPECT_EQ(px.r, 255) << c.w << " x " << x;
            } else if (j % 7 == 0) {
                EXPECT_EQ(px.r, 85) << c.w << " x " << x;
            } else {
                EXPECT_EQ(px.r, (j / 7) % 200) << c.w << " x " << x;
                EXPECT_EQ(px.b, 20);
            }
        }
        if (c.top > 0) {
            EXPECT_EQ(at(97, c.top - 1).r, 255);
        }
    }
}

TEST(ExportWindowPreviewTest, MillimetreRule) {
    const std::pair<double, double> cases[] = {{1, 2},    {50, 40}, {5.1, 5.099999904632568}, {2, 2},
                                               {40, 40}, {-7, 2},  {NAN, 2},                 {10.625, 10.625}};
    for (const auto& [in, out] : cases) EXPECT_EQ(ExportWindow::clampBlueprintSize(in), out) << in;
}

}  // namespace
