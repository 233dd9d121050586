/*
 * Builds the video page, loads its data and hands each answer to the method that applies it. The
 * nib builder lays out the views, setOutlet and actionNamed tie them to the page, and viewDidLoad
 * wires up the player, table and notifications before asking for the details and the comments.
 * Answers come in through onReceiveResponse; initVideoDetail fills the shared state (videoBean,
 * guardsArray, likeState, the gift totals) that the playback and gift code relies on. The free
 * functions in video_detail hold the page's arithmetic and mappings apart from any view. The id
 * must be set by initWithVideoId before the view loads, or the page closes itself.
 */
#include "feeds/VideoDetailViewController.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "core/models/BeanMapper.h"
#include "core/requests/BlogCommentReq.h"
#include "core/requests/CommentListReq.h"
#include "core/requests/DeleteVideoReq.h"
#include "core/requests/FollowUserReq.h"
#include "core/requests/LikeVideoReq.h"
#include "core/requests/LoginReq.h"
#include "core/requests/ReportReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/requests/VideoDetailReq.h"
#include "feeds/FeedSupport.h"
#include "feeds/VideoDetailParts.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/audio/AudioRoute.h"
#include "platform/sdk/SocialShare.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/ShellStyle.h"
#include "shell/base/SignInSteps.h"
#include "shell/util/QvMessageUi.h"

using namespace kit;
using nlohmann::json;
using namespace video_detail;

KIT_REGISTER_CLASS(VideoDetailViewController);
// Lets other parts open this page as a plain ViewController, without knowing its class. The id is
// set first because viewDidLoad needs it, and the delegate is taken as a weak pointer.
QV_PROVIDE_OPENER(videoPage, [](const std::string& videoId, const std::weak_ptr<VideoDetailDelegate>& delegate) {
    auto page = std::make_shared<VideoDetailViewController>();
    page->initWithVideoId(videoId);
    page->setDelegate(delegate);
    return std::static_pointer_cast<kit::ViewController>(page);
});

// ---- the page's rules ------------------------------------------------------------------

namespace video_detail {

// Totals under 10000 are written out; larger ones are shown in units of 万 with one decimal. 9999
// stays "9999", 10000 becomes "1.0万" and 12345 becomes "1.2万". The decimal is rounded, so 99999
// reads "10.0万".
std::string receivedTotalText(int32_t total) {
    if (total < 10000) return std::to_string(total);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f万", double(float(total) / 10000.0f));
    return text;
}

// Share of the clip already buffered. The last sliver is treated as complete, so the bar does not
// stop just short of its end: 59.5 of 60 seconds is about 0.992 and gives 1, while 59 of 60 stays
// at about 0.983. Written as !(duration > 0), the test also catches a length that is not a number.
double bufferProgress(double buffered, double duration) {
    if (!(duration > 0)) return 0;
    const double ratio = buffered / duration;
    return 1 - ratio < 0.009 ? 1.0 : ratio;
}

// Height for the player area as the comments scroll: the full height less the scroll offset. No
// value means "leave it as it is". With full = 500, an offset of 100 gives 400; an offset of 5
// gives 495, which is within 10 of full and snaps to 500; an offset of 295 gives 205, too low to
// accept.
std::optional<double> playerAreaHeight(double full, double offsetY, double tableHeight, double bottomInset,
                                       double contentHeight, double current) {
    // Once the table shows the end of its content, scrolling no longer changes the height.
    if (offsetY + tableHeight - bottomInset >= contentHeight) return std::nullopt;
    const float h = float(full - offsetY);
    // A height must be above 211 to be taken. An unchanged height is also refused, which spares
    // the caller a layout that would alter nothing.
    if (h - 10 <= 201 || double(h) == current) return std::nullopt;
    return h + 10 >= full ? full : double(h);
}

// Height that leaves the content just enough room above the bar, kept between the floor and the
// full height. With full = 500, a page of 667, a bar of 50 and content ending at 200, the area
// gets 417; content ending at 600 would leave 17, so the floor of 212 is used.
double playerAreaShowing(double full, double pageHeight, double barHeight, double contentBottom) {
    constexpr double kFloor = 212;  // the least height playerAreaHeight lets the area take
    // std::clamp needs its lower bound not to exceed the upper one, so on a narrow screen whose
    // full height is under 212 the floor drops to that height.
    return std::clamp(pageHeight - barHeight - contentBottom, std::min(kFloor, full), full);
}

// Reads the spend text as a number for comparing. A missing or unreadable value counts as 0, so
// one bad entry cannot throw out of the sort.
static int64_t spendOf(const Guard& guard) {
    try {
        return std::stoll(guard.s_spend.value_or("0"));
    } catch (...) {
        return 0;
    }
}

// Puts the signed-in user into the guard list at the place their total earns, highest spend first.
// A user already listed gets the new total and the list is sorted again; a new one is inserted,
// and a list of three stays at three. The total replaces the old spend and is not added to it, so
// callers pass the whole sum.
void placeSender(std::optional<std::vector<std::shared_ptr<Guard>>>& guards, const std::string& me,
                 const std::optional<std::string>& avatar, const std::optional<std::string>& isVip, int32_t total) {
    if (!guards) return;
    auto& list = *guards;
    bool found = false;
    for (auto& guard : list) {
        if (guard->uid.value_or("") == me) {
            guard->s_spend = std::to_string(total);
            found = true;
        }
    }
    if (found) {
        // Stable, so guards with equal spend keep the order they had.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return spendOf(*a) > spendOf(*b); });
        return;
    }
    auto sender = std::make_shared<Guard>();
    sender->uid = me;
    sender->avatar = avatar;
    sender->is_vip = isVip;
    sender->s_spend = std::to_string(total);
    // Starts at the end, so a sender who outspends nobody goes last, which is also what an empty
    // list needs.
    size_t p = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
        // Strictly less, so the sender goes behind guards with the same spend.
        if (spendOf(*list[i]) < total) {
            p = i;
            break;
        }
    }
    if (list.size() >= 3) {
        // In a full list of 50, 30 and 10, a total of 5 finds no place and changes nothing. A
        // total of 40 finds place 1: the 10 is dropped and the list becomes 50, 40, 30.
        if (p > 2) return;
        // Removed before the insert. The place found is 2 at most, so it is still valid in the
        // shortened list.
        list.erase(list.begin() + 2);
    }
    list.insert(list.begin() + std::ptrdiff_t(p), sender);
}

// Turns the tag of a share button into the share library's platform number; 0 stands for a tag
// that is no platform.
int platformForShareTag(long tag) {
    switch (tag) {
    case ShareViewController::kShareWeixinTimeline: return sdk::SharePlatformSubTypeWechatTimeline;
    case ShareViewController::kShareWeixinSession: return sdk::SharePlatformSubTypeWechatSession;
    case ShareViewController::kShareSina: return sdk::SharePlatformTypeSinaWeibo;
    case ShareViewController::kShareQQ: return sdk::SharePlatformTypeQQ;
    case ShareViewController::kShareQQZone: return sdk::SharePlatformSubTypeQZone;
    case ShareViewController::kShareCopy: return sdk::SharePlatformTypeCopy;
    default: return 0;
    }
}

std::string shareLinkType(int platform) {
    switch (platform) {
    case sdk::SharePlatformSubTypeQZone: return "third_publish_qqzone";
    case sdk::SharePlatformTypeCopy: return "third_share_copy";
    case sdk::SharePlatformSubTypeWechatSession: return "third_share_weixin_session";
    case sdk::SharePlatformSubTypeWechatTimeline: return "third_share_weixin_timeline";
    case sdk::SharePlatformTypeQQ: return "third_publish_qq";
    // Sina has no case of its own and lands here, together with any platform not named above.
    default: return "third_share_sina";
    }
}

// QQ and copying the link have no name here, so the caller must be ready for no value.
std::optional<std::string> shareReportName(int platform) {
    switch (platform) {
    case sdk::SharePlatformTypeSinaWeibo: return "sina";
    case sdk::SharePlatformSubTypeQZone: return "qqzone";
    case sdk::SharePlatformSubTypeWechatSession: return "wechat";
    case sdk::SharePlatformSubTypeWechatTimeline: return "wechattimeline";
    default: return std::nullopt;
    }
}

}  // namespace video_detail

// ---- the page's views -------------------------------------------------------------------

// The page: the player area on top (its height is the constraint "videoDetailHeight"), the
// comment table under it, the bar with share, the comment field, gift and send at the
// foot, and the first-run tutorial's views over everything, hidden.
static const bool videoDetailNib = Nib::registerNib("VideoDetailViewController", [](NibContext& nib) {
    // Sizes are read when the page is built, not when the builder is registered at program start.
    const double w = Screen::width(), h = Screen::height();
    // The player area is 3:4, so a width of 375 gives 500. viewDidLoad works out the same figure
    // for the constraint; the two must be changed together.
    const double full = w * 4 / 3;
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::white());
    auto play = View::create({0, 0, w, full});
    play->setBackgroundColor(Color::black());
    play->setClipsToBounds(true);
    // The comment header scrolls with the comments (it does not stay pinned over the
    // first rows): the list is short while the player is tall, and a pinned header
    // would keep the newest comments under it.
    auto table = TableView::make({0, full, w, h - full - kVideoDetailBarHeight}, TableViewStyle::Grouped);
    table->setBackgroundColor(Color::white());
    table->setSectionFooterHeight(0);
    table->separatorColor = shell_style::hairlineColor();
    auto bar = View::create({0, h - kVideoDetailBarHeight, w, kVideoDetailBarHeight});
    bar->setBackgroundColor(Color::rgb(0xf6, 0xf5, 0xf8));
    auto topLine = View::create({0, 0, w, 0.5});
    topLine->setBackgroundColor(shell_style::hairlineColor());
    auto share = Button::make();
    share->setImage(Image::named("video_share"));
    share->setTag(VideoDetailViewController::kShareTag);
    share->setFrame({6, 8, 34, 34});
    // The field takes what the buttons leave: it starts at 46 after the share button and keeps 104
    // free for gift and send. At a width of 375 it is 225 wide and ends at 271, just before the
    // gift button at 275.
    auto field = TextField::make({46, 8, w - 46 - 104, 34});
    field->placeholder = "说点什么吧...";
    field->font = shell_style::textFont(14);
    field->borderStyle = TextBorderStyle::RoundedRect;
    field->setBackgroundColor(Color::white());
    field->returnKey = ReturnKeyType::Send;
    auto gift = Button::make();
    gift->setImage(Image::named("video_gift"));
    gift->setFrame({w - 100, 8, 34, 34});
    auto send = Button::make();
    send->setTitle("发送");
    send->setTitleColor(Color::white());
    send->titleLabel()->setFont(shell_style::textFont(14));
    send->setBackgroundColor(shell_style::accentColor());
    send->layer().cornerRadius = 5;
    send->setTag(VideoDetailViewController::kSendTag);
    send->setFrame({w - 60, 9, 52, 32});
    for (const ViewPtr& v : std::vector<ViewPtr>{topLine, share, field, gift, send}) bar->addSubview(v);

    auto guide = Button::make();
    guide->setFrame({0, 0, w, h});
    guide->setBackgroundColor(Color::black().withAlpha(0.45));
    guide->setHidden(true);
    auto t1 = videoDetailHintImage("双击视频,喜欢这个视频", {(w - 240) / 2, full / 2 - 25, 240, 50});
    auto t2 = videoDetailHintImage("向上滑动视频,看看大家的评论", {(w - 260) / 2, full / 2 - 25, 260, 50});
    auto t3 = videoDetailHintButton("送礼物给作者,成为TA的守护", {w - 250, h - kVideoDetailBarHeight - 62, 240, 50});
    auto t4 = videoDetailHintButton("点评论可以回复,点···可以举报", {(w - 260) / 2, full + 10, 260, 50});
    for (const ViewPtr& v : std::vector<ViewPtr>{t1, t2, t3, t4}) v->setHidden(true);

    // The order decides what lies on top: the dimming guide covers the page and the bar, and the
    // hints come after it so that they stay readable and can be tapped.
    for (const ViewPtr& v : std::vector<ViewPtr>{play, table, bar, guide, t1, t2, t3, t4}) root->addSubview(v);
    // The outlet names must match those in setOutlet, and the action names below those in
    // actionNamed.
    nib.outlet("videoDetailHeight", Constraint::make(full, root, "videoDetailHeight"));
    nib.outlet("playView", play);
    nib.outlet("videoTableView", table);
    nib.outlet("contentTf", field);
    nib.outlet("giftBt", gift);
    nib.outlet("sendBt", send);
    nib.outlet("shareBt", share);
    nib.outlet("guideBg", guide);
    nib.outlet("tutorial1", t1);
    nib.outlet("tutorial2", t2);
    nib.outlet("tutorial3", t3);
    nib.outlet("tutorial4", t4);
    nib.action(share, ControlEvent::TouchUpInside, "clickPageBt:");
    nib.action(send, ControlEvent::TouchUpInside, "clickPageBt:");
    nib.action(gift, ControlEvent::TouchUpInside, "clickGiftBt");
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<VideoDetailViewController> VideoDetailViewController::me() {
    return self<VideoDetailViewController>();
}

bool VideoDetailViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    // The chain stops at the first name that fits; names this page does not know go on to the base
    // class.
    return bindOutlet(name, o, "videoDetailHeight", videoDetailHeight) ||
           bindOutlet(name, o, "videoTableView", videoTableView) || bindOutlet(name, o, "playView", playView) ||
           bindOutlet(name, o, "contentTf", contentTf) || bindOutlet(name, o, "giftBt", giftBt) ||
           bindOutlet(name, o, "sendBt", sendBt) || bindOutlet(name, o, "shareBt", shareBt) ||
           bindOutlet(name, o, "guideBg", guideBg) || bindOutlet(name, o, "tutorial1", tutorial1) ||
           bindOutlet(name, o, "tutorial2", tutorial2) || bindOutlet(name, o, "tutorial3", tutorial3) ||
           bindOutlet(name, o, "tutorial4", tutorial4) || BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> VideoDetailViewController::actionNamed(std::string_view name) {
    // The buttons keep these callbacks and the page keeps the buttons, so the page is held weakly.
    std::weak_ptr<VideoDetailViewController> weak = me();
    if (name == "clickPageBt:") {
        return [weak](Object& sender) {
            if (auto page = weak.lock()) page->clickPageBt(dynamic_cast<Button*>(&sender));
        };
    }
    if (name == "clickGiftBt") {
        return [weak](Object&) {
            // Goes through the same path as operation 4 of the player's controls, so the sign-in
            // check there applies here too.
            if (auto page = weak.lock()) page->clickOperateBt(4);
        };
    }
    return BaseViewController::actionNamed(name);
}

void VideoDetailViewController::initWithVideoId(const std::string& id) {
    initWithNibName("VideoDetailViewController");
    videoId = id;
}

VideoDetailViewController::~VideoDetailViewController() {
    // The observer is taken off while the player that made it still exists.
    if (player && playbackTimeObserver) player->removeTimeObserver(playbackTimeObserver);
    // The view may outlive the page, so it is made to let go of the player.
    if (videoPlayView) videoPlayView->setPlayer(nullptr);
    // Matches the registrations in viewDidLoad, which use this same object as their observer.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- loading -------------------------------------------------------------------------------

void VideoDetailViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto page = me();
    view()->setBackgroundColor(Color::white());
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    // Allows one automatic start; the status callback in setVideoInfoWithUrl uses it up, and a
    // pause before the clip is ready withdraws it.
    isFirst = true;

    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<VideoDetailViewController> weak = page;
    // Registers a method of the page for a notification. The observer is the page's own address,
    // which the destructor uses to unregister, while the callback goes through a weak pointer and
    // does nothing once the page is gone.
    auto on = [&center, weak, this](const char* name, void (VideoDetailViewController::*method)()) {
        center.addObserver(static_cast<const Object*>(this), name, [weak, method](const Notification&) {
            if (auto p = weak.lock()) ((*p).*method)();
        });
    };
    on(UIApplicationWillResignActiveNotification, &VideoDetailViewController::applicationWillResignActive);
    on(UIApplicationDidBecomeActiveNotification, &VideoDetailViewController::applicationDidBecomeActive);
    on(UIApplicationDidEnterBackgroundNotification, &VideoDetailViewController::applicationDidEnterBackground);
    on(AVAudioSessionRouteChangeNotification, &VideoDetailViewController::audioSessionRouteChange);
    // A sign-in made in the popup's own panels: the popup closes, the new user's profile
    // (avatar, coins, ...) is stored as after an outside account's, and the page shows the
    // video as the new user sees it.
    center.addObserver(static_cast<const Object*>(this), SignInSteps::kLoginSuccessNotification,
                       [weak](const Notification&) {
                           auto p = weak.lock();
                           // The notification reaches every video page that is open. Only the one
                           // whose own sign-in popup is showing may react.
                           if (!p || !p->loginVc || p->popupViewController() != p->loginVc) return;
                           p->dismissPopupViewController(PopupAnimation::SlideFromBottom);
                           videoDetailRequest(p->userInfoReq, p).getCurrentUserInfo();
                           // Set before the answer can arrive. It tells initVideoDetail to refresh
                           // the header alone, so the clip is not loaded again from the start.
                           p->isLoginRefresh = true;
                           p->sendVideoDetail();
                       });

    const double full = Screen::width() * 4 / 3;
    if (videoDetailHeight) videoDetailHeight->setConstant(full);

    videoPlayView = VideoPlayView::loadFromXib();
    if (videoPlayView && playView) {
        videoPlayView->delegate = std::static_pointer_cast<VideoPlayViewDelegate>(page);
        videoPlayView->showLoading();
        videoPlayView->setFrame(playView->bounds());
        videoPlayView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        playView->addSubview(videoPlayView);
    }

    returnKeyHandler_ = KeyboardReturnKeyHandler::make(page, ReturnKeyType::Done, ToolbarManageBehaviour::ByPosition);
    // This is a setting of the shared keyboard manager, so it reaches beyond this page.
    KeyboardManager::shared().enableAutoToolbar = false;
    if (contentTf) contentTf->delegate = std::static_pointer_cast<TextFieldDelegate>(page);

    if (videoTableView) {
        videoTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(page));
        videoTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(page));
        videoTableView->registerNib("CommentTableViewCell", "CommentTableViewCell");
        // Pulling past the last row asks for more comments; the page is held weakly because its
        // table owns the footer.
        auto footer = RefreshAutoFooter::make([weak] {
            if (auto p = weak.lock()) p->sendCommentListReq();
        });
        videoTableView->setRefreshFooter(footer);
    }

    for (const auto& hint : std::vector<ViewPtr>{tutorial1, tutorial2}) {
        if (!hint) continue;
        // The first two hints are image views and need a tap recognizer, while the other two and
        // the background are buttons with events of their own.
        hint->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
            if (auto p = weak.lock()) p->hideGuide();
        }));
    }
    for (const auto& bt : {tutorial3, tutorial4, guideBg}) {
        if (!bt) continue;
        // The hint buttons also react when the finger is lifted outside them; for the background a
        // release inside is enough.
        const ControlEvents events = bt == guideBg ? ControlEvents(ControlEvent::TouchUpInside)
                                                   : ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside;
        bt->addAction(
            [weak](Control&) {
                if (auto p = weak.lock()) p->hideGuide();
            },
            events);
    }
    const std::string version = Bundle::main().version();
    // The version is part of the key, so the tutorial comes once per version: version "2.0" gives
    // "uxy_ver_quvela_2.0_firstVideoGuide".
    const std::string markerKey = "uxy_ver_quvela_" + version + "_" + kVideoDetailGuideEvent;
    auto& firstRun = UserDefaults::suite("firstrun");
    if (!firstRun.objectForKey(markerKey)) {
        // Marked as seen before it is shown, so a tutorial cut short does not come back on the
        // next visit.
        firstRun.setString(version, markerKey);
        firstRun.synchronize();
        showGuide();
    }

    // Without an id there is nothing to ask for, so the page leaves again before any request is
    // sent.
    if (videoId.empty()) {
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
        return;
    }
    sendVideoDetail();
    sendCommentListReq();
}

void VideoDetailViewController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    layoutPage();
}

// Places the player area and the table from the height constraint, so whoever changes the constant
// has to lay out again for it to show. The table gets the rest above the bar: a page of 667 with
// an area of 500 leaves 117.
void VideoDetailViewController::layoutPage() {
    if (!isViewLoaded()) return;
    const double w = view()->width(), h = view()->height();
    const double area = videoDetailHeight ? videoDetailHeight->constant() : w * 4 / 3;
    if (playView) playView->setFrame({0, 0, w, area});
    // The lower limit of 0 keeps a short page from giving the table a negative height.
    if (videoTableView) videoTableView->setFrame({0, area, w, std::max(0.0, h - area - kVideoDetailBarHeight)});
}

kit::ViewPtr VideoDetailViewController::toastView() {
    if (playView && !playView->isHidden()) return playView;
    return view();
}

void VideoDetailViewController::sendVideoDetail() {
    // Reuses the request object already in the slot, unlike a like, which makes a new one each
    // time. showGiftView reads this object's result to decide whether it may open.
    videoDetailRequest(videoDetailReq, me()).getVideoDetail(videoId);
}

void VideoDetailViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
    Application::shared().setStatusBarHidden(true, StatusBarAnimation::Slide);
    // On the first showing the details are normally not there yet, and the start is left to the
    // clip becoming ready. On a return this line resumes it.
    if (videoBean && videoPlayView) videoPlayView->playVideo();
    isCurrentViewShow = true;
    // Shown again (back from the author's page, a list, another video): what the user did
    // meanwhile may have changed the relation to the author.
    if (hasAppeared) refreshFollowState();
    // Set after the test above, so the first showing does not ask for the follow state that the
    // details bring anyway.
    hasAppeared = true;
}

void VideoDetailViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    if (auto nav = navigationController()) {
        // UIKit's swipe back tends to be off while the navigation bar is hidden, as it is here, so
        // it is switched on explicitly.
        if (auto pop = nav->interactivePopGestureRecognizer()) pop->setEnabled(true);
    }
}

void VideoDetailViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    isCurrentViewShow = false;  // before the pause: leaving is no choice of the user's
    if (videoPlayView) videoPlayView->pauseVideo();
    Application::shared().setStatusBarHidden(false, StatusBarAnimation::Slide);
}

void VideoDetailViewController::initVideoDetail(const json& data) {
    if (!videoDetailReq->isSucess) {
        // The mark is dropped on failure too; otherwise the next good answer would refresh the
        // header alone and never load the clip.
        isLoginRefresh = false;
        feeds::toast(toastView(), videoDetailReq->failMessage);
        return;
    }
    // An answer without a video keeps the previous videoBean, and the page is filled from that
    // one.
    if (const json* list = member(data, "video_list"); list && list->is_array() && !list->empty()) {
        videoBean = BeanMapper::object<VideoBean>((*list)[0]);
        if (const json* defenders = member((*list)[0], "defender_list"); defenders && defenders->is_array()) {
            guardsArray = BeanMapper::list<Guard>(*defenders);
        } else {
            // No list in the answer clears the old one, and updateGuards then leaves the guards
            // alone.
            guardsArray.reset();
        }
    }
    if (!videoBean) return;
    const VideoBean& video = *videoBean;
    if (videoPlayView) {
        if (videoPlayView->playTimeCountUl) videoPlayView->playTimeCountUl->setText(video.video_play_num.value_or(""));
        showShareCount();
        videoPlayView->setNeedsLayout();  // the play count takes the room its number needs
    }
    if (!headView) {
        // Called to get headView made, not for its result: the table may not have asked for its
        // header yet, and the texts below need it.
        viewForHeaderInSection(*videoTableView, 0);
    }
    if (headView) {
        if (headView->commentCountLabel)
            headView->commentCountLabel->setText("(" + video.video_reply_num.value_or("") + "条评论)");
        if (headView->videoDescLabel) headView->videoDescLabel->setText(video.video_desc.value_or(""));
        if (headView->nameLabel) headView->nameLabel->setText(video.nickname.value_or(""));
        // An empty list is passed on purpose, so guards from an earlier answer disappear.
        headView->setGuardData(guardsArray ? *guardsArray : std::vector<std::shared_ptr<Guard>>{});
        if (headView->logoIv) {
            const std::string avatar = shell_text::webAddress(video.user_avatar);
            if (!avatar.empty()) setImageWithURL(headView->logoIv, avatar, Image::named("avatar"));
        }
        if (headView->vipIv) headView->vipIv->setHidden(video.is_vip.value_or("") == "0");
        updateUserFollowState(video.follow_status.value_or(""));
        headView->setNeedsLayout();
    }
    // A missing total keeps the sum counted so far on this page, whereas the two gift totals below
    // fall back to 0 when they are missing.
    if (!isMissing(video.my_send_total)) mySendTotal = videoDetailWhole(video.my_send_total);
    likeState = video.like_state;
    // From here on likes can be sent; both ways of sending one refuse while the author is missing.
    authorId = video.user_id;
    giftValue = videoDetailWhole(video.s_receive_value);
    receivedGiftNum = videoDetailWhole(video.s_receive);
    showReceivedGiftCount();
    // A normal load refreshes all rows and builds the player. After a sign-in only the first
    // section is reloaded and the player is left as it is.
    if (!isLoginRefresh) {
        if (videoTableView) videoTableView->reloadData();
        if (!isMissing(video.video_play_url)) setVideoInfoWithUrl(shell_text::trimmed(*video.video_play_url));
    } else if (videoTableView) {
        // The header's follow and counts changed; the rows stay as they are.
        videoTableView->reloadSections({0});
    }
    isLoginRefresh = false;
    std::weak_ptr<VideoDetailViewController> weak = me();
    // Hides the player's controls three seconds after the details arrive, if the page still exists
    // then.
    dispatch::after(3.0, [weak] {
        auto p = weak.lock();
        if (p && p->videoPlayView) p->videoPlayView->showControlWithState(false);
    });
}

// ---- the first-run tutorial -------------------------------------------------------------

void VideoDetailViewController::showGuide() {
    // The index names the next hint to show. The first call moves it from 0 to 1 and shows the
    // first hint, and showing raises it to 2. Each hideGuide then brings the next, until 5 falls
    // into the default case and ends the tutorial.
    if (guideIndex == 0) guideIndex = 1;
    auto show = [this](const ViewPtr& hint) {
        if (hint) hint->setHidden(false);
        if (guideBg) guideBg->setHidden(false);
        ++guideIndex;
    };
    switch (guideIndex) {
    case 1: show(tutorial1); break;
    case 2: show(tutorial2); break;
    case 3: show(tutorial3); break;
    case 4:
        show(tutorial4);
        // The last hint is about comments, so the last one is selected and scrolled into view as
        // its example.
        if (!commentsArray.empty() && videoTableView)
            videoTableView->selectRow(IndexPath{0, int(commentsArray.size()) - 1}, true,
                                                 TableViewScrollPosition::Bottom);
        break;
    default:
        if (!commentsArray.empty() && videoTableView) {
            // Undoes the selection made for the fourth hint, then scrolls the table back to its
            // top.
            if (auto selected = videoTableView->indexPathForSelectedRow()) videoTableView->deselectRow(*selected, false);
            videoTableView->setContentOffset({0, videoTableView->minimumContentOffset().y}, true);
        }
        break;
    }
}

void VideoDetailViewController::hideGuide() {
    for (const ViewPtr& v : std::vector<ViewPtr>{tutorial1, tutorial2, tutorial3, tutorial4, guideBg})
        if (v) v->setHidden(true);
    // Tapping a hint or the background ends here, so closing one hint is also what opens the next.
    showGuide();
}

// ---- answers ------------------------------------------------------------------------------

void VideoDetailViewController::onReceiveResponse(const json& data, const std::string& type) {
    using Handler = void (VideoDetailViewController::*)(const json&);
    // Built on the first answer and shared by all pages of this class, which works because it
    // holds methods and no page. An answer whose type is not listed is ignored.
    static const std::map<std::string, Handler> handlers = {
        {VideoDetailReq::getRequestType(), &VideoDetailViewController::initVideoDetail},
        {CommentListReq::getRequestType(), &VideoDetailViewController::applyCommentPage},
        {BlogCommentReq::getRequestType(), &VideoDetailViewController::answeredComment},
        {LikeVideoReq::getRequestType(), &VideoDetailViewController::answeredLike},
        {FollowUserReq::getRequestType(), &VideoDetailViewController::answeredFollow},
        {ReportReq::getRequestType(), &VideoDetailViewController::answeredReport},
        {DeleteVideoReq::getRequestType(), &VideoDetailViewController::answeredDelete},
        {LoginReq::getRequestType(), &VideoDetailViewController::answeredLogin},
        {UserInfoReq::getRequestType(), &VideoDetailViewController::answeredUserInfo},
    };
    auto keep = me();  // a handler may let go of the page's last owner
    if (auto it = handlers.find(type); it != handlers.end()) (this->*it->second)(data);
}

void VideoDetailViewController::onReceiveException(const RequestError& error, const std::string& type) {
    ProgressHUD::hideHUDForView(view(), true);
    // No answer handler runs for a request that failed, so its waiting mark has to be cleared
    // here.
    if (type == FollowUserReq::getRequestType()) followPending = false;
    if (type == CommentListReq::getRequestType()) {
        // The same holds for a comment page: the mark is cleared and the footer stops spinning, so
        // the list does not look as if it were still loading.
        commentPageLoading = false;
        if (auto footer = videoTableView ? videoTableView->refreshFooter() : nullptr; footer && footer->isRefreshing())
            footer->endRefreshing();
    }
    // Shown for every kind of request, after the waiting states have been undone.
    QvMessageUi::toastRequestError(toastView(), error.code);
}
