#include "stage/StagMain.h"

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
#include "app/StageDraw.h"
#include "app/Widgets.h"
#include "app/ProjectImport.h"
#include "app/MainWindow.h"
#include "app/ToolRegistry.h"
#include "export/ExportWindow.h"

ViewPose savedStageView;

namespace {

int stageNewFileSize = 48;

}  // namespace

void StagMain::init() {
    resetDocumentState();
    savedStageView = homePose();
    view = savedStageView;
    reset();
}

void StagMain::enter() {
    currentTool = stageTool(0);
    view = savedStageView;
    const zq::Pose pose = {view.rot, view.pos};
    animateCameraTo(&pose, &view.pivot, 1);
    Stage& stage = *stageHistory.current();
    for (int i = 0; i < stage.units.count(); ++i) (*stage.units.at(i))->updateThumbnail(true);
    if (stage.units.count() > 0) (*stage.currentUnit())->rebuildMerged();
}

void StagMain::leave() { savedStageView = view; }

void StagMain::reset() {
    pickRedraw = true;
    currentTool = stageTool(0);
    unitTool(9)->clear();
    const zq::Pose target = {view.rot, view.pos};
    animateCameraTo(&target, &view.pivot, 1);
}

void StagMain::drawSideWindow() {
    static FileMenuState menu;
    FileMenuActions actions;
    actions.newFile = [] { openNewFilePopup(newFileOpen, newFilePopup); };
    actions.load = [] {
        if (openDocumentDialog()) controllerOfMode(1)->reset();
    };
    actions.saveAs = [] { saveDocument(false); };
    actions.save = [] { saveDocument(true); };
    actions.exportFile = [] { openStageExportWindow(*stageHistory.current(), view); };
    drawSideMenu(menu, actions);
}

void StagMain::newFileOpen() { stageNewFileSize = 48; }

void StagMain::newFilePopup() {
    popupTitle("create a new file ?##message");
    vspace(3);
    const int choice = okCancelRow();
    if (choice == 1) {
        const int size[3] = {stageNewFileSize, stageNewFileSize, stageNewFileSize};
        if (newDocument(size)) controllerOfMode(1)->reset();
    }
    if (choice) ImGui::CloseCurrentPopup();
}

void StagMain::onDrop(int count, const char** paths) { openDropPopup(count, paths, dropPopup); }

void StagMain::dropPopup() {
    const int choice = drawDropChoice(dropChoice, 49, 124);
    if (choice == 1) {
        if (dropChoice == 0)
            importFile(dropPath);
        else if (openDocument(dropPath))
            controllerOfMode(1)->reset();
    }
    if (choice) ImGui::CloseCurrentPopup();
}

void StagMain::drawToolPanel() {
    if (currentTool) currentTool->drawPanel();
}

void StagMain::drawScene() {
    const zq::CamParam cam = makeViewCamParam(view);
    const float noPan[2] = {0, 0};
    drawViewBackground(cam);
    loadProjection(cam, noPan, 1, 1, 10000);
    const Stage& stage = *stageHistory.current();
    drawGroundGrid(view, false);
    drawStageLit(view, stage, 1);
    drawStageEdges(view, stage);
    if (currentTool == stageTool(0) || MainWindow::instance().keys[GLFW_KEY_SPACE] > 0) {
        begin2D(cam, noPan, 1);
        drawPivotMarker(view);
    }
}

void StagMain::drawView() {
    stepCameraAnimation();
    drawScene();
    if (currentTool) currentTool->drawView();
    pickRedraw = false;
}

void StagMain::onKey(int key, int scancode, int action, int mods) {
    static const Hotkey hotkeys[] = {{GLFW_KEY_A, 1}, {GLFW_KEY_S, 2}, {GLFW_KEY_F, 0}};
    const int tool = hotkeyTool(key, action, mods, hotkeys);
    if (tool >= 0) pendingTool = stageTool(tool);
    const int shortcut = documentShortcut(key, action, mods);
    if (shortcut == -1 || shortcut == 1) stageHistory.step(shortcut);
    if (shortcut == 2) saveDocument(true);
    if (currentTool) currentTool->onKey(key, scancode, action, mods);
}

void StagMain::onMouseButton(int button, int action, int mods) {
    if (CoreIF* t = viewEventTarget(stageTool(0), currentTool)) t->onMouseButton(button, action, mods);
}

void StagMain::onCursor(double x, double y) {
    if (CoreIF* t = viewEventTarget(stageTool(0), currentTool)) t->onCursor(x, y);
}

void StagMain::onScroll(double dx, double dy) {
    if (CoreIF* t = viewEventTarget(stageTool(0), currentTool)) t->onScroll(dx, dy);
}
