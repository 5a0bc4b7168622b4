// PictureFiles.h - picture files of the kinds the reference picture reads,
// written here with libpng, libjpeg and a small BMP writer, each with the
// RGBA picture a reader must show for it.
//
//   PngSpec{PNG_COLOR_TYPE_PALETTE, 4, false, true}   a 4-bit palette with a tRNS chunk
//   pngPicture(spec, 9, 7)    a 9 x 7 file; its pixels follow a fixed pattern
//                             (16-bit samples vary in their low byte too)
//   jpegPicture(kind, w, h, quality)   smooth colours with some texture; the
//                             expected pixels are what was encoded
//   bmpPicture(bits, w, h, topDown)    1, 4, 8 (palette), 16 (5-5-5), 24 or
//                             32 bits (bit fields with alpha, as GIMP writes)
#pragma once

#include <string>
#include <vector>

#include "zq/Vec.h"

namespace support {

struct Picture {
    std::string bytes;             // the file
    int width = 0, height = 0;
    std::vector<zq::Col4> pixels;  // rows from the top
};

struct PngSpec {
    int colorType;  // PNG_COLOR_TYPE_*
    int bitDepth;   // 1, 2, 4, 8 or 16, as the type allows
    bool interlaced;
    bool transparentColour;  // a tRNS chunk (palette alphas, or one colour made transparent)
};

enum class JpegKind { Baseline, Progressive, Grey, Cmyk };

Picture pngPicture(const PngSpec& spec, int w, int h);
Picture jpegPicture(JpegKind kind, int w, int h, int quality);
Picture bmpPicture(int bitsPerPixel, int w, int h, bool topDown);

// Every PNG layout (type, depth, interlace, tRNS) the format allows.
std::vector<PngSpec> allPngSpecs();

}  // namespace support
