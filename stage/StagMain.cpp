#include "stage/StagMain.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/BudgetGuard.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Overlay.h"
#include "app/Overlay2D.h"
#include "app/ProjectImport.h"
#include "app/SceneDraw.h"
#include "app/StageDraw.h"
#include "app/StageSnapshot.h"
#include "app/ToolRegistry.h"
#include "app/ViewGesture.h"
#include "app/Widgets.h"
#include "document/DocumentBudget.h"
#include "document/Stage.h"
#include "export/ExportWindow.h"
#include "stage/StagPickState.h"
#include "zq/FrameBuffer.h"

namespace {

int stageNewFileSize = 48;

// The cached picture of the stage view, kept between frames.
zq::FrameBuffer& stageViewFrame() {
    static zq::FrameBuffer frame;
    return frame;
}

BudgetGuard stageBudget;

// An edit that raised the estimate past the budget is undone and forgotten.
void refuseStepBeyondBudget() {
    stageBudget.refuseNewest<Stage>(
        stageHistory, MainWindow::instance().anyButtonHeld(),
        [](const Stage& s) { return DocumentBudget::stageBytes(s); }, [] { StagUtil::stepHistory(-1); });
}

}  // namespace

void StagMain::init() {
    static const bool releaseRegistered = [] {
        MainWindow::addIdleRelease([] { stageViewFrame().releaseSamples(); });
        return true;
    }();
    (void)releaseRegistered;
    resetDocumentState();
    savedStageView = homePose();
    view = savedStageView;
    reset();
}

void StagMain::enter() {
    currentTool = stageTool(StageToolId::View);
    view = savedStageView;
    const zq::Pose pose = viewPoseOf(view);
    animateCameraTo(&pose, &view.pivot, 1);
    Stage& s = stage();
    for (int i = 0; i < s.units.count(); ++i) s.units.data[i]->updateThumbnail(true);
    if (s.units.count() > 0) (*s.currentUnit())->rebuildMerged();
}

void StagMain::leave() { savedStageView = view; }

void StagMain::resetRecord() {
    stagePick.clearPress();
    ViewGesture::endPress();
    stageOptions = StageOptions();
}

void StagMain::reset() {
    pickRedraw = true;
    currentTool = stageTool(StageToolId::View);
    unitTool(UnitToolId::Select)->clear();
    stageSnapshot.reset();
    const zq::Pose target = viewPoseOf(view);
    animateCameraTo(&target, &view.pivot, 1);
}

void StagMain::drawSideWindow() {
    static FileMenuState menu;
    FileMenuActions actions;
    actions.newFile = [] { openNewFilePopup(newFileOpen, newFilePopup); };
    actions.load = [] {
        if (openDocumentDialog()) controllerOfMode(1)->reset();
    };
    actions.saveAs = [] { saveDocument(false, settleCurrentTool); };
    actions.save = [] { saveDocument(true, settleCurrentTool); };
    actions.exportFile = [] {
        settleCurrentTool();
        openStageExportWindow(*stageHistory.current(), view);
    };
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
        settleCurrentTool();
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
    Stage& s = stage();
    drawGroundGrid(view, false);
    drawStageLit(view, s, 1);
    drawStageEdges(view, s);
    if (currentTool == stageTool(StageToolId::Move) && s.layoutIndex >= 0 && s.layoutIndex < s.layouts.count()) {
        const Layout& selected = s.layouts.data[s.layoutIndex];
        if (selected.unit) drawLayoutBox(view, *selected.unit, liftedTransform(selected, LayoutLift::Whole), false);
    }
    if (currentTool == stageTool(StageToolId::View) || spaceHeld()) {
        begin2D(cam, noPan, 1);
        drawPivotMarker(view);
    }
}

void StagMain::drawView() {
    refuseStepBeyondBudget();
    if (currentTool == stageTool(StageToolId::Render)) {
        stepCameraAnimation();
        currentTool->drawView();
        return;
    }
    const MainWindow& w = MainWindow::instance();
    const int stageWord = stageSnapshot.update(stage(), stageHistory.currentStep);
    const bool held = w.anyButtonHeld();
    if (wantsPickRedraw(changeWord | stageWord, w.events, held)) pickRedraw = true;
    if (pickRedraw && !held && !isCameraAnimating()) {
        stagePick.renderPickBuffers(stage(), view);
        pickRedraw = false;
    }
    stepCameraAnimation();
    if (!isCameraAnimating()) {
        const std::array<float, 2> c = MainWindow::getViewCursor();
        const float cursor[2] = {c[0], c[1]};
        stagePick.pickAtCursor(cursor);
    }

    const std::array<int, 4> r = MainWindow::getViewRect();
    if (r[2] <= 0 || r[3] <= 0) return;
    zq::FrameBuffer& frame = stageViewFrame();
    const int before[2] = {frame.width, frame.height};
    const int size[2] = {r[2], r[3]};
    frame.resize(size, 4);
    const bool resized = before[0] != frame.width || before[1] != frame.height;
    // The tool whose overlay the cached picture holds.
    static const CoreIF* drawnTool = nullptr;
    const bool toolChanged = drawnTool != currentTool;
    // A button held still changes nothing: what a gesture does comes with
    // its events.
    if (resized || toolChanged || isCameraAnimating() || w.events != 0 || (changeWord & ChangeView) ||
        stageWord || guiMouseActed()) {
        drawnTool = currentTool;
        frame.bind();
        glClearColor(0.8f, 0.85f, 0.9f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawScene();
        if (currentTool) currentTool->drawView();
        frame.unbind();
        frame.resolveColor(zq::FrameBuffer::Alpha::Opaque);  // only the colour is shown
    }
    MainWindow::showInView(frame);
}

void StagMain::onKey(int key, int scancode, int action, int mods) {
    if (CoreIF* tool = hotkeyTool(key, action, mods, kStageTools)) pendingTool = tool;
    const int shortcut = documentShortcut(key, action, mods);
    // Undo and redo wait while a button is held (the key then reaches no
    // tool either).
    if ((shortcut == -1 || shortcut == 1) && historyWaits()) return;
    if (shortcut == -1 || shortcut == 1) stepHistory(shortcut);
    if (shortcut == 2) saveDocument(true, settleCurrentTool);
    if (currentTool) currentTool->onKey(toolEvent(ToolEvent::ofKey(key, scancode, action, mods), stagePick));
}

void StagMain::onMouseButton(int button, int action, int mods) {
    routeViewButton(stagePick, stageTool(StageToolId::View), currentTool,
                    toolEvent(ToolEvent::ofButton(button, action, mods), stagePick));
}

void StagMain::onCursor(double x, double y) {
    if (!cursorForTools()) return;
    if (CoreIF* t = viewEventTarget(stageTool(StageToolId::View), currentTool))
        t->onCursor(toolEvent(ToolEvent::ofCursor(x, y), stagePick));
}

void StagMain::onScroll(double dx, double dy) {
    if (CoreIF* t = viewEventTarget(stageTool(StageToolId::View), currentTool))
        t->onScroll(toolEvent(ToolEvent::ofScroll(dx, dy), stagePick));
}
