#include "res/Resources.h"

#include <imgui.h>

#include <cstring>
#include <new>

#include "res/Icons.h"

namespace res {
// The embedded font file, generated at build time (res/EmbedFont.cmake).
extern const unsigned char fontFile[];
extern const int fontFileSize;
}  // namespace res

namespace {

void* fontData = nullptr;
int fontSize = 0;

}  // namespace

ImageRegistry& getImageRegistry() {
    static ImageRegistry registry;
    return registry;
}

void initResources() {
    ImageRegistry& registry = getImageRegistry();
    for (const res::Icon& icon : res::builtInIcons) registry[icon.name] = res::drawIcon(icon);

    // The GUI's font atlas takes this block over and frees it with
    // ImGui::MemFree, so it must come from ImGui::MemAlloc.
    void* block = ImGui::MemAlloc(size_t(res::fontFileSize));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, res::fontFile, size_t(res::fontFileSize));
    fontData = block;
    fontSize = res::fontFileSize;
}

void* getFontData() { return fontData; }

int getFontSize() { return fontSize; }
