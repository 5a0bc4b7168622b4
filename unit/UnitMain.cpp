#include "unit/UnitMain.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/BudgetGuard.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Overlay.h"
#include "app/Overlay2D.h"
#include "app/Popup.h"
#include "app/ProjectImport.h"
#include "app/SceneDraw.h"
#include "app/ToolRegistry.h"
#include "app/ViewGesture.h"
#include "app/Widgets.h"
#include "document/DocumentBudget.h"
#include "export/ExportWindow.h"
#include "unit/UnitLayerPanel.h"
#include "unit/UnitPalettePanel.h"
#include "unit/VoxelEdit.h"
#include "zq/Encoding.h"
#include "zq/FrameBuffer.h"

namespace {

int newFileSize = 48;

// The picture of the 3-D view, redrawn only when something may have changed.
zq::FrameBuffer unitViewFrame;

BudgetGuard unitBudget;

// An edit that raised the estimate past the budget is undone and forgotten.
void refuseStepBeyondBudget() {
    unitBudget.refuseNewest<std::shared_ptr<Unit>>(
        unitHistory, MainWindow::instance().anyButtonHeld(),
        [](const std::shared_ptr<Unit>& u) { return DocumentBudget::editedBytes(*stageHistory.current(), u.get()); },
        [] {
            UnitUtil::stepHistory(-1);
            CoreData::unitViewRedraw = true;
        });
}

// The document holds the edited unit (layers shared) before it is saved or
// staged; the current tool is settled first (its gesture ended, a floating
// block put down), so the document holds what is shown.
void stageEditedUnit() {
    CtrlUtil::settleCurrentTool();
    (*stageHistory.current()->currentUnit())->copyFrom(currentUnit(), false);
}

void saveEditedUnit(bool overwrite) { CtrlUtil::saveDocument(overwrite, stageEditedUnit); }

// Ctrl+Z (n = -1) or Ctrl+Y (+1): the history steps unless the undo is the
// current tool's alone, and the tool hears of it whatever the layer panel
// shows, so that nothing it floats outlives the step it belongs to.
void stepHistoryByKey(int n) {
    CoreIF* tool = CoreData::currentTool;
    if (!(n < 0 && tool && tool->keepsOwnUndo())) UnitUtil::stepHistory(n);
    if (tool) tool->onHistoryKey(n);
}

bool stageNeeded() {
    const Stage& s = *stageHistory.current();
    return s.units.count() > 1 || s.layouts.count() > 0;
}

// A left or right press holds a stroke until its release.
bool strokeHeld() {
    const MainWindow& w = MainWindow::instance();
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
    const bool refTool = CoreData::currentTool == unitTool(UnitToolId::Ref);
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
        MainWindow::addIdleRelease([] { unitViewFrame.releaseSamples(); });
        return true;
    }();
    (void)releaseRegistered;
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

void UnitMain::resetRecord() {
    pickState.clearPress();
    ViewGesture::endPress();
    resetEditState();
    UnitLayerPanel::resetRecord();
    UnitPalettePanel::resetRecord();
}

void UnitMain::reset() {
    resetEditState();
    pickRedraw = true;
    currentTool = unitTool(UnitToolId::View);
    unitTool(UnitToolId::Select)->clear();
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
    actions.saveAs = [] { saveEditedUnit(false); };
    actions.save = [] { saveEditedUnit(true); };
    actions.exportFile = [] {
        // A lifted block is part of the unit the window exports.
        settleCurrentTool();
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

long UnitMain::viewDraws = 0;

void UnitMain::drawToolPanel() {
    if (currentTool) currentTool->drawPanel();
}

void UnitMain::drawScene() {
    const zq::CamParam cam = makeViewCamParam(view);
    const float noPan[2] = {0, 0};
    drawViewBackground(cam);
    Unit& u = currentUnit();
    const zq::Mem1<bool> flags = drawnLayerFlags(u);
    // The whole unit drawn displaced by the layer tool's preview pose.
    const ViewPose saved = view;
    view.rot = zq::mulQuat(saved.rot, layerPreviewPose.rot);
    view.pos = zq::addVec(zq::rotVec(saved.rot, layerPreviewPose.pos), saved.pos);
    loadProjection(makeViewCamParam(view), noPan, 1, 1, 10000);
    const std::shared_ptr<Model> current = u.currentModel();
    if (unitOptions.transparent) {
        drawUnitFrame(view, current, unitOptions.mirror, false);
        drawModels(view, u.visibleLayers(u.visible), 0.2f);
        drawModels(view, layersForDrawing(u, flags), 1);
    } else {
        drawModels(view, layersForDrawing(u, flags), 1);
        drawUnitFrame(view, current, unitOptions.mirror, false);
    }
    if (currentLayerVisible()) drawModelEdges(view, current, u.edge, u.grid);
    view = saved;
    if (spaceHeld() || currentTool == unitTool(UnitToolId::View)) {
        begin2D(cam, noPan, 1);
        drawPivotMarker(view);
    }
    if (u.refImage.texture && u.refImage.texture->id) drawReferenceImage(u, cam.width, cam.height);
}

const zq::FrameBuffer& UnitMain::viewPicture() { return unitViewFrame; }

void UnitMain::drawView() {
    refuseStepBeyondBudget();
    Unit& u = currentUnit();
    if (currentTool == unitTool(UnitToolId::Render)) {
        if (changeWord & ChangeOptions) currentTool->reset();
        if (changeWord & ChangePalette) updateColors(u);
        stepCameraAnimation();
        currentTool->drawView();
        return;
    }
    if ((changeWord & ChangeLayer) && currentTool) currentTool->reset();
    MainWindow& w = MainWindow::instance();
    const unsigned events = w.events;
    const bool held = w.anyButtonHeld();
    // A stroke whose release went to the GUI layer (or nowhere) ends here.
    if (!strokeHeld() && (pickState.press.valid || ViewGesture::dragLatched())) {
        pickState.clearPress();
        ViewGesture::endPress();
    }
    if (wantsPickRedraw(changeWord, events, held)) pickRedraw = true;
    if (pickRedrawForced || (pickRedraw && !held && !isCameraAnimating())) {
        pickState.renderPickBuffers(view, u.currentLayer(), layersForDrawing(u, drawnLayerFlags(u)));
        pickRedraw = false;
        pickRedrawForced = false;
    }
    if (changeWord & ChangePalette) updateColors(u);
    stepCameraAnimation();
    if (!isCameraAnimating()) {
        const std::array<float, 2> c = MainWindow::getViewCursor();
        pickState.pickAtCursor(c.data());
    }
    const std::array<int, 4> r = MainWindow::getViewRect();
    const int size[2] = {r[2], r[3]};
    const bool fresh = unitViewFrame.width != size[0] || unitViewFrame.height != size[1];
    unitViewFrame.resize(size, 4);
    const bool animating = isCameraAnimating();
    // What changed without an input event in this frame (a history move, a
    // panel's button seen over two frames) is drawn too. A button held still
    // changes nothing: what a gesture does comes with its events.
    if (fresh || animating || events != 0 || changeWord != 0 || guiMouseActed() || unitViewRedraw) {
        ++viewDraws;
        unitViewFrame.bind();
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawScene();
        if (currentTool && (currentTool == unitTool(UnitToolId::Bone) || currentLayerVisible()))
            currentTool->drawView();
        unitViewFrame.unbind();
        // Resolved once here: every frame then copies single samples.
        unitViewFrame.resolveColor(zq::FrameBuffer::Alpha::Opaque);
        if (!animating && events == 0 && changeWord == 0) unitViewRedraw = false;
    }
    MainWindow::showInView(unitViewFrame);
}

void UnitMain::onKey(int key, int scancode, int action, int mods) {
    if (CoreIF* tool = hotkeyTool(key, action, mods, kUnitTools)) pendingTool = tool;
    if (action == GLFW_RELEASE) pickRedrawForced = true;
    const int shortcut = documentShortcut(key, action, mods);
    const bool historyKey = shortcut == -1 || shortcut == 1;
    // Undo and redo wait while a button is held (the key then reaches no
    // tool either).
    if (historyKey && historyWaits()) return;
    if (historyKey) stepHistoryByKey(shortcut);
    if (shortcut == 2) saveEditedUnit(true);
    // Decided after the step, which may have changed the current layer or
    // whether it is shown.
    if (currentTool && currentLayerVisible())
        currentTool->onKey(toolEvent(ToolEvent::ofKey(key, scancode, action, mods), pickState));
}

void UnitMain::onMouseButton(int button, int action, int mods) {
    routeViewButton(pickState, unitTool(UnitToolId::View), currentLayerVisible() ? currentTool : nullptr,
                    toolEvent(ToolEvent::ofButton(button, action, mods), pickState));
}

void UnitMain::onCursor(double x, double y) {
    if (!cursorForTools()) return;
    if (CoreIF* tool = viewEventTarget(unitTool(UnitToolId::View), currentTool))
        tool->onCursor(toolEvent(ToolEvent::ofCursor(x, y), pickState));
}

void UnitMain::onScroll(double dx, double dy) {
    if (CoreIF* tool = viewEventTarget(unitTool(UnitToolId::View), currentTool))
        tool->onScroll(toolEvent(ToolEvent::ofScroll(dx, dy), pickState));
}
