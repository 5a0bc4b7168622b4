// HiddenContext.h - a GL context for the benchmarks that upload meshes or
// draw: a hidden 64 x 64 GLFW window made current once per process, GLEW
// set up. False when there is no display (run such programs under xvfb-run);
// they then measure without uploads or skip.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

namespace bench {

inline bool hiddenGlContext() {
    static const bool ok = [] {
        if (!glfwInit()) return false;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        GLFWwindow* w = glfwCreateWindow(64, 64, "bench", nullptr, nullptr);
        if (!w) return false;
        glfwMakeContextCurrent(w);
        glewExperimental = GL_TRUE;
        glewInit();
        return glGenFramebuffers != nullptr;
    }();
    return ok;
}

}  // namespace bench
