// After start-up: the clean-up of stale uploads, the return to the foreground, the
// addresses through which the payment and chat apps return, and the pay result alert.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "UtilHelper/Other/QvText.h"
#include "UtilHelper/Other/QvUtil.h"
#include "capture/upload/QVDBUploadService.h"
#include "core/store/DBHelper.h"
#include "core/store/QvDBMessageService.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/sdk/WXApi.h"
#include "platform/ui/AlertView.h"
#include "tests/app/AppFixture.h"
#include "tests/support/Await.h"
#include "tests/support/StoreLock.h"
#include "tests/support/UserFolder.h"
#include "wallet/ChatPayment.h"
#include "wallet/PaymentReturns.h"

namespace shelltest {
namespace {

using kit::sdk::Record;
namespace fs = std::filesystem;

class Events : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        purchased_ = kit::NotificationCenter::defaultCenter().addObserverForName(
            QVPPurchasedNotification, nullptr, [this](const kit::Notification&) { ++purchases; });
    }
    void TearDown() override {
        purchased_.reset();
        AppTest::TearDown();
    }

    int purchases = 0;

private:
    kit::NotificationCenter::Token purchased_;
};

// ---- the clean-up of stale uploads ------------------------------------------------

struct Seed {
    std::string uuid;
    std::string user;
    int64_t step;
    int64_t state;
    std::string publishTime;
    bool withFiles;
    bool purged;
};

const Seed kSeeds[] = {
    {"late-evening", kUserId, 2006, 1004, "2015-11-08 23:59:59", true, true},
    {"no-paths", kUserId, 2010, 1004, "2015-10-01 08:00:00", false, true},
    {"next-day", kUserId, 2003, 1004, "2015-11-09 00:00:00", true, false},
    {"other-user", "someone-else", 2003, 1004, "2015-11-01 10:00:00", true, false},
    {"published", kUserId, 2012, 1004, "2015-11-01 10:00:00", true, false},
    {"paused", kUserId, 2003, 1003, "2015-11-01 10:00:00", true, false},
};

void seedTasks() {
    for (const Seed& s : kSeeds) {
        auto t = std::make_shared<QVPUploadTask>();
        t->videoUUID = s.uuid;
        t->userId = s.user;
        t->publishStep = s.step;
        t->publishState = s.state;
        t->publishTime = s.publishTime;
        if (s.withFiles) {
            t->videoPath = QvUtil::videoFolderPath() + "/" + s.uuid + ".mp4";
            t->shareCoverPath = QvUtil::imageFolderPath() + "/" + s.uuid + ".jpg";
            kit::files::writeFileAtomic(*t->videoPath, "video");
            kit::files::writeFileAtomic(*t->shareCoverPath, "cover");
        }
        QVDBUploadService::sharedInstance()->insertOrReplaceTask(t);
    }
}

bool stored(const std::string& uuid) { return QVDBUploadService::sharedInstance()->getUploadTask(uuid) != nullptr; }

TEST_F(Events, SignedInLaunchPurgesOnlyTheUsersStaleFailedUploadsWithTheirFiles) {
    seedTasks();
    storeSignedInUser();
    launch();
    ASSERT_TRUE(kit::test::runMainUntil([] { return !stored("late-evening") && !stored("no-paths"); }));
    for (const Seed& s : kSeeds) {
        SCOPED_TRACE(s.uuid);
        EXPECT_EQ(stored(s.uuid), !s.purged);
        if (!s.withFiles) continue;
        EXPECT_EQ(fs::exists(QvUtil::videoFolderPath() + "/" + s.uuid + ".mp4"), !s.purged);
        EXPECT_EQ(fs::exists(QvUtil::imageFolderPath() + "/" + s.uuid + ".jpg"), !s.purged);
    }
}

// A message whose send the end of the last process cut off is failed at the next start,
// whoever wrote it; the others keep their state.
TEST_F(Events, LaunchFailsTheMessagesTheLastProcessWasStillSending) {
    struct Row {
        std::string user;
        int64_t state;
        int64_t after;
    };
    const Row rows[] = {{kUserId, 1, 2}, {"someone-else", 1, 2}, {kUserId, 0, 0}, {kUserId, 2, 2}};
    std::vector<int64_t> ids;
    for (const Row& r : rows) {
        auto m = std::make_shared<DBMessage>();
        m->userId = r.user;
        m->targetUserId = "partner";
        m->content = "text";
        m->sendOrReceive = "s";
        m->sendState = r.state;
        QvDBMessageService::sharedInstance()->saveMessage(m);
        ids.push_back(m->rowid);
    }
    launch();
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto row = DBMessage::getUsingLKDBHelper()->findFirst<DBMessage>({"rowid = ?", {ids[i]}});
        ASSERT_TRUE(row);
        EXPECT_EQ(row->sendState, rows[i].after) << i;
    }
}

// The last process ended while another process held the database's lock: a message it
// stored and saw delivered then was kept for this start, which has it, sent (not failed
// as a send cut off), and tells the user in an alert.
TEST_F(Events, ALaunchAfterAnEndUnderALockedStoreHasTheKeptMessagesAndSaysSo) {
    DBHelper::setQuitWait(0.3);
    auto lock = std::make_unique<kit::test::StoreLock>(DBHelper::databasePath());
    auto m = std::make_shared<DBMessage>();
    m->userId = kUserId;
    m->targetUserId = "partner";
    m->content = "在吗";
    m->sendOrReceive = "s";
    m->sendState = 1;
    QvDBMessageService::sharedInstance()->saveMessage(m);  // queued behind the lock
    QvDBMessageService::sharedInstance()->updateMessageById(m->rowid, 0);  // the server took it
    kit::host::disconnectApplication();
    delegate.reset();
    restartContext();
    lock.reset();  // gone before the next start

    launch();
    // The alert comes once the kept writes were made (off the main thread).
    const auto told = [] {
        for (auto& a : kit::AlertView::visibleAlerts()) {
            if (a->title + ": " + a->message ==
                "温馨提示: 上次退出时本地数据库正被其他程序占用，当时未能保存的内容已在本次启动时补存。")
                return true;
        }
        return false;
    };
    ASSERT_TRUE(kit::test::runMainUntil(told));
    auto rows = DBMessage::getUsingLKDBHelper()->find<DBMessage>({"userId = ?", {kUserId}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->content, "在吗");
    EXPECT_EQ(rows[0]->sendState, 0);
}

TEST_F(Events, SignedOutLaunchPurgesNothing) {
    seedTasks();
    launch();
    // A wrongly started clean-up (it runs on a worker) has ended by then.
    ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(kit::test::kRealWaitSeconds));
    for (const Seed& s : kSeeds) EXPECT_TRUE(stored(s.uuid)) << s.uuid;
}

// What the last run handed over from the user's folders goes at a start: no screen
// holds it any more.
TEST_F(Events, LaunchRemovesThePickedCopiesOfTheLastRun) {
    const std::string left = kit::sdk::PhotoAlbum::picksFolder() + "/0123456789abcdef-song.mp3";
    ASSERT_TRUE(kit::files::writeFileAtomic(left, "ID3 a song"));
    launch();
    ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(kit::test::kRealWaitSeconds));
    EXPECT_FALSE(kit::files::exists(left));
}

// A start's sweep of the picks goes through no link: a folder of the user's that a link
// where tmp/picks or tmp/ should be leads to, or that a link in the picks folder names,
// keeps every file, nested too.
TEST_F(Events, LaunchRemovesNothingBehindALinkedPicksFolder) {
    const struct {
        const char* what;
        const char* link;    // below the data root, to the user's folder
        const char* target;  // below the user's folder, "" for the folder itself
    } cases[] = {
        {"tmp/picks a link", "tmp/picks", ""},
        {"tmp/ a link", "tmp", ""},
        {"a link in tmp/picks to a file", "tmp/picks/0123456789abcdef-notes.txt", "notes.txt"},
        {"a link in tmp/picks to a folder", "tmp/picks/sub", "sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        kit::test::UserFolder user;
        user.put("0123456789abcdef-song.mp3", "ID3 the user's song");
        user.put("picks/0123456789abcdef-song.mp3", "ID3 the user's song");
        const fs::path link = fs::path(kit::files::dataRoot()) / c.link;
        fs::remove_all(fs::path(kit::files::dataRoot()) / "tmp");
        fs::create_directories(link.parent_path());
        fs::create_symlink(user.path() / c.target, link);
        launch();
        ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(kit::test::kRealWaitSeconds));
        EXPECT_EQ(user.contents(), user.made);
        EXPECT_FALSE(fs::is_symlink(link)) << "the link goes as a link";
    }
}

TEST_F(Events, PurgeIgnoresFilesThatAreGone) {
    auto t = std::make_shared<QVPUploadTask>();
    t->videoUUID = "gone";
    t->userId = kUserId;
    t->publishStep = 2003;
    t->publishState = 1004;
    t->publishTime = "2015-11-08 09:00:00";
    t->videoPath = QvUtil::videoFolderPath() + "/missing.mp4";
    t->shareCoverPath = "";
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(t);
    AppDelegate::purgeStaleUploads(kUserId);
    EXPECT_FALSE(stored("gone"));
}

// An upload left waiting or running by a process that ended carries on at the next
// signed-in launch; a paused or failed one waits for the user.
TEST_F(Events, SignedInLaunchCarriesOnOnlyTheUploadsCutOffMidWay) {
    const struct {
        int64_t state;
        bool resumed;
    } cases[] = {{1001, true}, {1002, true}, {1003, false}, {1004, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        TearDown();
        SetUp();
        auto t = std::make_shared<QVPUploadTask>();
        t->videoUUID = "cut-off";
        t->userId = kUserId;
        t->publishStep = 2003;
        t->publishState = c.state;
        t->publishTime = "2099-01-01 09:00:00";  // never stale
        QVDBUploadService::sharedInstance()->insertOrReplaceTask(t);
        storeSignedInUser();
        launch();
        ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(kit::test::kRealWaitSeconds));
        kit::test::runMainUntilQuiescent();
        EXPECT_EQ(QVPUploadService::sharedInstance()->isRunning(), c.resumed);
    }
}

// A sign-in while the application is in the foreground: the new home takes up the
// user's paused upload (another user's stays where it is).
TEST_F(Events, TheHomeOfASignInResumesTheUsersPausedUpload) {
    launch();
    for (const auto& [uuid, user] : {std::pair<std::string, std::string>{"mine", kUserId}, {"theirs", "someone-else"}}) {
        auto t = std::make_shared<QVPUploadTask>();
        t->videoUUID = uuid;
        t->userId = user;
        t->publishStep = QVPUploadStepPostVideo;
        t->publishState = QVPPublishStatePaused;
        t->publishTime = "2015-11-08 09:00:00";
        QVDBUploadService::sharedInstance()->insertOrReplaceTask(t);
    }
    auto service = QVPUploadService::sharedInstance();
    EXPECT_FALSE(service->isRunning());

    storeSignedInUser();
    QvCurrentUserInfo::sharedInstance().loadUserInfo();  // as a sign-in leaves it
    ASSERT_TRUE(RootSwitch::toHome());
    ASSERT_TRUE(kit::test::runMainUntil([&] { return service->isRunning(); }));
    auto tasks = service->uploadTasksArray();
    ASSERT_TRUE(tasks);
    ASSERT_EQ(tasks->size(), 1u);
    EXPECT_EQ(tasks->front()->videoUUID.value_or(""), "mine");
}

// ---- foreground ---------------------------------------------------------------------

struct LaunchSeen {
    std::mutex mutex;
    int count = 0;
    bool onItsQueue = false;
    std::string label;
};

TEST_F(Events, ForegroundHidesThePaymentWindowAndLaunchesUploadsOnTheUploadQueue) {
    storeSignedInUser();
    launch();
    auto seen = std::make_shared<LaunchSeen>();
    std::weak_ptr<AppDelegate> weakDelegate = delegate;
    AppDelegate::launchUploads = [seen, weakDelegate] {
        auto d = weakDelegate.lock();
        std::lock_guard lock(seen->mutex);
        ++seen->count;
        seen->onItsQueue = d && d->uploadQueue && d->uploadQueue->isCurrent();
        seen->label = d && d->uploadQueue ? d->uploadQueue->label() : "";
    };
    auto& app = kit::Application::shared();
    auto payWindow = app.windows().front();
    ASSERT_NE(payWindow, delegate->window);
    std::shared_ptr<kit::dispatch::Queue> firstQueue;
    for (int round = 1; round <= 2; ++round) {
        payWindow->setHidden(false);  // a web payment left open
        kit::host::enterBackground();
        kit::host::becomeActive();
        EXPECT_TRUE(payWindow->isHidden());
        EXPECT_FALSE(delegate->window->isHidden());
        ASSERT_TRUE(kit::test::runMainUntil([&] {
            std::lock_guard lock(seen->mutex);
            return seen->count == round;
        }));
        std::lock_guard lock(seen->mutex);
        EXPECT_TRUE(seen->onItsQueue);
        EXPECT_EQ(seen->label, "uploadQueue");
        if (round == 1) firstQueue = delegate->uploadQueue;
        else EXPECT_NE(delegate->uploadQueue, firstQueue);  // a new queue each time
    }
}

TEST_F(Events, SignedOutForegroundOnlyHidesThePaymentWindow) {
    launch();
    std::atomic<int> launches{0};
    AppDelegate::launchUploads = [&launches] { ++launches; };
    auto payWindow = kit::Application::shared().windows().front();
    payWindow->setHidden(false);
    kit::host::enterBackground();
    kit::host::becomeActive();
    EXPECT_TRUE(payWindow->isHidden());
    EXPECT_FALSE(delegate->window->isHidden());
    EXPECT_FALSE(delegate->uploadQueue);  // nothing was handed to a queue
    EXPECT_EQ(launches, 0);
}

// ---- incoming addresses ----------------------------------------------------------

// The vendor's result of a paid order names its trade number in the order text it returns.
std::string vendorResult(const std::string& status, const std::string& trade) {
    return "zadodeda://safepay/?resultStatus=" + status + "&memo=&result=" +
           QvText::percentEscape("partner=\"2088\"&out_trade_no=\"" + trade + "\"&success=\"true\"", "-._~");
}

// A result is acted on for the payment under way that it answers: `underWay` puts one
// under way first (the chat app asked to pay, or the vendor given an order of trade "T1").
TEST_F(Events, ReturnAddressesAreRoutedByHost) {
    launch();
    const std::string wx = QvConfigPlist::text("wechatAppId");
    enum UnderWay { None, WeChat, Vendor };
    struct Case {
        std::string url;
        UnderWay underWay;
        bool answer;
        int purchases;
        const char* recorded;  // "sdk.call" that must have seen the address
        size_t alerts;
    };
    const Case cases[] = {
        {vendorResult("9000", "T1"), Vendor, true, 1, "alipay.processOrderWithPaymentResult", 0},
        {vendorResult("6001", "T1"), Vendor, true, 0, "alipay.processOrderWithPaymentResult", 0},
        {"zadodeda://safepay/", Vendor, true, 0, "alipay.processOrderWithPaymentResult", 0},
        {"zadodeda://platformapi/?resultStatus=9000", None, true, 0, "alipay.processAuthResult", 0},
        {wx + "://pay/?ret=0", WeChat, true, 1, "wechat.handleOpenURL", 0},  // the server shows the success
        {"zadodeda://pay/?ret=0", WeChat, false, 0, "wechat.handleOpenURL", 0},  // not the chat app's return
        {"zadodeda://share/?x=1", None, true, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Record::clear();
        purchases = 0;
        kit::AlertView::dismissAll();
        PaymentReturns::current()->signedOut();
        if (c.underWay == WeChat) ChatPayment::handedOver("prepay-1");
        if (c.underWay == Vendor) PaymentReturns::current()->vendorOrderSent("T1");
        EXPECT_EQ(kit::host::openIncomingURL(c.url, "com.example.outside"), c.answer);
        settle();
        EXPECT_EQ(purchases, c.purchases);
        EXPECT_EQ(kit::AlertView::visibleAlerts().size(), c.alerts);
        auto names = Record::names();
        if (c.recorded) {
            EXPECT_NE(std::find(names.begin(), names.end(), c.recorded), names.end());
        } else {
            for (const auto& n : names) EXPECT_TRUE(n.rfind("alipay.", 0) && n.rfind("wechat.", 0)) << n;
        }
    }
}

// Anyone can hand the application an address: a result that answers no payment of this
// application (none under way, another trade, one answered already, one long abandoned)
// shows nothing and posts nothing, however many come. The vendor's order takes its own
// result once; the chat platform's results name no payment, so the first one while its
// payment waits is its platform's word and the ones after it change nothing.
TEST_F(Events, APaymentResultCountsOnlyWhileItsPaymentWaits) {
    launch();
    const std::string wx = QvConfigPlist::text("wechatAppId");
    auto returns = PaymentReturns::current();
    returns->signedOut();
    auto open = [](const std::string& url) {
        kit::host::openIncomingURL(url, "com.example.outside");
    };
    struct Case {
        const char* name;
        std::function<void()> before;
        std::string url;
    };
    const Case forged[] = {
        {"chat app, nothing under way", [] {}, wx + "://pay/?returnKey=&ret=0"},
        {"vendor, nothing under way", [] {}, vendorResult("9000", "T1")},
        {"vendor, another trade", [&] { returns->vendorOrderSent("T2"); }, vendorResult("9000", "T1")},
        {"vendor, no trade named", [&] { returns->vendorOrderSent("T1"); }, "zadodeda://safepay/?resultStatus=9000"},
        {"chat app, abandoned hours ago",
         [&] {
             ChatPayment::handedOver("prepay-old");
             advance(PaymentReturns::kWaitSeconds + 1);
         },
         wx + "://pay/?ret=0"},
    };
    for (const Case& c : forged) {
        SCOPED_TRACE(c.name);
        returns->signedOut();
        c.before();
        for (int i = 0; i < 200; ++i) open(c.url);
        settle();
        EXPECT_EQ(purchases, 0);
        EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    }

    // The chat platform's results while its payment waits: only the first one is told
    // (a success is only posted: the server shows whether it was paid); the many after it,
    // cancels among them, show and post nothing.
    int told = 0;
    auto results = kit::NotificationCenter::defaultCenter().addObserverForName(
        PaymentReturns::kChatResultNotification, nullptr, [&](const kit::Notification&) { ++told; });
    for (const int first : {kit::sdk::WXSuccess, kit::sdk::WXErrCodeUserCancel}) {
        SCOPED_TRACE(first);
        returns->signedOut();
        told = purchases = 0;
        ChatPayment::handedOver("prepay-7");
        open(wx + "://pay/?returnKey=&ret=" + std::to_string(first));
        for (int i = 0; i < 9600; ++i) open(wx + "://pay/?returnKey=&ret=" + (i % 100 == 50 ? "-2" : "0"));
        settle();
        EXPECT_EQ(told, 1);
        EXPECT_EQ(purchases, first == kit::sdk::WXSuccess ? 1 : 0);
        if (first == kit::sdk::WXSuccess) {
            EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
        } else {
            ASSERT_EQ(kit::AlertView::visibleAlerts().size(), 1u);
            EXPECT_EQ(kit::AlertView::visibleAlerts()[0]->message, PaymentReturns::payResultMessage(first));
        }
        EXPECT_FALSE(returns->chatPayWaiting());
        kit::AlertView::dismissAll();
    }
    purchases = 0;

    returns->vendorOrderSent("T3");
    for (int i = 0; i < 50; ++i) open(vendorResult("9000", "T3"));
    settle();
    EXPECT_EQ(purchases, 1);
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());

    // A sign-out ends the payment under way.
    ChatPayment::handedOver("prepay-8");
    kit::NotificationCenter::defaultCenter().post(QvCurrentUserDidLogoutNotification);
    open(wx + "://pay/?ret=0");
    settle();
    EXPECT_EQ(purchases, 1);
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    EXPECT_FALSE(returns->chatPayWaiting());
}

TEST_F(Events, OldestURLEntryGoesToTheChatPlatform) {
    launch();
    const std::string wx = QvConfigPlist::text("wechatAppId");
    ChatPayment::handedOver("prepay-1");
    PaymentReturns::current()->vendorOrderSent("T1");
    EXPECT_TRUE(delegate->applicationHandleOpenURL(kit::Application::shared(), wx + "://pay/?ret=-2"));
    EXPECT_EQ(purchases, 0);
    ASSERT_EQ(kit::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(kit::AlertView::visibleAlerts()[0]->message, "您已经忍痛取消了付款T_T");
    EXPECT_FALSE(delegate->applicationHandleOpenURL(kit::Application::shared(), vendorResult("9000", "T1")));
    EXPECT_EQ(purchases, 0);
}

// A pay response shows a cancel or a failure as it comes; a success it only posts (the pay
// screen shows the success once the server has the payment, with the same alert).
TEST_F(Events, PayResponseShowsACancelOrAFailureAndPostsOnlyOnSuccess) {
    launch();
    struct Case {
        int code;
        const char* message;
        int purchases;
    };
    const Case cases[] = {
        {0, "恭喜您成功完成了付款，请稍等，我们将立即对您的订单进行处理~", 1},
        {-2, "您已经忍痛取消了付款T_T", 0},
        {-1, "很抱歉，由于系统故障，您的付款操作尚未完成，如多次失败，请联系Quvela小秘书~", 0},
        {-3, "很抱歉，由于系统故障，您的付款操作尚未完成，如多次失败，请联系Quvela小秘书~", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        purchases = 0;
        kit::AlertView::dismissAll();
        ChatPayment::handedOver("prepay-1");
        kit::sdk::PayResp resp;
        resp.errCode = c.code;
        delegate->onResp(resp);
        EXPECT_EQ(purchases, c.purchases);
        if (c.code == kit::sdk::WXSuccess) {
            EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
            PaymentReturns::current()->showPayResult(c.code);  // as the pay screen shows it
        }
        auto alerts = kit::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title, "支付结果");
        EXPECT_EQ(alerts[0]->message, c.message);
        EXPECT_EQ(alerts[0]->message, PaymentReturns::payResultMessage(c.code));
        ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "确认");
        alerts[0]->clickButton(0);  // closes, opens nothing
        EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    }
    // Responses other than a payment's are ignored.
    ChatPayment::handedOver("prepay-1");
    kit::sdk::BaseResp other;
    delegate->onResp(other);
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
}

TEST_F(Events, RefererIsTheRequestLayersTag) {
    delegate->setReferer(std::string("hot_square"));
    EXPECT_EQ(QvConfigService::getReferer(), "hot_square");
    QvConfigService::setReferer(std::string("rank_video"));
    EXPECT_EQ(delegate->referer(), "rank_video");
}

}  // namespace
}  // namespace shelltest
