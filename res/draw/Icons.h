// Icons.h - the pictures of the built-in icons.
//
// Each icon is drawn in code on a res::Canvas (no image files). The drawing
// runs at build time: the icon embedder (EmbedIcons.cpp) writes every icon's
// pixels into a generated source of the res library, so the program itself
// only copies them. builtInIcons lists the icons in registration order with
// their names and sizes; drawIcon renders one of them.
#pragma once

#include <span>

#include "zq/Mem.h"
#include "zq/Vec.h"

namespace res {

class Canvas;

struct Icon {
    const char* name;
    int width;
    int height;
    void (*draw)(Canvas&);
};

extern const std::span<const Icon> builtInIcons;

// The icon's straight-alpha pixels, width x height, top row first.
zq::Mem2<zq::Col4> drawIcon(const Icon& icon);

}  // namespace res
