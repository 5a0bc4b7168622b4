// IconPixels.h - the built-in icons' pixels, made at build time.
//
// The icon embedder (res/draw/EmbedIcons.cpp) draws every icon of
// res/draw/Icons.h and writes a generated source that defines builtInIconPixels:
// one record per icon, in registration order, with its name, its size and its
// straight-alpha RGBA bytes (width x height x 4, top row first). The program
// copies these bytes; it never draws an icon itself.
#pragma once

#include <span>

namespace res {

struct IconPixels {
    const char* name;
    int width;
    int height;
    const unsigned char* rgba;
};

extern const std::span<const IconPixels> builtInIconPixels;

}  // namespace res
