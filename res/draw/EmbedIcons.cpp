// EmbedIcons.cpp - the icon embedder, a build-time tool.
//
//   EmbedIcons OUTPUT.cpp
//
// Draws the built-in icons (res/draw/Icons.h) and writes a C++ source that
// defines res::builtInIconPixels (res/IconPixels.h) with their names, sizes and
// pixels. The file is written beside OUTPUT and renamed over it only when
// complete, so an interrupted build never leaves half a source behind.
#include <cstdio>
#include <fstream>
#include <string>

#include "res/draw/Icons.h"

namespace {

bool writeSource(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "// Generated at build time by EmbedIcons from res/draw/Icons.cpp; do not edit.\n"
           "#include \"res/IconPixels.h\"\n\n"
           "namespace res {\n\nnamespace {\n\n";
    const int count = int(res::builtInIcons.size());
    for (int i = 0; i < count; ++i) {
        const zq::Mem2<zq::Col4> image = res::drawIcon(res::builtInIcons[size_t(i)]);
        const auto* bytes = reinterpret_cast<const unsigned char*>(image.data);
        const int n = 4 * image.count();
        out << "// " << res::builtInIcons[size_t(i)].name << "\n";
        out << "alignas(4) const unsigned char pixels" << i << "[" << n << "] = {";
        char hex[8];
        for (int k = 0; k < n; ++k) {
            std::snprintf(hex, sizeof hex, "0x%02x,", bytes[k]);
            out << (k % 16 == 0 ? "\n    " : "") << hex;
        }
        out << "\n};\n\n";
    }
    out << "const IconPixels icons[] = {\n";
    for (int i = 0; i < count; ++i) {
        const res::Icon& icon = res::builtInIcons[size_t(i)];
        out << "    {\"" << icon.name << "\", " << icon.width << ", " << icon.height << ", pixels" << i << "},\n";
    }
    out << "};\n\n}  // namespace\n\n"
           "const std::span<const IconPixels> builtInIconPixels{icons};\n\n}  // namespace res\n";
    out.close();
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: EmbedIcons OUTPUT.cpp\n");
        return 2;
    }
    const std::string target = argv[1];
    const std::string part = target + ".tmp";
    if (!writeSource(part) || std::rename(part.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "EmbedIcons: cannot write %s\n", target.c_str());
        std::remove(part.c_str());
        return 1;
    }
    return 0;
}
