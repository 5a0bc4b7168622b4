#include "unit/UnitMain.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/EditState.h"
#include "app/Encoding.h"
#include "app/Overlay.h"
#include "app/Overlay2D.h"
#include "app/Popup.h"
#include "app/SceneDraw.h"
#include "app/Widgets.h"
#include "app/ProjectImport.h"
#include "app/MainWindow.h"
#include "app/ToolRegistry.h"
#include "export/ExportWindow.h"

namespace {

bool currentLayerVisible() {
    const Unit& u = currentUnit();
    return u.layerIndex >= 0 && u.layerIndex < u.visible.count() && u.visible.data[u.layerIndex];
}

bool spaceHeld() { return MainWindow::instance().keys[GLFW_KEY_SPACE] > 0; }

int newFileSize = 48;

// The document holds the edited unit (layers shared) before it is saved or staged.
void stageEditedUnit() { (*stageHistory.current()->currentUnit())->copyFrom(currentUnit(), false); }

bool stageNeeded() {
    const Stage& s = *stageHistory.current();
    return s.units.count() > 1 || s.layouts.count() > 0;
}


}  // namespace

void UnitMain::makeDefaultModel() {
    resetUnitHistory(unitHistory);
    Unit& u = currentUnit();
    Model& m = **u.detachLayer((signed char)u.layerIndex);
    const int lo[3] = {(m.size[0] - 16) / 2, (m.size[1] - 16) / 2, (m.size[2] - 16) / 2};
    for (int z = lo[2]; z < lo[2] + 16; ++z)
        for (int y = lo[1]; y < lo[1] + 16; ++y)
            for (int x = lo[0]; x < lo[0] + 16; ++x) {
                const int i = m.index(x, y, z);
                m.state.data[i] = 127;
                m.color.data[i] = 0;
            }
    m.updateMesh(u);
    u.rebuildMerged();
}

void UnitMain::remeshCurrentUnit() {
    Unit& u = currentUnit();
    for (int i = 0; i < u.layerCount(); ++i) (*u.layers.at(i))->updateMesh(u);
    if (floatingLayer) floatingLayer->updateMesh(u);
    u.rebuildMerged();
}

void UnitMain::init() {
    resetDocumentState();
    reset();
    if (startupPath.empty()) {
        makeDefaultModel();
        return;
    }
    // A start-up file that does not load leaves the fresh, empty, untitled
    // document (and the load-error pop-up).
    if (!openDocument(startupPath)) return;
    const Unit& u = currentUnit();
    const zq::Pose p = fitView(u);
    const UnitBox box = getUnitBox(u);
    const zq::Vec3 pivot = zq::scaleVec(zq::addVec(box.min, box.max), 0.5);
    animateCameraTo(&p, &pivot, 1);
}

void UnitMain::enter() { reset(); }

void UnitMain::reset() {
    pickRedraw = true;
    currentTool = unitTool(0);
    unitTool(9)->clear();
    const Unit& u = currentUnit();
    const zq::Pose p = fitView(u);
    const UnitBox box = getUnitBox(u);
    view.rot = p.rot;
    view.pos = p.pos;
    view.pivot = zq::scaleVec(zq::addVec(box.min, box.max), 0.5);
    // Replaces any running animation, so none remains.
    animateCameraTo(&p, &view.pivot, 1);
}

void UnitMain::drawSideWindow() {
    static FileMenuState menu;
    FileMenuActions actions;
    actions.newFile = [] { openNewFilePopup(newFileOpen, newFilePopup); };
    actions.load = [] {
        if (!openDocumentDialog()) return;
        if (stageNeeded())
            pendingController = controllerOfMode(1);
        else
            controllerOfMode(0)->reset();
    };
    actions.saveAs = [] {
        stageEditedUnit();
        saveDocument(false);
    };
    actions.save = [] {
        stageEditedUnit();
        saveDocument(true);
    };
    actions.exportFile = [] {
        currentUnit().rebuildMerged();
        openUnitExportWindow(currentUnit(), view);
    };
    drawSideMenu(menu, actions);
}

void UnitMain::newFileOpen() { newFileSize = 48; }

void UnitMain::newFilePopup() {
    popupTitle("create new file ?##message");
    ImGui::BeginGroup();
    ImGui::Text("voxel size");
    ImGui::SameLine();
    ImGui::PushItemWidth(90);
    ImGui::InputInt("##size", &newFileSize, 8, 8);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    newFileSize = std::clamp(newFileSize, 8, 160);
    const int choice = okCancelRow();
    if (choice == 1) {
        const int size[3] = {newFileSize, newFileSize, newFileSize};
        if (newDocument(size)) controllerOfMode(0)->reset();
    }
    if (choice) ImGui::CloseCurrentPopup();
}

void UnitMain::onDrop(int count, const char** paths) { openDropPopup(count, paths, dropPopup); }

void UnitMain::dropPopup() {
    const int choice = drawDropChoice(dropChoice, 50, 125);
    if (choice == 1) {
        if (dropChoice == 0) {
            pendingController = controllerOfMode(1);
            stageEditedUnit();
            importFile(dropPath);
        } else {
            openDocument(dropPath);
            if (stageNeeded())
                pendingController = controllerOfMode(1);
            else
                controllerOfMode(0)->reset();
        }
    }
    if (choice) ImGui::CloseCurrentPopup();
}

void UnitMain::drawToolPanel() {
    if (currentTool) currentTool->drawPanel();
}

void UnitMain::drawScene() {
    const zq::CamParam cam = makeViewCamParam(view);
    const float noPan[2] = {0, 0};
    drawViewBackground(cam);

    loadProjection(cam, noPan, 1, 1, 10000);
    const Unit& u = currentUnit();
    drawModels(view, u.visibleLayers(u.visible), 1);
    drawUnitFrame(view, u.currentModel(), unitOptions.mirrorMask, false);
    if (currentLayerVisible()) drawModelEdges(view, u.currentModel(), u.edge, u.grid);
    if (spaceHeld() || currentTool == unitTool(0)) {
        begin2D(cam, noPan, 1);
        drawPivotMarker(view);
    }
}

void UnitMain::drawView() {
    stepCameraAnimation();
    if ((changeWord & ChangeLayer) && currentTool) currentTool->reset();
    drawScene();
    if (currentTool && (currentTool == unitTool(11) || currentLayerVisible())) currentTool->drawView();
    pickRedraw = false;
    pickRedrawForced = false;
    unitViewRedraw = false;
}

void UnitMain::onKey(int key, int scancode, int action, int mods) {
    static const Hotkey hotkeys[] = {{GLFW_KEY_A, 3}, {GLFW_KEY_S, 4}, {GLFW_KEY_D, 5}, {GLFW_KEY_F, 0},
                                     {GLFW_KEY_Z, 6}, {GLFW_KEY_X, 7}, {GLFW_KEY_C, 8}, {GLFW_KEY_V, 9}};
    const int tool = hotkeyTool(key, action, mods, hotkeys);
    if (tool >= 0) pendingTool = unitTool(tool);
    if (action == GLFW_RELEASE) pickRedrawForced = true;
    const int shortcut = documentShortcut(key, action, mods);
    if (shortcut == -1 || shortcut == 1) {
        unitHistory.step(shortcut);
        remeshCurrentUnit();
    }
    if (shortcut == 2) {
        stageEditedUnit();
        saveDocument(true);
    }
    if (currentTool && currentLayerVisible()) currentTool->onKey(key, scancode, action, mods);
}

void UnitMain::onMouseButton(int button, int action, int mods) {
    CoreIF* tool = viewEventTarget(unitTool(0), currentLayerVisible() ? currentTool : nullptr);
    if (tool) tool->onMouseButton(button, action, mods);
}

void UnitMain::onCursor(double x, double y) {
    if (CoreIF* tool = viewEventTarget(unitTool(0), currentTool)) tool->onCursor(x, y);
}

void UnitMain::onScroll(double dx, double dy) {
    if (CoreIF* tool = viewEventTarget(unitTool(0), currentTool)) tool->onScroll(dx, dy);
}
