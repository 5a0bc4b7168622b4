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

}  // namespace support
