/*
 * Carries the work both modes have in common: replacing and saving the document, the side window's
 * menus, and the path of mouse and key events to a tool. A load fills a separate stage first and
 * replaces the live one after it succeeds, while a save passes a prepare step and the budget check
 * before anything is written. Mode and tool changes are left as requests in the shell, and the
 * mode bar settles the current tool before it makes one. Button events pass through the shared
 * press record in ViewGesture, so the order of reading, ending and starting that record matters.
 */
#include "app/CtrlUtil.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/BudgetGuard.h"
#include "app/CoreView.h"
#include "app/FileDialog.h"
#include "app/LoadMessage.h"
#include "app/Popup.h"
#include "app/QuitGuard.h"
#include "app/SystemInfo.h"
#include "document/ProjectFile.h"
#include "document/RenderWorker.h"
#include "app/EditState.h"
#include "app/Overlay.h"
#include "app/ToolRegistry.h"
#include "app/ViewGesture.h"
#include "app/Widgets.h"
#include "app/WindowState.h"
#include "app/WriteMessage.h"
#include "zq/Encoding.h"

void resetDocumentState() {
    CoreData::shell.currentTool = nullptr;
    CoreData::shell.pendingTool = nullptr;
    // Both histories are emptied before noteUnitHistoryOwner runs, so the owner is noted for the
    // fresh unit and stage and not for the ones just dropped.
    resetUnitHistory(unitHistory);
    stageHistory.reset(12);
    noteUnitHistoryOwner();
    resetView();
}

void resetView() {
    const int box[3] = {48, 48, 48};
    const zq::Pose home = CoreView::getDefaultPose(box);
    CoreData::shell.view.rot = home.rot;
    CoreData::shell.view.pos = home.pos;
    CoreData::shell.view.pivot = zq::Vec3(0, 0, 0);
    CoreData::shell.view.perspective = true;
    CoreData::shell.changeWord = 0;
    CoreData::shell.pickRedraw = true;
    CoreData::shell.pickRedrawForced = false;
    CoreData::shell.unitViewRedraw = false;
}

namespace {

void showError(const char* text) {
    // When no pop-up can be had the message is dropped; callers go on as if it had been shown.
    if (Popup* p = Popup::alloc()) Popup::openMessage(p, "error", text, nullptr, [] {}, nullptr);
}

// Writes the document to path; a failure is shown with the file and why, a
// success names the document.
void saveTo(const std::string& path) {
    // Checked ahead of the writer, so a document over the budget returns here before the file at
    // path is touched.
    if (!BudgetGuard::admitsSave(DocumentBudget::stageBytes(*stageHistory.current()))) return;
    zq::WriteResult why;
    const char* saved = ::saveDocument(path.c_str(), *stageHistory.current(), &why);
    if (!saved) {
        showWriteError("save error", why);
        return;
    }
    // The path kept is the one the writer hands back, not the argument. A failure has returned by
    // now, so the current path and the saved mark change after a successful write alone.
    WindowState::setFilePath(saved);
    markStageSaved();
}

}  // namespace

bool CtrlUtil::openDocument(const std::string& path) {
    // Stopped before the stage is replaced further down, so that no render pass reads units while
    // they are being exchanged.
    RenderWorker::stopRendering();
    // Everything is loaded into this local stage. A bad file therefore costs nothing but the
    // scratch copy, and the live stage and its history are untouched when false is returned.
    Stage scratch;
    LoadError why = LoadError::None;
    DocumentBudget::Shortfall shortfall;
    if (!loadDocument(path.c_str(), scratch, &why, &shortfall)) {
        showLoadError(path, why, shortfall);
        return false;
    }
    // From here on the load has succeeded. The old document's undo steps go first, and the current
    // stage is looked up after the reset so that the reference is to the stage that remains.
    stageHistory.reset(12);
    Stage& stage = *stageHistory.current();
    stage.units = scratch.units;
    stage.layouts = scratch.layouts;
    stage.unitIndex = scratch.unitIndex;
    stage.layoutIndex = scratch.layoutIndex;
    // Meshes are rebuilt here for every unit, not just the current one. The merged form comes
    // after the layer loop, once each layer of the unit has its new mesh.
    for (int i = 0; i < stage.units.count(); ++i) {
        Unit& u = **stage.units.at(i);
        for (int k = 0; k < u.layerCount(); ++k) (*u.layers.at(k))->updateMesh(u);
        if (floatingLayer) floatingLayer->updateMesh(u);
        u.rebuildMerged();
        u.layerIndex = 0;
    }
    WindowState::setFilePath(path);
    // The first unit becomes current whatever index was loaded, while layoutIndex stays as read.
    // This precedes startUnitHistory so that the unit history begins with unit 0.
    stage.unitIndex = 0;
    startUnitHistory();
    markDocumentSaved();
    return true;
}

void CtrlUtil::openDocumentDialog(void (*opened)()) {
    // The question about unsaved changes may be answered later, so the lambda captures the
    // function pointer by value and does not depend on this call's stack.
    askToLoad([opened] {
        // One file at a time: a multiple selection would name no file.
        const FileDialogAnswer path =
            openFileDialog("load zvr", currentDirectory() + "/model.zvr", {"*.zvr"}, "zvr format");
        // An empty answer is a cancelled dialog. The short circuit then skips the load, and
        // `opened` runs only after openDocument returned true.
        if (path && openDocument(*path)) opened();
    });
}

void CtrlUtil::saveDocument(bool useCurrentPath, SavePrepare prepare) {
    // With no current path, a plain save falls through to the file dialog just as "save as" does.
    if (useCurrentPath && !filePath.empty()) {
        if (Popup* p = Popup::alloc())
            Popup::openMessage(p, "##message", "save overwrite ?", nullptr,
                               [prepare] { saveOverwriteConfirmed(prepare); }, [] {});
        // Nothing has been written at this point: the save runs later, from the pop-up's "ok". If
        // no pop-up was available, this call saves nothing.
        return;
    }
    const FileDialogAnswer path =
        saveFileDialog("save zvr", currentDirectory() + "/model.zvr", {"*.zvr"}, "zvr format");
    if (!path) return;
    if (prepare && !prepare()) return;
    saveTo(*path);
}

void saveOverwriteConfirmed(CtrlUtil::SavePrepare prepare) {
    if (prepare && !prepare()) return;
    // Copied because saveTo holds its argument by reference while it sets the current file path;
    // passing filePath itself would alias the string being changed.
    const std::string path = filePath;
    saveTo(path);
}

bool CtrlUtil::newDocument(const int* size) {
    // A pass in progress still reads the old document: wait for it, and start
    // no new one until a render tool is entered again.
    RenderWorker::stopRendering();
    // An empty path marks the document as having no file, which disables the "save" item and sends
    // a later save to the dialog.
    WindowState::setFilePath("");
    stageHistory.reset(12);
    resetUnitHistory(unitHistory);
    Unit& u = currentUnit();
    std::shared_ptr<Model> layer = *u.detachLayer((signed char)u.layerIndex);
    // One differing axis is enough. Against a 48x48x48 layer, a request of {48, 48, 32} differs in
    // the third axis and clears the layer at that size; an equal size or null leaves it as the
    // reset made it.
    if (size && (size[0] != layer->size[0] || size[1] != layer->size[1] || size[2] != layer->size[2]))
        layer->clear(size);
    (*stageHistory.current()->currentUnit())->copyFrom(u, false);
    noteUnitHistoryOwner();
    markDocumentSaved();
    return true;
}

void CtrlUtil::drawModeBar() {
    ImGui::BeginMenuBar();
    // Transparent in all three button states, so only the label's text colour shows hover and the
    // current mode.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(0, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1, 8));
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(72, 0));
    const struct {
        const char* label;
        int mode;
    } buttons[2] = {{"stage", 1}, {"unit", 0}};
    for (const auto& b : buttons) {
        CtrlIF* ctrl = controllerOfMode(b.mode);
        // The text colour must be pushed before the button is drawn, so hover comes from the
        // previous frame's result, stored per mode just below.
        const bool lit = shell.modeBarHover[b.mode] || ctrl == shell.currentController;
        ImGui::PushStyleColor(ImGuiCol_Text, lit ? ImVec4(0.5f, 0.5f, 0.8f, 1) : ImVec4(0, 0, 0, 1));
        ImGui::Button(b.label);
        shell.modeBarHover[b.mode] = ImGui::IsItemHovered();
        // A click on the mode already current does nothing. Otherwise the switch is requested only
        // if settling succeeds; when the budget refuses the step, pendingController is left alone
        // and the mode stays.
        if (ImGui::IsItemClicked() && ctrl != shell.currentController) {
            if (b.mode == 1) {
                if (stageEditedUnit()) shell.pendingController = ctrl;
            } else if (settleCurrentTool()) {
                shell.pendingController = ctrl;
                // The unit ring keeps its history for the unit it holds the
                // steps of; another unit made current in the stage since
                // starts it over, as a double click on its tile does.
                if (unitHistoryOwnsStageUnit())
                    currentUnit().copyFrom(**stageHistory.current()->currentUnit(), false);
                else
                    startUnitHistory();
            }
        }
    }
    // Two pops for the one text colour pushed by each of the two buttons in the loop; a third
    // button would need a third pop.
    ImGui::PopStyleColor(2);
    ImGui::EndGroup();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);
    ImGui::EndMenuBar();
}

void CtrlUtil::drawSideMenu(FileMenuState& state, const FileMenuActions& actions) {
    ImGui::Begin("##side");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 8));
    const ImVec4 grey(0.95f, 0.95f, 0.95f, 1);
    ImGui::PushStyleColor(ImGuiCol_Header, grey);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, grey);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, grey);
    // Uses the flags recorded last frame. While hovered or open the count is held at 2; afterwards
    // it falls to 1, still lit, and then to 0, so the label stays highlighted one frame longer and
    // does not flicker.
    state.glow = (state.hovered || state.open) ? 2 : std::max(state.glow - 1, 0);
    const bool glow = state.glow != 0;
    if (glow) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.5f, 0.5f, 0.8f, 1));
    if (ImGui::BeginMenuBar()) {
        state.open = ImGui::BeginMenu("file");
        state.hovered = ImGui::IsItemHovered();
        if (state.open) {
            ImGui::PushStyleColor(ImGuiCol_Header, grey);
            ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0.85f, 0.85f, 1, 1));
            ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(0.8f, 0.8f, 1, 1));
            // The label's highlight colour is still on the style stack while the menu is open, so
            // the items set black text for themselves.
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 1));
            if (ImGui::MenuItem("new")) actions.newFile();
            ImGui::Separator();
            if (ImGui::MenuItem("load")) actions.load();
            if (ImGui::MenuItem("save as")) actions.saveAs();
            if (ImGui::MenuItem("save", nullptr, false, !filePath.empty())) actions.save();
            ImGui::Separator();
            vspace(8);
            ImGui::Separator();
            if (ImGui::MenuItem("export", nullptr, false, bool(actions.exportFile))) actions.exportFile();
            ImGui::PopStyleColor(4);
            ImGui::EndMenu();
        }
        ImGui::EndMenuBar();
    }
    ImGui::Separator();
    drawModeBar();
    if (glow) ImGui::PopStyleColor();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
    ImGui::End();
}

int CtrlUtil::drawDropChoice(int& choice, float x, float noteX) {
    // An almost flat spacer that reserves a content width of 300 for the pop-up.
    ImGui::Dummy(ImVec2(300, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(1, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    vspace(6);
    ImGui::SetCursorPosX(x);
    // The radio buttons write straight into the caller's choice: 0 for import, 1 for replace.
    // ImGui hides the text from ## on and uses it for the widget's identity.
    ImGui::RadioButton(" import ##dragZVR", &choice, 0);
    ImGui::SameLine(noteX);
    ImGui::Text("(+new data)");
    ImGui::SetCursorPosX(x);
    ImGui::RadioButton(" replace ##dragZVR", &choice, 1);
    ImGui::SameLine(noteX);
    ImGui::Text("(current data is deleted)");
    vspace(10);
    ImGui::PopStyleVar(2);
    return okCancelRow();
}

void CtrlUtil::openNewFilePopup(void (*onOpen)(), void (*body)()) {
    if (Popup* p = Popup::alloc()) Popup::setup(p, "##message", onOpen, body, true, true);
}

void CtrlUtil::openDropPopup(int count, const char** paths, void (*body)()) {
    if (count != 1) return;
    // GLFW's path strings last only as long as the drop callback, and the pop-up body runs in
    // later frames, so the path is kept in the shell. A result of 0 means that it did not fit.
    if (convertEncoding(shell.dropPath, sizeof shell.dropPath, paths[0], kUtf8ToAnsi) == 0) {
        showError("path too long");
        return;
    }
    // Each accepted drop starts on "import", whatever was chosen for the one before.
    shell.dropChoice = 0;
    if (Popup* p = Popup::alloc()) Popup::setup(p, "drag and drop", nullptr, body, true, true);
}

void CtrlUtil::drawViewToolButton(CoreIF* viewTool, bool spaceHeld, int& state) {
    const int r = drawViewAxisWidget(shell.view, state);
    // The widget answers 1 for hover and 2 for a click. A click only requests the tool, so the
    // state becomes 2 once that tool is current, unless Space is held.
    state = r == 1 ? 1 : 0;
    if (shell.currentTool == viewTool || spaceHeld) state = 2;
    if (r == 2) shell.pendingTool = viewTool;
}

bool CtrlUtil::wantsPickRedraw(int word, unsigned events, bool held) {
    if (word != 0) return true;
    using W = zq::BaseWindow;
    // The whole word is compared, so a word that combines two events matches no case and yields
    // false.
    switch (events) {
        case W::EventSize:
        case W::EventMouseButton:
        case W::EventScroll:
        case W::EventKey:
        case W::EventFocus: return true;
        case W::EventCursor: return held;
        default: return false;
    }
}

bool CtrlUtil::guiActed() {
    // Ask this between ImGui's NewFrame and the end of the frame: clicks and key durations are
    // worked out in the first, and typed characters and wheel turns are cleared in the second.
    const ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < IM_ARRAYSIZE(io.MouseClicked); ++i)
        if (io.MouseClicked[i] || io.MouseReleased[i]) return true;
    // A key went down (held for no time yet) or up (held in the last frame).
    for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k)
        if ((io.KeysDown[k] && io.KeysDownDuration[k] == 0.0f) || (!io.KeysDown[k] && io.KeysDownDurationPrev[k] >= 0.0f))
            return true;
    return !io.InputQueueCharacters.empty() || io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f;
}

CoreIF* CtrlUtil::viewEventTarget(CoreIF* viewTool, CoreIF* tool) {
    if (!WindowState::cursorInView()) return nullptr;
    return WindowState::inputWindow().keyHeld(GLFW_KEY_SPACE) ? viewTool : tool;
}

bool CtrlUtil::cursorForTools() { return ViewGesture::held() || !WindowState::inputWindow().anyButtonHeld(); }

bool CtrlUtil::pressGated(int button, int action, int latched, CoreIF* tool) {
    // With left latched, a right press goes on to the test below, while a second left press or any
    // release is let through.
    if (action != GLFW_PRESS || latched == kNoButton || button == latched) return false;
    // During a gesture its own tool decides, even if the cursor is now over something else. With
    // no tool at all the press is held back.
    const CoreIF* taker = ViewGesture::held() ? ViewGesture::tool() : tool;
    return !(taker && taker->takesSecondButton());
}

ToolEvent CtrlUtil::toolEvent(ToolEvent event, GesturePicks& picks) {
    event.with(WindowState::inputWindow(), &WindowState::getViewCursor, picks, ViewGesture::answers());
    return event;
}

void CtrlUtil::routeViewButton(GesturePicks& picks, CoreIF* viewTool, CoreIF* tool, const ToolEvent& event) {
    const int button = event.button, action = event.action;
    // The last frame read the picks where the pointer was then: a press
    // before the next frame reads them at its own position.
    if (action == GLFW_PRESS) picks.pickAgainAt(WindowState::eventViewCursor().data());
    // Read before takePress or endPress can change the record, so the event is judged by the press
    // that was in force when it came.
    const int latched = ViewGesture::gateButton();
    CoreIF* target = viewEventTarget(viewTool, tool);
    if (latched != kNoButton && button != latched) {
        // Decided before endPress, while the old record still stands. A release, or a press the
        // tool accepts, ends the record too but still goes on to the gesture.
        const bool gated = pressGated(button, action, latched, target);
        ViewGesture::endPress();
        if (gated) return;
    } else if (action == GLFW_PRESS) {
        // The record must exist before route hands the press on, since the tool is told of the
        // gesture through it.
        ViewGesture::takePress(picks, button, target);
        const bool viewing = WindowState::inputWindow().keyHeld(GLFW_KEY_SPACE) || shell.currentTool == viewTool;
        zq::Vec3 point;
        // The pivot is left alone while the camera is still moving, so a running animation keeps
        // its target. The point is used only if hoverPoint found one.
        if (button == GLFW_MOUSE_BUTTON_RIGHT && viewing && picks.hoverPoint(&point) && !CoreView::isCameraAnimating())
            CoreView::movePivotTo(point);
    }
    ViewGesture::route(target, event);
    if (action == GLFW_RELEASE) ViewGesture::endPress();
}

void CtrlUtil::endViewGesture() {
    ViewGesture::end([](int button) {
        // Sent through the controller, so the tool sees an ordinary release without modifiers.
        // With no current controller the release goes to nobody.
        if (shell.currentController) shell.currentController->onMouseButton(button, GLFW_RELEASE, kNoMods);
    });
}

void CtrlUtil::releaseLiftedButtons() {
    const zq::BaseWindow& w = WindowState::inputWindow();
    const std::pair<int, const zq::BaseWindow::Button*> buttons[] = {{GLFW_MOUSE_BUTTON_LEFT, &w.mouseLeft},
                                                                       {GLFW_MOUSE_BUTTON_RIGHT, &w.mouseRight},
                                                                       {GLFW_MOUSE_BUTTON_MIDDLE, &w.mouseMiddle}};
    // Both sides must disagree: the gesture holds the button and the window does not. The test is
    // made afresh for each button, since handling one release may change the gesture or the
    // controller.
    for (const auto& [b, state] : buttons)
        if (ViewGesture::holds(b) && !state->held() && shell.currentController)
            shell.currentController->onMouseButton(b, GLFW_RELEASE, kNoMods);
}

bool CtrlUtil::settleCurrentTool() {
    // Counted before the gesture ends, because its releases may make edits as well. If the count
    // was 3 and the commit is refused, it reads 4 afterwards and the result is false.
    const int refused = BudgetGuard::refusals();
    endViewGesture();
    if (shell.currentTool) shell.currentTool->commit();
    return BudgetGuard::refusals() == refused;
}

bool CtrlUtil::stageEditedUnit() {
    // Every step of the edited unit was held to the budget with the stage
    // around it: the copy adds nothing the budget has not admitted.
    if (!settleCurrentTool()) return false;
    (*stageHistory.current()->currentUnit())->copyFrom(currentUnit(), false);
    return true;
}

bool CtrlUtil::historyWaits() { return ViewGesture::held() || WindowState::inputWindow().anyButtonHeld(); }

int CtrlUtil::documentShortcut(int key, int action, int mods) {
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+Z gives 0, and key repeat is ignored:
    // holding Ctrl+Z undoes one step.
    if (action != GLFW_PRESS || mods != GLFW_MOD_CONTROL) return 0;
    if (ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) return 0;
    if (key == GLFW_KEY_Z) return -1;
    if (key == GLFW_KEY_Y) return 1;
    if (key == GLFW_KEY_S) return 2;
    return 0;
}

// Leaves plain Ctrl combinations to documentShortcut, so Ctrl+S cannot also pick a tool. Other
// modifiers pass, including Ctrl+Shift.
bool CtrlUtil::isHotkeyPress(int action, int mods) { return action == GLFW_PRESS && mods != GLFW_MOD_CONTROL; }
