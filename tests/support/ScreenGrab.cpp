/*
 * Copies a window's pixels from the X server into a packed RGB buffer and compares or counts them
 * there. The queries read only that copy, so a change on screen is seen only after another take().
 */
#include "support/ScreenGrab.h"

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>

// GLFW's X11 access (glfw3native.h would also want the XRandR headers).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace support {

namespace {

// The byte of a channel of a pixel, from the visual's channel mask.
unsigned char channel(unsigned long pixel, unsigned long mask) {
    // Without this, the shift would be the full width of the type and bits would be 0 in the
    // division.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long bits = mask >> shift;
    // Scales to 0..255: mask 0xF800 gives shift 11 and bits 31, so a field of 16 becomes 131.
    return (unsigned char)(((pixel & mask) >> shift) * 255 / bits);
}

}  // namespace

bool ScreenGrab::take(GLFWwindow* window) {
    Display* d = glfwGetX11Display();
    if (!d || !window) return false;
    // Waits until the server has handled the requests sent so far.
    XSync(d, False);
    const Window w = glfwGetX11Window(window);
    XWindowAttributes attributes;
    // XGetImage on a window that is not viewable raises an X error instead of just returning null.
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable) return false;
    XImage* image = XGetImage(d, w, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    // Members change only from here on, so a failed take() keeps the previous grab.
    width = attributes.width;
    height = attributes.height;
    rgb.assign(size_t(width) * size_t(height) * 3, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            unsigned char* out = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            out[0] = channel(p, image->red_mask);
            out[1] = channel(p, image->green_mask);
            out[2] = channel(p, image->blue_mask);
        }
    XDestroyImage(image);
    return true;
}

std::array<unsigned char, 3> ScreenGrab::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0};
    const unsigned char* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return {p[0], p[1], p[2]};
}

long ScreenGrab::differing(const ScreenGrab& other) const {
    if (width != other.width || height != other.height) return long(width) * height;
    long n = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) n += !std::equal(&rgb[i], &rgb[i] + 3, &other.rgb[i]);
    return n;
}

long ScreenGrab::count(int x, int y, int w, int h, std::array<unsigned char, 3> colour) const {
    long n = 0;
    // at() gives black outside the window, so such pixels count when colour is black.
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) n += at(col, row) == colour;
    return n;
}

}  // namespace support
