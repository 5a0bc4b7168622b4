/*
 * Checks the interface helpers by what they leave behind: a cursor position, three colour bytes,
 * or ImGui's style stack. The row and style tests draw a real window between the harness's
 * newFrame and endFrame, while the colour test needs no frame.
 */
#include <gtest/gtest.h>

#include "app/Widgets.h"
#include "support/ImGuiHarness.h"

namespace {

// Cursor x, relative to a fixed window of the given width, for item k of a row.
float rowX(float windowWidth, int n, float w, int k) {
    ImGuiHarness ui;
    float x = -1;
    ui.newFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(windowWidth, 200));
    ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
    // Items before k are drawn too, as in a real row. The cursor is read after centerInRow has
    // placed item k and before its button moves it on.
    for (int i = 0; i <= k; ++i) {
        centerInRow(n, w, i);
        if (i == k) x = ImGui::GetCursorPosX();
        ImGui::Button("b", ImVec2(w, 0));
    }
    ImGui::End();
    ui.endFrame();
    return x;
}

}  // namespace

TEST(WidgetsTest, CenteredRows) {
    struct Case {
        float window;
        int n;
        float w;
        int k;
        float x;
    };
    // The margin is half of what items and gaps leave free: (300 - 2*100 - 10) / 2 = 45, and the
    // second item starts at 45 + 100 + 10 = 155. For three toggles, (208 - 3*58 - 2*6) / 2 = 11,
    // then steps of 64.
    const Case cases[] = {
        {300, 1, 280, 0, 10},  // message text
        {300, 2, 100, 0, 45},  // ok / cancel pair, gap 10
        {300, 2, 100, 1, 155},
        {208, 3, 58, 0, 11},  // toggle buttons: minimum gap 6
        {208, 3, 58, 1, 75},
        {208, 3, 58, 2, 139},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(rowX(c.window, c.n, c.w, c.k), c.x) << c.window << " " << c.k;
}

TEST(WidgetsTest, StandardColours) {
    struct Case {
        int row, col;
        int r, g, b;
    };
    const Case cases[] = {{0, 0, 204, 204, 204}, {0, 3, 128, 128, 128}, {1, 0, 219, 110, 110},
                          {2, 1, 204, 141, 78},  {5, 3, 23, 166, 23},   {8, 2, 48, 117, 186},
                          {10, 0, 164, 110, 219}, {12, 3, 166, 23, 94}};
    for (const Case& c : cases) {
        unsigned char rgb[3];
        standardColor(c.row, c.col, rgb);
        // The cast makes a failure print a number, not a character.
        EXPECT_EQ(int(rgb[0]), c.r) << c.row << "," << c.col;
        EXPECT_EQ(int(rgb[1]), c.g) << c.row << "," << c.col;
        EXPECT_EQ(int(rgb[2]), c.b) << c.row << "," << c.col;
    }
}

TEST(WidgetsTest, StyleScopePopsWhatItCounted) {
    ImGuiHarness ui;
    ui.newFrame();
    ImGui::Begin("w");
    const float before = ImGui::GetStyle().ItemSpacing.x;
    {
        // Each push below is counted by hand, because the scope pops by its counters when the
        // block closes.
        StyleScope scope;
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(99, 1));
        ++scope.vars;
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(1, 0, 0, 1));
        ++scope.colors;
        ImGui::PushItemWidth(50);
        ++scope.widths;
        // Shows that the push took effect; otherwise the comparison after the block would prove
        // nothing.
        EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 99);
    }
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, before);
    ImGui::End();
    ui.endFrame();  // ImGui asserts on unbalanced pushes here
}
