/*
 * Keeps the state that the unit tools share and draws the side window around them. A tool's edit
 * lives in floatingLayer until commitFloating writes it into the current layer through the unit
 * history. Whoever writes that layer calls floatingWritten, and floatingStale compares those notes
 * with the current layer and mirror flags. The drawing code runs each frame, and its buttons only
 * request a tool change through shell.pendingTool.
 */
#include "unit/UnitUtil.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/BudgetGuard.h"
#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/GuiResources.h"
#include "app/ToolRegistry.h"
#include "app/Widgets.h"
#include "app/WindowState.h"
#include "document/HistoryStep.h"
#include "unit/UnitLayerPanel.h"
#include "unit/UnitPalettePanel.h"
#include "unit/UnitOptionWindow.h"

void UnitUtil::resetEditState() {
    // A default-constructed state supplies the start values, so only the fields assigned below are
    // reset.
    const UnitEditState start;
    shell.unitOptions = UnitViewOptions();
    floatingLayer.reset();
    unitEdit.floatingBase.reset();
    unitEdit.floatingMirror = start.floatingMirror;
    unitEdit.brushSize = start.brushSize;
    unitEdit.layerPreviewPose = start.layerPreviewPose;
}

bool UnitUtil::floatingStale() {
    return unitEdit.floatingBase != currentUnit().currentLayer() || unitEdit.floatingMirror != shell.unitOptions.mirror;
}

void UnitUtil::floatingWritten() {
    unitEdit.floatingBase = currentUnit().currentLayer();
    unitEdit.floatingMirror = shell.unitOptions.mirror;
}

bool UnitUtil::stepHistory(int n) {
    if (!unitHistory.step(n)) return false;
    // Fetched after the step, since the step may make another unit current.
    Unit& u = currentUnit();
    for (int i = 0; i < u.layerCount(); ++i) u.layers.data[i]->updateMesh(u);
    // The loop covers only the unit's own layers, so the floating one needs its own call.
    if (floatingLayer) floatingLayer->updateMesh(u);
    return true;
}

bool UnitUtil::commitFloating() {
    // Nothing to commit counts as success, so false always means a refused step.
    if (!floatingLayer) return true;
    return editStep(unitHistory, [](UnitStep& step) {
        Unit& u = step.unit();
        u.replaceModel((signed char)u.layerIndex, floatingLayer);
        u.updateCurrentLayer();
        return true;
    });
}

bool UnitUtil::commitCurrentTool() {
    // commit() returns nothing, so a refusal shows only in the counter: 3 before and 4 after gives
    // false. Without a current tool the count stays equal and the result is true.
    const int refused = BudgetGuard::refusals();
    if (shell.currentTool) shell.currentTool->commit();
    return BudgetGuard::refusals() == refused;
}

bool UnitUtil::previewShown() { return floatingLayer != nullptr; }

ViewPose UnitUtil::homePose() {
    ViewPose r = shell.view;
    const Unit& u = currentUnit();
    const std::shared_ptr<Model> m = u.currentModel();
    const zq::Pose p = getModelViewPose(*m);
    // The tolerance of 1e-6 absorbs rounding, so a second call from the layer's own pose switches
    // to the whole unit. The pivot is then the box centre: corners (0,0,0) and (10,4,6) give
    // (5,2,3).
    if (zq::cmpVec(shell.view.pos, p.pos, 1e-6) && zq::cmpQuat(shell.view.rot, p.rot, 1e-6)) {
        const zq::Pose f = fitView(u);
        const UnitBox box = getUnitBox(u);
        r.rot = f.rot;
        r.pos = f.pos;
        r.pivot = zq::scaleVec(zq::addVec(box.min, box.max), 0.5);
    } else {
        r.rot = p.rot;
        r.pos = p.pos;
        r.pivot = m->transform.getPose().pos;
    }
    return r;
}

bool UnitUtil::currentLayerVisible() {
    const Unit& u = currentUnit();
    return u.layerIndex >= 0 && u.layerIndex < u.visible.count() && u.visible.data[u.layerIndex] == 1;
}

zq::Mem1<bool> UnitUtil::drawnLayerFlags(const Unit& unit) {
    zq::Mem1<bool> flags = unit.visible;
    if (shell.unitOptions.transparent)
        for (int i = 0; i < flags.count(); ++i)
            if (i != unit.layerIndex) flags.data[i] = false;
    return flags;
}

bool UnitUtil::keyHeld(int key) { return WindowState::inputWindow().keyHeld(key); }

bool UnitUtil::spaceHeld() { return keyHeld(GLFW_KEY_SPACE); }

bool UnitUtil::viewMayHaveChanged() {
    const zq::BaseWindow& w = WindowState::inputWindow();
    return CtrlUtil::wantsPickRedraw(shell.changeWord, w.events, w.anyButtonHeld());
}

unsigned UnitUtil::iconTexture(const std::string& name) { return getTextureId(name); }

void UnitUtil::iconSize(const std::string& name, float size[2]) {
    TextureRegistry& r = getTextureRegistry();
    const auto it = r.find(name);
    const bool known = it != r.end() && it->second;
    size[0] = known ? float(it->second->width) : 0;
    size[1] = known ? float(it->second->height) : 0;
}

unsigned UnitUtil::layerCheckIcon(int a, int b, int c) {
    char name[32];
    // b and c, each 0 or 1, share one digit: a=1, b=1, c=0 gives "layer_check_12".
    std::snprintf(name, sizeof name, "layer_check_%d%d", a, 2 * b + c);
    return iconTexture(name);
}

bool rectContains(const int rect[4], double px, double py) {
    // Both ends are inclusive: x=10, w=5 accepts 10 to 14 but not 14.5, and a zero width accepts
    // nothing.
    return rect[0] <= px && px <= rect[0] + rect[2] - 1 && rect[1] <= py && py <= rect[1] + rect[3] - 1;
}

float UnitUtil::sidePanelHeight(int part) {
    const float H = float(WindowState::getPanelRect()[3]);
    // The palette takes 0.529 of what is left after 186, kept within 240 to 438, and the layers
    // get the rest. H=800 gives about 325 and 289; H=1100 gives 438 and 476.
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
    for (const ToolDescriptor<UnitToolId>* d : buttonsInOrder(kUnitTools))
        if (placedToolButton(int(d->slot), d->icon, d->button, shell.currentTool == d->tool(), d->label, d->hotkey))
            shell.pendingTool = d->tool();
    ImGui::EndGroup();

    // A nonzero first argument makes ImGui measure from the window's left edge, so this column
    // starts at 144 however wide the buttons are.
    ImGui::SameLine(-1, 145);
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, 0));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopStyleVar();
    CtrlUtil::drawViewToolButton(unitTool(UnitToolId::View), spaceHeld(), unitEdit.axisWidgetState);
    ImGui::EndGroup();
    ImGui::EndChild();
}

void UnitUtil::drawPalettePanel() { UnitPalettePanel::draw(); }

void UnitUtil::drawLayerPanel() { UnitLayerPanel::draw(); }

void UnitUtil::drawOptionWindow() { UnitOptionWindow::draw(); }

void UnitUtil::drawSidePanel(void (*settings)()) {
    ImGui::Begin("##side", nullptr, 0);
    drawModePanel();
    ImGui::Separator();
    drawViewPanel();
    ImGui::Separator();
    if (settings)
        settings();
    else
        drawPalettePanel();
    ImGui::Separator();
    drawLayerPanel();
    ImGui::End();
    drawOptionWindow();
}
