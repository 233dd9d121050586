/*
 * Maps UTF-16 indices onto UTF-8 text, finds character and word boundaries with ICU, resolves
 * attribute runs into spans, and measures text. The length and offset helpers all walk the bytes
 * through decode(), while the boundary functions convert the text to UTF-16 and point a per-thread
 * iterator at it. The default caret, hit-test and ink methods of TextMeasurer rest on its
 * measure() and lineHeight(), so a measurer that supplies those two gets the others for hard
 * lines. The measurer in use belongs to the application context and is swapped under a mutex.
 */
#include "platform/ui/Text.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/IcuLibrary.h"

namespace kit {

// ---- UTF-16 helpers ---------------------------------------------------------------

namespace text {

// The caller must pass `pos` below the size, since the first byte is read unchecked. Each call
// moves `pos` forward by at least one byte, which is what ends the loops built on it.
char32_t decode(std::string_view s, size_t& pos) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    // Number of continuation bytes the lead byte announces. Stray continuation bytes, 0xC0, 0xC1
    // and anything from 0xF5 up give -1 and are consumed as one bad byte.
    int extra = (c >= 0xF0 && c < 0xF5) ? 3 : (c >= 0xE0 && c < 0xF0) ? 2 : (c >= 0xC2 && c < 0xE0) ? 1 : -1;
    if (extra < 0 || pos + static_cast<size_t>(extra) >= s.size()) {
        ++pos;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte: five, four or three of them for 1, 2 or 3
    // continuation bytes. For C3 A9 this leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    char32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        unsigned char cc = static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
        if ((cc & 0xC0) != 0x80) {
            // Skips the lead byte alone, so that the byte that broke the sequence is decoded
            // afresh and an ASCII character there is not lost.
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

// Counts units until `index` is reached. Index 1 in a text that starts with an emoji decodes the
// whole emoji and returns byte 4.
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
    // Compares by subtraction because location + length could wrap around for a huge length; the
    // first test keeps len - location from going below zero.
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

// The last two ranges lie above U+FFFF, so this needs decoded code points, not UTF-16 units.
// Half-width forms from U+FF61 are outside the ranges and count as narrow.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// ---- boundaries ----------------------------------------------------------------------

namespace {

using BreakIterator = std::unique_ptr<UBreakIterator, decltype(IcuCalls::ubrk_close)>;

// One character and one word iterator per thread (they are costly to make).
UBreakIterator* breaker(const IcuCalls& icu, bool words) {
    thread_local BreakIterator chars{nullptr, nullptr}, wordIt{nullptr, nullptr};
    auto& slot = words ? wordIt : chars;
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        // The root locale ("") for characters, Chinese dictionary words.
        BreakIterator made(icu.ubrk_open(words ? UBRK_WORD : UBRK_CHARACTER, words ? "zh" : "", nullptr, 0, &status),
                           icu.ubrk_close);
        // A failed open leaves the slot null, so callers fall back to code points and the next
        // call tries again.
        if (U_SUCCESS(status)) slot = std::move(made);
    }
    return slot.get();
}

// The text in UTF-16 with an iterator over it (the iterator refers to `units`); none where
// ICU cannot be loaded or made one.
struct Breaks {
    // The members are initialised in this order: `it` needs `icu`, and `length` needs `units`.
    const IcuCalls* icu;
    std::u16string units;
    // Borrowed from the thread's cache, so another Breaks of the same kind on this thread points
    // it at other text. Use it only while this object is the latest of its kind and still alive.
    UBreakIterator* it;
    int32_t length;
    Breaks(std::string_view utf8, bool words)
        : icu(icuCalls(IcuLibrary::uc)),
          units(utf16FromUtf8(utf8)),
          it(icu ? breaker(*icu, words) : nullptr),
          length(static_cast<int32_t>(units.size())) {
        if (it) {
            UErrorCode status = U_ZERO_ERROR;
            icu->ubrk_setText(it, units.data(), length, &status);
        }
    }
    // Compares as size_t before narrowing, so an index too large for int32_t becomes the length
    // instead of a negative number.
    int32_t clamp(size_t index) const { return static_cast<int32_t>(std::min(index, static_cast<size_t>(length))); }
    // Code-point steps where there is no iterator.
    int32_t stepBack(int32_t i) const {
        if (i > 0) U16_BACK_1(units.data(), 0, i);
        return i;
    }
    int32_t stepForward(int32_t i) const {
        if (i < length) U16_FWD_1(units.data(), i, length);
        return i;
    }
    int32_t codePointStart(int32_t i) const {
        // The macro reads the unit at i, hence the guard for the end of the text. It moves i back
        // by one when i stands between the two halves of a surrogate pair.
        if (i < length) U16_SET_CP_START(units.data(), 0, i);
        return i;
    }
};

struct WordSegment {
    size_t start, end;
    bool word;
};

// Cuts the text into adjoining segments, those between words included. "hi, yo" gives 0-2 as a
// word, 2-3 and 3-4 as non-words and 4-6 as a word. Without an iterator the whole text counts as
// one word.
std::vector<WordSegment> wordSegments(std::string_view utf8) {
    std::vector<WordSegment> out;
    Breaks b(utf8, true);
    if (!b.it) {
        if (b.length > 0) out.push_back({0, size_t(b.length), true});
        return out;
    }
    int32_t start = b.icu->ubrk_first(b.it);
    // The rule status belongs to the boundary last returned, so it describes the segment that ends
    // there and must be read before the next step.
    for (int32_t end = b.icu->ubrk_next(b.it); end != UBRK_DONE; start = end, end = b.icu->ubrk_next(b.it))
        out.push_back({size_t(start), size_t(end), b.icu->ubrk_getRuleStatus(b.it) != UBRK_WORD_NONE});
    return out;
}

}  // namespace

size_t previousCharacter(std::string_view utf8, size_t index) {
    Breaks b(utf8, false);
    int32_t i = b.clamp(index);
    if (i == 0) return 0;
    if (!b.it) return size_t(b.stepBack(i));
    // From inside a character, going back means going to its own start. The nested call points the
    // shared iterator at its own copy of the text, so `b` must not be used after it.
    if (!b.icu->ubrk_isBoundary(b.it, i)) return characterBoundaryAtOrBefore(utf8, index);
    int32_t p = b.icu->ubrk_preceding(b.it, i);
    return p == UBRK_DONE ? 0 : size_t(p);
}

size_t nextCharacter(std::string_view utf8, size_t index) {
    Breaks b(utf8, false);
    int32_t i = b.clamp(index);
    if (i >= b.length) return size_t(b.length);
    if (!b.it) return size_t(b.stepForward(i));
    // Gives the first boundary strictly after i, so an index inside a character leads to that
    // character's end.
    int32_t n = b.icu->ubrk_following(b.it, i);
    return n == UBRK_DONE ? size_t(b.length) : size_t(n);
}

size_t characterBoundaryAtOrBefore(std::string_view utf8, size_t index) {
    Breaks b(utf8, false);
    int32_t i = b.clamp(index);
    if (i == 0 || i == b.length) return size_t(i);
    if (!b.it) return size_t(b.codePointStart(i));
    if (b.icu->ubrk_isBoundary(b.it, i)) return size_t(i);
    // (preceding() from inside a surrogate pair would skip the character it is in.)
    b.icu->ubrk_following(b.it, i);
    // The iterator now stands at the end of the character that holds i, so one step back reaches
    // its start.
    int32_t p = b.icu->ubrk_previous(b.it);
    return p == UBRK_DONE ? 0 : size_t(p);
}

// Searches from the end for a word that starts before the index. In "hi, yo" index 5 gives 4, the
// start of the word it is in, and index 4 gives 0.
size_t previousWordStart(std::string_view utf8, size_t index) {
    auto segs = wordSegments(utf8);
    for (auto it = segs.rbegin(); it != segs.rend(); ++it)
        if (it->word && it->start < index) return it->start;
    return 0;
}

size_t nextWordEnd(std::string_view utf8, size_t index) {
    auto segs = wordSegments(utf8);
    for (auto& s : segs)
        if (s.word && s.end > index) return s.end;
    // No word ends after the index, so the caret goes to the end of the text, past trailing spaces
    // or punctuation.
    return segs.empty() ? 0 : segs.back().end;
}

TextRange wordAt(std::string_view utf8, size_t index) {
    auto segs = wordSegments(utf8);
    const WordSegment* before = nullptr;
    for (auto& s : segs) {
        if (s.start <= index && index < s.end && s.word) return {s.start, s.end - s.start};
        // Remembered rather than returned, because the next segment may be a word that starts at
        // this index, and that one wins.
        if (s.end == index && s.word) before = &s;
    }
    if (before) return {before->start, before->end - before->start};
    return {std::min(index, utf16Length(utf8)), 0};
}

std::string prefixUtf16(std::string_view utf8, size_t maxUnits) {
    if (utf16Length(utf8) <= maxUnits) return std::string(utf8);
    // A character that straddles the limit is dropped whole: "a" followed by an emoji is 3 units
    // long, and a limit of 2 keeps just "a".
    return substr(utf8, {0, characterBoundaryAtOrBefore(utf8, maxUnits)});
}

}  // namespace text

// ---- attributed text ---------------------------------------------------------------

AttributedString::AttributedString(std::string t, TextAttributes attributes) : text_(std::move(t)) {
    size_t len = text::utf16Length(text_);
    // Empty text gets no run, so the attributes passed with it are dropped.
    if (len > 0) runs_.push_back({{0, len}, std::move(attributes)});
}

void AttributedString::addAttributes(TextRange range, const TextAttributes& a) {
    size_t len = length();
    if (range.location >= len) return;
    // Clamping here keeps runs inside the text, which spans() relies on for its cuts. For a text
    // of 5 units, {3, 10} becomes {3, 2}.
    range.length = std::min(range.length, len - range.location);
    if (range.length == 0) return;
    runs_.push_back({range, a});
}

// Shifts the other string's runs by the old length, which must be taken before the text grows. The
// other string's line spacing, alignment and break mode are not taken over.
void AttributedString::append(const AttributedString& other) {
    size_t base = length();
    text_ += other.text_;
    for (auto r : other.runs_) {
        r.range.location += base;
        runs_.push_back(r);
    }
}

// Cuts the text at both ends of each run, so that a run covers a piece wholly or not at all. A run
// over 0-5 and another over 1-3 give the cuts 0, 1, 3 and 5, hence three spans.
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
        // Runs are applied in the order they were added, so later values replace earlier ones.
        // Underline is the exception: a later run can switch it on but not off.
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
        // Without a colour of its own the underline takes the final text colour, which is known
        // only after the last run.
        if (!underlineColorSet) sp.underlineColor = sp.color;
        // A cut inside a surrogate pair rounds up to the same byte as the cut after it, which
        // leaves an empty piece to drop.
        if (sp.begin < sp.end) out.push_back(std::move(sp));
    }
    return out;
}

// ---- measurement -------------------------------------------------------------------

namespace {

// The hard line of `text` that holds byte `byte`: its first byte, its end and its number.
struct HardLine {
    size_t begin = 0, end = 0;
    int number = 0;
};

HardLine hardLineAt(const std::string& s, size_t byte) {
    HardLine line;
    for (size_t pos = 0; pos < byte && pos < s.size(); ++pos) {
        if (s[pos] == '\n') {
            line.begin = pos + 1;
            ++line.number;
        }
    }
    line.end = s.find('\n', line.begin);
    if (line.end == std::string::npos) line.end = s.size();
    return line;
}

double lineOffset(TextMeasurer& m, const std::string& line, const Font& font, const Rect& rect,
                  const TextLayoutOptions& o) {
    // As the renderer aligns: lines within the wrapping width, unwrapped text within the
    // rectangle; a single clipped line is not aligned.
    bool oneLineClip = o.maxLines == 1 && o.lineBreakMode == LineBreakMode::Clip;
    double avail = o.maxWidth > 0 ? (oneLineClip ? 0 : o.maxWidth) : rect.width();
    if (avail <= 0 || (o.alignment != TextAlignment::Center && o.alignment != TextAlignment::Right)) return 0;
    double free = avail - m.measure(AttributedString(line), font, {}).width;
    return o.alignment == TextAlignment::Center ? free / 2 : free;
}

}  // namespace

Rect TextMeasurer::caretRect(const AttributedString& text, const Font& font, const Rect& rect,
                             const TextLayoutOptions& o, size_t index) {
    const std::string& s = text.text();
    double lh = lineHeight(font);
    // Spacing in the options takes precedence over the string's own; zero there means the string
    // decides. The other methods that use spacing follow the same rule.
    double spacing = o.lineSpacing > 0 ? o.lineSpacing : text.lineSpacing;
    size_t byte = text::utf8Offset(s, index);
    HardLine line = hardLineAt(s, byte);
    std::string whole = s.substr(line.begin, line.end - line.begin);
    std::string before = s.substr(line.begin, byte - line.begin);
    double x = lineOffset(*this, whole, font, rect, o) + (before.empty() ? 0 : measure(AttributedString(before), font, {}).width);
    return {rect.x() + x, rect.y() + line.number * (lh + spacing), 0, lh};
}

Rect TextMeasurer::inkRect(const AttributedString& text, const Font& font, const Rect& rect,
                           const TextLayoutOptions& o) {
    Size s = measure(text, font, o);
    if (s.isEmpty()) return {};
    bool oneLineClip = o.maxLines == 1 && o.lineBreakMode == LineBreakMode::Clip;
    double avail = o.maxWidth > 0 && !oneLineClip ? o.maxWidth : rect.width();
    double x = rect.x();
    if (avail > 0 && o.alignment == TextAlignment::Center) x += (avail - s.width) / 2;
    else if (avail > 0 && o.alignment == TextAlignment::Right) x += avail - s.width;
    // Glyphs leave some of the line's height free above and below.
    double margin = std::max(0.0, (lineHeight(font) - font.size) / 2);
    Rect ink{x, rect.y() + margin, s.width, std::max(0.0, s.height - 2 * margin)};
    return oneLineClip && rect.width() > 0 ? ink.intersection({rect.x(), ink.y(), rect.width(), ink.height()}) : ink;
}

size_t TextMeasurer::indexAtPoint(const AttributedString& text, const Font& font, const Rect& rect,
                                  const TextLayoutOptions& o, Point p) {
    const std::string& s = text.text();
    double lh = lineHeight(font);
    double spacing = o.lineSpacing > 0 ? o.lineSpacing : text.lineSpacing;
    int wanted = std::max(0, int(std::floor((p.y - rect.y()) / std::max(1.0, lh + spacing))));
    // The wanted hard line (the last one when the point is below the text).
    size_t begin = 0;
    for (int n = 0; n < wanted; ++n) {
        size_t nl = s.find('\n', begin);
        if (nl == std::string::npos) break;
        begin = nl + 1;
    }
    size_t end = s.find('\n', begin);
    if (end == std::string::npos) end = s.size();
    std::string line = s.substr(begin, end - begin);
    // Stops are counted from the start of this line, so the UTF-16 length of everything before it
    // is added back to the result.
    size_t base = text::utf16Length(std::string_view(s).substr(0, begin));
    double x = p.x - rect.x() - lineOffset(*this, line, font, rect, o);
    // Caret stops of the line and their offsets (increasing), searched by halves.
    std::vector<size_t> stops{0};
    size_t len = text::utf16Length(line);
    while (stops.back() < len) stops.push_back(text::nextCharacter(line, stops.back()));
    auto offset = [&](size_t i) {
        return stops[i] == 0 ? 0.0 : measure(AttributedString(text::substr(line, {0, stops[i]})), font, {}).width;
    };
    // Finds the first stop at or right of x, or the last stop when x is beyond the line. Halving
    // keeps the number of measure() calls low, as each offset measures a whole beginning of the
    // line.
    size_t lo = 0, hi = stops.size() - 1;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (offset(mid) < x) lo = mid + 1;
        else hi = mid;
    }
    // Takes the left neighbour when it is nearer. With stops at 0, 5.5 and 11 and x = 7 the search
    // ends at 11, but 1.5 is less than 4, so 5.5 wins; a tie stays on the right.
    if (lo > 0 && x - offset(lo - 1) < offset(lo) - x) --lo;
    return base + stops[lo];
}

std::vector<size_t> TextMeasurer::lineStarts(const AttributedString& text, const Font&, const TextLayoutOptions&) {
    std::vector<size_t> starts{0};
    const std::string& s = text.text();
    // A newline at the very end starts no further line, which agrees with the estimate's
    // measure(): "ab\ncd\n" gives 0 and 3.
    for (size_t nl = s.find('\n'); nl != std::string::npos && nl + 1 < s.size(); nl = s.find('\n', nl + 1))
        starts.push_back(nl + 1);
    return starts;
}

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

    // Fills lines greedily. Narrow letters collect in a pending word that moves to the next line
    // as a whole, while wide characters and spaces are placed one by one. At size 10 and width 30,
    // "aaa bbb" puts 16.5 + 3 on the first line and wraps the second word, giving 19.5 by 24.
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
            // An empty line accepts a word of any width; otherwise an overlong one would leave
            // blank lines before it.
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
                // A blank line has no glyph to give it a height, so it takes that of the newline's
                // font.
                if (cur.height == 0) cur.height = h;
                lines.push_back(cur);
                cur = {};
                cur.height = 0;
                continue;
            }
            double w = advance(c, f);
            // In the other break modes no word is collected, and lines may break before any
            // character.
            bool latinWordChar = wordWrap && !text::isWide(c) && c != ' ';
            if (latinWordChar) {
                // At size 10 and width 20 the fourth "a" would reach 22, so 16.5 is flushed. The
                // rest, starting with that letter, cannot fit beside it and goes to the next line.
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
        // Adds the unfinished last line, but none after a final newline. It also ensures at least
        // one line, without which size() - 1 below would wrap around.
        if (cur.width > 0 || cur.height > 0 || lines.empty()) {
            if (cur.height == 0) cur.height = lineHeight(base);
            lines.push_back(cur);
        }
        // Dropped before the totals are taken, so a wide line beyond the limit does not affect the
        // width.
        if (opt.maxLines > 0 && lines.size() > static_cast<size_t>(opt.maxLines)) lines.resize(opt.maxLines);
        double w = 0, h = 0;
        for (auto& l : lines) {
            w = std::max(w, l.width);
            h += l.height;
        }
        h += spacing * static_cast<double>(lines.size() - 1);
        // A single character wider than the limit still gets a line of its own, so the reported
        // width is capped here.
        if (maxW > 0) w = std::min(w, maxW);
        return {w, h};
    }
};

// The measurer of the application context.
struct Measurers {
    std::mutex mutex;
    std::shared_ptr<TextMeasurer> current = std::make_shared<EstimatingMeasurer>();
    // References handed out by textMeasurer() stay valid while the context lasts:
    // replaced measurers are kept.
    std::vector<std::shared_ptr<TextMeasurer>> retired;
};
Measurers& measurers() { return AppContext::current().get<Measurers>(); }

}  // namespace

std::shared_ptr<TextMeasurer> estimatingTextMeasurer() { return std::make_shared<EstimatingMeasurer>(); }

TextMeasurer& textMeasurer() {
    Measurers& m = measurers();
    // The lock covers reading the pointer, not the later calls on the measurer, which may run on
    // several threads at once.
    std::lock_guard<std::mutex> lock(m.mutex);
    return *m.current;
}

void setTextMeasurer(std::shared_ptr<TextMeasurer> measurer) {
    Measurers& m = measurers();
    std::lock_guard<std::mutex> lock(m.mutex);
    // The move leaves `current` null until the next statement; the lock keeps textMeasurer() from
    // dereferencing it in between.
    m.retired.push_back(std::move(m.current));
    m.current = measurer ? std::move(measurer) : std::make_shared<EstimatingMeasurer>();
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
