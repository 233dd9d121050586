#pragma once
// Text: attributed strings with UTF-16 ranges (the unit of the platform's ranges, also
// used by text-field delegates), text layout options and text measurement.
//
// Measurement goes through the installed TextMeasurer. The renderer installs one with
// real font metrics (Pango); without it a built-in estimate serves headless runs:
// wide (CJK) characters one em, others about half an em, lines 1.2 em high.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace kit {

// ---- UTF-16 helpers over UTF-8 text -------------------------------------------------

// A range in UTF-16 code units.
struct TextRange {
    size_t location = 0;
    size_t length = 0;
    constexpr size_t end() const { return location + length; }
    friend constexpr bool operator==(const TextRange&, const TextRange&) = default;
};

namespace text {
// Length of UTF-8 text in UTF-16 code units (characters above U+FFFF count two).
size_t utf16Length(std::string_view utf8);
// Byte offset in `utf8` of the UTF-16 index (clamped to the end; an index in the middle
// of a surrogate pair or code point rounds up to the next code point).
size_t utf8Offset(std::string_view utf8, size_t utf16Index);
// Number of code points (user-visible length for most text).
size_t codePointCount(std::string_view utf8);
// Text with the UTF-16 range replaced; nullopt when the range is outside the text.
std::optional<std::string> replace(std::string_view utf8, TextRange range, std::string_view with);
// The UTF-16 range as UTF-8 text (clamped).
std::string substr(std::string_view utf8, TextRange range);
// Decodes one code point at byte `pos`, advancing it; invalid bytes give U+FFFD.
char32_t decode(std::string_view utf8, size_t& pos);
// True for characters drawn one em wide (CJK ideographs, kana, hangul, full-width forms).
bool isWide(char32_t c);

// Boundaries of user-visible characters (grapheme clusters: an emoji with its modifiers,
// a letter with its accents, a surrogate pair) and of words, as UTF-16 indices. Indices
// beyond the text are taken as its end.
// The character boundary before `index` (0 at the start) and after it (the length at
// the end).
size_t previousCharacter(std::string_view utf8, size_t index);
size_t nextCharacter(std::string_view utf8, size_t index);
// `index` when it is a character boundary, else the boundary before it.
size_t characterBoundaryAtOrBefore(std::string_view utf8, size_t index);
// The start of the word before `index` and the end of the word after it (Ctrl+arrow
// movement); Chinese text is split into words by the platform's dictionary.
size_t previousWordStart(std::string_view utf8, size_t index);
size_t nextWordEnd(std::string_view utf8, size_t index);
// The word at `index` (the word that ends there when it stands between a word and
// something else); an empty range where there is none.
TextRange wordAt(std::string_view utf8, size_t index);
// The longest beginning of the text that is at most `maxUnits` UTF-16 units long and
// does not split a character: what a length limit keeps.
std::string prefixUtf16(std::string_view utf8, size_t maxUnits);
}  // namespace text

// ---- attributed text ---------------------------------------------------------------

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode { WordWrap = 0, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> color;
    std::optional<Color> backgroundColor;
    bool underline = false;
    std::optional<Color> underlineColor;
    // A link range (attributed labels): the address, possibly empty.
    std::optional<std::string> link;
};

class AttributedString {
public:
    struct Run {
        TextRange range;  // UTF-16
        TextAttributes attributes;
    };
    // A resolved piece of text with every attribute filled in (byte offsets).
    struct Span {
        size_t begin = 0, end = 0;  // bytes of text()
        Font font;
        Color color;
        std::optional<Color> backgroundColor;
        bool underline = false;
        Color underlineColor;
        std::optional<std::string> link;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {});

    const std::string& text() const { return text_; }
    size_t length() const { return text::utf16Length(text_); }
    bool empty() const { return text_.empty(); }

    // Sets the attributes given in `attributes` over `range` (later calls win where they
    // overlap). Ranges beyond the text are clamped.
    void addAttributes(TextRange range, const TextAttributes& attributes);
    void append(const AttributedString& other);
    const std::vector<Run>& runs() const { return runs_; }

    // Paragraph style of the whole text.
    double lineSpacing = 0;
    std::optional<TextAlignment> alignment;
    std::optional<LineBreakMode> lineBreakMode;

    // Resolves the runs against the defaults into contiguous spans covering the text.
    std::vector<Span> spans(const Font& baseFont, const Color& baseColor) const;

    friend bool operator==(const AttributedString& a, const AttributedString& b) {
        return a.text_ == b.text_ && a.runs_.size() == b.runs_.size();
    }

private:
    std::string text_;
    std::vector<Run> runs_;
};

struct TextLayoutOptions {
    double maxWidth = 0;   // 0: unlimited (one line per hard line break)
    int maxLines = 0;      // 0: unlimited
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    TextAlignment alignment = TextAlignment::Left;
    double lineSpacing = 0;  // extra points between lines
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // Size of the laid-out text (width of the widest line, height of the lines kept).
    virtual Size measure(const AttributedString& text, const Font& baseFont,
                         const TextLayoutOptions& options) = 0;
    // Height of one line of the font.
    virtual double lineHeight(const Font& font) = 0;
    // Where the caret stands before UTF-16 index `index` of `text` drawn into `rect` with
    // `options` as Canvas::drawText draws it: its x, the top of its line, no width and the
    // line's height, in rect's space. The default measures the beginnings of hard lines
    // (no wrapping); a measurer with real layouts overrides it.
    virtual Rect caretRect(const AttributedString& text, const Font& baseFont, const Rect& rect,
                           const TextLayoutOptions& options, size_t index);
    // The UTF-16 index of the caret position nearest to `point` (rect's space), never inside
    // a character.
    virtual size_t indexAtPoint(const AttributedString& text, const Font& baseFont, const Rect& rect,
                                const TextLayoutOptions& options, Point point);
    // Byte offsets of `text` where its lines begin when laid out with `options` (the first
    // is 0). The default knows the hard line breaks only; a measurer with real layouts
    // gives every wrapped line.
    virtual std::vector<size_t> lineStarts(const AttributedString& text, const Font& baseFont,
                                           const TextLayoutOptions& options);
    // Where the glyphs of `text` drawn into `rect` with `options` as Canvas::drawText draws
    // it land (rect's space): the ink of the kept lines, empty for text that shows nothing.
    // The default takes each kept line's box, a little inside its top and bottom.
    virtual Rect inkRect(const AttributedString& text, const Font& baseFont, const Rect& rect,
                         const TextLayoutOptions& options);
};

// The measurer in use in the application context (the built-in estimate until one is
// installed: kit::render::install() installs the renderer's). The reference lasts as long
// as the context.
TextMeasurer& textMeasurer();
// Installs a measurer in the application context; null restores the built-in estimate.
void setTextMeasurer(std::shared_ptr<TextMeasurer> measurer);
// The built-in estimate, for tests and for headless runs.
std::shared_ptr<TextMeasurer> estimatingTextMeasurer();

// The bounding size of plain text in `font` wrapped at `maxWidth` (0: no wrapping),
// rounded up to whole points like the platform's bounding-rect query.
Size measureText(std::string_view text, const Font& font, double maxWidth = 0, int maxLines = 0,
                 double lineSpacing = 0);

}  // namespace kit
