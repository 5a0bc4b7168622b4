#include "zq/PngFile.h"

#include <cstdio>

// The encoder is private to this file, so no other user of stb in the
// program can clash with it.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace zq {

namespace {

void appendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

}  // namespace

bool savePng(const std::string& path, const Mem2<Col4>& image) {
    const int w = image.dims[0], h = image.dims[1];
    if (w <= 0 || h <= 0 || image.count() != w * h) return false;
    std::string png;
    if (!stbi_write_png_to_func(appendBytes, &png, w, h, 4, image.data, 4 * w)) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

}  // namespace zq
