// FrameBuffer.h - an offscreen render target: a colour texture (RGBA, 8 bits
// per channel) and a depth texture (float) on a plain framebuffer object, plus,
// for more than one sample, a multisampled twin that is resolved into them.
//
// Drawing sequence:
//   fb.resize(size, samples);   // no-op while size and samples are unchanged
//   fb.bind();                  // pushes all attributes, sets the viewport
//   ... set the projection, clear, draw ...
//   fb.unbind();                // back to framebuffer 0, attributes popped
//   fb.resolve();               // multisampled picture -> color / depth
//                               // (resolveColor: -> color only)
//   ... use `color` or `depth`, or read pixels from `fbo` ...
//
// A multisampled target makes its plain `depth` at the first resolve() that
// needs it: a target whose depth is never read never holds it. A depth-only
// target (resizeDepthOnly: one sample, no colour) serves depth picking.
// releaseSamples() frees the multisampled buffers of an idle target and keeps
// its plain picture; the next bind() makes them again.
//
// A zeroed record is a valid empty target: bind, unbind, resolve and release do
// nothing on it. Textures are attached to the framebuffer objects by bind and
// resolve, every time, not at creation. Not copyable (it owns GL objects); a
// move hands them over. Every operation belongs on the thread that owns the
// GL context.
#pragma once

#include <GL/glew.h>

namespace zq {

struct FrameBuffer {
    GLuint msFbo;    // multisampled framebuffer object; 0 when samples <= 1
    GLuint msColor;  // multisampled colour texture (RGBA)
    GLuint msDepth;  // multisampled depth texture
    GLuint fbo;      // plain framebuffer object
    GLuint color;    // plain colour texture: RGBA, 8 bits per channel
    GLuint depth;    // plain depth texture: depth component, float
    int samples;     // samples per pixel asked for at the last resize
    int width;
    int height;
    bool depthOnly;  // made by resizeDepthOnly: no colour texture
    // Whether `color` holds alpha 1 everywhere: set by an opaque colour
    // resolve that averaged the samples (a blit keeps their alpha), cleared
    // by every other resolve that writes `color` and when the target is made
    // again.
    bool opaqueColor;
    // Program that averages the samples into `color` (resolveColor); 0
    // until the first colour resolve makes it, kNoProgram where the context
    // cannot (the resolve then blits). Kept over resizes.
    GLuint averageProgram;
    static constexpr GLuint kNoProgram = ~GLuint(0);

    FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;
    FrameBuffer(FrameBuffer&& o) noexcept;
    FrameBuffer& operator=(FrameBuffer&& o) noexcept;
    ~FrameBuffer();

    // (Re)creates every GL object for size[0] x size[1] pixels and the given
    // sample count, unless all three equal the current ones.
    void resize(const int size[2], int samples);
    // As resize with one sample, without a colour texture (`color` 0): a
    // target for depth alone. Nothing happens while the size is unchanged.
    void resizeDepthOnly(const int size[2]);
    // Makes the target the drawing target; nothing at zero width or height.
    void bind();
    // Binds framebuffer 0 and pops what bind pushed; nothing at zero size.
    void unbind();
    // Blits the multisampled colour and depth into `color` and `depth`;
    // nothing without a multisampled framebuffer.
    void resolve();
    // As resolve, for the colour alone (`depth` keeps what it had): for a
    // target whose depth is never read. A multisampled depth blit costs the
    // GL driver a shader of its own. The samples are averaged by a small
    // program of this target's own, drawn over `color`: a software GL driver
    // compiles it in a fraction of the time its own multisample blit takes
    // to compile, which the first frame waits for. Where the context cannot
    // build the program, the colour is blitted. Opaque writes alpha 1
    // (translucent draws leave alpha below 1 in the samples); see
    // opaqueColor.
    enum class Alpha { Kept, Opaque };
    void resolveColor(Alpha alpha = Alpha::Kept);
    // Deletes the multisampled framebuffer and textures, keeping the plain
    // ones and the sample count; bind() makes them again when drawing.
    void releaseSamples();
    // Deletes every GL object that exists and zeroes the record.
    void release();

private:
    // Creates every GL object for the size, samples and planes given.
    void make(const int size[2], int samples, bool depthOnly);
    void makeSamples();
    void makePlainDepth();
    // Blits the given buffers of the multisampled framebuffer into the plain one.
    void blitSamples(GLbitfield buffers);
    // Draws the average of the samples into `color`, with alpha 1 when
    // opaque; false without the program.
    bool averageSamples(bool opaque);
};

// Sets the state in which a draw writes its colour over the target's pixels
// as it is: no depth or stencil test, scissor, alpha test, blending, logic
// op, dithering, multisampling, lighting, fog or culling; all colour
// channels and no depth written; polygons filled. The caller pushes and pops
// the attributes around it.
void setReplacingState();

}  // namespace zq
