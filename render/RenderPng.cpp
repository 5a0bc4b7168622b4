/*
 * Appends ".png" where the last extension differs ("shot.PNG" becomes "shot.PNG.png") and hands
 * pictures to zq::savePng unchanged.
 */
#include "render/RenderPng.h"

#include "zq/PngFile.h"

std::string pngPathFor(const std::string& chosen) {
    const size_t dot = chosen.rfind('.');
    const std::string last = dot == std::string::npos ? chosen : chosen.substr(dot + 1);
    return last == "png" ? chosen : chosen + ".png";
}

zq::WriteResult writePng(const std::string& path, const zq::Mem2<zq::Col4>& picture) {
    return zq::savePng(path, picture);
}
