/*
 * Lays out small ImGui rows for tool panels: integer fields that edit the caller's values in
 * place, and a bottom row of one or two buttons.
 */
#include "unit/ToolSettings.h"

#include <imgui.h>

#include <algorithm>

#include "app/NumberField.h"
#include "app/Widgets.h"

bool axisIntRow(int axis, const char* idA, int* a, const char* idB, int* b) {
    static const char* letters[3] = {"X", "Y", "Z"};
    // The axis as ID scope lets several rows use the same field names without clashing.
    ImGui::PushID(axis);
    ImGui::Text("%s", letters[axis]);
    ImGui::PushItemWidth(78);
    ImGui::SameLine(19);
    bool changed = NumberField::inputInt(idA, *a, 1, 100);
    if (b) {
        ImGui::SameLine(107);
        changed |= NumberField::inputInt(idB, *b, 1, 100);
    }
    ImGui::PopItemWidth();
    ImGui::PopID();
    return changed;
}

int bottomButtons(const char* first, const char* second) {
    // When the content already reaches past that height, the row follows it instead of covering
    // it.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), ImGui::GetWindowHeight() - 35));
    const int n = second ? 2 : 1;
    centerInRow(n, 80, 0);
    const bool a = pressButton(first, 80);
    bool b = false;
    if (second) {
        centerInRow(n, 80, 1);
        b = pressButton(second, 80);
    }
    return a ? 1 : b ? 2 : 0;
}
