#include "zq/PngFile.h"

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

std::string encodePng(const Mem2<Col4>& image) {
    const int w = image.dims[0], h = image.dims[1];
    std::string png;
    if (w <= 0 || h <= 0 || image.count() != w * h) return png;
    if (!stbi_write_png_to_func(appendBytes, &png, w, h, 4, image.data, 4 * w)) png.clear();
    return png;
}

WriteResult writePng(FileReplacement& out, const std::string& path, const Mem2<Col4>& image) {
    const std::string png = encodePng(image);
    if (png.empty()) return WriteResult(WriteError::NothingToWrite, path);
    if (!(out.open(path) && out.write(png.data(), png.size()) && out.close())) return out.result();
    return WriteResult();
}

WriteResult savePng(const std::string& path, const Mem2<Col4>& image) {
    FileReplacement out;
    const WriteResult written = writePng(out, path, image);
    return written ? out.commit() : written;
}

}  // namespace zq
