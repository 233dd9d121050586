/*
 * Shows a centred box with a title, a message, an optional text field and buttons, and reports the
 * button chosen. Titles and style are plain data until show() calls build(), which makes the
 * views; changing the buttons or the style of a visible alert builds them again. A tap runs
 * clickButton(), which tells the handlers and then dismisses. Alerts on screen are held by strong
 * references in a list per application context, so they outlive their caller's reference.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/foundation/AppContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace kit {

namespace {
// The alerts on screen in the application context.
struct ShownAlerts {
    std::vector<std::shared_ptr<AlertView>> list;
};
std::vector<std::shared_ptr<AlertView>>& shown() { return AppContext::current().get<ShownAlerts>().list; }
}  // namespace

std::shared_ptr<AlertView> AlertView::make(const std::string& title, const std::string& message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           const std::optional<std::string>& cancelButtonTitle,
                                           const std::vector<std::string>& otherButtonTitles) {
    auto a = std::make_shared<AlertView>();
    a->initWithFrame(Screen::bounds());
    a->title = title;
    a->message = message;
    a->delegate = std::move(delegate);
    // The cancel button takes index 0 here, even where the layout puts it at the bottom. Without
    // one, the other buttons start at 0.
    if (cancelButtonTitle) {
        a->titles_.push_back(*cancelButtonTitle);
        a->cancelIndex_ = 0;
    }
    for (auto& t : otherButtonTitles) a->titles_.push_back(t);
    return a;
}

// Appending leaves the existing indexes unchanged. A visible alert is rebuilt because its buttons
// are made from the titles in build().
int AlertView::addButtonWithTitle(const std::string& t) {
    titles_.push_back(t);
    if (visible_) build();
    return static_cast<int>(titles_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int i) const {
    if (i < 0 || i >= numberOfButtons()) return {};
    return titles_[static_cast<size_t>(i)];
}

// An alert with a cancel button alone has no index 1, so the answer is -1.
int AlertView::firstOtherButtonIndex() const {
    int first = cancelIndex_ == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

void AlertView::setAlertViewStyle(AlertViewStyle s) {
    style_ = s;
    if (s == AlertViewStyle::Default) {
        field_.reset();
    } else {
        // An existing field is reused when the style moves between the text input kinds, and just
        // its secure flag changes. The default style drops the field.
        if (!field_) {
            field_ = TextField::make({0, 0, kWidth - 32, 28});
            field_->borderStyle = TextBorderStyle::Line;
            field_->font = Font::system(13);
        }
        field_->secureTextEntry = s == AlertViewStyle::SecureTextInput;
    }
    if (visible_) build();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const { return index == 0 ? field_ : nullptr; }

// Gives null until build() has run. A rebuild replaces the buttons, so a pointer from here may be
// to one that is no longer on screen.
std::shared_ptr<Button> AlertView::buttonAtIndex(int i) const {
    if (i < 0 || i >= static_cast<int>(buttons_.size())) return nullptr;
    return buttons_[static_cast<size_t>(i)];
}

void AlertView::build() {
    // The old box goes with its labels and buttons. The text field is a member that is not made
    // anew, so it moves into the new box.
    if (box_) box_->removeFromSuperview();
    buttons_.clear();
    setBackgroundColor(Color::black().withAlpha(0.4));
    setOutletName("alert");
    box_ = View::create({0, 0, kWidth, 100});
    box_->setBackgroundColor(Color::white(0.97, 1));
    box_->layer().cornerRadius = 12;
    box_->setClipsToBounds(true);
    addSubview(box_);
    titleLabel_ = Label::make(title, Font::boldSystem(17));
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setOutletName("alertTitle");
    box_->addSubview(titleLabel_);
    messageLabel_ = Label::make(message, Font::system(13));
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setOutletName("alertMessage");
    box_->addSubview(messageLabel_);
    if (field_) box_->addSubview(field_);
    // The button actions hold the alert weakly, since the alert owns the buttons and a strong
    // reference would form a cycle.
    std::weak_ptr<AlertView> me = self<AlertView>();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto b = Button::make(ButtonType::System);
        b->setTitle(titles_[static_cast<size_t>(i)]);
        b->titleLabel()->setFont(i == cancelIndex_ ? Font::boldSystem(17) : Font::system(17));
        b->setOutletName("alertButton");
        b->addAction([me, i](Control&) {
            if (auto a = me.lock()) a->clickButton(i);
        }, ControlEvent::TouchUpInside);
        buttons_.push_back(b);
        box_->addSubview(b);
    }
    setNeedsLayout();
    // Runs the layout directly, so the new views have their frames by the time build() returns.
    layoutSubviews();
}

// Adds up the height while placing the parts from the top, then centres the box by that height.
// With no title, message or field and one button, y goes from 20 to 36 to 80, so the box is 80
// high.
void AlertView::layoutSubviews() {
    if (!box_) return;
    const double pad = 16, bh = 44;
    double w = kWidth - 2 * pad;
    double y = 20;
    // Empty text counts as zero height, which also leaves out the 4 point gap below the title.
    Size ts = title.empty() ? Size{0, 0} : titleLabel_->sizeThatFits({w, 0});
    titleLabel_->setFrame({pad, y, w, ts.height});
    y += ts.height + (ts.height > 0 ? 4 : 0);
    Size ms = message.empty() ? Size{0, 0} : messageLabel_->sizeThatFits({w, 0});
    messageLabel_->setFrame({pad, y, w, ms.height});
    y += ms.height + 16;
    if (field_) {
        field_->setFrame({pad, y, w, 28});
        y += 28 + 12;
    }
    size_t n = buttons_.size();
    // Two buttons keep their index order, which puts a cancel button at index 0 on the left. Three
    // buttons with cancel at 0 are stacked as 1, 2, 0.
    if (n == 2) {
        // Side by side, cancel on the left.
        buttons_[0]->setFrame({0, y, kWidth / 2, bh});
        buttons_[1]->setFrame({kWidth / 2, y, kWidth / 2, bh});
        y += bh;
    } else {
        // Stacked, the cancel button last.
        for (size_t i = 0; i < n; ++i) {
            if (static_cast<int>(i) == cancelIndex_) continue;
            buttons_[i]->setFrame({0, y, kWidth, bh});
            y += bh;
        }
        if (cancelIndex_ >= 0 && static_cast<size_t>(cancelIndex_) < n) {
            buttons_[static_cast<size_t>(cancelIndex_)]->setFrame({0, y, kWidth, bh});
            y += bh;
        }
    }
    Rect b = bounds();
    box_->setFrame({b.midX() - kWidth / 2, b.midY() - y / 2, kWidth, y});
}

void AlertView::show() {
    if (visible_) return;
    auto me = self<AlertView>();
    visible_ = true;
    setModalLayer(true);
    build();
    shown().push_back(me);
    // Without a key window the alert is still listed and counts as visible, but it is not attached
    // to anything.
    if (auto w = Window::keyWindow()) {
        setFrame(w->bounds());
        w->addOverlay(me);
    }
    // Focus is asked for last, once the field has been built and the alert has been added to the
    // window.
    if (field_) field_->becomeFirstResponder();
}

void AlertView::clickButton(int index) {
    if (!visible_) return;
    // A handler may dismiss the alert or drop the caller's reference, so this one keeps it alive.
    // After an early dismissal the last call here does nothing.
    auto me = self<AlertView>();
    if (auto d = delegate.lock()) d->clickedButtonAtIndex(*this, index);
    if (onClick) onClick(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool) {
    if (!visible_) return;
    auto me = self<AlertView>();
    // The delegate hears this while the alert is still visible and listed, and
    // didDismissWithButtonIndex() after it has left both the screen and the list.
    if (auto d = delegate.lock()) d->willDismissWithButtonIndex(*this, index);
    visible_ = false;
    if (field_) field_->resignFirstResponder();
    removeFromSuperview();
    auto& list = shown();
    list.erase(std::remove(list.begin(), list.end(), me), list.end());
    // The weak delegate is locked again, as it may have gone away since the first call.
    if (auto d = delegate.lock()) d->didDismissWithButtonIndex(*this, index);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return shown(); }

void AlertView::dismissAll() {
    // Each dismissal erases from the shared list, so the loop runs over a copy. An alert without a
    // cancel button reports index -1.
    auto list = shown();
    for (auto& a : list) a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
    shown().clear();
}

}  // namespace kit
