// RenderPng.h - the PNG file of a rendered picture.
//
// The picture is written as it is shown: 8-bit RGBA, rows top to bottom,
// with its alpha. The whole file is encoded in memory first and then written
// through zq::savePng, so a failure is reported with its reason and leaves an
// older file of that name as it was.
#pragma once

#include <string>

#include "zq/Mem.h"
#include "zq/WriteResult.h"

// The save dialog's answer with ".png" appended unless the text after its
// last "." is exactly "png" (the whole path when it holds no ".").
std::string pngPathFor(const std::string& chosen);

// Writes the picture; false, with why, when it is empty or the file cannot
// be written.
zq::WriteResult writePng(const std::string& path, const zq::Mem2<zq::Col4>& picture);
