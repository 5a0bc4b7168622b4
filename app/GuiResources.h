// GuiResources.h - the textures made from the built-in images, and the window
// icon. Filled once by MainWindow::initGui; the panels read textures by name.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "zq/Texture.h"

using TextureRegistry = std::map<std::string, std::unique_ptr<zq::Texture>>;

TextureRegistry& getTextureRegistry();

// The GL name of the texture stored under `name`; 0 when there is none.
unsigned getTextureId(const std::string& name);

// Makes the 4-channel texture of one built-in image and stores it under the
// same name, replacing a texture stored there before.
void loadTexture(const std::string& name);

struct GLFWimage;
// Copies "minicon" into the process-lifetime icon bitmap and returns the GLFW
// image record that points at it.
GLFWimage* setWindowIcon();
