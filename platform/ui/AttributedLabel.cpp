/*
 * Keeps link ranges apart from the label's own text and lays the link style over them each time
 * the effective text is asked for. A finished touch is turned into a character position by
 * measuring that styled text, so the widths include what the link style adds, and a hit is
 * reported to the weakly held delegate.
 */
#include "platform/ui/AttributedLabel.h"

namespace kit {

AttributedLabel::AttributedLabel() {
    setUserInteractionEnabled(true);
    linkAttributes.color = Color::tint();
    linkAttributes.underline = true;
}

std::shared_ptr<AttributedLabel> AttributedLabel::make(const std::string& text, const Font& font) {
    auto l = std::make_shared<AttributedLabel>();
    l->initWithFrame({});
    l->setFont(font);
    l->setText(text);
    return l;
}

void AttributedLabel::addLinkToURL(const std::string& url, TextRange range) {
    textWillMove();  // the link's style may move the glyphs
    links_.push_back({range, url});
    setNeedsDisplay();
}

AttributedString AttributedLabel::effectiveText() const {
    AttributedString s = Label::effectiveText();
    for (auto& l : links_) s.addAttributes(l.range, linkAttributes);
    return s;
}

std::optional<AttributedLabel::Link> AttributedLabel::linkAtPoint(Point p) const {
    if (links_.empty()) return std::nullopt;
    AttributedString all = effectiveText();
    Rect used = textRectForBounds(bounds(), numberOfLines());
    double x0 = bounds().x();
    TextAlignment a = layoutOptions(bounds().width()).alignment;
    // Text wider than the label gets no shift. Centred text 120 wide in a label 200 wide starts 40
    // in; text 260 wide starts at the left edge.
    double lineWidth = textMeasurer().measure(all, font(), {}).width;
    if (a == TextAlignment::Center) x0 += (bounds().width() - std::min(lineWidth, bounds().width())) / 2;
    else if (a == TextAlignment::Right) x0 += bounds().width() - std::min(lineWidth, bounds().width());
    double y0 = bounds().y() + std::max(0.0, (bounds().height() - used.height()) / 2);
    if (p.y < y0 || p.y > y0 + used.height()) return std::nullopt;
    // The character whose advance covers x, by measuring growing prefixes.
    const std::string& t = all.text();
    size_t units = 0;
    double prev = 0;
    for (size_t pos = 0; pos < t.size();) {
        // decode moves pos past the character, while link ranges count UTF-16 units, so a
        // character above 0xFFFF counts as two. In an emoji, a space and an "a", the "a" is unit
        // 3.
        char32_t c = text::decode(t, pos);
        size_t width = c > 0xFFFF ? 2 : 1;
        AttributedString prefix(t.substr(0, pos));
        for (auto& r : all.runs()) prefix.addAttributes(r.range, r.attributes);
        double w = textMeasurer().measure(prefix, font(), {}).width;
        if (p.x >= x0 + prev && p.x < x0 + w) {
            for (auto& l : links_)
                if (units >= l.range.location && units < l.range.end()) return l;
            return std::nullopt;
        }
        prev = w;
        units += width;
    }
    return std::nullopt;
}

void AttributedLabel::touchesEnded(const Touches& touches, const Event&) {
    if (touches.empty()) return;
    auto link = linkAtPoint(touches.front()->locationIn(this));
    if (!link) return;
    // Holds the label alive in case the delegate drops the last other reference to it during the
    // call.
    auto keep = self<AttributedLabel>();
    if (auto d = delegate.lock()) d->didSelectLinkWithURL(*this, link->url);
}

}  // namespace kit
