/*
 * Runs stage mode: it turns window events and frames into calls on the current stage tool and
 * draws the stage view. Each frame brings the pick pictures up to date, picks under the cursor,
 * and redraws a cached picture only when something visible may have changed. Input goes to the
 * tools together with the shared pick state. enter and leave hand the camera over through
 * savedStageView. File actions settle the current tool before they save or export, and a replaced
 * document is followed by reset.
 */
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
#include "app/WindowState.h"
#include "document/DocumentBudget.h"
#include "document/Stage.h"
#include "export/ExportWindow.h"
#include "stage/StagPickState.h"
#include "zq/FrameBuffer.h"

namespace {

// The cached picture of the stage view, kept between frames.
zq::FrameBuffer& stageViewFrame() {
    static zq::FrameBuffer frame;
    return frame;
}

// A save writes the stage once the current tool is settled, unless the
// budget refused the settling (then nothing is written).
bool prepareSave() { return CtrlUtil::settleCurrentTool(); }

}  // namespace

void StagMain::init() {
    // The static initialiser registers the idle callbacks once, however often init runs.
    static const bool releaseRegistered = [] {
        MainWindow::addIdleRelease([] { stageViewFrame().releaseSamples(); }, nullptr);
        // As unit mode's: the pick pictures go where IdlePickRelease allows
        // it, and come back at the first input, before anything can change
        // the stage (in stage mode; the other mode's view draws them again
        // when stage mode returns).
        MainWindow::addIdleRelease(
            [] { StagData::stagePick.releaseBuffers(); },
            [] {
                if (shell.currentController == controllerOfMode(1)) StagData::stagePick.restoreBuffers(stage());
            });
        return true;
    }();
    (void)releaseRegistered;
    // A refused step leaves the ring as it was: the tools' marks of the
    // refused step go, as after an undo.
    BudgetGuard::attach(stageHistory, [] { StagUtil::stepHistory(0); });
    resetDocumentState();
    // The home view must be in shell.view before reset, which takes its camera target from there.
    StagData::savedStageView = homePose();
    shell.view = StagData::savedStageView;
    reset();
}

// Takes up the view that leave stored and always starts with the View tool, whichever tool was
// current before.
void StagMain::enter() {
    shell.currentTool = stageTool(StageToolId::View);
    shell.view = StagData::savedStageView;
    const zq::Pose pose = viewPoseOf(shell.view);
    animateCameraTo(&pose, &shell.view.pivot, 1);
    Stage& s = stage();
    for (int i = 0; i < s.units.count(); ++i) s.units.data[i]->updateThumbnail(true);
    // currentUnit is dereferenced here, so a stage without units has to be skipped.
    if (s.units.count() > 0) (*s.currentUnit())->rebuildMerged();
}

void StagMain::leave() { StagData::savedStageView = shell.view; }

// Ends a press in progress in both the pick state and the view gesture; clearing only one would
// leave the other believing that a button is down.
void StagMain::resetRecord() {
    StagData::stagePick.clearPress();
    ViewGesture::endPress();
    shell.stageOptions = StageOptions();
    stageEdit = {};
}

// Called after the document has been replaced. Unit mode's selection is cleared as well, because
// it belonged to the old document, and the pick pictures are marked for rendering from the new
// stage.
void StagMain::reset() {
    shell.pickRedraw = true;
    shell.currentTool = stageTool(StageToolId::View);
    unitTool(UnitToolId::Select)->clear();
    stageSnapshot.reset();
    const zq::Pose target = viewPoseOf(shell.view);
    animateCameraTo(&target, &shell.view.pivot, 1);
}

void StagMain::drawSideWindow() {
    FileMenuActions actions;
    actions.newFile = [] { openNewFilePopup(newFileOpen, newFilePopup); };
    actions.load = [] {
        // The reset is handed over as a callback, to run from the dialog code and not at the
        // moment the menu item is chosen.
        openDocumentDialog([] { controllerOfMode(1)->reset(); });
    };
    actions.saveAs = [] { saveDocument(false, prepareSave); };
    actions.save = [] { saveDocument(true, prepareSave); };
    actions.exportFile = [] {
        // Settling comes first because it can change the stage; current() is read afterwards so
        // that the export gets the settled one. When settling is refused, no export window opens.
        if (settleCurrentTool()) openStageExportWindow(*stageHistory.current(), shell.view);
    };
    drawSideMenu(stageEdit.stageFileMenu, actions);
}

void StagMain::newFileOpen() { stageEdit.stageNewFileSize = 48; }

// A choice of 0 keeps the popup open, 1 creates the document, and any other value just closes it.
// One size serves all three axes: the preset 48 gives 48 by 48 by 48. If newDocument fails, the
// mode is not reset but the popup still closes.
void StagMain::newFilePopup() {
    popupTitle("create a new file ?##message");
    vspace(3);
    const int choice = okCancelRow();
    if (choice == 1) {
        const int size[3] = {stageEdit.stageNewFileSize, stageEdit.stageNewFileSize, stageEdit.stageNewFileSize};
        if (newDocument(size)) controllerOfMode(1)->reset();
    }
    if (choice) ImGui::CloseCurrentPopup();
}

void StagMain::onDrop(int count, const char** paths) { openDropPopup(count, paths, dropPopup); }

// Choice 0 imports into the present document, so nothing is reset; otherwise the file replaces the
// document and the mode is reset if opening succeeded. If the tool cannot be settled neither
// happens, yet the popup closes.
void StagMain::dropPopup() {
    const int choice = drawDropChoice(shell.dropChoice, 49, 124);
    if (choice == 1 && settleCurrentTool()) {
        if (shell.dropChoice == 0)
            importFile(shell.dropPath);
        else if (openDocument(shell.dropPath))
            controllerOfMode(1)->reset();
    }
    if (choice) ImGui::CloseCurrentPopup();
}

void StagMain::drawToolPanel() {
    if (shell.currentTool) shell.currentTool->drawPanel();
}

void StagMain::drawScene() {
    const zq::CamParam cam = makeViewCamParam(shell.view);
    const float noPan[2] = {0, 0};
    drawViewBackground(cam);
    loadProjection(cam, noPan, 1, 1, 10000);
    Stage& s = stage();
    drawGroundGrid(shell.view, false);
    drawStageLit(shell.view, s, 1);
    drawStageEdges(shell.view, s);
    // Only the Move tool gets its selection box here, at the Whole lift; the boxes of the editing
    // overlay use the Exact lift instead.
    if (shell.currentTool == stageTool(StageToolId::Move) && s.layoutIndex >= 0 && s.layoutIndex < s.layouts.count()) {
        const Layout& selected = s.layouts.data[s.layoutIndex];
        if (selected.unit) drawLayoutBox(shell.view, *selected.unit, liftedTransform(selected, LayoutLift::Whole), false);
    }
    if (shell.currentTool == stageTool(StageToolId::View) || spaceHeld()) {
        // The switch to 2D comes last, since the stage and the selection box need the 3D
        // projection loaded above.
        begin2D(cam, noPan, 1);
        drawPivotMarker(shell.view);
    }
}

void StagMain::drawView() {
    // The Render tool draws the view itself, so neither picking nor the cached picture is used.
    // Hover is switched off because no pick is made under the pointer.
    if (shell.currentTool == stageTool(StageToolId::Render)) {
        StagData::stagePick.hoverFollowsPointer = false;
        stepCameraAnimation();
        shell.currentTool->drawView();
        return;
    }
    const zq::BaseWindow& w = WindowState::inputWindow();
    const int stageWord = stageSnapshot.update(stage(), stageHistory.currentStep);
    const bool held = w.anyButtonHeld();
    StagData::stagePick.restoreBuffers(stage());  // a frame that came without input after an idle release
    if (wantsPickRedraw(shell.changeWord | stageWord, w.events, held)) shell.pickRedraw = true;
    // The request stays set while a button is held or the camera moves, and is met on the first
    // quiet frame. A gesture thus keeps the pick pictures it began with, and a camera flight does
    // not render them anew on every frame.
    if (shell.pickRedraw && !held && !isCameraAnimating()) {
        StagData::stagePick.renderPickBuffers(stage(), shell.view);
        shell.pickRedraw = false;
    }
    stepCameraAnimation();
    // Asked again after the camera step, which may just have ended the animation.
    StagData::stagePick.hoverFollowsPointer = !isCameraAnimating();
    if (StagData::stagePick.hoverFollowsPointer) {
        const std::array<float, 2> c = WindowState::getViewCursor();
        const float cursor[2] = {c[0], c[1]};
        StagData::stagePick.pickAtCursor(cursor);
    }

    const std::array<int, 4> r = WindowState::getViewRect();
    // A view without area, as in a minimised window, has nothing to draw into.
    if (r[2] <= 0 || r[3] <= 0) return;
    zq::FrameBuffer& frame = stageViewFrame();
    // The old size is kept to notice a real change: a resized buffer no longer holds a usable
    // picture and must be drawn again even if nothing else happened.
    const int before[2] = {frame.width, frame.height};
    const int size[2] = {r[2], r[3]};
    frame.resize(size, 4);
    const bool resized = before[0] != frame.width || before[1] != frame.height;
    // The tool whose overlay the cached picture holds.
    static const CoreIF* drawnTool = nullptr;
    const bool toolChanged = drawnTool != shell.currentTool;
    // A button held still changes nothing: what a gesture does comes with
    // its events.
    if (resized || toolChanged || isCameraAnimating() || w.events != 0 || (shell.changeWord & ChangeView) ||
        stageWord || guiActed()) {
        // Remembered so that a later change of tool forces a redraw; otherwise the old tool's
        // overlay would stay in the cached picture.
        drawnTool = shell.currentTool;
        frame.bind();
        glClearColor(0.8f, 0.85f, 0.9f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawScene();
        if (shell.currentTool) shell.currentTool->drawView();
        frame.unbind();
        // Resolving follows the unbind and precedes showInView, which displays the resolved
        // colour.
        frame.resolveColor(zq::FrameBuffer::Alpha::Opaque);  // only the colour is shown
    }
    // Runs on every frame that gets this far, with the fresh picture or the cached one.
    MainWindow::showInView(frame);
}

void StagMain::onKey(int key, int scancode, int action, int mods) {
    // A hotkey only notes the tool as pending, so the present tool still receives this key press
    // below.
    if (CoreIF* tool = hotkeyTool(key, action, mods, kStageTools)) shell.pendingTool = tool;
    const int shortcut = documentShortcut(key, action, mods);
    // Undo and redo wait while a button is held (the key then reaches no
    // tool either).
    if ((shortcut == -1 || shortcut == 1) && historyWaits()) return;
    // Undo or redo runs before the key is passed on, so the tool handles it against the stage as
    // it then is.
    if (shortcut == -1 || shortcut == 1) stepHistory(shortcut);
    if (shortcut == 2) saveDocument(true, prepareSave);
    if (shell.currentTool) shell.currentTool->onKey(toolEvent(ToolEvent::ofKey(key, scancode, action, mods), stagePick));
}

void StagMain::onMouseButton(int button, int action, int mods) {
    routeViewButton(stagePick, stageTool(StageToolId::View), shell.currentTool,
                    toolEvent(ToolEvent::ofButton(button, action, mods), stagePick));
}

void StagMain::onCursor(double x, double y) {
    // Cursor moves have this extra gate, which the wheel does not. In both cases the target may be
    // null, and the event is then dropped.
    if (!cursorForTools()) return;
    if (CoreIF* t = viewEventTarget(stageTool(StageToolId::View), shell.currentTool))
        t->onCursor(toolEvent(ToolEvent::ofCursor(x, y), stagePick));
}

void StagMain::onScroll(double dx, double dy) {
    if (CoreIF* t = viewEventTarget(stageTool(StageToolId::View), shell.currentTool))
        t->onScroll(toolEvent(ToolEvent::ofScroll(dx, dy), stagePick));
}
