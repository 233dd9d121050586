/*
 * Turns hex text into colours; both public functions share one parser and differ in how they treat
 * bad text and alpha.
 */
#include "platform/ui/Color.h"

#include <cstdint>

namespace kit {

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Trims blanks and one prefix, then stores the digit count in *digits, even when parsing fails, so
// hex() can tell whether the text carried its own alpha.
std::optional<Color> parse(std::string_view text, size_t* digits) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    size_t n = text.size();
    *digits = n;
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
    uint8_t v[8];
    for (size_t i = 0; i < n; ++i) {
        int d = hexDigit(text[i]);
        if (d < 0) return std::nullopt;
        v[i] = static_cast<uint8_t>(d);
    }
    // Alpha starts at 255, so forms without alpha digits come out opaque.
    double c[4] = {0, 0, 0, 255};
    if (n <= 4) {
        // Multiplying by 17 doubles the digit: "f80" gives 255, 136, 0, the same as "ff8800".
        for (size_t i = 0; i < n; ++i) c[i] = v[i] * 17;
    } else {
        for (size_t i = 0; i < n / 2; ++i) c[i] = v[2 * i] * 16 + v[2 * i + 1];
    }
    return Color::rgb(c[0], c[1], c[2], c[3] / 255.0);
}

}  // namespace

std::optional<Color> Color::parseHex(std::string_view text) {
    size_t digits = 0;
    return parse(text, &digits);
}

Color Color::hex(std::string_view text, double alpha) {
    size_t digits = 0;
    auto c = parse(text, &digits);
    if (!c) return clear();
    if (digits == 3 || digits == 6) c->a = alpha;
    return *c;
}

}  // namespace kit
