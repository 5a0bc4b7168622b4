#include "support/EditorWindow.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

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

void EditorWindowTest::moveTo(double x, double y, int settle) {
    MainWindow& w = MainWindow::instance();
    glfwSetCursorPos(w.window, x, y);
    w.handleCursor(x, y);
    frames(settle);
}

void EditorWindowTest::key(int k, int mods) {
    MainWindow& w = MainWindow::instance();
    w.handleKey(k, 0, GLFW_PRESS, mods);
    w.handleKey(k, 0, GLFW_RELEASE, mods);
    frames(2);
}

void EditorWindowTest::click(int button) {
    MainWindow& w = MainWindow::instance();
    w.handleMouseButton(button, GLFW_PRESS, 0);
    frames(1);
    w.handleMouseButton(button, GLFW_RELEASE, 0);
    frames(2);
}

void EditorWindowTest::freshDocument() {
    CtrlData::currentController->init();
    frames(3);
}

}  // namespace support
