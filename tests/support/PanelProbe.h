// PanelProbe.h - finds the ImGui items of the editor's panels under points of
// the window without drawing anything.
//
// A probe frame runs the ImGui part of a frame of the main window (the side
// window, the tool panel and the pop-ups) with ImGui's mouse at one point and
// no button down, renders nothing and skips the 3-D view, and reads which
// item ImGui found under the point. It is far cheaper than a drawn frame, so
// a test can sweep a panel for its buttons. The panels' own per-frame work
// runs in a probe frame as in any frame; the probe is only taken while no
// item is active and no switch is pending (ready()), so no click is seen.
//
//   if (PanelProbe::ready())
//       for (const PanelProbe::Item& it : PanelProbe::sweep(rect, 10, 8)) ...
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

namespace support {

class PanelProbe {
public:
    struct Item {
        ImGuiID id;
        float x, y;  // a window point that hovers it (the middle one of those swept)
        bool text;   // a text field: ImGui shows the text cursor over it
    };

    // No active item, no ImGui button down, no tool or mode switch pending.
    static bool ready();
    // The item under window point (x, y); 0 for none.
    static ImGuiID hoveredAt(float x, float y);
    // The items hovered at the points of a grid over the rectangle (steps dx,
    // dy from its top left corner, rows from the top), each once, in the
    // order first met.
    static std::vector<Item> sweep(const ImRect& r, float dx, float dy);
    // The rectangle of the first active window whose name contains `part`
    // (ImGui names child windows "parent/child_ID"); false when none is shown.
    static bool windowRect(const char* part, ImRect& out);
    static int64_t count;  // probe frames run
};

}  // namespace support
