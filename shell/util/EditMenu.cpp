/*
 * Shows one shared row of command buttons over a window and routes a tap to the first responder.
 * Callers set the items and the target rectangle before showing, because the bubble is built from
 * both at that moment and not updated later. A tap comes back through performItem, which hides the
 * bubble and then offers the command.
 */
#include "shell/util/EditMenu.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Window.h"
#include "platform/ui/Feedback.h"

namespace qv {

namespace {
constexpr double kItemHeight = 36;
constexpr double kItemPadding = 14;
constexpr double kArrowGap = 6;
}  // namespace

EditMenu& EditMenu::shared() {
    static EditMenu menu;
    return menu;
}

void EditMenu::setTargetRect(const kit::Rect& rect, const kit::ViewPtr& view) {
    target_ = rect;
    targetView_ = view;
}

bool EditMenu::isMenuVisible() const { return bubble_ && bubble_->superview(); }

// The old bubble goes first in every case, so showing twice rebuilds it instead of stacking two.
// An empty item list therefore only hides.
void EditMenu::setMenuVisible(bool visible, bool animated) {
    if (bubble_) {
        bubble_->removeFromSuperview();
        bubble_.reset();
    }
    if (!visible || items_.empty()) return;
    auto view = targetView_.lock();
    // With no target view, or one that has since been released, the key window is used and the
    // rectangle is taken as it stands.
    auto window = view ? view->window() : kit::Window::keyWindow();
    if (!window) return;
    kit::Rect inWindow = view ? view->convertRectTo(target_, nullptr) : target_;

    auto bubble = kit::View::create({});
    bubble->setBackgroundColor(kit::Color::rgb(34, 34, 34, 0.92));
    bubble->layer().cornerRadius = 8;
    bubble->setClipsToBounds(true);
    bubble->setOutletName("editMenu");
    double x = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto bt = kit::Button::make();
        bt->setTitle(items_[i].title);
        bt->setTitleColor(kit::Color::white());
        bt->setTitleColor(kit::Color::white(0.7), kit::ControlState::Highlighted);
        bt->titleLabel()->setFont(kit::Font::system(14));
        // Short titles still get a usable width: a title 20 wide gives 48 and is raised to 52, one
        // 40 wide gives 68.
        double w = std::max(52.0, bt->sizeThatFits({}).width + 2 * kItemPadding);
        bt->setFrame({x, 0, w, kItemHeight});
        // The button keeps only its index, so the item is looked up at the tap.
        bt->addAction([i](kit::Control&) { EditMenu::shared().performItem(i); }, kit::ControlEvent::TouchUpInside);
        bubble->addSubview(bt);
        x += w;
    }
    // Above the target when there is room under the status bar, else below it.
    double top = inWindow.y() - kArrowGap - kItemHeight;
    // A target at y 50 gives 50 - 6 - 36 = 8, so the bubble moves below; at y 62 it gives 20 and
    // stays above.
    if (top < 20) top = inWindow.maxY() + kArrowGap;
    // The inner max keeps the upper bound from falling under 4, which std::clamp requires; a
    // bubble wider than the window starts at 4.
    double left = std::clamp(inWindow.midX() - x / 2, 4.0, std::max(4.0, window->bounds().width() - x - 4));
    bubble->setFrame({left, top, x, kItemHeight});
    window->addOverlay(bubble);
    bubble_ = bubble;
    (void)animated;
}

bool EditMenu::performItem(size_t index) {
    if (index >= items_.size()) return false;
    // A copy, because the responder may replace or clear the items while it performs the command.
    std::string action = items_[index].action;
    setMenuVisible(false, true);
    auto responder = kit::Responder::currentFirstResponder();
    auto* taker = dynamic_cast<EditActions*>(responder.get());
    if (!taker || !taker->canPerformAction(action)) return false;
    taker->performAction(action);
    return true;
}

void EditMenu::reset() {
    setMenuVisible(false, false);
    items_.clear();
    targetView_.reset();
    target_ = {};
}

Pasteboard& Pasteboard::general() {
    static Pasteboard board;
    return board;
}

}  // namespace qv
