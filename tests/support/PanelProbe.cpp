/*
 * Runs ImGui frames that are never rendered to learn which item lies under a point of the panels.
 * Each probe places the mouse, submits the panels as a drawn frame would and reads ImGui's hovered
 * id, and a sweep repeats this over a grid and groups the points by id. Probing overwrites ImGui's
 * mouse state, so ready() has to hold first.
 */
#include "support/PanelProbe.h"

#include <cstring>
#include <map>

#include "app/CoreData.h"
#include "app/CtrlData.h"
#include "app/MainWindow.h"
#include "app/Popup.h"

namespace support {

namespace {

// The ImGui part of MainWindow::drawFrame, steps 5, 6 and 9, and the pop-ups.
void drawPanels() {
    const std::array<int, 4> panel = MainWindow::getPanelRect();
    ImGui::SetNextWindowPos(ImVec2(float(panel[0]), float(panel[1])), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(panel[2]), float(panel[3])), ImGuiCond_Always);
    ImGui::Begin("##side", nullptr, 0x141F);
    ImGui::End();
    CtrlIF* c = CoreData::shell.currentController;
    if (c) c->drawSideWindow();
    // While a switch is pending the tool panel is left out, so only the side window and the
    // pop-ups can be hit.
    if (!CoreData::shell.pendingTool && !CoreData::shell.pendingController && c) c->drawToolPanel();
    Popup::drawAll();
}

}  // namespace

bool PanelProbe::ready() {
    const ImGuiContext& g = *GImGui;
    // A probe clears the buttons, which ImGui would take for a release if one were held.
    for (bool down : g.IO.MouseDown)
        if (down) return false;
    return g.ActiveId == 0 && !CoreData::shell.pendingTool && !CoreData::shell.pendingController;
}

int64_t PanelProbe::count = 0;

ImGuiID PanelProbe::hoveredAt(float x, float y) {
    ++count;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    for (bool& down : io.MouseDown) down = false;
    io.MouseWheel = io.MouseWheelH = 0;
    // ImGui needs a time step above zero; a tiny one hardly advances its timers.
    io.DeltaTime = 1e-4f;
    ImGui::NewFrame();
    drawPanels();
    ImGui::EndFrame();
    // ImGui clears the hovered id in NewFrame, so after EndFrame it still belongs to this probe.
    return GImGui->HoveredId;
}

std::vector<PanelProbe::Item> PanelProbe::sweep(const ImRect& r, float dx, float dy) {
    std::vector<ImGuiID> order;
    std::map<ImGuiID, std::vector<ImVec2>> hits;
    std::map<ImGuiID, bool> text;
    // Points lie at cell centres: a width of 100 with dx 10 gives 5, 15 up to 95. Both steps must
    // be above zero or the loops never end, and an item smaller than a step can be missed.
    for (float y = r.Min.y + dy * 0.5f; y < r.Max.y; y += dy)
        for (float x = r.Min.x + dx * 0.5f; x < r.Max.x; x += dx) {
            const ImGuiID id = hoveredAt(x, y);
            if (id == 0) continue;
            std::vector<ImVec2>& points = hits[id];
            if (points.empty()) order.push_back(id);
            points.push_back(ImVec2(x, y));
            if (GImGui->MouseCursor == ImGuiMouseCursor_TextInput) text[id] = true;
        }
    std::vector<Item> items;
    for (ImGuiID id : order) {
        // Takes a point that really hit the item, which an average might not: of 5 hits, the one
        // at index 2.
        const ImVec2 p = hits[id][hits[id].size() / 2];
        items.push_back({id, p.x, p.y, text[id]});
    }
    return items;
}

bool PanelProbe::windowRect(const char* part, ImRect& out) {
    // ImGui keeps windows that are no longer shown in this list, hence the test for active ones.
    // Without a match `out` stays untouched.
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && !w->Hidden && std::strstr(w->Name, part)) {
            out = w->Rect();
            return true;
        }
    return false;
}

}  // namespace support
