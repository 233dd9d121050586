#pragma once
// UIColor(Extension): colours from hex text.

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Color.h"

class UIColor_Extension {
public:
    // Every "#" removed, then by length: "RGB", "ARGB", "RRGGBB" or "AARRGGBB" (alpha
    // first); any other length gives none.
    static std::optional<kit::Color> colorWithHexString(std::string_view text);
    // One component (0 to 1) from the characters at (start, length); a single digit
    // is doubled ("F" reads as "FF"). A component number above 3 gives 0.
    static double colorComponentFrom(std::string_view text, size_t start, size_t length, int Case);
    // "[%d,%d,%d,%f]" of red, green and blue times 255 (truncated) and alpha; the
    // empty text without a colour.
    static std::string stringWithColor(const std::optional<kit::Color>& color);
};
