#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "support/GlContext.h"
#include "zq/FrameBuffer.h"

namespace {

class FrameBufferTest : public test::GlTest {};

using Names = std::array<GLuint, 6>;

Names namesOf(const zq::FrameBuffer& f) {
    return {f.msFbo, f.msColor, f.msDepth, f.fbo, f.color, f.depth};
}

void expectZeroed(const zq::FrameBuffer& f) {
    EXPECT_EQ(namesOf(f), Names{});
    EXPECT_EQ(f.samples, 0);
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.height, 0);
    EXPECT_FALSE(f.opaqueColor);
    EXPECT_EQ(f.averageProgram, 0u);
}

GLint getInt(GLenum name) {
    GLint v = -1;
    glGetIntegerv(name, &v);
    return v;
}

GLint texParam(GLenum target, GLuint id, GLenum name) {
    GLint v = -1;
    glBindTexture(target, id);
    glGetTexParameteriv(target, name, &v);
    glBindTexture(target, 0);
    return v;
}

GLint levelParam(GLenum target, GLuint id, GLenum name) {
    GLint v = -1;
    glBindTexture(target, id);
    glGetTexLevelParameteriv(target, 0, name, &v);
    glBindTexture(target, 0);
    return v;
}

// The texture name attached at `attachment` of framebuffer `fbo`; 0 for none.
GLint attachedName(GLuint fbo, GLenum attachment) {
    GLint type = GL_NONE;
    GLint name = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_TEXTURE)
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return name;
}

bool haveSamples(int n) { return getInt(GL_MAX_SAMPLES) >= n; }

// A red triangle over the lower-left half of the target, at depth 0.5.
void drawRedTriangle() {
    glColor3ub(255, 0, 0);
    glBegin(GL_TRIANGLES);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
}

TEST(FrameBufferRecordTest, ConstructorZeroesEveryField) {
    zq::FrameBuffer several[3];
    for (const zq::FrameBuffer& f : several) expectZeroed(f);
    // Release on an empty record touches no GL object (none exists here).
    several[0].release();
    expectZeroed(several[0]);
}

TEST_F(FrameBufferTest, ZeroedRecordChangesNoGlState) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLint binding = getInt(GL_FRAMEBUFFER_BINDING);
    const GLint attribDepth = getInt(GL_ATTRIB_STACK_DEPTH);

    zq::FrameBuffer f;
    f.bind();
    GLint after[4];
    glGetIntegerv(GL_VIEWPORT, after);
    EXPECT_EQ(std::to_array(after), std::to_array(viewport));
    EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), binding);
    EXPECT_EQ(getInt(GL_ATTRIB_STACK_DEPTH), attribDepth);
    f.unbind();
    f.resolve();
    EXPECT_EQ(getInt(GL_ATTRIB_STACK_DEPTH), attribDepth);
    EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), binding);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
    expectZeroed(f);
}

TEST_F(FrameBufferTest, ResizeDefinesPlainAndMultisampledTextures) {
    if (!haveSamples(4)) GTEST_SKIP() << "the context offers fewer than 4 samples";
    zq::FrameBuffer f;
    const int size[2] = {24, 10};
    f.resize(size, 4);
    EXPECT_EQ(f.width, 24);
    EXPECT_EQ(f.height, 10);
    EXPECT_EQ(f.samples, 4);
    for (GLuint name : {f.msFbo, f.msColor, f.msDepth, f.fbo, f.color}) EXPECT_NE(name, 0u);
    EXPECT_EQ(f.depth, 0u) << "the plain depth waits for a resolve that needs it";
    EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D), 0);
    f.resolveColor();
    EXPECT_EQ(f.depth, 0u);
    f.resolve();
    EXPECT_NE(f.depth, 0u);

    for (GLuint tex : {f.color, f.depth}) {
        EXPECT_EQ(levelParam(GL_TEXTURE_2D, tex, GL_TEXTURE_WIDTH), 24);
        EXPECT_EQ(levelParam(GL_TEXTURE_2D, tex, GL_TEXTURE_HEIGHT), 10);
        EXPECT_EQ(texParam(GL_TEXTURE_2D, tex, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(texParam(GL_TEXTURE_2D, tex, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(texParam(GL_TEXTURE_2D, tex, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(texParam(GL_TEXTURE_2D, tex, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    }
    EXPECT_EQ(levelParam(GL_TEXTURE_2D, f.color, GL_TEXTURE_RED_SIZE), 8);
    EXPECT_EQ(levelParam(GL_TEXTURE_2D, f.color, GL_TEXTURE_ALPHA_SIZE), 8);
    EXPECT_GT(levelParam(GL_TEXTURE_2D, f.depth, GL_TEXTURE_DEPTH_SIZE), 0);
    for (GLuint tex : {f.msColor, f.msDepth}) {
        EXPECT_EQ(levelParam(GL_TEXTURE_2D_MULTISAMPLE, tex, GL_TEXTURE_SAMPLES), 4);
        EXPECT_EQ(levelParam(GL_TEXTURE_2D_MULTISAMPLE, tex, GL_TEXTURE_WIDTH), 24);
    }
    EXPECT_GT(levelParam(GL_TEXTURE_2D_MULTISAMPLE, f.msDepth, GL_TEXTURE_DEPTH_SIZE), 0);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

// A texture parameter set by hand marks the objects: it survives only as long
// as the objects do, whatever names the driver hands out again.
TEST_F(FrameBufferTest, ResizeRecreatesOnlyOnChange) {
    if (!haveSamples(4)) GTEST_SKIP() << "the context offers fewer than 4 samples";
    zq::FrameBuffer f;
    const int size[2] = {16, 16};
    f.resize(size, 4);
    const Names names = namesOf(f);
    glBindTexture(GL_TEXTURE_2D, f.color);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    f.bind();
    f.unbind();
    ASSERT_EQ(attachedName(f.msFbo, GL_COLOR_ATTACHMENT0), GLint(f.msColor));

    f.resize(size, 4);
    EXPECT_EQ(namesOf(f), names);
    EXPECT_EQ(texParam(GL_TEXTURE_2D, f.color, GL_TEXTURE_MAX_LEVEL), 0);
    EXPECT_EQ(attachedName(f.msFbo, GL_COLOR_ATTACHMENT0), GLint(f.msColor));

    // Only the sample count changes: everything is made anew.
    f.resize(size, 2);
    EXPECT_EQ(f.samples, 2);
    for (GLuint name : {f.msFbo, f.msColor, f.msDepth, f.fbo, f.color}) EXPECT_NE(name, 0u);
    EXPECT_EQ(texParam(GL_TEXTURE_2D, f.color, GL_TEXTURE_MAX_LEVEL), 1000);
    EXPECT_EQ(attachedName(f.msFbo, GL_COLOR_ATTACHMENT0), 0);
    EXPECT_GE(levelParam(GL_TEXTURE_2D_MULTISAMPLE, f.msColor, GL_TEXTURE_SAMPLES), 2);

    // Down to one sample: the multisampled objects go.
    f.resize(size, 1);
    EXPECT_EQ(f.msFbo, 0u);
    EXPECT_EQ(f.msColor, 0u);
    EXPECT_EQ(f.msDepth, 0u);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

// Clear to one colour, draw a triangle over the lower-left half at depth 0.5,
// resolve, then read colour and depth back from the plain framebuffer.
TEST_F(FrameBufferTest, DrawsMultisampledAndResolvesColourAndDepth) {
    if (!haveSamples(4)) GTEST_SKIP() << "the context offers fewer than 4 samples";
    zq::FrameBuffer f;
    const int size[2] = {16, 12};
    f.resize(size, 4);
    const GLint attribDepth = getInt(GL_ATTRIB_STACK_DEPTH);

    f.bind();
    EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), GLint(f.msFbo));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::to_array(viewport), (std::array<GLint, 4>{0, 0, 16, 12}));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    drawRedTriangle();
    f.unbind();

    EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(getInt(GL_ATTRIB_STACK_DEPTH), attribDepth);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

    // Resolve puts back whatever framebuffers were bound around it.
    GLuint other = 0;
    glGenFramebuffers(1, &other);
    glBindFramebuffer(GL_FRAMEBUFFER, other);
    f.resolve();
    EXPECT_EQ(getInt(GL_READ_FRAMEBUFFER_BINDING), GLint(other));
    EXPECT_EQ(getInt(GL_DRAW_FRAMEBUFFER_BINDING), GLint(other));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &other);
    ASSERT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));

    struct Probe {
        int x, y;
        std::array<unsigned char, 4> rgba;
        float depth;
    };
    const Probe probes[] = {
        {1, 1, {255, 0, 0, 255}, 0.5f},      // inside the triangle
        {14, 10, {51, 102, 153, 255}, 1.0f},  // cleared background
    };
    glBindFramebuffer(GL_READ_FRAMEBUFFER, f.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "pixel " << p.x << "," << p.y);
        std::array<unsigned char, 4> rgba{};
        float depth = -1;
        glReadPixels(p.x, p.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glReadPixels(p.x, p.y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(rgba[c], p.rgba[c], 1) << "channel " << c;
        EXPECT_NEAR(depth, p.depth, 1e-3);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);

    // The colour texture itself holds the resolved picture.
    std::array<unsigned char, 16 * 12 * 4> tex{};
    glBindTexture(GL_TEXTURE_2D, f.color);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(tex[(1 * 16 + 1) * 4 + 0], 255);
    EXPECT_EQ(tex[(10 * 16 + 14) * 4 + 2], 153);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

// Colour and depth of the plain framebuffer, bottom row first.
struct Readback {
    std::vector<unsigned char> rgba;
    std::vector<float> depth;
};

Readback readPlain(const zq::FrameBuffer& f) {
    Readback r{std::vector<unsigned char>(size_t(4 * f.width * f.height)),
               std::vector<float>(size_t(f.width * f.height))};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, f.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, f.width, f.height, GL_RGBA, GL_UNSIGNED_BYTE, r.rgba.data());
    glReadPixels(0, 0, f.width, f.height, GL_DEPTH_COMPONENT, GL_FLOAT, r.depth.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return r;
}

// Clears to the given depth (and alpha) and draws a red triangle over the
// lower-left half at depth 0.5 (its edge gives partly covered pixels).
void drawTriangleScene(zq::FrameBuffer& f, double clearDepth, float clearAlpha = 1.0f) {
    f.bind();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.2f, 0.4f, 0.6f, clearAlpha);
    glClearDepth(clearDepth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    drawRedTriangle();
    f.unbind();
}

// Every pixel of a large, odd-sized picture averages its own samples: a
// pattern of random pixels, all samples of each the same, comes back as it
// was drawn (a pass that read a neighbour's samples would move it).
TEST_F(FrameBufferTest, AveragedResolveKeepsEveryPixelInPlace) {
    if (!haveSamples(4)) GTEST_SKIP() << "the context offers fewer than 4 samples";
    const int size[2] = {1031, 777};
    std::vector<unsigned char> pattern(size_t(4 * size[0] * size[1]));
    uint32_t state = 12345;
    for (size_t i = 0; i < pattern.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        pattern[i] = (i % 4 == 3) ? 255 : static_cast<unsigned char>(state >> 24);
    }
    // Drawn pixel for pixel over the whole target: each fragment covers all
    // of its pixel's samples.
    zq::FrameBuffer f;
    f.resize(size, 4);
    f.bind();
    glWindowPos2i(0, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(size[0], size[1], GL_RGBA, GL_UNSIGNED_BYTE, pattern.data());
    f.unbind();
    f.resolveColor();
    EXPECT_TRUE(glIsProgram(f.averageProgram)) << "the samples were blitted, not averaged";
    std::vector<unsigned char> got(pattern.size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, f.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size[0], size[1], GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const auto miss = std::mismatch(got.begin(), got.end(), pattern.begin());
    EXPECT_TRUE(miss.first == got.end()) << "byte " << (miss.first - got.begin()) << " differs";
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

// The colour-only resolve gives the full resolve's colour, pixel for pixel,
// and leaves the plain depth as it was.
TEST_F(FrameBufferTest, ResolveColorMatchesResolveAndKeepsDepth) {
    if (!haveSamples(4)) GTEST_SKIP() << "the context offers fewer than 4 samples";
    zq::FrameBuffer f;
    const int size[2] = {16, 12};
    f.resize(size, 4);
    drawTriangleScene(f, 0.25);
    f.resolve();
    const Readback full = readPlain(f);
    int edge = 0;
    for (size_t i = 0; i < full.depth.size(); ++i) {
        const unsigned char r = full.rgba[4 * i];
        edge += r != 255 && r != 51;
    }
    EXPECT_GT(edge, 0);  // multisampled edge pixels are part of the comparison
    EXPECT_NEAR(full.depth[0], 0.5f, 1e-3);
    EXPECT_NEAR(full.depth.back(), 0.25f, 1e-3);

    // Another depth in the multisampled buffer: the plain one must not take
    // it. The samples are averaged by the target's program, or blitted where
    // there is none; either way the caller's state stays as it was.
    drawTriangleScene(f, 0.75);
    GLuint averagedBy = 0;  // the program of the first pass, hidden in the second
    for (const bool averaged : {true, false}) {
        SCOPED_TRACE(averaged ? "averaged by the program" : "blitted");
        if (!averaged) {
            averagedBy = f.averageProgram;
            f.averageProgram = zq::FrameBuffer::kNoProgram;
        }
        GLuint other = 0, texture = 0;
        glGenFramebuffers(1, &other);
        glGenTextures(1, &texture);
        glBindFramebuffer(GL_FRAMEBUFFER, other);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, texture);
        glViewport(1, 2, 3, 4);
        glEnable(GL_DEPTH_TEST);
        f.resolveColor();
        EXPECT_EQ(getInt(GL_READ_FRAMEBUFFER_BINDING), GLint(other));
        EXPECT_EQ(getInt(GL_DRAW_FRAMEBUFFER_BINDING), GLint(other));
        EXPECT_EQ(getInt(GL_CURRENT_PROGRAM), 0);
        EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
        EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D_MULTISAMPLE), GLint(texture));
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 3, 4}));
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        glDisable(GL_DEPTH_TEST);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &other);
        glDeleteTextures(1, &texture);
        if (averaged) {
            EXPECT_TRUE(glIsProgram(f.averageProgram));
        }
        const Readback colourOnly = readPlain(f);
        EXPECT_EQ(colourOnly.rgba, full.rgba);
        EXPECT_EQ(colourOnly.depth, full.depth);
        EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
    }
    // A program is kept over a resize and deleted with the target.
    glDeleteProgram(averagedBy);
    f.averageProgram = 0;
    f.resolveColor();
    const GLuint program = f.averageProgram;
    ASSERT_TRUE(glIsProgram(program));
    const int larger[2] = {20, 14};
    f.resize(larger, 4);
    EXPECT_EQ(f.averageProgram, program);
    f.release();
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));

    // Without samples there is nothing to resolve.
    zq::FrameBuffer plain;
    plain.resize(size, 1);
    plain.resolveColor();
    EXPECT_EQ(getInt(GL_READ_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

// An opaque colour resolve gives the resolve's colour with alpha 1 where it
// averages the samples, and says so; the blit keeps the samples' alpha, and
// so does every other resolve.
TEST_F(FrameBufferTest, OpaqueResolveGivesAlphaOneAndSaysSo) {
    if (!haveSamples(4)) GTEST_SKIP() << "the context offers fewer than 4 samples";
    zq::FrameBuffer f;
    const int size[2] = {16, 12};
    f.resize(size, 4);
    drawTriangleScene(f, 0.25, 0.4f);
    f.resolve();
    EXPECT_FALSE(f.opaqueColor);
    const Readback full = readPlain(f);
    ASSERT_EQ(full.rgba.back(), 102);  // the translucent clear colour's alpha
    const zq::FrameBuffer::Alpha kOpaque = zq::FrameBuffer::Alpha::Opaque;
    GLuint program = 0;
    for (const bool averaged : {true, false}) {
        SCOPED_TRACE(averaged ? "averaged by the program" : "blitted");
        if (!averaged) {
            program = f.averageProgram;
            f.averageProgram = zq::FrameBuffer::kNoProgram;
        }
        f.resolveColor(kOpaque);
        EXPECT_EQ(f.opaqueColor, averaged);
        const Readback opaque = readPlain(f);
        for (size_t i = 0; i < full.rgba.size(); i += 4) {
            ASSERT_TRUE(std::equal(&full.rgba[i], &full.rgba[i + 3], &opaque.rgba[i])) << "pixel " << i / 4;
            ASSERT_EQ(opaque.rgba[i + 3], averaged ? 255 : full.rgba[i + 3]) << "pixel " << i / 4;
        }
        EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
    }
    f.averageProgram = program;
    f.resolveColor(kOpaque);
    ASSERT_TRUE(f.opaqueColor);
    f.resolveColor();
    EXPECT_FALSE(f.opaqueColor);
    EXPECT_EQ(readPlain(f).rgba, full.rgba);
    f.resolveColor(kOpaque);
    f.resolve();
    EXPECT_FALSE(f.opaqueColor);
    f.resolveColor(kOpaque);
    f.resize(size, 4);  // unchanged: the picture stays
    EXPECT_TRUE(f.opaqueColor);
    const int larger[2] = {20, 14};
    f.resize(larger, 4);
    EXPECT_FALSE(f.opaqueColor);
    // Without samples there is nothing to resolve: the picture is drawn as it is.
    zq::FrameBuffer plain;
    plain.resize(size, 1);
    plain.resolveColor(kOpaque);
    EXPECT_FALSE(plain.opaqueColor);
}

// A depth-only target has no colour texture, draws and reads depth like any
// other, and becomes a full target when resized with planes again.
TEST_F(FrameBufferTest, DepthOnlyTargetHoldsDepthAlone) {
    zq::FrameBuffer f;
    const int size[2] = {16, 12};
    f.resizeDepthOnly(size);
    EXPECT_EQ(f.color, 0u);
    EXPECT_NE(f.depth, 0u);
    EXPECT_EQ(f.msFbo, 0u);
    EXPECT_EQ(f.samples, 1);
    const Names names = namesOf(f);
    f.resizeDepthOnly(size);
    EXPECT_EQ(namesOf(f), names) << "unchanged size: nothing made anew";

    const GLint attribDepth = getInt(GL_ATTRIB_STACK_DEPTH);
    drawTriangleScene(f, 0.25);
    EXPECT_EQ(getInt(GL_ATTRIB_STACK_DEPTH), attribDepth);
    f.bind();
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    f.unbind();
    EXPECT_EQ(getInt(GL_DRAW_BUFFER), GL_BACK) << "the window draws where it did";
    std::vector<float> depth(size_t(f.width * f.height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, f.fbo);
    glReadPixels(0, 0, f.width, f.height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_NEAR(depth.front(), 0.5f, 1e-3);
    EXPECT_NEAR(depth.back(), 0.25f, 1e-3);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));

    f.resize(size, 1);
    EXPECT_NE(f.color, 0u);
    EXPECT_FALSE(f.depthOnly);
    drawTriangleScene(f, 0.25);
    EXPECT_EQ(readPlain(f).rgba[0], 255) << "the colour plane takes the triangle";
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

// Releasing the samples keeps the plain picture; the next drawing makes them
// again and resolves as before.
TEST_F(FrameBufferTest, ReleasedSamplesComeBackAtTheNextBind) {
    if (!haveSamples(4)) GTEST_SKIP() << "the context offers fewer than 4 samples";
    zq::FrameBuffer f;
    const int size[2] = {16, 12};
    f.resize(size, 4);
    drawTriangleScene(f, 0.25);
    f.resolve();
    const Readback before = readPlain(f);

    f.releaseSamples();
    EXPECT_EQ(f.msFbo, 0u);
    EXPECT_EQ(f.msColor, 0u);
    EXPECT_EQ(f.msDepth, 0u);
    EXPECT_EQ(f.samples, 4);
    f.resolve();  // nothing to resolve: the plain picture stays
    EXPECT_EQ(readPlain(f).rgba, before.rgba);
    f.resize(size, 4);
    EXPECT_EQ(f.msFbo, 0u) << "an unchanged size makes nothing";

    drawTriangleScene(f, 0.25);
    EXPECT_NE(f.msFbo, 0u);
    EXPECT_EQ(levelParam(GL_TEXTURE_2D_MULTISAMPLE, f.msColor, GL_TEXTURE_SAMPLES), 4);
    f.resolve();
    const Readback after = readPlain(f);
    EXPECT_EQ(after.rgba, before.rgba);
    EXPECT_EQ(after.depth, before.depth);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

TEST_F(FrameBufferTest, SingleSampleDrawsIntoPlainFramebuffer) {
    for (int samples : {1, 0}) {
        SCOPED_TRACE(samples);
        zq::FrameBuffer f;
        const int size[2] = {8, 8};
        f.resize(size, samples);
        EXPECT_EQ(f.msFbo, 0u);
        EXPECT_EQ(f.msColor, 0u);
        EXPECT_EQ(f.msDepth, 0u);
        EXPECT_NE(f.fbo, 0u);
        EXPECT_NE(f.color, 0u);
        EXPECT_NE(f.depth, 0u);

        f.bind();
        EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), GLint(f.fbo));
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glClearColor(0, 1, 0, 1);
        glClearDepth(0.25);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f.unbind();

        f.resolve();  // nothing to resolve: bindings stay on the window
        EXPECT_EQ(getInt(GL_READ_FRAMEBUFFER_BINDING), 0);
        EXPECT_EQ(getInt(GL_DRAW_FRAMEBUFFER_BINDING), 0);

        std::array<unsigned char, 4> rgba{};
        float depth = -1;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, f.fbo);
        glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        EXPECT_EQ(rgba, (std::array<unsigned char, 4>{0, 255, 0, 255}));
        EXPECT_NEAR(depth, 0.25f, 1e-3);
        EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(FrameBufferTest, ReleaseZeroesAndResizeRebuilds) {
    if (!haveSamples(4)) GTEST_SKIP() << "the context offers fewer than 4 samples";
    zq::FrameBuffer f;
    const int size[2] = {8, 4};
    f.resize(size, 4);
    const GLuint oldColor = f.color;
    const GLuint oldMsColor = f.msColor;
    f.release();
    expectZeroed(f);
    EXPECT_FALSE(glIsTexture(oldColor));
    EXPECT_FALSE(glIsTexture(oldMsColor));

    f.resize(size, 4);
    for (GLuint name : {f.msFbo, f.msColor, f.msDepth, f.fbo, f.color}) EXPECT_NE(name, 0u);
    EXPECT_TRUE(glIsTexture(f.color));
    EXPECT_EQ(levelParam(GL_TEXTURE_2D, f.color, GL_TEXTURE_WIDTH), 8);
    EXPECT_EQ(f.samples, 4);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

TEST_F(FrameBufferTest, MoveHandsObjectsOver) {
    zq::FrameBuffer a;
    const int size[2] = {4, 4};
    a.resize(size, 1);
    const Names names = namesOf(a);
    zq::FrameBuffer b(std::move(a));
    expectZeroed(a);
    EXPECT_EQ(namesOf(b), names);
    EXPECT_EQ(b.width, 4);
    EXPECT_TRUE(glIsTexture(b.color));
}

}  // namespace
