/*
 * Reads a window's pixels back from the X server over a connection of its own, opened and closed
 * within the one call. A failure comes back as text in the result, whose size and pixels then keep
 * their empty defaults.
 */
#include "tests/journeys/XServerPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace journeys {

XPixels readXWindow(unsigned long window) {
    XPixels out;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        out.error = "cannot open the display";
        return out;
    }
    XWindowAttributes attributes;
    // Id 0 is refused by the short circuit, before any request about it.
    if (!window || !XGetWindowAttributes(display, window, &attributes)) {
        out.error = "no such window";
    } else if (attributes.map_state != IsViewable) {
        out.error = "the window is not mapped";
    } else if (XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                                         unsigned(attributes.height), AllPlanes, ZPixmap)) {
        out.width = attributes.width;
        out.height = attributes.height;
        out.rgb.resize(size_t(out.width) * size_t(out.height));
        // The mask keeps the low 24 bits, clearing the top byte.
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.rgb[size_t(y) * size_t(out.width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xffffffu;
        XDestroyImage(image);
    } else {
        out.error = "XGetImage failed";
    }
    XCloseDisplay(display);
    return out;
}

}  // namespace journeys
