/*
 * Shows one user's page: a header with backdrop and counters above two side-by-side video grids,
 * by time and by heat. A registered builder makes the view tree in code, and setOutlet and
 * actionNamed resolve its names. viewDidLoad creates the requests that viewWillAppear and the
 * buttons send; answers come to dealWithServerData, which picks a handler by request type. One
 * follow request serves both the header's button and the recommended users' strip, so
 * isMoreFollwerButton must be set before sending for onFollow to update the right button.
 * Scrolling a grid folds or unfolds the header through the scrollUpView constant.
 */
#include "accounts/UserCenterViewController.h"

#include "UtilHelper/Other/QvUtil.h"
#include "accounts/EditMoodViewController.h"
#include "accounts/EditUserProfile.h"
#include "accounts/MyInfoDetailedViewController.h"
#include "accounts/SignInSupport.h"
#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/requests/FollowUserReq.h"
#include "core/requests/LoginReq.h"
#include "core/requests/RecommentHotUser.h"
#include "core/requests/ReportReq.h"
#include "core/requests/UserHomeReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvMessageUi.h"
#include "shell/util/QvUtil_Views.h"

KIT_REGISTER_CLASS(UserCenterViewController);

using namespace kit;
using nlohmann::json;

namespace {

constexpr double kUserCenterBackdropHeight = 260;
constexpr double kUserCenterCountersHeight = 56;
constexpr double kUserCenterSortHeight = 40;
// 260 + 56 + 40 = 356 points; the pager starts right below this when the header is unfolded.
constexpr double kUserCenterHeaderHeight = kUserCenterBackdropHeight + kUserCenterCountersHeight + kUserCenterSortHeight;
// The scrollUpView constant that means unfolded. The layout subtracts it again, so 15 puts the
// header at y 0 and smaller values move it up.
constexpr double kUserCenterExpandedOffset = 15;
// The band over the status bar, collapsed: the status bar and, under it, the way back
// (the backdrop with its back button has gone up).
constexpr double kUserCenterStatusHeight = 20;
// 20 + 44 = 64 points, the height of topView and the y at which the counters row stops when the
// header is folded.
constexpr double kUserCenterTopBandHeight = kUserCenterStatusHeight + 44;
const Color kUserCenterPink = palette::accentDeep;
// The position in this array is the button index of the report sheet, and reportReason sends the
// text found there to the server. Changing the number of entries also means changing the list in
// reportToServer and the range check in reportReason.
const char* const kUserCenterReasons[] = {"广告欺诈", "淫秽色情", "骚扰谩骂", "反动政治", "其他内容"};

// The page: the header (moved up by `scrollUpView` less 15) and the pager below it;
// the sort bar's underline at `sortLine`.
class UserCenterView : public View {
public:
    std::string className() const override { return "UserCenterView"; }
    // Weak, so this view keeps none of its parts alive and layoutSubviews skips one that is gone.
    // The two constraints are plain value holders that the layout below reads; changing their
    // constants is how the page moves things.
    std::weak_ptr<View> header, pager, underline;
    ConstraintPtr scrollUpView, sortLine;
    void layoutSubviews() override {
        View::layoutSubviews();
        // Unfolded, 15 − 15 gives y 0. Folded with the builder's sizes, the constant is −181, so y
        // is −196 and the counters row, 260 down in the header, lands at 64. A missing constraint
        // counts as unfolded.
        const double y = (scrollUpView ? scrollUpView->constant() : kUserCenterExpandedOffset) - kUserCenterExpandedOffset;
        if (auto h = header.lock()) h->setFrame({0, y, width(), kUserCenterHeaderHeight});
        if (auto p = pager.lock()) {
            // The pager takes whatever the header leaves. On a window 568 high it is 212 points
            // tall unfolded (top 356) and 408 folded (top 160); the clamp keeps the height from
            // going negative on a very short window.
            const double top = y + kUserCenterHeaderHeight;
            p->setFrame({0, top, width(), std::max(0.0, height() - top)});
        }
        // Centres the 40-point line under its half of the bar. At width 320 the time list gives x
        // 60, centre 80; with sortLine at 160 the hot list gives x 220, centre 240.
        if (auto u = underline.lock()) u->setFrame({(sortLine ? sortLine->constant() : 0) + width() / 4 - 20, 37, 40, 3});
    }
};

LabelPtr userCenterLabel(const std::string& text, const Rect& frame, double size, const Color& color,
                         TextAlignment alignment = TextAlignment::Left) {
    auto label = Label::make(text, shell_style::textFont(size));
    label->setFrame(frame);
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    return label;
}

void userCenterOn(const ControlPtr& control, ControlEvents events, Control::Action action) {
    control->addAction(std::move(action), events);
}

// Splits a comma-separated list of image addresses. Blanks, tabs and line ends are dropped
// wherever they stand and empty items are skipped, so "a.jpg, ,b.jpg" gives two entries and an
// empty text gives none.
std::vector<std::string> userCenterPhotos(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    // The comma added at the end closes the last item, which would otherwise never be pushed.
    for (char c : text + ",") {
        if (c == ',') {
            if (!item.empty()) out.push_back(item);
            item.clear();
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            item += c;
        }
    }
    return out;
}

ButtonPtr userCenterButton(const std::string& title, const Rect& frame, const Color& color) {
    auto button = Button::make(ButtonType::Custom, frame);
    button->setTitle(title);
    button->setTitleColor(color);
    button->titleLabel()->setFont(shell_style::textFont(14));
    return button;
}

}  // namespace

// The constant exists so that its initializer registers the builder during static initialization,
// before any page asks for the nib by name. The builder fixes its frames from the screen size;
// UserCenterView lays out the header, pager and underline again later.
static const bool userCenterNib = Nib::registerNib("UserCenterViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create<UserCenterView>({0, 0, w, h});
    root->setBackgroundColor(Color::white());
    auto header = View::create({0, 0, w, kUserCenterHeaderHeight});
    header->setBackgroundColor(Color::white());
    // The backdrop with the page's buttons and the user over it.
    auto backdrop = View::create({0, 0, w, kUserCenterBackdropHeight});
    // Clipping matters because onUserHome puts a banner as tall as the screen is wide in here: 320
    // points on a 320-wide screen, against a backdrop of 260. Without it the photo would run down
    // over the header below.
    backdrop->setClipsToBounds(true);
    backdrop->setBackgroundColor(Color::rgb(0xd9, 0xc8, 0xf0));
    auto shade = View::create({0, kUserCenterBackdropHeight - 110, w, 110});
    shade->setBackgroundColor(Color::black().withAlpha(0.35));
    // The shade lies over the photo banner, so it lets touches through to it.
    shade->setUserInteractionEnabled(false);
    backdrop->addSubview(shade);
    auto back = Button::make(ButtonType::Custom, {8, 24, 40, 40});
    back->setImage(Image::named("qv_nav_back"));
    auto edit = userCenterButton("编辑", {w - 110, 28, 56, 30}, Color::white());
    edit->setBackgroundColor(Color::black().withAlpha(0.35));
    edit->layer().cornerRadius = 15;
    auto more = Button::make(ButtonType::Custom, {w - 46, 28, 30, 30});
    more->setImage(Image::named("follow_more"));
    // Shares its place with the edit button: this spans w − 176 to w − 56, the edit button starts
    // at w − 110. viewDidLoad shows the edit button on the user's own page and these tools on
    // anyone else's, so the two don't appear together.
    auto toolsWrap = View::create({w - 176, 28, 120, 30});
    toolsWrap->setBackgroundColor(Color::white());
    auto tools = View::create({0, 0, 120, 30});
    auto greet = userCenterButton("打招呼", {0, 0, 60, 30}, shell_style::titleColor());
    auto report = userCenterButton("举报", {60, 0, 60, 30}, shell_style::titleColor());
    tools->addSubview(greet);
    tools->addSubview(report);
    toolsWrap->addSubview(tools);
    auto avatarWrap = View::create({15, kUserCenterBackdropHeight - 96, 58, 58});
    auto avatar = ImageView::make(Image::named("avatar"));
    avatar->setFrame({1, 1, 56, 56});
    avatar->setContentMode(ContentMode::ScaleAspectFill);
    avatar->setClipsToBounds(true);
    avatarWrap->addSubview(avatar);
    auto name = userCenterLabel("", {85, kUserCenterBackdropHeight - 92, w - 200, 24}, 17, Color::white());
    name->setFont(Font::boldSystem(17));
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    vip->setFrame({85, kUserCenterBackdropHeight - 64, 16, 16});
    auto introLabel = userCenterLabel("", {15, kUserCenterBackdropHeight - 34, w - 30, 24}, 13, Color::white());
    auto followWrap = View::create({w - 95, kUserCenterBackdropHeight - 90, 80, 30});
    auto follow = userCenterButton("关注", {0, 0, 80, 30}, Color::white());
    followWrap->addSubview(follow);
    // Later views lie above earlier ones, and all of them above the shade added before.
    for (auto& v : std::vector<ViewPtr>{back, edit, more, toolsWrap, avatarWrap, name, vip, introLabel, followWrap})
        backdrop->addSubview(v);
    header->addSubview(backdrop);
    // The counters.
    const double cw = w / 3, cy = kUserCenterBackdropHeight;
    auto follows = userCenterLabel("0", {0, cy + 6, cw, 22}, 16, shell_style::titleColor(), TextAlignment::Center);
    auto fans = userCenterLabel("0", {cw, cy + 6, cw, 22}, 16, shell_style::titleColor(), TextAlignment::Center);
    auto gifts = userCenterLabel("0", {2 * cw, cy + 6, cw, 22}, 16, shell_style::titleColor(), TextAlignment::Center);
    auto followCaption =
        userCenterLabel("关注", {0, cy + 28, cw, 20}, 12, shell_style::secondaryTextColor(), TextAlignment::Center);
    // Spans the full column, number included, and is added after the number so that it receives
    // the taps on it. The insets below, 28 above and 56 − 48 = 8 beneath, leave a strip of 20
    // points for the title.
    auto fansCaption = userCenterButton("粉丝", {cw, cy, cw, kUserCenterCountersHeight}, shell_style::secondaryTextColor());
    fansCaption->titleLabel()->setFont(shell_style::textFont(12));
    // The whole column takes the tap; its title stands where the other captions stand.
    fansCaption->contentEdgeInsets = {28, 0, kUserCenterCountersHeight - 48, 0};
    auto giftCaption =
        userCenterLabel("金币", {2 * cw, cy + 28, cw, 20}, 12, shell_style::secondaryTextColor(), TextAlignment::Center);
    for (auto& v : std::vector<ViewPtr>{follows, fans, gifts, followCaption, fansCaption, giftCaption})
        header->addSubview(v);
    // The sort bar.
    auto sort = View::create({0, cy + kUserCenterCountersHeight, w, kUserCenterSortHeight});
    auto byTime = userCenterButton("时间", {0, 0, w / 2, kUserCenterSortHeight}, shell_style::accentColor());
    auto byHeat = userCenterButton("热度", {w / 2, 0, w / 2, kUserCenterSortHeight}, palette::darkText);
    auto underline = View::create({w / 4 - 20, 37, 40, 3});
    underline->setBackgroundColor(shell_style::accentColor());
    sort->addSubview(byTime);
    sort->addSubview(byHeat);
    sort->addSubview(underline);
    header->addSubview(sort);
    auto pager = ScrollView::make({0, kUserCenterHeaderHeight, w, h - kUserCenterHeaderHeight});
    // The pager goes in before the header, so the header is drawn above it wherever they overlap
    // while the page moves.
    root->addSubview(pager);
    root->addSubview(header);
    root->header = header;
    root->pager = pager;
    root->underline = underline;
    // These constraints do not position anything by themselves: UserCenterView::layoutSubviews
    // reads their constants. The starting values, 15 and 0, mean the header unfolded and the
    // underline under the time list.
    root->scrollUpView = Constraint::make(kUserCenterExpandedOffset, root, "scrollUpView");
    root->sortLine = Constraint::make(0, root, "sortLine");
    // Each outlet name from here on has to match a name in setOutlet; those it does not know, such
    // as "view", go to the base class. The order of the calls plays no part in the matching.
    nib.outlet("view", root);
    nib.outlet("userPhotoBgView", backdrop);
    nib.outlet("scrollView", pager);
    nib.outlet("timeSortBtn", byTime);
    nib.outlet("hotSortBtn", byHeat);
    nib.outlet("sortWrap", sort);
    nib.outlet("sortLine", root->sortLine);
    nib.outlet("scrollUpView", root->scrollUpView);
    nib.outlet("userName", name);
    nib.outlet("userAvatarWrap", avatarWrap);
    nib.outlet("userAvatar", avatar);
    nib.outlet("intro", introLabel);
    nib.outlet("vipIcon", vip);
    nib.outlet("followNum", follows);
    nib.outlet("fansNum", fans);
    nib.outlet("giftNum", gifts);
    nib.outlet("rightButton", edit);
    nib.outlet("toolsViewWrap", toolsWrap);
    nib.outlet("toolsView", tools);
    nib.outlet("followerWrap", followWrap);
    nib.outlet("followerBtn", follow);
    nib.outlet("moreFollower", more);
    nib.outlet("fansEventButton", fansCaption);
    nib.outlet("followEventLabel", followCaption);
    nib.outlet("giftClickLabel", giftCaption);
    // These three buttons have no outlet member. They are reached through their names and through
    // the actions below, whose strings must match those compared in actionNamed.
    nib.name(back, "backButton");
    nib.name(greet, "greetButton");
    nib.name(report, "reportButton");
    nib.action(back, ControlEvent::TouchUpInside, "backPage:");
    nib.action(report, ControlEvent::TouchUpInside, "reportToServer:");
    nib.action(greet, ControlEvent::TouchUpInside, "greetAction:");
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<UserCenterViewController> UserCenterViewController::me() {
    return self<UserCenterViewController>();
}

// The id has to be set before the view loads, since viewDidLoad reads it to decide whose page this
// is and hands it to both grids. An empty id stands for the signed-in user.
void UserCenterViewController::initWithUserId(const std::string& id) {
    initWithNibName("UserCenterViewController");
    userId = id;
}

// The chain stops at the first bindOutlet that returns true, so at most one member is bound per
// call, and a name that none of them takes falls through to the base class. A new outlet needs an
// entry here as well as in the builder.
bool UserCenterViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "userPhotoBgView", userPhotoBgView) || bindOutlet(name, o, "scrollView", scrollView) ||
           bindOutlet(name, o, "timeSortBtn", timeSortBtn) || bindOutlet(name, o, "hotSortBtn", hotSortBtn) ||
           bindOutlet(name, o, "sortWrap", sortWrap) || bindOutlet(name, o, "sortLine", sortLine) ||
           bindOutlet(name, o, "scrollUpView", scrollUpView) || bindOutlet(name, o, "userName", userName) ||
           bindOutlet(name, o, "userAvatarWrap", userAvatarWrap) || bindOutlet(name, o, "userAvatar", userAvatar) ||
           bindOutlet(name, o, "intro", intro) || bindOutlet(name, o, "vipIcon", vipIcon) ||
           bindOutlet(name, o, "followNum", followNum) || bindOutlet(name, o, "fansNum", fansNum) ||
           bindOutlet(name, o, "giftNum", giftNum) || bindOutlet(name, o, "rightButton", rightButton) ||
           bindOutlet(name, o, "toolsViewWrap", toolsViewWrap) || bindOutlet(name, o, "toolsView", toolsView) ||
           bindOutlet(name, o, "followerWrap", followerWrap) || bindOutlet(name, o, "followerBtn", followerBtn) ||
           bindOutlet(name, o, "moreFollower", moreFollower) || bindOutlet(name, o, "fansEventButton", fansEventButton) ||
           bindOutlet(name, o, "followEventLabel", followEventLabel) ||
           bindOutlet(name, o, "giftClickLabel", giftClickLabel) || BaseViewController::setOutlet(name, o);
}

// Turns an action name from the builder into a call on this page, or passes an unknown name to the
// base class. The returned function holds the page weakly, so a control that outlives the page
// does nothing and no ownership cycle forms between them.
std::function<void(Object&)> UserCenterViewController::actionNamed(std::string_view name) {
    void (UserCenterViewController::*method)() = nullptr;
    if (name == "backPage:") method = &UserCenterViewController::backPage;
    if (name == "reportToServer:") method = &UserCenterViewController::reportToServer;
    if (name == "greetAction:") method = &UserCenterViewController::greetAction;
    if (!method) return BaseViewController::actionNamed(name);
    std::weak_ptr<UserCenterViewController> weak = me();
    return [weak, method](Object&) {
        if (auto page = weak.lock()) (page.get()->*method)();
    };
}

void UserCenterViewController::toast(const std::string& text) { Toast::makeToast(view(), text); }

// Raised by the two follow paths before they send. It is taken down in onFollow, in the failure
// branch of dealWithServerData or in onReceiveException, so a new way for a request to end has to
// hide it too.
void UserCenterViewController::showHud(const std::string& text) {
    auto hud = QvProgressHUD::showHUDAddedTo(view(), true);
    if (hud) hud->setLabelText(text);
}

// Prepares everything the later callbacks rely on: viewWillAppear uses userHomeReq without a null
// check, so that request must be created here. The grids and the strip are placed in blocks queued
// on the main thread, and code that touches them has to cope with their not being there yet.
void UserCenterViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    view()->setBackgroundColor(Color::white());
    if (userId.empty()) userId = QvCurrentUserInfo::getQvUserId().value_or("");
    // The empty test matters when nobody is signed in and no id was given: both sides would be ""
    // and compare equal, and the page would pass for the user's own. The result decides which
    // buttons show and whether onUserHome writes to the stored user.
    isCurrentUser = !userId.empty() && userId == QvCurrentUserInfo::getQvUserId().value_or("");
    auto screen = me();
    auto asDelegate = std::static_pointer_cast<RequestDelegate>(screen);
    userHomeReq = std::make_shared<UserHomeReq>();
    userHomeReq->initWithDelegate(asDelegate);
    userHomeReq->cacheType = RequestCacheTypeNone;
    std::weak_ptr<UserCenterViewController> weak = screen;
    // Wraps a member function as an action that ignores whatever arguments the control passes. The
    // page is held weakly because it owns the controls that keep these actions.
    auto on = [weak](void (UserCenterViewController::*method)()) {
        return [weak, method](auto&...) {
            if (auto page = weak.lock()) (page.get()->*method)();
        };
    };

    // The header's buttons.
    if (auto edit = rightButton.lock()) {
        edit->setHidden(!isCurrentUser);
        userCenterOn(edit, ControlEvent::TouchUpInside, on(&UserCenterViewController::goToEditProfile));
    }
    // Nobody follows themselves, so the follow button goes away on the user's own page.
    if (auto wrap = followerWrap.lock()) wrap->setHidden(isCurrentUser);
    if (auto more = moreFollower.lock())
        userCenterOn(more, ControlEvent::TouchUpInside, on(&UserCenterViewController::sendMoreFollowerReq));

    // The pager of the two lists.
    const double w = Screen::width();
    if (auto pager = scrollView.lock()) {
        pager->pagingEnabled = true;
        pager->bounces = false;
        pager->showsHorizontalScrollIndicator = false;
        pager->showsVerticalScrollIndicator = false;
        // A tap on the status bar should scroll just the grid on show. The pager opts out here,
        // the hot grid below, and changeSortButtonStyle passes the role on when the list changes.
        pager->scrollsToTop = false;
        // A stand-by height; the queued block below sets the pager's real height once the grids go
        // in.
        pager->setContentSize({2 * w, 100});
        pager->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(screen));
    }
    timeSortView = TimeSortView::loadFromXib();
    hotSortView = HotSortView::loadFromXib();
    if (timeSortView) {
        timeSortView->setTag(1001);
        timeSortView->delegate = std::static_pointer_cast<UserCenterVideoDelegate>(screen);
        // The delegate is set before this call, because it starts loading the grid and the page
        // should already be listening for taps and scrolling.
        timeSortView->setUserId(userId);
    }
    if (hotSortView) {
        hotSortView->setTag(1000);
        hotSortView->delegate = std::static_pointer_cast<UserCenterVideoDelegate>(screen);
        hotSortView->setUserId(userId);
        if (auto grid = hotSortView->hotCollectionView.lock()) grid->scrollsToTop = false;
    }
    // Queued, so the pager's height is read after viewDidLoad has returned instead of in the
    // middle of it. The page may have been closed by then, hence the weak pointer and the early
    // return.
    dispatch::main().async([weak, w] {
        auto page = weak.lock();
        auto pager = page ? page->scrollView.lock() : nullptr;
        if (!pager) return;
        const double h = pager->height();
        if (page->timeSortView) {
            page->timeSortView->setFrame({0, 0, w, h});
            // The grid follows the pager's height, which grows when the header folds; with a fixed
            // height the extra room would stay empty. The hot grid is set up likewise, one screen
            // width to the right.
            page->timeSortView->setAutoresizingMask(Autoresizing::FlexibleHeight);
            pager->addSubview(page->timeSortView);
        }
        if (page->hotSortView) {
            page->hotSortView->setFrame({w, 0, w, h});
            page->hotSortView->setAutoresizingMask(Autoresizing::FlexibleHeight);
            pager->addSubview(page->hotSortView);
        }
        pager->setContentSize({2 * w, h});
        pager->setBackgroundColor(Color::white());
    });
    // The tags are the values changeTab takes: 1 for the time list, 2 for the hot one.
    const std::pair<std::weak_ptr<Button>, int> sortButtons[] = {{timeSortBtn, 1}, {hotSortBtn, 2}};
    for (const auto& [weakButton, tag] : sortButtons) {
        auto button = weakButton.lock();
        if (!button) continue;
        button->setTag(tag);
        // A structured binding cannot be captured by a lambda before C++20, so a plain copy is
        // taken. The same goes for the method pointer in the loop over the labels further down.
        const int t = tag;
        userCenterOn(button, ControlEvent::TouchUpInside, [weak, t](auto&...) {
            if (auto page = weak.lock()) page->changeTab(t);
        });
        // Dragging a finger off a sort button unfolds the header, a second way to it besides
        // pulling the grid down.
        userCenterOn(button, ControlEvent::TouchDragExit, on(&UserCenterViewController::pullDownVideoList));
    }
    if (auto sort = sortWrap.lock()) {
        sort->layer().borderWidth = 1;
        sort->layer().borderColor = Color::rgb(239, 239, 239);
    }
    if (auto avatar = userAvatar.lock()) {
        // Half of the avatar's 56 points, which makes it a circle; the wrap of 58 points around it
        // gets 29 for the same reason.
        avatar->layer().cornerRadius = 28;
        avatar->layer().borderWidth = 0;
    }
    if (auto wrap = userAvatarWrap.lock())
        QvUtil_Views::setHeadViewShadow(wrap, Color::black(), 29, 1, Color::white());
    if (isCurrentUser) {
        for (auto& v : {toolsViewWrap, toolsView})
            if (auto view = v.lock()) view->setHidden(true);
    } else if (auto wrap = toolsViewWrap.lock()) {
        wrap->setAlpha(0.9);
        wrap->layer().cornerRadius = 5;
        wrap->setClipsToBounds(true);
    }
    // Shared by the header's follow button and the strip's buttons. onFollow tells the two apart
    // by isMoreFollwerButton, not by the request.
    followUserReq = std::make_shared<FollowUserReq>();
    followUserReq->initWithDelegate(asDelegate);
    followUserReq->cacheType = RequestCacheTypeNone;
    recommentHotUser = std::make_shared<RecommentHotUser>();
    recommentHotUser->initWithDelegate(asDelegate);
    recommentHotUser->cacheType = RequestCacheTypeNone;
    if (auto fans = fansEventButton.lock())
        userCenterOn(fans, ControlEvent::TouchUpInside, on(&UserCenterViewController::redirectFansPage));
    const std::pair<std::weak_ptr<Label>, void (UserCenterViewController::*)()> taps[] = {
        {followEventLabel, &UserCenterViewController::redirectFollowPage},
        {giftClickLabel, &UserCenterViewController::redirectGuardPage}};
    for (const auto& [weakLabel, method] : taps) {
        auto label = weakLabel.lock();
        if (!label) continue;
        // A label takes no touches by default, so without this the tap recognizer would not fire.
        label->setUserInteractionEnabled(true);
        auto m = method;
        label->addGestureRecognizer(TapGestureRecognizer::make([weak, m](GestureRecognizer&) {
            if (auto page = weak.lock()) (page.get()->*m)();
        }));
    }
    // The strip is loaded in a later main-queue turn, so moreFollowerView can still be null when a
    // button is tapped or an answer arrives. That is why its users check it first.
    dispatch::main().async([weak] {
        auto page = weak.lock();
        if (!page) return;
        page->moreFollowerView = MoreFollowerView::loadFromXib();
        if (!page->moreFollowerView) return;
        page->moreFollowerView->setDelegate(std::static_pointer_cast<MoreFollowerDelegate>(page));
        page->moreFollowerView->setFrame({0, 60, Screen::width(), Screen::height()});
        // The strip is in the tree from now on but hidden. Its alpha doubles as the open flag that
        // sendMoreFollowerReq reads, and interaction is off so that an invisible view does not
        // swallow the touches meant for the page below it.
        page->moreFollowerView->setAlpha(0);
        page->moreFollowerView->setUserInteractionEnabled(false);
        page->view()->addSubview(page->moreFollowerView);
    });
}

void UserCenterViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
    setNeedsStatusBarAppearanceUpdate();
    // Sent on each appearance, so the counters, the name and the follow state are fresh after
    // coming back from the editor or another page. onUserHome therefore runs many times and must
    // stand being repeated.
    userHomeReq->getUserHomeUserId(userId, std::string("0"), std::string("0"), std::string("after"), std::string("1"));
    std::weak_ptr<UserCenterViewController> weak = me();
    // The token in uploadObserver_ keeps the observer registered between viewWillAppear and
    // viewWillDisappear. The grid does not observe by itself; it relies on this page to forward
    // each upload notice, and the weak pointer keeps the observer from holding the page.
    uploadObserver_ = NotificationCenter::defaultCenter().addObserverForName(
        "notifi_upload_changestatus", nullptr, [weak](const Notification& note) {
            if (auto page = weak.lock(); page && page->timeSortView) page->timeSortView->changeTaskStatus(note);
        });
    if (auto nav = navigationController()) {
        // The page draws its own back button over the backdrop.
        nav->setNavigationBarHidden(true, animated);
        // With the navigation bar hidden, the edge swipe is switched on explicitly so that it
        // works beside the page's own back button.
        if (auto gesture = nav->interactivePopGestureRecognizer()) gesture->setEnabled(true);
    }
}

void UserCenterViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    // Dropping the token ends the forwarding started in viewWillAppear; the next appearance
    // registers again.
    uploadObserver_.reset();
}

void UserCenterViewController::backPage() { EditMoodViewController::closeScreen(*this); }

void UserCenterViewController::goToEditProfile() {
    auto editor = std::make_shared<EditUserProfile>();
    editor->init();
    if (auto nav = navigationController()) nav->pushViewController(editor, true);
}

// ---- the user ------------------------------------------------------------------------------

void UserCenterViewController::onUserHome(const json& data) {
    // Writes one text field of the answer into a label, skipping a label that is gone. It captures
    // the answer by reference, so it must not be kept beyond this call.
    auto set = [&data](const std::weak_ptr<Label>& label, const char* key) {
        if (auto l = label.lock()) l->setText(jsonText(data, key));
    };
    set(userName, "nickname");
    set(followNum, "follow_num");
    set(fansNum, "fans_num");
    set(giftNum, "coin_num");
    set(intro, "user_intro");
    const std::vector<std::string> photos = userCenterPhotos(jsonText(data, "photos"));
    if (auto backdrop = userPhotoBgView.lock()) {
        const double w = Screen::width();
        // The banner is made with the first answer and kept; later answers only replace its
        // photos. Creating it each time would stack another banner in the backdrop on every return
        // to the page.
        if (!loop) {
            loop = ImageBannerView::make({0, 0, w, w}, Image::named("default_usercenter"));
            loop->setAutoScroll(false);
            // Under the shade and the page's buttons.
            backdrop->insertSubview(loop, 0);
        }
        loop->setImageURLStrings(photos);
    }
    // Runs with each answer, so the follow button takes the relation the server reports now, even
    // if an earlier tap had changed it.
    updateRigthButton(jsonText(data, "relation"));
    currentUserImage = jsonText(data, "avatar");
    currentUserVip = jsonText(data, "is_vip");
    // The avatar field may hold several comma-separated addresses; the first is shown. With none,
    // an empty address is passed together with the placeholder picture.
    if (auto avatar = userAvatar.lock())
        setImageWithURL(avatar, userCenterPhotos(currentUserImage).empty() ? std::string() : userCenterPhotos(currentUserImage).front(), Image::named("avatar"));
    if (auto vip = vipIcon.lock()) vip->setHidden(currentUserVip == "0" || currentUserVip.empty());
    // On the user's own page the answer also refreshes the stored account. A key that the answer
    // lacks leaves its stored value alone, so a partial answer does not blank the name or the
    // photos; the save comes after the loop, once for all four fields.
    if (isCurrentUser) {
        auto& user = QvCurrentUserInfo::sharedInstance();
        for (auto [key, field] : {std::pair{"nickname", &user.quvelaNickname}, std::pair{"quvela_userid", &user.quvelaUserId},
                                  std::pair{"avatar", &user.quvelaAvatar}, std::pair{"photos", &user.photos}})
            if (!isMissing(data, key)) *field = jsonText(data, key);
        user.saveUserInfo();
    }
}

// Sets up the header's follow button from the relation in the profile answer. Clearing
// isMoreFollwerButton makes the header, not the strip, the target of the next follow answer until
// a strip button is tapped.
void UserCenterViewController::updateRigthButton(const std::string& relation) {
    isFollower = relation;
    isMoreFollwerButton = "0";
    updateFollowerButton(relation);
    auto button = followerBtn.lock();
    if (!button) return;
    button->setTag(kFollowerButtonTag);
    button->layer().cornerRadius = 3;
    button->setClipsToBounds(true);
    // This method runs with every profile answer, but the action may be added just once. With a
    // second copy, one tap would send two follow requests.
    if (button->actionCount(ControlEvent::TouchUpInside) == 0) {
        std::weak_ptr<UserCenterViewController> weak = me();
        userCenterOn(button, ControlEvent::TouchUpInside, [weak](auto&...) {
            if (auto page = weak.lock()) page->followerAction();
        });
    }
}

// "0" or an empty state means not followed; anything else means followed. The state is stored
// before the button is looked up, so followerAction still toggles from the right value if the
// button is missing.
void UserCenterViewController::updateFollowerButton(const std::string& state) {
    isFollower = state;
    auto button = followerBtn.lock();
    if (!button) return;
    if (state == "0" || state.empty()) {
        button->setTitle("关注");
        button->contentEdgeInsets = {0, 10, 0, 0};
        button->setBackgroundColor(kUserCenterPink);
        button->setTitleColor(Color::white());
    } else {
        button->setTitle("已关注");
        button->contentEdgeInsets = {0, 5, 0, 0};
        button->setBackgroundColor(Color::white());
        button->setTitleColor(kUserCenterPink);
        SignInSupport::count("quvela_follow_user_count", "关注用户次数");
    }
}

// Asks for the opposite of the state in isFollower: "0" or empty sends "add", any other value
// "delete". The button does not change here but in onFollow, with the state the server answers.
// Without a signed-in user the popup opens and nothing is sent.
void UserCenterViewController::followerAction() {
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        showLoginPopup(false);
        return;
    }
    // Must come before the request: onFollow reads it to choose between this button and the
    // strip's, and a "1" left from the strip would send the answer to the wrong one.
    isMoreFollwerButton = "0";
    const bool follow = isFollower == "0" || isFollower.empty();
    showHud(follow ? "关注中" : "取消中");
    followUserReq->followUserType(std::string(follow ? "add" : "delete"), QvCurrentUserInfo::getQvUserId(), userId);
}

void UserCenterViewController::onFollow(const json& data) {
    const std::string state = jsonText(data, "follow_state");
    if (isMoreFollwerButton == "1") {
        // Recovers the row from the button's tag, four tags to a row starting at 1004: 1004 to
        // 1007 give 0, 1008 to 1011 give 1. A tag below 1004 gives a negative row, which the next
        // test rejects along with rows past the end of the list.
        const long index = (currentFollowTag - 1000) / 4 - 1;
        if (index >= 0 && size_t(index) < hotFollowerDataList.size()) hotFollowerDataList[size_t(index)]->follow_state = state;
        // The button is found again by its tag instead of being remembered. If the strip is
        // missing, or the view with that tag is not a button, the result is null and just the
        // stored state changes.
        auto button = moreFollowerView ? std::dynamic_pointer_cast<Button>(moreFollowerView->viewWithTag(int(currentFollowTag)))
                                       : nullptr;
        if (button) {
            if (state == "1") {
                button->setTitle("已关注");
                button->setBackgroundColor(palette::mutedGrey);
                SignInSupport::count("quvela_follow_user_count", "关注用户次数");
            } else {
                button->setTitle("关注");
                button->setBackgroundColor(Color::rgb(239, 0, 200));
            }
        }
    } else {
        updateFollowerButton(state);
    }
    // Runs for both kinds of button, taking down the progress display that showHud raised.
    ProgressHUD::hideAllHUDsForView(view(), true);
}

// ---- the strip of recommended users ----------------------------------------------------------

void UserCenterViewController::sendMoreFollowerReq() {
    // The button works as a switch: with the strip showing, a tap closes it and sends nothing.
    // Otherwise three users are asked for, and the strip opens only when their answer has arrived
    // in dealWithServerData.
    if (moreFollowerView && moreFollowerView->alpha() > 0) {
        clickFollowBg();
        return;
    }
    recommentHotUser->recommentHotUserWithCount(std::string("3"));
}

// Closes the strip, but leaves it in the tree for the next answer to show again. The button's
// picture goes back first, so it is right even while no strip has been loaded.
void UserCenterViewController::clickFollowBg() {
    if (auto more = moreFollower.lock()) more->setImage(Image::named("follow_more"));
    if (!moreFollowerView) return;
    std::weak_ptr<View> strip = moreFollowerView;
    // Switched off before the fade, so that taps during its 0.2 seconds do not reach a strip that
    // is closing.
    moreFollowerView->setUserInteractionEnabled(false);
    ViewAnimation::animate(0.2, [strip] {
        if (auto v = strip.lock()) v->setAlpha(0);
    });
}

// Follows or unfollows a user of the strip, as followerAction does for the page's own user. The
// tag names the tapped button and is kept for onFollow; the index names the row in
// hotFollowerDataList. The row's state is updated there, so the next tap asks for the opposite.
void UserCenterViewController::followerUserForIndex(long tag, long index) {
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        showLoginPopup(true);
        return;
    }
    // The list is replaced whenever a new recommendation answer comes, so an index from the strip
    // is checked against the list as it is now.
    if (index < 0 || size_t(index) >= hotFollowerDataList.size()) return;
    const auto& user = hotFollowerDataList[size_t(index)];
    isMoreFollwerButton = "1";
    currentFollowTag = tag;
    // A user without a follow state counts as not followed, so the first tap sends "add".
    const std::string state = user->follow_state.value_or("0");
    const bool follow = state == "0" || state.empty();
    showHud(follow ? "关注中" : "取消中");
    followUserReq->followUserType(std::string(follow ? "add" : "delete"), QvCurrentUserInfo::getQvUserId(),
                                  user->user_id);
}

void UserCenterViewController::redirectUserCenter(long index) {
    // Same check as for following: a tap whose row no longer exists opens nothing.
    if (index < 0 || size_t(index) >= hotFollowerDataList.size()) return;
    auto page = std::make_shared<MyInfoDetailedViewController>();
    page->initWithUserId(hotFollowerDataList[size_t(index)]->user_id.value_or(""));
    page->setIsMyInfo(false);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

// ---- sorting and the header -------------------------------------------------------------------

void UserCenterViewController::changeTab(int tag) {
    // Slides the pager to the list of the tapped button: tag 1 goes to x 0, any other tag one
    // screen width to the right, with the vertical offset kept. The buttons are restyled at once
    // instead of waiting for scrollViewDidEndDecelerating, which serves paging by finger.
    auto pager = scrollView.lock();
    if (!pager) return;
    const double w = Screen::width();
    std::weak_ptr<ScrollView> weakPager = pager;
    const Point target{tag == 1 ? 0.0 : w, pager->contentOffset().y};
    ViewAnimation::animate(0.5, [weakPager, target] {
        if (auto p = weakPager.lock()) p->setContentOffset(target);
    });
    changeSortButtonStyle(tag == 1 ? 1 : 2);
}

void UserCenterViewController::scrollViewDidEndDecelerating(ScrollView& pager) {
    // Ignores callbacks from any scroll view other than the pager, since their offsets say nothing
    // about the list on show.
    if (&pager != scrollView.lock().get()) return;
    // Paging without bounce leaves the pager resting at 0 or one screen width. At width 320 an
    // offset of 320 gives 1 and selects the hot list, 0 the time list.
    changeSortButtonStyle(pager.contentOffset().x / Screen::width() > 0 ? 2 : 1);
}

// Brings everything that depends on the chosen list into line: the underline, the title colours
// and which grid scrolls to its top. Page 2 is the hot list, any other value the time list. It
// does not move the pager, so both ways of changing the list can call it.
void UserCenterViewController::changeSortButtonStyle(int page) {
    if (sortLine) sortLine->setConstant(page == 2 ? Screen::width() / 2 : 0);
    if (auto b = timeSortBtn.lock()) b->setTitleColor(page == 2 ? palette::darkText : palette::accent);
    if (auto b = hotSortBtn.lock()) b->setTitleColor(page == 2 ? palette::accent : palette::darkText);
    if (timeSortView && timeSortView->timeCollectionView) timeSortView->timeCollectionView->scrollsToTop = page != 2;
    if (hotSortView)
        if (auto grid = hotSortView->hotCollectionView.lock()) grid->scrollsToTop = page == 2;
    std::weak_ptr<View> root = view();
    // The underline's constant was changed above; running the layout inside the animation makes
    // the line slide there instead of jumping.
    ViewAnimation::animate(0.3, [root] {
        if (auto v = root.lock()) v->layoutIfNeeded();
    });
}

// Called as a grid scrolls, with its vertical offset. At −50 or less the header unfolds, above 10
// it folds, and between the two nothing happens: −60 unfolds, 5 changes nothing, 30 folds. The gap
// keeps small movements near the top from flipping the header back and forth.
void UserCenterViewController::scrollSortList(float offsetY, ScrollView&) {
    if (offsetY <= -50) {
        pullDownVideoList();
        return;
    }
    if (offsetY <= 10) return;
    // The band is made on the first fold and kept. It gets its own back button because the
    // backdrop's moves off the screen with the header, and it is added last to the page's view so
    // that it lies over the header.
    if (!topView) {
        topView = View::create({0, 0, Screen::width(), kUserCenterTopBandHeight});
        topView->setBackgroundColor(Color::gray());
        topView->setAlpha(0);
        auto back = Button::make(ButtonType::Custom, {8, kUserCenterStatusHeight, 44, 44});
        back->setImage(Image::named("qv_nav_back"));
        back->setOutletName("backButton");
        std::weak_ptr<UserCenterViewController> weak = me();
        back->addAction([weak](Control&) {
            if (auto page = weak.lock()) page->backPage();
        }, ControlEvent::TouchUpInside);
        topView->addSubview(back);
        view()->addSubview(topView);
    }
    // A visible band means that the header is already folded. Scrolling reports many offsets in a
    // row, and without this test each one would start the animation anew.
    if (topView->alpha() > 0) return;
    // A negative value stands for not measured yet. The sort bar's y is taken inside the header,
    // so it does not change when the header moves: 260 + 56 = 316 with the builder's sizes.
    if (sortWrapY < 0)
        if (auto sort = sortWrap.lock()) sortWrapY = float(sort->frame().origin.y);
    std::weak_ptr<View> bar = topView, root = view(), backdrop = userPhotoBgView;
    auto constraint = scrollUpView;
    // Collapsed, the counters row starts under the band over the status bar: the counters
    // and their captions stay whole, the sort bar under them. The backdrop with the user
    // over it goes up past the window's top and fades out: nothing of it is drawn outside
    // the window, nor half of it under the band.
    const double target = kUserCenterExpandedOffset + kUserCenterTopBandHeight - (sortWrapY - kUserCenterCountersHeight);
    // With those sizes the target is 15 + 64 − (316 − 56) = −181. The layout pass has to run
    // inside the block, as it is what turns the new constant into frames and so makes the header
    // glide up and the pager grow.
    ViewAnimation::animate(0.3, [bar, root, backdrop, constraint, target] {
        if (auto b = bar.lock()) b->setAlpha(0.9);
        if (auto b = backdrop.lock()) b->setAlpha(0);
        if (constraint) constraint->setConstant(target);
        if (auto v = root.lock()) v->layoutIfNeeded();
    });
}

// Undoes the fold: the backdrop returns and the constant goes back to 15. It can be called with
// the header already unfolded, as happens while a pull goes on, since it then sets the values that
// are in place.
void UserCenterViewController::pullDownVideoList() {
    // Hidden at once, not faded; an alpha of 0 is also what allows scrollSortList to fold the
    // header again.
    if (topView) topView->setAlpha(0);
    std::weak_ptr<View> root = view(), backdrop = userPhotoBgView;
    auto constraint = scrollUpView;
    ViewAnimation::animate(0.3, [root, backdrop, constraint] {
        if (auto b = backdrop.lock()) b->setAlpha(1);
        if (constraint) constraint->setConstant(kUserCenterExpandedOffset);
        if (auto v = root.lock()) v->layoutIfNeeded();
    });
}

// ---- other screens ---------------------------------------------------------------------------

void UserCenterViewController::pushUserList(int type) {
    // type 1: the user's fans; 0: whom the user follows.
    if (isMissing(userId)) return;
    auto list = Openers::userList(userId, type != 0);
    if (auto nav = navigationController(); nav && list) nav->pushViewController(list, true);
}

void UserCenterViewController::redirectFansPage() { pushUserList(1); }

void UserCenterViewController::redirectFollowPage() { pushUserList(0); }

void UserCenterViewController::redirectGuardPage() {
    // Without a user id there is nobody to list for, so no screen opens; pushUserList begins with
    // the same test.
    if (isMissing(userId)) return;
    auto senders = Openers::giftSenders(userId);
    if (auto nav = navigationController(); nav && senders) nav->pushViewController(senders, true);
}

// Opens a tapped video from either grid. The list's name decides the source given to the video
// page: "time" gives home_user_time, any other value home_user_hot. The page hands itself over as
// the delegate.
void UserCenterViewController::clickCellWithVideoId(const std::string& videoId, const std::string& from) {
    if (videoId.empty()) return;
    auto detail = Openers::videoPage(videoId, from == "time" ? "home_user_time" : "home_user_hot",
                                     std::static_pointer_cast<VideoDetailDelegate>(me()));
    if (auto nav = navigationController(); nav && detail) nav->pushViewController(detail, true);
}

// The same video can stand in both lists, so it is removed from both; otherwise it would linger in
// the one not on show.
void UserCenterViewController::deleteVideo(const std::string& videoId) {
    if (timeSortView) timeSortView->deleteVideoWithVideoId(videoId);
    if (hotSortView) hotSortView->deleteVideoWithVideoId(videoId);
}

void UserCenterViewController::greetAction() {
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        showLoginPopup(false);
        return;
    }
    // The name is read from its label, the picture and VIP mark from the last profile answer.
    // Before that answer arrives the name label holds the builder's empty text.
    auto name = userName.lock();
    auto greet = Openers::greeting(userId, name ? name->text() : std::string(), currentUserImage, currentUserVip);
    if (auto nav = navigationController(); nav && greet) nav->pushViewController(greet, true);
}

void UserCenterViewController::reportToServer() {
    auto sheet = ActionSheet::make(std::string(kReportTitle), {}, std::string("取消"), std::nullopt,
                                   {kUserCenterReasons[0], kUserCenterReasons[1], kUserCenterReasons[2],
                                    kUserCenterReasons[3], kUserCenterReasons[4]});
    sheet->buttonFont = shell_style::textFont(14);
    sheet->buttonTitleColor = palette::darkText;
    sheet->titleColor = palette::accent;
    std::weak_ptr<UserCenterViewController> weak = me();
    // The index that comes back is the position in the list given above, which follows
    // kUserCenterReasons. The page is held weakly, so a choice made after it has closed sends
    // nothing.
    sheet->onClick = [weak](ActionSheet&, int index) {
        if (auto page = weak.lock()) page->reportReason(index);
    };
    sheet->showInView(view());
}

void UserCenterViewController::reportReason(int index) {
    // Only the five reasons, 0 to 4, are sent. Any other index the sheet may report ends here,
    // before it could read past the array.
    if (index < 0 || index > 4) return;
    // A new request for each report, kept in the member because dealWithServerData reads the
    // success flag and the failure message from it.
    reportReq = std::make_shared<ReportReq>();
    reportReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    reportReq->cacheType = RequestCacheTypeNone;
    reportReq->report(std::string("user"), userId, std::string(kUserCenterReasons[index]));
}

// ---- the sign-in popup ------------------------------------------------------------------------

void UserCenterViewController::showLoginPopup(bool redBackground) {
    // One sign-in screen is made on first use and presented again afterwards. This page is its
    // delegate, so a completed sign-in comes back through authSuccess.
    if (!loginVc) {
        loginVc = std::make_shared<LoginViewController>();
        loginVc->init();
        loginVc->setDelegate(std::static_pointer_cast<LoginViewControllerDelegate>(me()));
        loginVc->view()->setBackgroundColor(redBackground ? Color::red() : Color::clear());
    }
    presentPopupViewController(loginVc, PopupAnimation::SlideFromBottom);
}

// Continues a sign-in in three steps: the popup closes and the login request goes out here, its
// answer in dealWithServerData stores the user and asks for the profile, and that answer is copied
// into the stored user. What the visitor had tapped before is not repeated.
void UserCenterViewController::authSuccess(const std::string& platform) {
    dismissPopupViewController(PopupAnimation::SlideFromBottom);
    loginReq = std::make_shared<LoginReq>();
    loginReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    loginReq->cacheType = RequestCacheTypeNone;
    SignInSupport::sendOutsideLogin(*loginReq, platform);
}

// ---- answers ---------------------------------------------------------------------------------

void UserCenterViewController::dealWithServerData(const json& data, const std::string& type) {
    // A strong pointer on purpose: the blocks queued below copy it, so the page lives until they
    // have run even if it is closed in between.
    auto page = me();
    // Returns true when the answer must not be used, after hiding the progress display and showing
    // the request's own message or the default one. A missing request counts as failed. Each
    // branch calls it before reading the data.
    auto failed = [&](const std::shared_ptr<RequestBase>& request) {
        if (request && request->isSucess) return false;
        ProgressHUD::hideAllHUDsForView(view(), true);
        toast(request && request->failMessage ? *request->failMessage : kRequestDefaultFailMessage);
        return true;
    };
    if (type == UserHomeReq::getRequestType()) {
        ProgressHUD::hideAllHUDsForView(view(), true);
        if (failed(userHomeReq)) return;
        // The data is a reference, so the block takes a copy; the original may be gone when the
        // main queue runs it.
        dispatch::main().async([page, data] { page->onUserHome(data); });
    } else if (type == FollowUserReq::getRequestType()) {
        if (failed(followUserReq)) return;
        dispatch::main().async([page, data] { page->onFollow(data); });
    } else if (type == RecommentHotUser::getRequestType()) {
        if (failed(recommentHotUser)) return;
        dispatch::main().async([page, data] {
            // An answer without "user_list" is treated as an empty list, which leaves no rows that
            // a tap could name.
            const json list = data.contains("user_list") ? data["user_list"] : json::array();
            // The beans and the strip are filled from the same list, so the index that a strip
            // button reports names the same user in hotFollowerDataList.
            page->hotFollowerDataList = BeanMapper::list<HotUserBean>(list);
            if (!page->moreFollowerView) return;
            page->moreFollowerView->setFollowerDate(list);
            std::weak_ptr<UserCenterViewController> weak = page;
            // Shows the strip and makes it touchable together, the reverse of clickFollowBg. From
            // now on its alpha above 0 makes the next tap on the button close it.
            ViewAnimation::animate(0.2, [weak] {
                auto p = weak.lock();
                if (!p || !p->moreFollowerView) return;
                p->moreFollowerView->setAlpha(1);
                p->moreFollowerView->setUserInteractionEnabled(true);
            });
            if (auto more = page->moreFollower.lock()) more->setImage(Image::named("follow_more_pressed"));
        });
    } else if (type == ReportReq::getRequestType()) {
        if (failed(reportReq)) return;
        toast("举报成功");
    } else if (type == LoginReq::getRequestType()) {
        if (failed(loginReq)) return;
        // The order counts: the login answer is stored first, then the common header is set up
        // again, and the profile request goes last so that it is sent as the user who has just
        // signed in.
        CurrentUserLoginCopy(data);
        RequestService::reInitHeader();
        if (!userInfoReq) {
            userInfoReq = std::make_shared<UserInfoReq>();
            userInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(page));
            userInfoReq->cacheType = RequestCacheTypeNone;
        }
        userInfoReq->getCurrentUserInfo();
    } else if (type == UserInfoReq::getRequestType()) {
        if (failed(userInfoReq)) return;
        // The last step of the sign-in: the profile goes into the stored user, while this page's
        // labels stay as they are until the next profile answer for the page.
        EditUserProfile::copyProfileAnswer(data);
    }
}

// Reached when a request fails without a usable answer, whichever one it was, so the type is
// ignored. The progress display comes down first; otherwise a failed follow would leave it
// standing over the page.
void UserCenterViewController::onReceiveException(const RequestError& error, const std::string&) {
    ProgressHUD::hideAllHUDsForView(view(), true);
    QvMessageUi::toastRequestError(view(), error.code);
}
