#pragma once
// What the X server shows of a window, read back with XGetImage: the pixels a person sees,
// whatever the application believes it drew. Kept apart from the journeys: the X headers
// define macros (None, Status, Bool) that clash with the kit's names.

#include <cstdint>
#include <string>
#include <vector>

namespace journeys {

struct XPixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB, row after row
    std::string error;          // why nothing was read
};

// The window's pixels on the display of $DISPLAY.
XPixels readXWindow(unsigned long window);

}  // namespace journeys
