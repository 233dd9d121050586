#include "feeds/VideoDetailViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/config/QvConfigService.h"
#include "core/models/BeanMapper.h"
#include "core/request/RequestService.h"
#include "core/requests/BlogCommentReq.h"
#include "core/requests/CommentListReq.h"
#include "core/requests/DeleteVideoReq.h"
#include "core/requests/FollowUserReq.h"
#include "core/requests/LikeVideoReq.h"
#include "core/requests/LoginReq.h"
#include "core/requests/ReportReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/requests/VideoDetailReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "feeds/FeedSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/audio/AudioRoute.h"
#include "platform/sdk/Analytics.h"
#include "platform/sdk/ShareSDK.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/Palette.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "shell/base/SignInSteps.h"

using namespace kit;
using nlohmann::json;

KIT_REGISTER_CLASS(VideoDetailViewController);
QV_PROVIDE_OPENER(videoPage, [](const std::string& videoId, const std::weak_ptr<VideoDetailDelegate>& delegate) {
    auto page = std::make_shared<VideoDetailViewController>();
    page->initWithVideoId(videoId);
    page->setDelegate(delegate);
    return std::static_pointer_cast<kit::ViewController>(page);
});

// ---- the page's rules ------------------------------------------------------------------

namespace video_detail {

std::string receivedTotalText(int32_t total) {
    if (total < 10000) return std::to_string(total);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f万", double(float(total) / 10000.0f));
    return text;
}

double bufferProgress(double buffered, double duration) {
    if (!(duration > 0)) return 0;
    const double ratio = buffered / duration;
    return 1 - ratio < 0.009 ? 1.0 : ratio;
}

std::optional<double> playerAreaHeight(double full, double offsetY, double tableHeight, double bottomInset,
                                       double contentHeight, double current) {
    if (offsetY + tableHeight - bottomInset >= contentHeight) return std::nullopt;
    const float h = float(full - offsetY);
    if (h - 10 <= 201 || double(h) == current) return std::nullopt;
    return h + 10 >= full ? full : double(h);
}

static int64_t spendOf(const Guard& guard) {
    try {
        return std::stoll(guard.s_spend.value_or("0"));
    } catch (...) {
        return 0;
    }
}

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
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return spendOf(*a) > spendOf(*b); });
        return;
    }
    auto sender = std::make_shared<Guard>();
    sender->uid = me;
    sender->avatar = avatar;
    sender->is_vip = isVip;
    sender->s_spend = std::to_string(total);
    size_t p = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
        if (spendOf(*list[i]) < total) {
            p = i;
            break;
        }
    }
    if (list.size() >= 3) {
        if (p > 2) return;
        list.erase(list.begin() + 2);
    }
    list.insert(list.begin() + std::ptrdiff_t(p), sender);
}

int platformForShareTag(long tag) {
    switch (tag) {
    case ShareViewController::kShareWeixinTimeline: return sdk::SSDKPlatformSubTypeWechatTimeline;
    case ShareViewController::kShareWeixinSession: return sdk::SSDKPlatformSubTypeWechatSession;
    case ShareViewController::kShareSina: return sdk::SSDKPlatformTypeSinaWeibo;
    case ShareViewController::kShareQQ: return sdk::SSDKPlatformTypeQQ;
    case ShareViewController::kShareQQZone: return sdk::SSDKPlatformSubTypeQZone;
    case ShareViewController::kShareCopy: return sdk::SSDKPlatformTypeCopy;
    default: return 0;
    }
}

std::string shareLinkType(int platform) {
    switch (platform) {
    case sdk::SSDKPlatformSubTypeQZone: return "third_publish_qqzone";
    case sdk::SSDKPlatformTypeCopy: return "third_share_copy";
    case sdk::SSDKPlatformSubTypeWechatSession: return "third_share_weixin_session";
    case sdk::SSDKPlatformSubTypeWechatTimeline: return "third_share_weixin_timeline";
    case sdk::SSDKPlatformTypeQQ: return "third_publish_qq";
    default: return "third_share_sina";
    }
}

std::optional<std::string> shareReportName(int platform) {
    switch (platform) {
    case sdk::SSDKPlatformTypeSinaWeibo: return "sina";
    case sdk::SSDKPlatformSubTypeQZone: return "qqzone";
    case sdk::SSDKPlatformSubTypeWechatSession: return "wechat";
    case sdk::SSDKPlatformSubTypeWechatTimeline: return "wechattimeline";
    default: return std::nullopt;
    }
}

}  // namespace video_detail

// ---- small helpers of this page --------------------------------------------------------

namespace {

constexpr double kVideoDetailBarHeight = 50;
constexpr const char* kVideoDetailGuideEvent = "firstVideoGuide";

void videoDetailCount(const char* eventId, const std::string& description) {
    sdk::Analytics::event(eventId, "Quvela_" + description);
}

int32_t videoDetailWhole(const std::optional<std::string>& text) {
    if (!text) return 0;
    try {
        return int32_t(std::stoll(*text));
    } catch (...) {
        return 0;
    }
}

// A request of the page: made with the page as delegate, kept in `slot`, never
// answered from or stored in the response cache.
template <class R>
R& videoDetailRequest(std::shared_ptr<R>& slot, const std::shared_ptr<RequestDelegate>& page, bool fresh = false) {
    if (!slot || fresh) {
        slot = std::make_shared<R>();
        slot->initWithDelegate(page);
    }
    slot->cacheType = RequestCacheTypeNone;
    return *slot;
}

// A hint of the first-run tutorial: a dark rounded card with a line of text.
std::shared_ptr<ImageView> videoDetailHintImage(const std::string& text, const Rect& frame) {
    auto card = ImageView::make();
    card->setFrame(frame);
    card->setBackgroundColor(Color::black().withAlpha(0.7));
    card->layer().cornerRadius = 8;
    card->setUserInteractionEnabled(true);
    auto label = Label::make(text, shell_style::textFont(15));
    label->setTextColor(Color::white());
    label->setTextAlignment(TextAlignment::Center);
    label->setFrame({0, 0, frame.width(), frame.height()});
    card->addSubview(label);
    return card;
}

std::shared_ptr<Button> videoDetailHintButton(const std::string& text, const Rect& frame) {
    auto bt = Button::make();
    bt->setFrame(frame);
    bt->setBackgroundColor(Color::black().withAlpha(0.7));
    bt->layer().cornerRadius = 8;
    bt->setTitle(text);
    bt->setTitleColor(Color::white());
    bt->titleLabel()->setFont(shell_style::textFont(15));
    return bt;
}

}  // namespace

// The page: the player area on top (its height is the constraint "videoDetailHeight"), the
// comment table under it, the bar with share, the comment field, gift and send at the
// foot, and the first-run tutorial's views over everything, hidden.
static const bool videoDetailNib = Nib::registerNib("VideoDetailViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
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

    for (const ViewPtr& v : std::vector<ViewPtr>{play, table, bar, guide, t1, t2, t3, t4}) root->addSubview(v);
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
    return std::static_pointer_cast<VideoDetailViewController>(self<ViewController>());
}

bool VideoDetailViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "videoDetailHeight", videoDetailHeight) ||
           bindOutlet(name, o, "videoTableView", videoTableView) || bindOutlet(name, o, "playView", playView) ||
           bindOutlet(name, o, "contentTf", contentTf) || bindOutlet(name, o, "giftBt", giftBt) ||
           bindOutlet(name, o, "sendBt", sendBt) || bindOutlet(name, o, "shareBt", shareBt) ||
           bindOutlet(name, o, "guideBg", guideBg) || bindOutlet(name, o, "tutorial1", tutorial1) ||
           bindOutlet(name, o, "tutorial2", tutorial2) || bindOutlet(name, o, "tutorial3", tutorial3) ||
           bindOutlet(name, o, "tutorial4", tutorial4) || BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> VideoDetailViewController::actionNamed(std::string_view name) {
    std::weak_ptr<VideoDetailViewController> weak = me();
    if (name == "clickPageBt:") {
        return [weak](Object& sender) {
            if (auto page = weak.lock()) page->clickPageBt(dynamic_cast<Button*>(&sender));
        };
    }
    if (name == "clickGiftBt") {
        return [weak](Object&) {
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
    if (player && playbackTimeObserver) player->removeTimeObserver(playbackTimeObserver);
    if (videoPlayView) videoPlayView->setPlayer(nullptr);
    NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- loading -------------------------------------------------------------------------------

void VideoDetailViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto page = me();
    view()->setBackgroundColor(Color::white());
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    isFirst = true;

    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<VideoDetailViewController> weak = page;
    auto on = [&center, weak, this](const char* name, void (VideoDetailViewController::*method)()) {
        center.addObserver(static_cast<const Object*>(this), name, [weak, method](const Notification&) {
            if (auto p = weak.lock()) ((*p).*method)();
        });
    };
    on(UIApplicationWillResignActiveNotification, &VideoDetailViewController::applicationWillResignActive);
    on(UIApplicationDidBecomeActiveNotification, &VideoDetailViewController::applicationDidBecomeActive);
    on(UIApplicationDidEnterBackgroundNotification, &VideoDetailViewController::applicationDidEnterBackground);
    on(AVAudioSessionRouteChangeNotification, &VideoDetailViewController::audioSessionRouteChange);
    // A sign-in made in the popup's own panels: the popup closes and the page shows the
    // video as the new user sees it.
    center.addObserver(static_cast<const Object*>(this), SignInSteps::kLoginSuccessNotification,
                       [weak](const Notification&) {
                           auto p = weak.lock();
                           if (!p || !p->loginVc || p->popupViewController() != p->loginVc) return;
                           p->dismissPopupViewController(PopupAnimation::SlideFromBottom);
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
    KeyboardManager::shared().enableAutoToolbar = false;
    if (contentTf) contentTf->delegate = std::static_pointer_cast<TextFieldDelegate>(page);

    if (videoTableView) {
        videoTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(page));
        videoTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(page));
        videoTableView->registerNib("CommentTableViewCell", "CommentTableViewCell");
        auto footer = RefreshAutoFooter::make([weak] {
            if (auto p = weak.lock()) p->sendCommentListReq();
        });
        videoTableView->setRefreshFooter(footer);
    }

    for (const auto& hint : std::vector<ViewPtr>{tutorial1, tutorial2}) {
        if (!hint) continue;
        hint->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
            if (auto p = weak.lock()) p->hideGuide();
        }));
    }
    for (const auto& bt : {tutorial3, tutorial4, guideBg}) {
        if (!bt) continue;
        const ControlEvents events = bt == guideBg ? ControlEvents(ControlEvent::TouchUpInside)
                                                   : ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside;
        bt->addAction(
            [weak](Control&) {
                if (auto p = weak.lock()) p->hideGuide();
            },
            events);
    }
    const std::string version = Bundle::main().version();
    const std::string markerKey = "uxy_ver_quvela_" + version + "_" + kVideoDetailGuideEvent;
    auto& firstRun = UserDefaults::suite("firstrun");
    if (!firstRun.objectForKey(markerKey)) {
        firstRun.setString(version, markerKey);
        firstRun.synchronize();
        showGuide();
    }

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

void VideoDetailViewController::layoutPage() {
    if (!isViewLoaded()) return;
    const double w = view()->width(), h = view()->height();
    const double area = videoDetailHeight ? videoDetailHeight->constant() : w * 4 / 3;
    if (playView) playView->setFrame({0, 0, w, area});
    if (videoTableView) videoTableView->setFrame({0, area, w, std::max(0.0, h - area - kVideoDetailBarHeight)});
}

void VideoDetailViewController::sendVideoDetail() {
    videoDetailRequest(videoDetailReq, me()).getVideoDetail(videoId);
}

void VideoDetailViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
    Application::shared().setStatusBarHidden(true, StatusBarAnimation::Slide);
    if (videoBean && videoPlayView) videoPlayView->playVideo();
    isCurrentViewShow = true;
}

void VideoDetailViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    if (auto nav = navigationController()) {
        if (auto pop = nav->interactivePopGestureRecognizer()) pop->setEnabled(true);
    }
}

void VideoDetailViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    if (videoPlayView) videoPlayView->pauseVideo();
    isCurrentViewShow = false;
    Application::shared().setStatusBarHidden(false, StatusBarAnimation::Slide);
}

void VideoDetailViewController::initVideoDetail(const json& data) {
    if (!videoDetailReq->isSucess) {
        feeds::toast(view(), videoDetailReq->failMessage);
        return;
    }
    if (const json* list = member(data, "video_list"); list && list->is_array() && !list->empty()) {
        videoBean = BeanMapper::object<VideoBean>((*list)[0]);
        if (const json* defenders = member((*list)[0], "defender_list"); defenders && defenders->is_array()) {
            guardsArray = BeanMapper::list<Guard>(*defenders);
        } else {
            guardsArray.reset();
        }
    }
    if (!videoBean) return;
    const VideoBean& video = *videoBean;
    if (videoPlayView) {
        if (videoPlayView->playTimeCountUl) videoPlayView->playTimeCountUl->setText(video.video_play_num.value_or(""));
        if (videoPlayView->shareTimeCountUl)
            videoPlayView->shareTimeCountUl->setText(video.share_count ? std::to_string(*video.share_count) : "");
        if (videoPlayView->giftCount) videoPlayView->giftCount->setText(video.s_receive.value_or(""));
    }
    if (!headView) {
        viewForHeaderInSection(*videoTableView, 0);
    }
    if (headView) {
        if (headView->commentCountLabel)
            headView->commentCountLabel->setText("(" + video.video_reply_num.value_or("") + "条评论)");
        if (headView->videoDescLabel) headView->videoDescLabel->setText(video.video_desc.value_or(""));
        if (headView->nameLabel) headView->nameLabel->setText(video.nickname.value_or(""));
        headView->setGuardData(guardsArray ? *guardsArray : std::vector<std::shared_ptr<Guard>>{});
        if (headView->logoIv) {
            const std::string avatar = shell_text::webAddress(video.user_avatar);
            if (!avatar.empty()) setImageWithURL(headView->logoIv, avatar, Image::named("avatar"));
        }
        if (headView->vipIv) headView->vipIv->setHidden(video.is_vip.value_or("") == "0");
        updateUserFollowState(video.follow_status.value_or(""));
        headView->setNeedsLayout();
    }
    if (!isMissing(video.my_send_total)) mySendTotal = videoDetailWhole(video.my_send_total);
    likeState = video.like_state;
    authorId = video.user_id;
    giftValue = videoDetailWhole(video.s_receive_value);
    if (!isLoginRefresh) {
        if (videoTableView) videoTableView->reloadData();
        if (!isMissing(video.video_play_url)) setVideoInfoWithUrl(shell_text::trimmed(*video.video_play_url));
    } else if (videoTableView) {
        // The header's follow and counts changed; the rows stay as they are.
        videoTableView->reloadSections({0});
    }
    isLoginRefresh = false;
    std::weak_ptr<VideoDetailViewController> weak = me();
    dispatch::after(3.0, [weak] {
        auto p = weak.lock();
        if (p && p->videoPlayView) p->videoPlayView->showControlWithState(false);
    });
}

// ---- playback ------------------------------------------------------------------------------

void VideoDetailViewController::setVideoInfoWithUrl(const std::string& address) {
    if (player && playbackTimeObserver) player->removeTimeObserver(playbackTimeObserver);
    playbackTimeObserver.reset();
    observations_.clear();
    playerItem = media::PlayerItem::playerItemWithURL(address);
    std::weak_ptr<VideoDetailViewController> weak = me();
    observations_.push_back(playerItem->status.observe([weak](const media::PlayerItemStatus& status) {
        auto p = weak.lock();
        if (!p) return;
        if (status == media::PlayerItemStatus::ReadyToPlay) {
            if (p->videoPlayView) {
                p->videoPlayView->customVideoSlider(p->playerItem->duration());
                p->monitoringPlayback();
                p->videoPlayView->hiddenLoading();
                p->videoPlayView->isReadyPlay = true;
            }
            if (p->isFirst) {
                p->isFirst = false;
                if (p->isCurrentViewShow && p->videoPlayView) p->videoPlayView->playVideo();
            }
        } else if (status == media::PlayerItemStatus::Failed) {
            feeds::toast(p->view(), std::string("视频无法播放,请重试"));
        }
    }));
    observations_.push_back(playerItem->loadedTimeRanges.observe([weak](const std::vector<media::TimeRange>&) {
        auto p = weak.lock();
        if (!p || !p->videoPlayView || !p->videoPlayView->progressView) return;
        const double duration = p->playerItem->duration().seconds();
        if (!std::isfinite(duration) || duration <= 0) return;
        p->videoPlayView->progressView->setProgress(
            video_detail::bufferProgress(p->videoPlayView->availableDuration(), duration), true);
    }));
    observations_.push_back(playerItem->playbackBufferEmpty.observe([weak](const bool& empty) {
        auto p = weak.lock();
        if (!p || !p->videoPlayView || !empty) return;
        // Only a stall once the clip has played: a new item (and one rewound to its
        // start) is empty until its first seconds are read, and the player waits for
        // them by itself.
        if (!p->hasPlayedPastStart()) return;
        p->videoPlayView->showLoading();
        p->videoPlayView->pauseVideo();
    }));
    observations_.push_back(playerItem->playbackLikelyToKeepUp.observe([weak](const bool& likely) {
        auto p = weak.lock();
        if (!p || !p->videoPlayView) return;
        if (!likely) {
            if (!p->hasPlayedPastStart()) return;
            p->videoPlayView->showLoading();
            p->videoPlayView->pauseVideo();
        } else if (p->videoPlayView->isPlayed) {
            p->videoPlayView->hiddenLoading();
        }
    }));
    observations_.push_back(NotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, playerItem, [weak](const Notification&) {
            if (auto p = weak.lock()) p->moviePlayDidEnd();
        }));
    player = media::Player::playerWithPlayerItem(playerItem);
    if (videoPlayView) videoPlayView->setPlayer(player);
}

bool VideoDetailViewController::hasPlayedPastStart() const {
    return videoPlayView && videoPlayView->isReadyPlay && player && player->currentTime().seconds() > 0;
}

void VideoDetailViewController::monitoringPlayback() {
    if (!player || playbackTimeObserver) return;
    std::weak_ptr<VideoDetailViewController> weak = me();
    playbackTimeObserver = player->addPeriodicTimeObserverForInterval(
        media::MediaTime::make(1, 1), [weak](const media::MediaTime&) {
            auto p = weak.lock();
            if (!p || p->isSlide || !p->playerItem || !p->videoPlayView) return;
            const media::MediaTime now = p->playerItem->currentTime();
            const int64_t seconds = now.timescale > 0 ? now.value / now.timescale : 0;
            p->videoPlayView->updateVideoSlider(double(seconds));
        });
}

void VideoDetailViewController::moviePlayDidEnd() {
    if (!player) return;
    std::weak_ptr<VideoDetailViewController> weak = me();
    player->seekToTime(media::MediaTime::zero(), [weak](bool) {
        auto p = weak.lock();
        if (!p || !p->videoPlayView) return;
        p->videoPlayView->updateVideoSlider(0);
        p->videoPlayView->pauseVideo();
    });
}

void VideoDetailViewController::play() {
    if (videoPlayView) videoPlayView->hiddenLoading();
    if (player) player->play();
    videoDetailCount("quvela_play_count", "视频播放次数");
}

void VideoDetailViewController::pause() {
    if (player) player->pause();
}

void VideoDetailViewController::changeSlideStatus(bool sliding) { isSlide = sliding; }

void VideoDetailViewController::swipeToTop() {
    if (commentsArray.empty() || !videoTableView) return;
    videoTableView->scrollToRow({0, int(commentsArray.size()) - 1}, TableViewScrollPosition::Bottom, true);
}

void VideoDetailViewController::applicationWillResignActive() {
    if (videoPlayView && videoPlayView->isPlayed) {
        shouldResumePlaying = true;
        videoPlayView->pauseVideo();
    }
}

void VideoDetailViewController::applicationDidEnterBackground() { shouldResumePlaying = false; }

void VideoDetailViewController::applicationDidBecomeActive() {
    if (!shouldResumePlaying) return;
    shouldResumePlaying = false;
    if (videoPlayView) videoPlayView->playVideo();
}

void VideoDetailViewController::audioSessionRouteChange() {
    const auto route = media::AudioRoute::shared().currentRoute();
    if (route.firstPortType() != media::AVAudioSessionPortHeadphones && videoPlayView && videoPlayView->isPlayed)
        videoPlayView->pauseVideo();
}

void VideoDetailViewController::clickOperateBt(int32_t index) {
    switch (index) {
    case 1:
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
        break;
    case 2:
        if (isMyVideo()) {
            popOperateActionSheet();
        } else {
            report = "video";
            reportToServerActionSheet();
        }
        break;
    case 4:
        if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
            toLogin();
        } else {
            showGiftView();
        }
        break;
    default:
        break;
    }
}

void VideoDetailViewController::clickPageBt(Button* sender) {
    if (!sender) return;
    if (sender->tag() == kShareTag) {
        if (!shareVc) {
            shareVc = std::make_shared<ShareViewController>();
            shareVc->initWithNibName("ShareViewController");
            shareVc->setDelegate(std::static_pointer_cast<ShareViewControllerDelegate>(me()));
            shareVc->view()->setBackgroundColor(Color::clear());
        }
        presentPopupViewController(shareVc, PopupAnimation::SlideFromBottom);
        videoDetailCount("quvela_video_share_count", "播放页分享按钮点击次数");
    } else if (sender->tag() == kSendTag) {
        sendCommentWithContent(contentTf ? contentTf->text() : "");
    }
}

// ---- the first-run tutorial -------------------------------------------------------------

void VideoDetailViewController::showGuide() {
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
        if (!commentsArray.empty() && videoTableView)
            videoTableView->selectRow(IndexPath{0, int(commentsArray.size()) - 1}, true,
                                                 TableViewScrollPosition::Bottom);
        break;
    default:
        if (!commentsArray.empty() && videoTableView) {
            if (auto selected = videoTableView->indexPathForSelectedRow()) videoTableView->deselectRow(*selected, false);
            videoTableView->setContentOffset({0, videoTableView->minimumContentOffset().y}, true);
        }
        break;
    }
}

void VideoDetailViewController::hideGuide() {
    for (const ViewPtr& v : std::vector<ViewPtr>{tutorial1, tutorial2, tutorial3, tutorial4, guideBg})
        if (v) v->setHidden(true);
    showGuide();
}

// ---- comments ------------------------------------------------------------------------------

void VideoDetailViewController::sendCommentListReq() {
    // One page at a time: a pull while a page is under way waits for its answer.
    if (commentPageLoading) return;
    commentPageLoading = true;
    videoDetailRequest(commentListReq, me()).getCommentList(videoId, std::string("20"), std::string("after"),
                                                            commentNextCursor);
}

void VideoDetailViewController::applyCommentPage(const json& data) {
    commentPageLoading = false;
    auto footer = videoTableView ? videoTableView->refreshFooter() : nullptr;
    if (footer && footer->isRefreshing()) footer->endRefreshing();
    if (!commentListReq->isSucess) return;
    const json* list = member(data, "comment_list");
    auto page = BeanMapper::list<VideoComment>(list ? *list : json());
    if (commentNextCursor.empty()) commentsArray.clear();
    commentsArray.insert(commentsArray.end(), page.begin(), page.end());
    commentNextCursor = jsonOptText(data, "next_cursor").value_or("");
    if (commentNextCursor.empty() && footer) footer->endRefreshingWithNoMoreData();
    if (videoTableView) videoTableView->reloadData();
}

void VideoDetailViewController::sendCommentWithContent(const std::string& text) {
    auto& user = QvCurrentUserInfo::sharedInstance();
    if (!user.isLogined()) {
        hideKeyboard();
        toLogin();
        return;
    }
    if (text.empty()) {
        feeds::toast(view(), std::string("亲,请输入评论内容"));
        return;
    }
    static const std::regex onlyPrefix("^回复.*:$");
    static const std::regex withPrefix("^回复.*:.*");
    if (std::regex_match(text, onlyPrefix)) {
        feeds::toast(view(), std::string("说点什么吧!"));
        return;
    }
    std::string commentId, replyId;
    if (currentComment) {
        commentId = currentComment->comment_id.value_or("");
        replyId = currentComment->user_id.value_or("");
    }
    hideKeyboard();
    auto hud = QvProgressHUD::showHUDAddedTo(view(), true);
    if (hud) hud->setLabelText("发表中");
    tempCommentText = text;
    auto& request = videoDetailRequest(blogCommentReq, me());
    if (std::regex_match(text, withPrefix)) {
        request.blogComment(videoId, commentId, text, replyId, std::string("reply"), user.quvelaUserId);
    } else {
        request.blogComment(videoId, std::string(), text, std::string(), std::string("add"), user.quvelaUserId);
    }
}

void VideoDetailViewController::sendDeleteComment() {
    if (!currentComment) return;
    videoDetailRequest(blogCommentReq, me())
        .blogComment(videoId, currentComment->comment_id, std::string(), std::string(), std::string("delete"),
                     QvCurrentUserInfo::sharedInstance().quvelaUserId);
}

void VideoDetailViewController::applyCommentAnswer(const json& data, const BlogCommentReq& request) {
    if (request.isSucess) {
        if (contentTf) contentTf->setText("");
        const bool wasDelete = request.params && jsonOptText(*request.params, "type").value_or("") == "delete";
        if (wasDelete) {
            deleteComment();
        } else {
            tempCommentId = jsonOptText(data, "commentId").value_or("");
            addTempComment();
            videoDetailCount("quvela_add_comment_count", "评论次数");
        }
        if (headView && headView->commentCountLabel)
            headView->commentCountLabel->setText("(" + jsonOptText(data, "comment_count").value_or("") + "条评论)");
        currentComment.reset();
    } else {
        feeds::toast(view(), request.failMessage);
    }
    hideKeyboard();
    ProgressHUD::hideHUDForView(view(), true);
}

void VideoDetailViewController::addTempComment() {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    auto comment = std::make_shared<VideoComment>();
    comment->comment_id = tempCommentId;
    comment->comment_content = tempCommentText;
    comment->user_id = user.quvelaUserId;
    comment->user_avatar = user.quvelaAvatar;
    comment->user_nickname = user.quvelaNickname;
    char now[64];
    std::snprintf(now, sizeof now, "%f", double(Clock::now()));
    comment->comment_time = now;
    commentsArray.insert(commentsArray.begin(), comment);
    if (videoTableView) {
        videoTableView->reloadData();
        // The new comment is the first row: the list brings it up under the player. The
        // player area shrinks with that scroll and the list grows, which can leave a short
        // list scrolled past its end: it is put back at its end.
        videoTableView->scrollToRow({0, 0}, TableViewScrollPosition::Top, false);
        const double end = std::max(videoTableView->maximumContentOffset().y, videoTableView->minimumContentOffset().y);
        if (videoTableView->contentOffset().y > end) videoTableView->setContentOffset({0, end}, false);
    }
}

void VideoDetailViewController::deleteComment() {
    if (!currentComment) return;
    const std::string id = currentComment->comment_id.value_or("");
    auto it = std::find_if(commentsArray.begin(), commentsArray.end(),
                           [&id](const auto& c) { return c->comment_id.value_or("") == id; });
    if (it != commentsArray.end()) commentsArray.erase(it);
    if (videoTableView) videoTableView->reloadData();
}

void VideoDetailViewController::showCommentHandle(int row) {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    if (!user.isLogined()) {
        toLogin();
        return;
    }
    if (row < 0 || size_t(row) >= commentsArray.size()) return;
    currentComment = commentsArray[size_t(row)];
    const std::string me = user.quvelaUserId.value_or("");
    std::vector<std::string> items;
    if (currentComment->user_id.value_or("") == me) {
        items = {"个人空间", "删除"};
        comment_type = 1;
    } else if (isMyVideo()) {
        items = {"个人空间", "举报", "删除"};
        comment_type = 3;
    } else {
        items = {"个人空间", "举报"};
        comment_type = 2;
    }
    commentSheet_ = styledSheet(std::nullopt, items);
    commentSheet_->showInView(view());
}

void VideoDetailViewController::commentReadForAvatar(int row) {
    if (row < 0 || size_t(row) >= commentsArray.size()) return;
    currentComment = commentsArray[size_t(row)];
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        toLogin();
        return;
    }
    openUserPage(currentComment->user_id, false);
}

void VideoDetailViewController::openUserPage(const std::optional<std::string>& userId, bool isMine) {
    if (isMissing(userId)) return;
    auto page = Openers::userPage(*userId, isMine);
    if (auto nav = navigationController(); nav && page) nav->pushViewController(page, true);
}

// ---- likes, gifts and guards ----------------------------------------------------------

bool VideoDetailViewController::isMyVideo() const {
    const auto me = QvCurrentUserInfo::sharedInstance().quvelaUserId;
    return videoBean && !isMissing(videoBean->user_id) && !isMissing(me) && *videoBean->user_id == *me;
}

void VideoDetailViewController::sendLike() {
    videoDetailRequest(likeVideoReq, me(), true)
        .likeVideoWithType(std::string("add"), videoId, QvCurrentUserInfo::sharedInstance().quvelaUserId, authorId);
}

void VideoDetailViewController::doubleClickVideoEvent() {
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        toLogin();
        return;
    }
    if (likeState.value_or("") == "1" || isMissing(authorId)) return;
    sendLike();
}

void VideoDetailViewController::sendHotHeaderGift() {
    if (likeState.value_or("") != "1" && !isMissing(authorId)) {
        sendLike();
    } else {
        feeds::toast(view(), std::string("亲,红心送多了会花心哦~"));
    }
}

void VideoDetailViewController::showVideoGiftView() {
    // Sending a gift needs an account, wherever the panel is opened from.
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        toLogin();
        return;
    }
    showGiftView();
}

void VideoDetailViewController::showGiftView() {
    if (!videoDetailReq || !videoDetailReq->isSucess || !videoBean) return;
    hideKeyboard();
    if (!giftListView) {
        std::weak_ptr<VideoDetailViewController> weak = me();
        Openers::GiftPanelHost host;
        host.delegate = std::static_pointer_cast<GiftListViewDelegate>(me());
        host.openOwnPage = [weak] {
            if (auto p = weak.lock()) p->skipUserCenter();
        };
        host.openRecharge = [weak] {
            if (auto p = weak.lock()) p->skipRechargePage();
        };
        giftListView = Openers::giftPanel(videoId, videoBean->user_id.value_or(""), std::move(host));
        if (!giftListView) return;
        giftListView->setAlpha(0);
        giftListView->setFrame({0, 0, Screen::width(), Screen::height()});
    }
    view()->addSubview(giftListView);
    std::weak_ptr<View> panel = giftListView;
    ViewAnimation::animate(0.2, 0, AnimationOption::CurveEaseIn, [panel] {
        if (auto p = panel.lock()) p->setAlpha(1);
    });
}

void VideoDetailViewController::skipUserCenter() {
    openUserPage(QvCurrentUserInfo::sharedInstance().quvelaUserId, true);
}

void VideoDetailViewController::skipRechargePage() {
    videoDetailCount("quvela_gift_skip_recharge_count", "礼物栏充值点击次数");
    QvConfigService::setReferer(std::string("gift_page"));
    auto recharge = Openers::recharge();
    if (auto nav = navigationController(); nav && recharge) nav->pushViewController(recharge, true);
}

std::string VideoDetailViewController::getNewReceiveGiftValue(int32_t value) {
    giftValue += value;
    return video_detail::receivedTotalText(giftValue);
}

void VideoDetailViewController::startGiftAnimate(const std::optional<std::string>& image,
                                                 const std::optional<std::string>& price) {
    if (!isMissing(price)) {
        const int32_t value = videoDetailWhole(price);
        const std::string total = getNewReceiveGiftValue(value);
        if (videoPlayView && videoPlayView->giftCount) videoPlayView->giftCount->setText(total);
        mySendTotal += value;
        updateGuards();
    }
    const double w = Screen::width();
    if (!currentImageView) {
        currentImageView = ImageView::make();
        currentImageView->setFrame({w * 0.5 - 26, 150, 53, 48});
        currentImageView->setContentMode(ContentMode::ScaleAspectFit);
        currentImageView->setUserInteractionEnabled(false);
    }
    if (isMissing(image)) return;
    const std::string text = shell_text::trimmed(*image);
    if (text.rfind("http", 0) == 0) {
        setImageWithURL(currentImageView, text, Image::named("avatar"));
    } else {
        currentImageView->setImage(Image::named(text));
    }
    view()->addSubview(currentImageView);
    animateHeart(currentImageView);
}

void VideoDetailViewController::updateGuards() {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    if (!guardsArray) return;
    video_detail::placeSender(guardsArray, user.quvelaUserId.value_or(""), user.quvelaAvatar, user.isVip,
                              mySendTotal);
    if (headView) headView->setGuardData(*guardsArray);
}

void VideoDetailViewController::animateHeart(const std::shared_ptr<ImageView>& image) {
    if (!image) return;
    image->setAlpha(1);
    if (!groupAnnimation) {
        const double w = Screen::width();
        auto scale = BasicAnimation::make("transform.scale");
        scale->fromValue = 0.7;
        scale->toValue = 1.5;
        scale->autoreverses = true;
        scale->repeatCount = 4;
        scale->duration = 0.5;
        scale->beginTime = 0;
        const Point start = image->center();
        const double c = start.x;
        const Point end{w - 45, 80};
        auto position = KeyframeAnimation::make("position");
        position->path = Path().moveTo(start).quadTo({(c + end.x) / 2, (c + end.y) / 2}, end);
        position->duration = 1;
        position->beginTime = 2;
        auto rotation = BasicAnimation::make("transform.rotation.z");
        rotation->fromValue = 0.0;
        rotation->toValue = 6.2831855;
        rotation->autoreverses = false;
        rotation->repeatCount = 2;
        rotation->duration = 0.5;
        rotation->beginTime = 2;
        groupAnnimation = AnimationGroup::make({scale, position, rotation});
        groupAnnimation->duration = 3;
        groupAnnimation->autoreverses = false;
        groupAnnimation->repeatCount = 1;
        groupAnnimation->fillMode = FillMode::Forwards;
        groupAnnimation->removedOnCompletion = false;
        groupAnnimation->delegate = std::static_pointer_cast<AnimationDelegate>(me());
    }
    addAnimation(*image, groupAnnimation, "groupAnnimation");
}

void VideoDetailViewController::animationDidStop(LayerAnimation&, bool finished) {
    // A flight cut off by a new one leaves the image shown.
    if (finished && currentImageView) currentImageView->setAlpha(0);
}

void VideoDetailViewController::redirectToUserCenter(const std::string&) {
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        toLogin();
        return;
    }
    if (!videoBean || isMissing(videoBean->user_id) || videoId.empty()) return;
    auto guards = Openers::guardList(videoId, *videoBean->user_id);
    if (auto nav = navigationController(); nav && guards) nav->pushViewController(guards, true);
}

// ---- follow, more menu, share and sign-in -------------------------------------------

void VideoDetailViewController::followerHandle() {
    auto& user = QvCurrentUserInfo::sharedInstance();
    if (!user.isLogined()) {
        toLogin();
        return;
    }
    if (!videoBean) return;
    auto hud = QvProgressHUD::showHUDAddedTo(view(), true);
    if (hud) hud->setLabelText("关注中");
    followTarget = videoBean->user_id.value_or("");
    videoDetailRequest(followUserReq, me()).followUserType(std::string("add"), user.quvelaUserId, followTarget);
}

void VideoDetailViewController::updateUserFollowState(const std::string& state) {
    if (!headView || !headView->focusBt) return;
    auto& bt = *headView->focusBt;
    if (state == "1") {
        bt.layer().borderWidth = 1;
        bt.layer().borderColor = Color::gray();
        bt.setBackgroundColor(Color::white());
        bt.setEnabled(false);
        bt.setTitle("已关注");
        bt.setTitleColor(Color::gray());
        bt.setTitleColor(Color::gray(), ControlState::Disabled);
        videoDetailCount("quvela_follow_user_count", "关注用户次数");
        videoDetailCount("quvela_video_follow_user_count", "播放页关注次数");
    } else {
        bt.layer().borderWidth = 0;
        bt.setBackgroundColor(shell_style::accentColor());
        bt.layer().cornerRadius = 5;
        bt.setEnabled(true);
        bt.setTitle("关注");
        bt.setTitleColor(Color::white());
    }
}

void VideoDetailViewController::redirectAuthorUserCenter() {
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
        toLogin();
        return;
    }
    if (!videoBean || isMissing(videoBean->user_id)) return;
    openUserPage(videoBean->user_id, false);
    videoDetailCount("quvela_video_redirect_hot_user_count", "播放页红人头像进入空间次数");
}

std::shared_ptr<ActionSheet> VideoDetailViewController::styledSheet(const std::optional<std::string>& title,
                                                                    const std::vector<std::string>& items) {
    auto sheet = ActionSheet::make(title, std::static_pointer_cast<ActionSheetDelegate>(me()), std::string("取消"),
                                   std::nullopt, items);
    sheet->buttonFont = shell_style::textFont(14);
    sheet->buttonTitleColor = palette::darkText;
    sheet->titleColor = shell_style::accentColor();
    sheet->titleFont = shell_style::textFont(14);
    return sheet;
}

void VideoDetailViewController::popOperateActionSheet() {
    if (!operateSheet_) operateSheet_ = styledSheet(std::string("请选择操作"), {"删除视频"});
    operateSheet_->showInView(view());
}

void VideoDetailViewController::reportToServerActionSheet() {
    if (!reportSheet_)
        reportSheet_ = styledSheet(std::string("请选择举报类型"), {"广告欺诈", "淫秽色情", "骚扰谩骂", "反动政治", "其他内容"});
    reportSheet_->showInView(view());
}

void VideoDetailViewController::clickedButtonAtIndex(ActionSheet& sheet, int index) {
    if (index == sheet.cancelButtonIndex()) return;
    if (&sheet == operateSheet_.get()) {
        if (index == 0) videoDetailRequest(deleteVideoReq, me()).deleteVideoById(videoId);
    } else if (&sheet == reportSheet_.get()) {
        std::optional<std::string> reported;
        if (report == "video") {
            reported = videoId;
        } else if (currentComment) {
            reported = currentComment->comment_id;
        }
        videoDetailRequest(reportReq, me()).report(report, reported, sheet.buttonTitleAtIndex(index));
    } else if (&sheet == commentSheet_.get()) {
        if (index == 0) {
            if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
                toLogin();
            } else if (currentComment) {
                openUserPage(currentComment->user_id, false);
            }
        } else if (index == 1) {
            if (comment_type == 1) {
                sendDeleteComment();
            } else {
                report = "comment";
                reportToServerActionSheet();
            }
        } else if (index == 2 && comment_type == 3) {
            sendDeleteComment();
        }
    }
}

void VideoDetailViewController::shareWithType(long type) {
    dismissPopupViewController(PopupAnimation::SlideFromBottom);
    const int platform = video_detail::platformForShareTag(type);
    if (platform != 0) shareToThirdPlatform(platform);
}

void VideoDetailViewController::shareToThirdPlatform(int platform) {
    std::string link = QvConfigService::shareServer() + "/video/";
    if (!videoId.empty()) link += videoId;
    link += "?type=" + video_detail::shareLinkType(platform);
    if (!videoBean || isMissing(videoBean->video_screenshots)) {
        feeds::toast(view(), std::string("亲,网络异常,请检查配置"));
        return;
    }
    const std::string text = QvConfigService::getShareTextByShareType(platform) + " " +
                             videoBean->nickname.value_or("") + ":" + videoBean->video_desc.value_or("");
    link = shell_text::trimmed(link);
    sdk::ShareParams params;
    if (platform == sdk::SSDKPlatformTypeSinaWeibo) {
        params.setupShareParams(text + link, {*videoBean->video_screenshots}, link, text, sdk::SSDKContentTypeImage);
    } else {
        params.setupShareParams(text, {*videoBean->video_screenshots}, link, text, sdk::SSDKContentTypeWebPage);
    }
    std::weak_ptr<VideoDetailViewController> weak = me();
    const std::string shared = platform == sdk::SSDKPlatformTypeSinaWeibo ? text + link : text;
    sdk::ShareSDK::share(platform, params, [weak, platform, shared](int state, const json&, const auto&) {
        // The SDK may answer on another thread.
        dispatch::main().async([weak, platform, shared, state] {
            auto p = weak.lock();
            if (!p) return;
            if (state == sdk::SSDKResponseStateSuccess) {
                p->sendShareSuccessCountToServer(platform, shared);
                feeds::toast(p->view(), std::string("操作成功"));
            } else if (state == sdk::SSDKResponseStateFail) {
                feeds::toast(p->view(), std::string("操作失败,请重试"));
            }
        });
    });
}

void VideoDetailViewController::sendShareSuccessCountToServer(int platform, const std::string& shareContent) {
    json params = json::object();
    if (!videoId.empty()) params["blog_id"] = videoId;
    if (auto name = video_detail::shareReportName(platform)) params["platform"] = *name;
    params["device"] = "ios";
    if (!shareContent.empty()) params["contents"] = shareContent;
    if (auto uid = QvCurrentUserInfo::sharedInstance().quvelaUserId; !isMissing(uid)) params["uid"] = *uid;
    RequestService::get(QvConfigService::httpServer() + "/shareThird_Success", params, [](const json&) {},
                        [](const RequestError&) {});
}

void VideoDetailViewController::toLogin() {
    if (!loginVc) {
        loginVc = Openers::signInPopup(std::static_pointer_cast<LoginViewControllerDelegate>(me()));
        if (!loginVc) return;
        loginVc->view()->setBackgroundColor(Color::clear());
    }
    if (popupViewController() == loginVc) return;
    presentPopupViewController(loginVc, PopupAnimation::SlideFromBottom);
}

void VideoDetailViewController::authSuccess(const std::string& platform) {
    auto request = std::make_shared<LoginReq>();
    request->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    request->cacheType = RequestCacheTypeNone;
    if (!SignInSteps::sendOutsideLogin(*request, platform)) return;
    loginReq = request;
    dismissPopupViewController(PopupAnimation::SlideFromBottom);
}

void VideoDetailViewController::registerSuccess() {
    dismissPopupViewController(PopupAnimation::SlideFromBottom);
    auto setUp = Openers::firstProfileSetUp();
    if (auto nav = navigationController(); nav && setUp) nav->pushViewController(setUp, true);
}

void VideoDetailViewController::findPasswordVC() {
    dismissPopupViewController(PopupAnimation::SlideFromBottom);
    auto find = Openers::findPassword();
    if (auto nav = navigationController(); nav && find) nav->pushViewController(find, true);
}

// ---- answers ------------------------------------------------------------------------------

void VideoDetailViewController::onReceiveResponse(const json& data, const std::string& type) {
    auto page = me();
    if (type == VideoDetailReq::getRequestType()) {
        initVideoDetail(data);
    } else if (type == CommentListReq::getRequestType()) {
        applyCommentPage(data);
    } else if (type == BlogCommentReq::getRequestType()) {
        applyCommentAnswer(data, *blogCommentReq);
    } else if (type == LikeVideoReq::getRequestType()) {
        if (!likeVideoReq->isSucess) return;
        startGiftAnimate(std::string("heart"), std::nullopt);
        likeState = jsonOptText(data, "like_state");
        videoDetailCount("quvela_like_video_count", "双击喜欢视频次数");
    } else if (type == FollowUserReq::getRequestType()) {
        ProgressHUD::hideHUDForView(view(), true);
        if (!followUserReq->isSucess) {
            feeds::toast(view(), followUserReq->failMessage);
            return;
        }
        const std::string state = jsonOptText(data, "follow_state").value_or("");
        const std::string target = followTarget;
        std::weak_ptr<VideoDetailViewController> weak = page;
        dispatch::main().async([weak, state, target] {
            auto p = weak.lock();
            // Drawn only while the page still shows the author it was sent for.
            if (!p || !p->videoBean || p->videoBean->user_id.value_or("") != target) return;
            p->updateUserFollowState(state);
            p->videoBean->follow_status = state;
        });
    } else if (type == ReportReq::getRequestType()) {
        if (reportReq->isSucess) {
            feeds::toast(view(), std::string("举报成功"));
            videoDetailCount("quvela_report_video_count", "举报视频次数");
        } else {
            feeds::toast(view(), std::string("举报失败"));
        }
    } else if (type == DeleteVideoReq::getRequestType()) {
        if (deleteVideoReq->isSucess) {
            feeds::toast(view(), std::string("视频删除成功"));
            if (auto d = delegate.lock()) d->deleteVideo(videoId);
            if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
        } else {
            ProgressHUD::hideHUDForView(view(), true);
            feeds::toast(view(), deleteVideoReq->failMessage);
        }
    } else if (type == LoginReq::getRequestType()) {
        if (!loginReq || !loginReq->isSucess) {
            feeds::toast(view(), loginReq ? loginReq->failMessage : std::nullopt);
            return;
        }
        SignInSteps::storeSignedInUser(data, page);
        videoDetailRequest(userInfoReq, page).getCurrentUserInfo();
        isLoginRefresh = true;
        sendVideoDetail();
    } else if (type == UserInfoReq::getRequestType()) {
        if (userInfoReq->isSucess) {
            CurrentUserProfileCopy(data);
        } else {
            feeds::toast(view(), userInfoReq->failMessage);
        }
    }
}

void VideoDetailViewController::onReceiveException(const RequestError& error, const std::string& type) {
    ProgressHUD::hideHUDForView(view(), true);
    if (type == CommentListReq::getRequestType()) {
        commentPageLoading = false;
        if (auto footer = videoTableView ? videoTableView->refreshFooter() : nullptr; footer && footer->isRefreshing())
            footer->endRefreshing();
    }
    if (error.code == RequestErrorCodeOffline) feeds::toast(view(), std::string("亲,网络异常,请检查配置"));
    if (error.code == RequestErrorCodeFailed) feeds::toast(view(), std::string("亲,网络异常,请重试"));
}

// ---- the table ------------------------------------------------------------------------------

int VideoDetailViewController::numberOfRowsInSection(TableView&, int) { return int(commentsArray.size()); }

TableViewCellPtr VideoDetailViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    auto cell = table.dequeueReusableCellAs<CommentTableViewCell>("CommentTableViewCell");
    if (!cell) return table.dequeueReusableCell("CommentTableViewCell", ip);
    if (ip.row < 0 || size_t(ip.row) >= commentsArray.size()) return cell;
    const VideoComment& comment = *commentsArray[size_t(ip.row)];
    std::weak_ptr<VideoDetailViewController> weak = me();
    // The row's controls report the comment they show, not the row they sit in.
    std::weak_ptr<VideoComment> shown = commentsArray[size_t(ip.row)];
    auto rowOf = [weak, shown]() -> int {
        auto p = weak.lock();
        auto c = shown.lock();
        if (!p || !c) return -1;
        auto it = std::find(p->commentsArray.begin(), p->commentsArray.end(), c);
        return it == p->commentsArray.end() ? -1 : int(it - p->commentsArray.begin());
    };
    if (cell->logoIv) {
        cell->logoIv->setImage(Image::named("avatar"));
        const std::string avatar = shell_text::webAddress(comment.user_avatar);
        if (!avatar.empty()) setImageWithURL(cell->logoIv, avatar, Image::named("avatar"));
        cell->logoIv->setUserInteractionEnabled(true);
        cell->logoIv->setTag(20000 + ip.row);
        for (const auto& g : cell->logoIv->gestureRecognizers()) cell->logoIv->removeGestureRecognizer(g);
        cell->logoIv->addGestureRecognizer(TapGestureRecognizer::make([weak, rowOf](GestureRecognizer&) {
            if (auto p = weak.lock()) p->commentReadForAvatar(rowOf());
        }));
    }
    if (cell->nameLabel) {
        cell->nameLabel->setText(comment.user_nickname.value_or(""));
        cell->nameLabel->setUserInteractionEnabled(true);
        cell->nameLabel->setTag(1100 + ip.row);
    }
    if (cell->timeLabel) cell->timeLabel->setText(CommentTableViewCell::timeText(comment.comment_time));
    if (cell->messageLabel) cell->messageLabel->setText(shell_text::trimmed(comment.comment_content.value_or("")));
    if (cell->videoCommentBt) {
        cell->videoCommentBt->setTag(100 + ip.row);
        auto page = me();
        cell->videoCommentBt->removeTarget(page.get());
        cell->videoCommentBt->addTarget(
            page,
            [weak, rowOf](Control&) {
                if (auto p = weak.lock()) p->showCommentHandle(rowOf());
            },
            ControlEvent::TouchUpInside);
    }
    return cell;
}

std::optional<double> VideoDetailViewController::heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
    if (ip.row < 0 || size_t(ip.row) >= commentsArray.size()) return 58.0;
    return CommentTableViewCell::heightForComment(commentsArray[size_t(ip.row)]->comment_content.value_or(""));
}

std::optional<double> VideoDetailViewController::heightForHeaderInSection(TableView& table, int section) {
    viewForHeaderInSection(table, section);
    return headView ? headView->heightForDescription() : 105.0;
}

ViewPtr VideoDetailViewController::viewForHeaderInSection(TableView&, int) {
    if (!headView) {
        headView = CommentHeader::loadFromXib();
        if (!headView) return nullptr;
        headView->setFrame({0, 0, Screen::width(), 105});
        headView->setUserInteractionEnabled(true);
        if (headView->focusBt) headView->focusBt->addTarget(me(), &VideoDetailViewController::followerHandle,
                                                            ControlEvent::TouchUpInside);
    }
    headView->delegate = std::static_pointer_cast<CommentHeaderDelegate>(me());
    return headView;
}

void VideoDetailViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
    table.deselectRow(ip, true);
    // The tutorial's selection of the last row starts no reply.
    if (guideBg && !guideBg->isHidden()) return;
    if (ip.row < 0 || size_t(ip.row) >= commentsArray.size()) return;
    currentComment = commentsArray[size_t(ip.row)];
    if (contentTf) contentTf->setText("回复@" + currentComment->user_nickname.value_or("") + ":");
}

void VideoDetailViewController::scrollViewDidScroll(ScrollView& scrollView) {
    if (!videoDetailHeight) return;
    const double full = Screen::width() * 4 / 3;
    auto h = video_detail::playerAreaHeight(full, scrollView.contentOffset().y, scrollView.height(),
                                            scrollView.contentInset().bottom, scrollView.contentSize().height,
                                            videoDetailHeight->constant());
    if (!h) return;
    videoDetailHeight->setConstant(*h);
    layoutPage();
}

// ---- the comment field -------------------------------------------------------------------

void VideoDetailViewController::hideKeyboard() {
    if (contentTf && contentTf->isFirstResponder()) contentTf->resignFirstResponder();
}

bool VideoDetailViewController::textFieldShouldReturn(TextField& field) {
    if (field.text().empty()) {
        hideKeyboard();
    } else {
        sendCommentWithContent(field.text());
    }
    return true;
}

bool VideoDetailViewController::shouldChangeCharactersInRange(TextField& field, TextRange range,
                                                              const std::string& replacement) {
    if (range.length == 1) return true;
    const auto result = text::replace(field.text(), range, replacement);
    if (!result) return true;
    if (text::utf16Length(*result) > 120) {
        field.setText(text::prefixUtf16(*result, 120));
        return false;
    }
    return true;
}
