// The palette panel: ramp colours, ramp loading within the palette's size,
// palette drops (copy, move, undo restoring the layers of earlier steps),
// mix drops, and the panel itself in a Dear ImGui frame: selecting, the
// colour picker's undo step, dragging a swatch onto another, the line button.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>

#include "app/EditState.h"
#include "app/MainWindow.h"
#include "support/ImGuiHarness.h"
#include "unit/UnitPalettePanel.h"
#include "unit/UnitUtil.h"
#include "unit/VoxelEdit.h"

namespace {

// Drops alpha, so colour checks made through this helper say nothing about it. Where alpha
// matters, the tests read palette.data directly.
zq::Col3 rgb(zq::Col4 c) { return {c.r, c.g, c.b}; }

bool same(zq::Col3 a, zq::Col3 b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The palette code acts on the global history and reads the window's key array, so both are reset
// before and after a test. A Control key left down by a failed test would otherwise turn later
// copies into moves.
class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Leaves a single unit at step 0, which lets the tests compare currentStep with plain
        // numbers.
        resetUnitHistory(unitHistory);
        for (unsigned char& k : MainWindow::instance().keys) k = 0;
    }
    void TearDown() override {
        for (unsigned char& k : MainWindow::instance().keys) k = 0;
        resetUnitHistory(unitHistory);
    }
};

}  // namespace

TEST(UnitPalettePanelTest, RampsOfTheLinePopup) {
    struct Swatch {
        int i, n;
    };
    // The pop-up shows two rows of 13 swatches: the first holds the even ramps, the second the odd
    // ones. Swatch 12 is ramp 2 * 12 = 24, swatch 13 starts again at ramp 1, and swatch 25 is 2 *
    // 12 + 1 = 25.
    for (const Swatch s : {Swatch{0, 0}, Swatch{1, 2}, Swatch{12, 24}, Swatch{13, 1}, Swatch{14, 3}, Swatch{25, 25}})
        EXPECT_EQ(UnitPalettePanel::rampOfSwatch(s.i), s.n) << s.i;

    struct Shade {
        int n, k;
        zq::Col3 colour;
    };
    // Grey loses 0.1 of value per place, so place 2 is 0.8 * 255 = 204. The hue ramps start at
    // ramp 2 and are 15 degrees apart: ramp 10 is (10 - 2) * 15 = 120 degrees.
    const Shade shades[] = {
        {0, 0, {255, 255, 255}}, {0, 7, {255, 255, 255}},   // white
        {1, 0, {255, 255, 255}}, {1, 2, {204, 204, 204}},   // grey, value 1.0 .. 0.3
        {1, 4, {153, 153, 153}}, {1, 6, {102, 102, 102}},
        {2, 3, {204, 102, 102}},                             // hue 0: saturation 0.5, value 0.8
        {10, 3, {102, 204, 102}},                            // hue 120
        {18, 3, {102, 102, 204}},                            // hue 240
    };
    for (const Shade& s : shades)
        EXPECT_TRUE(same(UnitPalettePanel::rampShade(s.n, s.k), s.colour)) << s.n << "," << s.k;
    EXPECT_TRUE(same(UnitPalettePanel::rampSwatchColor(0), {255, 255, 255}));
    // The argument is the ramp number, not the swatch position. The colour shown is that of the
    // ramp's place 3, the same as rampShade(2, 3) in the table above.
    EXPECT_TRUE(same(UnitPalettePanel::rampSwatchColor(2), {204, 102, 102}));
    const zq::Col3 grey = UnitPalettePanel::rampSwatchColor(1);
    // Value 0.7 gives 178.5, which lies halfway between two bytes, so either rounding is accepted.
    EXPECT_TRUE(grey.r == grey.g && grey.g == grey.b && grey.r >= 178 && grey.r <= 179);
    // Shades grow darker and more saturated along a hue's ramp.
    for (int k = 1; k < 8; ++k) {
        // Ramp 6 is yellow, (6 - 2) * 15 = 60 degrees. Only the falling sum of the channels is
        // checked, not the saturation by itself.
        const zq::Col3 a = UnitPalettePanel::rampShade(6, k - 1), b = UnitPalettePanel::rampShade(6, k);
        EXPECT_GT(a.r + a.g + a.b, b.r + b.g + b.b) << k;
    }
}

TEST_F(PaletteTest, LoadingARampWritesOnlyEntriesThePaletteHas) {
    struct Case {
        int start, n;
        int first, last;  // the entries that change
    };
    // A row has 8 entries and the palette 128. Starting at 124, only places 0 to 3 fit. Starting
    // at -3, places 0 to 2 fall before the palette and places 3 to 7 land on entries 0 to 4.
    const Case cases[] = {{8, 2, 8, 15}, {124, 10, 124, 127}, {-3, 18, 0, 4}};
    for (const Case& c : cases) {
        // Called again for each case so that the history is back at step 0 and one load gives step
        // 1.
        SetUp();
        // Bound before the load adds its step, so the colours of the earlier step can still be
        // read through it for the entries that must not change.
        Unit& before = currentUnit();
        const int count = before.palette.count();
        UnitPalettePanel::loadRamp(c.start, c.n);
        const Unit& u = currentUnit();
        EXPECT_EQ(unitHistory.currentStep, 1) << "one undo step";
        EXPECT_EQ(u.palette.count(), count);
        for (int j = 0; j < count; ++j) {
            const bool inRow = j >= c.first && j <= c.last;
            // The shade depends on the distance from the requested start, even where that lies
            // outside the palette: with start -3, entry 0 gets shade 3, not shade 0.
            const zq::Col3 want = inRow ? UnitPalettePanel::rampShade(c.n, j - c.start) : rgb(before.paletteRGBA(j));
            EXPECT_TRUE(same(rgb(u.paletteRGBA(j)), want)) << c.start << ": entry " << j;
        }
        EXPECT_EQ(u.palette.data[c.first].a, 1.0f);
    }
    // "load" right after opening the pop-up (ramp 0) makes the row white.
    SetUp();
    // A fresh entry may already be white, so a dark colour is set first; without it the check
    // could pass with no load at all.
    currentUnit().setPaletteRGBA(20, {1, 2, 3, 255});
    UnitPalettePanel::loadRamp(16, 0);
    EXPECT_TRUE(same(rgb(currentUnit().paletteRGBA(20)), {255, 255, 255}));
}

TEST_F(PaletteTest, PaletteWritesStopAtThePalettesSize) {
    const float red[4] = {1, 0, 0, 1};
    // 128 is one past the last entry and -1 one before the first. Both writes must be ignored, and
    // must not make the palette grow.
    UnitPalettePanel::writeEntry(128, red);
    UnitPalettePanel::writeEntry(-1, red);
    EXPECT_EQ(currentUnit().palette.count(), 128);
    UnitPalettePanel::writeEntry(127, red);
    EXPECT_TRUE(same(rgb(currentUnit().paletteRGBA(127)), {255, 0, 0}));
    // Channels are kept on 8 bits.
    const float odd[4] = {0.1234f, 0.5f, 0.999f, 0.3f};
    UnitPalettePanel::writeEntry(5, odd);
    // Channels are rounded to the nearest byte: 0.1234 * 255 = 31.47 becomes 31, and the alpha of
    // 0.3 * 255 = 76.5 becomes 77.
    EXPECT_FLOAT_EQ(currentUnit().palette.data[5].r, 31 / 255.0f);
    EXPECT_FLOAT_EQ(currentUnit().palette.data[5].a, 77 / 255.0f);
}

TEST_F(PaletteTest, DropsCopyOrMoveAndUndoRestoresTheVoxels) {
    Unit& first = currentUnit();
    Model& m = *first.currentLayer();
    // One voxel uses the entry that will be moved (3) and one already uses the target (10), so the
    // layer refers to both ends of the drop.
    setVoxelMirrored(m, 1, 1, 1, 127, 3, 0);
    setVoxelMirrored(m, 2, 1, 1, 127, 10, 0);
    first.setPaletteRGBA(3, {200, 10, 10, 255});
    first.updateCurrentLayer();

    // The target comes first, then the source; the last argument chooses a move instead of a copy.
    UnitPalettePanel::dropOnEntry(10, 3, false);
    EXPECT_EQ(unitHistory.currentStep, 1);
    EXPECT_TRUE(same(rgb(currentUnit().paletteRGBA(10)), {200, 10, 10}));
    EXPECT_TRUE(same(rgb(currentUnit().paletteRGBA(3)), {200, 10, 10})) << "a copy keeps the source";

    UnitPalettePanel::dropOnEntry(10, 3, true);
    EXPECT_EQ(unitHistory.currentStep, 2);
    const Unit& moved = currentUnit();
    EXPECT_TRUE(same(rgb(moved.paletteRGBA(3)), {255, 255, 255})) << "a move turns the source white";
    const Model& now = *moved.currentLayer();
    EXPECT_EQ(now.color.data[now.index(1, 1, 1)], 10) << "its voxels follow the entry";
    // m is still the layer from before the drops. The move has to recolour a copy of it, because
    // the earlier steps share the old one and an undo would otherwise bring back changed voxels.
    EXPECT_EQ(m.color.data[m.index(1, 1, 1)], 3) << "the layer of the earlier steps is untouched";

    // Goes back from step 2 to step 1, the state after the copy, so entry 3 has its red again and
    // the voxel its colour 3.
    UnitUtil::stepHistory(-1);
    const Model& back = *currentUnit().currentLayer();
    EXPECT_EQ(back.color.data[back.index(1, 1, 1)], 3);
    EXPECT_TRUE(same(rgb(currentUnit().paletteRGBA(3)), {200, 10, 10}));

    UnitPalettePanel::dropOnEntry(4, 4, true);
    EXPECT_EQ(unitHistory.currentStep, 1) << "a drop on itself does nothing";
}

TEST_F(PaletteTest, MixDropsAndClearing) {
    Unit& u = currentUnit();
    UnitPalettePanel::dropOnMix(0, 4);
    // 1024 lies beyond the 128 palette entries and marks the mix as the current colour.
    EXPECT_EQ(u.colorIndex, 1024);
    ASSERT_EQ(u.colorMix.sources.count(), 1);
    EXPECT_EQ(u.colorMix.table.count(), 512);
    u.colorIndex = 2;
    // Selects the mix without adding a source, so the count stays at 1.
    UnitPalettePanel::dropOnMix(0, -1);
    EXPECT_EQ(u.colorIndex, 1024) << "a negative index still selects the mix";
    EXPECT_EQ(u.colorMix.sources.count(), 1);
    // Sources 5 to 11 follow the 4 already there, 8 in all. The mix keeps 6, so 4 and 5 are
    // dropped and 6 becomes the first.
    for (int s = 5; s < 12; ++s) UnitPalettePanel::dropOnMix(0, s);
    EXPECT_EQ(u.colorMix.sources.count(), 6);
    EXPECT_EQ(u.colorMix.sources.data[0], 6) << "the oldest go first";
    EXPECT_TRUE(same(rgb(u.currentColorRGBA()), rgb(u.paletteRGBA(6))));
    UnitPalettePanel::clearMix();
    EXPECT_EQ(u.colorIndex, 0);
    EXPECT_EQ(u.colorMix.sources.count(), 0);
    EXPECT_EQ(unitHistory.currentStep, 0) << "the mix makes no undo step";
}

namespace {

// The panel in the side window of a Dear ImGui frame without a window.
class PanelFrame : public PaletteTest {
protected:
    void SetUp() override {
        // The override hides the base version, so it has to be called by name. The hover fields
        // below are static and would keep what the previous test's panel left in them.
        PaletteTest::SetUp();
        UnitPalettePanel::hoverRow = -1;
        UnitPalettePanel::lineButtonHover = 0;
        std::memset(UnitPalettePanel::swatchHover, 0, sizeof UnitPalettePanel::swatchHover);
    }
    // One complete frame with the panel in a window of fixed place and size, so that a point found
    // in one frame still meets the same item in the next.
    void draw() {
        ui.newFrame();
        ImGui::SetNextWindowPos(ImVec2(4, 4));
        ImGui::SetNextWindowSize(ImVec2(208, 752));
        ImGui::Begin("##side", nullptr, 0);
        UnitUtil::drawPalettePanel();
        ImGui::End();
        ui.endFrame();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) draw();
    }
    void mouse(ImVec2 p, bool left, bool right = false) {
        // The harness call sets the position and the left button; the right one is written
        // straight into the IO state. One frame is then drawn, so a call stands for one frame of
        // input.
        ui.setMouse(p.x, p.y, left);
        ImGui::GetIO().MouseDown[1] = right;
        draw();
    }
    // A point over the swatch of entry j.
    ImVec2 swatchPoint(int j) {
        // The grid is a child window that exists only after the panel has been drawn, so frames
        // come before the search.
        frames(2);
        ImGuiWindow* grid = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::strstr(w->Name, "##palette_")) grid = w;
        // A negative point means not found; the tests check x before they use it.
        if (!grid) return ImVec2(-1, -1);
        for (float y = grid->Pos.y + 2; y < grid->Pos.y + 200; y += 6)
            for (float x = grid->Pos.x + 2; x < grid->Pos.x + 200; x += 6) {
                mouse(ImVec2(x, y), false);
                // The first hit is near the swatch's upper left edge; 3 pixels further in, the
                // point stays clear of the border.
                if (UnitPalettePanel::swatchHover[j]) return ImVec2(x + 3, y + 3);
            }
        return ImVec2(-1, -1);
    }
    // A point over item `label` of the open pop-up (inside PushID(pushed) when not negative).
    ImVec2 popupPoint(const char* label, int pushed = -1) {
        for (ImGuiWindow* w : GImGui->Windows) {
            if (!w->Active || !(w->Flags & ImGuiWindowFlags_Popup)) continue;
            // An integer PushID hashes the bytes of the int with the window's id as seed. The same
            // is done here to get the seed for the label.
            const ImGuiID seed = pushed < 0 ? w->ID : ImHashData(&pushed, sizeof pushed, w->ID);
            const ImGuiID id = ImHashStr(label, 0, seed);
            // Sweeps the pop-up with no button down until the item with this id is hovered, so
            // nothing is clicked on the way. The mouse is left on the point returned.
            for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y; y += 5)
                for (float x = w->Pos.x + 2; x < w->Pos.x + w->Size.x; x += 6) {
                    mouse(ImVec2(x, y), false);
                    if (ImGuiHarness::hoveredId() == id) return ImVec2(x, y);
                }
        }
        return ImVec2(-1, -1);
    }
    void leftClick(ImVec2 p) {
        // Hover, press and release take a frame each, since Dear ImGui has to see the item hovered
        // before the button goes down.
        mouse(p, false);
        mouse(p, true);
        mouse(p, false);
    }
    void rightClick(ImVec2 p) {
        mouse(p, false);
        mouse(p, false, true);
        mouse(p, false, false);
    }
    ImGuiHarness ui;
};

}  // namespace

TEST_F(PanelFrame, AClickSelectsAndTheRightButtonOpensThePicker) {
    const ImVec2 at = swatchPoint(2);
    ASSERT_GE(at.x, 0) << "swatch 2";
    leftClick(at);
    EXPECT_EQ(currentUnit().colorIndex, 2);

    struct Case {
        const char* button;
        bool recolour;  // pick a standard colour first
        int step;       // the step once the picker has closed
    };
    // Opening the picker adds an undo step at once. It stays only when a colour was changed and
    // accepted, and is taken back in the other three cases. The changing case comes last because
    // the earlier ones expect a white entry.
    const Case cases[] = {{"cancel", false, 0}, {"ok", false, 0}, {"cancel", true, 0}, {"ok", true, 1}};
    for (const Case& c : cases) {
        currentUnit().colorIndex = 0;
        rightClick(at);
        EXPECT_EQ(currentUnit().colorIndex, 2) << "the picked entry becomes current";
        // Counted from the oldest step and not from 0, so the check does not depend on where the
        // history begins.
        EXPECT_EQ(unitHistory.currentStep, unitHistory.oldest + 1) << "the opening's undo step";
        if (c.recolour) {
            const ImVec2 std = popupPoint("##std color", 0);  // the first standard colour, light grey
            ASSERT_GE(std.x, 0);
            leftClick(std);
        }
        const ImVec2 b = popupPoint(c.button);
        ASSERT_GE(b.x, 0) << c.button;
        leftClick(b);
        frames(1);
        EXPECT_EQ(unitHistory.currentStep - unitHistory.oldest, c.step) << c.button << " " << c.recolour;
        // No step may be left ahead of the current one, or a cancelled pick could be brought back
        // with redo.
        EXPECT_EQ(unitHistory.newest, unitHistory.currentStep);
        const zq::Col3 now = rgb(currentUnit().paletteRGBA(2));
        EXPECT_EQ(same(now, {255, 255, 255}), !(c.recolour && c.step == 1)) << c.button;
    }
}

TEST_F(PanelFrame, DraggingASwatchOntoAnotherCopiesOrMovesIt) {
    currentUnit().setPaletteRGBA(3, {10, 200, 30, 255});
    const ImVec2 from = swatchPoint(3), to = swatchPoint(10);
    ASSERT_GE(from.x, 0);
    ASSERT_GE(to.x, 0);
    const auto dragTo = [&]() {
        mouse(from, false);
        mouse(from, true);
        // The pointer travels in eight frames with the button down, because Dear ImGui starts a
        // drag only after the mouse has moved some distance from the press.
        for (int i = 1; i <= 8; ++i)
            mouse(ImVec2(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8), true);
        mouse(to, false);
        frames(1);
    };
    dragTo();
    EXPECT_EQ(unitHistory.currentStep, 1);
    EXPECT_TRUE(same(rgb(currentUnit().paletteRGBA(10)), {10, 200, 30}));
    EXPECT_TRUE(same(rgb(currentUnit().paletteRGBA(3)), {10, 200, 30}));
    // The key state is set in the window's array, which the panel reads at the drop, so it must
    // hold until dragTo() has released the button.
    MainWindow::instance().keys[zq::BaseWindow::kKeyAnyControl] = GLFW_PRESS;  // Control: a move
    dragTo();
    MainWindow::instance().keys[zq::BaseWindow::kKeyAnyControl] = GLFW_RELEASE;
    EXPECT_EQ(unitHistory.currentStep, 2);
    EXPECT_TRUE(same(rgb(currentUnit().paletteRGBA(3)), {255, 255, 255}));
}

TEST_F(PanelFrame, TheLineButtonLoadsARampIntoItsRow) {
    const ImVec2 at = swatchPoint(9);
    ASSERT_GE(at.x, 0);
    // hoverRow holds the row's first entry, not its number: entry 9 belongs to the row 8 to 15.
    EXPECT_EQ(UnitPalettePanel::hoverRow, 8) << "the hovered row shows the line button";
    currentUnit().setPaletteRGBA(12, {1, 2, 3, 255});
    // The button sits left of the row's first swatch.
    bool opened = false;
    // The button's exact place is not known, so a strip of 20 pixels is clicked in steps of 2
    // until the pop-up for this row is open.
    for (float x = at.x - 40; x < at.x - 20 && !opened; x += 2) {
        leftClick(ImVec2(x, at.y));
        opened = UnitPalettePanel::lineStart == 8 && GImGui->OpenPopupStack.Size > 0;
    }
    ASSERT_TRUE(opened) << "the line pop-up";
    const ImVec2 load = popupPoint("load##palette color");
    ASSERT_GE(load.x, 0);
    // No ramp was chosen in the pop-up, so the load uses ramp 0, white, and also overwrites the
    // dark entry 12 set above.
    leftClick(load);
    EXPECT_EQ(unitHistory.currentStep, 1);
    for (int j = 8; j < 16; ++j) EXPECT_TRUE(same(rgb(currentUnit().paletteRGBA(j)), {255, 255, 255})) << j;
}
