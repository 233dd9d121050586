/*
 * Implements two overlays that the user drags around: one wraps any content view and can be
 * resized, the other wraps an editable text field. Pan recognisers and buttons call back through
 * weak pointers into private handlers, which change the geometry and in places notify a weakly
 * held delegate. Drags work from a position saved when the gesture began, so Began has to arrive
 * before Changed. Editing handles start hidden and are toggled by a matching show and hide pair.
 */
#include "platform/ui/StickerView.h"

#include <algorithm>

#include "platform/ui/Text.h"

namespace kit {

namespace {
// Half a handle, 12 points. Insetting the content by this much puts the centre of each corner
// handle exactly on a corner of the content.
constexpr double kInset = StickerView::kHandleSize / 2;
}

// ---- sticker ---------------------------------------------------------------------------------

std::shared_ptr<StickerView> StickerView::make(const Rect& frame, const ViewPtr& content) {
    auto s = View::create<StickerView>(frame);
    // Needs the handles to exist already, because setting the content lays the sticker out at once
    // and layoutSubviews dereferences them.
    s->setContentView(content);
    return s;
}

void StickerView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    // The closures are kept by views and recognisers that the sticker owns, so they capture it
    // weakly to avoid a cycle.
    std::weak_ptr<StickerView> weak = weakSelf<StickerView>();
    close_ = Button::make(ButtonType::Custom, {0, 0, kHandleSize, kHandleSize});
    close_->setTitle("×");
    close_->setTitleColor(Color::white());
    close_->setBackgroundColor(Color::black().withAlpha(0.6));
    close_->layer().cornerRadius = kHandleSize / 2;
    close_->setOutletName("closeButton");
    close_->addAction([weak](Control&) {
        if (auto s = weak.lock()) s->close();
    }, ControlEvent::TouchUpInside);
    custom_ = Button::make(ButtonType::Custom, {0, 0, kHandleSize, kHandleSize});
    custom_->addAction([weak](Control&) {
        auto s = weak.lock();
        if (!s) return;
        if (auto d = s->delegate.lock()) d->stickerViewDidCustomButtonTap(*s);
    }, ControlEvent::TouchUpInside);
    // The resize handle is a plain view with its own pan recogniser, so that dragging the corner
    // goes to onResize while dragging elsewhere goes to onMove.
    resize_ = View::create({0, 0, kHandleSize, kHandleSize});
    resize_->setBackgroundColor(Color::black().withAlpha(0.6));
    resize_->layer().cornerRadius = kHandleSize / 2;
    resize_->setOutletName("resizeHandle");
    resize_->addGestureRecognizer(PanGestureRecognizer::make([weak](GestureRecognizer& g) {
        if (auto s = weak.lock()) s->onResize(static_cast<PanGestureRecognizer&>(g));
    }));
    addSubview(close_);
    addSubview(custom_);
    addSubview(resize_);
    addGestureRecognizer(PanGestureRecognizer::make([weak](GestureRecognizer& g) {
        if (auto s = weak.lock()) s->onMove(static_cast<PanGestureRecognizer&>(g));
    }));
    // Must come after the handles are created, since it dereferences all three.
    hideEditingHandles();
}

// Replaces the content; null is accepted and leaves the sticker with just its handles.
void StickerView::setContentView(const ViewPtr& content) {
    if (content_) content_->removeFromSuperview();
    content_ = content;
    if (content) {
        // Touches should reach the sticker's own recognisers instead of the content.
        content->setUserInteractionEnabled(false);
        // Index 0 keeps the content beneath the handles, which were added earlier.
        insertSubview(content, 0);
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void StickerView::layoutSubviews() {
    Rect b = bounds();
    // For a sticker of 100 by 80 the content gets 76 by 56 at (12, 12), and the resize handle sits
    // at (76, 56).
    if (content_) content_->setFrame(b.insetBy(kInset, kInset));
    close_->setFrame({0, 0, kHandleSize, kHandleSize});
    custom_->setFrame({b.width() - kHandleSize, 0, kHandleSize, kHandleSize});
    resize_->setFrame({b.width() - kHandleSize, b.height() - kHandleSize, kHandleSize, kHandleSize});
}

// The prevents flags are read at this moment, so after changing one while the handles are visible,
// call this again to update them.
void StickerView::showEditingHandles() {
    handlesHidden_ = false;
    close_->setHidden(preventsDeleting);
    custom_->setHidden(preventsCustomButton);
    resize_->setHidden(preventsResizing);
    layer().borderWidth = 1;
    layer().borderColor = Color::white().withAlpha(0.8);
    setNeedsDisplay();
}

void StickerView::hideEditingHandles() {
    handlesHidden_ = true;
    close_->setHidden(true);
    custom_->setHidden(true);
    resize_->setHidden(true);
    layer().borderWidth = 0;
    setNeedsDisplay();
}

void StickerView::close() {
    // Removal may drop the last outside reference; this one keeps the sticker alive until the
    // delegate has been told.
    auto keep = self<StickerView>();
    removeFromSuperview();
    if (auto d = delegate.lock()) d->stickerViewDidClose(*this);
}

// Reports any touch that ends here, even without a drag, so a delegate can hear an end with no
// begin before it.
void StickerView::touchesEnded(const Touches&, const Event&) {
    if (auto d = delegate.lock()) d->stickerViewDidEndEditing(*this);
}

// Each step sets the centre to the saved start plus the whole translation so far, so rounding does
// not build up. From (100, 100), a translation of (30, -10) gives (130, 90).
void StickerView::onMove(PanGestureRecognizer& g) {
    using State = GestureRecognizer::State;
    auto s = superview();
    if (g.state() == State::Began) {
        moveStart_ = center();
        if (translucencySticker) setAlpha(0.65);
        if (auto d = delegate.lock()) d->stickerViewDidBeginEditing(*this);
    }
    if (g.state() == State::Began || g.state() == State::Changed) {
        Point t = g.translationInView(s.get());
        Point c{moveStart_.x + t.x, moveStart_.y + t.y};
        if (preventsPositionOutsideSuperview && s) {
            Size half{bounds().width() / 2, bounds().height() / 2};
            // Keeps the whole sticker inside: 100 wide in a superview of 300, its centre stays
            // within 50 to 250. If it is wider than the superview, say 400, the inner max raises
            // the upper bound to 200, so the range stays valid for std::clamp and the left edge
            // rests at 0.
            c.x = std::clamp(c.x, half.width, std::max(half.width, s->bounds().width() - half.width));
            c.y = std::clamp(c.y, half.height, std::max(half.height, s->bounds().height() - half.height));
        }
        setCenter(c);
    } else if (g.state() == State::Ended || g.state() == State::Cancelled) {
        // Cancelled is handled like Ended, otherwise an interrupted drag would leave the sticker
        // translucent.
        if (translucencySticker) setAlpha(1);
        if (auto d = delegate.lock()) d->stickerViewDidEndEditing(*this);
    }
}

void StickerView::onResize(PanGestureRecognizer& g) {
    using State = GestureRecognizer::State;
    // Checked here as well as when showing the handles, so setting the flag also stops a handle
    // that is already visible.
    if (preventsResizing) return;
    if (g.state() == State::Began) resizeStart_ = frame();
    if (g.state() == State::Began || g.state() == State::Changed) {
        Point t = g.translationInView(superview().get());
        // The top left corner stays put and each side is limited separately, so proportions may
        // change. A width of 100 dragged by -80 would be 20 and becomes 48.
        double w = std::max(kMinimumSize, resizeStart_.width() + t.x);
        double h = std::max(kMinimumSize, resizeStart_.height() + t.y);
        setFrame({resizeStart_.x(), resizeStart_.y(), w, h});
        layoutIfNeeded();
    }
}

// ---- text label ------------------------------------------------------------------------------

namespace {
// Connects the inner text field to its label. Tapping into the text reveals the handles first and
// then reports the start of editing; the answer is yes in every case, so the label's delegate
// cannot refuse.
struct FieldWatcher : TextFieldDelegate {
    std::weak_ptr<TextLabelView> label;
    bool textFieldShouldBeginEditing(TextField&) override {
        auto l = label.lock();
        if (!l) return true;
        l->showEditingHandles();
        if (auto d = l->delegate.lock()) d->labelViewDidBeginEditing(*l);
        return true;
    }
    bool textFieldShouldReturn(TextField& f) override {
        f.resignFirstResponder();
        return true;
    }
};
}  // namespace

std::shared_ptr<TextLabelView> TextLabelView::make(const Rect& frame) { return View::create<TextLabelView>(frame); }

void TextLabelView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    layer().shadowColor = Color::black();
    layer().shadowOpacity = 0.6;
    layer().shadowOffset = {0, 1};
    layer().shadowRadius = 2;
    field_ = TextField::make(bounds().insetBy(kInset, kInset));
    field_->textAlignment = TextAlignment::Center;
    field_->autocorrectionType = AutocorrectionType::No;
    field_->setClipsToBounds(true);
    field_->setOutletName("textField");
    addSubview(field_);
    auto watcher = std::make_shared<FieldWatcher>();
    watcher->label = weakSelf<TextLabelView>();
    // The label owns the watcher for its whole life, and the watcher refers back weakly.
    fieldWatcher_ = watcher;
    field_->delegate = watcher;
    std::weak_ptr<TextLabelView> weak = weakSelf<TextLabelView>();
    close_ = Button::make(ButtonType::Custom, {0, 0, StickerView::kHandleSize, StickerView::kHandleSize});
    close_->setTitle("×");
    close_->setTitleColor(Color::white());
    close_->setBackgroundColor(Color::black().withAlpha(0.6));
    close_->layer().cornerRadius = StickerView::kHandleSize / 2;
    close_->setOutletName("closeButton");
    close_->addAction([weak](Control&) {
        if (auto l = weak.lock()) l->close();
    }, ControlEvent::TouchUpInside);
    addSubview(close_);
    addGestureRecognizer(PanGestureRecognizer::make([weak](GestureRecognizer& g) {
        if (auto l = weak.lock()) l->onMove(static_cast<PanGestureRecognizer&>(g));
    }));
    hideEditingHandles();
}

void TextLabelView::layoutSubviews() {
    field_->setFrame(bounds().insetBy(kInset, kInset));
    close_->setFrame({0, 0, StickerView::kHandleSize, StickerView::kHandleSize});
}

void TextLabelView::showEditingHandles() {
    // Remembers the earlier state so that the delegate hears a real change and not a repeated
    // call.
    bool was = handlesHidden_;
    handlesHidden_ = false;
    close_->setHidden(false);
    layer().borderWidth = 1;
    layer().borderColor = Color::white().withAlpha(0.8);
    if (was)
        if (auto d = delegate.lock()) d->labelViewDidShowEditingHandles(*this);
}

void TextLabelView::hideEditingHandles() {
    // Here it means that the handles were visible. During initWithFrame they already count as
    // hidden, so the first call sends no notification.
    bool was = !handlesHidden_;
    handlesHidden_ = true;
    close_->setHidden(true);
    layer().borderWidth = 0;
    if (was)
        if (auto d = delegate.lock()) d->labelViewDidHideEditingHandles(*this);
}

void TextLabelView::close() {
    auto keep = self<TextLabelView>();
    // Editing ends while the field is still in the view tree, before the label is removed and the
    // delegate told.
    field_->resignFirstResponder();
    removeFromSuperview();
    if (auto d = delegate.lock()) d->labelViewDidClose(*this);
}

// Changes just the width, keeping the top left corner and height. An empty field is measured by
// its placeholder. Text 80 wide gives 80 + 24 + 10 = 114, while text 20 wide gives 54 and is
// raised to the default minimum of 60.
void TextLabelView::sizeToFitText(double minimumWidth) {
    const std::string& shown = field_->text().empty() ? field_->placeholder : field_->text();
    Size s = measureText(shown, field_->font);
    double w = std::max(minimumWidth, s.width + 2 * kInset + 10);
    Rect f = frame();
    setFrame({f.x(), f.y(), w, f.height()});
    layoutIfNeeded();
}

// Signals a touch on the label, which need not lead to text editing; the field watcher reports
// that separately.
void TextLabelView::touchesBegan(const Touches&, const Event&) {
    if (auto d = delegate.lock()) d->labelViewDidStartEditing(*this);
}

// Unlike the sticker's version, this neither confines the label to its superview nor reports the
// drag to the delegate.
void TextLabelView::onMove(PanGestureRecognizer& g) {
    using State = GestureRecognizer::State;
    if (g.state() == State::Began) moveStart_ = center();
    if (g.state() == State::Began || g.state() == State::Changed) {
        Point t = g.translationInView(superview().get());
        setCenter({moveStart_.x + t.x, moveStart_.y + t.y});
    }
}

}  // namespace kit
