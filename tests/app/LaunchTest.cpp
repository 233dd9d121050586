// Start-up: the order and values of the launch steps, the two first roots, the location
// fix, the launch notification and the first-run guide.

#include <algorithm>

#include "accounts/LoginWay_ViewController.h"
#include "feeds/New_SquareViewController.h"
#include "social/ChatListViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/sdk/SocialShare.h"
#include "app/GuideView.h"
#include "UtilHelper/Other/QvUtil.h"
#include "core/store/QvDBMessageService.h"
#include "platform/foundation/Log.h"
#include "tests/support/UserFolder.h"
#include "tests/app/AppFixture.h"

namespace shelltest {
namespace {

using kit::sdk::Record;

// Position of the first call named `name` ("sdk.call") in the journal; -1 when absent.
long firstIndex(const std::vector<std::string>& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<long>(it - names.begin());
}

std::vector<std::shared_ptr<GuideView>> guidesOn(const kit::WindowPtr& window) {
    std::vector<std::shared_ptr<GuideView>> out;
    if (!window) return out;
    for (auto& v : window->subviews())
        if (auto g = std::dynamic_pointer_cast<GuideView>(v)) out.push_back(g);
    return out;
}

class Launch : public AppTest {
protected:
    // A new process on the same data root: a new application context (application
    // object, stand-ins, services) and delegate.
    void freshProcess() {
        kit::host::disconnectApplication();
        delegate.reset();
        restartContext();
    }
    void relaunch() {
        freshProcess();
        launch();
    }
};

TEST_F(Launch, StepsRunInOrderWithTheirValues) {
    auto& app = kit::Application::shared();
    app.applicationIconBadgeNumber = 5;
    for (const char* key : AppDelegate::kBadgeKeys) kit::UserDefaults::standard().setString("3", key);
    json notification = {{"aps", {{"alert", "新视频上线了"}}}, {"extra", R"({"type":"video","data":"v1"})"}};

    EXPECT_TRUE(launch({{kit::UIApplicationLaunchOptionsRemoteNotificationKey, notification}}));

    // The outside services, in the order of the steps.
    auto names = Record::names();
    const char* order[] = {"map.start",
                           "map.locationService.start",
                           "push.registerUserNotificationSettings",
                           "analytics.setCrashReportEnabled",
                           "analytics.setLogEnabled",
                           "analytics.setEncryptEnabled",
                           "analytics.setAppVersion",
                           "analytics.start",
                           "analytics.updateOnlineConfig",
                           "wechat.registerApp",
                           "share.registerApp"};
    long previous = -1;
    for (const char* name : order) {
        long at = firstIndex(names, name);
        EXPECT_GT(at, previous) << name;
        previous = at;
    }
    EXPECT_EQ(Record::last("map", "start").args["key"], QvConfigPlist::text("mapAccessKey"));
    EXPECT_EQ(Record::last("push", "registerUserNotificationSettings").args["types"], 7);
    EXPECT_EQ(Record::last("analytics", "setCrashReportEnabled").args["value"], true);
    EXPECT_EQ(Record::last("analytics", "setLogEnabled").args["value"], false);
    EXPECT_EQ(Record::last("analytics", "setEncryptEnabled").args["value"], true);
    EXPECT_EQ(Record::last("analytics", "setAppVersion").args["appVersion"], kit::Bundle::main().shortVersion());
    EXPECT_EQ(Record::last("analytics", "start").args, json({{"appKey", QvConfigPlist::text("analyticsAppKey")},
                                                             {"reportPolicy", 6},
                                                             {"channelId", "App Store"}}));
    EXPECT_EQ(Record::last("wechat", "registerApp").args["appid"], QvConfigPlist::text("wechatAppId"));
    EXPECT_EQ(Record::last("share", "registerApp").args["activePlatforms"], json({1, 10, 997, 21, 998}));
    std::vector<int> configured;
    for (const auto& call : Record::calls("share", "configuration")) configured.push_back(call.args["platformType"]);
    EXPECT_EQ(configured, (std::vector<int>{1, 10, 997, 998}));  // "copy" needs no set-up
    EXPECT_EQ(kit::sdk::SocialShare::configuration(998)["appId"], QvConfigPlist::text("qqAppId"));
    EXPECT_EQ(kit::sdk::SocialShare::configuration(1)["redirectUri"], QvConfigPlist::text("weiboRedirectUri"));
    EXPECT_EQ(kit::sdk::SocialShare::configuration(1)["authType"], kit::sdk::ShareAuthTypeBoth);
    EXPECT_EQ(kit::sdk::SocialShare::configuration(997)["appId"], QvConfigPlist::text("wechatAppId"));
    EXPECT_TRUE(kit::sdk::SocialShareConnector::isConnected(998));
    EXPECT_TRUE(kit::sdk::SocialShareConnector::isConnected(997));
    EXPECT_TRUE(kit::sdk::SocialShareConnector::isConnected(1));
    // The token is asked for in the settings callback.
    EXPECT_GT(firstIndex(names, "push.registerForRemoteNotifications"), firstIndex(names, "share.registerApp"));

    // Window, status bar, keyboard component.
    ASSERT_TRUE(delegate->window);
    EXPECT_EQ(app.keyWindow(), delegate->window);
    EXPECT_FALSE(delegate->window->isHidden());
    EXPECT_FALSE(app.statusBarHidden);
    EXPECT_EQ(app.lastStatusBarAnimation, kit::StatusBarAnimation::Fade);
    auto& keyboard = kit::KeyboardManager::shared();
    EXPECT_TRUE(keyboard.enable);
    EXPECT_TRUE(keyboard.shouldResignOnTouchOutside);
    EXPECT_TRUE(keyboard.shouldToolbarUsesTextFieldTintColor);
    EXPECT_FALSE(keyboard.enableAutoToolbar);
    auto chat = std::make_shared<ChatListViewController>();
    EXPECT_FALSE(keyboard.isEnabledFor(chat.get()));
    EXPECT_TRUE(keyboard.isEnabledFor(std::make_shared<LoginWay_ViewController>().get()));

    // Badges.
    EXPECT_EQ(app.applicationIconBadgeNumber, 0);
    for (const char* key : AppDelegate::kBadgeKeys) EXPECT_FALSE(kit::UserDefaults::standard().objectForKey(key)) << key;

    // Signed out: the landing screen in a navigation controller; no signed-in root kept.
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(delegate->window->rootViewController());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginWay_ViewController>(nav->topViewController()));
    EXPECT_FALSE(delegate->rootVc.lock());

    // The launch notification's alert lies over the first screen (and under nothing).
    auto alerts = kit::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title, "温馨提示:");
    EXPECT_EQ(alerts[0]->message, "新视频上线了");
    EXPECT_EQ(delegate->extraStr, R"({"type":"video","data":"v1"})");
    EXPECT_EQ(alerts[0]->superview(), delegate->window);
    EXPECT_EQ(delegate->window->subviews().back(), alerts[0]);

    // The first launch of this build shows the guide.
    EXPECT_EQ(guidesOn(delegate->window).size(), 1u);

    // The configuration request goes out; the upgrade check waits 0.1 seconds.
    EXPECT_TRUE(waitForRequest("/config"));
    EXPECT_TRUE(server().requests("/version_control").empty());
    kit::RunLoop::main().advance(0.1);
    EXPECT_TRUE(waitForRequest("/version_control"));
}

TEST_F(Launch, SignedInLaunchMakesTheHomeAndRebuildsTheHeaders) {
    storeSignedInUser();
    ASSERT_TRUE(launch());
    auto root = home();
    ASSERT_TRUE(root);
    EXPECT_EQ(delegate->rootVc.lock(), root);
    EXPECT_EQ(QvCurrentUserInfo::getQvUserId().value_or(""), kUserId);
    EXPECT_EQ(QvHttpHeader::sharedInstance().fields().quvelaUserId, kUserId);
    ASSERT_TRUE(root->currentVc);
    EXPECT_TRUE(std::dynamic_pointer_cast<New_SquareViewController>(root->currentVc->topViewController()));
    ASSERT_EQ(root->tabbarButtonArray.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(root->tabbarButtonArray[i]->tag(), 100 + i);
    EXPECT_TRUE(root->tabbarButtonArray[0]->isSelected());
    EXPECT_TRUE(waitForRequest("/get_profile"));
}

TEST_F(Launch, RecentStoredLocationTakesNoFix) {
    QvLocationService::updateLocationData(30.25f, 120.16f, "杭州市");
    freshProcess();
    launch();
    kit::RunLoop::main().advance(3);
    EXPECT_EQ(Record::count("map", "locationService.start"), 0u);
    EXPECT_EQ(Record::count("map", "reverseGeoCode"), 0u);
    EXPECT_FALSE(delegate->locService);
    EXPECT_FALSE(delegate->geocodesearch);
    EXPECT_EQ(QvLocationService::getCity(), "杭州市");
}

TEST_F(Launch, FirstFixIsGeocodedOnceStoredOnSuccessAndReleased) {
    struct Case {
        int geocodeError;
        std::string city;
    };
    for (const Case& c : {Case{7, ""}, Case{0, "上海市"}}) {  // a failure first: nothing stored yet
        SCOPED_TRACE(c.geocodeError);
        kit::RunLoop::main().advance(200);  // an earlier fix is too old by now
        freshProcess();
        kit::sdk::locationScript().fix = kit::sdk::Coordinate{31.2304, 121.4737};
        kit::sdk::locationScript().geocodeError = c.geocodeError;
        launch();
        kit::RunLoop::main().advance(5);  // the first fix and several later ones would be due
        EXPECT_EQ(Record::count("map", "reverseGeoCode"), 1u);
        EXPECT_EQ(Record::count("map", "locationService.stop"), 1u);
        EXPECT_FALSE(delegate->locService);
        EXPECT_FALSE(delegate->geocodesearch);
        EXPECT_EQ(QvLocationService::getCity(), c.city);
        if (c.geocodeError == 0) {
            EXPECT_EQ(QvLocationService::stringWithLatitude(), "+31.2304");
            EXPECT_EQ(QvHttpHeader::sharedInstance().fields().latitude, "+31.2304");
            EXPECT_EQ(QvHttpHeader::sharedInstance().fields().longitude, "+121.4737");
        } else {
            EXPECT_FALSE(QvLocationService::isValidLocationData());
        }
    }
}

TEST_F(Launch, GuideShowsOncePerBuild) {
    launch();
    EXPECT_EQ(guidesOn(delegate->window).size(), 1u);
    EXPECT_EQ(kit::UserDefaults::suite("firstrun").stringForKey("uxy_ver_quvela_100_firstLaunch"), "100");

    relaunch();
    EXPECT_TRUE(guidesOn(delegate->window).empty());

    writeResources("101");  // an update to a new build
    relaunch();
    EXPECT_EQ(guidesOn(delegate->window).size(), 1u);
    relaunch();
    EXPECT_TRUE(guidesOn(delegate->window).empty());
}

TEST_F(Launch, GuideSwipesPageByPageAndTheLastPictureFadesItOut) {
    launch();
    auto guides = guidesOn(delegate->window);
    ASSERT_EQ(guides.size(), 1u);
    auto guide = guides[0];
    auto& scroll = *guide->scrollView;
    const double w = kit::Screen::width(), h = kit::Screen::height();
    EXPECT_TRUE(scroll.pagingEnabled);
    EXPECT_FALSE(scroll.bounces);
    EXPECT_EQ(scroll.contentSize().width, 3 * w);
    EXPECT_EQ(scroll.contentSize().height, h);

    auto tapAt = [&](kit::Point p) {
        delegate->window->touchBegan(1, p);
        delegate->window->touchEnded(1, p);
        settle();
    };
    auto swipe = [&](double fromX, double toX) {
        delegate->window->touchBegan(2, {fromX, h / 2});
        for (int i = 1; i <= 6; ++i) {
            kit::RunLoop::main().advance(0.1 / 6);  // a quick flick
            delegate->window->touchMoved(2, {fromX + (toX - fromX) * i / 6, h / 2});
        }
        delegate->window->touchEnded(2, {toX, h / 2});
        kit::RunLoop::main().advance(1.0);
    };

    EXPECT_EQ(kit::Application::shared().statusBarStyle, kit::StatusBarStyle::LightContent);  // over dark pictures
    tapAt({w / 2, h / 2});  // the first picture takes no tap
    EXPECT_EQ(guide->superview(), delegate->window);
    EXPECT_EQ(guide->alpha(), 1.0);

    swipe(w * 0.3, w * 0.1);  // a short swipe left still moves one full page
    EXPECT_EQ(scroll.contentOffset().x, w);
    swipe(w * 0.1, w * 0.9);  // and right again, not past the first page
    EXPECT_EQ(scroll.contentOffset().x, 0);
    swipe(w * 0.2, w * 0.9);
    EXPECT_EQ(scroll.contentOffset().x, 0);

    scroll.setContentOffset({2 * w, 0});
    tapAt({w / 2, h / 2});
    EXPECT_EQ(guide->superview(), delegate->window);  // fading
    EXPECT_EQ(guide->offset, w);
    kit::RunLoop::main().advance(GuideView::kFadeDuration);
    EXPECT_EQ(guide->superview(), nullptr);
    EXPECT_EQ(kit::Application::shared().statusBarStyle, kit::StatusBarStyle::Default);  // the root's wish again
}

// The core hands the upgrade offer over; the shell shows it as an alert and reports
// the tapped button.
TEST_F(Launch, UpgradeOfferIsAnAlertWhoseButtonsAnswer) {
    server().reply("GET", "/version_control",
                   CannedReply::json({{"state", 1},
                                      {"version_state", "1"},
                                      {"new_kernel_version", "9.9.9"},
                                      {"update_title", json::array()},
                                      {"client_download_url", "https://download.example/quvela"}}));
    ASSERT_TRUE(launch());
    kit::AlertView::dismissAll();  // the guide's and the launch's own
    kit::RunLoop::main().advance(0.1);
    std::shared_ptr<kit::AlertView> offer;
    ASSERT_TRUE(kit::test::runMainUntil([&] {
        for (auto& a : kit::AlertView::visibleAlerts())
            if (a->title == "升级提醒") offer = a;
        return offer != nullptr;
    }));
    EXPECT_EQ(offer->message, "新版本提醒");
    ASSERT_EQ(offer->numberOfButtons(), 3);
    EXPECT_EQ(offer->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(offer->buttonTitleAtIndex(1), "升级");
    EXPECT_EQ(offer->buttonTitleAtIndex(2), "忽略");
    offer->clickButton(1);
    auto opened = kit::Application::shared().openedURLs();
    EXPECT_NE(std::find(opened.begin(), opened.end(), "https://download.example/quvela"), opened.end());
    EXPECT_FALSE(QVPupgradeService::current()->showOptionalUpgradeAlert_);
}

// Folders of the user's data put on another disk behind a link (the store, the
// preferences) are links the application does not go through: each is replaced by an
// empty folder, and the user is told in the window, not only on standard error: what was
// found, where it led, and that what it leads to is left as it is. A folder first used
// later in the run is told then, in the one alert with those it still shows; each link
// once a run; links of the caches only in the log.
TEST_F(Launch, ALinkWhereTheUsersDataStoodIsToldInTheWindowOnceARun) {
    namespace fs = std::filesystem;
    kit::test::UserFolder store, preferences, music, caches;
    const fs::path library = home_ / "Library";
    storeSignedInUser();
    kit::host::disconnectApplication();
    delegate.reset();
    restartContext([&] {
        for (const auto& [name, user] : {std::pair{"quveladb", &store}, std::pair{"Preferences", &preferences}}) {
            fs::remove_all(library / name);
            fs::create_symlink(user->path(), library / name);
        }
    });
    std::vector<std::string> lines;
    auto before = kit::log::setSink([&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(launch());
    QvDBMessageService::sharedInstance()->getNewMessageList(kUserId, 0);  // the store in use
    settle();
    // What the alerts about links say; one at a time tells all found while it shows.
    const auto told = [] {
        std::string all;
        size_t alerts = 0;
        for (auto& alert : kit::AlertView::visibleAlerts()) {
            if (alert->message.find("指向别处的链接") == std::string::npos) continue;
            all += alert->message + "\n";
            ++alerts;
        }
        EXPECT_EQ(alerts, 1u) << all;
        return all;
    };
    const auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    std::string shown = told();
    EXPECT_EQ(count(shown, "Library/quveladb（指向 " + store.path().string() + "）"), 1u) << shown;
    EXPECT_EQ(count(shown, "Library/Preferences（指向 " + preferences.path().string() + "）"), 1u) << shown;
    EXPECT_NE(shown.find("链接指向的内容保持原样，未被改动。"), std::string::npos) << shown;
    for (const char* name : {"quveladb", "Preferences"}) {
        const std::string said = "removed the symbolic link " + (library / name).string();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(said) == 0; }), 1)
            << said;
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(library / name)));
    }

    // Later in the run: the music folder first used, told then; a link of the caches is
    // only logged; the same folder again is not told twice.
    fs::remove_all(library / "quvelamusic");
    fs::create_symlink(music.path(), library / "quvelamusic");
    fs::remove_all(library / "Caches");
    fs::create_symlink(caches.path(), library / "Caches");
    QvUtil::musicFolderPath();
    kit::files::cachesPath();
    settle();
    shown = told();
    EXPECT_EQ(count(shown, "Library/quvelamusic（指向 " + music.path().string() + "）"), 1u) << shown;
    EXPECT_EQ(count(shown, "Library/quveladb（指向 " + store.path().string() + "）"), 1u) << "the alert still shown gave way";
    EXPECT_EQ(count(shown, "Library/Caches"), 0u) << shown;
    fs::remove_all(library / "quvelamusic");
    fs::create_symlink(music.path(), library / "quvelamusic");
    QvUtil::musicFolderPath();
    settle();
    EXPECT_EQ(told(), shown) << "once a run";
    kit::log::setSink(std::move(before));
    for (const auto* user : {&store, &preferences, &music, &caches}) EXPECT_EQ(user->contents(), user->made);
}

// A link left at the store's log (a backup restored with links) is removed as a link when
// the store opens, and the window tells it in the one alert with the folders' links: the
// file, where it led, that it was removed and the store goes on, and that what it led to
// is left as it is.
TEST_F(Launch, ALinkAtTheStoresLogIsToldWithTheFoldersLinks) {
    namespace fs = std::filesystem;
    kit::test::UserFolder log, preferences;
    const fs::path library = home_ / "Library", wal = library / "quveladb/quvela.db-wal";
    storeSignedInUser();
    QvDBMessageService::sharedInstance()->getNewMessageList(kUserId, 0);  // the store made
    kit::host::disconnectApplication();
    delegate.reset();
    restartContext([&] {
        ASSERT_FALSE(fs::exists(fs::symlink_status(wal)));
        fs::create_symlink(log.path() / "notes.txt", wal);
        fs::remove_all(library / "Preferences");
        fs::create_symlink(preferences.path(), library / "Preferences");
    });
    ASSERT_TRUE(launch());
    QvDBMessageService::sharedInstance()->getNewMessageList(kUserId, 0);  // the store in use
    settle();
    std::vector<std::string> shown;
    for (auto& alert : kit::AlertView::visibleAlerts())
        if (alert->message.find("指向别处的链接") != std::string::npos) shown.push_back(alert->message);
    ASSERT_EQ(shown.size(), 1u);
    const std::string& message = shown[0];
    EXPECT_NE(message.find("Library/Preferences（指向 " + preferences.path().string() + "）"), std::string::npos)
        << message;
    EXPECT_NE(message.find("在本地数据库的文件夹中发现以下文件是指向别处的链接：\nLibrary/quveladb/quvela.db-wal（指向 " +
                           (log.path() / "notes.txt").string() + "）"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("已移除这些链接，本地数据库照常使用"), std::string::npos) << message;
    EXPECT_FALSE(fs::is_symlink(wal));
    EXPECT_EQ(log.contents(), log.made);
    EXPECT_EQ(preferences.contents(), preferences.made);
}

}  // namespace
}  // namespace shelltest
