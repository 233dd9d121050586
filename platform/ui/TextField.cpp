/*
 * Connects a single-line field and a multi-line text view to the shared text editor, the responder
 * chain and the canvas. Becoming first responder switches the editor on and resigning switches it
 * off, and touches place the caret only in between. Text changes made through the editor come back
 * as editorShouldReplace, which asks the delegate, and editorDidChangeText, which reports and
 * redraws; setText skips both. For drawing, hit testing and the caret, the field goes through
 * shown(), which also updates the horizontal scroll, while the view shares layoutOptions().
 */
#include "platform/ui/TextField.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/TextView.h"

namespace kit {

// Null when there is no first responder or it takes no text. The raw pointer does not keep the
// responder alive, so it should be used at once and not stored.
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
    // The editor makes no callback for setText, so the redraw is requested here; no EditingChanged
    // event is sent either.
    setNeedsDisplay();
}

bool TextField::canBecomeFirstResponder() const { return isEnabled() && !isHidden(); }

bool TextField::becomeFirstResponder() {
    return beginEditing(
        *this, [this] { return delegateAllows(delegate, &TextFieldDelegate::textFieldShouldBeginEditing, *this); });
}

bool TextField::canResignFirstResponder() const {
    // The delegate's method takes a non-const field, while this query is const, hence the cast.
    return delegateAllows(delegate, &TextFieldDelegate::textFieldShouldEndEditing, const_cast<TextField&>(*this));
}

void TextField::didBecomeFirstResponder() {
    // Holds the field until the end, since the delegate or an action may drop the last other
    // reference to it.
    auto keep = self<TextField>();
    edit_.setEditing(true);
    // Clearing this way asks no one and sends no EditingChanged. Editing then starts with the
    // caret at the end, wherever the tap that gave focus landed.
    if (clearsOnBeginEditing) edit_.setText("");
    edit_.select(edit_.length(), edit_.length());
    if (auto d = delegate.lock()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    setNeedsDisplay();
}

void TextField::didResignFirstResponder() {
    auto keep = self<TextField>();
    // Ending the editing commits any marked text, so this precedes the delegate call and the
    // event, which then see the final text.
    edit_.setEditing(false);
    scrollX_ = 0;
    if (auto d = delegate.lock()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    setNeedsDisplay();
}

bool TextField::editorShouldReplace(TextRange range, const std::string& replacement) {
    return delegateAllows(delegate, &TextFieldDelegate::shouldChangeCharactersInRange, *this, range, replacement);
}

void TextField::editorDidChangeText() {
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    setNeedsDisplay();
}

// Unlike setText, this asks the delegate and can be undone. It returns false if the range lies
// outside the text or the change is refused.
bool TextField::replaceRange(TextRange range, const std::string& replacement) {
    auto keep = self<TextField>();
    return edit_.replace(range, replacement);
}

void TextField::insertText(const std::string& t) {
    if (!edit_.isEditing()) return;
    // Only a lone newline counts as the return key; a longer string containing one is inserted as
    // text. The composition is committed first so that the delegate judges the complete text.
    if (t == "\n") {
        edit_.unmarkText();
        return pressReturn();
    }
    typeText(t);
}

void TextField::pressReturn() {
    auto keep = self<TextField>();
    bool ok = true;
    if (auto d = delegate.lock()) ok = d->textFieldShouldReturn(*this);
    if (!ok) return;
    // Return gives up focus only if an action is registered for this event; without one the field
    // stays first responder.
    if (actionCount(ControlEvent::EditingDidEndOnExit) > 0) {
        sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
        resignFirstResponder();
    }
}

void TextField::clear() {
    auto keep = self<TextField>();
    if (auto d = delegate.lock(); d && !d->textFieldShouldClear(*this)) return;
    // Asks textFieldShouldClear rather than the range question, and the undo record is lost with
    // the text. setText is silent, so the event is sent by hand.
    edit_.setText("");
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    setNeedsDisplay();
}

size_t TextField::indexAt(Point p) {
    // Marked text would shift the indices after it, so it is committed first; the laid out text
    // then matches text(). In a secure field the measured index counts bullets and has to be
    // mapped back.
    edit_.unmarkText();
    Shown s = shown();
    size_t i = textMeasurer().indexAtPoint(s.text, font, s.line, s.options, p);
    return secureTextEntry ? TextInteraction::unmaskIndex(text(), i) : i;
}

void TextField::touchesBegan(const Touches& touches, const Event& event) {
    Control::touchesBegan(touches, event);
    // Before the field is editing, a touch only leads to focus in touchesEnded; the caret is not
    // placed.
    if (touches.empty() || !edit_.isEditing()) return;
    Point p = touches.front()->locationIn(this);
    touch_.touchBegan(*this, edit_, indexAt(p), p, touches.front()->tapCount);
}

void TextField::touchesMoved(const Touches& touches, const Event& event) {
    Control::touchesMoved(touches, event);
    if (touches.empty() || !edit_.isEditing()) return;
    Point p = touches.front()->locationIn(this);
    touch_.touchMoved(edit_, indexAt(p), p);
}

void TextField::touchesEnded(const Touches& touches, const Event& event) {
    touch_.touchEnded();
    // Worked out before Control::touchesEnded, so nothing that call sets off can alter the answer.
    // isEnabled() is read afterwards, so a field disabled meanwhile does not take focus.
    bool inside = !touches.empty() && bounds().contains(touches.front()->locationIn(this));
    auto keep = self<TextField>();
    Control::touchesEnded(touches, event);
    if (inside && isEnabled()) becomeFirstResponder();
}

void TextField::touchesCancelled(const Touches& touches, const Event& event) {
    touch_.touchEnded();
    Control::touchesCancelled(touches, event);
}

Rect TextField::textRectForBounds(const Rect& b) const {
    double inset = borderStyle == TextBorderStyle::None ? 0 : 7;
    Rect r = b.insetBy(inset, 0);
    // Any mode except Never reserves the side view's full width, whether or not the field is being
    // edited. A bordered field 200 wide with a left view of 20 keeps 200 - 14 - 20 = 166 for text.
    if (leftView && leftViewMode != TextFieldViewMode::Never) r = r.inset({0, leftView->width(), 0, 0});
    if (rightView && rightViewMode != TextFieldViewMode::Never) r = r.inset({0, 0, 0, rightView->width()});
    return r;
}

Size TextField::sizeThatFits(Size size) const {
    // The line height is rounded up before the padding is added: 19.2 becomes 20, plus 12 with a
    // rounded border makes 32. A width of zero or less falls back to the current width.
    double h = std::ceil(textMeasurer().lineHeight(font)) + (borderStyle == TextBorderStyle::RoundedRect ? 12 : 4);
    return {size.width > 0 ? size.width : bounds().width(), h};
}

// Not const, because it adjusts scrollX_. The value carries over between calls, so the text shifts
// only when the caret would leave the text area.
TextField::Shown TextField::shown() {
    Shown s;
    s.display = edit_.display();
    if (secureTextEntry) s.display = TextInteraction::masked(s.display);
    s.text = TextInteraction::decorate(s.display, edit_.isEditing(), tintColor());
    s.textRect = textRectForBounds(bounds());
    s.options.maxLines = 1;
    s.options.maxWidth = s.textRect.width();
    s.options.lineBreakMode = LineBreakMode::Clip;
    s.options.alignment = textAlignment;
    double lh = textMeasurer().lineHeight(font);
    s.line = {s.textRect.x(), s.textRect.midY() - lh / 2, s.textRect.width(), lh};
    // Scrolled so that the caret stays inside the text area while editing.
    Rect c = textMeasurer().caretRect(s.text, font, s.line, s.options, s.display.caret);
    // For a text area from 7 to 107, `right` is 105. A caret at 150 sets scrollX_ to 45 and is
    // shown at 105; moving it back to 30 would show it at -15, so scrollX_ becomes 30 - 7 = 23 and
    // the caret stands at 7.
    double right = s.textRect.maxX() - 2;
    if (!edit_.isEditing()) scrollX_ = 0;
    else if (c.x() - scrollX_ > right) scrollX_ = c.x() - right;
    else if (c.x() - scrollX_ < s.textRect.x()) scrollX_ = std::max(0.0, c.x() - s.textRect.x());
    // The line starts further left by scrollX_ and grows by the same amount, so its right edge
    // stays at the edge of the text area. maxWidth has to follow, or layout would still use the
    // old width.
    s.line = {s.line.x() - scrollX_, s.line.y(), s.line.width() + scrollX_, lh};
    s.options.maxWidth = s.line.width();
    s.caret = {c.x() - scrollX_, c.y(), c.width(), c.height()};
    return s;
}

std::optional<Rect> TextField::caretRect() {
    if (!edit_.isEditing()) return std::nullopt;
    Shown s = shown();
    return Rect{s.caret.x(), s.line.y(), 2, s.line.height()};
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
    Shown s = shown();
    if (!s.display.text.empty()) {
        // Once scrolled, the line starts left of the text area, and without the clip it would run
        // over the border and the left view.
        if (scrollX_ > 0) {
            canvas.save();
            canvas.clip(s.textRect);
        }
        canvas.drawText(s.text, font, textColor, s.line, s.options);
        if (scrollX_ > 0) canvas.restore();
    } else if (!placeholder.empty()) {
        const Font& f = placeholderFont ? *placeholderFont : font;
        double lh = textMeasurer().lineHeight(f);
        Rect line{s.textRect.x(), s.textRect.midY() - lh / 2, s.textRect.width(), lh};
        canvas.drawText(AttributedString(placeholder), f, placeholderColor.value_or(Color::white(0.7, 1)), line,
                        s.options);
    }
    if (edit_.isEditing() && s.display.selection.length == 0) {
        // The stroke is 2 wide and centred on x, so a margin of 1 on each side keeps all of it
        // inside the text area. It is drawn during a composition too, because the displayed
        // selection is empty then.
        double x = std::clamp(s.caret.x() + 1, s.textRect.x() + 1, s.textRect.maxX() - 1);
        canvas.strokeLine({x, s.line.minY()}, {x, s.line.maxY()}, 2, tintColor());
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
    // The editor is switched on before the delegate hears of it, so a delegate that changes the
    // selection in this call has the last word.
    edit_.setEditing(true);
    edit_.select(edit_.length(), edit_.length());
    if (auto d = delegate.lock()) d->textViewDidBeginEditing(*this);
    setNeedsDisplay();
}

void TextView::didResignFirstResponder() {
    auto keep = self<TextView>();
    edit_.setEditing(false);
    if (auto d = delegate.lock()) d->textViewDidEndEditing(*this);
    setNeedsDisplay();
}

bool TextView::editorShouldReplace(TextRange range, const std::string& replacement) {
    return delegateAllows(delegate, &TextViewDelegate::shouldChangeTextInRange, *this, range, replacement);
}

void TextView::editorDidChangeText() {
    if (auto d = delegate.lock()) d->textViewDidChange(*this);
    setNeedsDisplay();
}

bool TextView::replaceRange(TextRange range, const std::string& replacement) {
    auto keep = self<TextView>();
    return edit_.replace(range, replacement);
}

// Hit testing, caret placement and drawing all take these options; if one used others, taps and
// the caret would miss the drawn glyphs.
TextLayoutOptions TextView::layoutOptions() const {
    TextLayoutOptions opt;
    opt.maxWidth = textRect().width();
    opt.alignment = textAlignment;
    return opt;
}

size_t TextView::indexAt(Point p) {
    // The text is laid out below without marked text, so a composition has to be committed before
    // the point can be matched to an index.
    edit_.unmarkText();
    return textMeasurer().indexAtPoint(AttributedString(text()), font, textRect(), layoutOptions(), p);
}

std::optional<size_t> TextView::editorIndexOnAdjacentLine(size_t index, int direction) {
    AttributedString s(text());
    Rect tr = textRect();
    auto& m = textMeasurer();
    Rect c = m.caretRect(s, font, tr, layoutOptions(), index);
    // Aims half a caret height beyond the current line, at the same x. A caret spanning 20 to 40
    // probes y = 10 going up and y = 50 going down; if the text ends at 40, 50 lies below it and
    // there is no such line.
    double y = direction < 0 ? c.minY() - c.height() / 2 : c.maxY() + c.height() / 2;
    if (y < tr.minY() || y > tr.minY() + m.measure(s, font, layoutOptions()).height) return std::nullopt;
    return m.indexAtPoint(s, font, tr, layoutOptions(), {c.x(), y});
}

void TextView::touchesBegan(const Touches& touches, const Event&) {
    if (touches.empty() || !edit_.isEditing()) return;
    Point p = touches.front()->locationIn(this);
    touch_.touchBegan(*this, edit_, indexAt(p), p, touches.front()->tapCount);
}

void TextView::touchesMoved(const Touches& touches, const Event&) {
    if (touches.empty() || !edit_.isEditing()) return;
    Point p = touches.front()->locationIn(this);
    touch_.touchMoved(edit_, indexAt(p), p);
}

void TextView::touchesEnded(const Touches& touches, const Event& event) {
    touch_.touchEnded();
    // Only a touch that ends inside an editable view asks for focus. If the view is first
    // responder already, beginEditing returns early and the caret stays where the touch put it.
    if (!touches.empty() && bounds().contains(touches.front()->locationIn(this)) && editable) becomeFirstResponder();
}

std::optional<Rect> TextView::caretRect() {
    if (!edit_.isEditing()) return std::nullopt;
    // Measured on the displayed text, so during a composition the caret is found inside the marked
    // text.
    auto shown = edit_.display();
    Rect c = textMeasurer().caretRect(TextInteraction::decorate(shown, true, tintColor()), font, textRect(),
                                      layoutOptions(), shown.caret);
    return Rect{c.x(), c.y(), 2, c.height()};
}

void TextView::draw(Canvas& canvas, const Rect& rect) {
    Rect tr = rect.inset(textContainerInset);
    TextLayoutOptions opt = layoutOptions();
    auto shown = edit_.display();
    AttributedString s = TextInteraction::decorate(shown, edit_.isEditing(), tintColor());
    if (!shown.text.empty()) canvas.drawText(s, font, textColor, tr, opt);
    if (edit_.isEditing() && shown.selection.length == 0) {
        Rect c = textMeasurer().caretRect(s, font, tr, opt, shown.caret);
        // std::clamp needs its lower bound not to exceed the upper one; the inner max guarantees
        // that when the text area is narrower than 2.
        double x = std::clamp(c.x() + 1, tr.x() + 1, std::max(tr.x() + 1, tr.maxX() - 1));
        canvas.strokeLine({x, c.minY()}, {x, c.maxY()}, 2, tintColor());
    }
}

}  // namespace kit
