#include "support/EditorWindow.h"

#include <cstring>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include "app/EditorTools.h"
#include "app/MainWindow.h"

namespace support {

bool EditorWindowTest::opened = false;

void EditorWindowTest::SetUpTestSuite() {
    // One window for the whole program: a second suite in the same program
    // goes on with the window the first one opened.
    if (opened) return;
    registerEditorTools();
    MainWindow::setFilePath("");
    MainWindow& w = MainWindow::instance();
    opened = w.open(makeWindowTitle().c_str(), 1150, 760);
    if (!opened) return;
    glfwFocusWindow(w.window);
    w.init();
    for (int i = 0; i < 3; ++i) w.frame();
}

void EditorWindowTest::SetUp() {
    if (!opened) GTEST_SKIP() << "no display";
    ASSERT_TRUE(takeFocus()) << "the window never got the input focus";
}

bool EditorWindowTest::takeFocus() {
    GLFWwindow* win = MainWindow::instance().window;
    for (int i = 0; i < 200 && !glfwGetWindowAttrib(win, GLFW_FOCUSED); ++i) {
        glfwFocusWindow(win);
        glfwPollEvents();
    }
    return glfwGetWindowAttrib(win, GLFW_FOCUSED);
}

void EditorWindowTest::frames(int n) {
    for (int i = 0; i < n; ++i) {
        takeFocus();
        MainWindow::instance().frame();
    }
}

MainWindow& EditorWindowTest::window() { return MainWindow::instance(); }

void EditorWindowTest::pointerTo(double x, double y) {
    glfwSetCursorPos(window().window, x, y);
    window().handleCursor(x, y);
}

void EditorWindowTest::clickAtPointer(int button) {
    window().handleMouseButton(button, GLFW_PRESS, 0);
    frames(1);
    window().handleMouseButton(button, GLFW_RELEASE, 0);
    frames(1);
}

void EditorWindowTest::keyStroke(int k, int mods) {
    if (mods & GLFW_MOD_CONTROL) window().handleKey(GLFW_KEY_LEFT_CONTROL, 0, GLFW_PRESS, 0);
    window().handleKey(k, 0, GLFW_PRESS, mods);
    window().handleKey(k, 0, GLFW_RELEASE, mods);
    if (mods & GLFW_MOD_CONTROL) window().handleKey(GLFW_KEY_LEFT_CONTROL, 0, GLFW_RELEASE, 0);
}

ImGuiID EditorWindowTest::itemId(const char* windowName, const char* label) {
    ImGuiWindow* w = ImGui::FindWindowByName(windowName);
    return w ? ImHashStr(label, 0, w->ID) : 0;
}

ImGuiID EditorWindowTest::menuBarItemId(const char* windowName, const char* label) {
    ImGuiWindow* w = ImGui::FindWindowByName(windowName);
    return w ? ImHashStr(label, 0, ImHashStr("##menubar", 0, w->ID)) : 0;
}

bool EditorWindowTest::clickItem(const char* windowName, ImGuiID id, bool fromBottom) {
    ImGuiWindow* w = ImGui::FindWindowByName(windowName);
    if (!w || id == 0) return false;
    const ImVec2 lo = w->Pos, hi(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
    const int rows = int((hi.y - lo.y - 3) / 6) + 1;
    for (int r = 0; r < rows; ++r) {
        const float y = fromBottom ? hi.y - 3 - 6.0f * r : lo.y + 3 + 6.0f * r;
        for (float x = lo.x + 4; x < hi.x; x += 10) {
            pointerTo(x, y);
            frames(1);
            if (GImGui->HoveredId != id) continue;
            // ImGui takes the press while it wants the mouse, and reads the
            // release from the pointer's real (released) button.
            window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
            frames(1);
            window().handleMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
            frames(1);
            return true;
        }
    }
    return false;
}

void EditorWindowTest::moveTo(double x, double y, int settle) {
    pointerTo(x, y);
    frames(settle);
}

void EditorWindowTest::press(int button) {
    window().handleMouseButton(button, GLFW_PRESS, 0);
    frames(1);
}

void EditorWindowTest::release(int button) {
    window().handleMouseButton(button, GLFW_RELEASE, 0);
    frames(2);
}

void EditorWindowTest::click(int button) {
    press(button);
    release(button);
}

void EditorWindowTest::key(int k, int mods) {
    keyStroke(k, mods);
    frames(2);
}

void EditorWindowTest::freshDocument() {
    CtrlData::currentController->init();
    frames(3);
}

ImGuiWindow* EditorWindowTest::findWindow(const char* part) {
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
        if (win->Active && std::strstr(win->Name, part)) return win;
    return nullptr;
}

bool EditorWindowTest::hoverItem(const char* window, ImGuiID id, float xStart, float xStep, float yStep) {
    const ImGuiWindow* win = findWindow(window);
    if (!win) return false;
    const ImVec2 lo = win->Pos, hi(win->Pos.x + win->Size.x, win->Pos.y + win->Size.y);
    for (float y = lo.y + 1; y < hi.y; y += yStep)
        for (float x = lo.x + xStart; x < hi.x; x += xStep) {
            pointerTo(x, y);
            frames(1);
            if (ImGui::GetCurrentContext()->HoveredId == id) return true;
        }
    return false;
}

}  // namespace support
