#include "platform/ui/Label.h"

#include <cmath>

#include "platform/ui/Canvas.h"

namespace kit {

Label::Label() { setUserInteractionEnabled(false); }

std::shared_ptr<Label> Label::make(const std::string& text, const Font& font) {
    auto l = std::make_shared<Label>();
    l->initWithFrame({});
    l->setFont(font);
    l->setText(text);
    return l;
}

void Label::textWillMove() {
    // Where the glyphs are drawn now, as far as it is known: drawing the label finds it
    // (View::render asks where each view draws), so a text not placed since it last
    // changed has not been drawn; it is not laid out again only to be let go. Where none is
    // known, the damage that follows the change (the bounds and the new glyphs) covers it.
    if (!ink_) return;
    knownInkOnly_ = true;
    setNeedsDisplay();
    knownInkOnly_ = false;
    ink_.reset();
}

void Label::setText(const std::string& t) {
    if (t == text_ && !attributed_) return;
    textWillMove();
    text_ = t;
    attributed_.reset();
    setNeedsDisplay();
}

void Label::setAttributedText(const std::optional<AttributedString>& t) {
    textWillMove();
    attributed_ = t;
    text_ = t ? t->text() : std::string();
    setNeedsDisplay();
}

void Label::setFont(const Font& f) {
    textWillMove();
    font_ = f;
    setNeedsDisplay();
}
void Label::setTextColor(const Color& c) { textColor_ = c; setNeedsDisplay(); }
void Label::setTextAlignment(TextAlignment a) {
    textWillMove();
    alignment_ = a;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
    textWillMove();
    lines_ = std::max(0, n);
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode m) {
    textWillMove();
    lineBreak_ = m;
    setNeedsDisplay();
}

void Label::setHighlighted(bool on) { highlighted_ = on; setNeedsDisplay(); }
void Label::setEnabled(bool on) { enabled_ = on; setNeedsDisplay(); }

AttributedString Label::effectiveText() const {
    if (attributed_) return *attributed_;
    return AttributedString(text_);
}

TextLayoutOptions Label::layoutOptions(double width) const {
    TextLayoutOptions o;
    o.maxWidth = width;
    o.maxLines = lines_;
    o.lineBreakMode = lineBreak_;
    o.alignment = alignment_;
    if (attributed_) {
        o.lineSpacing = attributed_->lineSpacing;
        if (attributed_->alignment) o.alignment = *attributed_->alignment;
        if (attributed_->lineBreakMode) o.lineBreakMode = *attributed_->lineBreakMode;
    }
    // Labels wrap words even when they truncate the last line.
    if (o.lineBreakMode != LineBreakMode::CharWrap && lines_ != 1) o.lineBreakMode = LineBreakMode::WordWrap;
    return o;
}

Rect Label::textRectForBounds(const Rect& b, int lines) const {
    if (text_.empty()) return {b.origin, {0, 0}};
    TextLayoutOptions o = layoutOptions(b.width() > 0 ? b.width() : 0);
    o.maxLines = lines;
    Size s = textMeasurer().measure(effectiveText(), font_, o);
    s.width = std::ceil(s.width);
    s.height = std::ceil(s.height);
    if (b.height() > 0) s.height = std::min(s.height, b.height());
    return {b.origin, s};
}

Size Label::sizeThatFits(Size size) const {
    double w = size.width > 0 ? size.width : (preferredMaxLayoutWidth > 0 ? preferredMaxLayoutWidth : 0);
    if (lines_ == 1) w = 0;  // one line: its natural width
    Rect r = textRectForBounds({0, 0, w, 0}, lines_);
    return r.size;
}

Size Label::intrinsicContentSize() const { return sizeThatFits({preferredMaxLayoutWidth, 0}); }

void Label::drawTextInRect(Canvas& canvas, const Rect& rect) {
    if (text_.empty()) return;
    Color color = textColor_;
    if (highlighted_ && highlightedTextColor) color = *highlightedTextColor;
    if (!enabled_) color = color.withAlpha(color.a * 0.5);
    canvas.drawText(effectiveText(), font_, color, textPlace(rect), layoutOptions(rect.width()));
}

Rect Label::textPlace(const Rect& rect) const {
    Rect used = textRectForBounds(rect, lines_);
    // Vertically centred, as the platform draws labels.
    return {rect.x(), rect.y() + std::max(0.0, (rect.height() - used.height()) / 2), rect.width(), used.height()};
}

Rect Label::textInkInRect(const Rect& rect) const {
    if (text_.empty()) return {};
    if (!ink_ || !(ink_->first == rect)) {
        if (knownInkOnly_) return {};
        ink_.emplace(rect, textMeasurer().inkRect(effectiveText(), font_, textPlace(rect), layoutOptions(rect.width())));
    }
    return ink_->second;
}

Rect Label::drawnExtent(const Rect& bounds) const {
    return bounds.unionWith(textInkInRect(bounds));
}

void Label::draw(Canvas& canvas, const Rect& rect) { drawTextInRect(canvas, rect); }

}  // namespace kit
