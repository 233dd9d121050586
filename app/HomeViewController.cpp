/*
 * Runs a home screen of three swipeable grids under its own title bar, with a side menu, an unread
 * badge and a sign-in popup. viewDidLoad wires the pager, the menu and the notifications, and each
 * appearance applies the signed-in or signed-out state through changeViewByLoginStatus. Page
 * changes from swipes and from code meet in setCurrentPage, which keeps title, dots and grid
 * appearance in step. Sign-in, whether told by notification or by this screen's own request, ends
 * in accountLoginSuccess, which refreshes state, profile and grids. Callbacks hold the screen
 * weakly and do nothing once it has gone.
 */
#include "app/HomeViewController.h"

#include <nlohmann/json.hpp>

#include "accounts/FindPasswordViewController.h"
#include "accounts/InitUserProfile.h"
#include "accounts/SignInSupport.h"
#include "accounts/UserCenterViewController.h"
#include "capture/screens/CameraViewController.h"
#include "capture/upload/QVPUploadService.h"
#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/requests/LoginReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "feeds/FocusListCollectionViewController.h"
#include "feeds/HotListCollectionViewController.h"
#include "feeds/NearbyListCollectionViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/ClassNames.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvUtil_Views.h"
#include "social/QvMessageBadge.h"
#include "social/QvMessageService.h"
#include "shell/base/QvRequestReply.h"
#include "social/QvVideoMessageService.h"

using namespace kit;

KIT_REGISTER_CLASS(HomeViewController);

namespace {

// Indexed by page number, so the order must follow titlesArray and viewControllers.
constexpr const char* kHomeTitleImages[] = {"home_focus_title", "home_hot_title", "home_nearby_title"};
// Used with both signs, up when the keyboard shows and down when it hides, so the popup returns to
// where it began.
constexpr double kHomePopupRaise = 50;

}  // namespace

// The content view holds the pager under the 60-point title bar (menu button, title,
// camera button, badge) and the page dots at the bottom.
static const bool homeViewControllerNib = Nib::registerNib("HomeViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height(), bar = HomeViewController::kTitleBarHeight;
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(shell_style::screenBackground());
    auto content = View::create({0, 0, w, h});
    content->setBackgroundColor(shell_style::screenBackground());
    auto pager = ScrollView::make({0, bar, w, h - bar});
    auto head = View::create({0, 0, w, bar});
    head->setBackgroundColor(Color::white());
    auto menuBt = Button::make(ButtonType::Custom, {6, 20, 40, 40});
    auto badge = Label::make("", Font::system(10));
    badge->setTextColor(Color::white());
    badge->setBackgroundColor(Color::red());
    badge->setTextAlignment(TextAlignment::Center);
    badge->setFrame({34, 22, 22, 15});
    auto titleIv = ImageView::make();
    titleIv->setFrame({w / 2 - 70, 30, 20, 20});
    auto title = Label::make("", Font::boldSystem(17));
    title->setTextColor(shell_style::titleColor());
    title->setTextAlignment(TextAlignment::Center);
    title->setFrame({w / 2 - 60, 20, 120, 40});
    auto camera = Button::make(ButtonType::Custom, {w - 46, 20, 40, 40});
    camera->setImage(Image::named("tab_camera"));
    head->addSubview(menuBt);
    head->addSubview(titleIv);
    head->addSubview(title);
    head->addSubview(camera);
    // Added last so that it is drawn above the menu button: the badge spans x 34 to 56 and the
    // button 6 to 46, so they overlap.
    head->addSubview(badge);
    auto dots = PageControl::make();
    dots->setFrame({0, h - 24, w, 20});
    content->addSubview(pager);
    content->addSubview(head);
    content->addSubview(dots);
    root->addSubview(content);
    nib.outlet("contentView", content);
    nib.outlet("paggingScrollView", pager);
    nib.outlet("headTitleView", head);
    nib.outlet("leftMenuBt", menuBt);
    nib.outlet("messageNumberView", badge);
    nib.outlet("titleIv", titleIv);
    nib.outlet("titleUl", title);
    nib.outlet("cameraBt", camera);
    nib.outlet("pageControl", dots);
    // The action strings, colon included, must equal the names tested in actionNamed.
    nib.action(menuBt, ControlEvent::TouchUpInside, "changMenuStatus:");
    nib.action(camera, ControlEvent::TouchUpInside, "clickCameraBt:");
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<HomeViewController> HomeViewController::me() { return self<HomeViewController>(); }

// The pager may outlive the screen, so its delegate is cleared first. The observers were
// registered with this object as their key, and one call removes them together.
HomeViewController::~HomeViewController() {
    if (auto pager = paggingScrollView.lock()) pager->setDelegate({});
    NotificationCenter::defaultCenter().removeObserver(static_cast<const Object*>(this));
}

// The outlets are weak pointers and the view tree owns the views, which is why each use locks the
// pointer and tests it.
bool HomeViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "paggingScrollView", paggingScrollView) ||
           bindOutlet(name, object, "pageControl", pageControl) ||
           bindOutlet(name, object, "headTitleView", headTitleView) || bindOutlet(name, object, "titleUl", titleUl) ||
           bindOutlet(name, object, "titleIv", titleIv) || bindOutlet(name, object, "leftMenuBt", leftMenuBt) ||
           bindOutlet(name, object, "cameraBt", cameraBt) ||
           bindOutlet(name, object, "messageNumberView", messageNumberView) ||
           bindOutlet(name, object, "contentView", contentView) || BaseViewController::setOutlet(name, object);
}

// Turns the action names of the nib into calls. A sender that is not a Button arrives as null,
// which changMenuStatus allows for and clickCameraBt ignores. Names not listed here go to the base
// class.
std::function<void(Object&)> HomeViewController::actionNamed(std::string_view name) {
    std::weak_ptr<HomeViewController> weak = me();
    if (name == "changMenuStatus:")
        return [weak](Object& sender) {
            if (auto home = weak.lock()) home->changMenuStatus(dynamic_cast<Button*>(&sender));
        };
    if (name == "clickCameraBt:")
        return [weak](Object& sender) {
            if (auto home = weak.lock()) home->clickCameraBt(dynamic_cast<Button*>(&sender));
        };
    return BaseViewController::actionNamed(name);
}

void HomeViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // Must be filled before initVcData, whose closing setCurrentPage reads the title at index 1.
    titlesArray = {"我的关注", "热门广场", "同城精选"};
    auto home = me();
    if (auto pager = paggingScrollView.lock()) {
        pager->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(home));
        pager->setScrollEnabled(true);
        pager->pagingEnabled = true;
        pager->bounces = pager->bouncesHorizontally = pager->bouncesVertically = false;
        pager->showsHorizontalScrollIndicator = pager->showsVerticalScrollIndicator = false;
        // The gesture belongs to the grid on show; setCurrentPage switches it on there and off in
        // the others.
        pager->scrollsToTop = false;
    }
    initLeftMenuView();
    if (auto dots = pageControl.lock()) {
        dots->setHidesForSinglePage(true);
        dots->pageIndicatorImage = Image::named("home_advpage_n");
        dots->currentPageIndicatorImage = Image::named("home_advpage_s");
    }
    std::weak_ptr<HomeViewController> weak = home;
    auto& center = NotificationCenter::defaultCenter();
    // Ties a notification to a method without arguments. The observer key is this object, so the
    // destructor's single removal covers these entries, and the weak pointer covers a late
    // delivery.
    auto on = [&](const char* name, void (HomeViewController::*method)()) {
        center.addObserver(this, name, [weak, method](const Notification&) {
            if (auto h = weak.lock()) ((*h).*method)();
        });
    };
    on("QVPNewPrivateMessageNotificaton", &HomeViewController::sendMessageCount);
    on("QVPNewHiMessageNotificaton", &HomeViewController::sendMessageCount);
    // A configuration update builds a new menu and attaches it in place of changing the old one.
    on("QVPUpdateConfigNotificaton", &HomeViewController::initLeftMenuView);
    on("AccountLoginSuccess", &HomeViewController::accountLoginSuccess);
    on("QVPNewVideoMessageNotificaton", &HomeViewController::getVideoMessage);
    center.addObserver(this, UIKeyboardWillShowNotification, [weak](const Notification& n) {
        auto h = weak.lock();
        // The flag stops a second show notification, such as one for a change of keyboard height,
        // from raising the popup twice. loginVc is null as long as the signed-out state has not
        // been applied.
        if (!h || h->keyboardRaised || !h->loginVc || !h->loginVc->viewIfLoaded()) return;
        // Raised only over a keyboard that takes the foot of the screen: none is drawn in a
        // window, where a raise would leave a gap under the popup.
        const Json* end = kit::member(n.userInfo(), UIKeyboardFrameEndUserInfoKey);
        if (!end || kit::jsonDouble(*end, "height") <= 0) return;
        // Set before the animation starts, so another notification during its one second is
        // already ignored. A popup at y = 300 moves to 250, and the hide handler brings it back to
        // 300.
        h->keyboardRaised = true;
        auto v = h->loginVc->view();
        ViewAnimation::animate(1.0, [v] { v->setFrame(v->frame().offsetBy(0, -kHomePopupRaise)); });
    });
    center.addObserver(this, UIKeyboardWillHideNotification, [weak](const Notification&) {
        auto h = weak.lock();
        // Lowers only what was raised: a keyboard that came up without moving the popup must not
        // push it down when it goes.
        if (!h || !h->keyboardRaised || !h->loginVc || !h->loginVc->viewIfLoaded()) return;
        h->keyboardRaised = false;
        auto v = h->loginVc->view();
        ViewAnimation::animate(1.0, [v] { v->setFrame(v->frame().offsetBy(0, kHomePopupRaise)); });
    });

    // Comes after the pager and the dots are set up, because it fills the one and sets the page
    // count of the other.
    initVcData();
    if (auto head = headTitleView.lock()) {
        head->setFrame({0, 0, Screen::width(), kTitleBarHeight});
        head->setClipsToBounds(true);
    }
    if (QvCurrentUserInfo::sharedInstance().isLogined()) initCurrentUserInfo();
}

void HomeViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Applied at each appearance, so a sign-in or sign-out made on another screen takes effect on
    // return.
    changeViewByLoginStatus();
    // This screen draws its own title bar, and the navigation bar would lie over it.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    sdk::Analytics::beginLogPageView("Quvela_首页");
}

void HomeViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    sdk::Analytics::endLogPageView("Quvela_首页");
}

// ---- pages ----

void HomeViewController::initVcData() {
    auto focus = std::make_shared<FocusListCollectionViewController>();
    auto hot = std::make_shared<HotListCollectionViewController>();
    auto nearby = std::make_shared<NearbyListCollectionViewController>();
    // The position in this list is the page number: 0 follows, 1 hot, 2 nearby. setCurrentPage,
    // accountLoginSuccess and menuRowClicked count on that order.
    viewControllers = {focus, hot, nearby};
    auto pager = paggingScrollView.lock();
    if (!pager) return;
    for (const auto& sub : pager->subviews()) sub->removeFromSuperview();
    const double w = Screen::width(), h = pager->bounds().height();
    for (size_t i = 0; i < viewControllers.size(); ++i) {
        auto& grid = viewControllers[i];
        // The order matters: init comes before the first use of view(), the grid becomes a child
        // before its view joins the pager, and didMoveToParentViewController closes the step.
        grid->init();
        addChildViewController(grid);
        // Pages lie side by side: on a screen 400 wide the grids start at x = 0, 400 and 800.
        grid->view()->setFrame({double(i) * w, 0, w, h});
        pager->addSubview(grid->view());
        grid->didMoveToParentViewController(this);
    }
    // The width factor, the dots' count and the upper bound 2 in setCurrentPage all stand for
    // three grids and have to change together.
    pager->setContentSize({w * 3, h});
    if (auto dots = pageControl.lock()) dots->setNumberOfPages(3);
    // The screen opens on the hot page, placed without animation.
    setCurrentPage(1, false);
}

// Moves the page state but not the pager. An invalid page or the current one returns at once, so
// titles, appearance calls and analytics run once for each real change.
void HomeViewController::setCurrentPage(long page) {
    if (page < 0 || page > 2 || page == currentPage) return;
    // The old page is saved before it is overwritten, because callBackChangedPage needs both to
    // tell one grid it leaves and the other it appears.
    lastPage = currentPage;
    currentPage = page;
    if (auto dots = pageControl.lock()) dots->setCurrentPage(int(page));
    if (auto title = titleUl.lock()) title->setText(titlesArray[size_t(page)]);
    if (auto image = titleIv.lock()) image->setImage(Image::named(kHomeTitleImages[page]));
    callBackChangedPage();
    if (page == 0) sdk::Analytics::event("quvela_my_follow_count", "Quvela_我的关注展示次数");
    if (page == 2) sdk::Analytics::event("quvela_same_city_count", "Quvela_同城展示次数");
    // Only the visible grid's scroll views answer the scroll-to-top gesture. Page 2 gives false,
    // false, true for the three grids. Only direct subviews of each grid's view are looked at.
    for (size_t i = 0; i < viewControllers.size(); ++i) {
        for (const auto& sub : viewControllers[i]->view()->subviews())
            if (auto scroll = std::dynamic_pointer_cast<ScrollView>(sub)) scroll->scrollsToTop = long(i) == page;
    }
}

// Changes the page from code: first the state, then the pager's offset, so title and dots don't
// wait for the scrolling. The range test is repeated after the first call because that call
// refuses a bad page silently.
void HomeViewController::setCurrentPage(long page, bool animated) {
    if (page == currentPage) return;
    setCurrentPage(page);
    if (page < 0 || page > 2) return;
    if (auto pager = paggingScrollView.lock())
        pager->setContentOffset({double(page) * pager->bounds().width(), pager->contentOffset().y}, animated);
}

// Takes the page from where a swipe came to rest. With a width of 400, an offset of 800 gives page
// 2; the division is cut down, so 799 would give 1. A width of 0, before layout, is skipped to
// avoid dividing by it.
void HomeViewController::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    const double width = scrollView.bounds().width();
    if (width > 0) setCurrentPage(long(scrollView.contentOffset().x / width));
}

// The pager keeps all grids in its view tree, so a page change by itself tells none of them that
// it came or went. This sends the old grid a disappearance and then the new one an appearance,
// each begun and ended at once. An index outside the list is skipped.
void HomeViewController::callBackChangedPage() {
    if (lastPage >= 0 && size_t(lastPage) < viewControllers.size()) {
        viewControllers[size_t(lastPage)]->beginAppearanceTransition(false, true);
        viewControllers[size_t(lastPage)]->endAppearanceTransition();
    }
    if (currentPage >= 0 && size_t(currentPage) < viewControllers.size()) {
        viewControllers[size_t(currentPage)]->beginAppearanceTransition(true, true);
        viewControllers[size_t(currentPage)]->endAppearanceTransition();
        if (didChangedPageCompleted)
            didChangedPageCompleted(currentPage, viewControllers[size_t(currentPage)]->title);
    }
}

// Gives null for an index outside the list; the callers' dynamic casts then fail and they skip the
// page.
ViewControllerPtr HomeViewController::getPageViewControllerAtIndex(long index) const {
    return index >= 0 && size_t(index) < viewControllers.size() ? viewControllers[size_t(index)] : nullptr;
}

// ---- signed in or not ----

void HomeViewController::changeViewByLoginStatus() {
    // A copy of the sign-in state, read later by changMenuStatus and showMessageCount; it must be
    // refreshed before either is used.
    isLogined = QvCurrentUserInfo::sharedInstance().isLogined();
    auto pager = paggingScrollView.lock();
    auto menuBt = leftMenuBt.lock();
    auto badge = messageNumberView.lock();
    if (isLogined) {
        if (auto dots = pageControl.lock()) dots->setHidden(false);
        if (pager) pager->setScrollEnabled(true);
        if (menuBt) {
            menuBt->setImage(Image::named("home_leftmenu_n"));
            menuBt->setImage(Image::named("home_leftmenu_s"), ControlState::Highlighted);
        }
        if (auto camera = cameraBt.lock()) camera->setHidden(false);
        QvMessageService::start();
        QvVideoMessageService::start();
        // Also brings the upload service back after clickCameraBt has ended it, when the user
        // returns from the camera to this screen.
        QVPUploadService::launch();
        sendMessageCount();
    } else {
        // Created once and kept after sign-in, so later sign-outs reuse the same popup. init comes
        // before view(), which needs the nib name.
        if (!loginVc) {
            loginVc = std::make_shared<LoginViewController>();
            loginVc->initWithNibName("LoginViewController");
            loginVc->setDelegate(std::static_pointer_cast<LoginViewControllerDelegate>(me()));
            loginVc->view()->setBackgroundColor(Color::clear());
        }
        if (auto camera = cameraBt.lock()) camera->setHidden(true);
        // Signed out, only the hot page can be seen: the page is set first, then the dots are
        // hidden and swiping is switched off.
        setCurrentPage(1, false);
        if (auto dots = pageControl.lock()) dots->setHidden(true);
        if (pager) pager->setScrollEnabled(false);
        if (menuBt) {
            menuBt->setImage(Image::named("home_lock_n"));
            menuBt->setImage(Image::named("home_lock_s"), ControlState::Highlighted);
        }
        if (menuDrawer.isOpen()) closeMenu();
        // A count still on its way can't bring the badge back, since showMessageCount tests
        // isLogined as well.
        if (badge) badge->setHidden(true);
    }
    if (badge) {
        // A radius of 7 on a badge 15 high rounds its ends almost to half circles; without
        // clipping, the background could keep its square corners.
        badge->layer().cornerRadius = 7;
        badge->setClipsToBounds(true);
    }
}

void HomeViewController::changMenuStatus(Button* sender) {
    // An open drawer can be closed even when the user is signed out; otherwise the button leads to
    // the sign-in popup.
    if (isLogined || menuDrawer.isOpen()) {
        changeMenuOpenAndCloseStatus();
        return;
    }
    if (sender && sender->isSelected()) return;
    // The selected state serves as a lock: a second call that arrives while the popup is being
    // presented returns above. It is released as soon as the presenting call returns.
    if (sender) sender->setSelected(true);
    if (loginVc) presentPopupViewController(loginVc, PopupAnimation::SlideFromBottom);
    if (sender) sender->setSelected(false);
}

// Opens the same popup as the menu button but without a sender to lock. It does nothing if the
// signed-out state was never applied, because loginVc is created there.
void HomeViewController::showLoginLayer() {
    if (loginVc) presentPopupViewController(loginVc, PopupAnimation::SlideFromBottom);
}

void HomeViewController::clickCameraBt(Button*) {
    // Uploading ends before the camera opens; changeViewByLoginStatus launches it again when this
    // screen reappears signed in.
    QVPUploadService::terminate();
    if (auto nav = navigationController()) {
        auto camera = std::make_shared<CameraViewController>();
        camera->init();
        nav->pushViewController(camera, true);
    }
}

void HomeViewController::initCurrentUserInfo() {
    // The profile is fetched at load only when the avatar is missing; accountLoginSuccess fetches
    // it without this test.
    if (isMissing(QvCurrentUserInfo::sharedInstance().quvelaAvatar)) getUserInfo();
}

void HomeViewController::getUserInfo() {
    // Each call replaces the request held before. dealWithServerData reads the result from this
    // member, so it has to stay set until the answer arrives.
    userInfoReq = std::make_shared<UserInfoReq>();
    userInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    userInfoReq->cacheType = RequestCacheTypeNone;
    userInfoReq->getCurrentUserInfo();
}

// Reached from the login notification and directly from dealWithServerData. The popup goes first,
// then the state is applied, the profile requested and the grids reloaded, so that they load for
// the new user.
void HomeViewController::accountLoginSuccess() {
    if (popupViewController()) dismissPopupViewController(PopupAnimation::SlideFromBottom);
    changeViewByLoginStatus();
    getUserInfo();
    // The hot page is refreshed first, then its neighbours. The three casts find the grid's class,
    // since refrechView is called on the concrete types; a null grid passes through all of them.
    for (long page : {1, 0, 2}) {
        auto grid = getPageViewControllerAtIndex(page);
        if (auto hot = std::dynamic_pointer_cast<HotListCollectionViewController>(grid)) hot->refrechView();
        if (auto focus = std::dynamic_pointer_cast<FocusListCollectionViewController>(grid)) focus->refrechView();
        if (auto nearby = std::dynamic_pointer_cast<NearbyListCollectionViewController>(grid)) nearby->refrechView();
    }
}

// ---- badge ----

int64_t HomeViewController::getMessageCount() {
    // Static and free of view access, so sendMessageCount can run it on a background queue.
    // Without a user id it counts for the empty id.
    return QvMessageBadge::unreadTotal(QvCurrentUserInfo::getQvUserId().value_or(""));
}

void HomeViewController::sendMessageCount() {
    std::weak_ptr<HomeViewController> weak = me();
    // Counting runs on a global queue to keep the main one free, and the result returns to the
    // main queue because it touches views. The screen is not kept alive during the count.
    dispatch::global().async([weak] {
        const int64_t total = getMessageCount();
        dispatch::main().async([weak, total] {
            if (auto home = weak.lock()) home->showMessageCount(total);
        });
    });
}

void HomeViewController::showMessageCount(int64_t total) {
    // The menu gets the number even when it is 0, so an old count is cleared there.
    if (menuDrawer.menu) menuDrawer.menu->setMessageCount(long(total));
    auto badge = messageNumberView.lock();
    if (!badge) return;
    // With a total of 5 the badge shows "5" when signed in and stays hidden when signed out. A
    // total of 0 hides it and leaves the old text unseen.
    badge->setHidden(total <= 0 || !isLogined);
    if (total > 0) badge->setText(std::to_string(total));
}

void HomeViewController::getVideoMessage() {
    // Counted here on the calling thread for the application icon; sendMessageCount then counts
    // again in the background for the badge and the menu.
    Application::shared().applicationIconBadgeNumber = int(getMessageCount());
    sendMessageCount();
}

// ---- side menu ----

void HomeViewController::initLeftMenuView() {
    // Called at load, after a configuration update and after a profile reply, and builds a new
    // menu each time. If none can be made, the drawer keeps the one it has.
    std::weak_ptr<HomeViewController> weak = me();
    auto menu = menu_support::buildMenu(*this, [weak](const std::string& type) {
        if (auto home = weak.lock()) home->menuRowClicked(type);
    });
    if (!menu) return;
    // A new menu knows nothing of adverts received earlier, so they are handed over here; advArray
    // is unset until the first answer.
    if (advArray) menu->setAds(*advArray);
    menuDrawer.attach(menu, view());
}

void HomeViewController::changeMenuOpenAndCloseStatus() {
    if (menuDrawer.isOpen()) {
        closeMenu();
        return;
    }
    // Requested at each opening. The menu doesn't wait for the adverts: the reply handler puts
    // them in when they arrive.
    getLeftAd();
    std::weak_ptr<HomeViewController> weak = me();
    // The content view carries pager, title bar and dots, so moving this one view shifts the whole
    // home; closeMenu must name the same view.
    menuDrawer.open({contentView.lock()}, [weak] {
        if (auto home = weak.lock()) home->closeMenu();
    });
    sdk::Analytics::event("quvela_sidebar_count", "Quvela_侧边栏展示次数");
}

void HomeViewController::closeMenu() { menuDrawer.close({contentView.lock()}); }

void HomeViewController::getLeftAd() {
    std::weak_ptr<HomeViewController> weak = me();
    advertReply_ = menu_support::loadAdverts([weak](std::vector<std::shared_ptr<AdvBean>> adverts) {
        auto home = weak.lock();
        if (!home) return;
        home->advArray = std::move(adverts);
        // Looked up when the answer comes, not when the request is sent, since initLeftMenuView
        // may have attached another menu in between.
        auto menu = home->menuDrawer.menu;
        if (!menu) return;
        menu->setAds(*home->advArray);
        menu->blockClickAdView([weak] {
            auto h = weak.lock();
            // The advert is read at the moment of the tap, so it comes from the latest list, and
            // an empty list makes the tap do nothing.
            if (!h || !h->advArray || h->advArray->empty()) return;
            const auto& first = h->advArray->front();
            const nlohmann::json params = {{"title", first->title.value_or("")}};
            QvUtil_Views::openUrl(first->url, &params, h);
        });
    });
}

void HomeViewController::menuRowClicked(const std::string& type) {
    using namespace menu_support;
    auto nav = navigationController();
    // A missing navigation controller or a screen that could not be made turns the row into a
    // no-op.
    auto push = [&nav](const ViewControllerPtr& screen) {
        if (nav && screen) nav->pushViewController(screen, true);
    };
    if (type == "userCenter") {
        countEvent("quvela_redirect_usercenter_count", "侧边栏去个人中心次数");
        // Set before the user centre is created and pushed, so the referer is already in place
        // when that screen starts.
        QvConfigService::setReferer(std::string("menu_headvip"));
        auto user = std::make_shared<UserCenterViewController>();
        user->init();
        user->initWithUserId(QvCurrentUserInfo::getQvUserId().value_or(""));
        push(user);
    } else if (type == "homecenter") {
        // Counts only while the drawer is open. If the hot page is already on show, setCurrentPage
        // returns early, but the grid is refreshed all the same.
        if (!menuDrawer.isOpen()) return;
        closeMenu();
        setCurrentPage(1, true);
        if (auto hot = std::dynamic_pointer_cast<HotListCollectionViewController>(getPageViewControllerAtIndex(1)))
            hot->refrechView();
    } else if (type == "editProfile") {
        push(makeMoodEditor());
    } else if (type == "sign") {
        countEvent("quvela_redirect_sign_count", "侧边栏去翻牌子次数");
        push(makeScreen(class_name::ReviewVideoViewController));
    } else if (type == "vip") {
        countEvent("quvela_redirect_vip_count", "侧边栏去VIP中心次数");
        push(makeScreen(class_name::VIPCenterViewController));
    } else if (type == "message") {
        countEvent("quvela_redirect_message_count", "侧边栏去消息中心次数");
        push(makeScreen(class_name::MessageMainViewController));
    } else if (type == "setting" || type == "bill" || type == "ranklist") {
        // The outer test admits three types, so the last arm can only be "ranklist". These screens
        // are presented in their own navigation controller, not pushed like the others.
        const char* cls = type == "setting" ? class_name::SettingViewController
                          : type == "bill"  ? class_name::BillCenterViewController
                                            : class_name::RankViewController;
        presentInNavigation(*this, makeScreen(cls));
    }
}

// ---- the popup's outside sign-in and the replies ----

void HomeViewController::authSuccess(const std::string& platform) {
    loginReq = std::make_shared<LoginReq>();
    loginReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    loginReq->cacheType = RequestCacheTypeNone;
    auto hud = QvProgressHUD::showHUDAddedTo(view(), true);
    // A false result means the login was not sent, so no answer would take the HUD down; otherwise
    // dealWithServerData or onReceiveException hides it.
    if (!SignInSupport::sendOutsideLogin(*loginReq, platform)) ProgressHUD::hideHUDForView(view(), true);
}

// Sends a newly registered user on to the profile form; without a navigation controller nothing
// happens.
void HomeViewController::registerSuccess() {
    if (auto nav = navigationController()) {
        auto profile = std::make_shared<InitUserProfile>();
        profile->init();
        nav->pushViewController(profile, true);
    }
}

void HomeViewController::findPasswordVC() {
    if (auto nav = navigationController()) {
        auto find = std::make_shared<FindPasswordViewController>();
        find->init();
        nav->pushViewController(find, true);
    }
}

void HomeViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    // Hidden before the type is examined, so every answer, successful or not, ends the waiting
    // display.
    if (auto v = viewIfLoaded()) ProgressHUD::hideHUDForView(v, true);
    if (type == LoginReq::getRequestType() && loginReq) {
        if (loginReq->isSucess) {
            // The order matters: the user data is stored first, then the request headers are
            // rebuilt, and only then does accountLoginSuccess read the login state and send the
            // profile request, which would otherwise go out with the old headers.
            CurrentUserLoginCopy(data);
            RequestService::reInitHeader();
            isLogined = true;
            accountLoginSuccess();
        } else {
            Toast::makeToast(viewIfLoaded(), loginReq->failMessage.value_or(kRequestDefaultFailMessage));
        }
    } else if (type == UserInfoReq::getRequestType() && userInfoReq) {
        if (userInfoReq->isSucess) {
            // Stored before the menu is rebuilt, so the new menu and its table are filled from the
            // fresh profile.
            CurrentUserProfileCopy(data);
            initLeftMenuView();
            if (auto table = menuDrawer.menu ? menuDrawer.menu->myTableView.lock() : nullptr) table->reloadData();
        } else {
            Toast::makeToast(viewIfLoaded(), userInfoReq->failMessage.value_or(kRequestDefaultFailMessage));
        }
    }
}

// Handles requests that got no usable answer, whatever their type. Offline and failed each have
// their own text; another code only hides the HUD. Without a loaded view there is nothing to hide
// or to show a toast on.
void HomeViewController::onReceiveException(const RequestError& error, const std::string&) {
    auto v = viewIfLoaded();
    if (!v) return;
    ProgressHUD::hideHUDForView(v, true);
    if (error.code == RequestErrorCodeOffline) {
        Toast::makeToast(v, "亲,网络异常,请检查配置");
    } else if (error.code == RequestErrorCodeFailed) {
        Toast::makeToast(v, "亲,网络异常,请重试");
    }
}
