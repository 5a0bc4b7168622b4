/*
 * Draws the side window's layer list and turns clicks, drags and menu choices into changes of the
 * current unit. Each frame runs in a fixed order: header buttons, one row per layer, the drop
 * targets laid over the rows, then the context menu. These parts talk through the panel record,
 * which carries the menu's or dragged layer's index, the rename state and the hover flags from one
 * frame to the next. Adding, cloning, deleting and selecting a layer first commit the current
 * tool, and do nothing if that fails. The unit is fetched again after such a commit instead of
 * relying on an earlier reference.
 */
#include "unit/UnitLayerPanel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "app/EditState.h"
#include "app/ToolRegistry.h"
#include "app/Widgets.h"
#include "document/HistoryStep.h"
#include "unit/UnitUtil.h"

namespace {

// What the panel remembers between frames: unit mode's editing record.
UnitEditState::LayerPanel& panel() { return UnitData::unitEdit.layerPanel; }

const ImVec4 kLit(0.8f, 0.8f, 1, 1), kHover(0.85f, 0.85f, 1, 1), kClear(0, 0, 0, 0);

// Acts on the mouse going down over the last item drawn, whereas ImGui's own button result comes
// at the release by default. It must therefore directly follow the item it tests.
bool pressedOver(int button, ImGuiHoveredFlags flags) {
    return ImGui::IsMouseClicked(button) && ImGui::IsItemHovered(flags);
}

void header() {
    // The counts kept in style have to match the pushes made here, or ImGui's style stack is left
    // unbalanced for whatever is drawn next.
    StyleScope style;
    const bool layerTool = CoreData::shell.currentTool == unitTool(UnitToolId::Layer);
    ImGui::PushStyleColor(ImGuiCol_Button, layerTool ? kLit : kClear);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kHover);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kHover);
    style.colors += 3;
    float size[2];
    UnitUtil::iconSize("layer", size);
    ImGui::ImageButton((ImTextureID)(intptr_t)UnitUtil::iconTexture("layer"), ImVec2(size[0], size[1]),
                       ImVec2(0, 0), ImVec2(1, 1), 3);
    // The button is a toggle: pressed while the layer tool is current, it asks for the view tool
    // instead. The change is only requested through pendingTool, so currentTool is untouched here.
    if (pressedOver(0, ImGuiHoveredFlags_AllowWhenBlockedByPopup))
        CoreData::shell.pendingTool = unitTool(layerTool ? UnitToolId::View : UnitToolId::Layer);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("config");
    style.pop();

    ImGui::SameLine(0, -1);
    ImGui::BeginGroup();
    vspace(6);
    // The commit comes before the new layer is added, so the tool's unfinished work is settled
    // while its own layer is still current.
    if (pressButton("+##LayerEdit", 22) && UnitUtil::commitCurrentTool()) addLayerStep(unitHistory, -1);
    const Unit& now = currentUnit();
    if (now.layerCount() > 1) {
        ImGui::SameLine(0, -1);
        ImGui::Text("%d/%d", now.layerCount(), Unit::kMaxLayers);
    }
    ImGui::EndGroup();
    // A non-zero first argument makes ImGui measure from the left edge and not from the last item,
    // so the button keeps its place however wide the layer count is.
    ImGui::SameLine(-1, 140);
    if (currentUnit().layerCount() > 1) {
        const char* icon = CoreData::shell.unitOptions.transparent ? "layer_mode1" : "layer_mode0";
        UnitUtil::iconSize(icon, size);
        ImGui::PushStyleColor(ImGuiCol_Button, kClear);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kHover);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, kLit);
        style.colors += 3;
        ImGui::ImageButton((ImTextureID)(intptr_t)UnitUtil::iconTexture(icon), ImVec2(size[0], size[1]),
                           ImVec2(0, 0), ImVec2(1, 1), 3);
        if (pressedOver(0, 0)) CoreData::shell.unitOptions.transparent = !CoreData::shell.unitOptions.transparent;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("transparent");
        style.pop();
    }

}

// The name field of the layer being renamed; the name follows every keystroke.
void nameField(Model& layer) {
    char buffer[256];
    const size_t n = std::min(layer.name.size(), sizeof buffer - 1);
    std::memcpy(buffer, layer.name.data(), n);
    buffer[n] = 0;
    ImGui::PushItemWidth(136);
    ImGui::InputText("##lname", buffer, 15, 0);
    ImGui::PopItemWidth();
    layer.name = buffer;
    // The id is formed from the same label at the same level of the id stack as the field above;
    // inside another PushID it would never match the active item.
    const ImGuiID field = ImGui::GetID("##lname");
    // In the frame that serves the request the field may not be active yet, so the test is skipped
    // once. From the next frame on, losing the active state ends the rename.
    if (panel().renameRequest < 0 && ImGui::GetActiveID() != field) panel().renameIndex = -1;
    panel().renameRequest = -1;
}

// One layer row; returns true when its context menu is to open.
bool layerRow(int i) {
    Unit& u = currentUnit();
    Model& layer = *u.layers.data[i];
    bool openMenu = false;
    StyleScope style;
    const bool current = i == u.layerIndex;
    ImGui::PushStyleColor(ImGuiCol_Button, current ? kLit : ImVec4(0.85f, 0.85f, 0.85f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, current ? kLit : kHover);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, current ? kLit : kHover);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 4));
    style.colors += 3;
    style.vars += 1;
    // The focus call applies to the next widget, which is the name field, because renameIndex is
    // set here just before it is tested.
    if (i == panel().renameRequest) {
        ImGui::SetKeyboardFocusHere(0);
        panel().renameIndex = i;
    }
    if (i == panel().renameIndex) {
        nameField(layer);
    } else {
        ImGui::PushID(i);
        ImGui::Button((layer.name + "##LayerName").c_str(), ImVec2(136, 0));
        // Selecting a layer also shows it, so a hidden layer does not become current unseen. The
        // tool is committed before layerIndex moves, while its work still belongs to the old
        // layer.
        if (pressedOver(0, ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && UnitUtil::commitCurrentTool()) {
            Unit& v = currentUnit();
            v.setLayerVisible(i, true);
            v.layerIndex = i;
        }
        // A floating block is put down first, as at a left press.
        if (pressedOver(1, ImGuiHoveredFlags_AllowWhenBlockedByPopup) && UnitUtil::commitCurrentTool()) {
            Unit& v = currentUnit();
            openMenu = true;
            v.layerIndex = i;
            v.setLayerVisible(i, true);
            panel().layerMenuIndex = i;
        }
        // The rename test at the top of the row has already passed, so the field replaces the
        // button in the next frame.
        if (ImGui::IsMouseDoubleClicked(0) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
            panel().renameRequest = i;
        if (ImGui::BeginDragDropSource(0)) {
            panel().layerMenuIndex = i;
            ImGui::Button((layer.name + "##LayerNameDD").c_str(), ImVec2(136, 0));
            const int payload = i;
            // The size 4 is that of the int payload. The drop itself reads the dragged layer from
            // layerMenuIndex; the payload's type name is what marks the drag as a layer.
            ImGui::SetDragDropPayload("DD##LayerEdit", &payload, 4);
            ImGui::EndDragDropSource();
        }
        ImGui::PopID();
    }
    ImGui::SameLine(0, 5);
    Unit& v = currentUnit();
    // The index is checked again because the commit above may have put another unit state in place
    // since the row began.
    const bool visible = i < v.layerCount() && v.isLayerVisible(i);
    const bool meshed = i < v.layerCount() && v.layers.data[i]->mesh->triangleCount() > 0;
    // The icon is chosen before this frame's hover is known, so it shows the hover of the frame
    // before. The bound keeps i within the fixed hover array.
    const int hover = i < UnitEditState::kLayerRows ? panel().layerHover[i] : 0;
    ImGui::Image((ImTextureID)(intptr_t)UnitUtil::layerCheckIcon(meshed, visible, hover), ImVec2(24, 24));
    const bool over = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (i < UnitEditState::kLayerRows) panel().layerHover[i] = over;
    if (over && ImGui::IsMouseClicked(0) && i < v.layerCount()) v.setLayerVisible(i, !visible);
    return openMenu;
}

// Targets between the rows: target j lies above row j.
void dropTargets(int count) {
    ImGui::BeginGroup();
    for (int j = 0; j <= count; ++j) {
        ImGui::Dummy(ImVec2(0, 0));
        ImGui::PushStyleColor(ImGuiCol_Button, kClear);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kClear);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, kClear);
        ImGui::PushStyleColor(ImGuiCol_DragDropTarget, ImVec4(0.7f, 0.7f, 1, 1));
        ImGui::PushID(j);
        ImGui::SameLine(0, 2);
        ImGui::InvisibleButton("##LayerInterval", ImVec2(134, 12));
        const int source = panel().layerMenuIndex;
        // Dropping a layer on either gap beside itself would not move it: with layer 2 dragged,
        // targets 2 and 3 are its own edges and are left out. The range test also rejects the
        // start value -1 and an index left over from a longer list.
        if (j != source && j != source + 1 && source >= 0 && source < count && ImGui::BeginDragDropTarget()) {
            if (ImGui::AcceptDragDropPayload("DD##LayerEdit")) {
                editStep(unitHistory, [&](UnitStep& step) {
                    step.unit().moveLayer(j, source);
                    return true;
                });
            }
            ImGui::EndDragDropTarget();
        }
        ImGui::PopID();
        ImGui::PopStyleColor(4);
        if (j < count) vspace(12);
    }
    ImGui::EndGroup();
}

void contextMenu() {
    if (!ImGui::BeginPopup("menu##edit menu")) return;
    const int i = panel().layerMenuIndex;
    // The remembered index can be -1 or point past the end after layers were removed, so each menu
    // action tests this first.
    const bool valid = i >= 0 && i < currentUnit().layerCount();
    if (ImGui::Selectable("rename  ##edit menu") && valid) panel().renameRequest = i;
    if (ImGui::Selectable("clone##LayerEdit") && valid && UnitUtil::commitCurrentTool()) {
        // What the copy adds is known before it is made: a refusal copies nothing.
        if (currentUnit().layerCount() < Unit::kMaxLayers &&
            admitsGrowth(unitHistory, DocumentBudget::addedLayerBytes(currentUnit(), i))) {
            editStep(unitHistory, [&](UnitStep& step) {
                Unit& u = step.unit();
                // The new layer goes in behind its source, so index i still names the source:
                // cloning layer 2 fills slot 3 from slot 2.
                u.addLayer(i + 1);
                u.replaceModel((signed char)(i + 1), u.layer(i));
                u.updateCurrentLayer();
                return true;
            });
        }
    }
    ImGui::Separator();
    vspace(4);
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.8f, 0.2f, 0.2f, 1));
    if (ImGui::Selectable("delete##LayerEdit") && valid && UnitUtil::commitCurrentTool()) {
        CoreData::shell.changeWord |= CoreData::ChangeLayer;
        removeLayerStep(unitHistory, i);
    }
    ImGui::PopStyleColor();
    ImGui::EndPopup();
}

}  // namespace

void UnitLayerPanel::draw() {
    const float height = UnitUtil::sidePanelHeight(3);
    ImGui::BeginChild("##side_layer", ImVec2(0, height), false, ImGuiWindowFlags_NoScrollbar);
    vspace(10);
    ImGui::BeginGroup();
    header();
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine(0, 4);
    ImGui::BeginChild("##LayerGroup", ImVec2(0, height - 98), false, 0);
    ImGui::BeginGroup();
    vspace(8);
    bool openMenu = false;
    // The row call is evaluated in each round, since |= does not short-circuit; every row is drawn
    // even after one has asked for the menu. The count is read afresh each time, as a row's commit
    // can change the unit.
    for (int i = 0; i < currentUnit().layerCount(); ++i) openMenu |= layerRow(i);
    ImGui::EndGroup();
    // The pop-up is opened here and not inside the row, where PushID would give it another id than
    // the one BeginPopup looks up.
    if (openMenu) ImGui::OpenPopup("menu##edit menu");
    // The non-zero offset returns to the left edge at the height of the row group, which lays the
    // drop targets over the rows.
    ImGui::SameLine(-1, -1);
    dropTargets(currentUnit().layerCount());
    contextMenu();
    ImGui::EndChild();
    ImGui::EndChild();
}
