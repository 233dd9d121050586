// The publish screen: the 15-character description (typed and pasted), the mention, the
// share choice and its layout, discarding, and publishing into the store and the queue.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>

#include "accounts/VideoList_ViewController.h"
#include "capture/upload/QVPUploadOperation.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/ImageCropper.h"
#include "platform/ui/Screen.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/SignInSteps.h"
#include "social/FriendListViewController.h"
#include "tests/capture/screens/CaptureScreensFixture.h"
#include "tests/support/HeldReply.h"
#include "tests/support/LockingProcess.h"
#include "tests/support/ThreadWrites.h"

namespace capturetest {
namespace {

using kit::test::UiDriver;

class PublishScreen : public CaptureScreensTest {
protected:
    void SetUp() override {
        CaptureScreensTest::SetUp();
        makeRecording();
    }
    static std::string left(const std::shared_ptr<PublishViewController>& p) { return p->textNumLabel.lock()->text(); }
    void expectPublishRefusedUntilMended(const std::function<void()>& spoil, const std::function<void()>& mend,
                                         const std::string& refusal = kUploadNotKeptMessage);
    // A tap on 发布 and its answer: the task is written on the store's queue, and the
    // screen goes on once it has answered.
    static bool tapPublish(UiDriver& ui) {
        if (!ui.tapTag(PublishViewController::kPublishTag)) return false;
        QVDBUploadService::sharedInstance()->flushRecords();
        ui.settle();
        return true;
    }
    // The upload queue's first step (the authority check) waits until `held` lets go.
    void holdTheQueuesFirstCheck(const kit::test::HeldReply& held) {
        server().handle("GET", "/get_userAuthorityState", [held](const kit::test::RecordedRequest&) {
            return held.wait(CannedReply::json({{"state", 1}, {"authorityState", "1"}}));
        });
    }
};

TEST_F(PublishScreen, TheDescriptionTakesFifteenCharactersTypedOrPasted) {
    UiDriver ui;
    auto publish = openPublish(ui);
    auto text = publish->contentTv.lock();
    auto placeholder = publish->plactContentTv.lock();
    EXPECT_EQ(left(publish), "15");
    EXPECT_FALSE(placeholder->isHidden());

    ASSERT_TRUE(ui.typeInto(text, "一二三四五六七八九十"));
    EXPECT_TRUE(placeholder->isHidden());
    EXPECT_EQ(left(publish), "5");
    ui.type("abcdefg");  // the sixteenth character is refused
    EXPECT_EQ(text->text(), "一二三四五六七八九十abcde");
    EXPECT_EQ(left(publish), "0");

    // A paste keeps what fits.
    ui.backspace(3);
    kit::Pasteboard::general().setString("甲乙丙丁戊");
    text->performAction("paste:");
    EXPECT_EQ(text->text(), "一二三四五六七八九十ab甲乙丙");
    EXPECT_EQ(left(publish), "0");
    // A paste over a selection counts what it replaces.
    text->setSelectedRange({0, 10});
    kit::Pasteboard::general().setString("春夏秋冬");
    text->performAction("paste:");
    EXPECT_EQ(text->text(), "春夏秋冬ab甲乙丙");
    EXPECT_EQ(left(publish), "6");

    // Deleting everything shows the placeholder again.
    text->setSelectedRange({9, 0});
    ui.backspace(9);
    EXPECT_TRUE(text->text().empty());
    EXPECT_FALSE(placeholder->isHidden());
    EXPECT_EQ(left(publish), "15");

    // A tap on the cover puts the keyboard away and shows the cover full screen.
    ASSERT_TRUE(ui.tap(publish->coverIv.lock()));
    EXPECT_FALSE(text->isFirstResponder());
    auto browser = ui.first<kit::PhotoBrowser>();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->count(), 1);
}

TEST_F(PublishScreen, AMentionPicksAContactAndAppendsTheNickname) {
    UiDriver ui;
    auto publish = openPublish(ui);
    ASSERT_TRUE(ui.typeInto(publish->contentTv.lock(), "今天去海边玩"));
    ASSERT_TRUE(ui.tapTag(PublishViewController::kMentionTag));
    auto list = std::dynamic_pointer_cast<FriendListViewController>(ui.visibleController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->type, FriendListViewController::kPickMode);
    auto picker = list->delegate.lock();
    ASSERT_EQ(picker.get(), static_cast<ContactInfoDelegate*>(publish.get()));

    auto contact = std::make_shared<ContactUserBean>();
    contact->nickname = "阿强同学";
    picker->contactInfo(contact);
    picker->contactInfo(nullptr);  // nothing for no contact
    EXPECT_EQ(publish->contentTv.lock()->text(), "今天去海边玩@阿强同学");
    EXPECT_EQ(left(publish), "4");
    contact->nickname = "一个很长很长的名字";
    picker->contactInfo(contact);
    EXPECT_EQ(left(publish), "-6");  // a mention may pass the limit
    std::dynamic_pointer_cast<kit::NavigationController>(ui.root())->popViewControllerAnimated(false);
    ui.settle();
    // Past the limit a deletion is still taken; growing is not.
    auto text = publish->contentTv.lock();
    ASSERT_TRUE(ui.tap(text));
    const size_t length = kit::text::utf16Length(text->text());
    EXPECT_FALSE(text->replaceRange({length, 0}, "啊"));
    EXPECT_TRUE(text->replaceRange({length - 1, 1}, ""));
    EXPECT_EQ(left(publish), "-5");
}

std::string logoName(const std::weak_ptr<QvTextButton>& view) {
    return view.lock()->logoBt.lock()->imageForState(kit::ControlState::Normal).name();
}

TEST_F(PublishScreen, AtMostOneShareTargetIsChosenAndASecondTapClearsIt) {
    UiDriver ui;
    auto publish = openPublish(ui);
    ui.advance(0.2);
    EXPECT_EQ(logoName(publish->sinaView), "share_weibo_u");
    ASSERT_TRUE(ui.tap(publish->sinaView.lock()->logoBt.lock()));
    EXPECT_TRUE(publish->shareToSina);
    EXPECT_EQ(logoName(publish->sinaView), "share_weibo");
    ASSERT_TRUE(ui.tap(publish->qqzoneView.lock()->logoBt.lock()));
    EXPECT_FALSE(publish->shareToSina);
    EXPECT_TRUE(publish->shareToQQzone);
    EXPECT_EQ(logoName(publish->sinaView), "share_weibo_u");
    EXPECT_EQ(logoName(publish->qqzoneView), "share_qqzone");
    ASSERT_TRUE(ui.tap(publish->qqzoneView.lock()->logoBt.lock()));
    EXPECT_FALSE(publish->shareToQQzone || publish->shareToSina || publish->shareToWx || publish->shareToWxFriend);
    EXPECT_EQ(logoName(publish->qqzoneView), "share_qqzone_u");
    ASSERT_TRUE(ui.tap(publish->wxView.lock()->logoBt.lock()));
    ASSERT_TRUE(ui.tap(publish->wxFriendView.lock()->logoBt.lock()));
    EXPECT_TRUE(publish->shareToWxFriend);
    EXPECT_FALSE(publish->shareToWx);
    EXPECT_EQ(logoName(publish->wxFriendView), "share_friend");
    EXPECT_EQ(logoName(publish->wxView), "share_wx_u");
}

// Where the share buttons stand 0.2 s after the screen loaded, for each pair of installed
// apps: -1 for a hidden button.
TEST_F(PublishScreen, TheShareButtonsAreLaidOutByTheInstalledApps) {
    const double w = kit::Screen::width();
    struct Case {
        bool chat, qq;
        double wxFriend, wx, qqzone, sina;
    };
    const double g2 = std::trunc((w - 30 - 150) * 0.25), g4 = std::trunc((w - 30 - 200) / 5),
                 g1 = std::trunc((w - 30 - 100) / 3);
    const Case cases[] = {
        {true, false, g2, 2 * g2 + 50, -1, 3 * g2 + 100},
        {true, true, g4, 2 * g4 + 50, 3 * g4 + 100, 4 * g4 + 150},
        {false, false, -1, -1, -1, std::trunc((w - 30 - 50) * 0.5)},
        {false, true, -1, -1, g1, 2 * g1 + 50},
    };
    for (const auto& c : cases) {
        kit::sdk::setAppInstalled("wechat", c.chat);
        kit::sdk::setAppInstalled("qq", c.qq);
        UiDriver ui;
        auto publish = openPublish(ui);
        ui.advance(0.2);
        auto at = [](const std::weak_ptr<QvTextButton>& weak) {
            auto v = weak.lock();
            return v->isHidden() ? -1.0 : v->frame().x();
        };
        SCOPED_TRACE(std::string("chat ") + (c.chat ? "yes" : "no") + ", qq " + (c.qq ? "yes" : "no"));
        EXPECT_EQ(at(publish->wxFriendView), c.wxFriend);
        EXPECT_EQ(at(publish->wxView), c.wx);
        EXPECT_EQ(at(publish->qqzoneView), c.qqzone);
        EXPECT_EQ(at(publish->sinaView), c.sina);
        EXPECT_EQ(publish->sinaView.lock()->width(), 50);
    }
}

TEST_F(PublishScreen, DiscardingRemovesTheClipAndTheCoverAndKeepsTheRowAtStepZero) {
    UiDriver ui;
    auto publish = openPublish(ui);
    // No swipe back past this screen: only the button discards.
    EXPECT_FALSE(publish->navigationController()->interactivePopGestureRecognizer()->isEnabled());
    ASSERT_TRUE(ui.tapTag(PublishViewController::kBackTag));
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->message, "您确定要放弃这段视频重新拍摄吗？");
    ASSERT_TRUE(ui.answerAlert("取消"));
    EXPECT_TRUE(kit::files::exists(clipPath));
    EXPECT_TRUE(kit::files::exists(coverPath));

    ASSERT_TRUE(ui.tapTag(PublishViewController::kBackTag));
    ASSERT_TRUE(ui.answerAlert("确定"));
    ui.settle();
    EXPECT_FALSE(kit::files::exists(clipPath));
    EXPECT_FALSE(kit::files::exists(coverPath));
    EXPECT_TRUE(std::dynamic_pointer_cast<RootStandIn>(ui.visibleController()));
    auto task = row(uuid);
    ASSERT_TRUE(task);
    EXPECT_EQ(int64_t(task->publishStep), 0);
    EXPECT_EQ(task->videoPath.value_or(""), clipPath);
    EXPECT_EQ(QVPUploadService::sharedInstance()->tasksNum(), 0u);
}

TEST_F(PublishScreen, PublishingCompletesTheTasksRowQueuesItAndOpensTheOwnVideos) {
    // The queue's first step waits here, so that the row is seen as publishing left it.
    kit::test::HeldReply held;
    holdTheQueuesFirstCheck(held);
    UiDriver ui;
    auto publish = openPublish(ui);
    ui.advance(0.2);
    ASSERT_TRUE(ui.tap(publish->wxView.lock()->logoBt.lock()));
    ASSERT_TRUE(tapPublish(ui));

    auto task = row(uuid);
    ASSERT_TRUE(task);
    EXPECT_EQ(int64_t(task->publishStep), int64_t(QVPUploadStepPreCheckUpload));
    EXPECT_EQ(int64_t(task->publishState), int64_t(QVPPublishStateIdle));
    EXPECT_EQ(task->shareContent.value_or(""), "我上传了新视频快来关注我吧!");
    EXPECT_EQ(task->shareTitle.value_or(""), "小鱼:我上传了新视频快来关注我吧!");
    EXPECT_EQ(task->shareCoverPath.value_or(""), coverPath);
    EXPECT_TRUE(task->isSupportWx);
    EXPECT_FALSE(task->isSupportSina || task->isSupportQQZone || task->isSupportWxFriend);
    EXPECT_EQ(task->publishAddress.value_or(""), "上海市");
    EXPECT_EQ(task->publishLatitude.value_or(""), QvLocationService::stringWithLatitude());
    EXPECT_EQ(task->publishTime.value_or("").size(), 19u);
    EXPECT_EQ(task->videoSize, QvUtil::fileByteSizeAtPath(clipPath));
    EXPECT_GT(task->videoSize, 0u);
    // What the camera and the edit step stored stays.
    EXPECT_EQ(task->videoPath.value_or(""), clipPath);
    EXPECT_EQ(task->userId.value_or(""), kMe);
    EXPECT_EQ(task->videoEffect.value_or(""), "原片");
    EXPECT_EQ(task->recordTime.value_or(""), "2026-12-14 10:00:00");
    EXPECT_TRUE(task->isMirror);

    // Queued and running.
    ASSERT_TRUE(kit::test::runMainUntil([&] { return held.arrived() > 0; }));
    auto tasks = QVPUploadService::sharedInstance()->uploadTasksArray();
    ASSERT_TRUE(tasks);
    ASSERT_EQ(tasks->size(), 1u);
    EXPECT_EQ(tasks->front()->videoUUID.value_or(""), uuid);
    EXPECT_TRUE(QVPUploadService::sharedInstance()->isRunning());

    auto list = std::dynamic_pointer_cast<VideoList_ViewController>(ui.visibleController());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isUpdate);
    EXPECT_EQ(list->userId, kMe);
    auto events = kit::sdk::Analytics::events();
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         kit::sdk::Analytics::Event{"quvela_publish_count", "Quvela_直接发布次数"}),
              1);
    held.release();
}

// The tap on 发布 writes nothing on the main thread (a record's fsync there held the
// screen 5-42 ms beside a disk that was writing): the task's record, written once, and its
// row are written on the store's queue while the screen waits, taking no tap; the list of
// the user's videos opens with the answer.
TEST_F(PublishScreen, TheTapOnPublishWritesNothingOnTheMainThreadAndTheRecordOnce) {
    if (!kit::test::diskWritesOfThisThread()) GTEST_SKIP() << "the kernel does not count a thread's writes";
    kit::test::HeldReply held;
    holdTheQueuesFirstCheck(held);
    UiDriver ui;
    auto publish = openPublish(ui);
    ui.advance(0.2);
    auto store = QVDBUploadService::sharedInstance();
    store->flushRecords();  // the draft's record is on disk
    kit::test::FolderWrites records(QVDBUploadService::recordsFolder());

    const uint64_t before = *kit::test::diskWritesOfThisThread();
    publish->clickPageBt(publish->publichBt.lock().get());  // what the tap runs
    EXPECT_FALSE(publish->view()->isUserInteractionEnabled()) << "the screen takes taps while the task is written";
    publish->clickPageBt(publish->publichBt.lock().get());  // a second publish meanwhile does nothing
    store->flushRecords();  // the store's queue has written the record and the row
    EXPECT_EQ(*kit::test::diskWritesOfThisThread() - before, 0u) << "the main thread wrote at the tap";
    ASSERT_TRUE(row(uuid));
    EXPECT_EQ(int64_t(row(uuid)->publishStep), int64_t(QVPUploadStepPreCheckUpload));

    ui.settle();
    EXPECT_TRUE(publish->view()->isUserInteractionEnabled());
    EXPECT_TRUE(std::dynamic_pointer_cast<VideoList_ViewController>(ui.visibleController()));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return held.arrived() > 0; }));
    auto tasks = QVPUploadService::sharedInstance()->uploadTasksArray();
    ASSERT_TRUE(tasks);
    EXPECT_EQ(tasks->size(), 1u) << "queued once";
    store->flushRecords();
    EXPECT_EQ(records.count(uuid + ".json"), 1) << "the record's writes";
    const auto recorded = store->recordedTasks();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(int64_t(recorded.front()->publishStep), int64_t(QVPUploadStepPreCheckUpload));
    EXPECT_EQ(recorded.front()->videoPath.value_or(""), clipPath) << "the draft's columns stay";
    held.release();
}

// A tap on 发布 while another process holds the store's write lock (a database browser
// with unsaved edits): the upload is taken at once (its record keeps it), the list of the
// user's videos shows it meanwhile, and once the other process lets the lock go, at a
// moment of its own, its row is written and it is published in the same run.
TEST_F(PublishScreen, APublishUnderAnotherProcesssLockIsShownAndPublishedOnceTheLockGoes) {
    server().handle("GET", "/get_userAuthorityState", [](const kit::test::RecordedRequest&) {
        return CannedReply::json({{"state", 1}, {"authorityState", "1"}});
    });
    for (const char* path : {"/video_post", "/video_complete", "/video_cover_post", "/video_publish"})
        server().handle("POST", path, [](const kit::test::RecordedRequest&) { return CannedReply::json({{"state", 1}}); });
    std::vector<std::string> published;
    auto token = kit::NotificationCenter::defaultCenter().addObserverForName(
        kNotifiUploadPublished, nullptr,
        [&](const kit::Notification& n) { published.push_back(n.userInfo().value(kKeyUploadVideoUUID, "")); });
    UiDriver ui;
    auto publish = openPublish(ui);
    ui.advance(0.2);
    auto store = QVDBUploadService::sharedInstance();
    store->flushRecords();  // the draft's record is on disk

    kit::test::LockingProcess other(home_ / "Library/quveladb/quvela.db",
                                    "PublishScreenOtherProcess.DISABLED_HoldsTheStoreLock");
    ASSERT_TRUE(other.held());
    ASSERT_TRUE(tapPublish(ui));
    EXPECT_FALSE(ui.alert()) << ui.alert()->message;
    auto list = std::dynamic_pointer_cast<VideoList_ViewController>(ui.visibleController());
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->timeSortView);
    const auto& shown = list->timeSortView->localVideoList;
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [&](const auto& bean) { return bean->uploadTask && bean->uploadTask->videoUUID == uuid; }))
        << "the list shows the upload while its row waits";
    const auto recorded = store->recordedTasks();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(int64_t(recorded.front()->publishStep), int64_t(QVPUploadStepPreCheckUpload)) << "kept by its record";
    EXPECT_TRUE(published.empty());

    other.release();  // the other process commits once it reads the end of its input
    ASSERT_TRUE(kit::test::runMainUntil([&] { return std::count(published.begin(), published.end(), uuid) > 0; }))
        << "not published in the run that took it";
    EXPECT_EQ(std::count(published.begin(), published.end(), uuid), 1);
    auto task = row(uuid);
    ASSERT_TRUE(task);
    EXPECT_GE(int64_t(task->publishStep), int64_t(QVPUploadStepPublishVideo));
    EXPECT_EQ(server().requests("/video_publish").size(), 1u) << "published once";
}

// A publish that cannot be kept (its record cannot be written) is refused at once with
// the user's text; the screen stays with its clip and cover, and publishes once the data
// can be written again. `spoil` makes the database folder unwritable, `mend` mends it.
void PublishScreen::expectPublishRefusedUntilMended(const std::function<void()>& spoil,
                                                    const std::function<void()>& mend, const std::string& refusal) {
    kit::test::HeldReply held;
    holdTheQueuesFirstCheck(held);
    UiDriver ui;
    auto publish = openPublish(ui);
    ui.advance(0.2);
    spoil();
    ASSERT_TRUE(tapPublish(ui));
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->message, refusal);
    ASSERT_TRUE(ui.answerAlert("确定"));
    ui.settle();
    EXPECT_EQ(ui.visibleController(), publish) << "the screen stays";
    EXPECT_TRUE(kit::files::exists(clipPath));
    EXPECT_TRUE(kit::files::exists(coverPath));
    EXPECT_EQ(QVPUploadService::sharedInstance()->tasksNum(), 0u);
    EXPECT_FALSE(QVPUploadService::sharedInstance()->isRunning());
    mend();
    auto draft = row(uuid);
    ASSERT_TRUE(draft);
    EXPECT_EQ(int64_t(draft->publishStep), 0) << "the draft stays a draft";

    // The data can be written again: the same tap publishes.
    ASSERT_TRUE(tapPublish(ui));
    EXPECT_FALSE(ui.alert());
    auto task = row(uuid);
    ASSERT_TRUE(task);
    EXPECT_EQ(int64_t(task->publishStep), int64_t(QVPUploadStepPreCheckUpload));
    EXPECT_TRUE(std::dynamic_pointer_cast<VideoList_ViewController>(ui.visibleController()));
    held.release();
}

TEST_F(PublishScreen, APublishIsRefusedWithAnAlertWhenAFileStandsWhereTheDatabaseFolderShouldBe) {
    namespace fs = std::filesystem;
    const fs::path folder = home_ / "Library" / "quveladb", away = home_ / "Library" / "quveladb-away";
    expectPublishRefusedUntilMended(
        [&] {
            QVDBUploadService::sharedInstance()->flushRecords();  // the draft's record made first
            fs::rename(folder, away);
            ASSERT_TRUE(kit::files::writeFileAtomic(folder.string(), "not a folder"));
        },
        [&] {
            fs::remove(folder);
            fs::rename(away, folder);
        });
}

TEST_F(PublishScreen, APublishIsRefusedWithAnAlertWhenTheDatabaseFolderCannotBeRead) {
    namespace fs = std::filesystem;
    if (::geteuid() == 0) GTEST_SKIP() << "run as root, which reads and writes a folder of mode 000 all the same";
    const fs::path folder = home_ / "Library" / "quveladb";
    expectPublishRefusedUntilMended(
        [&] {
            QVDBUploadService::sharedInstance()->flushRecords();  // the draft's record made first
            fs::permissions(folder, fs::perms::none);
        },
        [&] { fs::permissions(folder, fs::perms::owner_all); }, uploadNotKeptMessage(EACCES));
}

TEST_F(PublishScreen, TheTaskComesFromTheScreenChainNotTheGlobalKey) {
    kit::test::HeldReply held;
    holdTheQueuesFirstCheck(held);
    const std::string mine = uuid;
    makeRecording();  // a second recording moved the global key on
    ASSERT_NE(uuid, mine);
    UiDriver ui;
    auto nav = kit::NavigationController::make(std::make_shared<RootStandIn>());
    ui.setRoot(nav);
    auto publish = std::make_shared<PublishViewController>();
    publish->initWithVideoPath(clipPath, "", "");
    publish->setVideoUUID(mine);
    nav->pushViewController(publish, false);
    ui.settle();
    ASSERT_TRUE(ui.typeInto(publish->contentTv.lock(), "第一段"));
    ASSERT_TRUE(tapPublish(ui));
    EXPECT_EQ(row(mine)->shareContent.value_or(""), "第一段");
    EXPECT_EQ(int64_t(row(mine)->publishStep), int64_t(QVPUploadStepPreCheckUpload));
    EXPECT_EQ(int64_t(row(uuid)->publishStep), 0);
    held.release();
}

// The server ended the session while the publish screen was open: a publish keeps the
// clip, the cover and the words, says so and leads to signing in, and publishes nothing;
// signed in again (as another account here), it publishes once, as that account, when the
// profile has come (held until the screen was looked at).
TEST_F(PublishScreen, APublishSignedOutKeepsTheClipAsksToSignInAndPublishesAfterSigningIn) {
    kit::test::HeldReply upload;
    server().handle("GET", "/get_userAuthorityState", [upload](const kit::test::RecordedRequest&) {
        return upload.wait(CannedReply::json({{"state", 1}, {"authorityState", "1"}}));
    });
    kit::test::HeldReply profile;
    server().handle("GET", "/get_profile", [profile](const kit::test::RecordedRequest&) {
        return profile.wait(CannedReply::json({{"state", 1}, {"quvela_userid", "u2"}, {"nickname", "小鹿"}}));
    });
    UiDriver ui;
    auto publish = openPublish(ui);
    ASSERT_TRUE(ui.typeInto(publish->contentTv.lock(), "海边"));
    RequestService::sessionRefused(RequestService::currentSession());  // a poll met the refusal
    ui.settle();
    ASSERT_TRUE(tapPublish(ui));
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"亲,登录过期,请重新登录"});
    auto popup = publish->popupViewController();
    ASSERT_TRUE(popup) << "led to signing in";
    EXPECT_EQ(popup->className(), "LoginViewController");
    EXPECT_EQ(int64_t(row(uuid)->publishStep), 0) << "nothing published";
    EXPECT_FALSE(QVPUploadService::sharedInstance()->uploadTasksArray() &&
                 !QVPUploadService::sharedInstance()->uploadTasksArray()->empty());
    EXPECT_TRUE(kit::files::exists(clipPath));
    EXPECT_TRUE(kit::files::exists(coverPath));
    EXPECT_EQ(publish->contentTv.lock()->text(), "海边");
    EXPECT_EQ(ui.visibleController(), publish);

    // Signed in again (the popup's panels store the user and announce it).
    SignInSteps::storeSignedInUser(json{{"quvela_userid", "u2"}, {"quvela_token", "token-u2"}, {"quvela_nickname", "小鹿"}},
                                   nullptr);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return profile.arrived() > 0; }));
    ui.settle();
    EXPECT_EQ(int64_t(row(uuid)->publishStep), 0) << "not before the profile came";
    profile.release();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return upload.arrived() > 0; }));
    ui.settle();
    auto task = row(uuid);
    EXPECT_EQ(int64_t(task->publishStep), int64_t(QVPUploadStepPreCheckUpload));
    EXPECT_EQ(task->userId.value_or(""), "u2");
    EXPECT_EQ(task->shareContent.value_or(""), "海边");
    EXPECT_EQ(task->shareTitle.value_or(""), "小鹿:海边");
    auto list = std::dynamic_pointer_cast<VideoList_ViewController>(ui.visibleController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->userId, "u2");
    auto tasks = QVPUploadService::sharedInstance()->uploadTasksArray();
    ASSERT_TRUE(tasks);
    EXPECT_EQ(tasks->size(), 1u) << "published once";
    upload.release();
}

// Runs only in the process the lock test above starts: another program's connection that
// holds the store's write lock until it is told to let it go.
TEST(PublishScreenOtherProcess, DISABLED_HoldsTheStoreLock) { kit::test::holdTheLockInThisProcess(); }

}  // namespace
}  // namespace capturetest
