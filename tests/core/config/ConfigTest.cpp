/*
 * Checks how the configuration takes its values from Config.plist, from the server's reply and
 * from the stored copy, and when the upgrade check makes an offer. Each test writes its own
 * Config.plist into a folder that QUVELA_RESOURCES points to and sets the fixture server's canned
 * reply before the request starts. It then turns the main loop until the reply has been dealt with
 * and reads the values back. restartContext() plays the end of one process and the start of the
 * next, so what is read after it shows what was stored. The upgrade tests build on the same
 * fixture and record offers, opened addresses and exit codes instead of acting on them.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/config/GetConfigReq.h"
#include "core/config/QVPupgradeService.h"
#include "core/config/QvConfigService.h"
#include "core/config/VersionControl.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/core/request/RequestFixture.h"

namespace reqtest {
namespace {

using kit::test::CannedReply;

// Runs the configuration against a "Config.plist" of the test's own.
class ConfigTest : public RequestFixture {
protected:
    // The base fixture goes first, because home_ and the server's address are used here. The
    // shipped path is taken before QUVELA_RESOURCES is set, so it names the application's own
    // folder and not the test's. Config.plist is written before the variable points to the folder,
    // so a reader finds it complete.
    void SetUp() override {
        RequestFixture::SetUp();
        shippedResources_ = kit::Bundle::main().resourcePath();
        resources_ = home_ / "resources";
        std::filesystem::create_directories(resources_);
        std::filesystem::copy_file(kit::Bundle::main().resourcePath() + "/Info.plist", resources_ / "Info.plist");
        writePlist({});
        ::setenv("QUVELA_RESOURCES", resources_.c_str(), 1);
    }
    // The variable belongs to the whole process. Left set, it would make the next test's SetUp
    // take this test's folder for the shipped resources.
    void TearDown() override {
        ::unsetenv("QUVELA_RESOURCES");
        RequestFixture::TearDown();
    }
    // Config.plist with the fixture server as every role and `extra` entries (XML).
    void writePlist(const std::string& extra) {
        // `extra` goes into the dictionary as it stands, so it must be well-formed pairs of key
        // and value with XML characters already escaped.
        std::string base = server.baseUrl();
        std::string roles;
        for (const char* k : {"defaultConfigServer", "defaultHttpServer", "defaultHttpUploadServer", "defaultPayServer",
                              "defaultPmServer", "defaultHttpFlipServer", "defaultShareServer"}) {
            roles += std::string("<key>") + k + "</key><string>" + base + "</string>";
        }
        // Opening the stream empties the file, so each call replaces the whole of Config.plist.
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete when the method returns.
        std::ofstream(resources_ / "Config.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" << roles
            << "<key>channel</key><string>test</string><key>requestSignSecret</key><string>s</string>"
            << "<key>appStoreUrl</key><string>https://store.example/app</string>" << extra << "</dict></plist>";
    }
    // Returns with the request started but its reply not yet dealt with. Until the caller turns
    // the main loop, the getters give what the start itself loaded.
    std::shared_ptr<QvConfigService> startConfig() {
        auto config = QvConfigService::sharedInstance();
        config->loadConfigData();
        return config;
    }
    std::filesystem::path resources_;
    std::filesystem::path shippedResources_;  // the application's own resources
};

// Passes every outcome on to the configuration and counts them.
class Outcomes : public RequestDelegate {
public:
    explicit Outcomes(std::shared_ptr<QvConfigService> config) : config_(std::move(config)) {}
    void onReceiveResponse(const json& data, const std::string& type) override {
        ++count;
        config_->onReceiveResponse(data, type);
    }
    void onReceiveException(const RequestError& error, const std::string& type) override {
        ++count;
        config_->onReceiveException(error, type);
    }
    // Replies and failures share one count, so a wait on it ends either way, and a test need not
    // know which of the two a refused reply becomes.
    int count = 0;

private:
    std::shared_ptr<QvConfigService> config_;
};

// The shipped Config.plist holds every default of the configuration, every server role
// at the stand-in server's address; a first start whose configuration request fails
// runs on them.
TEST_F(ConfigTest, FirstStartOnTheShippedDefaultsKeepsThemWhenTheRequestFails) {
    // Reads the application's own file through shippedResources_, not the small one that SetUp
    // wrote for the test.
    auto shipped = kit::plist::readFile((shippedResources_ / "Config.plist").string());
    ASSERT_TRUE(shipped);
    // Real accepts a whole number too, so a rate written as an integer passes, while Integer
    // refuses a fraction. Text must also not be empty.
    enum class Kind { Text, Integer, Real, Flag };
    // Keys are looked up exactly as spelled here, so renaming one in Config.plist needs the same
    // change in this table.
    const std::vector<std::pair<const char*, Kind>> keys = {
        {"defaultConfigServer", Kind::Text}, {"website", Kind::Text}, {"defaultHttpServer", Kind::Text},
        {"defaultShareServer", Kind::Text}, {"defaultHttpUploadServer", Kind::Text},
        {"defaultTcpUploadServer", Kind::Text}, {"defaultApnsServer", Kind::Text}, {"defaultPmServer", Kind::Text},
        {"defaultPayServer", Kind::Text}, {"defaultHttpFlipServer", Kind::Text}, {"upload_channel", Kind::Text},
        {"channel", Kind::Text}, {"show_rank", Kind::Flag}, {"hexColor", Kind::Integer},
        {"uploadQiniu", Kind::Flag}, {"videoDefinition", Kind::Integer}, {"videoFrame", Kind::Integer},
        {"sign_needFansNum", Kind::Integer}, {"sign_needFocusNum", Kind::Integer},
        {"nsign_eedUploadVideoNum", Kind::Integer}, {"sign_minRechargeGoldBeanNum", Kind::Integer},
        {"sign_iosRechargeRate", Kind::Real}, {"alipay", Kind::Flag}, {"weixinpay", Kind::Flag},
        {"review_new_video", Kind::Flag}, {"isFilter", Kind::Flag}, {"setting_highvideo", Kind::Flag},
        {"setting_mirrorvideo", Kind::Flag}, {"setting_autoplay", Kind::Flag}, {"setting_renewmessage", Kind::Flag},
        {"share_sina", Kind::Text}, {"share_qq", Kind::Text}, {"share_qqzone", Kind::Text}, {"share_wx", Kind::Text},
        {"share_wxtimeline", Kind::Text}, {"appStoreUrl", Kind::Text}};
    for (const auto& [key, kind] : keys) {
        SCOPED_TRACE(key);
        const json* value = kit::member(*shipped, key);
        // Must stop the test, not just note the failure, since the switch below dereferences the
        // value. The trace above names the missing key.
        ASSERT_TRUE(value);
        switch (kind) {
            case Kind::Text: EXPECT_TRUE(value->is_string() && !value->get<std::string>().empty()); break;
            case Kind::Integer: EXPECT_TRUE(value->is_number_integer()); break;
            case Kind::Real: EXPECT_TRUE(value->is_number()); break;
            case Kind::Flag: EXPECT_TRUE(value->is_boolean()); break;
        }
    }
    const std::string standIn = kit::jsonText(*shipped, "defaultConfigServer");
    EXPECT_EQ(standIn, "http://127.0.0.1:18080");
    // The web site's pages (about, sign-up, help) are served there too.
    EXPECT_EQ(kit::jsonText(*shipped, "website"), standIn);

    struct Case {
        const char* name;
        CannedReply reply;
    };
    // Three ways to fail: the connection drops, the server answers 500, or a well-formed reply
    // carries state 0. The last one also offers an http_server, which must not be taken: the role
    // loop below still expects the shipped address.
    const std::vector<Case> failures = {{"no reply", CannedReply::dropped()},
                                        {"server error", CannedReply::text("down", "text/plain", 500)},
                                        {"refused", CannedReply::json({{"state", 0}, {"http_server", "http://x.example"}})}};
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        // The shipped file with only the configuration server moved to the fixture server.
        json file = *shipped;
        // Moving just this one role keeps the two addresses apart: the request reaches the fixture
        // server, while the other roles can be told from it by still holding the shipped address.
        file["defaultConfigServer"] = server.baseUrl();
        kit::files::writeFileAtomic((resources_ / "Config.plist").string(), kit::plist::write(file));
        // Comes after the file is written, because the new start reads it. It also separates the
        // cases, so each one begins without the configuration object of the one before.
        restartContext();  // a first start of a new process on it
        server.reply("GET", "/config", c.reply);

        auto config = startConfig();
        auto outcomes = std::make_shared<Outcomes>(config);
        // Outcomes takes the delegate's place and hands each outcome on to the configuration, so
        // the configuration's own handling still runs.
        config->getConfigReq->delegate = outcomes;  // the reply is still on its way
        ASSERT_TRUE(kit::test::runMainUntil([&] { return outcomes->count == 1; }));

        auto roles = ServerRoles::current();
        EXPECT_EQ(roles->configServer, server.baseUrl());
        // Pointers let one loop compare all eight remaining roles without copying them. The
        // configuration server is left out because it was moved above.
        for (const std::string* role : {&roles->httpServer, &roles->shareServer, &roles->httpUploadServer,
                                        &roles->tcpUploadServer, &roles->apnsServer, &roles->pmServer,
                                        &roles->payServer, &roles->flipServer}) {
            EXPECT_EQ(*role, standIn);
        }
        EXPECT_EQ(QvConfigService::channel(), kit::jsonText(*shipped, "channel"));
        EXPECT_EQ(QvConfigService::showRank(), kit::jsonBool(*shipped, "show_rank"));
        EXPECT_EQ(QvConfigService::getNeedFansNum(), kit::jsonInt(*shipped, "sign_needFansNum"));
        // Share type 22 picks the text under share_wx; a later test uses 23 for the timeline text.
        EXPECT_EQ(QvConfigService::getShareTextByShareType(22), kit::jsonText(*shipped, "share_wx"));
        EXPECT_EQ(QvConfigService::isSettingAutoPlay(), kit::jsonBool(*shipped, "setting_autoplay"));
        // A failed request must leave no stored server address behind.
        EXPECT_FALSE(kit::UserDefaults::standard().objectForKey("quvelapro_httpserver"));  // nothing stored
    }
}

TEST_F(ConfigTest, FirstStartRunsOnConfigPlistAndAsksTheServer) {
    writePlist(
        "<key>show_rank</key><true/><key>alipay</key><true/><key>sign_needFansNum</key><integer>50</integer>"
        "<key>sign_iosRechargeRate</key><real>0.7</real><key>share_wx</key><string>分享到微信</string>"
        "<key>setting_autoplay</key><true/>");
    server.reply("GET", "/config", CannedReply::json({{"state", 0}}));
    auto config = startConfig();
    // The main loop has not turned since the start, so these values can come from Config.plist
    // alone, whatever the server answers.
    EXPECT_EQ(QvConfigService::httpServer(), server.baseUrl());
    EXPECT_TRUE(QvConfigService::showRank());
    EXPECT_TRUE(QvConfigService::supportAliPay());
    EXPECT_EQ(QvConfigService::getNeedFansNum(), 50);
    EXPECT_DOUBLE_EQ(QvConfigService::getiosRechargeRate(), 0.7);
    EXPECT_EQ(QvConfigService::getShareTextByShareType(22), "分享到微信");
    EXPECT_TRUE(QvConfigService::isSettingAutoPlay());
    // Waits for the request to arrive and stops the test if it does not, since lastRequest() needs
    // one to look at.
    ASSERT_TRUE(kit::test::runMainUntil([&] { return server.requestCount() >= 1; }));
    auto r = server.lastRequest();
    EXPECT_EQ(r.path, "/config");
    EXPECT_EQ(r.param("uid"), "");  // no parameter beyond what every call carries
    EXPECT_FALSE(kit::UserDefaults::standard().objectForKey("quvelapro_httpserver"));  // nothing stored yet
}

TEST_F(ConfigTest, ReplyIsMappedStoredAndUsedAtTheNextStart) {
    std::string base = server.baseUrl();
    // The values come in mixed types on purpose: a flag as the text "0", a number as the text
    // "12", and switches as "1", 0 and 2. The reply's keys also differ from those of Config.plist,
    // for example needFansNum for sign_needFansNum.
    json reply = {{"state", 1},
                  {"http_server", base + "/h"},
                  {"pay_server", "ftp://evil.example"},  // not a web address: ignored
                  {"share_server", ""},
                  {"show_rank", "0"},
                  {"iosRechargeRate", 0.85},
                  {"needFansNum", 0},
                  {"needFocusNum", "12"},
                  {"switch", {{"alipay", "1"}, {"weixinpay", 0}, {"isfilter", 2}}},
                  {"shareWxtimeline", "朋友圈"}};
    // Both values are the opposite of, or differ from, what the reply brings, so a getter that
    // ignored the reply would show.
    writePlist("<key>show_rank</key><true/><key>sign_needFansNum</key><integer>50</integer>");
    // Stands for a threshold stored by an earlier run. The reply's 0 counts for the present run,
    // where the getter gives 0, but the next start reads 50 again.
    kit::UserDefaults::standard().setInteger(50, "qv_sign_needfansnum");
    server.reply("GET", "/config", CannedReply::json(reply));
    int notified = 0;
    // The notification tells that the reply has been taken over. Waiting for the request alone
    // would be too early to read the mapped values. The name must match the posted one letter for
    // letter, odd spelling included.
    auto token = kit::NotificationCenter::defaultCenter().addObserverForName(
        "QVPUpdateConfigNotificaton", nullptr, [&](const kit::Notification&) { ++notified; });
    startConfig();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return notified == 1; }));
    EXPECT_EQ(QvConfigService::httpServer(), base + "/h");
    // The ftp address and the empty share_server both leave the role as Config.plist set it, which
    // is the bare base address without "/h".
    EXPECT_EQ(QvConfigService::payServer(), base);
    EXPECT_EQ(QvConfigService::shareServer(), base);
    EXPECT_FALSE(QvConfigService::showRank());  // "0" turns it off
    EXPECT_EQ(QvConfigService::getNeedFansNum(), 0);
    EXPECT_TRUE(QvConfigService::supportAliPay());
    EXPECT_FALSE(QvConfigService::supportWeixinPay());
    // A switch of 2 counts as on, so the test is for a value other than 0 and not for exactly 1.
    EXPECT_TRUE(QvConfigService::isNeedFilter());
    EXPECT_FALSE(QvConfigService::showReviewNewVideo());
    EXPECT_EQ(QvConfigService::getShareTextByShareType(23), "朋友圈");

    // Next start: the stored copy, not Config.plist.
    restartContext();
    // The main loop is not turned again in this test, so the values below are what loadConfig()
    // read at the start, not the effect of a new reply.
    server.reply("GET", "/config", CannedReply::json({{"state", 0}}));
    QvConfigService::sharedInstance()->loadConfig();
    EXPECT_EQ(QvConfigService::httpServer(), base + "/h");
    EXPECT_DOUBLE_EQ(QvConfigService::getiosRechargeRate(), 0.85);
    // Config.plist still says true here, so false can only have come from the stored copy.
    EXPECT_FALSE(QvConfigService::showRank());
    EXPECT_EQ(QvConfigService::getNeedFansNum(), 50);  // a 0 is not stored; the old threshold stays
    EXPECT_EQ(QvConfigService::getNeedFocusNum(), 12);
}

TEST_F(ConfigTest, ReplyWithoutSwitchTurnsTheSwitchesOff) {
    // All four switches start on, so that turning them off can be seen.
    writePlist("<key>alipay</key><true/><key>weixinpay</key><true/><key>isFilter</key><true/>"
               "<key>review_new_video</key><true/>");
    server.reply("GET", "/config", CannedReply::json({{"state", 1}}));
    int notified = 0;
    auto token = kit::NotificationCenter::defaultCenter().addObserverForName(
        "QVPUpdateConfigNotificaton", nullptr, [&](const kit::Notification&) { ++notified; });
    startConfig();
    // Read before the reply is dealt with: Config.plist's value still holds. Once the reply is in,
    // a missing switch object means off for all four, not "keep what was there".
    EXPECT_TRUE(QvConfigService::supportAliPay());
    ASSERT_TRUE(kit::test::runMainUntil([&] { return notified == 1; }));
    EXPECT_FALSE(QvConfigService::supportAliPay());
    EXPECT_FALSE(QvConfigService::supportWeixinPay());
    EXPECT_FALSE(QvConfigService::isNeedFilter());
    EXPECT_FALSE(QvConfigService::showReviewNewVideo());
}

TEST_F(ConfigTest, SettingsSurviveARestartOnceAReplyWasStored) {
    writePlist("<key>website</key><string>http://127.0.0.1:18080</string>");
    server.reply("GET", "/config", CannedReply::json({{"state", 1}}));
    int notified = 0;
    auto token = kit::NotificationCenter::defaultCenter().addObserverForName(
        "QVPUpdateConfigNotificaton", nullptr, [&](const kit::Notification&) { ++notified; });
    startConfig();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return notified == 1; }));
    // The order is the point of the test: a reply is stored first, then the setting is changed,
    // then the process restarts.
    QvConfigService::updateSettingHighVideo(true);
    // Writes the defaults out before the restart, so the next start finds the changed setting.
    kit::UserDefaults::standard().synchronize();
    restartContext();
    startConfig();
    // The setting is absent from this test's Config.plist, so true must come from what was stored.
    EXPECT_TRUE(QvConfigService::isSettingHightVideo());
    // The web site (about and sign-up pages) is Config.plist's at every start.
    EXPECT_EQ(QvConfigService::values()->website, "http://127.0.0.1:18080");
}

// ---- Upgrade check

class UpgradeTest : public ConfigTest {
protected:
    // An offer as the shell got it, with the answer it reports.
    struct Shown {
        UpgradeOffer offer;
        QVPupgradeService::Answer answer;
    };

    // The hooks come after ConfigTest::SetUp because upgradeContext() loads the configuration,
    // which needs the Config.plist written there.
    void SetUp() override {
        ConfigTest::SetUp();
        upgradeContext();
    }
    // A new context makes a new check.
    void setUpContext() override {
        // The base context is set up first, then the hooks and the server role are set again, so
        // check() can be used straight after restartContext().
        ConfigTest::setUpContext();
        upgradeContext();
    }
    // Replaces the three ways the check reaches the outside with recorders. With exitProcess
    // recorded, a forced upgrade lets the test go on and look at the exit code.
    void upgradeContext() {
        QVPupgradeService::presentOffer = [this](const UpgradeOffer& offer, QVPupgradeService::Answer answer) {
            shown.push_back({offer, std::move(answer)});
        };
        QVPupgradeService::openURL = [this](const std::string& url) { opened.push_back(url); };
        QVPupgradeService::exitProcess = [this](int code) { exits.push_back(code); };
        QvConfigService::sharedInstance()->loadConfig();
        // Set after loadConfig(), so that the fixture server is the one asked whatever role the
        // loading put in place.
        ServerRoles::update([&](ServerRoles& r) { r.configServer = server.baseUrl(); });
    }
    // The offer that a check with this reply shows, if any: looked at once everything the
    // check started has come back (its call answered by the server or by the stored reply,
    // and what the answer handed on run), however long the machine takes.
    const Shown* check(const json& reply) {
        // Counting first keeps an earlier offer from being taken for this check's. The result
        // points into `shown`, so a later offer may move it: use it before the next check.
        const size_t before = shown.size();
        server.reply("GET", "/version_control", CannedReply::json(reply));
        QVPupgradeService::startCheck();
        EXPECT_TRUE(kit::test::runMainUntilQuiescent()) << "the check did not come back";
        return shown.size() > before ? &shown.back() : nullptr;
    }
    // A state of "1" makes the offer optional and "2" makes it forced. The version matters to the
    // optional offer, which is dropped when it equals the running one.
    json reply(const std::string& state, const std::string& version) {
        return {{"state", 1},
                {"version_state", state},
                {"new_kernel_version", version},
                {"client_download_url", "https://download.example/quvela"}};
    }
    std::vector<Shown> shown;
    std::vector<std::string> opened;
    std::vector<int> exits;
};

TEST_F(UpgradeTest, OptionalUpgradeOnlyForAnotherVersion) {
    EXPECT_EQ(check(reply("1", kit::Bundle::main().shortVersion())), nullptr);
    // The version reply is cache-first for 30 minutes: a new check within that time
    // answers from the stored reply.
    restartContext();  // a new check
    // The server now has 9.9.9 ready, but the first reply, with the running version, is still
    // stored and answers instead, so there is no offer.
    EXPECT_EQ(check(reply("1", "9.9.9")), nullptr);
    restartContext();  // a new check
    // 30 minutes are 1800 seconds; one more puts the clock just past the stored reply's time.
    advance(1801);
    auto alert = check(reply("1", "9.9.9"));
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->offer.forced);
    EXPECT_EQ(alert->offer.title, "升级提醒");
    EXPECT_EQ(alert->offer.message, "新版本提醒");
    EXPECT_EQ(alert->offer.buttons, (std::vector<std::string>{"取消", "升级", "忽略"}));
    // Answers are indexes into the buttons: 1 is "升级", which opens the download address. An
    // optional offer never ends the process here, and answering it clears its flag.
    alert->answer(1);
    EXPECT_EQ(opened, std::vector<std::string>{"https://download.example/quvela"});
    EXPECT_TRUE(exits.empty());
    EXPECT_FALSE(QVPupgradeService::current()->showOptionalUpgradeAlert_);
}

TEST_F(UpgradeTest, ForcedUpgradeEndsTheProcessWhicheverButton) {
    json r = reply("2", kit::Bundle::main().shortVersion());  // same version: still forced
    // An empty title and an empty message are treated differently: the title falls back to the
    // default text, while the message stays empty.
    r["update_title"] = "";
    r["update_msg"] = "";
    auto alert = check(r);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->offer.forced);
    EXPECT_EQ(alert->offer.title, "版本过低");
    EXPECT_EQ(alert->offer.message, "");
    EXPECT_EQ(alert->offer.buttons, (std::vector<std::string>{"关闭", "升级"}));
    alert->answer(0);  // "关闭"
    EXPECT_TRUE(opened.empty());
    // The 0 is the exit code, not the button. Closing the forced offer ends the process without
    // opening the address.
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(UpgradeTest, NoAlertWithoutAddressOrForOtherStates) {
    for (json r : {json{{"state", 1}, {"version_state", "2"}, {"new_kernel_version", "2.0"}},
                   json{{"state", 1}, {"version_state", 3}, {"new_kernel_version", "2.0"},
                        {"client_download_url", "https://x"}},
                   json{{"state", 0}, {"version_state", "2"}, {"new_kernel_version", "2.0"},
                        {"client_download_url", "https://x"}}}) {
        restartContext();  // a new check
        EXPECT_EQ(check(r), nullptr) << r.dump();
    }
}

TEST_F(UpgradeTest, ASecondReplyWhileAnAlertIsUpShowsNoSecondAlert) {
    auto alert = check(reply("1", "9.9.9"));
    ASSERT_NE(alert, nullptr);
    auto service = QVPupgradeService::current();
    // Hands the second reply straight to the service, past the request and the stored reply. The
    // first offer has not been answered, so even a forced one must not be put on top of it.
    service->dealWithServerData(reply("2", "9.9.9"), "version_control");
    // Lets anything the reply handed to the main loop run first; otherwise a late second offer
    // would be missed by the count.
    drain();
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(UpgradeTest, TextsOfAnotherTypeCountAsAbsent) {
    json r = reply("1", "9.9.9");
    // Arrays and objects give way to the default texts, even when they hold a usable string
    // inside. Only the number is turned into text, so the third button reads "3".
    r["update_title"] = json::array();
    r["update_msg"] = json::object();
    r["update_cancel"] = json::array({"关"});
    r["update_upgrade"] = json::object({{"t", "升"}});
    r["update_ignore"] = 3;  // a number is written as text
    auto alert = check(r);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->offer.title, "升级提醒");
    EXPECT_EQ(alert->offer.message, "新版本提醒");
    EXPECT_EQ(alert->offer.buttons, (std::vector<std::string>{"取消", "升级", "3"}));

    // A download address or a version of another type is no offer at all.
    for (const char* key : {"client_download_url", "new_kernel_version", "version_state"}) {
        SCOPED_TRACE(key);
        restartContext();  // a new check
        json bad = reply("2", "9.9.9");
        // Wraps a string in an array, so the type alone is wrong. The rest of the reply would be a
        // forced offer.
        bad[key] = json::array({"https://download.example/quvela"});
        // Without this the first round would be answered by the good reply stored above, and an
        // offer would appear.
        advance(1801);  // past the stored version reply
        EXPECT_EQ(check(bad), nullptr);
    }
}

TEST_F(UpgradeTest, WithoutAPresenterNothingIsOnScreen) {
    // Cleared after SetUp, which installs the recorder; a restart would install it again.
    QVPupgradeService::presentOffer = nullptr;
    EXPECT_EQ(check(reply("2", "9.9.9")), nullptr);
    auto service = QVPupgradeService::current();
    ASSERT_TRUE(service);
    // With no recorder, check() could not report an offer anyway, so this flag is the real test:
    // it must not claim an alert that nobody showed, as a raised flag stands for one on screen.
    EXPECT_FALSE(service->showForceUpgradeAlert_);
}

}  // namespace
}  // namespace reqtest
