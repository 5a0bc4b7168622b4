#include "render/RenderPng.h"

#include <cstdio>

// The encoder is private to this file, so no other user of stb in the
// program can clash with it.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

void appendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

}  // namespace

std::string pngPathFor(const std::string& chosen) {
    const size_t dot = chosen.rfind('.');
    const std::string last = dot == std::string::npos ? chosen : chosen.substr(dot + 1);
    return last == "png" ? chosen : chosen + ".png";
}

bool writePng(const std::string& path, const zq::Mem2<zq::Col4>& picture) {
    const int w = picture.dims[0], h = picture.dims[1];
    if (w <= 0 || h <= 0 || picture.count() != w * h) return false;
    std::string png;
    if (!stbi_write_png_to_func(appendBytes, &png, w, h, 4, picture.data, 4 * w)) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}
