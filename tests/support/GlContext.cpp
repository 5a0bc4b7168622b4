// GlContext.cpp - the process-wide hidden window and context of the GL tests.
#include "GlContext.h"

#include <GLFW/glfw3.h>

namespace test {

namespace {

std::string lastGlfwError;

void onGlfwError(int code, const char* text) {
    lastGlfwError = "GLFW error " + std::to_string(code) + ": " + (text ? text : "");
}

// Made once and kept until the process ends. It is never torn down: Mesa's
// context teardown leaves a few of its own blocks unreachable, and the fast
// leak-check unwinder cannot trace them back into the driver to suppress them.
struct Context {
    GLFWwindow* window = nullptr;
    std::string why;

    Context() {
        glfwSetErrorCallback(onGlfwError);
        if (!glfwInit()) {
            why = lastGlfwError.empty() ? "glfwInit failed" : lastGlfwError;
            return;
        }
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(64, 64, "gl test", nullptr, nullptr);
        if (!window) {
            why = lastGlfwError.empty() ? "glfwCreateWindow failed" : lastGlfwError;
            glfwTerminate();
            return;
        }
        glfwMakeContextCurrent(window);
        glewExperimental = GL_TRUE;
        const GLenum err = glewInit();
        // GLEW may report an error for a missing optional extension; the
        // entry points the tests need are what matters.
        if (err != GLEW_OK && !glGenFramebuffers) {
            why = std::string("glewInit failed: ") +
                  reinterpret_cast<const char*>(glewGetErrorString(err));
            glfwDestroyWindow(window);
            window = nullptr;
            glfwTerminate();
            return;
        }
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

Context& context() {
    static Context c;
    return c;
}

}  // namespace

bool GlContext::acquire(std::string* why) {
    Context& c = context();
    if (!c.window) {
        if (why) *why = c.why;
        return false;
    }
    if (glfwGetCurrentContext() != c.window) glfwMakeContextCurrent(c.window);
    return true;
}

GLenum GlContext::takeError() {
    const GLenum first = glGetError();
    if (first != GL_NO_ERROR) {
        // A context reports at most a handful of queued errors; drain them.
        for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
        }
    }
    return first;
}

void GlTest::SetUp() {
    std::string why;
    if (!GlContext::acquire(&why)) GTEST_SKIP() << "no OpenGL context: " << why;
    GlContext::takeError();
}

}  // namespace test
