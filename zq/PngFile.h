// PngFile.h - writes an image as an 8-bit RGBA PNG file.
//
// Rows run top to bottom and keep their alpha. The whole file is encoded in
// memory first and then goes through a FileReplacement: a failure is reported
// with its reason (WriteResult.h), and an older file of that name stays as it
// was. An empty image is refused as nothing to write.
#pragma once

#include <string>

#include "zq/Mem.h"
#include "zq/FileReplacement.h"

namespace zq {

// The bytes of the PNG file; empty when the image is empty.
std::string encodePng(const Mem2<Col4>& image);

// False when the image is empty or the file cannot be written completely.
WriteResult savePng(const std::string& path, const Mem2<Col4>& image);

// Writes and syncs the file into out, leaving the rename to a commit of out
// (FileReplacement::commitAll with the files that belong with it). False when the
// image is empty or the file cannot be written completely.
WriteResult writePng(FileReplacement& out, const std::string& path, const Mem2<Col4>& image);

}  // namespace zq
