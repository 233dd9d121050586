/*
 * Builds the ranking screens: pages side by side in a paging scroll view under a segmented
 * control, one segment per period. RankRankingViewController makes the four pages and wraps them
 * in a RankContainerViewController, which places their views one turn of the main loop after its
 * own view has loaded. A segment tap or the end of a swipe then brings the other control into
 * line, updates currentIndex, tells the delegate and leaves the chosen page as the attached child
 * controller. The redirect methods push a user or video page from a ranking entry.
 */
#include "wallet/RankContainerViewController.h"

#include "core/config/QvConfigService.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/HeadView.h"
#include "shell/base/Openers.h"
#include "shell/base/ShellStyle.h"
#include "wallet/WalletUi.h"

using namespace kit;

KIT_REGISTER_CLASS(RankStarViewController);
KIT_REGISTER_CLASS(RankRichManViewController);
KIT_REGISTER_CLASS(RankGiftViewController);
KIT_REGISTER_CLASS(RankVideoViewController);

// The whole screen: the segmented control of the four periods under the top bar, the
// paging scroll view below it.
static const bool rankContainerNib = Nib::registerNib("RankContainerViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::white());
    auto segments = SegmentedControl::make({"日榜", "周榜", "月榜", "总榜"}, {20, HeadView::kHeight + 14, w - 40, 32});
    segments->setSelectedSegmentIndex(0);
    segments->setTintColor(WalletUi::accent());
    segments->setAutoresizingMask(Autoresizing::FlexibleWidth);
    // layoutPages computes the page height from topBarHeight instead, so pages fit the scroll view
    // only while topBarHeight equals the status bar height plus 44. On a screen 800 high with a
    // status bar of 20 and a segment area of, say, 60, both give 676.
    const double top = Screen::statusBarHeight() + 44 + RankContainerViewController::kSegmentArea;
    auto scroll = ScrollView::make({0, top, w, h - top});
    scroll->pagingEnabled = true;
    scroll->showsHorizontalScrollIndicator = false;
    scroll->bouncesVertically = false;
    scroll->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto line = View::create({0, top - 0.5, w, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    for (const ViewPtr& v : std::vector<ViewPtr>{segments, line, scroll}) root->addSubview(v);
    nib.outlet("view", root);
    // These names must match the strings compared in setOutlet and actionNamed; under another name
    // the container would not get the control or its action.
    nib.outlet("typeSegControl", segments);
    nib.outlet("mScrollView", scroll);
    nib.action(segments, ControlEvent::ValueChanged, "changeSegment:");
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<RankContainerViewController> RankContainerViewController::initWithControllers(
    const std::vector<ViewControllerPtr>& controllers, double topBarHeight, const std::string& title,
    const ViewControllerPtr& parent) {
    auto container = std::make_shared<RankContainerViewController>();
    container->init();
    if (parent) {
        parent->addChildViewController(container);
        container->didMoveToParentViewController(parent.get());
    }
    // To be set before the view is first asked for: viewDidLoad puts mTitle in the bar, and
    // layoutPages reads the other two.
    container->mTitle = title;
    container->topBarHeight = topBarHeight;
    container->childControllers = controllers;
    return container;
}

bool RankContainerViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "typeSegControl", typeSegControl) || bindOutlet(name, o, "mScrollView", mScrollView) ||
           BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> RankContainerViewController::actionNamed(std::string_view name) {
    if (name != "changeSegment:") return BaseViewController::actionNamed(name);
    // The control sits in the container's own view and keeps this action, so the action holds the
    // container weakly. A sender that is no SegmentedControl becomes null in the cast, and
    // changeSegment ignores it.
    std::weak_ptr<RankContainerViewController> weak = self<RankContainerViewController>();
    return [weak](Object& sender) {
        if (auto c = weak.lock()) c->changeSegment(dynamic_cast<SegmentedControl*>(&sender));
    };
}

void RankContainerViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle(mTitle, std::nullopt, nullptr, nullptr);
    if (auto scroll = mScrollView.lock()) {
        scroll->setCanCancelContentTouches(true);
        scroll->setUserInteractionEnabled(true);
        scroll->scrollsToTop = false;
        scroll->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(self<RankContainerViewController>()));
    }
    std::weak_ptr<RankContainerViewController> weak = self<RankContainerViewController>();
    // Runs after the present call chain has ended, so the scroll view has no pages until then. The
    // container may be gone by that turn, hence the weak pointer.
    dispatch::main().async([weak] {
        if (auto c = weak.lock()) c->layoutPages();
    });
}

void RankContainerViewController::layoutPages() {
    auto scroll = mScrollView.lock();
    if (!scroll) return;
    const double w = Screen::width();
    const double h = Screen::height() - topBarHeight - kSegmentArea;
    // Four pages on a screen 390 wide make a content width of 1560, with the page at index 2
    // starting at x 780.
    scroll->setContentSize({w * double(childControllers.size()), h});
    for (size_t i = 0; i < childControllers.size(); ++i) {
        // A null controller leaves its slot blank instead of moving later pages up, so index times
        // width still finds each page.
        if (!childControllers[i]) continue;
        auto pageView = childControllers[i]->view();
        pageView->setFrame({double(i) * w, 0, w, h});
        scroll->addSubview(pageView);
    }
    scroll->setContentOffset({0, 0});
}

void RankContainerViewController::changeSegment(SegmentedControl* sender) {
    if (!sender) return;
    const int64_t i = sender->selectedSegmentIndex();
    if (auto scroll = mScrollView.lock()) scroll->setContentOffset({double(i) * Screen::width(), 0}, true);
    setChildViewControllerWithCurrentIndex(i);
    // A tap on the segment already chosen still scrolls to its page and settles the children, but
    // the delegate hears of changes only. As currentIndex is set at once, a deceleration end
    // reported for the same page returns early.
    if (i == currentIndex) return;
    currentIndex = i;
    tellDelegate(i);
}

void RankContainerViewController::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    const double width = scrollView.frame().width();
    // A scroll view without a width yet would make the division below meaningless.
    if (width <= 0) return;
    // The cast cuts the fraction: with a width of 390, an offset of 780 gives page 2 and one of
    // 700 gives page 1.
    const int64_t i = int64_t(scrollView.contentOffset().x / width);
    if (i == currentIndex) return;
    // Updated before the segment is, so a change the control might report back would not reach the
    // delegate a second time.
    currentIndex = i;
    scrollView.setContentOffset({scrollView.contentOffset().x, 0});
    if (auto segments = typeSegControl.lock()) segments->setSelectedSegmentIndex(int(i));
    tellDelegate(i);
    setChildViewControllerWithCurrentIndex(i);
}

void RankContainerViewController::tellDelegate(int64_t index) {
    auto d = delegate.lock();
    // Also covers a container with fewer controllers than segments: with three pages, a tap on the
    // fourth segment (index 3) stops here instead of reading past the vector.
    if (!d || index < 0 || size_t(index) >= childControllers.size()) return;
    d->containerViewItemIndex(index, childControllers[size_t(index)]);
}

// For index 2, page 2 is attached if it is not yet a child of this container, and pages 0, 1 and 3
// are detached if they have a parent. Only the controller relations are changed here; the page
// views stay where layoutPages put them.
void RankContainerViewController::setChildViewControllerWithCurrentIndex(int64_t index) {
    for (size_t i = 0; i < childControllers.size(); ++i) {
        const auto& child = childControllers[i];
        if (!child) continue;
        child->willMoveToParentViewController(this);
        if (int64_t(i) == index) {
            if (child->parentViewController().get() != this) addChildViewController(child);
        } else if (child->parentViewController()) {
            child->removeFromParentViewController();
        }
        child->didMoveToParentViewController(this);
    }
}

// ---- the ranking screens ---------------------------------------------------------------------

void RankRankingViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto screen = std::dynamic_pointer_cast<RankRankingViewController>(self<ViewController>());
    std::vector<ViewControllerPtr> pages;
    // Periods count from 1 but pages from 0: period 3 becomes the page at index 2, under the third
    // segment, "月榜". The order of this loop must therefore follow the segment titles.
    for (int64_t period = 1; period <= 4; ++period) {
        auto page = makePage();
        page->initWithType(period);
        page->delegate = std::static_pointer_cast<RankContentDelegate>(screen);
        pages.push_back(page);
    }
    // The platform's bar spans the status bar too; its own part is kBarHeight high.
    const double topBar = double(float(Screen::statusBarHeight()) + float(NavigationBar::kBarHeight));
    container = RankContainerViewController::initWithControllers(pages, topBar, rankingTitle(), screen);
    // The container locks its delegate before each use and so does not own the screen through it.
    container->delegate = std::static_pointer_cast<RankContainerViewControllerDelegate>(screen);
    // Asking for the container's view loads it, which queues layoutPages for a later turn.
    view()->addSubview(container->view());
}

void RankRankingViewController::redirectToUserCenter(const std::optional<std::string>& userId) {
    auto nav = navigationController();
    // Without a user id or a navigation controller the tap does nothing, and a null page from the
    // opener is not pushed.
    if (isMissing(userId) || !nav) return;
    if (auto page = Openers::userPage(*userId, false)) nav->pushViewController(page, true);
}

void RankRankingViewController::redirectToVideoDetail(const std::optional<std::string>& videoId) {
    auto nav = navigationController();
    // A ranking whose videoReferer() is empty opens no video pages at all, even for a valid id.
    if (isMissing(videoId) || !nav || videoReferer().empty()) return;
    if (auto page = Openers::videoPage(*videoId, videoReferer())) nav->pushViewController(page, true);
}
