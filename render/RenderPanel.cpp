/*
 * Builds the lights panel in ImGui's immediate mode: each frame the rows are drawn from the
 * settings and write changes straight back into them. drawLightsPanel handles the ambient light
 * first, then the directional ones, combining a name row, a drawLightRow and, for directional
 * lights, an offscreen arrow picture with two angle fields. Choices that change the number of
 * lights take effect after the loop over them. The pictures are drawn with OpenGL while the panel
 * is being laid out, so a current context is needed.
 */
#include "render/RenderPanel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstdio>

#include "app/NumberField.h"
#include "app/Overlay.h"
#include "app/SceneDraw.h"
#include "app/Widgets.h"
#include "zq/Quat.h"

namespace {

// The swatch only shows the colour; editing goes through colorPickerPopup, so ImGui's own tooltip
// and drag source are turned off.
constexpr ImGuiColorEditFlags kSwatchFlags = ImGuiColorEditFlags_NoPicker | ImGuiColorEditFlags_NoTooltip |
                                             ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoDragDrop;

// A full-width name row; a left or right press opens the pop-up `menu` with
// "reset" and "delete", which act on the press too. Returns 1 for reset, 2
// for delete, 0 otherwise.
int lightNameRow(const char* name, const char* menu) {
    ImGui::Selectable(name, false, 0, ImVec2(192, 0));
    // IsItemClicked refers to the last item, so this test must directly follow the Selectable.
    if (ImGui::IsItemClicked(0) || ImGui::IsItemClicked(1)) ImGui::OpenPopup(menu);
    int choice = 0;
    if (ImGui::BeginPopup(menu)) {
        if (ImGui::Selectable("reset", false, ImGuiSelectableFlags_SelectOnClick)) choice = 1;
        if (ImGui::Selectable("delete", false, ImGuiSelectableFlags_SelectOnClick)) choice = 2;
        ImGui::EndPopup();
    }
    if (choice) CoreData::shell.frameWanted = true;
    return choice;
}

// A centred button 120 pixels wide on a row of its own, acting on the press.
bool addButton(const char* label) {
    ImGui::Dummy(ImVec2(1, 1));
    // SameLine needs an item to follow, hence the dummy. The -1 and the + 1 cancel, leaving the
    // button (width - 120) / 2 from the window's left: 100 in a window 320 wide.
    ImGui::SameLine(-1, (ImGui::GetWindowWidth() - 120) / 2 + 1);
    const bool pressed = renderButton(label, 120, 0);
    if (pressed) CoreData::shell.frameWanted = true;
    return pressed;
}

}  // namespace

bool renderButton(const char* label, float width, float height) {
    // ImGui's ordinary Button reports on release; this flag, from the internal header, makes it
    // report on the press.
    return ImGui::ButtonEx(label, ImVec2(width, height), ImGuiButtonFlags_PressedOnClick);
}

// The field labels are the same for every light, so a caller drawing several rows must separate
// them with PushID, as the directional loop does. The index only names the swatch and its pop-up.
void drawLightRow(zq::PathTrace::AmbLight& light, int index) {
    char id[32];
    std::snprintf(id, sizeof(id), "light popup %d", index);
    zq::Rgba& c = light.color;
    ImGui::ColorButton(id, ImVec4(c.r, c.g, c.b, c.a), kSwatchFlags, ImVec2(50, 42));
    // The picker gets the address of the red component and edits the light's colour in place.
    colorPickerPopup(id, &c.r, 0);
    ImGui::SameLine(-1, 68);
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    ImGui::PushItemWidth(134);
    NumberField::dragFloat("##light val", light.intensity, 0.01f, 0, 1, "intensity = %.2f");
    NumberField::dragFloat("##light sdw", light.shadow, 0.01f, 0, 1, "shadow = %.2f");
    ImGui::PopItemWidth();
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

void drawLightPreview(LightPreview& preview, int pitch, int yaw) {
    if (preview.drawn && preview.pitch == pitch && preview.yaw == yaw) return;
    preview.drawn = true;
    preview.pitch = pitch;
    preview.yaw = yaw;
    zq::FrameBuffer& buffer = preview.buffer;
    const int size[2] = {48, 40};
    buffer.resize(size, 4);
    buffer.bind();
    glClearColor(0.9f, 0.9f, 0.9f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    zq::CamParam cam{};
    cam.type = 0;
    cam.width = size[0];
    cam.height = size[1];
    cam.fx = cam.fy = 1.8f * 40;
    // Pixel centres sit at whole numbers, so the middle of 48 x 40 is (23.5, 19.5).
    cam.cx = (size[0] - 1) / 2.0f;
    cam.cy = (size[1] - 1) / 2.0f;
    const float noPan[2] = {0, 0};
    loadProjection(cam, noPan, 1, 1, 10000);
    const float k = 3.1415927f / 180.0f;
    const zq::Quat q = zq::mulQuat(zq::quatRotY(-float(yaw) * k), zq::quatRotX(-float(pitch) * k));
    drawLightArrow(q, zq::Col3{204, 204, 255});
    buffer.unbind();
    // The buffer has four samples per pixel; resolving after the drawing makes the colour texture
    // the panel shows.
    buffer.resolveColor();
}

void drawLightsPanel(CoreRender& settings, LightPreview (&previews)[4]) {
    zq::PathTrace::AmbLight& ambient = settings.ambient;
    if (ambient.on) {
        const int choice = lightNameRow("ambient", "select_ambient");
        if (choice == 1) ambient = zq::PathTrace::AmbLight{};
        // The row is still drawn this frame; the add button takes its place on the next one.
        if (choice == 2) ambient.on = false;
        drawLightRow(ambient, 0);
    } else if (addButton("add ambient")) {
        ambient = zq::PathTrace::AmbLight{};
    }

    zq::Mem1<CoreRender::LightData>& lights = settings.lights;
    int deleted = -1;
    // The limit of 4 is the size of previews. Lights beyond the two that the add button allows are
    // still listed up to that limit.
    for (int i = 0; i < lights.count() && i < 4; ++i) {
        CoreRender::LightData& light = lights.data[i];
        vspace(2);
        ImGui::PushID(i);
        const int choice = lightNameRow("light", "select_light");
        if (choice == 1) light = CoreRender::LightData{};
        // Only noted here: removing the light now would shift the later ones under the running
        // index.
        if (choice == 2) deleted = i;
        drawLightRow(light, i + 1);

        drawLightPreview(previews[i], light.pitch, light.yaw);
        // The texture's first row is the bottom one while ImGui counts downwards, so the v
        // coordinates run from 1 to 0.
        ImGui::Image((ImTextureID)(intptr_t)previews[i].buffer.color, ImVec2(48, 40), ImVec2(0, 1), ImVec2(1, 0),
                     ImVec4(1, 1, 1, 1), ImVec4(0.85f, 0.85f, 0.85f, 1));
        ImGui::SameLine(-1, 68);
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
        ImGui::PushItemWidth(134);
        vspace(1);
        NumberField::dragInt("##longitude", light.pitch, 1, -90, 90, "pitch = %d");
        NumberField::dragInt("##latitude", light.yaw, 1, -181, 181, "yaw = %d");
        // The range runs one past either end so that a drag wraps around.
        if (light.yaw == 181) light.yaw = -180;
        // Dragging up from 180 gives 181 and then -180, the same direction, so the arrow does not
        // jump.
        if (light.yaw == -181) light.yaw = 180;
        ImGui::PopItemWidth();
        ImGui::PopStyleVar();
        ImGui::EndGroup();
        ImGui::PopID();
    }
    if (lights.count() < 2) {
        vspace(6);
        if (addButton("add light")) {
            const CoreRender::LightData fresh;
            lights.append(&fresh, 1);
        }
    }
    if (deleted >= 0) {
        // Later lights move down one slot but the previews do not; drawLightPreview sees the
        // changed angles and draws that slot again. A light added above went to the end, so the
        // noted index still holds.
        for (int i = deleted; i + 1 < lights.count(); ++i) lights.data[i] = lights.data[i + 1];
        lights.resize(lights.count() - 1, nullptr);
    }
    vspace(6);
}
