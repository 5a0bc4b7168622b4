/*
 * Drives ImGui with no window behind it: each input set here takes effect in the next newFrame,
 * and lookups read the state that frame left.
 */
#include "support/ImGuiHarness.h"

#include <imgui_internal.h>

ImGuiHarness::ImGuiHarness(float width, float height) : previous_(ImGui::GetCurrentContext()) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file no window position carries over between runs.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels;
    int w, h;
    // The call builds the font atlas, which NewFrame requires; the pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

ImGuiHarness::~ImGuiHarness() {
    ImGui::DestroyContext(ctx_);
    ImGui::SetCurrentContext(previous_);
}

void ImGuiHarness::newFrame() { ImGui::NewFrame(); }

void ImGuiHarness::endFrame() {
    ImGui::Render();
}

void ImGuiHarness::setMouse(float x, float y, bool leftDown) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = leftDown;
}

ImGuiID ImGuiHarness::itemId(const char* window, const char* label) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return 0;
    // Seeding with the window's ID matches ImGui's own hash only for items outside any PushID.
    return ImHashStr(label, 0, w->ID);
}

ImGuiID ImGuiHarness::hoveredId() { return GImGui->HoveredId; }

bool ImGuiHarness::windowRect(const char* window, ImVec2* min, ImVec2* max) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w) return false;
    *min = w->Pos;
    *max = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
    return true;
}
