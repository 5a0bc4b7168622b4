/*
 * Wraps Dear ImGui calls into the rows, buttons and colour popup that panels share. The controls
 * are drawn anew each frame, and those that take input report through their return value what the
 * user did in that frame. Most functions pop the styles they push, but fieldRowLabel and
 * pushDisabledButtonColors leave theirs for the caller to pop. The colour popup takes its swatches
 * from standardColor and keeps its working colours in the shell between frames.
 */
#include "app/Widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>

#include "app/CoreData.h"
#include "app/GuiResources.h"
#include "app/ToolDescriptor.h"
#include "zq/Vec.h"

// Places item k of n, each w wide; the gap is a tenth of the free width, at least 6. In a 300 wide
// window, two items of 100 leave 100 free: the gap is 10 and the items start at 45 and 155. Item 0
// must come first, as its Dummy opens the line that the others continue.
void centerInRow(int n, float w, int k) {
    const float W = ImGui::GetWindowWidth();
    const float gap = std::max((W - n * w) * 0.5f * 0.2f, 6.0f);
    const float x = (W - n * w - (n - 1) * gap) * 0.5f + k * (w + gap);
    if (k == 0) ImGui::Dummy(ImVec2(1, 1));
    // A first argument other than 0 makes SameLine measure from the window's left edge, not from
    // the previous item; -1 and x + 1 add up to x.
    ImGui::SameLine(-1, x + 1);
}

// The title is a button painted in the popup's background colour in all three states, so it looks
// like plain centred text.
void popupTitle(const char* label) {
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_PopupBg];
    ImGui::PushStyleColor(ImGuiCol_Button, bg);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, bg);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, bg);
    centerInRow(1, 280, 0);
    ImGui::Button(label, ImVec2(280, 0));
    ImGui::PopStyleColor(3);
}

// Returns 1 for ok, 2 for cancel and 0 while neither is clicked.
int okCancelRow() {
    centerInRow(2, 100, 0);
    const bool ok = ImGui::Button("ok##message", ImVec2(100, 0));
    centerInRow(2, 100, 1);
    const bool cancel = ImGui::Button("cancel##message", ImVec2(100, 0));
    return ok ? 1 : cancel ? 2 : 0;
}

// Vertical item spacing is set to 0 so that the style's own spacing is not added to h.
void vspace(float h) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, 0));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::Dummy(ImVec2(0, h));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopStyleVar();
}

// Leaves two style variables pushed for the field that follows; the caller must pop both after
// drawing it.
void fieldRowLabel(const char* label) {
    ImGui::BeginGroup();
    vspace(1);
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine(4, -1);
    ImGui::Text("%s", label);
    ImGui::EndGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(1, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
    ImGui::SameLine(-1, 26);
}

// Leaves four colours pushed for the caller to pop. Only the look changes: a button drawn with
// them still reports clicks, so the caller must ignore those.
void pushDisabledButtonColors() {
    const ImVec4 flat(0.9f, 0.9f, 0.9f, 1);
    ImGui::PushStyleColor(ImGuiCol_Button, flat);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, flat);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, flat);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
}

// Acts when the mouse goes down, whereas ImGui::Button reports at the release; hence its result is
// dropped. Holding the button down does not repeat the press.
bool pressButton(const char* label, float w, float h) {
    ImGui::Button(label, ImVec2(w, h));
    return ImGui::IsMouseClicked(0) && ImGui::IsItemHovered();
}

// The colours are chosen before the flag flips, so the new state shows from the next frame. Column
// 0 of the three has to be drawn first, as centerInRow requires.
bool toggleButton(const char* label, bool& flag, int column) {
    ImGui::PushStyleColor(ImGuiCol_Button, flag ? ImVec4(0.8f, 0.8f, 1, 1) : ImVec4(0.85f, 0.85f, 0.85f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.85f, 0.85f, 1, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.8f, 0.8f, 1, 1));
    centerInRow(3, 58, column);
    const bool clicked = pressButton(label, 58);
    if (clicked) flag = !flag;
    ImGui::PopStyleColor(3);
    return clicked;
}

bool placedToolButton(int id, const char* icon, const ToolButtonPlace& place, bool current, const char* label,
                      const char* hotkey) {
    // Column 0 starts a new line and the other columns continue it, so buttons must come row by
    // row, in the order buttonsInOrder gives.
    if (place.column == 0) ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine(0, place.gap);
    float w = 30, h = 30;
    if (place.iconSized) {
        const TextureRegistry& r = getTextureRegistry();
        const auto it = r.find(icon);
        // An icon that is missing from the registry, or has a null entry, gets size 0 x 0.
        const bool known = it != r.end() && it->second;
        w = known ? float(it->second->width) : 0;
        h = known ? float(it->second->height) : 0;
    }
    // With a hotkey the tooltip reads like "block : A", the letter being added dimmed by
    // toolButton.
    const std::string tooltip = hotkey ? std::string(label) + " :" : std::string(label);
    return toolButton(id, getTextureId(icon), w, h, current, tooltip.c_str(), hotkey);
}

bool toolButton(int id, unsigned texture, float w, float h, bool current, const char* name, const char* hotkey) {
    const ImVec4 lit(0.8f, 0.8f, 1, 1), hover(0.85f, 0.85f, 1, 1);
    ImGui::PushStyleColor(ImGuiCol_Button, current ? lit : ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, current ? lit : hover);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, hover);
    // The id keeps buttons that share a texture apart.
    ImGui::PushID(id);
    ImGui::ImageButton((ImTextureID)(intptr_t)texture, ImVec2(w, h), ImVec2(0, 0), ImVec2(1, 1), 3);
    ImGui::PopID();
    ImGui::PopStyleColor(3);
    // The flag keeps the tooltip and the press working while a popup is open.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    if (hovered) {
        ImGui::BeginTooltip();
        ImGui::Text("%s", name);
        if (hotkey) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", hotkey);
        }
        ImGui::EndTooltip();
    }
    return hovered && ImGui::IsMouseClicked(0);
}

// Row 0 holds four greys; rows 1 to 12 step the hue by a twelfth of a turn, in radians, so row 4
// gives 3 * 2 * pi / 12, a quarter turn. Higher columns are more saturated and darker. column
// indexes the tables unchecked and must be 0 to 3.
void standardColor(int row, int column, unsigned char rgb[3]) {
    zq::Vec3 hsv;
    if (row == 0) {
        const float values[4] = {0.8f, 0.7f, 0.6f, 0.5f};
        hsv = zq::Vec3(0.0, 0.0, values[column]);
    } else {
        const float sat[4] = {0.5f, 0.62f, 0.74f, 0.86f};
        const float val[4] = {0.86f, 0.80f, 0.73f, 0.65f};
        const float hue = float((row - 1) * 2 * zq::kPiF / 12);
        hsv = zq::Vec3(hue, sat[column], val[column]);
    }
    zq::Col3 c;
    zq::hsvToRgb(hsv, c);
    rgb[0] = c.r;
    rgb[1] = c.g;
    rgb[2] = c.b;
}

// Call it right after the item it belongs to, since a right-button release over the last item
// opens it. Returns -1 while closed, 0 on opening, 1 while open, then 2 for ok, 3 for cancel and 4
// for clear. While open it writes the edited colour to rgba each frame as a live preview, so
// closing by a click outside keeps the last preview.
int colorPickerPopup(const char* id, float rgba[4], int alphaMode) {
    // One picker is open at a time, so one pair of colours (the shell's) serves every caller.
    float* atOpening = CoreData::shell.pickerAtOpening;
    float* edited = CoreData::shell.pickerEdited;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    int result = 1;
    if (ImGui::IsMouseReleased(1) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) {
        ImGui::OpenPopup(id);
        // Two copies are taken: one for cancel to restore, one for the picker to change.
        std::copy(rgba, rgba + 4, atOpening);
        std::copy(rgba, rgba + 4, edited);
        result = 0;
    }
    if (!ImGui::BeginPopup(id, 0)) {
        ImGui::PopStyleVar();
        return -1;
    }
    const ImGuiColorEditFlags pickerFlags = ImGuiColorEditFlags_NoSmallPreview | ImGuiColorEditFlags_NoSidePreview;
    ImGui::PushItemWidth(254);
    if (alphaMode == 1)
        ImGui::ColorPicker4("##picker", edited, pickerFlags, nullptr);
    else
        ImGui::ColorPicker3("##picker", edited, pickerFlags);
    ImGui::PopItemWidth();

    ImGui::SameLine();
    ImGui::BeginGroup();
    const ImGuiColorEditFlags buttonFlags = ImGuiColorEditFlags_NoPicker | ImGuiColorEditFlags_NoTooltip |
                                            ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoDragDrop;
    ImGui::ColorButton("##current", ImVec4(edited[0], edited[1], edited[2], edited[3]),
                       buttonFlags | (alphaMode == 1 ? ImGuiColorEditFlags_AlphaPreviewHalf : 0), ImVec2(56, 40));
    vspace(2);
    for (int r = 0; r < 13; ++r) {
        for (int c = 0; c < 4; ++c) {
            unsigned char rgb[3];
            standardColor(r, c, rgb);
            ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.82f, 0.82f, 0.82f, 1));
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
            ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
            if (c != 0) ImGui::SameLine(0, -1);
            // The swatches share one label, so the ids 0 to 51 tell them apart.
            ImGui::PushID(r * 4 + c);
            ImGui::ColorButton("##std color", ImVec4(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1),
                               buttonFlags, ImVec2(14, 14));
            if (ImGui::IsItemClicked(0)) {
                for (int k = 0; k < 3; ++k) edited[k] = rgb[k] / 255.0f;
                // A swatch keeps the alpha but cuts it down to a step of 1/255: 0.5 becomes
                // 127/255.
                edited[3] = float(int(edited[3] * 255)) / 255.0f;
            }
            ImGui::PopID();
            ImGui::PopStyleVar(2);
            ImGui::PopStyleColor();
        }
    }
    ImGui::Spacing();
    if (ImGui::Button("ok", ImVec2(-1, 0))) {
        ImGui::CloseCurrentPopup();
        result = 2;
    }
    if (ImGui::Button("cancel", ImVec2(-1, 0))) {
        std::copy(atOpening, atOpening + 4, rgba);
        ImGui::CloseCurrentPopup();
        result = 3;
    }
    if (ImGui::Button("clear", ImVec2(-1, 0))) {
        // Alpha becomes 1 too, whatever alphaMode is.
        for (int k = 0; k < 4; ++k) rgba[k] = 1.0f;
        ImGui::CloseCurrentPopup();
        result = 4;
    }
    ImGui::EndGroup();
    // Copying after cancel or clear would overwrite the colour they have just put in rgba; after
    // ok, rgba already holds the last preview.
    if (result == 1) std::copy(edited, edited + 4, rgba);
    ImGui::EndPopup();
    ImGui::PopStyleVar();
    return result;
}

// Zeroing the counts makes a second call pop nothing. ImGui keeps variables, colours and widths on
// separate stacks, so the order of the three does not matter.
void StyleScope::pop() {
    if (vars > 0) {
        ImGui::PopStyleVar(vars);
        vars = 0;
    }
    if (colors > 0) {
        ImGui::PopStyleColor(colors);
        colors = 0;
    }
    for (; widths > 0; --widths) ImGui::PopItemWidth();
}
