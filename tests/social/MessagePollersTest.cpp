// The two pollers: schedule and back-off on the virtual clock, what a batch stores and
// counts, the partners' profiles, the video count, and their end at sign-out.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/NavigationController.h"
#include "social/ChatListViewController.h"
#include "tests/social/SocialFixture.h"
#include "tests/support/HeldReply.h"
#include "tests/support/StoreLock.h"

namespace socialtest {
namespace {

json pmList(std::vector<json> messages) { return {{"state", 1}, {"pm_list", messages}}; }

json pm(const std::string& id, const std::string& from, const std::string& to, int type, const std::string& text) {
    return {{"pm_id", id}, {"from_userid", from}, {"to_userid", to}, {"pm_type", type}, {"pm_content", text}};
}

class PollerTest : public SocialTest {
protected:
    void SetUp() override {
        SocialTest::SetUp();
        server().reply("GET", "/pm/new", CannedReply::json(pmList({})));
        server().reply("GET", "/user_info", CannedReply::json({{"state", 0}}));
        for (const char* name : {QVPNewPrivateMessageNotificaton, QVPNewHiMessageNotificaton,
                                 QVPNewVideoMessageNotificaton}) {
            tokens.push_back(kit::NotificationCenter::defaultCenter().addObserverForName(
                name, nullptr, [this](const kit::Notification& n) { heard.push_back(n.name()); }));
        }
    }
    void TearDown() override {
        tokens.clear();
        SocialTest::TearDown();
    }

    std::shared_ptr<QvMessageService> poller() { return QvMessageService::sharedInstance(); }

    // Lets the running timer fire (unless the poll follows at once) and runs the loop
    // until the server saw poll `n` and `handled()` tells that its reply was handled.
    bool poll(size_t n, const std::function<bool()>& handled, bool atOnce = false) {
        if (!atOnce) advance(poller()->timer->fireDate() - kit::Clock::now());
        return requestsReach("/pm/new", n) && until(handled);
    }
    bool emptyPoll(int n, bool atOnce = false) {
        // A poll that follows at once may be handled in the same turn of the loop.
        return poll(size_t(n), [&] { return poller()->retryCount >= n; }, atOnce);
    }
    static size_t rowCount() { return storedRows().size(); }

    std::vector<kit::NotificationCenter::Token> tokens;
    std::vector<std::string> heard;
};

TEST_F(PollerTest, FirstPollOneIntervalAfterTheStartThenBackOffWhilePollsComeBackEmpty) {
    QvMessageService::start();
    drain();
    ASSERT_TRUE(poller()->isStarted);
    EXPECT_EQ(poller()->timer->interval(), 60);
    advance(59);
    EXPECT_EQ(server().requests("/pm/new").size(), 0u);

    // After every fifth empty poll the interval grows and a poll follows at once.
    struct Step {
        int emptyPolls;
        double interval;
    };
    const Step steps[] = {{1, 60},   {4, 60},   {5, 120},  {6, 120},  {9, 120},  {10, 180}, {11, 180},
                          {15, 240}, {16, 240}, {20, 300}, {21, 300}, {25, 300}, {26, 300}};
    int polls = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.emptyPolls);
        while (polls < s.emptyPolls) {
            const bool followsAtOnce = polls > 0 && polls % 5 == 0;
            ASSERT_TRUE(emptyPoll(++polls, followsAtOnce));
        }
        EXPECT_EQ(poller()->timer->interval(), s.interval);
        if (polls % 5 == 0) {
            ASSERT_TRUE(requestsReach("/pm/new", size_t(polls) + 1));
        }
        EXPECT_EQ(server().requests("/pm/new").size(), size_t(polls) + (polls % 5 == 0 ? 1 : 0));
    }
    const RecordedRequest r = server().lastRequest();
    EXPECT_EQ(r.param("quvela_userid"), kMe);
    EXPECT_EQ(r.param("count"), "100");
    EXPECT_FALSE(r.header("sign").empty());
}

TEST_F(PollerTest, MessagesAfterSixEmptyPollsSpeedThePollerUpAndAreCountedOnce) {
    QvMessageService::start();
    for (int i = 1; i <= 6; ++i) ASSERT_TRUE(emptyPoll(i, i == 6));
    server().replyOnce("GET", "/pm/new", CannedReply::json(pmList({pm("900", kFriendA, kMe, 0, "你好")})));
    ASSERT_TRUE(poll(7, [] { return rowCount() == 1; }));
    // A 10-second interval, the count back to 0, and a poll at once (empty: 1).
    EXPECT_EQ(poller()->timer->interval(), 10);
    ASSERT_TRUE(poll(8, [&] { return poller()->retryCount == 1; }, true));
    ASSERT_TRUE(poll(9, [&] { return poller()->retryCount == 2; }));
    EXPECT_EQ(poller()->timer->interval(), 10);

    auto rows = storedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->content, "你好");
    EXPECT_EQ(rows[0]->isRead, 0);
    EXPECT_EQ(rows[0]->sendOrReceive, "r");
    EXPECT_EQ(key(QvMessageBadge::kChatBadgeKey), "1");
    EXPECT_EQ(iconBadge(), 1);
    EXPECT_EQ(heard, std::vector<std::string>{QVPNewPrivateMessageNotificaton});
}

TEST_F(PollerTest, ABatchIsStoredOnceCountedByKindAndAnnouncedChatFirst) {
    kit::UserDefaults::standard().setString("2", QvMessageBadge::kHiBadgeKey);
    kit::Application::shared().applicationIconBadgeNumber = 2;
    const json batch = pmList({pm("1", kFriendA, kMe, 1, "hi"), pm("2", kFriendA, kMe, 2, "a"),
                               pm("3", kFriendA, kMe, 2, "b"), pm("4", kFriendA, kMe, 1, "hi again"),
                               pm("5", kFriendA, kMe, 2, "c"), pm("6", kFriendB, kMe, 5, "odd kind"),
                               pm("7", kMe, kFriendB, 0, "my own, from another device"),
                               pm("2", kFriendA, kMe, 2, "a")});  // twice in one batch
    json again = batch;  // polled again, with one new message from the second partner
    again["pm_list"].push_back(pm("8", kFriendB, kMe, 2, "new"));
    server().replyOnce("GET", "/pm/new", CannedReply::json(batch));
    server().replyOnce("GET", "/pm/new", CannedReply::json(again));
    QvMessageService::start();
    ASSERT_TRUE(poll(1, [] { return rowCount() == 7; }));
    ASSERT_TRUE(poll(2, [] { return rowCount() == 8; }));

    auto rows = storedRows();
    ASSERT_EQ(rows.size(), 8u);
    std::vector<std::string> ids;
    for (auto& r : rows) ids.push_back(r->pmId.value_or(""));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    // The own message: to its recipient, sent and read; never counted.
    EXPECT_EQ(rows[6]->sendOrReceive, "s");
    EXPECT_EQ(rows[6]->targetUserId, kFriendB);
    EXPECT_EQ(rows[6]->isRead, 1);
    EXPECT_EQ(QvDBMessageService::sharedInstance()->getUnreadeMessageTotal(kMe), 4u);

    // The first batch: 3 chat messages (the key was absent) and 2 greetings; the second: 1.
    EXPECT_EQ(key(QvMessageBadge::kChatBadgeKey), "4");
    EXPECT_EQ(key(QvMessageBadge::kHiBadgeKey), "4");
    EXPECT_EQ(iconBadge(), 2 + 3 + 2 + 1);
    EXPECT_EQ(heard, (std::vector<std::string>{QVPNewPrivateMessageNotificaton, QVPNewHiMessageNotificaton,
                                               QVPNewPrivateMessageNotificaton}));

    // One profile request per partner of a batch with something new from it.
    ASSERT_TRUE(requestsReach("/user_info", 3));
    drain();
    std::vector<std::string> asked;
    for (const auto& r : server().requests("/user_info")) asked.push_back(r.param("user_id"));
    // The requests of one batch go out together: the order in which they reach the server is theirs.
    std::sort(asked.begin(), asked.end());
    std::vector<std::string> expected{kFriendA, kFriendB, kFriendB};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(asked, expected);
}

TEST_F(PollerTest, PartnerProfilesFillTheChatPartnerStoreAndANewerOneUpdatesIt) {
    auto profile = [](const std::string& name, const std::string& avatar) {
        return CannedReply::json({{"state", 1}, {"user_id", kFriendA}, {"nickname", name}, {"avatar", avatar},
                                  {"is_vip", 1}});
    };
    server().replyOnce("GET", "/user_info", profile("小美", "http://img/a1.png"));
    server().replyOnce("GET", "/user_info", profile("小美美", "http://img/a2.png"));
    server().replyOnce("GET", "/user_info", profile("没头像", ""));
    server().replyOnce("GET", "/user_info", CannedReply::text("gone", "text/plain", 404));
    for (int i = 0; i < 4; ++i) {
        server().replyOnce("GET", "/pm/new",
                           CannedReply::json(pmList({pm(std::to_string(10 + i), kFriendA, kMe, 0, "x")})));
    }
    QvMessageService::start();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"小美", "http://img/a1.png"}, {"小美美", "http://img/a2.png"}, {"小美美", "http://img/a2.png"},
        {"小美美", "http://img/a2.png"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(poll(i + 1, [&] { return rowCount() == i + 1; }));
        ASSERT_TRUE(requestsReach("/user_info", i + 1));
        ASSERT_TRUE(until([&] {
            auto u = QvChatUserService::sharedInstance()->getUserInfoByUserId(kFriendA);
            return u && u->targetUserName == expected[i].first;
        }));
        auto u = QvChatUserService::sharedInstance()->getUserInfoByUserId(kFriendA);
        EXPECT_EQ(u->targetUserImage, expected[i].second);
        EXPECT_EQ(u->targetUserVip, "1");
    }
}

TEST_F(PollerTest, TheVideoPollerKeepsTheFourthCountAndLeavesTheIconBadge) {
    auto badges = [](std::vector<int> counts, int state = 1) {
        json list = json::array();
        for (int c : counts) list.push_back({{"count", c}});
        return CannedReply::json({{"state", state}, {"badge_list", list}});
    };
    server().replyOnce("GET", "/badges", badges({1, 2, 0, 3}));
    server().replyOnce("GET", "/badges", badges({0, 0, 0, 0}));
    server().replyOnce("GET", "/badges", badges({9, 9, 9, 9}, 0));
    server().replyOnce("GET", "/badges", badges({7, 7}));  // too short: no crash, nothing
    server().replyOnce("GET", "/badges", badges({0, 0, 0, 5}));
    kit::Application::shared().applicationIconBadgeNumber = 4;

    QvVideoMessageService::start();  // polls at once
    auto video = QvVideoMessageService::sharedInstance();
    const char* expected[] = {"3", "3", "3", "3", "5"};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) advance(QvVideoMessageService::kInterval);
        ASSERT_TRUE(requestsReach("/badges", i + 1));
        ASSERT_TRUE(until([&] { return key(QvMessageBadge::kVideoBadgeKey) == expected[i]; }));
    }
    drain();
    EXPECT_EQ(heard, (std::vector<std::string>{QVPNewVideoMessageNotificaton, QVPNewVideoMessageNotificaton}));
    EXPECT_EQ(iconBadge(), 4);
    EXPECT_EQ(video->timer->interval(), 120);
}

TEST_F(PollerTest, SignOutStopsBothPollersAndRemovesTheBadgeKeys) {
    server().reply("GET", "/badges", CannedReply::json({{"state", 1}, {"badge_list", {{}, {}, {}, {{"count", 2}}}}}));
    server().replyOnce("GET", "/pm/new", CannedReply::json(pmList({pm("1", kFriendA, kMe, 0, "在吗")})));
    QvMessageService::start();
    QvVideoMessageService::start();
    ASSERT_TRUE(poll(1, [] { return key(QvMessageBadge::kVideoBadgeKey) == "2" && key(QvMessageBadge::kChatBadgeKey); }));
    EXPECT_EQ(iconBadge(), 1);
    // The batch's partner profile is asked for while the user is still signed in.
    ASSERT_TRUE(requestsReach("/user_info", 1));

    QvCurrentUserInfo::sharedInstance().logout();
    drain();
    EXPECT_FALSE(poller()->isStarted);
    EXPECT_FALSE(QvVideoMessageService::sharedInstance()->isStarted);
    for (const char* k : {QvMessageBadge::kChatBadgeKey, QvMessageBadge::kHiBadgeKey, QvMessageBadge::kVideoBadgeKey})
        EXPECT_FALSE(key(k)) << k;
    EXPECT_EQ(iconBadge(), 0);

    const size_t before = server().requestCount();
    advance(3600);
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(server().requestCount(), before);

    // The next user starts them again.
    signIn(kFriendC);
    QvMessageService::start();
    QvVideoMessageService::start();
    drain();
    EXPECT_TRUE(poller()->isStarted);
    EXPECT_TRUE(requestsReach("/badges", 2));
}

TEST_F(PollerTest, AnExpiredLoginStopsThePollersAndNothingIsAskedAfterIt) {
    server().reply("GET", "/badges", CannedReply::json({{"state", 1}, {"badge_list", {{}, {}, {}, {{"count", 6}}}}}));
    server().replyOnce("GET", "/pm/new", CannedReply::json({{"state", 5005}, {"reason", "登录过期"}}));
    QvMessageService::start();
    QvVideoMessageService::start();
    ASSERT_TRUE(until([&] { return key(QvMessageBadge::kVideoBadgeKey) == "6"; }));
    ASSERT_TRUE(poll(1, [&] { return !poller()->isStarted; }));
    EXPECT_FALSE(QvVideoMessageService::sharedInstance()->isStarted);
    EXPECT_FALSE(QvCurrentUserInfo::sharedInstance().isLogined());
    EXPECT_FALSE(key(QvMessageBadge::kVideoBadgeKey));

    const size_t before = server().requestCount();
    advance(3600);
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(server().requestCount(), before);
}

TEST_F(PollerTest, ABatchThatArrivesAfterItsUserSignedOutIsKeptForThatUserOnly) {
    kit::test::HeldReply late;
    server().replyOnce("GET", "/pm/new", late.reply(CannedReply::json(pmList({pm("31", kFriendA, kMe, 0, "late")}))));
    QvMessageService::start();
    advance(QvMessageService::kInterval);
    ASSERT_TRUE(until([&] { return late.arrived() == 1; }));
    QvCurrentUserInfo::sharedInstance().logout();  // while the reply is on its way
    signIn(kFriendC);
    late.release();
    ASSERT_TRUE(until([] {
        return DBMessage::getUsingLKDBHelper()->count({"userId = ?", {kMe}}) == 1;
    }));
    drain();
    EXPECT_FALSE(key(QvMessageBadge::kChatBadgeKey));
    EXPECT_EQ(iconBadge(), 0);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(storedRows().empty());  // nothing for the user now signed in
}

// ---- the poller and the chat on screen --------------------------------------------------

class ChatPollingTest : public PollerTest {
protected:
    // The chat with A pushed over a plain screen.
    void openChat(kit::test::UiDriver& ui) {
        chat = std::make_shared<ChatListViewController>();
        chat->initWithNickname(std::string("小美"), kFriendA, PmTypeChatQuery);
        nav->pushViewController(chat, false);
        ui.settle();
    }
    void closeChat(kit::test::UiDriver& ui) {
        nav->popViewControllerAnimated(false);
        ui.settle();
    }
    size_t polls() { return server().requests("/pm/new").size(); }
    // Moves the virtual clock to the running timer's next fire and lets its poll be
    // answered and handled.
    bool nextTick(kit::test::UiDriver& ui) {
        const size_t before = polls();
        advance(poller()->timer->fireDate() - kit::Clock::now());
        if (!requestsReach("/pm/new", before + 1)) return false;
        ui.runUntilIdle();
        return kit::test::runMainUntilQuiescent();
    }

    std::shared_ptr<kit::ViewController> page = std::make_shared<kit::ViewController>();
    std::shared_ptr<kit::NavigationController> nav = kit::NavigationController::make(page);
    std::shared_ptr<ChatListViewController> chat;
};

TEST_F(ChatPollingTest, AnOpenChatIsPolledEveryTenSecondsAndShowsTheAnswerAtTheNextTick) {
    kit::test::UiDriver ui(nav);
    QvMessageService::start();
    drain();
    EXPECT_EQ(poller()->timer->interval(), 60);
    advance(30);
    openChat(ui);
    // The next poll no later than the running schedule's, then every 10 seconds.
    EXPECT_EQ(poller()->timer->interval(), 10);
    EXPECT_LE(poller()->timer->fireDate() - kit::Clock::now(), 10);
    ASSERT_TRUE(nextTick(ui));
    EXPECT_EQ(polls(), 1u);

    // The partner answers: it is on screen at the next tick, 10 seconds later.
    server().replyOnce("GET", "/pm/new",
                       CannedReply::json(pmList({pm("31", kFriendA, kMe, 0, "好开心认识你!")})));
    const double answered = kit::Clock::now();
    ASSERT_TRUE(nextTick(ui));
    EXPECT_LE(kit::Clock::now() - answered, 10);
    ASSERT_FALSE(chat->messageArray.empty());
    EXPECT_EQ(chat->messageArray.back()->content, "好开心认识你!");

    // Empty polls keep counting by the rules; the timer stays at 10 seconds meanwhile.
    while (poller()->retryCount < 5) ASSERT_TRUE(nextTick(ui));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_GE(poller()->retryCount, 5);
    EXPECT_EQ(poller()->scheduledInterval(), 120);
    EXPECT_EQ(poller()->timer->interval(), 10);

    // The chat closes: back on the schedule the rules set.
    closeChat(ui);
    EXPECT_EQ(poller()->timer->interval(), 120);
    EXPECT_LE(poller()->timer->fireDate() - kit::Clock::now(), 10);  // the tick that was due
    ASSERT_TRUE(nextTick(ui));
    EXPECT_DOUBLE_EQ(poller()->timer->fireDate() - kit::Clock::now(), 120);
}

TEST_F(ChatPollingTest, ASendIsFollowedByAPollAtOnce) {
    server().reply("GET", "/pm/send", CannedReply::json({{"state", 1}, {"pm_id", "77"}}));
    kit::test::UiDriver ui(nav);
    QvMessageService::start();
    drain();
    openChat(ui);
    ASSERT_TRUE(ui.typeInto(chat->contentTf, "ni hao, zai ma?"));
    ASSERT_TRUE(ui.tap(chat->sendBt));
    ASSERT_TRUE(requestsReach("/pm/send", 1));
    // Answered: one poll follows without the clock moving.
    const double sent = kit::Clock::now();
    ASSERT_TRUE(requestsReach("/pm/new", 1));
    EXPECT_EQ(kit::Clock::now(), sent);
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(polls(), 1u);
    EXPECT_EQ(poller()->timer->interval(), 10);  // the schedule is unchanged
}

TEST_F(ChatPollingTest, ABackgroundPollerStaysOnItsScheduleWithoutAChat) {
    kit::test::UiDriver ui(nav);
    QvMessageService::start();
    drain();
    openChat(ui);
    closeChat(ui);
    chat.reset();
    EXPECT_EQ(poller()->timer->interval(), 60);
    // A chat released without disappearing (the window's root replaced) lets go too.
    {
        auto gone = std::make_shared<ChatListViewController>();
        gone->initWithNickname(std::string("小美"), kFriendA, PmTypeChatQuery);
        nav->pushViewController(gone, false);
        ui.settle();
        EXPECT_EQ(poller()->timer->interval(), 10);
        ui.setRoot(std::make_shared<kit::ViewController>());
        nav.reset();
        gone.reset();
        ui.settle();
    }
    EXPECT_EQ(poller()->timer->interval(), 60);
}

// ---- the store locked by another process ------------------------------------------------

class LockedStoreChatTest : public ChatPollingTest {
protected:
    void SetUp() override {
        ChatPollingTest::SetUp();
        DBHelper::setQuitWait(0.3);
    }
    void TearDown() override {
        lock.reset();
        ChatPollingTest::TearDown();
    }

    // With the chat open, another process takes the store's lock; two messages are sent
    // (the server answers the first late, after the second), and the contact's two
    // answers come with every poll (the server gives them again, as one that missed its
    // delivery mark would).
    void sendAndPollUnderTheLock() {
        kit::test::HeldReply late;
        server().handle("GET", "/pm/send", [late](const RecordedRequest& r) {
            if (r.param("pm_content") == "第一条") return late.wait(CannedReply::json({{"state", 1}, {"pm_id", "51"}}));
            return CannedReply::json({{"state", 1}, {"pm_id", "52"}});
        });
        server().reply("GET", "/pm/new",
                       CannedReply::json(pmList({pm("61", kFriendA, kMe, 0, "好啊"), pm("62", kFriendA, kMe, 0, "周六见")})));
        kit::test::UiDriver ui(nav);
        QvMessageService::start();
        drain();
        openChat(ui);
        lock = std::make_unique<kit::test::StoreLock>(DBHelper::databasePath());
        for (const char* text : {"第一条", "第二条"}) {
            ASSERT_TRUE(ui.typeInto(chat->contentTf, text));
            ASSERT_TRUE(ui.tap(chat->sendBt));
        }
        ASSERT_TRUE(requestsReach("/pm/send", 2));
        ASSERT_TRUE(until([&] { return late.arrived() == 1; }));
        ASSERT_TRUE(requestsReach("/pm/new", 1));  // the second's answer came and was handled
        late.release();
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        QvMessageService::read();
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        EXPECT_GE(polls(), 2u);
        // Nothing of it reached the file yet.
        EXPECT_TRUE(rowsOf(kMe).empty());
        nav->popViewControllerAnimated(false);
        ui.settle();
    }

    static std::vector<std::string> rowsOf(const std::string& user) {
        std::vector<std::string> out;
        for (const auto& r : DBMessage::getUsingLKDBHelper()->find<DBMessage>({"userId = ?", {user}}, "rowid asc"))
            out.push_back(r->sendOrReceive.value_or("") + " " + r->content.value_or("") + " " +
                          std::to_string(r->sendState));
        return out;
    }
    const std::vector<std::string> expected = {"s 第一条 0", "s 第二条 0", "r 好啊 0", "r 周六见 0"};

    std::unique_ptr<kit::test::StoreLock> lock;
};

// The lock goes while the application runs: the queued rows are made and each send's
// answer reaches its own row, which ends sent; the answers polled twice are kept once.
TEST_F(LockedStoreChatTest, MessagesSentWhileTheStoreIsLockedEndSentOnceTheLockGoes) {
    sendAndPollUnderTheLock();
    lock.reset();
    ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(30));
    EXPECT_EQ(rowsOf(kMe), expected);
}

// The application ends (a script's quit, SIGTERM) while the lock is still held: the next
// start, with the lock gone, has every message, once, and the two sent ones are sent, not
// failed by the start's clean-up of sends cut off.
TEST_F(LockedStoreChatTest, MessagesSentWhileTheStoreIsLockedAreThereAndSentAfterTheNextStart) {
    sendAndPollUnderTheLock();
    chat.reset();
    nav.reset();
    page.reset();
    restartContext();
    lock.reset();
    QvDBMessageService::sharedInstance()->failUnfinishedSends();  // as the launch does
    ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(30));         // the kept writes, then it
    EXPECT_EQ(rowsOf(kMe), expected);
}

}  // namespace
}  // namespace socialtest
