/*
 * Builds a bar from a text field and a cancel button and passes what happens in them to one
 * delegate. Field callbacks travel through a Forwarder, while text changes and cancel taps arrive
 * as control actions; both routes hold the bar weakly. initWithFrame creates the inner parts, so
 * it has to run before layout or text access.
 */
#include "platform/ui/SearchBar.h"

#include "platform/ui/Canvas.h"

namespace kit {

class SearchBar::Forwarder : public TextFieldDelegate {
public:
    std::weak_ptr<SearchBar> bar;
    std::shared_ptr<SearchBarDelegate> target() const {
        auto b = bar.lock();
        return b ? b->delegate.lock() : nullptr;
    }
    bool textFieldShouldBeginEditing(TextField&) override {
        auto b = bar.lock();
        // No delegate means permission: the question is put to the delegate only when both it and
        // the bar are alive.
        auto d = target();
        return !d || d->searchBarShouldBeginEditing(*b);
    }
    void textFieldDidBeginEditing(TextField&) override {
        if (auto d = target()) d->searchBarTextDidBeginEditing(*bar.lock());
    }
    void textFieldDidEndEditing(TextField&) override {
        if (auto d = target()) d->searchBarTextDidEndEditing(*bar.lock());
    }
    bool shouldChangeCharactersInRange(TextField&, TextRange r, const std::string& s) override {
        auto d = target();
        return !d || d->shouldChangeTextInRange(*bar.lock(), r, s);
    }
    bool textFieldShouldReturn(TextField&) override {
        if (auto d = target()) d->searchBarSearchButtonClicked(*bar.lock());
        // The key press just reports the search. Nothing here resigns the field, so a delegate
        // that wants editing to end has to do that itself.
        return false;
    }
};

std::shared_ptr<SearchBar> SearchBar::make(const Rect& frame) {
    auto b = std::make_shared<SearchBar>();
    // An empty frame keeps its origin and any positive width, else takes 320, and becomes 44 high:
    // 200 by 0 gives 200 by 44.
    b->initWithFrame(frame.isEmpty() ? Rect{frame.origin, {frame.width() > 0 ? frame.width() : 320, 44}} : frame);
    return b;
}

void SearchBar::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    setBackgroundColor(Color::white(0.79, 1));
    field_ = TextField::make();
    field_->borderStyle = TextBorderStyle::RoundedRect;
    field_->returnKey = ReturnKeyType::Search;
    field_->font = Font::system(14);
    field_->setBackgroundColor(Color::white());
    field_->layer().cornerRadius = 5;
    field_->setOutletName("searchField");
    forwarder_ = std::make_shared<Forwarder>();
    forwarder_->bar = self<SearchBar>();
    field_->delegate = forwarder_;
    // The actions capture the bar weakly, since the bar owns the controls that hold them and a
    // strong capture would form a cycle.
    std::weak_ptr<SearchBar> me = self<SearchBar>();
    field_->addAction([me](Control& c) {
        auto b = me.lock();
        if (!b) return;
        if (auto d = b->delegate.lock()) d->textDidChange(*b, static_cast<TextField&>(c).text());
    }, ControlEvent::EditingChanged);
    addSubview(field_);
    cancel_ = Button::make(ButtonType::System);
    cancel_->setTitle("取消");
    cancel_->setOutletName("searchCancel");
    cancel_->setHidden(true);
    cancel_->addAction([me](Control&) {
        auto b = me.lock();
        if (!b) return;
        if (auto d = b->delegate.lock()) d->searchBarCancelButtonClicked(*b);
    }, ControlEvent::TouchUpInside);
    addSubview(cancel_);
}

void SearchBar::setShowsCancelButton(bool shows, bool) {
    showsCancel_ = shows;
    cancel_->setHidden(!shows);
    setNeedsLayout();
    layoutSubviews();
}

void SearchBar::layoutSubviews() {
    Rect b = bounds();
    double cancelW = showsCancel_ ? 56 : 0;
    // In a bar 320 wide with the button shown, the field spans 8 to 256 and the button 260 to 316.
    // Without it the field is 304 wide. The max keeps a very narrow bar from giving a negative
    // width.
    field_->setFrame({b.x() + 8, b.midY() - 14, std::max(0.0, b.width() - 16 - cancelW), 28});
    cancel_->setFrame({b.maxX() - cancelW - 4, b.y(), cancelW, b.height()});
}

void SearchBar::draw(Canvas& canvas, const Rect& rect) {
    if (barTintColor) canvas.fillRect(rect, *barTintColor);
}

}  // namespace kit
