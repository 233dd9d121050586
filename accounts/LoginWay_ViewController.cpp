/*
 * Shows the signed-out landing page: a two-column grid of hot videos and, under it, a bar with
 * four ways to sign in. Both nibs are built in code, and their views reach the cell and the screen
 * through outlets matched by name. Pulls and the footer share one list request, and its cursors
 * decide whether an answer replaces or extends the list. Outside sign-in runs in a fixed order:
 * SDK authorization, login request, storing the user, asking for the profile, opening home. Phone
 * sign-in is pushed as a separate screen.
 */
#include "accounts/LoginWay_ViewController.h"

#include <nlohmann/json.hpp>

#include "accounts/New_LoginViewController.h"
#include "accounts/SignInSupport.h"
#include "core/config/QvConfigService.h"
#include "core/requests/HotHeadAdvReq.h"
#include "core/requests/HotListReq.h"
#include "core/requests/LoginReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/RootSwitch.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/ICAlert_Views.h"
#include "shell/widgets/WishImageHeadView.h"

KIT_REGISTER_CLASS(LoginWay_ViewController);

using namespace kit;

// ---- the grid's cell ------------------------------------------------------------------

// One video of the grid: the cover over the whole cell and, on a dark strip at its foot,
// the description, the author's avatar with the VIP mark, the nickname and the play count.
class LoginWay_VideoCell : public CollectionViewCell {
public:
    std::string className() const override { return "LoginWay_VideoCell"; }
    // Ties the factory below to the grid's registerNib call; both must use this same name, or the
    // grid finds no cell to build.
    static constexpr const char* kNib = "LoginWay_VideoCell";

    // Filled through setOutlet while the nib is built. setDate and layoutSubviews use these
    // pointers unchecked, so each one must be connected before the cell is used.
    std::shared_ptr<ImageView> videoImageView;
    std::shared_ptr<Label> descLabel;
    std::shared_ptr<Label> nicknameLabel;
    std::shared_ptr<Label> playNumLabel;
    std::shared_ptr<WishImageHeadView> avatarView;

    // Cells are reused, so every label is written on each call, with a default where the field is
    // absent. The description treats a missing text and an empty one alike.
    void setDate(const VideoBean& video) {
        std::string desc = video.video_desc.value_or("");
        descLabel->setText(desc.empty() ? "我上传新视频啦" : desc);
        nicknameLabel->setText(video.nickname.value_or(""));
        playNumLabel->setText("▶ " + video.video_play_num.value_or("0"));
        // Only the text "1" counts as VIP; an absent value is read as "0" and gives no mark.
        avatarView->initHeadView(video.user_avatar.value_or(""), video.is_vip.value_or("0") == "1" ? 1 : 0, true);
    }

    // The chain stops at the first name that matches; a name unknown to the cell goes on to the
    // base class.
    bool setOutlet(std::string_view name, const ObjectPtr& o) override {
        return bindOutlet(name, o, "videoImageView", videoImageView) || bindOutlet(name, o, "descLabel", descLabel) ||
               bindOutlet(name, o, "nicknameLabel", nicknameLabel) ||
               bindOutlet(name, o, "playNumLabel", playNumLabel) || bindOutlet(name, o, "avatarView", avatarView) ||
               CollectionViewCell::setOutlet(name, o);
    }

    // The cover and strip are placed in the cell's coordinates, the other views in the strip's. In
    // a cell of 187 by 270 the strip starts at y 218; the nickname runs from 36 to 117 and the
    // play count starts at 119, so the two cannot overlap.
    void layoutSubviews() override {
        CollectionViewCell::layoutSubviews();
        const double w = width(), h = height();
        videoImageView->setFrame(bounds());
        strip_->setFrame({0, h - 52, w, 52});
        descLabel->setFrame({8, 4, w - 16, 18});
        avatarView->setFrame({8, 25, 22, 22});
        playNumLabel->setFrame({w - 68, 26, 60, 20});
        nicknameLabel->setFrame({36, 26, w - 36 - 70, 20});
    }

    // Not an outlet: the nib factory sets it directly, which is why it is public. It must be set
    // before the first layout pass.
    std::shared_ptr<View> strip_;
};

// The initialiser is there for its side effect: it registers the factory during static
// initialisation, so the cell can be built by name later. The bool itself is not read.
static const bool loginWayCellNib = Nib::registerNib(LoginWay_VideoCell::kNib, [](NibContext& nib) {
    auto cell = View::create<LoginWay_VideoCell>({0, 0, 187, 270});
    auto content = cell->contentView();
    content->setBackgroundColor(Color::rgb(0x3a, 0x30, 0x46));
    auto cover = ImageView::make(Image::named("default_big"));
    cover->setContentMode(ContentMode::ScaleAspectFill);
    cover->setClipsToBounds(true);
    auto strip = View::create();
    strip->setBackgroundColor(Color(0, 0, 0, 0.35));
    auto desc = Label::make("", shell_style::textFont(12));
    desc->setTextColor(Color::white());
    auto avatar = View::create<WishImageHeadView>({0, 0, 22, 22});
    auto nickname = Label::make("", shell_style::textFont(11));
    nickname->setTextColor(Color::white(1, 0.9));
    auto plays = Label::make("", shell_style::textFont(11));
    plays->setTextColor(Color::white(1, 0.9));
    plays->setTextAlignment(TextAlignment::Right);
    for (auto& v : std::vector<ViewPtr>{desc, avatar, nickname, plays}) strip->addSubview(v);
    // The cover goes in before the strip, so that the strip and its texts are drawn over the
    // picture.
    content->addSubview(cover);
    content->addSubview(strip);
    cell->strip_ = strip;
    // Each name has to match a string in the cell's setOutlet exactly; otherwise the pointer stays
    // null.
    nib.connect(cell, "videoImageView", cover);
    nib.connect(cell, "descLabel", desc);
    nib.connect(cell, "avatarView", avatar);
    nib.connect(cell, "nicknameLabel", nickname);
    nib.connect(cell, "playNumLabel", plays);
    return std::vector<ObjectPtr>{cell};
});

// ---- the bottom bar -------------------------------------------------------------------

// The sign-in bar under the grid: the phone button (as wide as `loginButtonWidth` says)
// at the left, then a caption and the three round outside-account buttons at the right.
class LoginWay_SignInBar : public View {
public:
    std::string className() const override { return "LoginWay_SignInBar"; }
    // The screen's nib uses this height too, both to place the bar and to shorten the grid, so a
    // change here moves both.
    static constexpr double kHeight = 64;
    // The same object is handed to the screen as its loginButtonWidth outlet. A new constant set
    // there is what the next layout pass reads here.
    std::shared_ptr<Constraint> buttonWidth;
    std::shared_ptr<Button> phone, weibo, wechat, qq;
    std::shared_ptr<Label> caption;

    // The icons are placed from the right edge inwards, and the caption takes what is left. With a
    // width of 375 and a phone button of 93.75, qq starts at 313, wechat at 253 and weibo at 193;
    // the caption starts at 116.75 and is 70.25 wide.
    void layoutSubviews() override {
        View::layoutSubviews();
        const double w = width();
        const double phoneW = buttonWidth ? buttonWidth->constant() : 94;
        phone->setFrame({15, 14, phoneW, 36});
        const double icon = 50, y = (kHeight - icon) / 2;
        qq->setFrame({w - 12 - icon, y, icon, icon});
        wechat->setFrame({w - 12 - 2 * icon - 10, y, icon, icon});
        weibo->setFrame({w - 12 - 3 * icon - 20, y, icon, icon});
        const double captionX = 15 + phoneW + 8;
        // Needs weibo's new frame, so it has to come after the icons are placed.
        caption->setFrame({captionX, y, weibo->frame().origin.x - captionX - 6, icon});
    }
};

static const bool loginWayNib = Nib::registerNib("LoginWay_ViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::white());

    auto layout = CollectionViewFlowLayout::make();
    const double gridTop = New_BaseNavigationView::kHeight;
    // The grid fills exactly the space between the navigation bar and the sign-in bar. When the
    // root's height changes, the grid takes up the difference while the bar, with its flexible top
    // margin, stays at the foot.
    auto grid = CollectionView::make({0, gridTop, w, h - gridTop - LoginWay_SignInBar::kHeight}, layout);
    grid->setBackgroundColor(Color::rgb(0xf2, 0xf0, 0xf5));
    grid->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);

    auto bar = View::create<LoginWay_SignInBar>({0, h - LoginWay_SignInBar::kHeight, w, LoginWay_SignInBar::kHeight});
    bar->setBackgroundColor(Color::white());
    bar->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    auto hairline = View::create({0, 0, w, 0.5});
    hairline->setBackgroundColor(shell_style::hairlineColor());
    hairline->setAutoresizingMask(Autoresizing::FlexibleWidth);

    auto phone = Button::make(ButtonType::Custom);
    phone->setTitle("手机登录");
    phone->titleLabel()->setFont(Font::boldSystem(15));
    phone->setTitleColor(Color::white());
    phone->setBackgroundColor(Color::hex("#FF4D84"));
    phone->setTag(LoginWay_ViewController::kPhoneTag);
    auto round = [](const char* image, int tag) {
        auto bt = Button::make(ButtonType::Custom);
        bt->setImage(Image::named(image));
        bt->setTag(tag);
        return bt;
    };
    auto weibo = round("share_weibo", LoginWay_ViewController::kWeiboTag);
    auto wechat = round("share_wx", LoginWay_ViewController::kWeChatTag);
    auto qq = round("share_qq", LoginWay_ViewController::kQQTag);
    auto caption = Label::make("其他账号", shell_style::textFont(12));
    caption->setTextColor(shell_style::secondaryTextColor());
    caption->setTextAlignment(TextAlignment::Right);

    // 94 is only the starting width; initUserInterface replaces it with a share of the screen's
    // width.
    bar->buttonWidth = Constraint::make(94, bar, "loginButtonWidth");
    bar->phone = phone;
    bar->weibo = weibo;
    bar->wechat = wechat;
    bar->qq = qq;
    bar->caption = caption;
    for (auto& v : std::vector<ViewPtr>{hairline, phone, caption, weibo, wechat, qq}) bar->addSubview(v);
    root->addSubview(grid);
    root->addSubview(bar);

    nib.outlet("view", root);
    // These names must be spelled exactly as in the screen's setOutlet, "loginWBButoon" included,
    // since the binding compares plain strings.
    nib.outlet("showVideoCollection", grid);
    nib.outlet("loginButton", phone);
    nib.outlet("loginWBButoon", weibo);
    nib.outlet("loginWXButton", wechat);
    nib.outlet("loginQQButton", qq);
    nib.outlet("loginButtonWidth", bar->buttonWidth);
    // All four buttons share one action, and clickLoginButton tells them apart by tag. A new
    // button therefore needs a tag of its own and a case there.
    for (auto& bt : {phone, weibo, wechat, qq}) nib.action(bt, ControlEvent::TouchUpInside, "clickLoginButton:");
    return std::vector<ObjectPtr>{root};
});

// ---- the screen -------------------------------------------------------------------------

namespace {
// The text without white space and line ends at either end.
std::string loginWayTrimmed(const std::string& text) {
    // The search for the first other character also catches text that is all white space; without
    // that early return, substr would throw on npos. For " a b \n" first is 1 and the last is 3,
    // so three characters are kept: "a b", with the inner space.
    const char* space = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}
}  // namespace

std::shared_ptr<LoginWay_ViewController> LoginWay_ViewController::me() {
    return self<LoginWay_ViewController>();
}

void LoginWay_ViewController::loadView() {
    // A screen made without a nib name takes its class name. This has to be settled before the
    // base class loads the view, because the name selects the nib.
    if (nibName().empty()) initWithNibName(className());
    New_BaseViewController::loadView();
}

bool LoginWay_ViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "showVideoCollection", showVideoCollection) ||
           bindOutlet(name, o, "loginButton", loginButton) || bindOutlet(name, o, "loginWBButoon", loginWBButoon) ||
           bindOutlet(name, o, "loginWXButton", loginWXButton) || bindOutlet(name, o, "loginQQButton", loginQQButton) ||
           bindOutlet(name, o, "loginButtonWidth", loginButtonWidth) || New_BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> LoginWay_ViewController::actionNamed(std::string_view name) {
    if (name != "clickLoginButton:") return New_BaseViewController::actionNamed(name);
    // The button keeps this function and the screen owns the button, so a strong pointer here
    // would keep the screen alive in a circle. A sender that is no Button becomes null in the
    // cast, and clickLoginButton ignores it.
    std::weak_ptr<LoginWay_ViewController> weak = me();
    return [weak](Object& sender) {
        if (auto screen = weak.lock()) screen->clickLoginButton(dynamic_cast<Button*>(&sender));
    };
}

void LoginWay_ViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    // Must run before initUserInterface, which starts the first load and needs listType set by
    // then.
    initData();
    initNavigation();
    initUserInterface();
}

void LoginWay_ViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
    // A sign-in made in a popup on a page opened from here leaves a signed-in user on the
    // signed-out root: when the landing comes back, the signed-in home takes its place,
    // once this appearance is over.
    const bool reappears = hasAppeared_;
    // The old value is read first, so the very first appearance never counts as a return.
    hasAppeared_ = true;
    if (reappears && QvCurrentUserInfo::sharedInstance().isLogined()) {
        std::weak_ptr<LoginWay_ViewController> weak = me();
        dispatch::main().async([weak] {
            auto screen = weak.lock();
            // The state is tested again because the block runs later: by then the screen may be
            // gone or off the window, or the user signed out. In those cases the root is left as
            // it is.
            if (screen && screen->view()->window() && QvCurrentUserInfo::sharedInstance().isLogined())
                screen->loginSuccess();
        });
    }
}

void LoginWay_ViewController::initData() {
    videoArray.clear();
    listType = "top_day";
    // Passes a factory, so each call makes a new QvCurrentUserInfo rather than handing out the
    // shared instance.
    sdk::ThirdPartyLoginHelper::setUserClass([] { return std::make_shared<QvCurrentUserInfo>(); });
}

void LoginWay_ViewController::initNavigation() {
    if (titleButton) {
        titleButton->setTitle("");
        titleButton->setImage(Image::named("QVP_New_Login_daohang"));
    }
    if (leftButton) leftButton->setHidden(true);
    if (rightButton) rightButton->setHidden(true);
}

void LoginWay_ViewController::initUserInterface() {
    // A quarter of the screen's width: 80 on a screen 320 wide, 93.75 on one 375 wide.
    if (loginButtonWidth) loginButtonWidth->setConstant(Screen::width() * 80 / 320);
    for (auto& bt : {loginButton, loginWBButoon, loginWXButton, loginQQButton}) {
        if (!bt) continue;
        bt->layer().cornerRadius = 5;
        bt->setClipsToBounds(true);
    }
    if (showVideoCollection) {
        showVideoCollection->showsVerticalScrollIndicator = false;
        showVideoCollection->registerNib(LoginWay_VideoCell::kNib, "cell");
        showVideoCollection->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(me()));
        showVideoCollection->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(me()));
        if (auto flow = std::dynamic_pointer_cast<CollectionViewFlowLayout>(showVideoCollection->collectionViewLayout())) {
            flow->minimumLineSpacing = 1;
            flow->minimumInteritemSpacing = 1;
            flow->sectionInset = {};
        }
    }
    // The screen is the delegate of all its requests, so their answers and errors meet in
    // dealWithServerData and onReceiveException, which sort them by type.
    auto delegate = std::static_pointer_cast<RequestDelegate>(me());
    hotListReq = std::make_shared<HotListReq>();
    hotListReq->initWithDelegate(delegate);
    hotHeadAdvReq = std::make_shared<HotHeadAdvReq>();
    hotHeadAdvReq->initWithDelegate(delegate);
    hotHeadAdvReq->cacheType = RequestCacheTypeCacheFirst;
    hotHeadAdvReq->cacheTime = 300;
    hotHeadAdvReq->getHeadAdvList("1");

    // The empty view lies over the grid only, so that the ways to sign in stay usable
    // while the preview loads or fails.
    emptyView = QvEmptyView::loadFromXib();
    if (emptyView) {
        // Without a grid the empty view covers the whole view instead.
        emptyView->setFrame(showVideoCollection ? showVideoCollection->frame() : view()->bounds());
        emptyView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        emptyView->setDelegate(std::static_pointer_cast<QvEmptyViewDelegate>(me()));
        emptyView->setCurrentStatus(QvEmptyViewStatusLoading);
        view()->addSubview(emptyView);
    }
    // Set before the header starts below, because pullDown reads both to choose the kind of list.
    randomCursor = "";
    isFirstLoadHostList = true;

    if (!showVideoCollection) return;
    std::weak_ptr<LoginWay_ViewController> weak = me();
    // The screen's views hold the footer and the footer holds this function, so it captures the
    // screen weakly. The header's function does the same.
    auto footer = RefreshAutoFooter::make([weak] {
        if (auto screen = weak.lock()) screen->loadVideoList();
    });
    // Stays hidden until dealWithHotList has at least one video to show above it.
    footer->setHidden(true);
    showVideoCollection->setRefreshFooter(footer);
    auto header = RefreshHeader::make([weak] {
        if (auto screen = weak.lock()) screen->pullDown();
    });
    showVideoCollection->setRefreshHeader(header);
    // Comes last: the refresh it starts leads to pullDown, which relies on the requests, the
    // footer and the flags set above.
    header->beginRefreshing();
}

void LoginWay_ViewController::pullDown() {
    // A list that had reached its end starts again, so the footer must be able to load further
    // pages.
    if (auto footer = showVideoCollection->refreshFooter(); footer && footer->isNoMoreData()) footer->resetNoMoreData();
    nextCursor = "";
    // The first pull asks for the listType list; each later one switches to the random list and
    // restarts its cursor. Once on, random mode lasts until refrechView turns it off.
    if (isFirstLoadHostList) {
        isFirstLoadHostList = false;
    } else {
        isRandomHotList = true;
        randomCursor = "";
    }
    loadVideoList();
    hotHeadAdvReq->getHeadAdvList("1");
    SignInSupport::count("quvela_index_pull_down", "广场下拉次数");
}

void LoginWay_ViewController::loadVideoList() {
    // The condition covers both tests joined by "or": a request with either cursor set skips the
    // cache, and only a start from the beginning goes to the server first with the cache behind
    // it.
    hotListReq->cacheType =
        !isMissing(nextCursor) || !isMissing(randomCursor) ? RequestCacheTypeNone : RequestCacheTypeServerFirst;
    // Records when the request is sent, not when it is answered, so a load that fails updates the
    // time as well.
    UserDefaults::standard().setInteger(Clock::nowSeconds(), kLastRequestTimeKey);
    // Only the cursor of the current mode is sent; the other argument stays blank, so the two
    // lists cannot mix their positions.
    if (isRandomHotList) {
        hotListReq->getHotVideoList(listType, "", randomCursor, "20", "after");
    } else {
        hotListReq->getHotVideoList(listType, nextCursor, "", "20", "after");
    }
}

// Puts back the state of a fresh screen before refreshing. If isFirstLoadHostList were left false,
// the pull started here would switch to the random list.
void LoginWay_ViewController::refrechView() {
    nextCursor = "";
    randomCursor = "";
    isFirstLoadHostList = true;
    isRandomHotList = false;
    if (showVideoCollection && showVideoCollection->refreshHeader()) showVideoCollection->refreshHeader()->beginRefreshing();
}

// Ends only a control that is refreshing, so answers and errors can call it without knowing
// whether the header or the footer began the load.
void LoginWay_ViewController::endRefresh() {
    if (!showVideoCollection) return;
    if (auto header = showVideoCollection->refreshHeader(); header && header->isRefreshing()) header->endRefreshing();
    if (auto footer = showVideoCollection->refreshFooter(); footer && footer->isRefreshing()) footer->endRefreshing();
}

// ---- answers ----------------------------------------------------------------------------

void LoginWay_ViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (type == HotListReq::getRequestType()) {
        dealWithHotList(data);
    } else if (type == HotHeadAdvReq::getRequestType()) {
        if (hotHeadAdvReq->isSucess) {
            std::weak_ptr<LoginWay_ViewController> weak = me();
            // An answer without "adlist" is mapped from a null JSON value rather than by reading
            // an absent key.
            auto list = BeanMapper::list<AdvBean>(data.contains("adlist") ? data["adlist"] : nlohmann::json());
            dispatch::main().async([weak, list] {
                auto screen = weak.lock();
                if (!screen) return;
                screen->advArray = list;
                if (screen->showVideoCollection) screen->showVideoCollection->reloadData();
            });
        } else if (showVideoCollection) {
            Toast::makeToast(showVideoCollection, hotHeadAdvReq->failMessage.value_or(kRequestDefaultFailMessage));
        }
    } else if (type == LoginReq::getRequestType()) {
        dealWithLogin(data);
    } else if (type == UserInfoReq::getRequestType()) {
        if (userInfoReq && userInfoReq->isSucess) {
            CurrentUserProfileCopy(data);
        } else {
            ICAlert_Views::prompt("获取用户数据失败", view());
        }
    }
}

void LoginWay_ViewController::dealWithHotList(const nlohmann::json& data) {
    // Done before the result is looked at, so the refresh controls stop on failure too.
    endRefresh();
    if (!hotListReq->isSucess) {
        Toast::makeToast(view(), hotListReq->failMessage.value_or(kRequestDefaultFailMessage));
        // With videos already on screen a failure shows only the toast, and the old list stays
        // usable.
        if (videoArray.empty() && emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusNoData);
        return;
    }
    if (emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
    std::weak_ptr<LoginWay_ViewController> weak = me();
    // The list changes and the grid reloads within one block on the main queue, so the grid does
    // not ask for items between the two steps.
    dispatch::main().async([weak, data] {
        auto screen = weak.lock();
        if (!screen) return;
        auto beans = BeanMapper::list<VideoBean>(data.contains("video_list") ? data["video_list"] : nlohmann::json());
        const bool hasNext = !isMissing(data, "next_cursor");
        const std::string next = hasNext ? jsonText(data, "next_cursor") : "";
        // Still holds the cursor from before this answer. Missing, as after a pull, it means a
        // first page, which replaces the list. If the first page brings 20 videos and cursor "a",
        // the list holds 20; the next page of 20 finds "a" here and is appended, making 40.
        if (isMissing(screen->nextCursor)) screen->videoArray.clear();
        if (screen->isRandomHotList) {
            // Tested before the new cursor overwrites it: a random page that was asked for with
            // "0" starts the list over instead of being appended.
            if (screen->randomCursor == "0") screen->videoArray.clear();
            if (hasNext) screen->randomCursor = next;
        }
        screen->videoArray.insert(screen->videoArray.end(), beans.begin(), beans.end());
        // Has to follow the test that clears the list; stored earlier, it would make a first page
        // look like a later one, and the old videos would remain.
        if (hasNext) screen->nextCursor = next;
        if (auto grid = screen->showVideoCollection) {
            auto footer = grid->refreshFooter();
            // No cursor in the answer ends the list (a later page keeps its cursor, but
            // asking with it again would only repeat that page).
            if (footer && (isMissing(screen->nextCursor) || !hasNext)) footer->endRefreshingWithNoMoreData();
            if (footer) footer->setHidden(screen->videoArray.empty());
            grid->reloadData();
        }
        SignInSupport::count("quvela_plaza_count", "广场展示次数");
    });
}

void LoginWay_ViewController::onReceiveException(const RequestError& error, const std::string& type) {
    // Errors of the head request are dropped here, before endRefresh, so they cannot stop the
    // spinner of a list load still under way.
    if (type == HotHeadAdvReq::getRequestType()) return;
    // Only the login request puts up a HUD, so only its error has to take one down.
    if (type == LoginReq::getRequestType()) hideHUD();
    endRefresh();
    const bool empty = videoArray.empty();
    // An expired login is told by a toast whether or not there are videos. Other errors use a
    // toast over a filled grid and the empty view when there is nothing to show.
    if (error.code == RequestErrorCodeLoginExpired) {
        Toast::makeToast(view(), kRequestLoginExpiredMessage);
    } else if (!empty) {
        if (auto text = SignInSupport::failureText(error.code)) Toast::makeToast(view(), *text);
    } else if (emptyView) {
        if (error.code == RequestErrorCodeOffline) emptyView->setCurrentStatus(QvEmptyViewStatusCheckNetwork);
        if (error.code == RequestErrorCodeFailed) emptyView->setCurrentStatus(QvEmptyViewStatusNetworkError);
    }
}

// ---- the grid ----------------------------------------------------------------------------

int LoginWay_ViewController::numberOfItemsInSection(CollectionView&, int) { return static_cast<int>(videoArray.size()); }

CollectionViewCellPtr LoginWay_ViewController::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
    auto cell = cv.dequeueReusableCell("cell", indexPath);
    auto videoCell = std::dynamic_pointer_cast<LoginWay_VideoCell>(cell);
    // An index past the end of the list gets the plain dequeued cell, so the array is not read out
    // of bounds.
    if (!videoCell || indexPath.item() >= static_cast<long>(videoArray.size())) return cell;
    const VideoBean& video = *videoArray[indexPath.item()];
    if (!isMissing(video.video_screenshots)) {
        setImageWithURL(videoCell->videoImageView, loginWayTrimmed(*video.video_screenshots), Image::named("default_big"));
    }
    videoCell->setDate(video);
    return cell;
}

// Two cells and the 1-point gap between them fill the width exactly. On a screen 375 wide a cell
// is 187 by about 269.5, on one 320 wide 159.5 by 230.
std::optional<Size> LoginWay_ViewController::sizeForItemAtIndexPath(CollectionView&, const IndexPath&) {
    const double w = Screen::width();
    return Size{(w - 1) / 2, w * 230 / 320};
}

void LoginWay_ViewController::didSelectItemAtIndexPath(CollectionView&, const IndexPath& indexPath) {
    if (indexPath.item() >= static_cast<long>(videoArray.size())) return;
    auto detail = Openers::videoPage(videoArray[indexPath.item()]->video_id.value_or(""), "hot_square");
    if (auto nav = navigationController(); nav && detail) nav->pushViewController(detail, true);
}

// ---- signing in ------------------------------------------------------------------------

void LoginWay_ViewController::clickLoginButton(Button* sender) {
    if (!sender) return;
    // The bar's tags are turned into the platform numbers that loginThirdPlatform passes on; an
    // unknown tag does nothing.
    switch (sender->tag()) {
    case kPhoneTag: login(); break;
    case kWeiboTag: loginThirdPlatform(1002); break;
    case kWeChatTag: loginThirdPlatform(1001); break;
    case kQQTag: loginThirdPlatform(1003); break;
    default: break;
    }
}

// Waits for no result: if the user comes back signed in, viewWillAppear notices it and opens home.
void LoginWay_ViewController::login() {
    auto screen = std::make_shared<New_LoginViewController>();
    screen->init();
    if (auto nav = navigationController()) nav->pushViewController(screen, true);
}

void LoginWay_ViewController::loginThirdPlatform(long platformTag) {
    std::weak_ptr<LoginWay_ViewController> weak = me();
    // Worked out beforehand and captured by value, because the answer may come after this method
    // has returned.
    const std::string thirdType = SignInSupport::thirdTypeForTag(platformTag);
    SignInSupport::startOutsideLogin(platformTag, [weak, thirdType](int state) {
        auto screen = weak.lock();
        if (!screen) return;
        // Success here means only that the outside account agreed; authSuccessSign still has to
        // sign the user in with the app's own server. A state other than these three is passed
        // over silently.
        if (state == sdk::ShareResponseStateSuccess) {
            screen->authSuccessSign(thirdType);
            SignInSupport::count("quvela_login_success_count", "登录成功次数");
        } else if (state == sdk::ShareResponseStateFail) {
            Toast::makeToast(screen->view(), "第三方登录失败，请重试");
        } else if (state == sdk::ShareResponseStateCancel) {
            Toast::makeToast(screen->view(), "您取消了登录操作");
        }
    });
}

void LoginWay_ViewController::authSuccessSign(const std::string& thirdType) {
    auto request = std::make_shared<LoginReq>();
    request->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    request->cacheType = RequestCacheTypeNone;
    // When nothing was sent, the method leaves before the HUD goes up, as no answer would come to
    // remove it.
    if (!SignInSupport::sendOutsideLogin(*request, thirdType)) return;
    // The member keeps the request alive after this method returns, and dealWithLogin reads its
    // result from there.
    loginReq = request;
    QvProgressHUD::showHUDAddedTo(view(), true);
}

void LoginWay_ViewController::hideHUD() { ProgressHUD::hideHUDForView(view(), true); }

void LoginWay_ViewController::dealWithLogin(const nlohmann::json& data) {
    // Comes first, so the HUD is gone both for the failure prompt and for the move to home.
    hideHUD();
    if (!loginReq || !loginReq->isSucess) {
        ICAlert_Views::prompt("登录失败，请重试", view());
        return;
    }
    // The user must be stored before getUserInfo asks for the current user's data and before home
    // takes over.
    SignInSupport::storeSignedInUser(data, me());
    getUserInfo();
}

void LoginWay_ViewController::getUserInfo() {
    userInfoReq = std::make_shared<UserInfoReq>();
    userInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    userInfoReq->cacheType = RequestCacheTypeNone;
    userInfoReq->getCurrentUserInfo();
    // Home opens at once, without waiting for the profile; its answer is handled separately in
    // dealWithServerData.
    loginSuccess();
}

// The one way from this screen to home, shared by a finished outside sign-in and by the check in
// viewWillAppear.
void LoginWay_ViewController::loginSuccess() { RootSwitch::toHome(); }
