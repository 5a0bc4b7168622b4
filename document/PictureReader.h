// PictureReader.h - the reference picture's file: a PNG, JPEG or BMP picture
// decoded to 8-bit RGBA, rows from the top of the picture.
//
// PNG is read with libpng and JPEG with libjpeg-turbo, libraries fuzzed
// upstream and hardened against hostile files; BMP with stb_image's BMP
// reader. The kind is told by the file's first bytes, not its name. Every
// layout ends as RGBA: grey becomes R = G = B, a missing alpha is opaque, a
// palette or a transparent colour is expanded, 16-bit samples keep their
// high byte, and CMYK JPEGs (as Adobe writes them) are turned into RGB. No
// gamma or colour profile is applied, and EXIF orientation is not read.
//
// Failures return the reason and leave `pixels` as they were:
//   CannotOpen   the path does not open, is no regular file or fails to read
//   NotAnImage   not one of the three kinds, or damaged beyond decoding
//   TooLarge     a side above 16384 pixels or more than 64 M pixels, or
//                pixels that do not fit in memory
// A decoder's error never ends the program; nothing is printed.
#pragma once

#include <cstddef>

#include "document/LoadError.h"
#include "zq/Mem.h"

constexpr int kMaxPictureSide = 16384;
constexpr long long kMaxPicturePixels = 1LL << 26;

LoadError readPicture(const char* path, zq::Mem2<zq::Col4>& pixels);
LoadError decodePicture(const unsigned char* bytes, size_t size, zq::Mem2<zq::Col4>& pixels);
