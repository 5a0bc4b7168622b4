/*
 * Holds the project path, the startup path and the input window as shared state, and works out the
 * title and layout from them. Rectangles are recomputed from the current context's window size on
 * each request, so a resize needs no notice here. Pointer positions become view coordinates by
 * subtracting the view rectangle's corner.
 */
#include "app/WindowState.h"

#include <GLFW/glfw3.h>

#include <algorithm>

#include "zq/Token.h"

std::string filePath;
std::string startupPath;

namespace {

// The window handed over as the input window, and the one that stands in
// for it until then.
struct InputWindows {
    zq::BaseWindow* handed = nullptr;
    zq::BaseWindow unopened;
};

InputWindows& inputWindows() {
    // Built on the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static InputWindows windows;
    return windows;
}

// The last token of `text` split at any of `delims`, or empty when there is none.
std::string lastToken(const std::string& text, const char* delims) {
    // Room for the longest possible token, the whole text, and its terminator.
    std::string buf(text.size() + 1, '\0');
    const char* t = zq::getToken(buf.data(), text.c_str(), -1, delims);
    return t ? std::string(t) : std::string();
}

// The path when its last "."-token is the project extension, else empty.
std::string projectPathOrEmpty(const std::string& path) {
    static const char* acceptedExtensions = "zvr";
    const std::string ext = lastToken(path, ".");
    const std::string accepted = lastToken(acceptedExtensions, " ,\t\n\r");
    // The comparison is case-sensitive: "ship.zvr" passes, "ship.ZVR" gives an empty path.
    return (!ext.empty() && ext == accepted) ? path : std::string();
}

std::array<int, 4> inset(std::array<int, 4> r, int m) {
    // The margin is capped at half of each side, so a small rectangle shrinks to nothing instead
    // of turning inside out: width 5 with m = 4 gives mx = 2 and leaves 1.
    const int mx = std::min(m, r[2] / 2), my = std::min(m, r[3] / 2);
    return {r[0] + mx, r[1] + my, r[2] - 2 * mx, r[3] - 2 * my};
}

void windowSize(int* w, int* h) {
    *w = *h = 0;
    // With no current context both sizes stay 0.
    if (GLFWwindow* win = glfwGetCurrentContext()) glfwGetWindowSize(win, w, h);
}

}  // namespace

std::string makeWindowTitle() {
    if (filePath.empty()) return "ZEVRA 0.10.5";
    // File names are UTF-8 on this platform: no code-page conversion is needed.
    return "ZEVRA 0.10.5 [" + lastToken(filePath, "\\/") + "]";
}

void WindowState::setFilePath(const std::string& path) {
    // Assigned before the title is made, since makeWindowTitle reads the global.
    filePath = projectPathOrEmpty(path);
    if (GLFWwindow* w = glfwGetCurrentContext()) glfwSetWindowTitle(w, makeWindowTitle().c_str());
}

void WindowState::setStartupPath(const std::string& commandLine) { startupPath = projectPathOrEmpty(commandLine); }

std::array<int, 4> WindowState::panelRectFor(int, int H) {
    const int y = std::min(4, H / 2);
    return {4, y, 208, H - 2 * y};
}

// For 1150 x 760 the strip {212, 0, 938, 760} becomes {216, 4, 930, 752}, then {217, 5, 928, 750}.
std::array<int, 4> WindowState::viewRectFor(int W, int H) { return inset(inset({212, 0, W - 212, H}, 4), 1); }

std::array<int, 4> WindowState::getPanelRect() {
    int w, h;
    windowSize(&w, &h);
    return panelRectFor(w, h);
}

std::array<int, 4> WindowState::getViewRect() {
    int w, h;
    windowSize(&w, &h);
    return viewRectFor(w, h);
}

std::array<float, 2> WindowState::getViewCursor() {
    // Asks GLFW for the pointer's position now, whereas eventViewCursor uses the recorded one.
    double x = 0, y = 0;
    if (GLFWwindow* w = glfwGetCurrentContext()) glfwGetCursorPos(w, &x, &y);
    const std::array<int, 4> r = getViewRect();
    return {float(x - r[0]), float(y - r[1])};
}

std::array<float, 2> WindowState::eventViewCursor() {
    const std::array<int, 4> r = getViewRect();
    const float* c = inputWindow().cursor;
    return {c[0] - float(r[0]), c[1] - float(r[1])};
}

bool WindowState::cursorInView() {
    const std::array<int, 4> r = getViewRect();
    const float* c = inputWindow().cursor;
    // The right and bottom bounds are exclusive, so a view of width 928 covers offsets 0 to 927.
    return c[0] >= r[0] && c[1] >= r[1] && c[0] < r[0] + r[2] && c[1] < r[1] + r[3];
}

zq::BaseWindow& WindowState::inputWindow() {
    InputWindows& w = inputWindows();
    return w.handed ? *w.handed : w.unopened;
}

// Only the address is kept, so the window must outlive every later use of inputWindow().
void WindowState::handInputWindow(zq::BaseWindow& window) { inputWindows().handed = &window; }
