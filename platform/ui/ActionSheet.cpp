/*
 * Turns a list of titles into a column of buttons at the bottom of a host view and reports which
 * one was tapped. make() fills the titles, showInView() builds the views and enters the sheet in a
 * list kept per application context, and clickButton() tells the handlers before it dismisses. One
 * index serves for titles, buttons, colours and callbacks alike. The list holds strong references,
 * so a sheet on screen lives on without its caller. Clicks and dismissals do nothing unless the
 * sheet is visible.
 */
#include "platform/ui/ActionSheet.h"

#include <algorithm>

#include "platform/foundation/AppContext.h"
#include "platform/ui/Feedback.h"
#include "platform/ui/Window.h"

namespace kit {

namespace {
// The sheets on screen in the application context.
struct ShownSheets {
    std::vector<std::shared_ptr<ActionSheet>> list;
};
std::vector<std::shared_ptr<ActionSheet>>& shown() { return AppContext::current().get<ShownSheets>().list; }
constexpr double kRow = 50;
}  // namespace

std::shared_ptr<ActionSheet> ActionSheet::make(const std::optional<std::string>& title,
                                               std::weak_ptr<ActionSheetDelegate> delegate,
                                               const std::optional<std::string>& cancelButtonTitle,
                                               const std::optional<std::string>& destructiveButtonTitle,
                                               const std::vector<std::string>& otherButtonTitles) {
    auto s = std::make_shared<ActionSheet>();
    s->initWithFrame({});
    s->title = title;
    s->delegate = std::move(delegate);
    s->titleFont = feedback::font(13);
    s->titleColor = Color::gray();
    s->buttonFont = feedback::font(14);
    s->buttonTitleColor = Color::rgb(74, 74, 74);
    // The push order sets the indexes. "Delete", then "Copy" and "Move", then "Cancel" become 0,
    // 1, 2 and 3, with cancelIndex_ at 3.
    if (destructiveButtonTitle) {
        s->titles_.push_back(*destructiveButtonTitle);
        s->destructiveIndex_ = 0;
    }
    for (auto& t : otherButtonTitles) s->titles_.push_back(t);
    if (cancelButtonTitle) {
        s->titles_.push_back(*cancelButtonTitle);
        s->cancelIndex_ = static_cast<int>(s->titles_.size()) - 1;
    }
    return s;
}

int ActionSheet::addButtonWithTitle(const std::string& t) {
    if (cancelIndex_ >= 0) {
        titles_.insert(titles_.begin() + cancelIndex_, t);
        // The new button takes the cancel button's old place. With cancel at 3, the new title goes
        // in at 3, 3 is returned and cancel moves to 4.
        return cancelIndex_++;
    }
    titles_.push_back(t);
    return static_cast<int>(titles_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int i) const {
    if (i < 0 || i >= numberOfButtons()) return {};
    return titles_[static_cast<size_t>(i)];
}

// The candidate is 1 after a destructive button, otherwise 0. It is turned down when it is past
// the end or is the cancel button: with just "Delete" and "Cancel", index 1 is cancel, so the
// answer is -1.
int ActionSheet::firstOtherButtonIndex() const {
    int first = destructiveIndex_ == 0 ? 1 : 0;
    return first < numberOfButtons() && first != cancelIndex_ ? first : -1;
}

// A colour set for the index wins over the destructive colour, which wins over the general one.
Color ActionSheet::buttonTitleColorAtIndex(int i) const {
    if (auto it = colors_.find(i); it != colors_.end()) return it->second;
    if (i == destructiveIndex_) return destructiveButtonTitleColor;
    return buttonTitleColor;
}

// Buttons exist from the first build() on, so this gives null for a sheet that has not been shown
// yet.
std::shared_ptr<Button> ActionSheet::buttonAtIndex(int i) const {
    if (i < 0 || i >= static_cast<int>(buttons_.size())) return nullptr;
    return buttons_[static_cast<size_t>(i)];
}

void ActionSheet::build() {
    // A sheet can be shown again after dismissal, so the views of the previous showing are cleared
    // first.
    removeAllSubviews();
    buttons_.clear();
    setOutletName("actionSheet");
    // The sheet owns the views that hold these actions. A strong reference in them would form a
    // cycle and keep the sheet alive for good.
    std::weak_ptr<ActionSheet> me = self<ActionSheet>();
    dim_ = View::create<Control>(bounds());
    dim_->setBackgroundColor(Color::black().withAlpha(0.4));
    dim_->setOutletName("actionSheetBackground");
    dim_->addAction([me](Control&) {
        auto s = me.lock();
        // Without a cancel button a tap on the dimmed area is ignored, and the sheet stays up.
        if (s && s->cancelIndex_ >= 0) s->clickButton(s->cancelIndex_);
    }, ControlEvent::TouchUpInside);
    addSubview(dim_);
    panel_ = View::create({});
    panel_->setBackgroundColor(Color::white(0.94, 1));
    addSubview(panel_);
    if (title) {
        titleLabel_ = Label::make(*title, titleFont);
        titleLabel_->setTextColor(titleColor);
        titleLabel_->setTextAlignment(TextAlignment::Center);
        titleLabel_->setNumberOfLines(0);
        titleLabel_->setOutletName("actionSheetTitle");
        titleLabel_->setBackgroundColor(Color::white());
        panel_->addSubview(titleLabel_);
    } else {
        titleLabel_.reset();
    }
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto b = Button::make(ButtonType::Custom);
        b->setTitle(titles_[static_cast<size_t>(i)]);
        b->setTitleColor(buttonTitleColorAtIndex(i));
        b->titleLabel()->setFont(buttonFont);
        b->setBackgroundColor(Color::white());
        b->setOutletName("actionSheetButton");
        b->addAction([me, i](Control&) {
            if (auto s = me.lock()) s->clickButton(i);
        }, ControlEvent::TouchUpInside);
        buttons_.push_back(b);
        panel_->addSubview(b);
    }
    layoutSubviews();
}

// Stacks the rows from the panel's top, then uses the total height to set the panel against the
// bottom edge. With no title, two buttons and a cancel button, the rows start at 0, 50.5 and 106
// and the panel is 156 high.
void ActionSheet::layoutSubviews() {
    // There is nothing to place until build() has made the views.
    if (!panel_) return;
    Rect b = bounds();
    dim_->setFrame(b);
    double y = 0;
    if (titleLabel_) {
        Size ts = titleLabel_->sizeThatFits({b.width() - 32, 0});
        titleLabel_->setFrame({0, 0, b.width(), ts.height + 30});
        // The extra half point leaves a gap through which the panel's grey shows as a separator;
        // the rows below use the same gap.
        y += ts.height + 30 + 0.5;
    }
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (static_cast<int>(i) == cancelIndex_) continue;
        buttons_[i]->setFrame({0, y, b.width(), kRow});
        y += kRow + 0.5;
    }
    if (cancelIndex_ >= 0 && static_cast<size_t>(cancelIndex_) < buttons_.size()) {
        y += 5;  // the cancel button sits apart
        buttons_[static_cast<size_t>(cancelIndex_)]->setFrame({0, y, b.width(), kRow});
        y += kRow;
    }
    panel_->setFrame({b.x(), b.maxY() - y, b.width(), y});
}

void ActionSheet::showInView(const ViewPtr& view) {
    if (visible_) return;
    auto me = self<ActionSheet>();
    ViewPtr host = view ? view : std::static_pointer_cast<View>(Window::keyWindow());
    visible_ = true;
    setModalLayer(true);
    // The frame is set before build(), which sizes the dimmed area from the bounds. With neither a
    // view nor a key window the frame is empty, and the sheet is listed as visible without being
    // attached to anything.
    setFrame(host ? host->bounds() : Rect{});
    setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    build();
    shown().push_back(me);
    if (!host) return;
    if (auto w = std::dynamic_pointer_cast<Window>(host)) w->addOverlay(me);
    else host->addSubview(me);
}

void ActionSheet::clickButton(int index) {
    if (!visible_) return;
    // Keeps the sheet alive while the handlers run. If one of them dismisses the sheet, the call
    // at the end finds it no longer visible and returns, so the delegate hears of the dismissal
    // once.
    auto me = self<ActionSheet>();
    if (auto d = delegate.lock()) d->clickedButtonAtIndex(*this, index);
    if (onClick) onClick(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool) {
    if (!visible_) return;
    // The list may hold the last reference to the sheet, so this one keeps it alive past the
    // erase, until the delegate has been called.
    auto me = self<ActionSheet>();
    // Cleared before the delegate is called, so a second dismissal from there has no effect and
    // the sheet may be shown again.
    visible_ = false;
    removeFromSuperview();
    auto& list = shown();
    list.erase(std::remove(list.begin(), list.end(), me), list.end());
    if (auto d = delegate.lock()) d->didDismissWithButtonIndex(*this, index);
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() { return shown(); }

void ActionSheet::dismissAll() {
    // Works on a copy, because each dismissal erases its sheet from the shared list. Delegates
    // receive the cancel index, or -1 for a sheet without a cancel button.
    auto list = shown();
    for (auto& s : list) s->dismissWithClickedButtonIndex(s->cancelButtonIndex(), false);
    shown().clear();
}

}  // namespace kit
