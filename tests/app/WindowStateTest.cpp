// The window as the shell's lower files see it: the main window hands itself
// over as the input window, so the camera and the controllers' helpers read
// its keys, buttons and cursor.
#include <gtest/gtest.h>

#include "app/CoreView.h"
#include "app/MainWindow.h"
#include "app/WindowState.h"

namespace {

TEST(WindowStateTest, MainWindowIsTheInputWindow) {
    MainWindow& w = MainWindow::instance();
    EXPECT_EQ(&WindowState::inputWindow(), static_cast<zq::BaseWindow*>(&w));
}

TEST(WindowStateTest, CameraTakesTheMainWindowsWheel) {
    MainWindow& w = MainWindow::instance();
    CoreView::animFrames = -1;
    w.wheel = 1;
    CoreView::onMouse(1);
    EXPECT_EQ(w.wheel, 0) << "the turn is taken from the main window";
    EXPECT_TRUE(CoreView::isCameraAnimating()) << "the wheel zooms the view";
    CoreView::animFrames = -1;
}

}  // namespace
