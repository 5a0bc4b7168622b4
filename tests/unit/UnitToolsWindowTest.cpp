// The primitive, select, layer and reference tools in the real main window
// under Xvfb, driven by pointer, keys and panel buttons: a sphere cut out and
// confirmed; a selection lifted by its arrow, turned and put down; a pasted
// block turned and put down; a layer turned by "ok"; reference pictures
// loaded, shown, moved, scaled, refused and cleared.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "app/BudgetGuard.h"
#include "app/CoreView.h"
#include "app/EditState.h"
#include "app/FileDialog.h"
#include "app/Gizmo.h"
#include "app/MainWindow.h"
#include "app/Overlay2D.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"
#include "document/DocumentBudget.h"
#include "document/HistoryStep.h"
#include "support/EditorWindow.h"
#include "support/XInput.h"
#include "support/TempDir.h"
#include "support/VoxelCount.h"
#include "unit/UnitData.h"
#include "unit/UnitLayer.h"
#include "unit/UnitPrim.h"
#include "unit/UnitSelect.h"

namespace {

constexpr double kCentreX = 217 + 928 / 2.0, kCentreY = 5 + 750 / 2.0;

class UnitToolsWindowTest : public support::EditorWindowTest {
protected:
    void TearDown() override {
        setFileDialogHook({});
        closePopups();
    }
    static void useTool(UnitToolId tool) {
        CoreData::shell.pendingTool = unitTool(tool);
        frames(2);
        ASSERT_EQ(CoreData::shell.currentTool, unitTool(tool));
    }
    static void closePopups() {
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
        ImGui::ClosePopupsOverWindow(nullptr, false);
        frames(2);
    }
    // Moves the pointer over the item along a column of the window until it is hovered.
    static bool hoverItem(ImGuiWindow* win, ImGuiID id, float x) {
        for (float y = win->Pos.y + 2; y < win->Pos.y + win->Size.y; y += 5) {
            glfwSetCursorPos(MainWindow::instance().window, win->Pos.x + x, y);
            frames(1);
            if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id) return true;
        }
        return false;
    }
    static bool clickItem(ImGuiWindow* win, ImGuiID id, float x) {
        if (!win || !hoverItem(win, id, x)) return false;
        frames(1);
        click(0);
        return true;
    }
    // A button of the tool settings panel, in the given row (-1 none) of its axis fields.
    static bool clickPanelButton(const char* label, int row, float x) {
        ImGuiWindow* child = findWindow("##side2");
        if (!child) return false;
        ImGuiID seed = child->ID;
        if (row >= 0) seed = ImHashData(&row, sizeof row, seed);
        return clickItem(child, ImHashStr(label, 0, seed), x);
    }
    static bool clickOptionButton(const char* label, float x) {
        ImGui::SetWindowCollapsed("option", false);
        frames(2);
        ImGuiWindow* win = findWindow("option");
        if (!win) return false;
        const ImGuiID bar = ImHashStr("OptionTabs", 0, win->ID);
        const ImGuiID tab = ImHashStr("basic", 0, bar);
        return clickItem(win, ImHashStr(label, 0, tab), x);
    }
    static int solid() { return support::solidVoxels(*currentUnit().currentLayer()); }
    // The default cube with its +x +y quarter column removed: an L across z.
    static bool inL(int x, int y, int z) {
        const bool cube = x >= 16 && x < 32 && y >= 16 && y < 32 && z >= 16 && z < 32;
        return cube && !(x >= 24 && y >= 24);
    }
    static void makeL() {
        Unit& u = currentUnit();
        Model& m = **u.detachLayer((signed char)u.layerIndex);
        for (int z = 0; z < 48; ++z)
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x)
                    if (!inL(x, y, z)) m.state.data[m.index(x, y, z)] = -127;
        m.updateMesh(u);
        CoreData::shell.pickRedraw = true;
        frames(3);
    }
    // Whether the layer holds exactly the voxels of the predicate.
    static bool layerIs(const std::function<bool(int, int, int)>& expected) {
        const Model& m = *currentUnit().currentLayer();
        for (int z = 0; z < 48; ++z)
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x)
                    if ((m.state.data[m.index(x, y, z)] >= 1) != expected(x, y, z)) return false;
        return true;
    }
    // The L turned a quarter about z around the cube's centre (23.5, 23.5).
    static bool turnedL(int x, int y, int z) { return inL(y, 47 - x, z); }
    // The window point of the middle of an arrow of the select tool's box.
    static bool arrowPoint(const IntBox& box, int axis, double out[2]) {
        BoxGizmo g;
        g.beginOnLayer(CoreData::shell.view, *currentUnit().currentLayer(), box);
        const zq::Vec3 c(box[0] + (box[3] - 1) * 0.5, box[1] + (box[4] - 1) * 0.5, box[2] + (box[5] - 1) * 0.5);
        const zq::Line3 l = BoxGizmo::handleEnds(box, axis, 1, gizmoScale(g.cam, g.view, c));
        float p[2];
        projectToPixel(g.cam, zq::Mat::mulVec(g.view, zq::scaleVec(zq::addVec(l.p[0], l.p[1]), 0.5)), p);
        if (g.pick(p) != axis) return false;
        out[0] = 217 + p[0];
        out[1] = 5 + p[1];
        return true;
    }
    // The displayed colour at a window point.
    static std::array<int, 3> shownColour(int x, int y) {
        int W = 0, H = 0;
        glfwGetFramebufferSize(MainWindow::instance().window, &W, &H);
        unsigned char rgba[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
};

}  // namespace

TEST_F(UnitToolsWindowTest, ASphereCutFromTheCubeIsOneStep) {
    freshDocument();
    key(GLFW_KEY_D);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Prim));
    moveTo(kCentreX, kCentreY);
    click(0);
    ASSERT_TRUE(floatingLayer) << "the preview floats";
    EXPECT_EQ(UnitPrim::record.params.box, (IntBox{16, 16, 16, 16, 16, 16})) << "placed on the cube";
    UnitPrim::record.params.inverse = true;
    frames(2);
    EXPECT_EQ(solid(), 16 * 16 * 16) << "a preview only";
    const int step = unitHistory.currentStep;
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(floatingLayer);
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    EXPECT_EQ(solid(), 16 * 16 * 16 - 2176);
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(solid(), 16 * 16 * 16);
}

TEST_F(UnitToolsWindowTest, LiftTurnAndOkPutTheTurnedBlockDownInOneStep) {
    freshDocument();
    makeL();
    key(GLFW_KEY_V);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Select));
    moveTo(kCentreX - 60, kCentreY + 60);
    click(1);
    ASSERT_EQ(UnitSelect::record.state, 0);
    EXPECT_EQ(UnitSelect::record.selectParams.selBox, (IntBox{16, 16, 16, 16, 16, 16})) << "the whole connected L";

    const int before = unitHistory.currentStep;
    double at[2];
    ASSERT_TRUE(arrowPoint(UnitSelect::record.selectParams.selBox, 0, at));
    moveTo(at[0], at[1]);
    click(0);
    ASSERT_EQ(UnitSelect::record.state, 1) << "grabbing the arrow lifted the selection";
    EXPECT_EQ(unitHistory.currentStep, before + 1) << "the cut is one step";
    EXPECT_EQ(solid(), 0) << "the layer lost the L";
    EXPECT_TRUE(floatingLayer);

    ASSERT_TRUE(clickPanelButton("+##edit_select rot", 2, 60 + 1.5f * ImGui::GetFrameHeight()));
    EXPECT_EQ(UnitSelect::record.selectParams.angle[2], 90);
    ASSERT_TRUE(clickPanelButton("ok", -1, 60));
    EXPECT_EQ(UnitSelect::record.state, -1);
    EXPECT_FALSE(floatingLayer);
    EXPECT_EQ(unitHistory.currentStep, before + 2) << "\"ok\" is exactly one more step";
    EXPECT_TRUE(layerIs(turnedL));

    moveTo(kCentreX, kCentreY);
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(solid(), 0) << "one undo: back to the cut";
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_TRUE(layerIs(inL)) << "two: the L as it was";
}

TEST_F(UnitToolsWindowTest, AClickBesideAFloatingBlockPutsItDownAndSelectsAgain) {
    freshDocument();
    makeL();
    key(GLFW_KEY_V);
    moveTo(kCentreX - 60, kCentreY + 60);
    click(1);
    double at[2];
    ASSERT_TRUE(arrowPoint(UnitSelect::record.selectParams.selBox, 0, at));
    moveTo(at[0], at[1]);
    click(0);
    ASSERT_EQ(UnitSelect::record.state, 1);
    const int lifted = unitHistory.currentStep;
    // A voxel of the block, away from its arrows.
    moveTo(kCentreX + 20, kCentreY + 90);
    click(0);
    EXPECT_EQ(unitHistory.currentStep, lifted + 1) << "the block is put down";
    EXPECT_EQ(solid(), 3072);
    ASSERT_EQ(UnitSelect::record.state, 0) << "the voxel under the pointer is selected";
    EXPECT_EQ(UnitSelect::record.selectParams.selBox[3] * UnitSelect::record.selectParams.selBox[4] *
                  UnitSelect::record.selectParams.selBox[5],
              1);
    EXPECT_FALSE(floatingLayer) << "the layer holds the block now";
    // Lifting the new selection cuts it out of the layer.
    ASSERT_TRUE(arrowPoint(UnitSelect::record.selectParams.selBox, 0, at));
    moveTo(at[0], at[1]);
    click(0);
    ASSERT_EQ(UnitSelect::record.state, 1);
    EXPECT_EQ(solid(), 3072 - 1);
}

TEST_F(UnitToolsWindowTest, APastedBlockTurnedAndPutDownIsOneStep) {
    freshDocument();
    makeL();
    key(GLFW_KEY_V);
    moveTo(kCentreX - 60, kCentreY + 60);
    click(1);
    ASSERT_EQ(UnitSelect::record.state, 0);
    const int before = unitHistory.currentStep;
    key(GLFW_KEY_C, GLFW_MOD_CONTROL);
    EXPECT_EQ(UnitSelect::record.state, -1);
    ASSERT_TRUE(UnitSelect::record.clipboard);
    EXPECT_EQ(unitHistory.currentStep, before) << "copying makes no step";
    key(GLFW_KEY_V, GLFW_MOD_CONTROL);
    ASSERT_EQ(UnitSelect::record.state, 1) << "the paste floats where it was copied from";
    EXPECT_EQ(UnitSelect::record.selectParams.floatBox, (IntBox{16, 16, 16, 16, 16, 16}));
    UnitSelect::record.selectParams.angle[2] = 90;
    frames(2);
    key(GLFW_KEY_ENTER);
    EXPECT_EQ(unitHistory.currentStep, before + 1);
    EXPECT_TRUE(layerIs([](int x, int y, int z) { return inL(x, y, z) || turnedL(x, y, z); }));
}

TEST_F(UnitToolsWindowTest, OkTurnsEveryLayerInOneStep) {
    freshDocument();
    makeL();
    useTool(UnitToolId::Layer);
    UnitLayer::record.angle = 90;
    frames(2);
    const int before = unitHistory.currentStep;
    ASSERT_TRUE(clickPanelButton("ok", -1, 60));
    frames(2);
    EXPECT_EQ(unitHistory.currentStep, before + 1);
    EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::View)) << "back to the View tool";
    // Target (x, y, z) takes source (47 - z, y, x).
    EXPECT_TRUE(layerIs([](int x, int y, int z) { return inL(47 - z, y, x); }));
}

// The layer tool's "ok" with a size past the budget is refused at its press,
// before anything is resampled, and its message is up before another key
// is read: a Ctrl+Z given right after it undoes nothing while the message
// shows, and once it is closed the steps before are all there to undo and
// redo.
TEST_F(UnitToolsWindowTest, AResizePastTheBudgetIsRefusedAndAnUndoRightAfterLosesNothing) {
    freshDocument();
    closePopups();  // none left open by an earlier test
    ASSERT_TRUE(addLayerStep(unitHistory, -1));
    ASSERT_TRUE(addLayerStep(unitHistory, -1));
    const int step = unitHistory.currentStep;
    useTool(UnitToolId::Layer);
    UnitLayer::record.size = {192, 192, 192};
    frames(2);
    const int64_t limit = DocumentBudget::editedBytes(*stageHistory.current(), &currentUnit()) + 4096;
    DocumentBudget::setLimit(limit);
    ImGuiWindow* child = findWindow("##side2");
    ASSERT_TRUE(child && hoverItem(child, ImHashStr("ok", 0, child->ID), 60));
    frames(2);
    // The panel may settle its layout a frame later: the pointer found "ok" again.
    ASSERT_TRUE(hoverItem(child, ImHashStr("ok", 0, child->ID), 60));
    support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
    // "ok" acts at its press: the frames until it has, then Ctrl+Z at once.
    for (int i = 0; i < 20 && !Popup::at(0)->body && unitHistory.currentStep == step; ++i) frames(1);
    keyStroke(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
    frames(2);
    DocumentBudget::setLimit(0);
    EXPECT_EQ(unitHistory.currentStep, step);
    EXPECT_EQ(unitHistory.newest, step);
    EXPECT_EQ(currentUnit().layerCount(), 3);
    EXPECT_EQ(currentUnit().layers.data[0]->size[0], 48) << "nothing resized";
    bool told = false;
    for (int i = 0; i < Popup::kCount; ++i) told |= Popup::at(i)->body && isEditRefusal(Popup::at(i)->text, limit);
    EXPECT_TRUE(told) << "the refusal is shown";
    takePopupText();
    ImGui::ClosePopupsOverWindow(nullptr, false);
    frames(2);
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(unitHistory.currentStep, step - 1);
    EXPECT_EQ(unitHistory.newest, step) << "the step undone stays to redo";
    key(GLFW_KEY_Y, GLFW_MOD_CONTROL);
    EXPECT_EQ(currentUnit().layerCount(), 3);
}

// A resize the budget refuses leaves the layer settings open with the sizes
// typed, whether its new grids alone pass the budget (refused before any
// resampling) or only the faces known once resampled do: lowering one size
// and "ok" again resizes to the sizes shown. The budget is what the lowered
// resize needs, measured by making it once and undoing it. A refusal used
// to close the settings and drop what was typed.
TEST_F(UnitToolsWindowTest, ARefusedResizeKeepsTheSettingsOpenWithTheSizesTyped) {
    using Sizes = std::array<int, 3>;
    const struct {
        const char* name;
        Sizes typed;
        int loweredX;
        bool gridsPass;  // whether the new grids alone are within the budget
    } cases[] = {
        {"the grids refused", {192, 192, 192}, 96, false},
        {"the faces refused", {56, 56, 56}, 48, true},
    };
    // Types each size into its field with Enter, as a person does.
    auto typeSizes = [](const Sizes& sizes) {
        for (int axis = 0; axis < 3; ++axis) {
            const ImGuiWindow* side2 = findWindow("##side2");
            ASSERT_NE(side2, nullptr);
            const ImGuiID id = ImHashStr("##edit_layer size", 0, ImHashData(&axis, sizeof axis, side2->ID));
            ASSERT_TRUE(support::EditorWindowTest::hoverItem("##side2", id, 30, 1e4f));
            const ItemSpot field{id, MainWindow::instance().cursor[0], MainWindow::instance().cursor[1]};
            ASSERT_NO_FATAL_FAILURE(typeInto(field, ""));
            key(GLFW_KEY_A, GLFW_MOD_CONTROL);
            for (char c : std::to_string(sizes[axis])) {
                window().handleChar((unsigned char)c);
                frames(1);
            }
            key(GLFW_KEY_ENTER);
            ASSERT_EQ(UnitLayer::record.size[axis], sizes[axis]);
        }
    };
    auto layerSize = [] {
        const int* s = currentUnit().currentLayer()->size;
        return Sizes{s[0], s[1], s[2]};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDocument();
        closePopups();
        const int step = unitHistory.currentStep;
        const Sizes lowered = {c.loweredX, c.typed[1], c.typed[2]};
        useTool(UnitToolId::Layer);
        ASSERT_NO_FATAL_FAILURE(typeSizes(lowered));
        ASSERT_TRUE(clickPanelButton("ok", -1, 60));
        frames(2);
        ASSERT_EQ(layerSize(), lowered);
        const int64_t allowed = DocumentBudget::editedBytes(*stageHistory.current(), &currentUnit());
        key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
        ASSERT_EQ(unitHistory.currentStep, step);
        ASSERT_EQ(layerSize(), (Sizes{48, 48, 48}));

        useTool(UnitToolId::Layer);
        ASSERT_NO_FATAL_FAILURE(typeSizes(c.typed));
        DocumentBudget::setLimit(allowed);
        const int64_t before = DocumentBudget::editedBytes(*stageHistory.current(), &currentUnit());
        EXPECT_EQ(before + DocumentBudget::resizedLayersBytes(currentUnit(), c.typed.data()) <= allowed, c.gridsPass);
        ASSERT_TRUE(clickPanelButton("ok", -1, 60));
        frames(2);
        EXPECT_TRUE(isEditRefusal(takePopupText(), allowed)) << "the refusal is shown";
        EXPECT_EQ(layerSize(), (Sizes{48, 48, 48})) << "nothing resized";
        EXPECT_EQ(unitHistory.currentStep, step);
        EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Layer)) << "the settings stay open";
        EXPECT_EQ(UnitLayer::record.size, c.typed) << "with the sizes typed";

        ASSERT_NO_FATAL_FAILURE(typeSizes({c.loweredX, UnitLayer::record.size[1], UnitLayer::record.size[2]}));
        ASSERT_TRUE(clickPanelButton("ok", -1, 60));
        frames(2);
        DocumentBudget::setLimit(0);
        EXPECT_EQ(takePopupText(), "") << "nothing refused";
        EXPECT_EQ(layerSize(), lowered);
        EXPECT_EQ(unitHistory.currentStep, step + 1);
        EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::View));
    }
}

TEST_F(UnitToolsWindowTest, ReferencePicturesLoadShowMoveAndAreRefusedWithAMessage) {
    freshDocument();
    support::TempDir dir;
    constexpr int W = 200, H = 150;
    std::vector<unsigned char> red(W * H * 3), greyAlpha(W * H * 2);
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
    for (size_t i = 0; i < greyAlpha.size(); i += 2) greyAlpha[i + 1] = 255;  // opaque black
    struct File {
        std::string path;
        bool reddish;
    } files[] = {{dir.file("red.png"), true}, {dir.file("red.bmp"), true}, {dir.file("red.jpg"), true},
                 {dir.file("black.png"), false}};
    ASSERT_TRUE(stbi_write_png(files[0].path.c_str(), W, H, 3, red.data(), W * 3));
    ASSERT_TRUE(stbi_write_bmp(files[1].path.c_str(), W, H, 3, red.data()));
    ASSERT_TRUE(stbi_write_jpg(files[2].path.c_str(), W, H, 3, red.data(), 95));
    ASSERT_TRUE(stbi_write_png(files[3].path.c_str(), W, H, 2, greyAlpha.data(), W * 2));
    std::string answer;
    setFileDialogHook([&](const FileDialogRequest& r) -> FileDialogAnswer {
        EXPECT_EQ(r.title, "load img");
        return answer;
    });
    // Beside the cube, inside the picture (80 percent of the view's width).
    const int px = 217 + 150, py = 5 + 375;
    const std::array<int, 3> plain = shownColour(px, py);
    for (const File& f : files) {
        SCOPED_TRACE(f.path);
        answer = f.path;
        ASSERT_TRUE(clickOptionButton("load", 44));
        frames(3);
        EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Ref)) << "the reference tool is current";
        const Unit::RefImage& ref = currentUnit().refImage;
        ASSERT_TRUE(ref.texture);
        EXPECT_FLOAT_EQ(ref.scale, float(928 * 0.8 / W));
        moveTo(px, py);
        const std::array<int, 3> shown = shownColour(px, py);
        if (f.reddish) {
            EXPECT_GT(shown[0] - shown[1], 60) << "half-transparent red over the background";
        } else {
            EXPECT_LT(shown[0], plain[0] - 60) << "the grey and alpha picture shows dark";
        }
        ASSERT_TRUE(clickOptionButton("clear##image", 108));
        frames(2);
        EXPECT_FALSE(currentUnit().refImage.texture);
        EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::View));
    }

    answer = files[0].path;
    ASSERT_TRUE(clickOptionButton("load", 44));
    frames(2);
    const std::shared_ptr<zq::Texture> loaded = currentUnit().refImage.texture;
    // A left drag moves the picture, a right drag does not, the wheel scales it.
    moveTo(kCentreX, kCentreY);
    press(0);
    moveTo(kCentreX + 30, kCentreY + 10);
    release(0);
    EXPECT_FLOAT_EQ(currentUnit().refImage.offset[0], 30);
    EXPECT_FLOAT_EQ(currentUnit().refImage.offset[1], 10);
    press(1);
    moveTo(kCentreX + 60, kCentreY);
    release(1);
    EXPECT_FLOAT_EQ(currentUnit().refImage.offset[0], 30);
    const float scale = currentUnit().refImage.scale;
    MainWindow::instance().handleScroll(0, 1);
    frames(2);
    EXPECT_FLOAT_EQ(currentUnit().refImage.scale, float(scale + scale * 0.04));

    for (const std::string& bad : {dir.file("missing.png"), dir.path().string()}) {
        answer = bad;
        CoreData::shell.pendingTool = unitTool(UnitToolId::View);
        frames(2);
        UnitUtil::loadReferenceImage();
        frames(2);
        bool error = false;
        for (int i = 0; i < 10; ++i)
            if (Popup::at(i)->body && Popup::at(i)->id && std::string(Popup::at(i)->id) == "error") {
                error = true;
                EXPECT_NE(std::string(Popup::at(i)->text).find("cannot be opened"), std::string::npos);
            }
        EXPECT_TRUE(error) << bad << " is refused with a message";
        EXPECT_EQ(currentUnit().refImage.texture, loaded) << "the old picture stays";
        EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::View));
        closePopups();
    }
}
