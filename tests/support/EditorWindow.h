// EditorWindow.h - the real editor in a window under Xvfb for the tests that
// drive it like a user: every tool registered, the main window opened and
// started once per test program, frames run with the window focused, the
// pointer moved for real (the shell and ImGui read it from GLFW), and ImGui
// items found and clicked by their ID.
//
// A program that uses it needs the input focus: list it in ZEVRA_FOCUS_TESTS.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

class MainWindow;

namespace support {

class EditorWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;

    static MainWindow& window();
    // Runs n frames, taking the focus back before each.
    static void frames(int n);
    // Moves the pointer to window coordinates, as a user's mouse does.
    static void pointerTo(double x, double y);
    // A press and a release of a mouse button at the pointer, a frame each.
    static void click(int button);
    // A key press (and its release) with the given modifiers.
    static void key(int key, int mods);
    // Sweeps the named window with the pointer (a frame per point, rows from
    // the top, or from the bottom) until ImGui hovers item `id`, then clicks
    // it. False when no point hovers it.
    static bool clickItem(const char* windowName, ImGuiID id, bool fromBottom = false);
    // The ID of an item labelled `label` in a window, or in its menu bar.
    static ImGuiID itemId(const char* windowName, const char* label);
    static ImGuiID menuBarItemId(const char* windowName, const char* label);

    static bool opened;
};

}  // namespace support
