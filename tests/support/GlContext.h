// GlContext.h - a real OpenGL context for tests.
//
// The first call makes a hidden GLFW window (GLFW_VISIBLE false) with its own
// OpenGL context, makes that context current on the calling thread and runs
// glewInit; later calls only make it current again. The window lives until the
// process ends. Without a display (no X server) the context cannot exist: tests
// then skip with GLFW's reason instead of failing.
//
//   class MyTest : public test::GlTest {};      // skips every test without GL
//   TEST_F(MyTest, Draws) { ... GL calls ... }
//
// or, in a plain test:  ZQ_REQUIRE_GL();
#pragma once

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <string>

namespace test {

class GlContext {
public:
    // Makes the shared test context current; false when it cannot exist, with
    // the reason in `why`.
    static bool acquire(std::string* why = nullptr);

    // Takes every pending GL error; returns the first one (GL_NO_ERROR if none),
    // so a test can check one step at a time.
    static GLenum takeError();
};

// Fixture base: skips the test when no GL context can be made and clears any
// GL error left over from earlier tests.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
};

}  // namespace test

#define ZQ_REQUIRE_GL()                                                     \
    do {                                                                    \
        std::string zqGlWhy_;                                               \
        if (!::test::GlContext::acquire(&zqGlWhy_))                         \
            GTEST_SKIP() << "no OpenGL context: " << zqGlWhy_;              \
    } while (0)
