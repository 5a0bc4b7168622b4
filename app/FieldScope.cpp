/*
 * Brackets fields with two ImGui IDs, popped on destruction, and clears the active item if a
 * context exists.
 */
#include "app/FieldScope.h"

#include <imgui.h>
#include <imgui_internal.h>

FieldScope::FieldScope(const char* kind, int item) {
    ImGui::PushID(kind);
    ImGui::PushID(item);
}

FieldScope::~FieldScope() {
    ImGui::PopID();
    ImGui::PopID();
}

void FieldScope::endTyping() {
    if (ImGui::GetCurrentContext() && ImGui::GetActiveID() != 0) ImGui::ClearActiveID();
}
