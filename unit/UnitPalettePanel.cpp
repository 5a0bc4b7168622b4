/*
 * Draws the palette side panel and turns its clicks, drops and pop-ups into changes of the current
 * unit. draw() shows the current colour and the mix box, then paletteGrid(), which for each entry
 * draws the swatch and then runs that entry's colour picker. State that must outlive a frame, such
 * as the hovered row, the chosen ramp and the picker's undo step, sits in the record that panel()
 * returns. Ramp loads and drops on entries go through editStep and picker writes through
 * pickerStep, while mix changes and colour selection write straight to the unit. A step can change
 * which unit is current, so references are fetched again after one.
 */
#include "unit/UnitPalettePanel.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "app/EditState.h"
#include "app/Widgets.h"
#include "app/WindowState.h"
#include "unit/UnitUtil.h"
#include "unit/VoxelEdit.h"

// Stays unfilled until currentColourBox first shows the mix as the current colour, and is filled
// again on each such draw.
zq::Texture UnitPalettePanel::mixPreview;

namespace {

// What the panel remembers between frames: unit mode's editing record.
UnitEditState::PalettePanel& panel() { return UnitData::unitEdit.palettePanel; }

// The swatches handle clicks and drags themselves, so ImGui's own picker, tooltip and colour drag
// are switched off. With its drag left on, ColorButton would start one of its own beside the
// DD_SRC drag.
constexpr ImGuiColorEditFlags kSwatchFlags = ImGuiColorEditFlags_NoPicker | ImGuiColorEditFlags_NoTooltip |
                                             ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoDragDrop;
// colorIndex tells three cases apart by value: negative is no colour, 0 to 1023 a palette entry,
// 1024 and up a mix. closePicker and editPaletteColor test against the literal 1024, so a change
// here must be made there too.
constexpr int kMixColor = 1024;  // the one mix colour the panel offers

ImVec4 toImVec4(zq::Col4 c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }
ImVec4 toImVec4(zq::Col3 c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1); }

// Clamping first keeps a value outside 0..1 from overflowing the cast; the added 0.5 rounds to
// nearest, so 0.5 gives 127.5 + 0.5 = 128.
unsigned char toByte(float v) { return (unsigned char)(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); }

void image(const char* icon) {
    float size[2];
    UnitUtil::iconSize(icon, size);
    ImGui::Image((ImTextureID)(intptr_t)UnitUtil::iconTexture(icon), ImVec2(size[0], size[1]), ImVec2(0, 0),
                 ImVec2(1, 1), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
}

bool ctrlHeld() { return UnitUtil::keyHeld(zq::BaseWindow::kKeyAnyControl); }

// The current colour, 30 x 30: a palette colour, the mix pattern at z = 0,
// or white with a cross for none.
void currentColourBox(const Unit& u) {
    if (u.colorIndex >= kMixColor) {
        unsigned char pixels[30 * 30 * 4];
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                // Dividing by 6 shows the pattern as 5 x 5 cells of 6 x 6 pixels each: pixel x =
                // 17 falls in cell 2.
                const zq::Col4 c = u.paletteRGBA(colorAt(u.colorMix, x / 6, y / 6, 0));
                unsigned char* p = pixels + 4 * (x + 30 * y);
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
        const int size[2] = {30, 30};
        zq::Texture& t = UnitPalettePanel::mixPreview;
        t.set(pixels, size, 4);
        ImGui::Image((ImTextureID)(intptr_t)t.id, ImVec2(float(t.width), float(t.height)), ImVec2(0, 0),
                     ImVec2(1, 1), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
        if (u.colorMix.sources.count() == 0) {
            // A non-zero offset is measured from the left edge of the enclosing group, so -1 plus
            // a spacing of 1 lands at 0 and the cross is drawn over the box instead of beside it.
            ImGui::SameLine(-1, 1);
            image("cross");
        }
        return;
    }
    ImGui::ColorButton("##selected col", toImVec4(u.paletteRGBA(u.colorIndex)), kSwatchFlags, ImVec2(30, 30));
    if (u.colorIndex < 0) {
        ImGui::SameLine(-1, 1);
        image("cross");
    }
}

// The mix box with its pop-up.
void mixBox(Unit& u) {
    // The counts handed to a StyleScope must equal the pushes made. ImGui keeps styles on a stack,
    // so a mismatch would reach the widgets drawn later.
    StyleScope style;
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.85f, 0.85f, 0.85f, 1));
    style.vars += 4;
    style.colors += 1;
    ImGui::SameLine(-1, 38);
    // Taken here, outside the child window and the PushID calls, because ImGui hashes a name with
    // the ID stack. The same name looked up inside the child would give another ID, and BeginPopup
    // below would not find the pop-up.
    const ImGuiID menu = ImGui::GetID("menu##mix color");
    const int k = 0;
    {
        StyleScope box;
        const bool current = u.colorIndex == kMixColor + k;
        ImGui::PushStyleColor(ImGuiCol_Border, current ? ImVec4(0.8f, 0.8f, 1, 1) : ImVec4(0.85f, 0.85f, 0.85f, 1));
        ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, current ? 1.5f : 1.0f);
        box.colors += 1;
        box.vars += 1;
        ImGui::PushID(k);
        ImGui::BeginChild("mix##menu", ImVec2(45, 30), true, ImGuiWindowFlags_NoScrollbar);
        for (int i = 0; i < u.colorMix.sources.count(); ++i) {
            StyleScope swatch;
            ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.85f, 0.85f, 0.85f, 1));
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
            swatch.colors += 1;
            swatch.vars += 1;
            // Three swatches to a row: 3 x 12 pixels plus gaps and padding of 2 make 42, which
            // fits the box width of 45, and six sources fill two rows.
            if (i % 3 != 0) ImGui::SameLine(0, -1);
            ImGui::PushID(i);
            ImGui::ColorButton("##mix color", toImVec4(u.paletteRGBA(u.colorMix.sources.data[i])), kSwatchFlags,
                               ImVec2(12, 12));
            if (ImGui::IsItemClicked(0) || ImGui::IsItemClicked(1)) u.colorIndex = kMixColor + k;
            if (ImGui::IsItemClicked(1)) ImGui::OpenPopup(menu);
            ImGui::PopID();
        }
        ImGui::EndChild();
        ImGui::PopID();
    }
    // EndChild leaves the whole box as ImGui's last item, and both this drop target and the click
    // tests in mixColorSwatch refer to it. An item drawn in between would take their place.
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("DD_SRC"))
            UnitPalettePanel::dropOnMix(k, *static_cast<const int*>(p->Data));
        ImGui::EndDragDropTarget();
    }
    UnitPalettePanel::mixColorSwatch(k);
    // Popped before the pop-up begins, so that the menu does not take on the box's 2 pixel padding
    // and spacing.
    style.pop();
    if (ImGui::BeginPopup("menu##mix color")) {
        Unit& now = currentUnit();
        if (ImGui::MenuItem("ordered", nullptr, now.colorMix.mode == 0)) now.colorMix.mode = 0;
        if (ImGui::MenuItem("random", nullptr, now.colorMix.mode == 1)) now.colorMix.mode = 1;
        ImGui::Separator();
        if (ImGui::Selectable("clear##mix color")) UnitPalettePanel::clearMix();
        ImGui::EndPopup();
    }
}

// The start of a palette row: the line button on the hovered row, else a gap as wide.
void rowStart(int j) {
    ImGui::PushID(j);
    ImGui::Dummy(ImVec2(0, 0));
    if (j == panel().hoverRow) {
        StyleScope style;
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 5));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0, 0, 0, 0));
        style.vars += 2;
        style.colors += 3;
        ImGui::SameLine(0, 4);
        // The icon has to be chosen before the button exists, so this uses the hover result stored
        // in the frame before. The button also stays lit while its pop-up is open.
        const bool lit = panel().lineButtonHover || ImGui::IsPopupOpen("menu##palette color");
        const char* icon = lit ? "pline1" : "pline0";
        float size[2];
        UnitUtil::iconSize(icon, size);
        ImGui::ImageButton((ImTextureID)(intptr_t)UnitUtil::iconTexture(icon), ImVec2(size[0], size[1]), ImVec2(0, 0),
                           ImVec2(1, 1), -1);
        panel().lineButtonHover = ImGui::IsItemHovered();
        ImGui::SameLine(0, 0);
        UnitPalettePanel::paletteLinePopup(j);
    } else {
        ImGui::SameLine(0, 4);
        ImGui::Dummy(ImVec2(8, 16));
        ImGui::SameLine(0, 1);
    }
    ImGui::PopID();
}

// Swatch j with its drag source, drop target and check mark.
void swatch(Unit& u, int j) {
    const bool current = j == u.colorIndex;
    ImGui::BeginGroup();
    ImGui::PushID(j);
    {
        StyleScope style;
        // A rounding of 15 is more than half of the 23 pixel side, so the current colour shows as
        // a disc.
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, current ? 15.0f : 4.0f);
        style.vars += 1;
        const ImVec4 colour = toImVec4(u.paletteRGBA(j));
        ImGui::ColorButton("##palette color", colour, kSwatchFlags, ImVec2(23, 23));
        if (ImGui::IsItemClicked(0)) u.colorIndex = j;
        if (ImGui::BeginDragDropSource(0)) {
            panel().dragSource = j;
            ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 15);
            // ImGui copies the payload, so passing the address of a local is fine. Entries and the
            // mix box accept the same DD_SRC type and read it as one int, the source index.
            ImGui::SetDragDropPayload("DD_SRC", &j, sizeof j);
            ImGui::ColorButton("##drag col", colour, kSwatchFlags, ImVec2(23, 23));
            ImGui::PopStyleVar();
            ImGui::EndDragDropSource();
        }
        if (ImGui::BeginDragDropTarget()) {
            if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("DD_SRC"))
                UnitPalettePanel::dropOnEntry(j, *static_cast<const int*>(p->Data), ctrlHeld());
            ImGui::EndDragDropTarget();
        }
    }
    // Fetched again instead of using u, since the drop just handled may have pushed an undo step.
    const Model& layer = *currentUnit().currentLayer();
    if (j < layer.usedColors.count() && layer.usedColors.data[j]) {
        // Moves back to the swatch's left edge, so the check mark is laid over its lower right
        // part.
        ImGui::SameLine(-1, -1);
        ImGui::BeginGroup();
        vspace(14);
        ImGui::SameLine(15, -1);
        image("palette_check");
        ImGui::EndGroup();
    }
    ImGui::PopID();
    ImGui::EndGroup();
    // paletteGrid reads this in the next frame, because the border colour must be pushed before
    // the swatch is drawn. The record has kPaletteSwatches flags; swatches past that go without a
    // hover border.
    if (j < UnitEditState::kPaletteSwatches) panel().swatchHover[j] = ImGui::IsItemHovered();
}

void paletteGrid() {
    ImGui::BeginGroup();
    const int count = currentUnit().palette.count();
    for (int j = 0; j < count; ++j) {
        Unit& u = currentUnit();  // a drop or a picker may have pushed an undo step
        StyleScope style;
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        const bool lit = j == u.colorIndex || (j < UnitEditState::kPaletteSwatches && panel().swatchHover[j]);
        ImGui::PushStyleColor(ImGuiCol_Border, lit ? ImVec4(0.8f, 0.8f, 0.8f, 0.5f) : ImVec4(0.85f, 0.85f, 0.85f, 1));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
        style.vars += 2;
        style.colors += 1;
        if (j % 8 == 0) {
            ImGui::BeginGroup();
            rowStart(j);
        } else {
            ImGui::SameLine(0, -1);
        }
        swatch(u, j);
        char id[32];
        std::snprintf(id, sizeof id, "picker %d", j);
        UnitPalettePanel::editPaletteColor(id, j);
        // A palette whose length is no multiple of 8 ends its last row early.
        if (j % 8 == 7 || j == count - 1) {
            ImGui::EndGroup();
            // The group just closed is the whole row with its line button, so pointing at the
            // button keeps the row hovered. The row is known by its first entry: with 14 entries
            // the last row ends at j = 13 and gives 13 - 5 = 8.
            if (ImGui::IsItemHovered()) panel().hoverRow = j - j % 8;
        }
    }
    ImGui::EndGroup();
}

}  // namespace

// The hue is passed in radians, 24 steps to a turn: n = 8 gives 6 * 2 * pi / 24 = pi / 2, or 90
// degrees.
zq::Col3 UnitPalettePanel::rampSwatchColor(int n) {
    zq::Col3 c;
    if (n == 0) return {255, 255, 255};
    if (n == 1)
        zq::hsvToRgb(zq::Vec3(0, 0, 0.7), c);
    else
        zq::hsvToRgb(zq::Vec3((n - 2) * 2 * M_PI / 24, 0.5, 0.8), c);
    return c;
}

// From shade 0 to 7 the saturation rises while the value falls, so a ramp runs from pale to deep
// and dark. A k outside 0..7 takes the nearest end shade, and ramp 0 is white for each k.
zq::Col3 UnitPalettePanel::rampShade(int n, int k) {
    static const double grey[8] = {1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3};
    static const double sat[8] = {0.16, 0.26, 0.38, 0.5, 0.62, 0.74, 0.86, 0.98};
    static const double val[8] = {0.98, 0.93, 0.87, 0.8, 0.72, 0.63, 0.53, 0.42};
    k = std::clamp(k, 0, 7);
    zq::Col3 c;
    if (n == 0) return {255, 255, 255};
    if (n == 1)
        zq::hsvToRgb(zq::Vec3(0, 0, grey[k]), c);
    else
        zq::hsvToRgb(zq::Vec3((n - 2) * 2 * M_PI / 24, sat[k], val[k]), c);
    return c;
}

// Lays the ramps out in two rows of 13: the first holds the even ones 0, 2 .. 24, the second 1, 3
// .. 25. Swatch 12 gives 24, 13 gives 1 and 14 gives 28 - 25 = 3.
int UnitPalettePanel::rampOfSwatch(int i) {
    if (i == 13) return 1;
    return i < 13 ? 2 * i : 2 * i - 25;
}

void UnitPalettePanel::loadRamp(int start, int n) {
    editStep(unitHistory, [&](UnitStep& step) {
        for (int k = 0; k < 8; ++k) {
            if (start + k < 0) continue;
            const zq::Col3 c = rampShade(n, k);
            const float rgba[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1};
            // writeEntry ignores an index past the end: loading at 8 into a palette of 14 fills
            // entries 8 to 13 and drops the last two shades.
            writeEntry(step.unit(), start + k, rgba);
        }
        updateColors(step.unit());
        return true;
    });
}

void UnitPalettePanel::dropOnEntry(int j, int s, bool move) {
    // A swatch dropped on itself returns before editStep, so it leaves no undo step.
    if (s == j) return;
    editStep(unitHistory, [&](UnitStep& step) {
        // The last argument is the reverse of move: true for a plain copy, false with Control
        // held.
        step.unit().setPaletteEntry(j, s, !move);
        return true;
    });
}

void UnitPalettePanel::dropOnMix(int k, int s) {
    // Works on the current unit directly, without an undo step of its own.
    Unit& u = currentUnit();
    if (s >= 0) addSource(u.colorMix, short(s));
    u.colorIndex = kMixColor + k;
}

void UnitPalettePanel::clearMix() {
    Unit& u = currentUnit();
    ::clearMix(u.colorMix);
    // The emptied mix has no colours left to draw with, so entry 0 is selected, even if another
    // entry was current.
    u.colorIndex = 0;
}

void UnitPalettePanel::writeEntry(Unit& u, int index, const float rgba[4]) {
    if (index < 0 || index >= u.palette.count()) return;
    zq::Material& m = u.palette.data[index];
    float* channel[4] = {&m.r, &m.g, &m.b, &m.a};
    // Stores the nearest multiple of 1/255, so the float entry matches its 8-bit form: 0.5 becomes
    // 128 / 255. There is no clamp here; callers pass values in 0..1.
    for (int c = 0; c < 4; ++c) *channel[c] = float(int(rgba[c] * 255 + 0.5f)) / 255.0f;
}

Unit& UnitPalettePanel::pickerUnit() {
    UnitStep& step = panel().pickerStep;
    // A step that is no longer live is kept with what it holds before a new one replaces it.
    // Callers should ask for the unit at each write and not hold on to the reference.
    if (!step.live()) {
        step.keep();
        step = UnitStep(unitHistory);
    }
    return step.unit();
}

void UnitPalettePanel::endPicker(bool evenIfOpen) {
    UnitStep& step = panel().pickerStep;
    if (!step.isOpen()) return;
    // The context test lets this run without ImGui. The pop-up is looked up by its stored ID at
    // any level of the pop-up stack, because the call comes from outside the swatch's ID scope.
    if (!evenIfOpen && ImGui::GetCurrentContext() && ImGui::IsPopupOpen(panel().pickerPopup, ImGuiPopupFlags_AnyPopupLevel))
        return;
    step.keep();
}

void UnitPalettePanel::closePicker(int r) {
    // Clearing writes white but leaves the step open; endPicker keeps it once the pop-up is gone.
    if (r == 4) {
        const float white[4] = {1, 1, 1, 1};
        Unit& u = pickerUnit();
        if (u.colorIndex < 1024) writeEntry(u, u.colorIndex, white);
        return;
    }
    bool takeBack = r == 3;
    if (r == 2) {
        // "ok" with the colour the picker opened with leaves no empty step.
        const zq::Col4 now = currentUnit().currentColorRGBA();
        // Compared as bytes, since writeEntry rounds to 8 bits and a float comparison could report
        // a change where there is none.
        const unsigned char was[4] = {toByte(panel().pickerOpenColor[0]), toByte(panel().pickerOpenColor[1]),
                                      toByte(panel().pickerOpenColor[2]), toByte(panel().pickerOpenColor[3])};
        takeBack = now.r == was[0] && now.g == was[1] && now.b == was[2] && now.a == was[3];
    }
    panel().pickerStep.end(!takeBack);
}

void UnitPalettePanel::editPaletteColor(const char* popupId, int index) {
    const zq::Col4 was = currentUnit().paletteRGBA(index);
    float c[4] = {was.r / 255.0f, was.g / 255.0f, was.b / 255.0f, was.a / 255.0f};
    const int r = colorPickerPopup(popupId, c, 0);
    if (r < 0) return;
    currentUnit().colorIndex = index;
    if (r == 0) {
        panel().pickerStep = UnitStep(unitHistory);
        // Hashed here, in the scope the picker was opened from, so that endPicker can find the
        // pop-up later.
        panel().pickerPopup = ImGui::GetID(popupId);
        std::copy(c, c + 4, panel().pickerOpenColor);
    }
    if (ImGui::IsPopupOpen(popupId)) {
        // While the pop-up is open its colour is written every frame, so the drawing follows the
        // picker live within one undo step.
        Unit& u = pickerUnit();
        if (u.colorIndex < 1024) writeEntry(u, u.colorIndex, c);
    } else if (r >= 2) {
        closePicker(r);
    }
}

void UnitPalettePanel::paletteLinePopup(int rowStart) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    // Tests the line button, which is still the last item because rowStart adds only a SameLine
    // after it.
    if (ImGui::IsItemClicked(0) || ImGui::IsItemClicked(1)) {
        ImGui::OpenPopup("menu##palette color");
        panel().lineHue = 0;
        panel().lineStart = rowStart;
    }
    if (ImGui::BeginPopup("menu##palette color")) {
        // Tells draw() to leave hoverRow alone. Were it reset with the pointer over the view,
        // rowStart would no longer reach this pop-up and it would vanish while in use.
        panel().linePopupShown = true;
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
        for (int i = 0; i < 26; ++i) {
            if (i == 0) {
                ImGui::SameLine(0, 1);
            } else if (i == 13) {
                ImGui::Dummy(ImVec2(0, 0));
                ImGui::SameLine(0, 1);
            } else {
                ImGui::SameLine(0, -1);
            }
            const int n = rampOfSwatch(i);
            ImGui::PushID(i);
            // Only picks the ramp previewed below; the palette stays as it is until "load".
            if (ImGui::ColorButton("##pline color", toImVec4(rampSwatchColor(n)), kSwatchFlags, ImVec2(14, 16)))
                panel().lineHue = n;
            ImGui::PopID();
        }
        ImGui::PopStyleVar(2);
        ImGui::EndGroup();
        vspace(8);
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
        for (int k = 0; k < 8; ++k) {
            if (k > 0) ImGui::SameLine(0, -1);
            ImGui::PushID(k);
            ImGui::ColorButton("##pline color s", toImVec4(rampShade(panel().lineHue, k)), kSwatchFlags,
                               ImVec2(23, 23));
            ImGui::PopID();
        }
        ImGui::PopStyleVar(2);
        ImGui::EndGroup();
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
        ImGui::Dummy(ImVec2(0, 0));
        ImGui::SameLine(0, 32);
        if (ImGui::Button("load##palette color", ImVec2(56, 0))) {
            loadRamp(panel().lineStart, panel().lineHue);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine(0, -1);
        if (ImGui::Button("cancel##palette color", ImVec2(56, 0))) ImGui::CloseCurrentPopup();
        ImGui::PopStyleVar();
        ImGui::EndGroup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
}

void UnitPalettePanel::mixColorSwatch(int k) {
    Unit& u = currentUnit();
    // An empty mix cannot be made current by a click, nor its menu opened.
    if (u.colorMix.sources.count() == 0) return;
    const bool right = ImGui::IsItemClicked(1);
    if (ImGui::IsItemClicked(0) || right) u.colorIndex = kMixColor + k;
    if (right) ImGui::OpenPopup(ImGui::GetID("menu##mix color"));
}

void UnitPalettePanel::draw() {
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine(-1, 0);
    const float height = UnitUtil::sidePanelHeight(2);
    ImGui::BeginChild("##side_palette", ImVec2(0, height), false, ImGuiWindowFlags_NoScrollbar);
    vspace(10);
    ImGui::SameLine(0, 13);
    ImGui::BeginGroup();
    currentColourBox(currentUnit());
    mixBox(currentUnit());
    ImGui::EndGroup();
    ImGui::BeginChild("##palette", ImVec2(0, height - 46), false, ImGuiWindowFlags_NoScrollbar);
    // Cleared before the grid, where paletteLinePopup may set it, and read after it.
    panel().linePopupShown = false;
    paletteGrid();
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::EndChild();
    double x = 0, y = 0;
    if (GLFWwindow* w = glfwGetCurrentContext()) glfwGetCursorPos(w, &x, &y);
    const std::array<int, 4> view = WindowState::getViewRect();
    // The line button goes away once the pointer is over the view, but not while its pop-up is
    // showing.
    if (rectContains(view.data(), x, y) && !panel().linePopupShown) panel().hoverRow = -1;
    ImGui::EndChild();
}
