#include "unit/UnitUtil.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/GuiResources.h"
#include "app/MainWindow.h"
#include "app/Overlay.h"
#include "app/ToolRegistry.h"
#include "app/Widgets.h"

namespace {

// Highlight of the view-axis widget: 1 hovered last frame, 2 View tool current or Space held.
int axisWidgetState = 0;

unsigned iconTexture(const std::string& name) { return getTextureId(name); }

ImVec2 iconSize(const std::string& name) {
    TextureRegistry& r = getTextureRegistry();
    const auto it = r.find(name);
    if (it == r.end() || !it->second) return ImVec2(0, 0);
    return ImVec2(float(it->second->width), float(it->second->height));
}

bool spaceHeld() { return MainWindow::instance().keys[32] > 0; }

// One tool button: the icon with the tool button colours, acting at the press.
void toolButton(int tool, const std::string& icon, ImVec2 size, const char* name, const char* hotkey) {
    if (::toolButton(tool, iconTexture(icon), size.x, size.y, CoreData::currentTool == unitTool(tool), name, hotkey))
        CoreData::pendingTool = unitTool(tool);
}

}  // namespace

unsigned UnitUtil::toolIcon(int n) { return iconTexture("uedit_" + std::to_string(n)); }

float UnitUtil::sidePanelHeight(int part) {
    const float H = float(MainWindow::getPanelRect()[3]);
    const float P = float(std::clamp(double((H - 186) * 0.529f), 240.0, 438.0));
    switch (part) {
        case 0: return 124;
        case 1: return 44;
        case 2: return P;
        default: return (H - 186) - P;
    }
}

void UnitUtil::drawModePanel() {
    ImGui::BeginChild("##side_mode", ImVec2(0, sidePanelHeight(0)), false, ImGuiWindowFlags_NoScrollbar);
    ImGui::BeginGroup();
    vspace(6);
    static const struct {
        int tool;
        const char* name;
        const char* hotkey;
    } tools[7] = {{3, "block :", "A"}, {4, "cut :", "S"},   {5, "prim :", "D"},    {6, "pen :", "Z"},
                  {7, "draw :", "X"},  {8, "fill :", "C"}, {9, "select :", "V"}};
    for (int i = 0; i < 7; ++i) {
        if (i == 0 || i == 3) {
            ImGui::Dummy(ImVec2(0, 0));
            ImGui::SameLine(0, 4);
        } else {
            ImGui::SameLine(0, i == 6 ? 14.0f : 11.0f);
        }
        toolButton(tools[i].tool, "uedit_" + std::to_string(i), ImVec2(30, 30), tools[i].name, tools[i].hotkey);
    }
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine(0, 4);
    toolButton(11, "uedit_7", iconSize("uedit_7"), "bone", nullptr);
    ImGui::SameLine(0, 11);
    toolButton(2, "uedit_8", iconSize("uedit_8"), "render", nullptr);
    ImGui::EndGroup();

    ImGui::SameLine(-1, 145);
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, 0));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopStyleVar();
    const int r = drawViewAxisWidget(view, axisWidgetState);
    axisWidgetState = r == 1 ? 1 : 0;
    if (currentTool == unitTool(0) || spaceHeld()) axisWidgetState = 2;
    if (r == 2) pendingTool = unitTool(0);
    ImGui::EndGroup();
    ImGui::EndChild();
}

void UnitUtil::drawSidePanel() {
    ImGui::Begin("##side", nullptr, 0);
    drawModePanel();
    ImGui::Separator();
    drawViewPanel();
    ImGui::Separator();
    ImGui::End();
}
