// WindowState.h - what the shell's lower files need of the editor window:
// where its side panel and 3-D view lie, its input state, and the project
// path that its title shows.
//
// The camera and the controllers' helpers read these here rather than through
// the main window, which stands above them: the window hands itself over as
// the input window when it is made (MainWindow derives from WindowState, so
// these are also its own statics). Before that, inputWindow() is a window
// that never opened and holds no input.
#pragma once

#include <array>
#include <string>

#include "app/BaseWindow.h"

// The current project path; empty when there is none. It names a file only
// once the document was loaded from it or saved to it.
extern std::string filePath;

// The project file named on the command line, which the unit controller's
// init opens; empty when there is none.
extern std::string startupPath;

// "ZEVRA 0.10.5 [name]" with the current project's file name, or "ZEVRA 0.10.5".
std::string makeWindowTitle();

class WindowState {
public:
    // filePath = path when its last "."-token is "zvr", else empty; then the
    // title of the current context's window follows.
    static void setFilePath(const std::string& path);
    // startupPath = the command line when its last "."-token is "zvr", else
    // empty; filePath and the title are left alone.
    static void setStartupPath(const std::string& commandLine);

    // Rectangles (x, y, width, height) in window coordinates; without a
    // size, of the window whose GL context is current.
    static std::array<int, 4> getPanelRect();
    static std::array<int, 4> getViewRect();
    static std::array<int, 4> panelRectFor(int W, int H);
    static std::array<int, 4> viewRectFor(int W, int H);
    // The pointer in view pixels, from the view rectangle's top-left corner.
    static std::array<float, 2> getViewCursor();
    // The input window's recorded cursor (where the last pointer event put
    // it, so where a button event that follows it was made) in view pixels.
    static std::array<float, 2> eventViewCursor();
    // Whether the input window's recorded cursor lies inside the view
    // rectangle (edges inclusive).
    static bool cursorInView();

    // The window whose input state (keys, buttons, cursor, drag, wheel) the
    // tools, the camera and the controllers read.
    static zq::BaseWindow& inputWindow();

protected:
    static void handInputWindow(zq::BaseWindow& window);
};
