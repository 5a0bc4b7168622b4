/*
 * Builds a texture with one flat colour block per triangle, names its file and gives the
 * coordinates that point into it. The image builder and atlasUv place a block by the same formula,
 * so the two must change together. atlasUv needs the height of the built image, because v is
 * divided by it.
 */
#include "export/TriangleAtlas.h"

#include <cmath>
#include <cstdio>

#include "zq/PngFile.h"

namespace {

constexpr int kAtlasWidth = 1024;
constexpr zq::Col4 kBackground = {255, 0, 255, 255};

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

}  // namespace

int atlasHeight(int n) {
    const long long a = 2LL * n + 1023;
    const double x = double(a) * (1.0 / 1024) * 2;
    const float l = float(std::log(x) / std::log(2.0));
    // Truncating l + 1 gives the next whole exponent: n = 0 has x just under 2 and gives height 2,
    // n = 1 has x just over 2 and gives 4.
    const int e = int(l > 0 ? l + 1 : l - 1);
    return int(float(std::pow(2.0, e)));
}

zq::Mem2<zq::Col4> buildTriangleAtlas(const zq::Mem1<zq::Col3>& colours, int step) {
    const int n = colours.count();
    zq::Mem2<zq::Col4> image(kAtlasWidth, atlasHeight(n));
    image.fill(kBackground);
    // A step of zero would never end the loop below.
    if (step < 1) return image;
    for (int t = 0; (long long)t * step < n; ++t) {
        const zq::Col3 c = colours.data[t * step];
        const zq::Col4 texel = {c.r, c.g, c.b, 255};
        const int x0 = (2 * t) % kAtlasWidth, y0 = 2 * (t / 512);
        zq::Col4* top = image.data + x0 + kAtlasWidth * y0;
        top[0] = top[1] = top[kAtlasWidth] = top[kAtlasWidth + 1] = texel;
    }
    return image;
}


AtlasPaths atlasPaths(const std::string& exportPath, const char* suffix) {
    const size_t sep = exportPath.find_last_of(kSeparators);
    const size_t nameAt = sep == std::string::npos ? 0 : sep + 1;
    std::string name = exportPath.substr(nameAt);
    // Searching the bare name keeps a dot in a folder's name from cutting the path.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    AtlasPaths p;
    p.reference = name + suffix;
    p.png = exportPath.substr(0, nameAt) + p.reference;
    return p;
}

zq::WriteResult writeTriangleAtlas(zq::FileReplacement& out, const std::string& pngPath,
                                   const zq::Mem2<zq::Col4>& image) {
    const zq::WriteResult written = zq::writePng(out, pngPath, image);
    if (!written) std::printf("file error wb [%s]\n", pngPath.c_str());
    return written;
}

AtlasUv atlasUv(int t, int height, bool upward) {
    const int x0 = (2 * t) % kAtlasWidth, y0 = 2 * (t / 512);
    AtlasUv uv;
    uv.u = float(x0 + 0.5) * (1.0f / 1024);
    // For t = 0 and height 4, upward gives v = 3.5 / 4 = 0.875 and downward 0.5 / 4 = 0.125.
    const double row = upward ? double(height - y0 - 1) : double(y0);
    uv.v = float(row + 0.5) / float(height);
    return uv;
}
