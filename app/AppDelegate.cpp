#include "app/AppDelegate.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "capture/upload/QVDBUploadService.h"
#include "capture/upload/QVPUploadService.h"
#include "core/config/QVPupgradeService.h"
#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/store/QvDBMessageService.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/store/CacheService.h"
#include "core/store/DBHelper.h"
#include "core/store/QvChatUserService.h"
#include "core/store/QvDBMessageService.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "core/user/SvUDIDTools.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MediaLibraries.h"
#include "platform/media/MediaLimits.h"
#include "platform/net/DecodedImage.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ImageCache.h"
#include "platform/sdk/AlipaySDK.h"
#include "platform/sdk/Analytics.h"
#include "platform/sdk/DeviceIdentifier.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/sdk/Push.h"
#include "platform/sdk/SocialShare.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "app/GuideView.h"
#include "app/IXTNotification.h"
#include "app/New_HomeViewController.h"
#include "app/PushExtraPayload.h"
#include "shell/base/RootSwitch.h"
#include "shell/base/QvWebViewController.h"
#include "social/QvMessageService.h"
#include "social/QvVideoMessageService.h"
#include "wallet/PaymentReturns.h"
#include "wallet/QVPPurchaseObserver.h"

using namespace kit;
using nlohmann::json;

namespace {

const bool registered = ClassRegistry::add<AppDelegate>("AppDelegate");

bool isPresentText(const json& object, const char* key) { return !isMissing(object, key); }

// The folders of the data root whose contents the user meets (the sign-in and settings,
// the local store, the clips, pictures and music): a link found standing for one of them
// is told, since the empty folder made in its place signs the user out or starts a fresh
// store. Links elsewhere (the caches, the temporary files) are only logged.
constexpr const char* kToldFolders[] = {"Library",           "Library/Preferences", "Library/quveladb",
                                        "Library/zaradorurud", "Library/quvelaimage", "Library/quvelamusic"};

// A text of the file system as an alert shows it: at most about 160 bytes (cut at a
// character), control characters as "?".
std::string shownPath(std::string text) {
    constexpr size_t kMaxBytes = 160;
    if (text.size() > kMaxBytes) {
        size_t end = kMaxBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end) + "…";
    }
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

// What the alert about links says: the folders' links (replaced by empty folders), then
// the links found at the local store's files (removed).
std::string replacedLinksMessage(const std::vector<files::ReplacedLink>& links) {
    const auto listed = [&](bool files) {
        std::string list;
        for (const auto& link : links)
            if (link.file == files)
                list += "\n" + shownPath(link.path) + (link.target.empty() ? "" : "（指向 " + shownPath(link.target) + "）");
        return list;
    };
    std::string message;
    if (const std::string folders = listed(false); !folders.empty())
        message += "在应用的数据文件夹中发现以下文件夹是指向别处的链接：" + folders +
                   "\n应用不通过链接读写数据，已在原处新建空文件夹，因此可能需要重新登录，本地记录也从空开始。"
                   "链接指向的内容保持原样，未被改动。";
    if (const std::string files = listed(true); !files.empty())
        message += std::string(message.empty() ? "" : "\n\n") + "在本地数据库的文件夹中发现以下文件是指向别处的链接：" + files +
                   "\n应用不通过链接读写数据，已移除这些链接，本地数据库照常使用；链接指向的文件保持原样，未被改动，"
                   "其中尚未写入数据库的最近改动不会被读取。";
    return message;
}

// Nothing uploads before the launch: a task of the user still waiting or running was cut
// off when the last process ended, and carries on from what the server confirmed. Paused
// and failed ones wait, as they did, for the user or the next return to the foreground.
void resumeUploadsCutOff(const std::string& userId) {
    for (const auto& task : QVDBUploadService::sharedInstance()->getAllUnFinishedWithPauseUploadTasksByUserId(userId)) {
        const int64_t state = task->publishState;
        if (state == QVPPublishStateIdle || state == QVPPublishStateUploading) {
            QVPUploadService::launch();
            return;
        }
    }
}

}  // namespace

kit::ContextLocal<std::function<void()>> AppDelegate::launchUploads{[] { QVPUploadService::launch(); }};

std::shared_ptr<AppDelegate> AppDelegate::current() { return Application::shared().delegateAs<AppDelegate>(); }

std::shared_ptr<AppDelegate> AppDelegate::me() {
    (void)registered;
    return std::static_pointer_cast<AppDelegate>(self<ApplicationDelegate>());
}

// ---- launch -------------------------------------------------------------------------

void AppDelegate::startServices() {
    QvCurrentUserInfo::sharedInstance();
    QvHttpHeader::sharedInstance();
    QvConfigService::sharedInstance();
    CacheService::sharedInstance();
    QvDBMessageService::sharedInstance();
    QvChatUserService::sharedInstance();
    QVDBUploadService::sharedInstance();
    HttpClient::shared();
    ImageCache::shared();
    QVPUploadService::sharedInstance();
    QvMessageService::sharedInstance();
    QvVideoMessageService::sharedInstance();
    QVPPurchaseObserver::sharedInstance();
    QvLocationService::sharedInstance();
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(Application& application, const Json& launchOptions) {
    // What became of the writes the last run kept for this start (the database tells it
    // once the loop turns, whoever opened the file first).
    storeNotices_ = NotificationCenter::defaultCenter().addObserverForName(
        DBHelperNoticeNotification, nullptr, [](const Notification& n) {
            AlertView::make("温馨提示", jsonText(n.userInfo(), "message"), {}, std::string("确定"))->show();
        });
    // A link found later in the run (a folder first used then) is told when it is found.
    std::weak_ptr<AppDelegate> weakMe = me();
    linkNotices_ = NotificationCenter::defaultCenter().addObserverForName(
        files::kLinkReplacedNotification, nullptr, [weakMe](const Notification&) {
            if (auto d = weakMe.lock()) d->tellReplacedLinks();
        });
    startServices();
    // The platform services the core reaches through hooks.
    DeviceUuidPackageValue = [] { return sdk::DeviceIdentifier::value(); };
    QVPupgradeService::openURL = [](const std::string& url) { Application::shared().openURL(url); };
    QVPupgradeService::presentOffer = [](const UpgradeOffer& offer, QVPupgradeService::Answer answer) {
        if (offer.buttons.empty()) return;
        std::vector<std::string> others(offer.buttons.begin() + 1, offer.buttons.end());
        auto alert = AlertView::make(offer.title, offer.message, {}, offer.buttons.front(), others);
        alert->onClick = [answer = std::move(answer)](AlertView&, int index) {
            if (answer) answer(index);
        };
        alert->show();
    };

    // How large a picture or a video from outside may be.
    setImagePixelBudget(uint64_t(std::max<int64_t>(0, QvConfigPlist::integer("imageMaxPixels"))));
    media::setVideoSizeLimit({QvConfigPlist::integer("videoMaxPixels"), int(QvConfigPlist::integer("videoMaxSide"))});
    // The window.
    window = Window::make();
    // The status bar.
    application.setStatusBarHidden(false, StatusBarAnimation::Fade);
    // The map engine, and a location fix when the stored one is too old.
    auto self = me();
    mapManager = std::make_shared<sdk::MapManager>();
    mapManager->start(QvConfigPlist::text("mapAccessKey"), std::static_pointer_cast<sdk::MapGeneralDelegate>(self));
    if (!QvLocationService::isValidLocationData()) {
        locService = std::make_shared<sdk::LocationService>();
        locService->start();
        geocodesearch = std::make_shared<sdk::GeoCodeSearch>();
        locService->delegate = std::static_pointer_cast<sdk::LocationServiceDelegate>(self);
        geocodesearch->delegate = std::static_pointer_cast<sdk::GeoCodeSearchDelegate>(self);
    }
    // Remote notifications: badge, sound and alert; the token follows the settings.
    sdk::Push::registerUserNotificationSettings(sdk::UserNotificationTypeBadge | sdk::UserNotificationTypeSound |
                                                sdk::UserNotificationTypeAlert);
    // A notification that launched the application, before the root exists.
    if (const json* push = member(launchOptions, UIApplicationLaunchOptionsRemoteNotificationKey);
        push && push->is_object()) {
        dealWithPushData(*push, application);
    }
    // The outside SDKs.
    initMob();
    initThirdPlatform();
    initKeyBoard();
    // The signed-in user, the request headers, the configuration.
    QvCurrentUserInfo::sharedInstance().loadUserInfo();
    RequestService::reInitHeader();
    QvConfigService::sharedInstance()->loadConfigData();
    // Messages the last process was still sending when it ended get no answer now.
    QvDBMessageService::sharedInstance()->failUnfinishedSends();
    // Badges.
    application.applicationIconBadgeNumber = 0;
    for (const char* key : kBadgeKeys) UserDefaults::standard().removeObjectForKey(key);
    // The root.
    const bool signedIn = QvCurrentUserInfo::sharedInstance().isLogined();
    if (signedIn) {
        auto home = RootSwitch::makeHome();
        rootVc = std::dynamic_pointer_cast<New_HomeViewController>(home);
        if (auto made = rootVc.lock()) made->setMadeAtLaunch(true);
        window->setRootViewController(home);
    } else {
        window->setRootViewController(RootSwitch::makeLoginWay());
    }
    window->makeKeyAndVisible();
    // Links found before the window was there (the data root's own folders at the start).
    tellReplacedLinks();
    layAlertsOverWindow();
    // The guide, once per build.
    if (isFirstLaunchOfThisBuild()) {
        auto guide = std::make_shared<GuideView>();
        guide->showIntroduce();
        layAlertsOverWindow();
    }
    // In-app purchases: receipts an earlier run could not confirm are checked again; the
    // chat-platform payments the account had in process are taken up again (their results
    // and credits told as they come).
    if (signedIn) QVPPurchaseObserver::start();
    if (signedIn) PaymentReturns::current()->restoreKept();
    // Stale failed uploads of the signed-in user go; those the last process left running
    // carry on.
    if (signedIn) {
        std::string userId = QvCurrentUserInfo::getQvUserId().value_or("");
        dispatch::global(dispatch::Priority::Default).async([userId] {
            purgeStaleUploads(userId);
            resumeUploadsCutOff(userId);
        });
    }
    // Copies of picked files that the last run's screens held: no screen holds them now.
    dispatch::global(dispatch::Priority::Background).async([] { sdk::PhotoAlbum::removeUnusedPicks(); });
    // The upgrade check, once the first screen is on the window.
    std::weak_ptr<AppDelegate> weakSelf = self;
    dispatch::after(0.1, [weakSelf] {
        if (auto d = weakSelf.lock()) d->initConfigReq();
    });
    // The media libraries are left out of the start; they load on a worker once the first
    // screen has been shown, so that the first video opened does not wait for them.
    dispatch::after(2.0, [] { media::preloadMediaLibraries(media::MediaNeed::Codecs); });
    return true;
}

void AppDelegate::initMob() {
    sdk::Analytics::setCrashReportEnabled(true);
    sdk::Analytics::setLogEnabled(false);
    sdk::Analytics::setEncryptEnabled(true);
    sdk::Analytics::setAppVersion(Bundle::main().shortVersion());
    sdk::Analytics::start(QvConfigPlist::text("analyticsAppKey"), sdk::Analytics::SEND_INTERVAL, "App Store");
    sdk::Analytics::updateOnlineConfig();
}

void AppDelegate::initThirdPlatform() {
    const std::string wechatAppId = QvConfigPlist::text("wechatAppId");
    sdk::WXApi::registerApp(wechatAppId);
    sdk::SocialShare::registerApp(
        QvConfigPlist::text("socialShareAppKey"),
        {sdk::SharePlatformTypeSinaWeibo, sdk::SharePlatformTypeFacebook, sdk::SharePlatformTypeWechat,
         sdk::SharePlatformTypeCopy, sdk::SharePlatformTypeQQ},
        [](int platformType) {
            switch (platformType) {
            case sdk::SharePlatformTypeQQ: sdk::SocialShareConnector::connectQQ(); break;
            case sdk::SharePlatformTypeWechat: sdk::SocialShareConnector::connectWeChat(); break;
            case sdk::SharePlatformTypeSinaWeibo: sdk::SocialShareConnector::connectWeibo(); break;
            default: break;
            }
        },
        [wechatAppId](int platformType, sdk::PlatformConfig& appInfo) {
            switch (platformType) {
            case sdk::SharePlatformTypeSinaWeibo:
                appInfo.setupSinaWeibo(QvConfigPlist::text("weiboAppKey"), QvConfigPlist::text("weiboAppSecret"),
                                       QvConfigPlist::text("weiboRedirectUri"), sdk::ShareAuthTypeBoth);
                break;
            case sdk::SharePlatformTypeFacebook:
                appInfo.setupFacebook(QvConfigPlist::text("facebookApiKey"),
                                      QvConfigPlist::text("facebookAppSecret"), sdk::ShareAuthTypeBoth);
                break;
            case sdk::SharePlatformTypeWechat:
                appInfo.setupWeChat(wechatAppId, QvConfigPlist::text("wechatAppSecret"));
                break;
            case sdk::SharePlatformTypeQQ:
                appInfo.setupQQ(QvConfigPlist::text("qqAppId"), QvConfigPlist::text("qqAppKey"),
                                sdk::ShareAuthTypeBoth);
                break;
            default: break;
            }
        });
}

void AppDelegate::initKeyBoard() {
    auto& manager = KeyboardManager::shared();
    manager.enable = true;
    manager.shouldResignOnTouchOutside = true;
    manager.shouldToolbarUsesTextFieldTintColor = true;
    manager.enableAutoToolbar = false;
    manager.disableInViewControllerClass("ChatListViewController");
}

void AppDelegate::initConfigReq() { QVPupgradeService::startCheck(); }

bool AppDelegate::isFirstLaunchOfThisBuild() {
    const std::string version = Bundle::main().version();
    const std::string key = "uxy_ver_quvela_" + version + "_firstLaunch";
    auto& firstRun = UserDefaults::suite("firstrun");
    if (firstRun.objectForKey(key)) return false;
    firstRun.setString(version, key);
    firstRun.synchronize();
    return true;
}

void AppDelegate::purgeStaleUploads(const std::string& userId) {
    auto tasks = QVDBUploadService::sharedInstance()->getAllUnFinishedUploadTasksByUserIdBeforeData(
        userId, std::string(kStaleUploadCutoff));
    for (const auto& task : tasks) {
        // Only files in the task's own folders: a row naming another file removes nothing.
        task->removeOwnFiles(true, false, true);
        // A task without its key cannot be told from others: its row stays.
        if (!isMissing(task->videoUUID)) QVDBUploadService::sharedInstance()->deleteTask(*task->videoUUID);
    }
}

// ---- map SDK ------------------------------------------------------------------------

void AppDelegate::didUpdateBMKUserLocation(const sdk::UserLocation& userLocation) {
    if (!locService || !locService->isRunning()) return;
    if (geocodesearch) geocodesearch->reverseGeoCode({userLocation.location});
    locService->stop();
}

void AppDelegate::onGetReverseGeoCodeResult(sdk::GeoCodeSearch&, const sdk::ReverseGeoCodeResult& result,
                                            int errorCode) {
    if (errorCode == 0) {
        QvLocationService::updateLocationData(static_cast<float>(result.location.latitude),
                                              static_cast<float>(result.location.longitude),
                                              result.addressDetail.city);
        RequestService::reInitHeader();
    }
    if (geocodesearch) geocodesearch->delegate.reset();
    if (locService) locService->delegate.reset();
    geocodesearch = nullptr;
    locService = nullptr;
}

// ---- life cycle ---------------------------------------------------------------------

void AppDelegate::applicationWillEnterForeground(Application& application) {
    // The payment vendor draws its web payment page into the first window; a page the
    // user left by leaving the application goes away.
    auto windows = application.windows();
    if (!windows.empty() && windows.front() != window) windows.front()->setHidden(true);
    if (QvCurrentUserInfo::sharedInstance().isLogined()) {
        uploadQueue = dispatch::serial(kUploadQueueLabel);
        uploadQueue->async([] {
            if (launchUploads) launchUploads();
        });
    }
}

// ---- incoming addresses ------------------------------------------------------------

bool AppDelegate::applicationHandleOpenURL(Application&, const std::string& url) {
    return sdk::WXApi::handleOpenURL(url, this);
}

bool AppDelegate::applicationOpenURLSourceApplicationAnnotation(Application&, const std::string& url,
                                                               const std::string&, const Json&) {
    return openURL(url);
}

bool AppDelegate::applicationOpenURLOptions(Application&, const std::string& url, const Json&) {
    return openURL(url);
}

bool AppDelegate::openURL(const std::string& url) {
    const std::string host = kit::hostOf(url);  // "zadodeda://safepay/?..." gives "safepay"
    if (host == "safepay") {
        sdk::AlipaySDK::defaultService().processOrderWithPaymentResult(url, [](const json& resultDic) {
            // Only the result of the order this application handed to the vendor counts,
            // once: the order text the vendor returns names its trade number.
            const std::string trade = PaymentReturns::tradeNumberOf(jsonText(resultDic, "result"));
            if (!PaymentReturns::current()->takeVendorResult(trade)) return;
            if (isPresentText(resultDic, "resultStatus") && jsonText(resultDic, "resultStatus") == "9000")
                NotificationCenter::defaultCenter().postOnMain(QVPPurchasedNotification);
        });
    }
    if (host == "platformapi") {
        sdk::AlipaySDK::defaultService().processAuthResult(url, [](const json&) {});
    }
    if (host == "pay") return sdk::WXApi::handleOpenURL(url, this);
    return true;
}

void AppDelegate::onResp(const sdk::BaseResp& resp) {
    if (!dynamic_cast<const sdk::PayResp*>(&resp)) return;
    // Anyone can hand a result over and it names no payment: the payment that waits
    // takes the first one and judges it with the server's records (ChatPayment).
    PaymentReturns::current()->chatPayResult(resp.errCode);
}

std::optional<std::string> AppDelegate::referer() const { return QvConfigService::getReferer(); }
void AppDelegate::setReferer(const std::optional<std::string>& referer) { QvConfigService::setReferer(referer); }

ViewControllerPtr AppDelegate::activityViewController() {
    auto& app = Application::shared();
    WindowPtr w = app.keyWindow();
    if (w && w->windowLevel != 0) {
        for (auto& candidate : app.windows())
            if (candidate->windowLevel == 0) {
                w = candidate;
                break;
            }
    }
    if (!w) return rootVc.lock();
    if (!w->subviews().empty()) {
        if (auto vc = w->subviews().front()->viewController()) return vc;
        return w->rootViewController();
    }
    return rootVc.lock();
}

// ---- remote notifications -------------------------------------------------------------

void AppDelegate::applicationDidRegisterUserNotificationSettings(Application&, int) {
    sdk::Push::registerForRemoteNotifications();
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                                             const std::string& deviceToken) {
    auto relay = std::make_shared<IXTNotification>();
    relay->init(IXTNotification::relayAppKey(), deviceToken, nullptr);
    relay->registerFlag(IXTNotification::relayKey(), true);
}

void AppDelegate::applicationDidReceiveRemoteNotification(Application& application, const Json& userInfo) {
    dealWithPushData(userInfo, application);
}

void AppDelegate::dealWithPushData(const Json& userInfo, Application&) {
    extraStr = PushExtraPayload::extraText(userInfo);
    const json* aps = member(userInfo, "aps");
    if (!aps || !aps->is_object()) return;
    auto alert = AlertView::make("温馨提示:", jsonText(*aps, "alert"),
                                 std::static_pointer_cast<AlertViewDelegate>(me()), "取消", {"确定"});
    alertExtras_[alert.get()] = extraStr;
    alert->show();
}

void AppDelegate::clickedButtonAtIndex(AlertView& alert, int index) {
    auto it = alertExtras_.find(&alert);
    if (it == alertExtras_.end() || index != 1) return;
    openPushTarget(it->second);
}

void AppDelegate::didDismissWithButtonIndex(AlertView& alert, int) { alertExtras_.erase(&alert); }

void AppDelegate::openPushTarget(const std::string& extra) {
    auto payload = PushExtraPayload::parse(extra);
    if (!payload) return;
    auto home =
        window ? std::dynamic_pointer_cast<New_HomeViewController>(window->rootViewController()) : nullptr;
    if (!home || !home->currentVc) return;
    auto nav = home->currentVc;
    ViewControllerPtr page;
    if (payload->kind == PushExtraPayload::Kind::Video) {
        if (std::dynamic_pointer_cast<VideoDetailViewController>(nav->topViewController()))
            nav->popViewControllerAnimated(false);
        auto detail = std::make_shared<VideoDetailViewController>();
        detail->initWithVideoId(payload->target);
        page = detail;
    } else {
        auto web = std::make_shared<QvWebViewController>();
        web->initWithAddress(payload->target);
        page = web;
    }
    nav->pushViewController(page, true);
}

void AppDelegate::tellReplacedLinks() {
    std::vector<files::ReplacedLink> fresh;
    for (auto& link : files::takeReplacedLinks()) {
        // The store's files are told wherever they are; a folder's link only for the
        // folders of the user's data.
        const bool told = link.file || std::any_of(std::begin(kToldFolders), std::end(kToldFolders),
                                                   [&](const char* folder) { return link.path == folder; });
        if (told) fresh.push_back(std::move(link));
    }
    if (fresh.empty()) return;
    // One alert says those found together: one still shown gives way to one that adds the
    // new ones to its own.
    auto shown = linksAlert_.lock();
    if (shown && shown->isVisible()) {
        shown->dismissWithClickedButtonIndex(shown->cancelButtonIndex(), false);
    } else {
        linksTold_.clear();
    }
    linksTold_.insert(linksTold_.end(), fresh.begin(), fresh.end());
    auto alert = AlertView::make("温馨提示", replacedLinksMessage(linksTold_), {}, std::string("确定"));
    linksAlert_ = alert;
    alert->show();
}

void AppDelegate::layAlertsOverWindow() {
    if (!window) return;
    for (auto& alert : AlertView::visibleAlerts()) {
        alert->setFrame(window->bounds());
        window->addOverlay(alert);
    }
}
