// PngFile.h - writes an image as an 8-bit RGBA PNG file.
//
// Rows run top to bottom and keep their alpha. The whole file is encoded in
// memory first and then written and closed with every step checked, so a
// failure is reported instead of leaving a file that looks saved.
#pragma once

#include <string>

#include "zq/Mem.h"

namespace zq {

// False when the image is empty or the file cannot be written completely.
bool savePng(const std::string& path, const Mem2<Col4>& image);

}  // namespace zq
