// WindowFocus.h - gives the editor's window the input focus before a
// benchmark drives it, as a user's window has it: asks for the focus and
// polls events, up to 200 times, until the window has it. Returns whether
// it has.
#pragma once

#include <GLFW/glfw3.h>

namespace bench {

inline bool takeWindowFocus(GLFWwindow* window) {
    for (int i = 0; i < 200 && !glfwGetWindowAttrib(window, GLFW_FOCUSED); ++i) {
        glfwFocusWindow(window);
        glfwPollEvents();
    }
    return glfwGetWindowAttrib(window, GLFW_FOCUSED);
}

}  // namespace bench
