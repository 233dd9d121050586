#include "platform/ui/TextField.h"

#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/TextView.h"

namespace kit {

TextInput* activeTextInput() {
    auto fr = Responder::currentFirstResponder();
    return dynamic_cast<TextInput*>(fr.get());
}

TextField::TextField() = default;

std::shared_ptr<TextField> TextField::make(const Rect& frame) {
    auto f = std::make_shared<TextField>();
    f->initWithFrame(frame);
    return f;
}

void TextField::setText(const std::string& t) {
    edit_.setText(t);
    setNeedsDisplay();
}

bool TextField::canBecomeFirstResponder() const { return isEnabled() && !isHidden(); }

bool TextField::becomeFirstResponder() {
    return beginEditing(
        *this, [this] { return delegateAllows(delegate, &TextFieldDelegate::textFieldShouldBeginEditing, *this); });
}

bool TextField::canResignFirstResponder() const {
    return delegateAllows(delegate, &TextFieldDelegate::textFieldShouldEndEditing, const_cast<TextField&>(*this));
}

void TextField::didBecomeFirstResponder() {
    auto keep = self<TextField>();
    edit_.setEditing(true);
    if (clearsOnBeginEditing) edit_.setText("");
    if (auto d = delegate.lock()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    setNeedsDisplay();
}

void TextField::didResignFirstResponder() {
    auto keep = self<TextField>();
    edit_.setEditing(false);
    if (auto d = delegate.lock()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    setNeedsDisplay();
}

bool TextField::replaceRange(TextRange range, const std::string& replacement) {
    auto keep = self<TextField>();
    bool replaced = edit_.replace(range, replacement, [&] {
        return delegateAllows(delegate, &TextFieldDelegate::shouldChangeCharactersInRange, *this, range, replacement);
    });
    if (!replaced) return false;
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    setNeedsDisplay();
    return true;
}

void TextField::insertText(const std::string& t) {
    if (!edit_.isEditing()) return;
    if (t == "\n") return pressReturn();
    replaceRange(edit_.insertionPoint(), t);
}

void TextField::deleteBackward() {
    if (!edit_.isEditing()) return;
    if (auto last = edit_.lastCharacter()) replaceRange(*last, "");
}

void TextField::pressReturn() {
    auto keep = self<TextField>();
    bool ok = true;
    if (auto d = delegate.lock()) ok = d->textFieldShouldReturn(*this);
    if (!ok) return;
    if (actionCount(ControlEvent::EditingDidEndOnExit) > 0) {
        sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
        resignFirstResponder();
    }
}

void TextField::clear() {
    auto keep = self<TextField>();
    if (auto d = delegate.lock(); d && !d->textFieldShouldClear(*this)) return;
    edit_.setText("");
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    setNeedsDisplay();
}

void TextField::touchesEnded(const Touches& touches, const Event& event) {
    bool inside = !touches.empty() && bounds().contains(touches.front()->locationIn(this));
    auto keep = self<TextField>();
    Control::touchesEnded(touches, event);
    if (inside && isEnabled()) becomeFirstResponder();
}

Rect TextField::textRectForBounds(const Rect& b) const {
    double inset = borderStyle == TextBorderStyle::None ? 0 : 7;
    Rect r = b.insetBy(inset, 0);
    if (leftView && leftViewMode != TextFieldViewMode::Never) r = r.inset({0, leftView->width(), 0, 0});
    if (rightView && rightViewMode != TextFieldViewMode::Never) r = r.inset({0, 0, 0, rightView->width()});
    return r;
}

Size TextField::sizeThatFits(Size size) const {
    double h = std::ceil(textMeasurer().lineHeight(font)) + (borderStyle == TextBorderStyle::RoundedRect ? 12 : 4);
    return {size.width > 0 ? size.width : bounds().width(), h};
}

void TextField::draw(Canvas& canvas, const Rect& rect) {
    switch (borderStyle) {
    case TextBorderStyle::RoundedRect:
        canvas.fillRect(rect, Color::white(), CornerRadii(5));
        canvas.strokeRect(rect, 0.5, Color::white(0.8, 1), CornerRadii(5));
        break;
    case TextBorderStyle::Line: canvas.strokeRect(rect, 1, Color::black()); break;
    case TextBorderStyle::Bezel: canvas.strokeRect(rect, 1, Color::gray()); break;
    case TextBorderStyle::None: break;
    }
    Rect tr = textRectForBounds(rect);
    TextLayoutOptions opt;
    opt.maxLines = 1;
    opt.maxWidth = tr.width();
    opt.lineBreakMode = LineBreakMode::Clip;
    opt.alignment = textAlignment;
    std::string shown = text();
    if (secureTextEntry) {
        shown.clear();
        for (size_t i = 0, n = text::codePointCount(text()); i < n; ++i) shown += "\u2022";
    }
    const Font& f = shown.empty() && placeholderFont ? *placeholderFont : font;
    double lh = textMeasurer().lineHeight(f);
    Rect line{tr.x(), tr.midY() - lh / 2, tr.width(), lh};
    if (!shown.empty()) {
        canvas.drawText(AttributedString(shown), font, textColor, line, opt);
    } else if (!placeholder.empty()) {
        canvas.drawText(AttributedString(placeholder), f, placeholderColor.value_or(Color::white(0.7, 1)), line, opt);
    }
    if (edit_.isEditing()) {
        double w = shown.empty() ? 0 : textMeasurer().measure(AttributedString(shown), font, {}).width;
        double x = std::min(tr.maxX() - 1, tr.x() + w + 1);
        canvas.strokeLine({x, line.minY()}, {x, line.maxY()}, 2, tintColor());
    }
}

// ---- TextView ------------------------------------------------------------------------

TextView::TextView() = default;

std::shared_ptr<TextView> TextView::make(const Rect& frame) {
    auto v = std::make_shared<TextView>();
    v->initWithFrame(frame);
    v->setBackgroundColor(Color::white());
    return v;
}

void TextView::setText(const std::string& t) {
    edit_.setText(t);
    setNeedsDisplay();
}

bool TextView::becomeFirstResponder() {
    return beginEditing(
        *this, [this] { return delegateAllows(delegate, &TextViewDelegate::textViewShouldBeginEditing, *this); });
}

bool TextView::canResignFirstResponder() const {
    return delegateAllows(delegate, &TextViewDelegate::textViewShouldEndEditing, const_cast<TextView&>(*this));
}

void TextView::didBecomeFirstResponder() {
    auto keep = self<TextView>();
    edit_.setEditing(true);
    if (auto d = delegate.lock()) d->textViewDidBeginEditing(*this);
    setNeedsDisplay();
}

void TextView::didResignFirstResponder() {
    auto keep = self<TextView>();
    edit_.setEditing(false);
    if (auto d = delegate.lock()) d->textViewDidEndEditing(*this);
    setNeedsDisplay();
}

bool TextView::replaceRange(TextRange range, const std::string& replacement) {
    auto keep = self<TextView>();
    bool replaced = edit_.replace(range, replacement, [&] {
        return delegateAllows(delegate, &TextViewDelegate::shouldChangeTextInRange, *this, range, replacement);
    });
    if (!replaced) return false;
    if (auto d = delegate.lock()) d->textViewDidChange(*this);
    setNeedsDisplay();
    return true;
}

void TextView::insertText(const std::string& t) {
    if (edit_.isEditing()) replaceRange(edit_.insertionPoint(), t);
}

void TextView::deleteBackward() {
    if (!edit_.isEditing()) return;
    if (auto last = edit_.lastCharacter()) replaceRange(*last, "");
}

void TextView::touchesEnded(const Touches& touches, const Event& event) {
    if (!touches.empty() && bounds().contains(touches.front()->locationIn(this)) && editable) becomeFirstResponder();
}

void TextView::draw(Canvas& canvas, const Rect& rect) {
    Rect tr = rect.inset(textContainerInset);
    TextLayoutOptions opt;
    opt.maxWidth = tr.width();
    opt.alignment = textAlignment;
    if (hasText()) canvas.drawText(AttributedString(text()), font, textColor, tr, opt);
}

}  // namespace kit
