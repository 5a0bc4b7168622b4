#include "unit/UnitMain.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/BudgetGuard.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/NumberField.h"
#include "app/Overlay.h"
#include "app/Overlay2D.h"
#include "app/Popup.h"
#include "app/ProjectImport.h"
#include "app/SceneDraw.h"
#include "app/ToolRegistry.h"
#include "app/ViewGesture.h"
#include "app/Widgets.h"
#include "app/WindowState.h"
#include "document/DocumentBudget.h"
#include "export/ExportWindow.h"
#include "unit/UnitLayerPanel.h"
#include "unit/UnitPalettePanel.h"
#include "unit/VoxelEdit.h"
#include "zq/Encoding.h"
#include "zq/FrameBuffer.h"

namespace {

// The picture of the 3-D view, redrawn only when something may have changed.
zq::FrameBuffer unitViewFrame;

// A save writes what is shown: the current tool settled (its gesture ended,
// a floating block put down) and the edited unit copied into the stage,
// unless the budget refused the settling (then nothing is written).
bool prepareSave() { return CtrlUtil::stageEditedUnit(); }

void saveEditedUnit(bool overwrite) { CtrlUtil::saveDocument(overwrite, prepareSave); }

// Ctrl+Z (n = -1) or Ctrl+Y (+1): the history steps unless the undo is the
// current tool's alone, and the tool hears of it whatever the layer panel
// shows, so that nothing it floats outlives the step it belongs to. A move
// the budget refused did nothing, and the tool hears nothing of it.
void stepHistoryByKey(int n) {
    CoreIF* tool = CoreData::shell.currentTool;
    if (!(n < 0 && tool && tool->keepsOwnUndo()) && !UnitUtil::stepHistory(n)) return;
    if (tool) tool->onHistoryKey(n);
}

bool stageNeeded() {
    const Stage& s = *stageHistory.current();
    return s.units.count() > 1 || s.layouts.count() > 0;
}

// After a document was opened in unit mode: nothing of the old one floats
// on (a block put down later would land in the new one), and a stage that
// needs it is shown in stage mode.
void showOpenedDocument() {
    controllerOfMode(0)->reset();
    if (stageNeeded()) CoreData::shell.pendingController = controllerOfMode(1);
}

// A left or right press holds a stroke until its release.
bool strokeHeld() {
    const zq::BaseWindow& w = WindowState::inputWindow();
    return w.mouseLeft.held() || w.mouseRight.held();
}

void drawReferenceImage(const Unit& u, int width, int height) {
    const Unit::RefImage& ref = u.refImage;
    const int w = ref.width(), h = ref.height();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(3, 3, width - 6, height - 6);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-0.5, width - 6 - 0.5, height - 6 - 0.5, -0.5, -1, 1);
    multGLMatrix(imageViewMatrix(w, h, ref.offset, ref.scale));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBindTexture(GL_TEXTURE_2D, ref.texture->id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glColor4f(1, 1, 1, ref.alpha);
    const float corners[4][4] = {{0, 0, -0.5f, -0.5f},
                                 {0, 1, -0.5f, h - 0.5f},
                                 {1, 1, w - 0.5f, h - 0.5f},
                                 {1, 0, w - 0.5f, -0.5f}};
    glBegin(GL_QUADS);
    for (const auto& c : corners) {
        glTexCoord2f(c[0], c[1]);
        glVertex2f(c[2], c[3]);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    const bool refTool = CoreData::shell.currentTool == unitTool(UnitToolId::Ref);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0xF0F0);
    glLineWidth(2);
    if (refTool)
        glColor4f(0.2f, 0.2f, 0.95f, ref.alpha);
    else
        glColor4f(0.6f, 0.6f, 0.6f, ref.alpha);
    glBegin(GL_LINE_LOOP);
    for (const auto& c : corners) glVertex2f(c[2], c[3]);
    glEnd();
    glDisable(GL_LINE_STIPPLE);
    if (refTool) {
        const float cx = (w - 1) / 2.0f, cy = (h - 1) / 2.0f;
        glColor3ub(100, 100, 250);
        glBegin(GL_LINES);
        glVertex2f(cx - 10, cy);
        glVertex2f(cx + 10, cy);
        glVertex2f(cx, cy - 10);
        glVertex2f(cx, cy + 10);
        glEnd();
    }
    glPopAttrib();
    glViewport(0, 0, width, height);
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

void UnitMain::init() {
    static const bool releaseRegistered = [] {
        MainWindow::addIdleRelease([] { unitViewFrame.releaseSamples(); }, nullptr);
        // The pick buffers go only where IdlePickRelease allows it; the first
        // input brings them back (in unit mode; the other mode's view draws
        // them again when unit mode returns) before anything can edit, so a
        // stroke begun after a pause still picks against the scene as it was
        // before its press.
        MainWindow::addIdleRelease(
            [] { pickState.releaseBuffers(); },
            [] {
                if (shell.currentController == controllerOfMode(0)) pickState.restoreBuffers();
            });
        return true;
    }();
    (void)releaseRegistered;
    // A refused step leaves the ring as it was: the layers' meshes and the
    // preview follow it as they follow an undo.
    BudgetGuard::attach(unitHistory, stageHistory, [] {
        UnitUtil::stepHistory(0);
        shell.unitViewRedraw = true;
    });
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

void UnitMain::leave() {
    pickState.letGo();
    resetEditState();
}

void UnitMain::resetRecord() {
    pickState.clearPress();
    ViewGesture::endPress();
    resetEditState();
    unitEdit = {};
}

void UnitMain::reset() {
    UnitPalettePanel::endPicker(true);
    resetEditState();
    shell.pickRedraw = true;
    shell.currentTool = unitTool(UnitToolId::View);
    unitTool(UnitToolId::Select)->clear();
    const Unit& u = currentUnit();
    const zq::Pose p = fitView(u);
    const UnitBox box = getUnitBox(u);
    shell.view.rot = p.rot;
    shell.view.pos = p.pos;
    shell.view.pivot = zq::scaleVec(zq::addVec(box.min, box.max), 0.5);
    // Replaces any running animation, so none remains.
    animateCameraTo(&p, &shell.view.pivot, 1);
}

void UnitMain::drawSideWindow() {
    // A picker that closed since the last frame, whatever closed it, ends its
    // step now, also when no panel draws the palette any more.
    UnitPalettePanel::endPicker();
    FileMenuActions actions;
    actions.newFile = [] { openNewFilePopup(newFileOpen, newFilePopup); };
    actions.load = [] { openDocumentDialog(showOpenedDocument); };
    actions.saveAs = [] { saveEditedUnit(false); };
    actions.save = [] { saveEditedUnit(true); };
    actions.exportFile = [] {
        // A lifted block is part of the unit the window exports.
        if (!settleCurrentTool()) return;
        currentUnit().rebuildMerged();
        openUnitExportWindow(currentUnit(), shell.view);
    };
    drawSideMenu(unitEdit.fileMenu, actions);
}

void UnitMain::newFileOpen() { unitEdit.newFileSize = 48; }

void UnitMain::newFilePopup() {
    popupTitle("create new file ?##message");
    ImGui::BeginGroup();
    ImGui::Text("voxel size");
    ImGui::SameLine();
    ImGui::PushItemWidth(90);
    NumberField::inputInt("##size", unitEdit.newFileSize, 8, 8);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    unitEdit.newFileSize = std::clamp(unitEdit.newFileSize, 8, 160);
    const int choice = okCancelRow();
    if (choice == 1) {
        const int size[3] = {unitEdit.newFileSize, unitEdit.newFileSize, unitEdit.newFileSize};
        if (newDocument(size)) controllerOfMode(0)->reset();
    }
    if (choice) ImGui::CloseCurrentPopup();
}

void UnitMain::onDrop(int count, const char** paths) { openDropPopup(count, paths, dropPopup); }

void UnitMain::dropPopup() {
    const int choice = drawDropChoice(shell.dropChoice, 50, 125);
    if (choice == 1) {
        if (shell.dropChoice == 0) {
            if (CtrlUtil::stageEditedUnit()) {
                shell.pendingController = controllerOfMode(1);
                importFile(shell.dropPath);
            }
        } else if (openDocument(shell.dropPath)) {
            // A failed open changes nothing: what floats, the clipboard and
            // the tool stay.
            showOpenedDocument();
        }
    }
    if (choice) ImGui::CloseCurrentPopup();
}

long UnitMain::viewDraws = 0;

void UnitMain::drawToolPanel() {
    if (shell.currentTool) shell.currentTool->drawPanel();
}

void UnitMain::drawScene() {
    const zq::CamParam cam = makeViewCamParam(shell.view);
    const float noPan[2] = {0, 0};
    drawViewBackground(cam);
    Unit& u = currentUnit();
    const zq::Mem1<bool> flags = drawnLayerFlags(u);
    // The whole unit drawn displaced by the layer tool's preview pose.
    const ViewPose saved = shell.view;
    shell.view.rot = zq::mulQuat(saved.rot, unitEdit.layerPreviewPose.rot);
    shell.view.pos = zq::addVec(zq::rotVec(saved.rot, unitEdit.layerPreviewPose.pos), saved.pos);
    loadProjection(makeViewCamParam(shell.view), noPan, 1, 1, 10000);
    const std::shared_ptr<Model> current = u.currentModel();
    if (shell.unitOptions.transparent) {
        drawUnitFrame(shell.view, current, shell.unitOptions.mirror, false);
        drawModels(shell.view, u.visibleLayers(u.visible), 0.2f);
        drawModels(shell.view, layersForDrawing(u, flags), 1);
    } else {
        drawModels(shell.view, layersForDrawing(u, flags), 1);
        drawUnitFrame(shell.view, current, shell.unitOptions.mirror, false);
    }
    if (currentLayerVisible()) drawModelEdges(shell.view, current, u.edge, u.grid);
    shell.view = saved;
    if (spaceHeld() || shell.currentTool == unitTool(UnitToolId::View)) {
        begin2D(cam, noPan, 1);
        drawPivotMarker(shell.view);
    }
    if (u.refImage.texture && u.refImage.texture->id) drawReferenceImage(u, cam.width, cam.height);
}

const zq::FrameBuffer& UnitMain::viewPicture() { return unitViewFrame; }

void UnitMain::drawView() {
    Unit& u = currentUnit();
    if (shell.currentTool == unitTool(UnitToolId::Render)) {
        pickState.hoverFollowsPointer = false;
        if (shell.changeWord & ChangeOptions) shell.currentTool->reset();
        if (shell.changeWord & ChangePalette) updateColors(u);
        stepCameraAnimation();
        shell.currentTool->drawView();
        return;
    }
    if ((shell.changeWord & ChangeLayer) && shell.currentTool) shell.currentTool->reset();
    const zq::BaseWindow& w = WindowState::inputWindow();
    const unsigned events = w.events;
    const bool held = w.anyButtonHeld();
    // A stroke whose release went to the GUI layer (or nowhere) ends here.
    if (!strokeHeld() && (pickState.press.valid || ViewGesture::dragLatched())) {
        pickState.clearPress();
        ViewGesture::endPress();
    }
    pickState.restoreBuffers();  // a frame that came without input after an idle release
    if (wantsPickRedraw(shell.changeWord, events, held)) shell.pickRedraw = true;
    if (shell.pickRedrawForced || (shell.pickRedraw && !held && !isCameraAnimating())) {
        pickState.renderPickBuffers(shell.view, u.currentLayer(), layersForDrawing(u, drawnLayerFlags(u)));
        shell.pickRedraw = false;
        shell.pickRedrawForced = false;
    }
    if (shell.changeWord & ChangePalette) updateColors(u);
    stepCameraAnimation();
    pickState.hoverFollowsPointer = !isCameraAnimating();
    if (pickState.hoverFollowsPointer) {
        const std::array<float, 2> c = WindowState::getViewCursor();
        pickState.pickAtCursor(c.data());
    }
    const std::array<int, 4> r = WindowState::getViewRect();
    const int size[2] = {r[2], r[3]};
    const bool fresh = unitViewFrame.width != size[0] || unitViewFrame.height != size[1];
    unitViewFrame.resize(size, 4);
    const bool animating = isCameraAnimating();
    // What changed without an input event in this frame (a history move, a
    // panel's button seen over two frames) is drawn too. A button held still
    // changes nothing: what a gesture does comes with its events.
    if (fresh || animating || events != 0 || shell.changeWord != 0 || guiActed() || shell.unitViewRedraw) {
        ++viewDraws;
        unitViewFrame.bind();
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawScene();
        if (shell.currentTool && (shell.currentTool == unitTool(UnitToolId::Bone) || currentLayerVisible()))
            shell.currentTool->drawView();
        unitViewFrame.unbind();
        // Resolved once here: every frame then copies single samples.
        unitViewFrame.resolveColor(zq::FrameBuffer::Alpha::Opaque);
        if (!animating && events == 0 && shell.changeWord == 0) shell.unitViewRedraw = false;
    }
    MainWindow::showInView(unitViewFrame);
}

void UnitMain::onKey(int key, int scancode, int action, int mods) {
    if (CoreIF* tool = hotkeyTool(key, action, mods, kUnitTools)) shell.pendingTool = tool;
    if (action == GLFW_RELEASE) shell.pickRedrawForced = true;
    const int shortcut = documentShortcut(key, action, mods);
    const bool historyKey = shortcut == -1 || shortcut == 1;
    // Undo and redo wait while a button is held (the key then reaches no
    // tool either).
    if (historyKey && historyWaits()) return;
    if (historyKey) stepHistoryByKey(shortcut);
    if (shortcut == 2) saveEditedUnit(true);
    // Decided after the step, which may have changed the current layer or
    // whether it is shown.
    if (shell.currentTool && currentLayerVisible())
        shell.currentTool->onKey(toolEvent(ToolEvent::ofKey(key, scancode, action, mods), pickState));
}

void UnitMain::onMouseButton(int button, int action, int mods) {
    routeViewButton(pickState, unitTool(UnitToolId::View), currentLayerVisible() ? shell.currentTool : nullptr,
                    toolEvent(ToolEvent::ofButton(button, action, mods), pickState));
}

void UnitMain::onCursor(double x, double y) {
    if (!cursorForTools()) return;
    if (CoreIF* tool = viewEventTarget(unitTool(UnitToolId::View), shell.currentTool))
        tool->onCursor(toolEvent(ToolEvent::ofCursor(x, y), pickState));
}

void UnitMain::onScroll(double dx, double dy) {
    if (CoreIF* tool = viewEventTarget(unitTool(UnitToolId::View), shell.currentTool))
        tool->onScroll(toolEvent(ToolEvent::ofScroll(dx, dy), pickState));
}
