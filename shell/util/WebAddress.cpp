#include "shell/util/WebAddress.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"

namespace shell_text {

namespace {

// ASCII white space and the line and paragraph separators (U+2028, U+2029), U+0085 and
// the no-break and ideographic spaces.
size_t whiteAt(std::string_view t, size_t i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    auto is = [&](std::string_view seq) { return t.substr(i, seq.size()) == seq; };
    for (std::string_view seq : {"\xC2\x85", "\xC2\xA0"})
        if (is(seq)) return 2;
    for (std::string_view seq : {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xE3\x80\x80"})
        if (is(seq)) return 3;
    return 0;
}

// The length of the white character that ends at `end` (exclusive), 0 for none.
size_t whiteBefore(std::string_view t, size_t end) {
    for (size_t n : {size_t(1), size_t(2), size_t(3)})
        if (end >= n && whiteAt(t, end - n) == n) return n;
    return 0;
}

}  // namespace

std::string trimmed(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e) {
        size_t n = whiteAt(text, b);
        if (!n) break;
        b += n;
    }
    while (e > b) {
        size_t n = whiteBefore(text, e);
        if (!n) break;
        e -= n;
    }
    return std::string(text.substr(b, e - b));
}

std::string webAddress(const std::optional<std::string>& text) {
    if (kit::isMissing(text)) return {};
    std::string address = trimmed(*text);
    return kit::isWebAddress(address) ? address : std::string();
}

}  // namespace shell_text
