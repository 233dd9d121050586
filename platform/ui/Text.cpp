#include "platform/ui/Text.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kit {

// ---- UTF-16 helpers ---------------------------------------------------------------

namespace text {

char32_t decode(std::string_view s, size_t& pos) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    int extra = (c >= 0xF0 && c < 0xF5) ? 3 : (c >= 0xE0 && c < 0xF0) ? 2 : (c >= 0xC2 && c < 0xE0) ? 1 : -1;
    if (extra < 0 || pos + static_cast<size_t>(extra) >= s.size()) {
        ++pos;
        return 0xFFFD;
    }
    char32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        unsigned char cc = static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
        if ((cc & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    pos += static_cast<size_t>(extra) + 1;
    return cp;
}

size_t utf16Length(std::string_view s) {
    size_t n = 0;
    for (size_t pos = 0; pos < s.size();) n += decode(s, pos) > 0xFFFF ? 2 : 1;
    return n;
}

size_t utf8Offset(std::string_view s, size_t index) {
    size_t units = 0, pos = 0;
    while (pos < s.size() && units < index) units += decode(s, pos) > 0xFFFF ? 2 : 1;
    return pos;
}

size_t codePointCount(std::string_view s) {
    size_t n = 0;
    for (size_t pos = 0; pos < s.size(); ++n) decode(s, pos);
    return n;
}

std::optional<std::string> replace(std::string_view s, TextRange range, std::string_view with) {
    size_t len = utf16Length(s);
    if (range.location > len || range.length > len - range.location) return std::nullopt;
    size_t b = utf8Offset(s, range.location), e = utf8Offset(s, range.end());
    std::string out;
    out.reserve(s.size() - (e - b) + with.size());
    out.append(s.substr(0, b)).append(with).append(s.substr(e));
    return out;
}

std::string substr(std::string_view s, TextRange range) {
    size_t b = utf8Offset(s, range.location), e = utf8Offset(s, range.end());
    return std::string(s.substr(b, e - b));
}

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace text

// ---- attributed text ---------------------------------------------------------------

AttributedString::AttributedString(std::string t, TextAttributes attributes) : text_(std::move(t)) {
    size_t len = text::utf16Length(text_);
    if (len > 0) runs_.push_back({{0, len}, std::move(attributes)});
}

void AttributedString::addAttributes(TextRange range, const TextAttributes& a) {
    size_t len = length();
    if (range.location >= len) return;
    range.length = std::min(range.length, len - range.location);
    if (range.length == 0) return;
    runs_.push_back({range, a});
}

void AttributedString::append(const AttributedString& other) {
    size_t base = length();
    text_ += other.text_;
    for (auto r : other.runs_) {
        r.range.location += base;
        runs_.push_back(r);
    }
}

std::vector<AttributedString::Span> AttributedString::spans(const Font& baseFont, const Color& baseColor) const {
    std::vector<Span> out;
    if (text_.empty()) return out;
    // Boundaries in UTF-16 units.
    std::vector<size_t> cuts{0, length()};
    for (auto& r : runs_) {
        cuts.push_back(r.range.location);
        cuts.push_back(r.range.end());
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        size_t a = cuts[i], b = cuts[i + 1];
        if (a >= b) continue;
        Span sp;
        sp.begin = text::utf8Offset(text_, a);
        sp.end = text::utf8Offset(text_, b);
        sp.font = baseFont;
        sp.color = baseColor;
        sp.underlineColor = baseColor;
        bool underlineColorSet = false;
        for (auto& r : runs_) {
            if (r.range.location > a || r.range.end() < b) continue;
            const auto& at = r.attributes;
            if (at.font) sp.font = *at.font;
            if (at.color) sp.color = *at.color;
            if (at.backgroundColor) sp.backgroundColor = at.backgroundColor;
            if (at.underline) sp.underline = true;
            if (at.underlineColor) {
                sp.underlineColor = *at.underlineColor;
                underlineColorSet = true;
            }
            if (at.link) sp.link = at.link;
        }
        if (!underlineColorSet) sp.underlineColor = sp.color;
        if (sp.begin < sp.end) out.push_back(std::move(sp));
    }
    return out;
}

// ---- measurement -------------------------------------------------------------------

namespace {

// The built-in estimate: wide characters one em, spaces 0.3 em, others 0.55 em (5 %
// more in bold); lines 1.2 em high.
class EstimatingMeasurer : public TextMeasurer {
public:
    double lineHeight(const Font& f) override { return std::ceil(f.size * 1.2); }

    static double advance(char32_t c, const Font& f) {
        double em = f.size * (f.bold ? 1.05 : 1.0);
        if (text::isWide(c)) return em;
        if (c == ' ') return em * 0.3;
        return em * 0.55;
    }

    Size measure(const AttributedString& str, const Font& base, const TextLayoutOptions& opt) override {
        const std::string& s = str.text();
        if (s.empty()) return {0, 0};
        auto spans = str.spans(base, Color::black());
        auto fontAt = [&](size_t byte) -> const Font& {
            for (auto& sp : spans)
                if (byte >= sp.begin && byte < sp.end) return sp.font;
            return base;
        };
        struct Line {
            double width = 0;
            double height = 0;
        };
        std::vector<Line> lines;
        double spacing = opt.lineSpacing > 0 ? opt.lineSpacing : str.lineSpacing;
        double maxW = opt.maxWidth > 0 ? opt.maxWidth : 0;
        Line cur;
        double wordWidth = 0, wordMaxH = 0;  // pending Latin word
        auto flushWord = [&]() {
            if (wordWidth <= 0) return;
            if (maxW > 0 && cur.width > 0 && cur.width + wordWidth > maxW) {
                lines.push_back(cur);
                cur = {};
            }
            cur.width += wordWidth;
            cur.height = std::max(cur.height, wordMaxH);
            wordWidth = wordMaxH = 0;
        };
        auto place = [&](double w, double h) {
            if (maxW > 0 && cur.width > 0 && cur.width + w > maxW) {
                lines.push_back(cur);
                cur = {};
            }
            cur.width += w;
            cur.height = std::max(cur.height, h);
        };
        bool wordWrap = opt.lineBreakMode == LineBreakMode::WordWrap;
        for (size_t pos = 0; pos < s.size();) {
            size_t at = pos;
            char32_t c = text::decode(s, pos);
            const Font& f = fontAt(at);
            double h = lineHeight(f);
            if (c == '\n') {
                flushWord();
                if (cur.height == 0) cur.height = h;
                lines.push_back(cur);
                cur = {};
                cur.height = 0;
                continue;
            }
            double w = advance(c, f);
            bool latinWordChar = wordWrap && !text::isWide(c) && c != ' ';
            if (latinWordChar) {
                if (maxW > 0 && wordWidth + w > maxW && wordWidth > 0) {
                    // A word longer than the line is broken where it overflows.
                    flushWord();
                }
                wordWidth += w;
                wordMaxH = std::max(wordMaxH, h);
                continue;
            }
            flushWord();
            place(w, h);
        }
        flushWord();
        if (cur.width > 0 || cur.height > 0 || lines.empty()) {
            if (cur.height == 0) cur.height = lineHeight(base);
            lines.push_back(cur);
        }
        if (opt.maxLines > 0 && lines.size() > static_cast<size_t>(opt.maxLines)) lines.resize(opt.maxLines);
        double w = 0, h = 0;
        for (auto& l : lines) {
            w = std::max(w, l.width);
            h += l.height;
        }
        h += spacing * static_cast<double>(lines.size() - 1);
        if (maxW > 0) w = std::min(w, maxW);
        return {w, h};
    }
};

std::mutex g_measurerMutex;
std::shared_ptr<TextMeasurer>& measurerSlot() {
    static std::shared_ptr<TextMeasurer> slot = std::make_shared<EstimatingMeasurer>();
    return slot;
}

}  // namespace

std::shared_ptr<TextMeasurer> estimatingTextMeasurer() { return std::make_shared<EstimatingMeasurer>(); }

TextMeasurer& textMeasurer() {
    std::lock_guard<std::mutex> lock(g_measurerMutex);
    return *measurerSlot();
}

void setTextMeasurer(std::shared_ptr<TextMeasurer> m) {
    std::lock_guard<std::mutex> lock(g_measurerMutex);
    // References handed out by textMeasurer() stay valid: replaced measurers are kept.
    static std::vector<std::shared_ptr<TextMeasurer>> retired;
    retired.push_back(measurerSlot());
    measurerSlot() = m ? std::move(m) : std::make_shared<EstimatingMeasurer>();
}

Size measureText(std::string_view t, const Font& font, double maxWidth, int maxLines, double lineSpacing) {
    TextLayoutOptions opt;
    opt.maxWidth = maxWidth;
    opt.maxLines = maxLines;
    opt.lineSpacing = lineSpacing;
    Size s = textMeasurer().measure(AttributedString(std::string(t)), font, opt);
    return {std::ceil(s.width), std::ceil(s.height)};
}

}  // namespace kit
