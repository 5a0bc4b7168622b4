// Texture.h - a 2-D OpenGL texture with a CPU copy of the pixels last uploaded.
//
//   set(pixels, size, channels)   copies width x height x channels bytes (1 =
//                                 luminance, 3 = RGB, 4 = RGBA, rows packed
//                                 without gaps) and uploads them into an RGBA
//                                 texture; the GL name is made on the first
//                                 upload (nearest filtering, clamped coordinates)
//                                 and kept for every later one.
//
// The copy's storage is replaced only when the byte count changes. A texture
// owns its GL name, so it is not copyable; a move hands the name over. Every
// operation calls OpenGL and belongs on the thread that owns the context.
#pragma once

#include <GL/glew.h>

#include <vector>

namespace zq {

class Texture {
public:
    GLuint id = 0;                      // texture name; 0 until the first upload
    std::vector<unsigned char> pixels;  // copy of the last upload, width * height * channels bytes
    int channels = 0;                   // 1, 3 or 4
    int width = 0;
    int height = 0;

    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    Texture(Texture&& o) noexcept;
    Texture& operator=(Texture&& o) noexcept;
    ~Texture();

    // Uploads size[0] x size[1] pixels of `channels` bytes each. Returns false,
    // changing nothing, for a channel count other than 1, 3 or 4 or a negative
    // extent; otherwise whether the texture has a GL name afterwards.
    bool set(const void* src, const int size[2], int channels);

private:
    void reset();
};

}  // namespace zq
