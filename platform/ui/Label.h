#pragma once
// Labels: plain or attributed text in a font and colour, any number of lines, aligned,
// vertically centred in the bounds. Sizes come from the installed text measurer.

#include <optional>
#include <utility>

#include "platform/ui/Font.h"
#include "platform/ui/Text.h"
#include "platform/ui/View.h"

namespace kit {

class Label : public View {
public:
    Label();
    std::string className() const override { return "Label"; }

    static std::shared_ptr<Label> make(const std::string& text = "", const Font& font = Font::system(17));

    const std::string& text() const { return text_; }
    // Also drops the attributed text.
    void setText(const std::string& text);
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    // Also sets text() to the attributed string's text.
    void setAttributedText(const std::optional<AttributedString>& text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n);  // 0: as many as needed
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    std::optional<Color> highlightedTextColor;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    bool adjustsFontSizeToFitWidth = false;
    double minimumScaleFactor = 0;
    // Wrap width used by sizeThatFits when positive (multi-line labels in layouts).
    double preferredMaxLayoutWidth = 0;
    // The text may be longer than the label by design (a name, a description from the
    // server) and then ends in an ellipsis: the layout check does not call it cut.
    bool truncatesByDesign = false;

    // The text to draw (the attributed text, else the plain text).
    virtual AttributedString effectiveText() const;
    TextLayoutOptions layoutOptions(double width) const;

    // The rect the text takes within `bounds` for `lines` lines (0: unlimited).
    virtual Rect textRectForBounds(const Rect& bounds, int lines) const;
    // Draws the text in `rect` (subclasses inset the rect, then call the base).
    virtual void drawTextInRect(Canvas& canvas, const Rect& rect);
    // Where drawTextInRect(rect) of the base puts the glyphs (empty: no text shows).
    Rect textInkInRect(const Rect& rect) const;
    // The bounds and the text's glyphs, which may reach out of them (a line taller than
    // the label, an ellipsis wider than it).
    Rect drawnExtent(const Rect& bounds) const override;

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    // Before a change of where the text's glyphs go (effectiveText() included): they are
    // drawn again where they were, without laying the text out to find them (see
    // textInkInRect); the change's own setNeedsDisplay() lays out the new text once.
    void textWillMove();

private:
    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    int lines_ = 1;
    LineBreakMode lineBreak_ = LineBreakMode::TruncateTail;
    bool highlighted_ = false;
    bool enabled_ = true;
    // The last textInkInRect: the rect asked for and the glyphs' place.
    mutable std::optional<std::pair<Rect, Rect>> ink_;
    // Set while textWillMove asks where the glyphs are: a place not yet found is none.
    bool knownInkOnly_ = false;

    // Where drawTextInRect(rect) puts the text, and how it lays it out.
    Rect textPlace(const Rect& rect) const;
};

using LabelPtr = std::shared_ptr<Label>;

}  // namespace kit
