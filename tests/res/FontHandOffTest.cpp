// The font buffer before and after initResources, and its hand-off to the GUI
// library's font atlas, which takes it over and frees it. Kept apart from the
// registry tests: it needs a process in which initResources has not run yet.
#include <gtest/gtest.h>

#include <imgui.h>

#include "res/Resources.h"

TEST(FontHandOffTest, EmptyUntilInitThenTheAtlasLoadsAndOwnsIt) {
    EXPECT_EQ(getFontData(), nullptr);
    EXPECT_EQ(getFontSize(), 0);
    EXPECT_TRUE(getImageRegistry().empty());

    initResources();
    ASSERT_NE(getFontData(), nullptr);
    ASSERT_GT(getFontSize(), 0);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    ImFont* font = io.Fonts->AddFontFromMemoryTTF(getFontData(), getFontSize(), 16.0f);
    ASSERT_NE(font, nullptr);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    EXPECT_NE(pixels, nullptr);
    EXPECT_TRUE(font->IsLoaded());
    EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(0x00E9), nullptr);  // é, in the default ranges
    // Destroying the context frees the buffer (leak and double-free checks
    // of the sanitizers watch this).
    ImGui::DestroyContext();
}
