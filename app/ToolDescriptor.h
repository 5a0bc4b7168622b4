// ToolDescriptor.h - what the editor knows of a tool besides its object: the
// registry slot it fills, the name its tooltip shows, its hotkey, its icon and
// its button's place in the side window's mode panel. Each mode has one table
// of these rows (ToolRegistry.h), which the registry, the controllers' hotkeys
// and the mode panels' buttons all read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

class CoreIF;

// A tool button's place in the mode panel: its row and column in the grid of
// buttons, and the gap ImGui::SameLine leaves before it on its line. A tool
// without a button has row -1.
struct ToolButtonPlace {
    int row = -1;
    int column = 0;
    float gap = 0;
    // Drawn at the icon's own pixel size instead of 30 x 30.
    bool iconSized = false;
};

template <class Id>
struct ToolDescriptor {
    Id slot;
    const char* label;
    // One capital letter, which is also its GLFW key code; null when the tool
    // has no hotkey.
    const char* hotkey;
    // The icon's texture name; null when the tool shows none.
    const char* icon;
    ToolButtonPlace button;

    constexpr int key() const { return hotkey ? hotkey[0] : 0; }
    constexpr bool hasButton() const { return button.row >= 0; }
    // The object that fills the slot now (the registry's entry).
    CoreIF* tool() const { return toolInSlot(slot); }
};

// The rows with a button, in the order the mode panel draws them: row by row,
// each row by column.
template <class Id, std::size_t N>
std::vector<const ToolDescriptor<Id>*> buttonsInOrder(const ToolDescriptor<Id> (&table)[N]) {
    std::vector<const ToolDescriptor<Id>*> rows;
    for (const ToolDescriptor<Id>& d : table)
        if (d.hasButton()) rows.push_back(&d);
    std::sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) {
        return a->button.row != b->button.row ? a->button.row < b->button.row : a->button.column < b->button.column;
    });
    return rows;
}

// The row whose hotkey is `key`, or null.
template <class Id, std::size_t N>
constexpr const ToolDescriptor<Id>* toolOfKey(const ToolDescriptor<Id> (&table)[N], int key) {
    for (const ToolDescriptor<Id>& d : table)
        if (d.hotkey && d.key() == key) return &d;
    return nullptr;
}
