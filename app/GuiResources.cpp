/*
 * Keeps one process-wide map of textures by name, filled from the image registry, and one static
 * icon record for GLFW.
 */
#include "app/GuiResources.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "res/Resources.h"

TextureRegistry& getTextureRegistry() {
    static TextureRegistry registry;
    return registry;
}

// Looks up with find, since operator[] would add an empty entry for an unknown name.
unsigned getTextureId(const std::string& name) {
    const TextureRegistry& r = getTextureRegistry();
    const auto it = r.find(name);
    return it == r.end() || !it->second ? 0u : it->second->id;
}

void loadTexture(const std::string& name) {
    const zq::Mem2<zq::Col4> image = getImageRegistry()[name];
    auto texture = std::make_unique<zq::Texture>();
    const int size[2] = {image.dims[0], image.dims[1]};
    texture->set(image.data, size, 4);
    getTextureRegistry()[name] = std::move(texture);
}

// Every call refills the same static record, so the pointer stays valid between calls and the
// caller must not free it.
GLFWimage* setWindowIcon() {
    // The pixels and the record that points to them, kept for the caller.
    static struct {
        zq::Mem2<zq::Col4> pixels;
        GLFWimage image;
    } icon;
    icon.pixels = getImageRegistry()["minicon"];
    icon.image.width = icon.pixels.dims[0];
    icon.image.height = icon.pixels.dims[1];
    icon.image.pixels = reinterpret_cast<unsigned char*>(icon.pixels.data);
    return &icon.image;
}
