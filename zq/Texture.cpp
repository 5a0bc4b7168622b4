// Texture.cpp - upload and ownership of zq::Texture.
#include "zq/Texture.h"

#include <cstring>
#include <utility>

namespace zq {

namespace {

// Pixel format of an upload by channel count; 0 for an unsupported count.
GLenum formatOf(int channels) {
    switch (channels) {
        case 1: return GL_LUMINANCE;
        case 3: return GL_RGB;
        case 4: return GL_RGBA;
        default: return 0;
    }
}

}  // namespace

Texture::Texture(Texture&& o) noexcept
    : id(std::exchange(o.id, 0)),
      pixels(std::move(o.pixels)),
      channels(std::exchange(o.channels, 0)),
      width(std::exchange(o.width, 0)),
      height(std::exchange(o.height, 0)) {
    o.pixels.clear();
}

Texture& Texture::operator=(Texture&& o) noexcept {
    if (this != &o) {
        reset();
        id = std::exchange(o.id, 0);
        pixels = std::move(o.pixels);
        o.pixels.clear();
        channels = std::exchange(o.channels, 0);
        width = std::exchange(o.width, 0);
        height = std::exchange(o.height, 0);
    }
    return *this;
}

Texture::~Texture() { reset(); }

void Texture::reset() {
    if (id != 0) glDeleteTextures(1, &id);
    id = 0;
    std::vector<unsigned char>().swap(pixels);
    channels = width = height = 0;
}

bool Texture::set(const void* src, const int size[2], int ch) {
    const GLenum format = formatOf(ch);
    if (format == 0) return false;
    // A negative extent has no byte count; reject it before touching anything.
    if (size[0] < 0 || size[1] < 0) return false;

    const size_t bytes = size_t(size[0]) * size_t(size[1]) * size_t(ch);
    if (bytes != pixels.size()) {
        // Fill the new block before the old one goes: the source may be it.
        std::vector<unsigned char> fresh(bytes);
        if (bytes > 0) std::memcpy(fresh.data(), src, bytes);
        pixels.swap(fresh);
    } else if (bytes > 0) {
        std::memmove(pixels.data(), src, bytes);
    }
    width = size[0];
    height = size[1];
    channels = ch;

    if (id == 0) {
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, format, GL_UNSIGNED_BYTE,
                 pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return id != 0;
}

}  // namespace zq
