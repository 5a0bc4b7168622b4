// EditorWindow.h - the real main window with the real tools in a window of
// the test display, driven frame by frame. Unfocused frames draw nothing and
// apply no request, as for a user whose window is in the background, so the
// harness keeps the window focused; the window is mapped asynchronously, so
// taking the focus may take a few rounds.
//
//   class MyTest : public support::EditorWindowTest {};  // skips without a display
//   TEST_F(MyTest, X) { frames(2); ... }
#pragma once

#include <gtest/gtest.h>

namespace support {

class EditorWindowTest : public ::testing::Test {
protected:
    // Registers the tools, opens the 1150 x 760 window, runs init and three frames.
    static void SetUpTestSuite();
    void SetUp() override;
    static bool takeFocus();
    static void frames(int n);
    // The pointer to window pixel (x, y), then `settle` frames so the pick follows.
    static void moveTo(double x, double y, int settle = 3);
    // A key pressed and released, then two frames.
    static void key(int k, int mods = 0);
    // A mouse button pressed, a frame, released, two frames.
    static void click(int button);
    // A fresh default document in unit mode with the View tool.
    static void freshDocument();
    static bool opened;
};

}  // namespace support
