#include "app/MainWindow.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <iterator>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/CaretBlink.h"
#include "app/CoreView.h"
#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/FieldScope.h"
#include "app/FileDialog.h"
#include "app/GuiResources.h"
#include "app/Popup.h"
#include "app/QuitGuard.h"
#include "app/ThumbnailDraw.h"
#include "app/ToolRegistry.h"
#include "app/ViewGesture.h"
#include "document/LayerMesher.h"
#include "res/Resources.h"
#include "zq/BlockAllocator.h"
#include "zq/Token.h"

FrameSnapshot MainWindow::prevFrame;

MainWindow::MainWindow() { handInputWindow(*this); }

MainWindow& MainWindow::instance() {
    static MainWindow w;
    return w;
}

namespace {

// Draws a texture over the whole viewport, texel for pixel, replacing what is
// there (no blending, depth test, lighting or other effect). A textured quad
// costs the GL driver no shader of its own, as a framebuffer blit to the
// window does under software rasterisers.
void drawTextureOverViewport(GLuint texture) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    zq::setReplacingState();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint minFilter = 0, magFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    for (GLenum m : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(m);
        glPushMatrix();
        glLoadIdentity();
    }
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    for (GLenum m : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(m);
        glPopMatrix();
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
}

}  // namespace

void MainWindow::showInView(const zq::FrameBuffer& frame) {
    const std::array<int, 4> r = getViewRect();
    int W = 0, H = 0;
    glfwGetWindowSize(instance().window, &W, &H);
    const int x = r[0], y = H - r[1] - r[3];
    glViewport(x, y, r[2], r[3]);
    if (frame.width == 0 || frame.height == 0 || frame.color == 0) return;
    if (frame.opaqueColor && GImGui && GImGui->WithinFrameScope) {
        // Alpha 1 everywhere: blended as the GUI blends, the picture replaces
        // what is under it. Texture rows run bottom up. The texture's linear
        // filter (the GUI images' sampler state) is sampled at texel centres,
        // which gives the texels themselves.
        const ImVec2 from{float(r[0]), float(r[1])};
        const ImVec2 to{from.x + float(frame.width), from.y + float(frame.height)};
        ImGui::GetBackgroundDrawList()->AddImage((ImTextureID)(intptr_t)frame.color, from, to, ImVec2(0, 1),
                                                 ImVec2(1, 0));
        return;
    }
    GLint drawBefore = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBefore);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Texel for pixel: the quad spans the target's size from the viewport's corner.
    glViewport(x, y, frame.width, frame.height);
    drawTextureOverViewport(frame.color);
    glViewport(x, y, r[2], r[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawBefore));
}

void MainWindow::resetSnapshot() {
    prevFrame.edge = 0;
    prevFrame.grid = 0;
    prevFrame.layerIndex = -1;
    prevFrame.historyCurrent = -1;
    prevFrame.options = UnitViewOptions();
    prevFrame.palette.resize(0, nullptr);
}

int MainWindow::computeChangeWord() {
    const Unit& u = currentUnit();
    FrameSnapshot& s = prevFrame;
    int word = 0;
    if (shell.view.perspective != s.view.perspective || !zq::cmpVec(shell.view.pos, s.view.pos, 1e-6) ||
        !zq::cmpVec(shell.view.pivot, s.view.pivot, 1e-6) || !zq::cmpQuat(shell.view.rot, s.view.rot, 1e-6))
        word |= ChangeView;
    if (u.layerIndex != s.layerIndex) word |= ChangeLayer;
    if (unitHistory.currentStep != s.historyCurrent) word |= ChangeHistory;
    bool paletteChanged = u.palette.count() != s.palette.count();
    for (int i = 0; !paletteChanged && i < u.palette.count(); ++i)
        paletteChanged = !zq::cmpMaterial(u.palette.data[i], s.palette.data[i], 1e-6);
    if (paletteChanged) word |= ChangePalette;
    if (!(CoreData::shell.unitOptions == s.options) || (unsigned char)u.edge != s.edge ||
        (unsigned char)u.grid != s.grid)
        word |= ChangeOptions;
    s.view = shell.view;
    s.layerIndex = u.layerIndex;
    s.historyCurrent = unitHistory.currentStep;
    s.palette = u.palette;
    s.options = CoreData::shell.unitOptions;
    s.edge = (unsigned char)u.edge;
    s.grid = (unsigned char)u.grid;
    return word;
}

void MainWindow::initGui() {
    initResources();
    for (const auto& d : kUnitTools)
        if (d.icon) loadTexture(d.icon);
    for (const auto& d : kStageTools)
        if (d.icon) loadTexture(d.icon);
    static const char* const names[] = {"cross",          "palette_check",  "palette",        "pline0",
                                        "pline1",         "layer",          "layer_check_00", "layer_check_01",
                                        "layer_check_02", "layer_check_03", "layer_check_10", "layer_check_11",
                                        "layer_check_12", "layer_check_13", "layer_mode0",    "layer_mode1"};
    for (const char* name : names) loadTexture(name);
    GLFWwindow* w = glfwGetCurrentContext();
    glfwSetWindowIcon(w, 1, setWindowIcon());
    glfwSetWindowSizeLimits(w, 900, 690, 3000, 3000);
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->AddFontFromMemoryTTF(getFontData(), getFontSize(), 16.0f);

    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.FrameRounding = 5;
    style.PopupRounding = 5;
    style.ChildRounding = 5;
    style.FramePadding = ImVec2(7, 3);
    ImVec4* c = style.Colors;
    const ImVec4 grey(0.85f, 0.85f, 0.85f, 1), light(0.9f, 0.9f, 0.9f, 1), pale(0.95f, 0.95f, 0.95f, 1);
    const ImVec4 hover(0.85f, 0.85f, 1, 1), active(0.8f, 0.8f, 1, 1);
    c[ImGuiCol_PopupBg] = pale;
    c[ImGuiCol_Border] = ImVec4(0.5f, 0.5f, 0.5f, 0.4f);
    c[ImGuiCol_FrameBgHovered] = hover;
    c[ImGuiCol_FrameBgActive] = active;
    c[ImGuiCol_TitleBg] = light;
    c[ImGuiCol_TitleBgActive] = light;
    c[ImGuiCol_MenuBarBg] = pale;
    c[ImGuiCol_SliderGrab] = active;
    c[ImGuiCol_SliderGrabActive] = active;
    c[ImGuiCol_Button] = grey;
    c[ImGuiCol_ButtonHovered] = hover;
    c[ImGuiCol_ButtonActive] = active;
    c[ImGuiCol_Header] = active;
    c[ImGuiCol_HeaderHovered] = hover;
    c[ImGuiCol_HeaderActive] = hover;
    c[ImGuiCol_Separator] = grey;
    c[ImGuiCol_Tab] = light;
    c[ImGuiCol_TabHovered] = grey;
    c[ImGuiCol_TabActive] = grey;
    c[ImGuiCol_PlotHistogram] = active;
    c[ImGuiCol_DragDropTarget] = ImVec4(0, 0, 0, 0);
}

void MainWindow::init() {
    initGui();
    setFileDialogReturnHook([] { instance().takeFocusBack(); });
    installThumbnailDrawer();
    initController();
    controllerOfMode(1)->init();
    controllerOfMode(0)->init();
    Stage& stage = *stageHistory.current();
    if (stage.units.count() > 1 || stage.layouts.count() > 0) shell.pendingController = controllerOfMode(1);
    resetSnapshot();
    markDocumentSaved();
}

void MainWindow::display() {
    frameStart = glfwGetTime();
    if (!glfwGetWindowAttrib(window, GLFW_FOCUSED)) {
        if (repainting)
            drawPicture();
        else
            idle = true;
        return;
    }
    drawFrame();
    Popup::drawAll();
    clearGuiModifiers();
}

void MainWindow::clearGuiModifiers() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = false;
    io.KeyShift = false;
    // The frame's end checks that the merged modifier word still matches the
    // flags: with Alt also held, a word left with Ctrl or Shift in it aborts.
    io.KeyMods &= ~(ImGuiKeyModFlags_Ctrl | ImGuiKeyModFlags_Shift);
}

bool MainWindow::wantsFrame() {
    // A key or button held while a field takes text: the field repeats keys
    // and follows a selecting drag frame by frame.
    const ImGuiIO& io = ImGui::GetIO();
    const bool heldInField = io.WantTextInput && (anyButtonHeld() || std::any_of(std::begin(io.KeysDown),
                                                                                  std::end(io.KeysDown),
                                                                                  [](bool down) { return down; }));
    return shell.frameWanted || shell.pendingTool || shell.pendingController || CoreView::isCameraAnimating() ||
           heldInField || itemHeld();
}

bool MainWindow::frameDue() {
    const ImGuiIO& io = ImGui::GetIO();
    if (!GImGui || !io.WantTextInput || !io.ConfigInputTextCursorBlink) return false;
    return zq::caretChangeDue(GImGui->InputTextState.CursorAnim, glfwGetTime() - frameStart);
}

namespace {

struct IdleRelease {
    std::function<void()> release, restore;
};

std::vector<IdleRelease>& idleReleases() {
    static std::vector<IdleRelease> releases;
    return releases;
}

}  // namespace

void MainWindow::addIdleRelease(std::function<void()> release, std::function<void()> restore) {
    idleReleases().push_back({std::move(release), std::move(restore)});
}

void MainWindow::restoreAfterIdle() {
    if (!window) return;
    if (glfwGetCurrentContext() != window) glfwMakeContextCurrent(window);
    for (const IdleRelease& r : idleReleases())
        if (r.restore) r.restore();
}

void MainWindow::releaseIdleMemory() {
    for (const IdleRelease& r : idleReleases()) r.release();
    glFinish();
    LayerMesher::releaseScratch();
    zq::BlockAllocator::releaseKept();
#ifdef __GLIBC__
    malloc_trim(0);  // an idle program keeps no free heap top either
#endif
}

void MainWindow::drawFrame() {
    shell.frameWanted = false;
    CtrlUtil::releaseLiftedButtons();
    applyRequests();
    drawSideWindow();
    // 6. A change asked for by the side window ends the frame here.
    if (shell.pendingTool || shell.pendingController) return;
    drawToolAndView();
}

void MainWindow::drawPicture() {
    drawSideWindow();
    drawToolAndView();
    Popup::drawShown();
    clearGuiModifiers();
}

void MainWindow::applyRequests() {
    // 1. A requested tool of the other mode brings its controller.
    CtrlIF* c = controllerOfTool(shell.currentTool);
    if (c && c != shell.currentController) shell.pendingController = c;
    // A switch (also to the current tool again) first settles the current
    // tool; when the budget refuses what settling puts down, nothing switches
    // and the block or preview floats on.
    if ((shell.pendingController || shell.pendingTool) && !CtrlUtil::settleCurrentTool()) {
        shell.pendingController = nullptr;
        shell.pendingTool = nullptr;
        return;
    }
    if (shell.pendingController && shell.currentTool) shell.currentTool->leave();
    // 2. Controller switch.
    if (shell.pendingController && shell.pendingController != shell.currentController) {
        if (shell.currentController) shell.currentController->leave();
        shell.currentController = shell.pendingController;
        shell.currentController->enter();
    }
    shell.pendingController = nullptr;
    // 3-4. Tool switch.
    if (shell.pendingTool) {
        resetSnapshot();
        if (shell.pendingTool != shell.currentTool) {
            if (shell.currentTool) shell.currentTool->leave();
            shell.currentTool = shell.pendingTool;
            shell.currentTool->enter();
        }
        shell.pendingTool = nullptr;
    }
}

void MainWindow::drawSideWindow() {
    // 5. The side window.
    const std::array<int, 4> panel = getPanelRect();
    ImGui::SetNextWindowPos(ImVec2(float(panel[0]), float(panel[1])), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(panel[2]), float(panel[3])), ImGuiCond_Always);
    ImGui::Begin("##side", nullptr, 0x141F);
    ImGui::End();
    if (shell.currentController) shell.currentController->drawSideWindow();
}

void MainWindow::drawToolAndView() {
    // 7. Clear and set the viewport to the view rectangle.
    glClearColor(0.8f, 0.85f, 0.9f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    int W, H;
    glfwGetWindowSize(window, &W, &H);
    const std::array<int, 4> v = viewRectFor(W, H);
    glViewport(v[0], H - v[1] - v[3], v[2], v[3]);
    // 8-11.
    shell.changeWord = computeChangeWord();
    if (shell.currentController) shell.currentController->drawToolPanel();
    if (currentUnit().layerIndex != prevFrame.layerIndex) shell.changeWord |= ChangeLayer;
    if (shell.currentController) shell.currentController->drawView();
}

bool MainWindow::captureMouseButton(int button, int action, int mods) {
    // The GUI layer hears of the button either way.
    const bool taken = BaseWindowIMGUI::captureMouseButton(button, action, mods);
    return taken && !ViewGesture::held();
}

void MainWindow::onMouseButton(int button, int action, int mods) {
    if (action == GLFW_PRESS) FieldScope::endTyping();
    if (shell.currentController) shell.currentController->onMouseButton(button, action, mods);
}

void MainWindow::onCursor(double x, double y) {
    if (shell.currentController) shell.currentController->onCursor(x, y);
}

void MainWindow::onScroll(double dx, double dy) {
    FieldScope::endTyping();
    if (shell.currentController) shell.currentController->onScroll(dx, dy);
}

void MainWindow::onKey(int key, int scancode, int action, int mods) {
    if (shell.currentController) shell.currentController->onKey(key, scancode, action, mods);
}

void MainWindow::onDrop(int count, const char** paths) {
    if (window) glfwFocusWindow(window);
    if (shell.currentController) shell.currentController->onDrop(count, paths);
}

void MainWindow::takeFocusBack() {
    if (!window) return;
    glfwFocusWindow(window);
    // The focus event wakes the loop; a window that kept the focus gets its
    // frame all the same.
    requestFrame();
}

bool MainWindow::closeAllowed(CloseCause cause) {
    if (quitConfirmed() || !documentChanged()) return true;
    // A second Ctrl+C while the question waits ends the program, as SIGTERM does.
    if (cause == CloseCause::Interrupt && quitQuestionOpen()) return true;
    askToQuit([] { glfwSetWindowShouldClose(instance().window, GLFW_TRUE); });
    // The question is drawn only while the window has the focus.
    if (window) glfwFocusWindow(window);
    return false;
}
