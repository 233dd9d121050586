#include <algorithm>
#include <cctype>

#include "UtilHelper/Other/QvUtil.h"
#include "platform/ui/Color.h"

kit::Color QvUtil::colorFromHexString(std::string_view text, double alpha) {
    std::string digits;
    for (char c : text)
        if (c != '#') digits += c;
    // Read like a hex scanner: leading blanks, an optional "0x", then hex digits up to
    // the first other character; too large a number saturates.
    size_t i = 0;
    while (i < digits.size() && std::isspace(static_cast<unsigned char>(digits[i]))) ++i;
    if (i + 1 < digits.size() && digits[i] == '0' && (digits[i + 1] == 'x' || digits[i + 1] == 'X')) i += 2;
    uint64_t value = 0;
    for (; i < digits.size() && std::isxdigit(static_cast<unsigned char>(digits[i])); ++i) {
        char c = digits[i];
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
        value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(d), 0xFFFFFFFFull);
    }
    return kit::Color::rgb(static_cast<double>((value >> 16) & 0xFF), static_cast<double>((value >> 8) & 0xFF),
                           static_cast<double>(value & 0xFF), alpha);
}
