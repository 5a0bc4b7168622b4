// Feeds arbitrary bytes to the reference picture's decoding (PNG, JPEG,
// BMP). A picture that decodes must be as large as it says: every pixel is
// read, so a short buffer shows as an out-of-bounds read.
#include <cstdint>
#include <cstdlib>

#include "document/PictureReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zq::Mem2<zq::Col4> pixels;
    if (decodePicture(data, size, pixels) != LoadError::None) return 0;
    const int w = pixels.dims[0], h = pixels.dims[1];
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide || pixels.count() != w * h) std::abort();
    unsigned sum = 0;
    for (int i = 0; i < pixels.count(); ++i) sum += pixels.data[i].a;
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
