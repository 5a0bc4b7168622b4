#include "res/Resources.h"

#include <imgui.h>

#include <cstring>
#include <new>

#include "res/IconPixels.h"

namespace res {
// The embedded font file, generated at build time (res/EmbedFont.cmake).
extern const unsigned char fontFile[];
extern const int fontFileSize;
}  // namespace res

namespace {

// The heap copy of the built-in font, and its size in bytes.
struct FontCopy {
    void* data = nullptr;
    int size = 0;
};
FontCopy font;

}  // namespace

ImageRegistry& getImageRegistry() {
    static ImageRegistry registry;
    return registry;
}

void initResources() {
    ImageRegistry& registry = getImageRegistry();
    for (const res::IconPixels& icon : res::builtInIconPixels) {
        const zq::Mem2<zq::Col4> image(icon.width, icon.height, reinterpret_cast<const zq::Col4*>(icon.rgba));
        registry[icon.name] = image;
    }

    // The GUI's font atlas takes this block over and frees it with
    // ImGui::MemFree, so it must come from ImGui::MemAlloc.
    void* block = ImGui::MemAlloc(size_t(res::fontFileSize));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, res::fontFile, size_t(res::fontFileSize));
    font.data = block;
    font.size = res::fontFileSize;
}

void* getFontData() { return font.data; }

int getFontSize() { return font.size; }
