/*
 * Gives a screen its nib, background, bar buttons and custom top bar. Tap handlers go through
 * onTap, which ties them to the screen by a weak pointer. The longest form of
 * setCustomViewWithTitle does the work for the others that build a bar and stores the result in
 * headView_; viewWillAppear looks at that field to decide whether the platform's bar must be put
 * out of sight again.
 */
#include "shell/base/BaseViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

// className() is virtual, so the name looked up is the subclass's. It must be set before the base
// call, which loads the view; a nib name given earlier is kept.
void BaseViewController::loadView() {
    if (nibName().empty() && Nib::has(className())) initWithNibName(className());
    ViewController::loadView();
}

void BaseViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(shell_style::screenBackground());
}

void BaseViewController::onTap(const std::shared_ptr<Button>& button, Action action) {
    // Weak, because the screen holds the button through its views or bar items: a strong pointer
    // in the handler would keep both alive. A tap after the screen is gone does nothing.
    std::weak_ptr<BaseViewController> me = self<BaseViewController>();
    button->addAction([me, action](Control&) {
        if (auto screen = me.lock()) action(*screen);
    }, ControlEvent::TouchUpInside);
}

std::shared_ptr<Button> BaseViewController::barButton(double width) {
    return Button::make(ButtonType::Custom, {0, 0, width, 44});
}

void BaseViewController::setBackBarItem() {
    setBackBarItemWithNormalImg(Image::named("back_n"), Image::named("back_s"));
}

void BaseViewController::setBackBarItemWithNormalImg(const Image& normal, const Image& selected) {
    auto bt = barButton(44);
    bt->setImage(normal);
    bt->setImage(selected, ControlState::Highlighted);
    // A call through a pointer to a virtual member reaches the override, so a subclass that
    // replaces backBtnPressed gets these taps.
    onTap(bt, Action(&BaseViewController::backBtnPressed));
    auto item = std::make_shared<BarButtonItem>();
    item->customView = bt;
    navigationItem().leftBarButtonItem = item;
}

namespace {
void styleTextBarButton(Button& bt, const std::string& text) {
    bt.setTitle(text);
    bt.titleLabel()->setFont(Font::system(15));
    // Levels run from 0 to 1: 0.329 is a grey of about 84 out of 255, and the highlighted blue is
    // about 31, 176, 220.
    bt.setTitleColor(Color::white(0.329, 1));
    bt.setTitleColor(Color(0.122, 0.69, 0.863, 1), ControlState::Highlighted);
}
}  // namespace

void BaseViewController::setBackBarItemWithText(const std::string& text) {
    auto bt = barButton(44);
    styleTextBarButton(*bt, text);
    onTap(bt, Action(&BaseViewController::backBtnPressed));
    auto item = std::make_shared<BarButtonItem>();
    item->customView = bt;
    navigationItem().leftBarButtonItem = item;
}

std::shared_ptr<BarButtonItem> BaseViewController::setRightBarItemWithText(const std::string& text, Action action) {
    auto bt = barButton(60);
    styleTextBarButton(*bt, text);
    onTap(bt, std::move(action));
    auto item = std::make_shared<BarButtonItem>();
    item->customView = bt;
    navigationItem().rightBarButtonItem = item;
    return item;
}

std::shared_ptr<BarButtonItem> BaseViewController::setRightBarItemWithNormalImg(const Image& normal,
                                                                               const Image& selected,
                                                                               Action action) {
    auto bt = barButton(44);
    bt->setImage(normal);
    bt->setImage(selected, ControlState::Highlighted);
    onTap(bt, std::move(action));
    auto item = std::make_shared<BarButtonItem>();
    item->customView = bt;
    navigationItem().rightBarButtonItem = item;
    return item;
}

void BaseViewController::backBtnPressed() {
    // Either step is skipped when its controller is missing; with neither, nothing happens.
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    if (auto presenting = presentingViewController()) presenting->dismissViewControllerAnimated(true);
}

void BaseViewController::showEmptyView(const ViewPtr& emptyView, const ViewPtr& list) {
    if (!emptyView) return;
    std::weak_ptr<BaseViewController> me = self<BaseViewController>();
    std::weak_ptr<View> weakList = list;
    // The frame is worked out when the block runs, not at the call, so layout done in between
    // counts. The screen and the list are held weakly and may be gone by then; the empty view is
    // held strongly so that it lasts until it is added.
    dispatch::main().async([me, emptyView, weakList] {
        auto screen = me.lock();
        if (!screen) return;
        auto root = screen->view();
        auto place = weakList.lock();
        if (place && place->superview()) {
            // The list's frame is in its superview's coordinates: a list at y 50 in a container
            // that starts at y 66 of the root gives y 116.
            emptyView->setFrame(place->superview()->convertRectTo(place->frame(), root.get()));
            emptyView->setAutoresizingMask(place->autoresizingMask());
        } else {
            // On a screen 568 points high this is y 66 and a height of 502.
            emptyView->setFrame({0, HeadView::kHeight, Screen::width(), Screen::height() - HeadView::kHeight});
        }
        root->addSubview(emptyView);
    });
}

void BaseViewController::setCustomViewWithTitle(const std::string& title, const std::optional<std::string>& rightText,
                                                Action backAction, Action rightAction) {
    setCustomViewWithTitle(title, rightText, Image(), std::move(backAction), std::move(rightAction), true);
}

void BaseViewController::setCustomViewWithTitleNoShade(const std::string& title,
                                                       const std::optional<std::string>& rightText,
                                                       Action backAction, Action rightAction) {
    setCustomViewWithTitle(title, rightText, Image(), std::move(backAction), std::move(rightAction), false);
}

void BaseViewController::setCustomViewWithTitle(const std::string& title, const std::optional<std::string>& rightText,
                                                const Image& rightImage, Action backAction, Action rightAction,
                                                bool isShade) {
    // A new bar replaces an earlier one, which leaves the view: a screen that sets its
    // bar again has one bar, not two stacked.
    auto bar = HeadView::loadFromXib();
    // Tested before the old bar is removed, so a failed load leaves that one in place.
    if (!bar) return;
    if (headView_) headView_->removeFromSuperview();
    headView_ = bar;
    auto back = headView_->backBt.lock();
    auto label = headView_->titleLabel.lock();
    auto right = headView_->rightBt.lock();
    if (label) label->setText(title);
    if (isShade) {
        auto& layer = headView_->layer();
        layer.shadowColor = Color::black();
        layer.shadowOffset = {0, 1};
        layer.shadowOpacity = 0.2;
        layer.shadowRadius = 0.5;
    }
    // The right button shows the text, else the image, else nothing.
    if (right) {
        // An empty text counts as missing. A placeholder image is set even when it is empty.
        if (rightText && !rightText->empty()) {
            right->setTitle(*rightText);
        } else if (!rightImage.isEmpty() || rightImage.isPlaceholder()) {
            right->setImage(rightImage);
        } else {
            right->setHidden(true);
        }
    }
    // Back goes back unless the screen gives its own action.
    if (back) onTap(back, backAction ? std::move(backAction) : Action(&BaseViewController::backBtnPressed));
    // Without an action the right button can still show, but it gets no handler here.
    if (right && rightAction) onTap(right, std::move(rightAction));
    keepPlatformBarOutOfSight();
    auto root = view();
    // The width is the root's at this moment; the mask lets the bar follow later changes.
    headView_->setFrame({0, 0, root->bounds().width(), HeadView::kHeight});
    headView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
    root->addSubview(headView_);
}

void BaseViewController::keepPlatformBarOutOfSight() {
    // The navigation controller's own bar stays out of sight behind this one, and takes
    // no room: the screen's view starts at the top, under the top bar, also in a stack
    // where a screen of the current shell made the bar opaque.
    if (auto nav = navigationController()) {
        nav->navigationBar()->translucent = true;
        nav->setNavigationBarHidden(false);
        // Comes last, so that the call before it cannot bring the bar back into sight: the
        // controller counts its bar as shown while the bar's own view is hidden.
        nav->navigationBar()->setHidden(true);
    }
}

void BaseViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Back on top after a screen that set the bar up its own way.
    if (headView_) keepPlatformBarOutOfSight();
}

void BaseViewController::setCustomViewWithTitle(const std::string& title) {
    if (!headView_) return;
    // Only the label changes; the buttons and their handlers stay.
    if (auto label = headView_->titleLabel.lock()) label->setText(title);
}
