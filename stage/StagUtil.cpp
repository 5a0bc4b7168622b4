/*
 * Draws stage mode's side panel and option window and carries out what their controls ask for.
 * Adding, moving, cloning and deleting units run as steps on stageHistory, after which the layout
 * tools forget marks that belonged to the step before. The unit tiles note drops and menu requests
 * in a small record, and the list acts on them once its loop is over. The camera tab does not
 * write the view's pose itself but hands a target to CoreView::animateCameraTo, and it keeps its
 * angles in the shared edit record from frame to frame.
 */
#include "stage/StagUtil.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/BudgetGuard.h"
#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/FieldScope.h"
#include "app/GuiResources.h"
#include "app/NumberField.h"
#include "app/ProjectImport.h"
#include "app/SystemInfo.h"
#include "app/ToolRegistry.h"
#include "app/Widgets.h"
#include "app/WindowState.h"
#include "document/DocumentBudget.h"
#include "document/HistoryStep.h"
#include "document/Stage.h"
#include "document/ValueBounds.h"
#include "stage/StagLayoutTool.h"

StageEditState StagData::stageEdit;
StagPickState StagData::stagePick;
ViewPose StagData::savedStageView;

namespace {

constexpr double kDeg = zq::kPiF / 180.0;

// Stage mode's editing record.
StageEditState& edit() { return StagData::stageEdit; }

zq::Vec3 degrees(const zq::Vec3& radians) { return zq::scaleVec(radians, 1 / kDeg); }

// A value shown in a field: magnitudes below 0.001 as 0.
float shown(float v) { return std::fabs(v) < 0.001f ? 0.0f : v; }

// One row of the camera tab: the label at labelX, the field at 49.
bool cameraField(const char* label, float labelX, const char* id, int row, float* value, const char* format) {
    vspace(2);
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine(labelX, -1);
    ImGui::Text("%s", label);
    ImGui::SameLine(49, -1);
    // X, Y and Z pass the same id text, so the row number pushed here keeps their ImGui ids apart.
    ImGui::PushID(row);
    // The field gets a copy, and the caller's value changes only on an edit: 0.0004 shows as 0 but
    // stays 0.0004.
    float v = shown(*value);
    // Any finite number is taken; a position (row 0 to 2) is brought within
    // a million either way so that the view's arithmetic stays finite (an
    // angle only turns the view, whatever its size).
    const bool edited = NumberField::inputFloat(id, v, 1.0f, 1.0f, format);
    ImGui::PopID();
    if (edited) *value = row < 3 ? ValueBounds::clampCoordinate(v) : v;
    return edited;
}

void drawCameraTab(StagUtil& self) {
    ImGui::PushItemWidth(92);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(1, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
    ImGui::Text("pose");
    ViewPose& view = CoreData::shell.view;
    zq::Vec3 p = view.pos;
    bool edited = false;
    edited |= cameraField("X", 13, "##option view trn", 0, &p.x, "%.1f");
    edited |= cameraField("Y", 13, "##option view trn", 1, &p.y, "%.1f");
    edited |= cameraField("Z", 13, "##option view trn", 2, &p.z, "%.1f");

    // The fields show the inverse of view.rot; the conjugate taken again further down turns edited
    // angles back into a view rotation.
    const zq::Quat c = zq::unitQuat(zq::conjQuat(view.rot));
    if (!edit().stageAnglesKnown) {
        edit().stageAnglesKnown = true;
        edit().stageAngleRef = c;
        edit().stageAngles = degrees(zq::quatToAngles(c));
    }
    // The rotation between the remembered orientation and the present one. Its w is the cosine of
    // half the angle, and the clamp keeps a rounding excess above 1 from making acos return NaN.
    const zq::Quat diff = zq::unitQuat(zq::mulQuat(edit().stageAngleRef, zq::conjQuat(c)));
    const double turned =
        zq::cmpQuat(diff, {0, 0, 0, 1}, 1e-6) ? 0.0 : 2 * std::acos(std::clamp(double(diff.w), -1.0, 1.0));
    // One rotation can be written as several angle triples, so the stored angles are kept until
    // the camera has really turned; otherwise typed values could jump to another triple. A w of
    // 0.9999 means about 1.62 degrees, which is past the limit, and the angles are derived anew.
    zq::Vec3 a = turned < 1.5 * kDeg ? edit().stageAngles : degrees(zq::quatToAngles(c));
    edited |= cameraField("RX", 9, "##option view rot", 3, &a.x, "%.0f");
    edited |= cameraField("RY", 9, "##option view rot", 4, &a.y, "%.0f");
    if (CoreData::shell.stageOptions.rotationLock) {
        vspace(2);
        ImGui::Dummy(ImVec2(0, 0));
        ImGui::SameLine(9, -1);
        ImGui::Text("RZ");
        ImGui::SameLine(49, -1);
        char text[16];
        std::snprintf(text, sizeof text, "%.0f", shown(a.z));
        ImGui::PushItemWidth(49);
        ImGui::InputText("##option view rz", text, 10, ImGuiInputTextFlags_ReadOnly);
        ImGui::PopItemWidth();
        ImGui::SameLine(101, -1);
        if (pressButton(" unlock ")) CoreData::shell.stageOptions.rotationLock = 0;
    } else {
        edited |= cameraField("RZ", 9, "##option view rot", 5, &a.z, "%.0f");
        ImGui::SameLine();
        if (pressButton(" lock ")) {
            // Locking also sends the camera to the home pose and its pivot, whereas unlocking just
            // clears the flag.
            CoreData::shell.stageOptions.rotationLock = 1;
            const ViewPose h = self.homePose();
            const zq::Pose target = {h.rot, h.pos};
            CoreView::animateCameraTo(&target, &h.pivot, 25);
        }
    }
    const zq::Quat camera = zq::unitQuat(zq::quatFromAngles(zq::scaleVec(a, kDeg)));
    const zq::Quat rot = zq::unitQuat(zq::conjQuat(camera));
    // Angles and reference are stored as a matching pair. While the stored angles are kept the
    // reference does not follow the camera, so slow turns add up: at 0.4 degrees a frame the
    // fields catch up on the fourth frame, at 1.6.
    edit().stageAngles = a;
    edit().stageAngleRef = camera;
    // Without an edit no camera move is issued, so showing the tab leaves the view alone.
    if (edited) {
        const zq::Pose target = {rot, p};
        CoreView::animateCameraTo(&target, nullptr, 1);
    }
    ImGui::PopStyleVar(2);
    ImGui::PopItemWidth();
}

// What the thumbnails asked for in one frame.
struct UnitListInput {
    // Index pair of a drop, -1 for none. The move waits until the loop over the tiles has ended,
    // because it would reorder the units while they are being drawn.
    int dropSource = -1, dropTarget = -1;  // a thumbnail dropped onto another
    bool anyHovered = false, openMenu = false;
};

// The thumbnail of unit i: a click makes it current, a double click edits
// it, a right click opens the menu, and a drag onto another moves it there.
void drawUnitTile(int i, UnitListInput& in) {
    Stage& s = StagUtil::stage();
    Unit& unit = *s.units.data[i];
    // The hovered index is set further down, after this tile's colours are chosen, so the hover
    // highlight appears one frame later.
    const bool lit = i == s.unitIndex || i == edit().stageHoveredUnit;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 2);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.98f, 0.98f, 0.98f, 1));
    ImGui::PushStyleColor(ImGuiCol_Border, lit ? ImVec4(0.8f, 0.8f, 1, 1) : ImVec4(0.9f, 0.9f, 0.9f, 1));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0, 0, 0, 0));
    // Three tiles to a row: 0, 3 and 6 start a new line, the others continue the current one.
    if (i % 3 == 0)
        ImGui::SetCursorPosX(4);
    else
        ImGui::SameLine();
    // The child, button and drag ids below are the same text for each tile; the index makes them
    // distinct.
    ImGui::PushID(i);
    ImGui::BeginChild("tex##model", ImVec2(60, 60), true, ImGuiWindowFlags_NoScrollbar);
    unit.updateThumbnail(false);
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::Image((ImTextureID)(intptr_t)unit.thumbnail.id,
                 ImVec2(float(unit.thumbnail.width), float(unit.thumbnail.height)));
    // The cursor goes back to the image's corner so that the invisible button lies over it. The
    // button is the item that the drag, drop and hover tests below refer to.
    ImGui::SetCursorPos(at);
    ImGui::InvisibleButton("##dummy", ImVec2(60, 52));
    if (ImGui::BeginDragDropSource()) {
        edit().stageDragUnit = i;
        ImGui::SetDragDropPayload("DAD##side_unit", &edit().stageDragUnit, sizeof edit().stageDragUnit);
        ImGui::Text(" %s ", unit.name.c_str());
        ImGui::EndDragDropSource();
    }
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("DAD##side_unit")) {
            const int from = *static_cast<const int*>(p->Data);
            if (from != i) {
                in.dropSource = from;
                in.dropTarget = i;
            }
        }
        ImGui::EndDragDropTarget();
    }
    if (ImGui::IsItemHovered()) {
        in.anyHovered = true;
        edit().stageHoveredUnit = i;
        // Choosing the current unit writes the stage directly and makes no history step.
        if (ImGui::IsMouseClicked(0)) s.unitIndex = i;
        if (ImGui::IsMouseDoubleClicked(0)) {
            s.unitIndex = i;
            StagUtil::editUnit();
        }
    }
    // The flag lets a right click reach another tile while the menu is still open, so the menu can
    // change to that unit.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) && ImGui::IsMouseClicked(1)) {
        s.unitIndex = i;
        // The popup is not opened here: its id would be hashed with this tile's child window and
        // index, and BeginPopup in drawUnitMenu would not find it.
        in.openMenu = true;
    }
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(3);
}

// The right-click menu of the current unit: its name, edit, clone, delete.
void drawUnitMenu() {
    if (!ImGui::BeginPopup("menu##side_model")) return;
    ImGui::PushItemWidth(110);
    Unit& unit = **StagUtil::stage().currentUnit();
    char name[255];
    // A name longer than 254 bytes is cut in this buffer; unit.name keeps its full length until an
    // edit writes the buffer back.
    std::snprintf(name, sizeof name, "%s", unit.name.c_str());
    {
        const FieldScope fields("unit", StagUtil::stage().unitIndex);
        if (ImGui::InputText("##name side_unit", name, sizeof name)) unit.name = name;
    }
    ImGui::Separator();
    vspace(4);
    ImGui::Separator();
    if (ImGui::Selectable("edit##side_units", false, 0, ImVec2(110, 0))) StagUtil::editUnit();
    if (ImGui::Selectable("clone##side_model", false, 0, ImVec2(110, 0))) StagUtil::cloneCurrentUnit();
    ImGui::Separator();
    vspace(4);
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.8f, 0.2f, 0.2f, 1));
    if (ImGui::Selectable("delete##side_model", false, 0, ImVec2(110, 0))) StagUtil::deleteCurrentUnit();
    ImGui::PopStyleColor();
    ImGui::PopItemWidth();
    ImGui::EndPopup();
}

}  // namespace

// The reference stands for the step that is current at the call, so fetch it again after a history
// step instead of keeping it.
Stage& StagUtil::stage() { return *stageHistory.current(); }

ViewPose StagUtil::homePose() {
    ViewPose h = CoreView::homePose();
    // Both turns are about X and add up: 0.8726646 radians is 50 degrees and pi is 180, together
    // 230.
    h.rot = zq::mulQuat(zq::quatRotX(0.8726646502812704), zq::quatRotX(zq::kPiF));
    h.pos.z *= 5;
    h.pivot.y += 12;
    // Asked for while the camera is already there, home moves to twice the distance. With a home z
    // of 500, repeated requests give 500, 1000 and 500 again, since at 1000 the comparison fails.
    if (zq::cmpVec(shell.view.pos, h.pos, 1e-6) && zq::cmpQuat(shell.view.rot, h.rot, 1e-6)) h.pos.z *= 2;
    return h;
}

void StagUtil::stepHistory(int n) {
    // When the history cannot step, the stage is unchanged and the tools' marks still hold.
    if (!stageHistory.step(n)) return;
    StagLayoutTool::forgetEdits();
}

void StagUtil::addEmptyUnit() {
    // What the unit adds is known before it is made: a refusal adds nothing.
    if (!admitsGrowth(stageHistory, DocumentBudget::addedUnitBytes())) return;
    editStep(stageHistory, [](StageStep& step) {
        step.stage().addUnit(-1);
        step.stage().layoutIndex = -1;
        return true;
    });
    StagLayoutTool::forgetEdits();
}

void StagUtil::moveUnit(int from, int to) {
    const int n = stage().units.count();
    // Refused before editStep, so a drop that changes nothing leaves no step in the history.
    if (from == to || from < 0 || from >= n || to < 0 || to >= n) return;
    editStep(stageHistory, [&](StageStep& step) {
        step.stage().moveUnit(from, to);
        return true;
    });
    // Layout indices stay, but the tools' marks belong to the step before.
    StagLayoutTool::forgetEdits();
}

void StagUtil::cloneCurrentUnit() {
    // What the copy adds is known before it is made: a refusal copies nothing.
    const std::shared_ptr<Unit>* current = stage().currentUnit();
    if (!current || !admitsGrowth(stageHistory, DocumentBudget::addedCopyBytes(**current))) return;
    editStep(stageHistory, [](StageStep& step) {
        Stage& s = step.stage();
        // The source index is read before addUnit, which the copy below relies on to make the new
        // unit current. With the source at 2 the new unit goes in at 3, and 2 still names the
        // source.
        const int k = s.unitIndex;
        s.addUnit(k + 1);
        s.units.data[s.unitIndex]->copyFrom(*s.units.data[k], true);
        return true;
    });
    StagLayoutTool::forgetEdits();
}

void StagUtil::deleteCurrentUnit() {
    editStep(stageHistory, [](StageStep& step) {
        step.stage().deleteUnit(step.stage().unitIndex);
        return true;
    });
    // The unit's layouts are gone: remembered layout indices no longer hold.
    StagLayoutTool::forgetEdits();
}

void StagUtil::editUnit() {
    // Only requests the tool; currentTool is left as it is here.
    shell.pendingTool = unitTool(UnitToolId::View);
    startUnitHistory();
}

float StagUtil::sidePanelHeight(int part) {
    if (part == 0) return 74;
    if (part == 1) return 44;
    // The remaining part gets the panel's height less 338, so a panel 900 high leaves 562 for the
    // unit list.
    return float(WindowState::getPanelRect()[3] - 338);
}

bool StagUtil::spaceHeld() { return WindowState::inputWindow().keyHeld(GLFW_KEY_SPACE); }

void StagUtil::drawSidePanel() {
    ImGui::Begin("##side", nullptr, 0);
    drawModePanel();
    ImGui::Separator();
    drawViewPanel();
    ImGui::Separator();
    drawUnitPanel();
    ImGui::End();
    drawOptionWindow();
}

void StagUtil::drawModePanel() {
    ImGui::BeginChild("##side_mode", ImVec2(0, sidePanelHeight(0)), false, ImGuiWindowFlags_NoScrollbar);
    ImGui::BeginGroup();
    vspace(6);
    vspace(12);
    // A click stores the tool in pendingTool, while the highlight compares currentTool, so a
    // button does not light up through the click itself.
    for (const ToolDescriptor<StageToolId>* d : buttonsInOrder(kStageTools))
        if (placedToolButton(int(d->slot), d->icon, d->button, shell.currentTool == d->tool(), d->label, d->hotkey))
            shell.pendingTool = d->tool();
    ImGui::EndGroup();
    ImGui::SameLine(134, -1);
    ImGui::BeginGroup();
    vspace(15);
    CtrlUtil::drawViewToolButton(stageTool(StageToolId::View), spaceHeld(), edit().stageAxisWidgetState);
    ImGui::EndGroup();
    ImGui::EndChild();
}

void StagUtil::drawUnitPanel() {
    vspace(10);
    drawUnitList();
}

void StagUtil::drawUnitList() {
    const float height = sidePanelHeight(2);
    ImGui::BeginChild("##side_model", ImVec2(0, height), false, ImGuiWindowFlags_NoScrollbar);
    vspace(3);
    ImGui::Text("units");
    ImGui::SameLine(97, -1);
    if (pressButton("+##side_model", 22)) addEmptyUnit();
    ImGui::SameLine(0, 10);
    if (pressButton(" import ##side_model")) importDialog();

    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.91f, 0.91f, 0.91f, 0.9f));
    // The same id text as the outer child, but hashed within it, so the two stay separate windows.
    // The outer one holds the heading and buttons in place while this one scrolls the tiles.
    ImGui::BeginChild("##side_model", ImVec2(0, height), false, 0);
    // BeginChild has already taken the colour, and popping it now keeps it from the widgets
    // inside.
    ImGui::PopStyleColor();
    vspace(4);
    UnitListInput in;
    // The stage and its count are read afresh for each tile, because the + button above may have
    // changed the current step in this very frame.
    for (int i = 0; i < stage().units.count(); ++i) drawUnitTile(i, in);
    // Without this the last tile touched would stay lit after the pointer has left the list.
    if (!in.anyHovered) edit().stageHoveredUnit = -1;
    if (in.dropSource >= 0) moveUnit(in.dropSource, in.dropTarget);
    vspace(10);
    // Opened in the same window and id scope in which drawUnitMenu begins the popup.
    if (in.openMenu) ImGui::OpenPopup("menu##side_model");
    drawUnitMenu();
    ImGui::EndChild();
    ImGui::EndChild();
}

// Places the window at the view's top right corner, with a margin of 2. For a view at 200, 30
// sized 800 by 600, a window of 180 by 300 goes to 818, 32. A height of 620 would pass the lower
// edge, so y rises to 8; at 700 it stops at 0.
std::array<float, 2> StagUtil::optionWindowPos(const std::array<int, 4>& view, int width, int height) {
    const float left = float(view[0] + 2), right = float(view[0] + view[2] - 2);
    const float top = float(view[1] + 2), bottom = float(view[1] + view[3] - 2);
    const float x = std::max(left, right - float(width));
    const float y = std::max(0.0f, std::min(top, bottom - float(height)));
    return {x, y};
}

void StagUtil::drawOptionWindow() {
    const std::array<int, 4> r = WindowState::getViewRect();
    auto place = [&](int height) {
        const std::array<float, 2> at = optionWindowPos(r, edit().stageOptionWidth, height);
        return ImVec2(at[0], at[1]);
    };
    // The collapse request is used up here, so the user can unfold the window again afterwards.
    if (edit().stageOptionCollapse) {
        edit().stageOptionCollapse = false;
        ImGui::SetNextWindowCollapsed(true);
    }
    // The height is the one measured in an earlier frame, as the content's size is known only once
    // it has been drawn.
    ImGui::SetNextWindowSize(ImVec2(float(edit().stageOptionWidth), float(edit().stageOptionHeight)));
    ImGui::SetNextWindowPos(place(edit().stageOptionHeight));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar;
    if (!ImGui::Begin("option", nullptr, flags)) {
        // ImGui wants End even when Begin returns false. Returning here also keeps the last
        // measured height for when the window is unfolded.
        ImGui::End();
        return;
    }
    float used = 0;
    if (ImGui::BeginTabBar("StagOption", ImGuiTabBarFlags_NoTooltip)) {
        auto tab = [&](const char* label, auto body) {
            if (!ImGui::BeginTabItem(label)) return;
            // Only the open tab gets this far, so used ends up as the height of the content on
            // display.
            const float top = ImGui::GetCursorPosY();
            vspace(2);
            vspace(4);
            body();
            used = ImGui::GetCursorPosY() - top;
            ImGui::EndTabItem();
        };
        tab("basic", [] {
            ImGui::Text("mode");
            vspace(1);
            Unit& unit = **stage().currentUnit();
            // The perspective switch belongs to the shared view, while edge and grid belong to the
            // current unit.
            toggleButton("pers", shell.view.perspective, 0);
            toggleButton("edge", unit.edge, 1);
            toggleButton("grid", unit.grid, 2);
        });
        tab("camera", [this] { drawCameraTab(*this); });
        tab("status", [] {
            vspace(2);
            ImGui::Text("fps : %.0lf", double(ImGui::GetIO().Framerate));
            vspace(2);
            ImGui::Text("memory : %d MB", privateMemoryMB());
        });
        ImGui::EndTabBar();
    }
    // Content 120 high gives a window of 186. The position is worked out again too, because a
    // taller window may have to move up.
    edit().stageOptionHeight = int(used) + 66;
    ImGui::SetWindowPos(place(edit().stageOptionHeight));
    ImGui::SetWindowSize(ImVec2(float(edit().stageOptionWidth), float(edit().stageOptionHeight)));
    ImGui::End();
}
