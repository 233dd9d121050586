#pragma once
// The application delegate: the launch sequence (window, outside SDKs, location fix,
// push registration, signed-in user and configuration, badges, the first root, the
// first-run guide, the clean-up of stale uploads, the upgrade check), the return to the
// foreground, the addresses through which the payment and chat apps return, the chat
// platform's pay result, and remote notifications with their alerts.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/host/ApplicationDelegate.h"
#include "platform/sdk/MapLocation.h"
#include "platform/sdk/WXApi.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

class New_HomeViewController;

// Posted when a payment succeeded (no object).
inline constexpr char QVPPurchasedNotification[] = "QVPPurchasedNotification";

class AppDelegate : public kit::ApplicationDelegate,
                    public kit::sdk::WXApiDelegate,
                    public kit::sdk::MapGeneralDelegate,
                    public kit::sdk::LocationServiceDelegate,
                    public kit::sdk::GeoCodeSearchDelegate,
                    public kit::AlertViewDelegate {
public:
    using Json = nlohmann::json;

    // Failed uploads started before this moment (compared as text) are removed at launch.
    static constexpr const char* kStaleUploadCutoff = "2015-11-08 9:30:00";
    // Badge counts kept by the message pollers, removed at launch.
    static constexpr const char* kBadgeKeys[] = {"UserDefault_ChatBadgeNum", "UserDefault_HiBadgeNum",
                                                 "UserDefault_VideoBadgeNum"};
    static constexpr const char* kUploadQueueLabel = "uploadQueue";

    std::string className() const override { return "AppDelegate"; }
    // The application delegate of the running process, when it is an AppDelegate.
    static std::shared_ptr<AppDelegate> current();

    // ---- launch ----
    bool applicationDidFinishLaunchingWithOptions(kit::Application& application, const Json& launchOptions) override;
    // Starts the application's services in the application context, in their order: the
    // signed-in user's record, the request headers, the configuration, the stores, the
    // HTTP client and the image cache on it, the upload queue, the message pollers, the
    // purchase observer, the location; the outside SDKs' stand-ins follow as the launch
    // reaches them. They end in the reverse order when the context ends (a quit).
    static void startServices();
    void initMob();
    void initThirdPlatform();
    void initKeyBoard();
    // The upgrade check (0.1 s after launch).
    void initConfigReq();
    // Removes the user's failed uploads that never reached publishing and started before
    // the cut-off, with their video and cover files. Runs on a background queue.
    static void purgeStaleUploads(const std::string& userId);
    // The first-run marker: key "uxy_ver_quvela_<build>_firstLaunch" of the domain
    // "firstrun". True (and the marker set) when this build runs for the first time.
    static bool isFirstLaunchOfThisBuild();

    // ---- map SDK ----
    void didUpdateBMKUserLocation(const kit::sdk::UserLocation& userLocation) override;
    void didUpdateUserHeading(const kit::sdk::UserLocation&) override {}
    void onGetNetworkState(int) override {}
    void onGetPermissionState(int) override {}
    void onGetReverseGeoCodeResult(kit::sdk::GeoCodeSearch& searcher, const kit::sdk::ReverseGeoCodeResult& result,
                                   int errorCode) override;

    // ---- life cycle ----
    // Hides the payment vendor's window and, signed in, launches the upload queue on a
    // new serial queue "uploadQueue".
    void applicationWillEnterForeground(kit::Application& application) override;
    void applicationWillResignActive(kit::Application&) override {}
    void applicationDidEnterBackground(kit::Application&) override {}
    void applicationDidBecomeActive(kit::Application&) override {}
    void applicationWillTerminate(kit::Application&) override {}

    // ---- incoming addresses ----
    bool applicationHandleOpenURL(kit::Application& application, const std::string& url) override;
    bool applicationOpenURLSourceApplicationAnnotation(kit::Application& application, const std::string& url,
                                                      const std::string& sourceApplication,
                                                      const Json& annotation) override;
    bool applicationOpenURLOptions(kit::Application& application, const std::string& url,
                                   const Json& options) override;
    // By host: "safepay" (payment result; "9000" posts QVPPurchasedNotification),
    // "platformapi" (authorisation result), "pay" (the chat app's return). A payment
    // result counts only while a payment this application started waits for it
    // (PaymentReturns): any other shows and posts nothing.
    bool openURL(const std::string& url);
    // The chat platform's pay result: to the payment that waits for it
    // (PaymentReturns::chatPayResult, ChatPayment.h; one kept by the last run too, taken up
    // at launch): a cancel or a failure shows its alert "支付结果"; a success posts
    // QVPPurchasedNotification, and its alert waits for the server's record of the
    // payment. A result while no payment waits is ignored.
    void onResp(const kit::sdk::BaseResp& resp) override;

    // The referer tag of the request layer.
    std::optional<std::string> referer() const;
    void setReferer(const std::optional<std::string>& referer);

    // The controller the user looks at (no caller at present).
    kit::ViewControllerPtr activityViewController();

    // ---- remote notifications ----
    void applicationDidRegisterUserNotificationSettings(kit::Application& application, int types) override;
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(kit::Application& application,
                                                                    const std::string& deviceToken) override;
    void applicationDidFailToRegisterForRemoteNotificationsWithError(kit::Application&,
                                                                    const kit::sdk::Error&) override {}
    void applicationDidReceiveRemoteNotification(kit::Application& application, const Json& userInfo) override;
    // Keeps the notification's "extra" and, with an "aps" dictionary, shows its alert.
    void dealWithPushData(const Json& userInfo, kit::Application& application);
    // "确定" on a push alert opens the target of that alert's notification.
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override;
    void didDismissWithButtonIndex(kit::AlertView& alert, int index) override;
    // Opens the target of an "extra" text on the current tab of the signed-in home.
    void openPushTarget(const std::string& extra);

    // ---- state ----
    kit::WindowPtr window;
    std::shared_ptr<kit::sdk::MapManager> mapManager;
    std::shared_ptr<kit::sdk::LocationService> locService;
    std::shared_ptr<kit::sdk::GeoCodeSearch> geocodesearch;
    // The "extra" of the last notification handled.
    std::string extraStr;
    // The signed-in root made at launch (weak: a later root switch releases it).
    std::weak_ptr<New_HomeViewController> rootVc;
    // The serial queue made at the latest return to the foreground.
    std::shared_ptr<kit::dispatch::Queue> uploadQueue;

    // How the foreground entry launches the upload queue (tests replace it, for their
    // application context).
    static kit::ContextLocal<std::function<void()>> launchUploads;

private:
    std::shared_ptr<AppDelegate> me();
    // Alerts shown before the window was key are laid over it once it is.
    void layAlertsOverWindow();

    // The "extra" of each push alert on screen.
    std::map<const kit::AlertView*, std::string> alertExtras_;
    // What the local database tells the user (writes kept from the last run).
    kit::NotificationCenter::Token storeNotices_;
    // Links found where folders of the user's data stood (kit::files replaced them by
    // empty folders) and where the local store's files stood (removed): told in an alert,
    // each once a run.
    void tellReplacedLinks();
    kit::NotificationCenter::Token linkNotices_;
    std::weak_ptr<kit::AlertView> linksAlert_;         // the alert that tells them, while shown
    std::vector<kit::files::ReplacedLink> linksTold_;  // what it tells
};
