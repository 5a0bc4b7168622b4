/*
 * Covers a window with a bare X window of the same place and size, then destroys it so that the
 * server asks for a repaint.
 */
#include "support/WindowCover.h"

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

// GLFW's X11 access (glfw3native.h would also want the XRandR headers).
extern "C" Display* glfwGetX11Display(void);

namespace support {

bool WindowCover::coverAndUncover(GLFWwindow* window, unsigned long colour) {
    Display* d = glfwGetX11Display();
    if (!d || !window) return false;
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    XSetWindowAttributes a;
    a.override_redirect = True;  // no window manager places or frames it
    a.background_pixel = colour;
    const Window cover = XCreateWindow(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, cover);
    // Waits until the server has processed the mapping, so the pause that follows starts with the
    // cover in place.
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XDestroyWindow(d, cover);
    // The destruction must be processed before the poll, or its Expose event might not have
    // arrived yet.
    XSync(d, False);
    glfwPollEvents();
    return true;
}

}  // namespace support
