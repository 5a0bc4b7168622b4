// Resources.h - the icons and the font built into the program.
//
// initResources() fills the process-wide image registry with the built-in
// icons (drawn in code at build time, see res/IconPixels.h) and copies the
// embedded TrueType font into a heap block made with ImGui::MemAlloc, so that
// the GUI's font atlas can take it over (it frees it with ImGui::MemFree).
// Nothing is read from disk.
//
// The registry maps icon names to images ordered by name. Look names up with
// find-or-insert (operator[]): an unknown name gets an empty 0 x 0 image.
//
//   initResources();
//   zq::Mem2<zq::Col4> icon = getImageRegistry()["minicon"];
//   io.Fonts->AddFontFromMemoryTTF(getFontData(), getFontSize(), 16.0f);
#pragma once

#include <map>
#include <string>

#include "zq/Mem.h"
#include "zq/Vec.h"

using ImageRegistry = std::map<std::string, zq::Mem2<zq::Col4>>;

// Registers the built-in icons (replacing entries of the same names) and fills
// the font buffer. Called once at start-up, on the main thread.
void initResources();

ImageRegistry& getImageRegistry();

// The font buffer: null and 0 until initResources has run.
void* getFontData();
int getFontSize();
