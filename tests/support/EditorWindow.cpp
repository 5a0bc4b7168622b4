#include "support/EditorWindow.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <imgui_internal.h>

#include <cstring>

#include "app/EditorTools.h"
#include "app/MainWindow.h"

namespace support {

bool EditorWindowTest::opened = false;

void EditorWindowTest::SetUpTestSuite() {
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

void EditorWindowTest::pointerTo(double x, double y) {
    MainWindow& w = MainWindow::instance();
    glfwSetCursorPos(w.window, x, y);
    w.handleCursor(x, y);
    frames(3);
}

void EditorWindowTest::clickButton(int button) {
    MainWindow& w = MainWindow::instance();
    w.handleMouseButton(button, GLFW_PRESS, 0);
    frames(1);
    w.handleMouseButton(button, GLFW_RELEASE, 0);
    frames(2);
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
            MainWindow& w = MainWindow::instance();
            glfwSetCursorPos(w.window, x, y);
            w.handleCursor(x, y);
            frames(1);
            if (ImGui::GetCurrentContext()->HoveredId == id) return true;
        }
    return false;
}

}  // namespace support
