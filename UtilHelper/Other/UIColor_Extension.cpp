/*
 * Converts between hex colour text and colour values. colorWithHexString() picks a layout from the
 * number of characters left once "#" is removed, and colorComponentFrom() turns each slice into a
 * fraction from 0 to 1. stringWithColor() writes a different, bracketed form that the parser does
 * not read back.
 */
#include "UtilHelper/Other/UIColor_Extension.h"

#include <cctype>
#include <cstdio>

std::optional<kit::Color> UIColor_Extension::colorWithHexString(std::string_view text) {
    std::string hex;
    for (char c : text)
        if (c != '#') hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    double alpha = 1.0, red, green, blue;
    // Only the length is checked here, not the characters. With 4 or 8 digits alpha comes first,
    // so "80FF0000" is red at 128/255 opacity; with 3 or 6 it stays 1.
    switch (hex.size()) {
        case 3:
            red = colorComponentFrom(hex, 0, 1, 1);
            green = colorComponentFrom(hex, 1, 1, 2);
            blue = colorComponentFrom(hex, 2, 1, 3);
            break;
        case 4:
            alpha = colorComponentFrom(hex, 0, 1, 0);
            red = colorComponentFrom(hex, 1, 1, 1);
            green = colorComponentFrom(hex, 2, 1, 2);
            blue = colorComponentFrom(hex, 3, 1, 3);
            break;
        case 6:
            red = colorComponentFrom(hex, 0, 2, 1);
            green = colorComponentFrom(hex, 2, 2, 2);
            blue = colorComponentFrom(hex, 4, 2, 3);
            break;
        case 8:
            alpha = colorComponentFrom(hex, 0, 2, 0);
            red = colorComponentFrom(hex, 2, 2, 1);
            green = colorComponentFrom(hex, 4, 2, 2);
            blue = colorComponentFrom(hex, 6, 2, 3);
            break;
        default:
            return std::nullopt;
    }
    return kit::Color(red, green, blue, alpha);
}

double UIColor_Extension::colorComponentFrom(std::string_view text, size_t start, size_t length, int Case) {
    // substr() throws when the start lies beyond the text, so that case is answered with 0 first.
    // `Case` is only range-checked and does not affect the value.
    if (Case < 0 || Case > 3 || start >= text.size()) return 0;
    std::string digits(text.substr(start, length));
    // A single digit is doubled so the short form spans the full range: "F" becomes "FF" (255),
    // "8" becomes "88" (136).
    if (digits.size() == 1) digits += digits;
    // Scanned like a hex number: digits up to the first other character.
    unsigned value = 0;
    for (char c : digits) {
        // "7G" yields 7/255 and "G7" yields 0; bad digits are not reported as an error.
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                        ? c - '0'
                                                        : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
    }
    return value / 255.0;
}

std::string UIColor_Extension::stringWithColor(const std::optional<kit::Color>& color) {
    if (!color) return {};
    char text[96];
    // The casts cut off the fraction, so 0.5 is written as 127 (from 127.5). Alpha keeps its 0 to
    // 1 scale with six decimals.
    std::snprintf(text, sizeof text, "[%d,%d,%d,%f]", static_cast<int>(color->r * 255),
                  static_cast<int>(color->g * 255), static_cast<int>(color->b * 255), color->a);
    return text;
}
