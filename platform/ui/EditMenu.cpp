/*
 * Builds the edit menu bubble on demand and routes its commands, and keeps the pasteboard text.
 * Items and target are set first; showing the menu turns them into a row of buttons laid over the
 * window. A tap comes back through performItem, which hides the bubble and offers the command to
 * the first responder. Pasteboard goes through the installed store functions when there are some,
 * and otherwise uses its own string.
 */
#include "platform/ui/EditMenu.h"

#include <algorithm>

#include "platform/foundation/AppContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Window.h"
#include "platform/ui/Feedback.h"

namespace kit {

namespace {
constexpr double kItemHeight = 36;
constexpr double kItemPadding = 14;
constexpr double kArrowGap = 6;
}  // namespace

EditMenu& EditMenu::shared() { return AppContext::current().get<EditMenu>(); }

void EditMenu::setTargetRect(const Rect& rect, const ViewPtr& view) {
    target_ = rect;
    targetView_ = view;
}

bool EditMenu::isMenuVisible() const { return bubble_ && bubble_->superview(); }

// The old bubble goes first even when showing, so a second show rebuilds it from the current items
// and target instead of stacking two.
void EditMenu::setMenuVisible(bool visible, bool animated) {
    if (bubble_) {
        bubble_->removeFromSuperview();
        bubble_.reset();
    }
    if (!visible || items_.empty()) return;
    auto view = targetView_.lock();
    auto window = view ? view->window() : Window::keyWindow();
    if (!window) return;
    // Without a live view the rectangle is taken as it stands, in key window coordinates.
    Rect inWindow = view ? view->convertRectTo(target_, nullptr) : target_;

    auto bubble = View::create({});
    bubble->setBackgroundColor(Color::rgb(34, 34, 34, 0.92));
    bubble->layer().cornerRadius = 8;
    bubble->setClipsToBounds(true);
    bubble->setOutletName("editMenu");
    double x = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto bt = Button::make();
        bt->setTitle(items_[i].title);
        bt->setTitleColor(Color::white());
        bt->setTitleColor(Color::white(0.7), ControlState::Highlighted);
        bt->titleLabel()->setFont(Font::system(14));
        // A title 30 wide gives 30 + 28 = 58; one 10 wide would give 38 and is widened to 52.
        double w = std::max(52.0, bt->sizeThatFits({}).width + 2 * kItemPadding);
        bt->setFrame({x, 0, w, kItemHeight});
        bt->addAction([i](Control&) { EditMenu::shared().performItem(i); }, ControlEvent::TouchUpInside);
        bubble->addSubview(bt);
        x += w;
    }
    // Above the target when there is room under the status bar, else below it.
    double top = inWindow.y() - kArrowGap - kItemHeight;
    // A target at y 100 puts the bubble at 100 - 6 - 36 = 58; one at y 50 would give 8, so the
    // bubble goes below.
    if (top < 20) top = inWindow.maxY() + kArrowGap;
    // The inner max keeps the upper bound from falling under 4 when the row is wider than the
    // window; std::clamp needs ordered bounds.
    double left = std::clamp(inWindow.midX() - x / 2, 4.0, std::max(4.0, window->bounds().width() - x - 4));
    bubble->setFrame({left, top, x, kItemHeight});
    window->addOverlay(bubble);
    bubble_ = bubble;
    (void)animated;
}

bool EditMenu::performItem(size_t index) {
    if (index >= items_.size()) return false;
    // Copied, because the responder may replace the items while it performs the command.
    std::string action = items_[index].action;
    setMenuVisible(false, true);
    auto responder = Responder::currentFirstResponder();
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

std::vector<MenuItem> textEditMenuItems(const EditActions& target) {
    static const MenuItem all[] = {{"剪切", "cut:"}, {"复制", "copy:"}, {"粘贴", "paste:"},
                                   {"选择", "select:"}, {"全选", "selectAll:"}};
    std::vector<MenuItem> out;
    for (auto& item : all)
        if (target.canPerformAction(item.action)) out.push_back(item);
    return out;
}

Pasteboard& Pasteboard::general() { return AppContext::current().get<Pasteboard>(); }

std::string Pasteboard::string() const { return read_ ? read_() : string_; }

void Pasteboard::setString(std::string text) {
    ++changes_;
    // The store gets the text before the move below empties it.
    if (write_) write_(text);
    string_ = std::move(text);
}

void Pasteboard::setStore(std::function<std::string()> read, std::function<void(const std::string&)> write) {
    read_ = std::move(read);
    write_ = std::move(write);
}

}  // namespace kit
