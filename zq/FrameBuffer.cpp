// FrameBuffer.cpp - creation, binding, resolving and release of zq::FrameBuffer.
#include "zq/FrameBuffer.h"

#include <utility>

#include "zq/BlockAllocator.h"
#include "zq/HeapPrefault.h"

namespace zq {

namespace {

void setLinearClamped() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Sets every field to 0 without touching GL.
void zeroFields(FrameBuffer& f) {
    f.msFbo = f.msColor = f.msDepth = f.fbo = f.color = f.depth = 0;
    f.samples = f.width = f.height = 0;
    f.depthOnly = false;
    f.opaqueColor = false;
    f.averageProgram = 0;
}

// The program of FrameBuffer::averageSamples: each pixel the mean of its
// samples, summed in sample order and divided by their count, as a blit
// resolves them (alpha 1 when opaque). The vertex stage passes the corners
// through with their colour and texture coordinate. The pixel comes from the
// texture coordinate (its centre, divided by w as a projective texture lookup
// takes it) rather than from gl_FragCoord, and the mean is multiplied by the
// vertex colour, white (exact): the program's inputs are then those of the
// GUI's textured draws, and a software GL driver, which compiles a setup
// function for each layout of inputs it meets, uses the GUI's one (a compile
// less before the first frame).
const char* const kAverageVertex =
    "#version 130\n"
    "void main() {\n"
    "    gl_Position = gl_Vertex;\n"
    "    gl_FrontColor = gl_Color;\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";
const char* const kAverageFragment =
    "#version 130\n"
    "#extension GL_ARB_texture_multisample : require\n"
    "uniform sampler2DMS samples;\n"
    "uniform int count;\n"
    "uniform bool opaque;\n"
    "void main() {\n"
    "    ivec2 p = ivec2(floor(gl_TexCoord[0].xy / gl_TexCoord[0].w));\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int i = 0; i < count; ++i) sum += texelFetch(samples, p, i);\n"
    "    vec4 mean = sum / float(count);\n"
    "    gl_FragColor = (opaque ? vec4(mean.rgb, 1.0) : mean) * gl_Color;\n"
    "}\n";

GLuint compileShader(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    glDeleteShader(shader);
    return 0;
}

// The linked averaging program, or 0 where the context cannot build it.
GLuint makeAverageProgram() {
    if (!GLEW_VERSION_2_0 || !GLEW_ARB_texture_multisample) return 0;
    const GLuint vertex = compileShader(GL_VERTEX_SHADER, kAverageVertex);
    const GLuint fragment = vertex ? compileShader(GL_FRAGMENT_SHADER, kAverageFragment) : 0;
    GLuint program = 0;
    if (fragment) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Flagged for deletion: they go with the program.
    if (vertex) glDeleteShader(vertex);
    if (fragment) glDeleteShader(fragment);
    return program;
}

// Readies the heap for `count` planes of `bytes` each that the driver is
// about to make and write: readied on several threads first, they take it a
// fraction of the time. Planes the heap maps apart (from its threshold on)
// are left as they are.
void readyPlanes(size_t count, size_t bytes) {
    if (count == 0 || bytes >= BlockAllocator::kHeapMapBytes) return;
    // Room for the driver's alignment of each plane.
    HeapPrefault::prepare(count * (bytes + 4096));
}

void attach(GLenum target, GLenum texTarget, GLuint colorTex, GLuint depthTex) {
    glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, texTarget, colorTex, 0);
    glFramebufferTexture2D(target, GL_DEPTH_ATTACHMENT, texTarget, depthTex, 0);
}

}  // namespace

FrameBuffer::FrameBuffer() { zeroFields(*this); }

FrameBuffer::FrameBuffer(FrameBuffer&& o) noexcept : FrameBuffer() { *this = std::move(o); }

FrameBuffer& FrameBuffer::operator=(FrameBuffer&& o) noexcept {
    if (this != &o) {
        release();
        msFbo = o.msFbo;
        msColor = o.msColor;
        msDepth = o.msDepth;
        fbo = o.fbo;
        color = o.color;
        depth = o.depth;
        samples = o.samples;
        width = o.width;
        height = o.height;
        depthOnly = o.depthOnly;
        opaqueColor = o.opaqueColor;
        averageProgram = o.averageProgram;
        // The objects now belong here: zero the source without deleting them.
        zeroFields(o);
    }
    return *this;
}

FrameBuffer::~FrameBuffer() { release(); }

void FrameBuffer::resize(const int size[2], int samplesWanted) {
    if (size[0] == width && size[1] == height && samplesWanted == samples && !depthOnly) return;
    make(size, samplesWanted, false);
}

void FrameBuffer::resizeDepthOnly(const int size[2]) {
    if (size[0] == width && size[1] == height && samples == 1 && depthOnly) return;
    make(size, 1, true);
}

void FrameBuffer::make(const int size[2], int samplesWanted, bool noColor) {
    const GLuint program = averageProgram;  // does not depend on the size
    averageProgram = 0;
    release();
    averageProgram = program;
    width = size[0];
    height = size[1];
    samples = samplesWanted;
    depthOnly = noColor;

    readyPlanes(size_t(depthOnly ? 0 : 1) + size_t(samples <= 1 ? 1 : 0), size_t(width) * size_t(height) * 4);
    glGenFramebuffers(1, &fbo);
    if (!depthOnly) {
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        setLinearClamped();
    }
    // A multisampled target resolves its depth only when asked to.
    if (samples <= 1) makePlainDepth();
    if (samples > 1) makeSamples();
    glBindTexture(GL_TEXTURE_2D, 0);
}

void FrameBuffer::makePlainDepth() {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    setLinearClamped();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

void FrameBuffer::makeSamples() {
    // The driver takes both sample planes from the heap in 4 KB pages and
    // clears them at once; their pages are readied first. (Fresh 2 MB pages
    // would take fewer faults, but on a virtual machine that hands free
    // memory back to its host each such page can cost tens of milliseconds
    // to fault in.)
    readyPlanes(2, size_t(samples) * size_t(width) * size_t(height) * 4);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D_MULTISAMPLE, &bound);
    glGenFramebuffers(1, &msFbo);
    glGenTextures(1, &msColor);
    glGenTextures(1, &msDepth);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, msColor);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_RGBA, width, height, GL_FALSE);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, msDepth);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_DEPTH_COMPONENT, width, height, GL_FALSE);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, GLuint(bound));
}

void FrameBuffer::bind() {
    if (width == 0 || height == 0) return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, width, height);
    if (samples > 1 && msFbo == 0) makeSamples();
    if (msFbo != 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, msFbo);
        attach(GL_FRAMEBUFFER, GL_TEXTURE_2D_MULTISAMPLE, msColor, msDepth);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        attach(GL_FRAMEBUFFER, GL_TEXTURE_2D, color, depth);
        // Without a colour plane nothing is drawn or read there (the
        // framebuffer is complete only so).
        if (depthOnly) {
            glDrawBuffer(GL_NONE);
            glReadBuffer(GL_NONE);
        }
    }
}

void FrameBuffer::unbind() {
    if (width <= 0 || height <= 0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPopAttrib();
}

void FrameBuffer::resolve() {
    if (msFbo != 0 && depth == 0) makePlainDepth();
    blitSamples(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (msFbo != 0) opaqueColor = false;
}

void FrameBuffer::resolveColor(Alpha alpha) {
    if (msFbo == 0) return;
    const bool averaged = averageSamples(alpha == Alpha::Opaque);
    if (!averaged) blitSamples(GL_COLOR_BUFFER_BIT);
    opaqueColor = averaged && alpha == Alpha::Opaque;
}

bool FrameBuffer::averageSamples(bool opaque) {
    if (averageProgram == 0) {
        averageProgram = makeAverageProgram();
        if (averageProgram == 0) averageProgram = kNoProgram;
    }
    if (averageProgram == kNoProgram) return false;
    GLint drawBinding = 0, program = 0, activeTexture = 0, boundSamples = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D_MULTISAMPLE, &boundSamples);
    glPushAttrib(GL_ALL_ATTRIB_BITS);

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    attach(GL_DRAW_FRAMEBUFFER, GL_TEXTURE_2D, color, depth);
    glViewport(0, 0, width, height);
    setReplacingState();
    glUseProgram(averageProgram);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, msColor);
    glUniform1i(glGetUniformLocation(averageProgram, "samples"), 0);
    glUniform1i(glGetUniformLocation(averageProgram, "count"), samples);
    glUniform1i(glGetUniformLocation(averageProgram, "opaque"), opaque ? 1 : 0);
    // Texture coordinates in pixels; white (restored with the current state).
    glBegin(GL_QUADS);
    glColor4f(1, 1, 1, 1);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(float(width), 0);
    glVertex2f(1, -1);
    glTexCoord2f(float(width), float(height));
    glVertex2f(1, 1);
    glTexCoord2f(0, float(height));
    glVertex2f(-1, 1);
    glEnd();

    glPopAttrib();
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, GLuint(boundSamples));
    glActiveTexture(GLenum(activeTexture));
    glUseProgram(GLuint(program));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawBinding));
    return true;
}

void setReplacingState() {
    for (GLenum cap : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_ALPHA_TEST, GL_BLEND, GL_COLOR_LOGIC_OP,
                       GL_DITHER, GL_MULTISAMPLE, GL_LIGHTING, GL_FOG, GL_CULL_FACE})
        glDisable(cap);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void FrameBuffer::blitSamples(GLbitfield buffers) {
    if (msFbo == 0) return;
    GLint readBinding = 0;
    GLint drawBinding = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo);
    attach(GL_READ_FRAMEBUFFER, GL_TEXTURE_2D_MULTISAMPLE, msColor, msDepth);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    attach(GL_DRAW_FRAMEBUFFER, GL_TEXTURE_2D, color, depth);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, buffers, GL_NEAREST);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readBinding));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawBinding));
}

void FrameBuffer::releaseSamples() {
    if (msFbo != 0) glDeleteFramebuffers(1, &msFbo);
    if (msColor != 0) glDeleteTextures(1, &msColor);
    if (msDepth != 0) glDeleteTextures(1, &msDepth);
    msFbo = msColor = msDepth = 0;
}

void FrameBuffer::release() {
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    if (msFbo != 0) glDeleteFramebuffers(1, &msFbo);
    if (color != 0) glDeleteTextures(1, &color);
    if (msColor != 0) glDeleteTextures(1, &msColor);
    if (depth != 0) glDeleteTextures(1, &depth);
    if (msDepth != 0) glDeleteTextures(1, &msDepth);
    if (averageProgram != 0 && averageProgram != kNoProgram) glDeleteProgram(averageProgram);
    zeroFields(*this);
}

}  // namespace zq
