#include "platform/sdk/Push.h"

#include <regex>

#include "platform/foundation/Files.h"
#include "tests/support/Await.h"
#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

// Keeps the arguments of each callback in order of arrival, so a test can check both count and
// sequence. There is no lock: the vectors are filled while the test itself runs the main loop.
class AppSide : public PushReceiver {
public:
    void didRegisterUserNotificationSettings(int t) override { types.push_back(t); }
    void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) override { tokens.push_back(token); }
    void didFailToRegisterForRemoteNotificationsWithError(const Error& e) override { errors.push_back(e.description); }
    void didReceiveRemoteNotification(const nlohmann::json& userInfo) override { received.push_back(userInfo); }
    std::vector<int> types;
    std::vector<std::string> tokens, errors;
    std::vector<nlohmann::json> received;
};

// The value of "extra" is a string that holds JSON, not a nested object, and has to arrive as that
// same string. The alert is outside ASCII, so the file and command-line tests also cover UTF-8
// through dump and parse.
const nlohmann::json kNotification = {{"aps", {{"alert", "有人关注了你"}, {"badge", 1}}},
                                      {"extra", R"({"type":"video","data":"12345"})"}};

class PushTest : public SdkTestEnv {
protected:
    void SetUp() override {
        SdkTestEnv::SetUp();
        Push::setReceiver(app);
    }
    std::shared_ptr<AppSide> app = std::make_shared<AppSide>();
};

TEST_F(PushTest, RegistrationGivesA32ByteTokenThatStaysWithTheDataRoot) {
    Push::registerUserNotificationSettings(UserNotificationTypeBadge | UserNotificationTypeSound | UserNotificationTypeAlert);
    drain();
    // The three flags combine to 7: badge is 1, and sound and alert make up the other 6.
    EXPECT_EQ(app->types, std::vector<int>{7});
    EXPECT_EQ(Push::currentUserNotificationSettings(), 7);
    Push::registerForRemoteNotifications();
    // The token must not arrive inside the registering call; it is due only once the main loop
    // runs.
    EXPECT_TRUE(app->tokens.empty());
    drain();
    ASSERT_EQ(app->tokens.size(), 1u);
    EXPECT_EQ(app->tokens[0].size(), 32u);
    EXPECT_TRUE(Push::isRegisteredForRemoteNotifications());
    // The data root is left alone here, so an equal token afterwards shows that it depends on the
    // root and not on state in memory.
    resetStandIns();  // restart
    Push::setReceiver(app);
    Push::registerForRemoteNotifications();
    drain();
    ASSERT_EQ(app->tokens.size(), 2u);
    EXPECT_EQ(app->tokens[1], app->tokens[0]);
}

TEST_F(PushTest, TokenDescriptionIsTheGroupedHexForm) {
    std::string token;
    // Bytes run 0, 8, 16 up to 248, which is 00, 08, 10 up to f8 in hex. From i = 16 the value is
    // 128 or more and may be negative as a char, so the formatter has to treat bytes as unsigned
    // to keep two digits each.
    for (int i = 0; i < 32; ++i) token += char(i * 8);
    std::string text = Push::tokenDescription(token);
    // 19 characters are the bracket and two groups of eight digits, each with its space.
    EXPECT_EQ(text.substr(0, 19), "<00081018 20283038 ");
    EXPECT_TRUE(std::regex_match(text, std::regex("<([0-9a-f]{8} ){7}[0-9a-f]{8}>"))) << text;
}

TEST_F(PushTest, ScriptedRefusalAndPartialPermission) {
    pushScript().registrationSucceeds = false;
    // Asking for 7 with only the badge granted reports 1. The permission callback still comes
    // although the token registration is refused, since the two are scripted separately.
    pushScript().grantedTypes = UserNotificationTypeBadge;
    Push::registerUserNotificationSettings(7);
    Push::registerForRemoteNotifications();
    drain();
    EXPECT_EQ(app->types, std::vector<int>{1});
    EXPECT_TRUE(app->tokens.empty());
    EXPECT_EQ(app->errors.size(), 1u);
    EXPECT_FALSE(Push::isRegisteredForRemoteNotifications());
}

TEST_F(PushTest, NotificationAsLaunchOptionFromTheCommandLine) {
    std::string file = kit::files::dataRoot() + "/push.json";
    kit::files::writeFileAtomic(file, kNotification.dump());
    std::string deepFile = kit::files::dataRoot() + "/deep.json";
    kit::files::writeFileAtomic(deepFile, "{\"extra\":" + std::string(5000, '{') + std::string(5000, '}') + "}");
    // ok is the expected return value, launch says whether a notification is kept for the start,
    // and rest is the argument list left afterwards.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool launch;
        std::vector<std::string> rest;
    };
    // An option is removed together with its value even when the value is unusable or absent,
    // while other arguments stay in place. Having no push option at all counts as success without
    // a notification.
    for (const Case& c : {Case{{"quvela", "--push", kNotification.dump(), "--headless"}, true, true, {"quvela", "--headless"}},
                          Case{{"quvela", "--push-file", file}, true, true, {"quvela"}},
                          Case{{"quvela", "--push", "not json"}, false, false, {"quvela"}},
                          Case{{"quvela", "--push", "{\"aps\":" + std::string(5000, '[') + std::string(5000, ']') + "}"},
                               false, false, {"quvela"}},
                          Case{{"quvela", "--push-file", deepFile}, false, false, {"quvela"}},
                          Case{{"quvela", "--push"}, false, false, {"quvela"}},
                          Case{{"quvela"}, true, false, {"quvela"}}}) {
        // Clears the launch notification of the previous case, which would otherwise hide a failed
        // parse.
        resetStandIns();
        // The call edits the list in place, so it works on a copy of the constant case.
        auto args = c.args;
        EXPECT_EQ(Push::takeLaunchArguments(args), c.ok) << c.args.back();
        EXPECT_EQ(args, c.rest);
        auto launch = Push::launchNotification();
        ASSERT_EQ(launch.has_value(), c.launch) << c.args.back();
        if (launch) {
            EXPECT_EQ((*launch)["aps"]["alert"], "有人关注了你");
        }
    }
}

TEST_F(PushTest, NotificationWhileRunningReachesTheReceiverOnTheMainLoop) {
    Push::deliver(kNotification);
    EXPECT_TRUE(app->received.empty());
    drain();
    ASSERT_EQ(app->received.size(), 1u);
    EXPECT_EQ(app->received[0]["extra"], kNotification["extra"]);
}

TEST_F(PushTest, InboxFilesAreDeliveredInNameOrderWhileWatched) {
    std::string inbox = Push::inboxFolder();
    nlohmann::json second = kNotification;
    second["aps"]["alert"] = "第二条";
    // Dropped before watching begins: delivered when it begins.
    kit::files::writeFileAtomic(inbox + "/2.json", second.dump());
    // Written after 2.json yet expected first: the order follows the file name, not the time of
    // writing.
    kit::files::writeFileAtomic(inbox + "/1.json", kNotification.dump());
    kit::files::writeFileAtomic(inbox + "/3.json", "garbage");
    ASSERT_TRUE(Push::watchInbox());
    EXPECT_TRUE(Push::isWatchingInbox());
    ASSERT_TRUE(kit::test::runMainUntil([&] { return app->received.size() >= 2; }));
    EXPECT_EQ(app->received[0]["aps"]["alert"], "有人关注了你");
    EXPECT_EQ(app->received[1]["aps"]["alert"], "第二条");
    EXPECT_FALSE(kit::files::exists(inbox + "/3.json")) << "a broken file is dropped, not retried forever";

    // Dropped while watched: delivered as soon as it is written, with no clock advanced.
    nlohmann::json third = kNotification;
    third["aps"]["alert"] = "第三条";
    kit::files::writeFileAtomic(inbox + "/4.json", third.dump());
    ASSERT_TRUE(kit::test::runMainUntil([&] { return app->received.size() >= 3; }));
    EXPECT_EQ(app->received[2]["aps"]["alert"], "第三条");
    // A notification nested beyond reason is dropped like any broken file.
    kit::files::writeFileAtomic(inbox + "/5.json", "{\"aps\":" + std::string(10000, '[') + std::string(10000, ']') + "}");
    // A dropped file gives no callback to wait for. The good file after it does, and its arrival
    // shows that 5.json has been dealt with.
    kit::files::writeFileAtomic(inbox + "/6.json", kNotification.dump());
    ASSERT_TRUE(kit::test::runMainUntil([&] { return app->received.size() >= 4; }));
    EXPECT_FALSE(kit::files::exists(inbox + "/5.json"));

    Push::stopWatchingInbox();
    EXPECT_FALSE(Push::isWatchingInbox());
    kit::files::writeFileAtomic(inbox + "/7.json", kNotification.dump());
    drain();
    EXPECT_TRUE(kit::files::exists(inbox + "/7.json")) << "nobody watches any more";
    EXPECT_EQ(app->received.size(), 4u);
}

}  // namespace
}  // namespace kit::sdk::test
