/*
 * Keeps a list of child controllers and shows the view of the selected one in a container above a
 * row of tab buttons. A tap goes through tapTab, which asks the delegate, to setSelectedIndex,
 * which swaps the views between paired appearance calls. The bar is built by the first tabBar()
 * call, so methods that may run earlier test bar_ first. Selection also works before the view is
 * loaded: the index is stored and loadView puts the chosen view in.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/ui/Screen.h"

namespace kit {

namespace {
class TabContainerView : public View {
public:
    // Weak, because the controller owns this view and a strong pointer back would keep both alive.
    std::weak_ptr<TabBarController> tabs;
    void layoutSubviews() override {
        if (auto t = tabs.lock()) t->layoutContent();
    }
};
}  // namespace

// With 320 points and 4 buttons, w is 80 and the buttons start at 0, 80, 160 and 240. The early
// return keeps the division from meeting zero buttons.
void TabBar::layoutSubviews() {
    if (buttons_.empty()) return;
    double w = width() / static_cast<double>(buttons_.size());
    for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setFrame({w * static_cast<double>(i), 0, w, height()});
}

std::shared_ptr<TabBar> TabBarController::tabBar() {
    if (!bar_) {
        Rect s = Screen::bounds();
        bar_ = View::create<TabBar>({0, s.height() - TabBar::kHeight, s.width(), TabBar::kHeight});
        bar_->setBackgroundColor(Color::white(0.97, 1));
        bar_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
        // A hidden state set before the bar existed is applied here, and tabs set earlier get
        // their buttons from rebuildBar.
        bar_->setHidden(barHidden_);
        rebuildBar();
    }
    return bar_;
}

void TabBarController::rebuildBar() {
    if (!bar_) return;
    for (auto& b : bar_->buttons_) b->removeFromSuperview();
    bar_->buttons_.clear();
    std::weak_ptr<TabBarController> me = std::static_pointer_cast<TabBarController>(self<ViewController>());
    for (size_t i = 0; i < tabs_.size(); ++i) {
        auto b = Button::make(ButtonType::System);
        b->setTitle(tabs_[i]->title);
        b->setTag(static_cast<int>(i));
        b->setSelected(static_cast<int>(i) == selected_);
        // The action keeps this position, so the buttons must be rebuilt whenever tabs_ changes.
        int index = static_cast<int>(i);
        b->addAction([me, index](Control&) {
            if (auto t = me.lock()) t->tapTab(index);
        }, ControlEvent::TouchUpInside);
        bar_->buttons_.push_back(b);
        bar_->addSubview(b);
    }
    bar_->setNeedsLayout();
}

void TabBarController::loadView() {
    auto container = View::create<TabContainerView>(Screen::bounds());
    container->tabs = std::static_pointer_cast<TabBarController>(self<ViewController>());
    container->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    setView(container);
    container->addSubview(tabBar());
    if (auto sel = selectedViewController()) {
        auto v = sel->view();
        v->setFrame(contentFrame());
        container->insertSubviewBelow(v, bar_);
    }
}

Rect TabBarController::contentFrame() {
    Rect b = isViewLoaded() ? viewIfLoaded()->bounds() : Screen::bounds();
    if (!barHidden_) b.size.height -= TabBar::kHeight;
    return b;
}

void TabBarController::layoutContent() {
    if (!isViewLoaded()) return;
    auto v = viewIfLoaded();
    if (bar_) bar_->setFrame({0, v->height() - TabBar::kHeight, v->width(), TabBar::kHeight});
    // A selected view that is not loaded or not yet in this container is left alone, so a layout
    // pass does not load it early.
    if (auto sel = selectedViewController(); sel && sel->isViewLoaded() && sel->viewIfLoaded()->superview() == v)
        sel->viewIfLoaded()->setFrame(contentFrame());
}

std::vector<ViewControllerPtr> TabBarController::childrenForAppearance() const {
    auto sel = selectedViewController();
    if (sel && sel->isViewLoaded() && isViewLoaded() && sel->viewIfLoaded()->isDescendantOf(viewIfLoaded().get()))
        return {sel};
    return {};
}

ViewControllerPtr TabBarController::selectedViewController() const {
    if (selected_ < 0 || selected_ >= static_cast<int>(tabs_.size())) return nullptr;
    return tabs_[static_cast<size_t>(selected_)];
}

void TabBarController::setViewControllers(const std::vector<ViewControllerPtr>& list) {
    auto old = selectedViewController();
    bool visible = appearance() == Appearance::Appeared;
    // The old selection gets its disappearance while it is still a child, before the list is
    // emptied.
    if (old && visible) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded()) old->viewIfLoaded()->removeFromSuperview();
    if (old && visible) old->endAppearanceTransition();
    for (auto& t : tabs_) {
        t->willMoveToParentViewController(nullptr);
        t->removeFromParentViewController();
    }
    tabs_.clear();
    // Reset so that setSelectedIndex(0) below is not taken for a repeat of the old selection and
    // dropped.
    selected_ = -1;
    for (auto& t : list) {
        if (!t) continue;
        addChildViewController(t);
        tabs_.push_back(t);
        t->didMoveToParentViewController(this);
    }
    rebuildBar();
    if (!tabs_.empty()) setSelectedIndex(0);
}

void TabBarController::setSelectedIndex(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size()) || index == selected_) return;
    auto old = selectedViewController();
    auto next = tabs_[static_cast<size_t>(index)];
    selected_ = index;
    if (bar_)
        for (size_t i = 0; i < bar_->buttons_.size(); ++i) bar_->buttons_[i]->setSelected(static_cast<int>(i) == index);
    if (!isViewLoaded()) return;
    bool visible = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    auto container = viewIfLoaded();
    // Both begin calls come before the views are swapped and both end calls after it, so each
    // child sees its view change inside its own transition.
    if (visible && old) old->beginAppearanceTransition(false, false);
    if (visible) next->beginAppearanceTransition(true, false);
    if (old && old->isViewLoaded()) old->viewIfLoaded()->removeFromSuperview();
    auto v = next->view();
    v->setFrame(contentFrame());
    v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    if (bar_ && bar_->superview() == container) container->insertSubviewBelow(v, bar_);
    else container->addSubview(v);
    if (visible && old) old->endAppearanceTransition();
    if (visible) next->endAppearanceTransition();
}

void TabBarController::setTabBarHidden(bool hidden) {
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    layoutContent();
}

void TabBarController::tapTab(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    auto vc = tabs_[static_cast<size_t>(index)];
    if (auto d = delegate.lock(); d && !d->shouldSelectViewController(*this, *vc)) return;
    setSelectedIndex(index);
    // This also runs when the tapped tab was already selected and setSelectedIndex returned early.
    // The local vc keeps the controller alive even if the delegate replaced the tabs.
    if (auto d = delegate.lock()) d->didSelectViewController(*this, *vc);
}

}  // namespace kit
