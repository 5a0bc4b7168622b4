/*
 * Draws unit mode's floating option window, whose tabs hold display switches and the reference
 * image, the camera's position and angles, and runtime figures. draw() places the window with the
 * height kept from an earlier frame, runs the body of the open tab, then measures again and
 * corrects position and size. The tabs write display settings straight into the shared shell state
 * and the current unit, while tool changes go through pendingTool and camera edits through
 * animateCameraTo. The angle fields keep their numbers and the matching rotation in unit mode's
 * editing record, so typed figures survive from frame to frame.
 */
#include "unit/UnitOptionWindow.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "app/EditState.h"
#include "app/NumberField.h"
#include "app/SystemInfo.h"
#include "app/ToolRegistry.h"
#include "app/Widgets.h"
#include "app/WindowState.h"
#include "document/ValueBounds.h"
#include "unit/UnitUtil.h"

namespace {

// What the window remembers between frames: unit mode's editing record.
UnitEditState::OptionWindow& window() { return UnitData::unitEdit.optionWindow; }

constexpr double kRadToDeg = 180.0 / zq::kPiF;

// The angles belong to the inverse of the view rotation. cameraTab conjugates once more when it
// turns the fields back into a pose, so the two conversions must be changed together.
zq::Vec3 anglesOf(const zq::Quat& viewRot) {
    return zq::scaleVec(zq::quatToAngles(zq::unitQuat(zq::conjQuat(viewRot))), kRadToDeg);
}

// The angle in degrees between the shown rotation and the view's.
double shownDifference(const zq::Quat& viewRot) {
    // shownRotation is itself an inverse view rotation, so this product is close to the identity
    // while the fields still describe the view.
    const zq::Quat d = zq::mulQuat(window().shownRotation, zq::unitQuat(viewRot));
    if (zq::cmpQuat(d, {0, 0, 0, 1}, 1e-6)) return 0;
    // Rounding can carry w slightly past 1, where acos would return NaN, hence the clamp. A w of
    // 0.5 gives an acos of 60 degrees and so a turn of 120.
    const double a = 2 * std::acos(std::clamp(double(d.w), -1.0, 1.0));
    if (std::fabs(a) < 1e-6) return 0;
    const double len = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    // For a unit quaternion len equals sin(a / 2), so the quotient is about 1 and the result is a
    // in degrees. The return for a tiny angle above keeps the divisor away from zero.
    return len / std::sin(a / 2) * a * kRadToDeg;
}

// One labelled number row: "X", "Y" or "Z" and the field.
bool numberRow(int axis, float& value, const char* id, const char* format, bool position) {
    static const char* labels[3] = {"X", "Y", "Z"};
    ImGui::BeginGroup();
    vspace(2);
    ImGui::SameLine(-1, 14);
    ImGui::Text("%s", labels[axis]);
    ImGui::SameLine(-1, 50);
    // The axis on the ID stack lets the three rows of a group share one id string without ImGui
    // taking them for the same field.
    ImGui::PushID(axis);
    // A tiny negative remainder such as -0.0004 would otherwise be printed as "-0.0".
    if (std::fabs(value) < 0.001f) value = 0;
    // Any finite number is taken; a position is brought within a million
    // either way so that the view's arithmetic stays finite (an angle only
    // turns the view, whatever its size).
    const bool changed = NumberField::inputFloat(id, value, 1, 1, format);
    if (changed && position) value = ValueBounds::clampCoordinate(value);
    ImGui::PopID();
    ImGui::EndGroup();
    return changed;
}

// The reference image: "load", or "move", "clear", the opacity slider and,
// while the reference tool is current, a thumbnail.
void imageRows() {
    vspace(4);
    ImGui::Text("image");
    vspace(1);
    Unit::RefImage& ref = currentUnit().refImage;
    // A local flag that starts false on each call, so "load" and "clear" behave as momentary
    // buttons and not as switches.
    bool off = false;
    if (!ref.texture || !ref.texture->id) {
        if (toggleButton("load", off, 0)) UnitUtil::loadReferenceImage();
        return;
    }
    bool move = CoreData::shell.currentTool == unitTool(UnitToolId::Ref);
    // The button writes the new state into move, so the tool is picked from the state after the
    // click: on selects the reference tool, off returns to the view tool.
    if (toggleButton("move##image", move, 0)) {
        CoreData::shell.pendingTool = unitTool(move ? UnitToolId::Ref : UnitToolId::View);
        CoreData::shell.unitViewRedraw = true;
    }
    if (toggleButton("clear##image", off, 1)) {
        ref.texture.reset();
        CoreData::shell.pendingTool = unitTool(UnitToolId::View);
        // Leaves before the slider and the thumbnail, which belong to the image just dropped.
        return;
    }
    ImGui::SameLine(0, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(1, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    ImGui::BeginGroup();
    vspace(2);
    ImGui::PushItemWidth(58);
    NumberField::sliderFloat("##alpha refimg", ref.alpha, 0, 0.9f, "##alpha");
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::PopStyleVar(2);
    // The width check also protects the division below.
    if (!move || ref.width() <= 0) return;
    float w = 185, h = float(ref.height()) * 185 / ref.width();
    // Fits the thumbnail into 185 by 200 with its proportions kept. A 400 by 800 image first gets
    // h = 370, then w = 200 / 370 * 185 = 100 and h = 200; the indent below centres it with (185 -
    // 100) / 2 + 7 = 49.5.
    if (h > 200) {
        w = 200 / h * 185;
        h = 200;
    }
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine(15, -1);
    ImGui::SameLine(0, std::max(0.0f, (185 - w) * 0.5f) + 7);
    ImGui::Image((ImTextureID)(intptr_t)ref.texture->id, ImVec2(w, h), ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1),
                 ImVec4(0.85f, 0.85f, 0.85f, 1));
}

void basicTab() {
    vspace(2);
    vspace(4);
    ImGui::Text("mode");
    vspace(1);
    Unit& u = currentUnit();
    toggleButton("pers", CoreData::shell.view.perspective, 0);
    toggleButton("edge", u.edge, 1);
    toggleButton("grid", u.grid, 2);
    if (CoreData::shell.currentTool != unitTool(UnitToolId::Bone)) {
        vspace(4);
        ImGui::Text("mirror");
        vspace(1);
        static const char* labels[3] = {"X", "Y", "Z"};
        for (int a = 0; a < 3; ++a) {
            // Bit a of mirror stands for axis a, so X and Z together are 5 and a click on Y makes
            // 7. The button flips just the local copy; the xor carries the change into the option.
            bool on = CoreData::shell.unitOptions.mirror & (1 << a);
            if (toggleButton(labels[a], on, a)) CoreData::shell.unitOptions.mirror ^= 1 << a;
        }
    }
    imageRows();
}

void cameraTab() {
    vspace(2);
    vspace(4);
    ImGui::Text("position");
    ImGui::PushItemWidth(92);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(1, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
    ViewPose& view = CoreData::shell.view;
    float pos[3] = {view.pos.x, view.pos.y, view.pos.z};
    bool edited = false;
    for (int a = 0; a < 3; ++a) edited |= numberRow(a, pos[a], "##option view trn", "%.1f", true);
    vspace(4);
    ImGui::Text("angle");
    // The first draw has no remembered angles yet and takes them from the view.
    if (!window().anglesShown) {
        window().anglesShown = true;
        window().shownRotation = zq::unitQuat(zq::conjQuat(view.rot));
        window().shownAngles = anglesOf(view.rot);
    }
    // Different angle triples can describe the same rotation, so recomputing them could replace
    // what was typed. The remembered numbers therefore stay until the view is 1.5 degrees or more
    // away, as after a drag.
    const zq::Vec3 shown = shownDifference(view.rot) < 1.5 ? window().shownAngles : anglesOf(view.rot);
    float ang[3] = {shown.x, shown.y, shown.z};
    // With the rotation locked, Z leaves the editable rows and is shown read-only beside "unlock".
    const int typed = CoreData::shell.unitOptions.rotationLock ? 2 : 3;
    for (int a = 0; a < typed; ++a) edited |= numberRow(a, ang[a], "##option view rot", "%.0f", false);
    if (!CoreData::shell.unitOptions.rotationLock) {
        ImGui::SameLine(0, -1);
        if (pressButton(" lock ")) {
            CoreData::shell.unitOptions.rotationLock = 1;
            const std::shared_ptr<Model> layer = currentUnit().currentLayer();
            const zq::Pose target = CoreView::getModelViewPose(*layer);
            const zq::Vec3 pivot = layer->transform.getPose().pos;
            CoreView::animateCameraTo(&target, &pivot, 25);
        }
    } else {
        ImGui::BeginGroup();
        vspace(2);
        ImGui::SameLine(-1, 14);
        ImGui::Text("Z");
        ImGui::SameLine(-1, 50);
        char text[10];
        std::snprintf(text, sizeof text, "%.0f", std::fabs(ang[2]) < 0.001f ? 0.0f : ang[2]);
        ImGui::PushItemWidth(49);
        ImGui::InputText("##option view rot", text, sizeof text, ImGuiInputTextFlags_ReadOnly);
        ImGui::PopItemWidth();
        ImGui::EndGroup();
        ImGui::SameLine(-1, 102);
        if (pressButton(" unlock ")) CoreData::shell.unitOptions.rotationLock = 0;
    }
    ImGui::PopStyleVar(2);
    ImGui::PopItemWidth();

    const zq::Vec3 angles(ang[0], ang[1], ang[2]);
    const zq::Quat q = zq::unitQuat(zq::quatFromAngles(zq::scaleVec(angles, 1 / kRadToDeg)));
    // Remembers the rotation of the numbers on show, not the view's, so slow turning adds up: at 1
    // degree a frame the fields hold for one frame and refresh at 2.
    window().shownAngles = angles;
    window().shownRotation = q;
    // Starting an animation replaces the running one, so an unconditional call would cut short the
    // 25-step flight of "lock".
    if (edited) {
        const zq::Pose target = {zq::unitQuat(zq::conjQuat(q)), zq::Vec3(pos[0], pos[1], pos[2])};
        CoreView::animateCameraTo(&target, nullptr, 1);
    }
}

void statusTab() {
    vspace(2);
    vspace(4);
    ImGui::Text("fps : %.0lf", double(ImGui::GetIO().Framerate));
    vspace(4);
    ImGui::Text("memory : %d MB", privateMemoryMB());
    vspace(4);
    const Unit& u = currentUnit();
    int polygons = 0;
    // Hidden layers count too.
    for (int i = 0; i < u.layerCount(); ++i) polygons += u.layers.data[i]->mesh->triangleCount();
    ImGui::Text("polygon : %d", polygons);
}

}  // namespace

// Puts the window in the view's top right corner, 2 pixels in. For a view of {200, 30, 800, 600}
// and a windowWidth of 1000, right is 998 and x becomes 998 - width; y is 32, but a height of 620
// would pass the bottom at 628 and moves y up to 8. The right and bottom limits are applied last,
// so a window larger than the view sticks out to the left or the top. Halving the view size keeps
// the margins from crossing in a tiny view.
void UnitOptionWindow::placement(int windowWidth, const int viewRect[4], int h, float out[2]) {
    const int mx = std::min(2, viewRect[2] / 2), my = std::min(2, viewRect[3] / 2);
    const int left = viewRect[0] + mx, right = viewRect[0] + viewRect[2] - mx;
    const int top = viewRect[1] + my, bottom = viewRect[1] + viewRect[3] - my;
    int x = std::max(windowWidth, left);
    if (x + width > right) x = right - width;
    int y = std::max(0, top);
    if (y + h > bottom) y = bottom - h;
    out[0] = float(x);
    out[1] = float(y);
}

void UnitOptionWindow::draw() {
    // A one-shot request, cleared here so that the user can open the window again afterwards.
    if (window().collapseOnce) {
        window().collapseOnce = 0;
        ImGui::SetNextWindowCollapsed(true);
    }
    const std::array<int, 4> view = WindowState::getViewRect();
    const int windowWidth = int(ImGui::GetIO().DisplaySize.x);
    float at[2];
    placement(windowWidth, view.data(), window().height, at);
    ImGui::SetNextWindowPos(ImVec2(at[0], at[1]), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(float(width), float(window().height)), ImGuiCond_Always);
    const int flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar;
    if (!ImGui::Begin("option", nullptr, flags)) {
        // ImGui needs End() even when Begin() returns false for a collapsed window; the remembered
        // height then stays as it was.
        ImGui::End();
        return;
    }
    if (ImGui::BeginTabBar("OptionTabs", ImGuiTabBarFlags_NoTooltip)) {
        const int top = int(ImGui::GetCursorPosY());
        if (ImGui::BeginTabItem("basic")) {
            basicTab();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("camera")) {
            cameraTab();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("status")) {
            statusTab();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
        // The tabs differ in height, so the window follows the rows just drawn: 240 pixels of
        // content give 306. Placing it again in the same frame keeps a taller tab inside the view.
        window().height = int(ImGui::GetCursorPosY() - top + 66);
        placement(windowWidth, view.data(), window().height, at);
        ImGui::SetWindowPos(ImVec2(at[0], at[1]), ImGuiCond_Always);
        ImGui::SetWindowSize(ImVec2(float(width), float(window().height)), ImGuiCond_Always);
    }
    ImGui::End();
}
