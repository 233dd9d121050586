// The own videos against the stand-in server in this process, from the signed-in home:
// an upload queued for the demo account shows in "个人Quvela" with its progress, is
// paused and resumed, and is published; an older video is deleted in the edit mode; a
// liked video is unliked in "我的收藏". The walk writes a picture of each step into the
// build folder (accounts-walk/ownvideos-*.png).

#include <atomic>
#include <set>

#include "accounts/MyVideoCell.h"
#include "accounts/QVMyCollectViewController.h"
#include "accounts/QueueUploadStep.h"
#include "accounts/SettingViewController.h"
#include "accounts/VideoList_ViewController.h"
#include "accounts/Video_EditViewController.h"
#include "capture/screens/PublishViewController.h"
#include "capture/upload/QVDBUploadService.h"
#include "capture/upload/QVPUploadOperation.h"
#include "capture/upload/QVPUploadService.h"
#include "core/store/DBHelper.h"
#include "platform/foundation/Files.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "shell/base/RootSwitch.h"
#include "social/QvMessageService.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/accounts/SignInAgain.h"
#include "tests/support/LockingProcess.h"
#include "tests/support/TestImages.h"
#include "tests/tools/standin-server/CallHold.h"
#include "tests/tools/standin-server/DemoSignIn.h"
#include "tests/support/UserFolder.h"

namespace accountstest {
namespace {

class OwnVideosRoadTest : public StandinRoadTest {
protected:
    void SetUp() override {
        StandinRoadTest::SetUp();
    }
    void TearDown() override {
        // A call still held (a case that stopped early) is let go before the server is.
        if (hold_) hold_->release();
        server_->setCallHook(nullptr);
        StandinRoadTest::TearDown();
    }
    // Holds the n-th call of `path` on the server until hold_->release().
    void holdCall(const std::string& path, int nth) {
        hold_ = std::make_shared<standin::test::CallHold>(path, nth);
        server_->setCallHook([hold = hold_](const std::string& called) { hold->onCall(called); });
    }
    std::shared_ptr<standin::test::CallHold> hold_;
    void snapshot(UiDriver& ui, const std::string& name) {
        writeSnapshot(ui, std::string(QV_ACCOUNTS_WALK_DIR) + "/ownvideos-" + name + ".png");
    }
    // The mine tab's row `row` opened; the screen it pushed.
    template <class Screen>
    std::shared_ptr<Screen> openFromMineTab(UiDriver& ui, int row) {
        New_HomeViewController::pushViewController(4);
        settle(ui);
        auto home = std::dynamic_pointer_cast<New_HomeViewController>(ui.root());
        if (!home || !home->currentVc) return nullptr;
        home->currentVc->popToRootViewControllerAnimated(false);
        settle(ui);
        auto mine = std::dynamic_pointer_cast<SettingViewController>(home->currentVc->topViewController());
        if (!mine) return nullptr;
        mine->settingTable.lock()->userSelectRow({0, row});
        settle(ui);
        return std::dynamic_pointer_cast<Screen>(home->currentVc->topViewController());
    }
    static std::shared_ptr<UserVideoBean> pending(const TimeSortView& grid) {
        for (auto& bean : grid.videoList)
            if (bean->uploadTask) return bean;
        return nullptr;
    }
    // A clip of three chunks and a cover, in `temp`.
    static void writeClip(const kit::test::TempDir& temp, std::string& clip, std::string& cover) {
        clip = (temp.path() / "beach.mp4").string();
        cover = (temp.path() / "beach.png").string();
        std::string bytes(3 * QVPUploadOperation::kChunkSize, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
        ASSERT_TRUE(kit::files::writeFileAtomic(clip, bytes));
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 150; ++x) rgba.insert(rgba.end(), {uint8_t(250 - y / 2), uint8_t(140 + x / 3), 90, 255});
        ASSERT_TRUE(kit::files::writeFileAtomic(cover, kit::test::pngBytes(150, 200, rgba)));
    }
    // The demo account signed in and on the home, a clip and its cover in `temp`.
    void signedInOnHomeWithClip(UiDriver& ui, const kit::test::TempDir& temp, std::string& clip, std::string& cover) {
        ASSERT_EQ(standin::test::signInDemo(*server_), "");
        writeClip(temp, clip, cover);
        ASSERT_TRUE(toHome(ui));
    }
    // The home shown, its own calls (the profile, the badges, the square's list) answered:
    // a session the test ends afterwards is refused to the calls the test means, not to
    // one of these still on its way on a slow machine.
    bool toHome(UiDriver& ui) {
        RootSwitch::toHome();
        settle(ui);
        return kit::test::runMainUntilQuiescent();
    }
    // The server ends every session it holds, as it does when they run out.
    void endSessions() { server_->world().db().acquire()->exec("UPDATE sessions SET expires_at = 0"); }
    // The demo account's phone and password.
    static std::pair<std::string, std::string> demoAccount() {
        const std::string account = server_->world().demoAccount();  // "phone / password"
        return {account.substr(0, account.find(' ')), account.substr(account.rfind(' ') + 1)};
    }
    // The sign-in expired was said over the grid: its toast, the popup, nobody signed in.
    bool toldExpired(UiDriver& ui) {
        return waitFor([&] {
            ui.runUntilIdle();
            return signInPopupShown(ui) && !signedIn() && ui.toasts() == std::vector<std::string>{kExpired};
        });
    }
    static constexpr const char* kExpired = "亲,登录过期,请重新登录";
    // The demo account signs in, an upload is queued and the own videos are opened from
    // the mine tab; the server ends the session while it holds the `nth` call of `path`,
    // which is then refused. The list once the grid said that the sign-in expired, null
    // when a step failed.
    std::shared_ptr<VideoList_ViewController> uploadRefusedForExpiry(UiDriver& ui, const kit::test::TempDir& temp,
                                                                     const std::string& path, int nth,
                                                                     std::string& uuid) {
        if (!standin::test::signInDemo(*server_).empty()) return nullptr;
        std::string clip, cover;
        writeClip(temp, clip, cover);
        if (!toHome(ui)) return nullptr;
        holdCall(path, nth);
        if (!upload_dev::queueUpload(clip, cover, "海边的日落", &uuid).empty()) return nullptr;
        auto list = openFromMineTab<VideoList_ViewController>(ui, 1);
        if (!list || !waitFor([&] {
                ui.runUntilIdle();
                return pending(*list->timeSortView) && hold_->isHeld();
            }))
            return nullptr;
        endSessions();
        hold_->release();
        return toldExpired(ui) ? list : nullptr;
    }
};

// The `queue-upload` step takes the publish screen's road: while another process holds
// the store's write lock it is answered at once (the upload kept by its record, its row
// waiting), the list of the user's videos shows the upload, and once the other process
// lets the lock go, at a moment of its own, it is published in the same run.
TEST_F(OwnVideosRoadTest, AnUploadQueuedUnderAnotherProcesssLockIsShownAndPublishedOnceTheLockGoes) {
    kit::test::TempDir temp;
    UiDriver ui;
    std::string clip, cover;
    ASSERT_NO_FATAL_FAILURE(signedInOnHomeWithClip(ui, temp, clip, cover));
    QVDBUploadService::sharedInstance()->getUploadTask("none");  // the store in use
    kit::test::LockingProcess other(DBHelper::databasePath(), "OwnVideosOtherProcess.DISABLED_HoldsTheStoreLock");
    ASSERT_TRUE(other.held());
    std::string uuid;
    ASSERT_EQ(upload_dev::queueUpload(clip, cover, "锁住时排队", &uuid), "");
    auto list = openFromMineTab<VideoList_ViewController>(ui, 1);
    ASSERT_TRUE(list);
    std::shared_ptr<UserVideoBean> bean;
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return (bean = pending(*list->timeSortView)) != nullptr;
    })) << "shown while its row waits for the lock";
    EXPECT_EQ(bean->uploadTask->videoUUID, uuid);
    // It says that it waits, over its cover, while its row waits for the lock.
    const auto said = [&](int item) {
        auto grid = list->timeSortView->timeCollectionView;
        grid->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<MyVideoCell>(grid->cellForItemAtIndexPath({0, item}));
        return cell && ui.isVisible(cell->stateLabel) ? cell->stateLabel->text() : std::string();
    };
    settle(ui);
    EXPECT_EQ(said(0), TimeSortView::kWaitingForStoreText);
    snapshot(ui, "0-waiting-for-the-lock");
    const auto published = [&] {
        return server_->world().db().acquire()->scalar("SELECT COUNT(*) FROM videos WHERE upload_uuid = ?", uuid);
    };
    EXPECT_EQ(published(), 0);

    other.release();  // the other process commits once it reads the end of its input
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return published() == 1;
    }, 60)) << "published in the run that queued it";
    // The server's record comes before the answer reaches the application's own row.
    std::shared_ptr<QVPUploadTask> row;
    EXPECT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        row = QVDBUploadService::sharedInstance()->getUploadTask(uuid);
        return row && row->publishStep.load() >= QVPUploadStepPublishVideo;
    })) << "its row at step " << (row ? row->publishStep.load() : -1);
    settle(ui);
    for (int item = 0; item < int(list->timeSortView->videoList.size()); ++item)
        EXPECT_NE(said(item), TimeSortView::kWaitingForStoreText) << "it waits no more";
}

TEST_F(OwnVideosRoadTest, AnUploadIsWatchedPausedResumedAndPublishedThenAVideoDeletedAndALikeTakenBack) {
    kit::test::TempDir temp;
    UiDriver ui;
    // Three chunks: the second is held on the server until the user paused the upload.
    std::string clip, cover;
    ASSERT_NO_FATAL_FAILURE(signedInOnHomeWithClip(ui, temp, clip, cover));
    const std::string me = QvCurrentUserInfo::getQvUserId().value_or("");
    holdCall("/video_post", 2);
    std::string uuid;
    ASSERT_EQ(upload_dev::queueUpload(clip, cover, "海边的日落", &uuid), "");
    auto list = openFromMineTab<VideoList_ViewController>(ui, 1);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->userId, me);
    auto& grid = *list->timeSortView;
    // The first chunk in, the second on its way.
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        auto bean = pending(grid);
        return bean && bean->uploadTask->uploadedVideoSize.load() > 0 && grid.videoList.size() > 1 && hold_->isHeld();
    }));
    auto task = pending(grid)->uploadTask;
    ASSERT_EQ(task->videoUUID, uuid);
    EXPECT_EQ(grid.videoList.front(), pending(grid)) << "the upload comes first";
    // Paused at once; the chunk on its way still lands, and nothing follows it.
    grid.timeCollectionView->layoutIfNeeded();
    ASSERT_TRUE(ui.tapTag(TimeSortView::kPauseTag));
    EXPECT_EQ(task->publishState.load(), QVPPublishStatePaused);
    snapshot(ui, "1-paused");
    hold_->release();
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return task->uploadedVideoSize.load() == 2 * QVPUploadOperation::kChunkSize &&
               QVPUploadService::sharedInstance()->uploadQueue()->operations().empty();
    }));
    EXPECT_EQ(task->publishState.load(), QVPPublishStatePaused);
    const uint64_t pausedAt = task->uploadedVideoSize.load();

    // Resumed. The publishing is held on the server until the list was looked at once
    // the bytes were in.
    holdCall("/video_publish", 1);
    ASSERT_TRUE(ui.tapTag(TimeSortView::kPauseTag));
    EXPECT_EQ(task->publishState.load(), QVPPublishStateUploading);
    snapshot(ui, "2-uploading");
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return task->uploadedVideoSize.load() > pausedAt;
    }));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return ui.alert() != nullptr;
    }, 60));
    EXPECT_EQ(ui.alert()->message, "正在处理视频中，请稍后返回查看");
    EXPECT_FALSE(pending(grid));
    std::set<std::string> before;
    for (auto& v : grid.videoList) before.insert(v->blog_id.value_or(""));
    snapshot(ui, "3-published");
    ASSERT_TRUE(ui.answerAlert("确定"));
    hold_->release();
    // The alert comes once the bytes are in; publishing follows, and then the same grid,
    // not opened again, asks the server again and shows the published video. (Its place
    // is the server's: the world's videos here are dated by the real clock, the new one
    // by the test's.)
    std::string published;
    auto publishedIn = [&](const TimeSortView& shown) {
        for (auto& v : shown.videoList)
            if (!before.count(v->blog_id.value_or(""))) published = v->blog_id.value_or("");
        return !published.empty();
    };
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return publishedIn(grid);
    }, 30));
    EXPECT_EQ(grid.videoList.size(), before.size() + 1);
    auto row = QVDBUploadService::sharedInstance()->getUploadTask(uuid);
    EXPECT_TRUE(!row || row->publishStep.load() >= QVPUploadStepPublishVideo);
    for (auto& left : QVDBUploadService::sharedInstance()->getAllUnFinishedWithPauseUploadTasksByUserId(me))
        EXPECT_NE(left->videoUUID, uuid) << "the published task is no longer pending";
    snapshot(ui, "4-list");

    // Back and in again at once (within the 10 seconds of its stored page, which is the
    // one asked after the publishing): the published video is still there.
    list->navigationController()->popViewControllerAnimated(false);
    list = openFromMineTab<VideoList_ViewController>(ui, 1);
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return list->timeSortView->videoList.size() == before.size() + 1;
    }));
    published.clear();
    EXPECT_TRUE(publishedIn(*list->timeSortView));

    // The edit mode deletes the oldest video.
    ASSERT_TRUE(ui.tap(list->rightButton));
    settle(ui);
    auto edit = std::dynamic_pointer_cast<Video_EditViewController>(list->navigationController()->topViewController());
    ASSERT_TRUE(edit);
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return edit->videoList.size() > 1;
    }));
    snapshot(ui, "5-edit");
    const size_t shown = edit->videoList.size();
    // The oldest of the videos that were there before.
    int item = int(shown) - 1;
    while (item > 0 && edit->videoList[size_t(item)]->blog_id == published) --item;
    const std::string oldest = edit->videoList[size_t(item)]->blog_id.value_or("");
    edit->myCollectionView->userSelectItem({0, item});
    settle(ui);
    // Removed at once, then the first page again from the server (new beans). The first
    // bean is taken before the answer: the reload may be in by the time it returns.
    const auto shownFirst = edit->videoList.front();
    ASSERT_TRUE(ui.answerAlert("确定"));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return !edit->videoList.empty() && edit->videoList.front() != shownFirst;
    }));
    EXPECT_EQ(edit->videoList.size(), shown - 1);
    for (auto& v : edit->videoList) EXPECT_NE(v->blog_id, oldest);
    snapshot(ui, "6-deleted");

    // The liked videos: edit mode, one like taken back.
    edit->navigationController()->popToRootViewControllerAnimated(false);
    settle(ui);
    auto liked = openFromMineTab<QVMyCollectViewController>(ui, 2);
    ASSERT_TRUE(liked);
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return !liked->videoList.empty();
    }));
    snapshot(ui, "7-liked");
    ASSERT_TRUE(ui.tap(liked->rightButton));
    ASSERT_GT(liked->videoList.size(), 1u);
    const std::string unliked = liked->videoList.front()->blog_id.value_or("");
    const auto next = liked->videoList[1];
    liked->myCollectionView->userSelectItem({0, 0});
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        auto& list = liked->videoList;
        return !list.empty() && list.front() != next && list.front()->blog_id != unliked;
    }));
    for (auto& v : liked->videoList) EXPECT_NE(v->blog_id, unliked);
    snapshot(ui, "8-unliked");
}

// The server ends the session while an upload is on its way: the chunk it held is refused.
// The grid says so and lays the sign-in popup over itself, the upload failed (↻, ✕); ↻
// while nobody is signed in says so again and sends nothing. Signed in again through the
// popup, the grid shows the upload again and ↻ publishes it.
TEST_F(OwnVideosRoadTest, AnUploadRefusedForAnExpiredSignInSaysSoAndPublishesOnceSignedInAgain) {
    kit::test::TempDir temp;
    std::string uuid;
    UiDriver ui;
    auto list = uploadRefusedForExpiry(ui, temp, "/video_post", 2, uuid);  // a chunk refused
    ASSERT_TRUE(list);
    const std::string me = list->userId;  // the demo account
    auto& grid = *list->timeSortView;
    auto task = pending(grid)->uploadTask;
    EXPECT_EQ(task->publishState.load(), QVPPublishStateFailed);
    EXPECT_EQ(signInPopupShown(ui)->parentViewController(), list);
    auto row = QVDBUploadService::sharedInstance()->getUploadTask(uuid);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->publishState.load(), QVPPublishStateFailed);
    EXPECT_EQ(row->errorText.value_or(""), kExpired);
    grid.timeCollectionView->layoutIfNeeded();
    auto retry = std::dynamic_pointer_cast<kit::Button>(ui.byTag(TimeSortView::kPauseTag));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->currentImage().name(), "camera_reupload");
    snapshot(ui, "9-sign-in-expired");

    // ↻ with the popup sent away: said again, nothing sent.
    auto uploadCalls = std::make_shared<std::atomic<int>>(0);
    server_->setCallHook([uploadCalls](const std::string& path) {
        if (path.rfind("/video", 0) == 0 || path == "/get_userAuthorityState") ++*uploadCalls;
    });
    ASSERT_TRUE(ui.tapOutlet("popupBackground"));
    settle(ui);
    ASSERT_FALSE(signInPopupShown(ui));
    kit::Toast::hideAll();
    ASSERT_TRUE(ui.tapTag(TimeSortView::kPauseTag));
    ASSERT_TRUE(toldExpired(ui));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(uploadCalls->load(), 0);
    EXPECT_EQ(task->publishState.load(), QVPPublishStateFailed);

    // Signed in again in the popup: the grid shows the upload again; ↻ publishes it.
    const auto [phone, password] = demoAccount();
    ASSERT_TRUE(signInThroughPopup(ui, phone, password));
    ASSERT_TRUE(waitFor([&] {
        settle(ui);  // the popup slides away
        return signedIn() && !signInPopupShown(ui) && pending(grid) && pending(grid)->uploadTask != task;
    }));
    EXPECT_EQ(QvCurrentUserInfo::getQvUserId().value_or(""), me);
    EXPECT_TRUE(ui.toasts().empty()) << "said no more";
    settle(ui);
    grid.timeCollectionView->layoutIfNeeded();
    ASSERT_TRUE(ui.tapTag(TimeSortView::kPauseTag));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return ui.alert() != nullptr;
    }, 60));
    EXPECT_EQ(ui.alert()->message, "正在处理视频中，请稍后返回查看");
    ASSERT_TRUE(ui.answerAlert("确定"));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        auto published = QVDBUploadService::sharedInstance()->getUploadTask(uuid);
        return !published || published->publishStep.load() >= QVPUploadStepPublishVideo;
    }, 30));
    for (auto& left : QVDBUploadService::sharedInstance()->getAllUnFinishedWithPauseUploadTasksByUserId(me))
        EXPECT_NE(left->videoUUID, uuid) << "published";
    snapshot(ui, "10-published-after-signing-in-again");
}

// Signed in again, the server ends the session once more before the user resumes: ↻ is
// refused, and the grid says so again and leads to signing in again.
TEST_F(OwnVideosRoadTest, AResumeRefusedForAnExpiredSignInSaysSoAgain) {
    kit::test::TempDir temp;
    std::string uuid;
    UiDriver ui;
    auto list = uploadRefusedForExpiry(ui, temp, "/get_userAuthorityState", 1, uuid);  // the first call refused
    ASSERT_TRUE(list);
    auto& grid = *list->timeSortView;
    const auto task = pending(grid)->uploadTask;
    const auto [phone, password] = demoAccount();
    ASSERT_TRUE(signInThroughPopup(ui, phone, password));
    ASSERT_TRUE(waitFor([&] {
        settle(ui);  // the popup slides away
        return signedIn() && !signInPopupShown(ui) && pending(grid) && pending(grid)->uploadTask != task;
    }));
    settle(ui);
    EXPECT_TRUE(ui.toasts().empty());
    EXPECT_EQ(pending(grid)->uploadTask->publishState.load(), QVPPublishStateFailed);

    // The calls of the sign-in answered before the session ends (the resume's is the one
    // to be refused).
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    endSessions();
    grid.timeCollectionView->layoutIfNeeded();
    ASSERT_TRUE(ui.tapTag(TimeSortView::kPauseTag)) << ui.automation().whyNotTappable(ui.byTag(TimeSortView::kPauseTag));
    ASSERT_TRUE(toldExpired(ui));
    EXPECT_EQ(pending(grid)->uploadTask->publishState.load(), QVPPublishStateFailed);
    auto row = QVDBUploadService::sharedInstance()->getUploadTask(uuid);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->errorText.value_or(""), kExpired);
}

TEST_F(OwnVideosRoadTest, TheBackAfterPublishingClosesTheWholeFlowAndShowsTheMineTab) {
    ASSERT_EQ(standin::test::signInDemo(*server_), "");
    UiDriver ui;
    RootSwitch::toHome();
    settle(ui);
    auto home = std::dynamic_pointer_cast<New_HomeViewController>(ui.root());
    ASSERT_TRUE(home);
    // The publishing flow: two modal screens over the home, the list pushed on the last.
    auto first = kit::NavigationController::make(std::make_shared<kit::ViewController>());
    ASSERT_TRUE(home->presentViewController(first, false));
    settle(ui);
    auto last = kit::NavigationController::make(std::make_shared<kit::ViewController>());
    ASSERT_TRUE(first->presentViewController(last, false));
    settle(ui);
    auto list = std::make_shared<VideoList_ViewController>();
    list->setUserId(QvCurrentUserInfo::getQvUserId().value_or(""));
    list->setIsUpdate(true);
    last->pushViewController(list, false);
    settle(ui);
    EXPECT_TRUE(list->rightButton->isHidden());
    ASSERT_TRUE(ui.tap(list->leftButton));
    settle(ui);
    EXPECT_FALSE(home->presentedViewController()) << "the whole flow is closed";
    ASSERT_TRUE(home->currentVc);
    EXPECT_TRUE(std::dynamic_pointer_cast<SettingViewController>(home->currentVc->topViewController())) << "the mine tab";
}

// Each of the application's folders in turn a link to a folder of the user's, before the
// application wrote there: a signed-in walk of the landing (its covers into the image
// cache), an upload (its clip, cover and record) and its publishing writes into the
// application's own folder, which stands where the link stood, and cleans it as it does
// in a plain data root; the user's folder keeps what it held, and gets nothing.
class LinkedFolderRoadTest : public OwnVideosRoadTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LinkedFolderRoadTest, TheUsersFolderKeepsWhatItHeldAndGetsNothing) {
    const std::filesystem::path root = kit::files::dataRoot();
    const std::filesystem::path linked = root / GetParam();
    kit::test::UserFolder user;
    user.put("old.jpg", "an old file of the user's");
    ASSERT_FALSE(std::filesystem::exists(linked)) << "nothing written there yet";
    std::filesystem::create_directories(linked.parent_path());
    std::filesystem::create_symlink(user.path(), linked);

    kit::test::TempDir temp;
    UiDriver ui;
    std::string clip, cover;
    ASSERT_NO_FATAL_FAILURE(signedInOnHomeWithClip(ui, temp, clip, cover));
    std::string uuid;
    ASSERT_EQ(upload_dev::queueUpload(clip, cover, "海边的日落", &uuid), "");
    const auto task = QVDBUploadService::sharedInstance()->getUploadTask(uuid);
    ASSERT_TRUE(task);
    const std::string videoPath = task->videoPath.value_or("");
    const std::string coverPath = task->shareCoverPath.value_or("");
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        auto db = server_->world().db().acquire();
        return db->scalar("SELECT COUNT(*) FROM videos WHERE upload_uuid = ?", uuid) == 1 &&
               !std::filesystem::exists(videoPath) && !std::filesystem::exists(coverPath);
    }, 60)) << "published, its clip and cover cleaned";
    const std::string record = QVDBUploadService::recordsFolder() + "/" + uuid + ".json";
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        QVDBUploadService::sharedInstance()->flushRecords();
        return !std::filesystem::exists(record);
    }, 30)) << "its record cleaned: " << kit::files::readRegularFile(record, 1 << 16).value_or("");
    EXPECT_EQ(user.contents(), user.made);
    EXPECT_FALSE(std::filesystem::is_symlink(linked)) << "the application's own folder stands there";
    EXPECT_TRUE(std::filesystem::is_directory(linked));
    EXPECT_FALSE(std::filesystem::exists(linked / "old.jpg"));
}

INSTANTIATE_TEST_SUITE_P(EachFolder, LinkedFolderRoadTest,
                         ::testing::Values("Library/Caches", "Library/Caches/images", "Library/zaradorurud",
                                           "Library/quvelaimage", "Library/quveladb", "Library/quveladb/uploadtasks",
                                           "Library/Preferences"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '/') c = '_';
                             return name;
                         });

// The sign-in ends where no screen waits for the answer: the private-message poll meets
// the server's refusal first. The user hears it once over the screen on display and is
// led to signing in; the screens that show the account show their signed-out form; signed
// in again, they show the server's figures.
class SignInEndsRoadTest : public OwnVideosRoadTest {
protected:
    void SetUp() override {
        OwnVideosRoadTest::SetUp();
        refusals_ = std::make_shared<int>(0);
        refusedToken_ = kit::NotificationCenter::defaultCenter().addObserverForName(
            RequestService::kSessionRefusedNotification, nullptr,
            [count = refusals_](const kit::Notification&) { ++*count; });
    }
    // The demo account signed in on the home, its mine tab shown. The tab, null when a
    // step failed.
    std::shared_ptr<SettingViewController> mineTab(UiDriver& ui) {
        if (!standin::test::signInDemo(*server_).empty() || !toHome(ui)) return nullptr;
        New_HomeViewController::pushViewController(4);
        settle(ui);
        if (!kit::test::runMainUntilQuiescent()) return nullptr;  // the tab's own calls too
        auto home = std::dynamic_pointer_cast<New_HomeViewController>(ui.root());
        return home && home->currentVc ? std::dynamic_pointer_cast<SettingViewController>(home->currentVc->topViewController())
                                       : nullptr;
    }
    // The session ends on the server and the next private-message poll goes out.
    void sessionEndsAndThePollGoes(UiDriver& ui) {
        endSessions();
        ui.advance(QvMessageService::kInterval);
    }
    // Said once over `screen`: one saying, the popup over that screen, one refusal heard.
    ::testing::AssertionResult toldOnceOver(UiDriver& ui, const kit::ViewControllerPtr& screen) {
        if (!toldExpired(ui)) {
            auto failure = ::testing::AssertionFailure() << "not told; toasts: " << ui.toasts().size();
            auto poller = QvMessageService::sharedInstance();
            failure << "; the poller " << (poller->isStarted ? "started" : "stopped") << ", due in "
                    << (poller->timer ? poller->timer->fireDate() - kit::Clock::now() : -1) << " s; under way "
                    << kit::RunLoop::main().activities() << "; the server's calls:";
            for (const auto& e : server_->journal()) failure << " " << e.path << "=" << e.state;
            return failure;
        }
        auto popup = signInPopupShown(ui);
        if (popup->parentViewController() != screen) return ::testing::AssertionFailure() << "the popup is over another screen";
        if (*refusals_ != 1) return ::testing::AssertionFailure() << *refusals_ << " refusals heard";
        return ::testing::AssertionSuccess();
    }
    static std::string headerName(const SettingViewController& tab) { return tab.userNameLabel->text(); }
    std::shared_ptr<int> refusals_;
    kit::NotificationCenter::Token refusedToken_;
};

// On the mine tab and on the publish screen (the publishing flow over the home).
TEST_F(SignInEndsRoadTest, APollRefusedIsSaidOnceOverTheScreenShownAndLeadsToSigningIn) {
    for (const bool onPublish : {false, true}) {
        SCOPED_TRACE(onPublish ? "the publish screen" : "the mine tab");
        kit::test::TempDir temp;
        UiDriver ui;
        auto tab = mineTab(ui);
        ASSERT_TRUE(tab);
        const std::string nickname = headerName(*tab);
        ASSERT_FALSE(nickname.empty());
        kit::ViewControllerPtr shown = tab;
        std::shared_ptr<PublishViewController> publish;
        if (onPublish) {
            std::string clip, cover;
            writeClip(temp, clip, cover);
            publish = std::make_shared<PublishViewController>();
            publish->initWithVideoPath("file://" + clip, "", cover);
            auto flow = kit::NavigationController::make(publish);
            ASSERT_TRUE(ui.root()->presentViewController(flow, false));
            settle(ui);
            shown = publish;
        }
        *refusals_ = 0;
        sessionEndsAndThePollGoes(ui);
        ASSERT_TRUE(toldOnceOver(ui, shown));
        EXPECT_EQ(headerName(*tab), SettingViewController::kSignedOutName) << "the tab's signed-out form";
        snapshot(ui, onPublish ? "11-poll-refused-on-publish" : "11-poll-refused-on-mine-tab");

        // Time goes on: nothing is said again.
        ui.advance(2 * QvMessageService::kInterval);
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        EXPECT_TRUE(ui.toasts().empty());
        EXPECT_EQ(*refusals_, 1);

        // Signed in again in the popup: the header shows the server's figures.
        const auto [phone, password] = demoAccount();
        ASSERT_TRUE(signInThroughPopup(ui, phone, password));
        ASSERT_TRUE(waitFor([&] {
            settle(ui);
            return signedIn() && !signInPopupShown(ui) && headerName(*tab) == nickname;
        }));
        if (publish) {
            const auto me = QvCurrentUserInfo::getQvUserId().value_or("");
            EXPECT_TRUE(QVDBUploadService::sharedInstance()->getAllUnFinishedWithPauseUploadTasksByUserId(me).empty())
                << "nothing published unasked";
        }
        RootSwitch::toLoginWay();
        settle(ui);
    }
}

// Signed out, the mine tab leads to signing in instead of opening an empty page, and the
// own videos show their signed-out form without asking the server for anybody's videos;
// signed in again they show the user's.
TEST_F(SignInEndsRoadTest, SignedOutTheMineTabAndTheOwnVideosShowTheirSignedOutForm) {
    UiDriver ui;
    auto tab = mineTab(ui);
    ASSERT_TRUE(tab);
    const std::string me = QvCurrentUserInfo::getQvUserId().value_or("");
    sessionEndsAndThePollGoes(ui);
    ASSERT_TRUE(toldOnceOver(ui, tab));
    ASSERT_TRUE(ui.tapOutlet("popupBackground"));
    settle(ui);
    kit::Toast::hideAll();

    // The header: signing in, not the own page.
    ASSERT_TRUE(ui.tap(tab->userInfoBackView));
    settle(ui);
    EXPECT_EQ(tab->navigationController()->topViewController(), tab);
    ASSERT_TRUE(toldExpired(ui));
    ASSERT_TRUE(ui.tapOutlet("popupBackground"));
    settle(ui);
    kit::Toast::hideAll();

    // "个人Quvela": the signed-out form, no call for the videos of nobody.
    auto videoCalls = std::make_shared<std::atomic<int>>(0);
    server_->setCallHook([videoCalls](const std::string& path) {
        if (path == "/user/compresseduservideos") ++*videoCalls;
    });
    auto list = openFromMineTab<VideoList_ViewController>(ui, 1);
    ASSERT_TRUE(list);
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    ASSERT_TRUE(list->signedOutView());
    EXPECT_TRUE(ui.isVisible(list->signedOutView()));
    EXPECT_FALSE(ui.isVisible(list->timeSortView));
    EXPECT_EQ(videoCalls->load(), 0);
    auto texts = ui.textsOnScreen();
    EXPECT_NE(std::find(texts.begin(), texts.end(), kExpired), texts.end());
    snapshot(ui, "12-own-videos-signed-out");

    // Its button leads to signing in (the expiry the form says is not said again by a
    // toast); signed in again, the user's videos.
    ASSERT_TRUE(ui.tapText(VideoList_ViewController::kSignInTitle));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return signInPopupShown(ui) && !signedIn();
    }));
    EXPECT_TRUE(ui.toasts().empty());
    EXPECT_EQ(signInPopupShown(ui)->parentViewController(), list);
    const auto [phone, password] = demoAccount();
    ASSERT_TRUE(signInThroughPopup(ui, phone, password));
    ASSERT_TRUE(waitFor([&] {
        settle(ui);
        return signedIn() && !signInPopupShown(ui) && videoCalls->load() > 0 && !list->signedOutView();
    }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    settle(ui);
    EXPECT_EQ(list->timeSortView->userId, me);
    EXPECT_TRUE(ui.isVisible(list->timeSortView));
    EXPECT_FALSE(list->timeSortView->videoList.empty()) << "the demo account's videos";
    EXPECT_FALSE(list->rightButton->isHidden()) << "编辑";
}

// "我的收藏" opened after the server ended the session: said, with the popup over it.
// Signed in again over that popup, it asks the server again and lists the user's likes,
// without being opened anew.
TEST_F(SignInEndsRoadTest, TheLikedVideosRefusedForAnExpiredSignInAskAgainOnceSignedInOverTheirPopup) {
    UiDriver ui;
    auto tab = mineTab(ui);
    ASSERT_TRUE(tab);
    const std::string me = QvCurrentUserInfo::getQvUserId().value_or("");
    const int64_t likes = server_->world().db().acquire()->scalar(
        "SELECT COUNT(*) FROM likes l JOIN videos v ON v.id = l.video_id WHERE l.user_id = ? AND v.deleted = 0", me);
    ASSERT_GT(likes, 0) << "the demo account likes videos";
    endSessions();
    auto liked = openFromMineTab<QVMyCollectViewController>(ui, 2);
    ASSERT_TRUE(liked);
    ASSERT_TRUE(toldOnceOver(ui, liked));
    EXPECT_TRUE(liked->videoList.empty());

    const auto [phone, password] = demoAccount();
    ASSERT_TRUE(signInThroughPopup(ui, phone, password));
    const size_t firstPage = size_t(std::min<int64_t>(likes, 20));
    ASSERT_TRUE(waitFor([&] {
        settle(ui);
        return signedIn() && !signInPopupShown(ui) && liked->videoList.size() == firstPage;
    })) << liked->videoList.size() << " of " << likes;
    EXPECT_EQ(liked->navigationController()->topViewController(), liked);
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    settle(ui);
    EXPECT_TRUE(ui.toasts().empty());
    snapshot(ui, "13-liked-after-signing-in-again");
}

// A screen's own call ("我的收藏", the liked videos) and the poll are both refused, in
// either order, the first answer's saying gone before the second comes: said once.
TEST_F(SignInEndsRoadTest, AScreensCallAndThePollRefusedInEitherOrderAreSaidOnce) {
    for (const bool pollFirst : {true, false}) {
        SCOPED_TRACE(pollFirst ? "the poll first" : "the screen's call first");
        UiDriver ui;
        auto tab = mineTab(ui);
        ASSERT_TRUE(tab);
        *refusals_ = 0;
        endSessions();
        // The later one is held on the server until the first was said.
        holdCall(pollFirst ? "/user/likes" : "/pm/new", 1);
        std::shared_ptr<QVMyCollectViewController> liked;
        if (pollFirst) {
            liked = openFromMineTab<QVMyCollectViewController>(ui, 2);
            ASSERT_TRUE(liked);
            ASSERT_TRUE(waitFor([&] { return hold_->isHeld(); }));
            ui.advance(QvMessageService::kInterval);
        } else {
            ui.advance(QvMessageService::kInterval);
            ASSERT_TRUE(waitFor([&] { return hold_->isHeld(); }));
            liked = openFromMineTab<QVMyCollectViewController>(ui, 2);
            ASSERT_TRUE(liked);
        }
        ASSERT_TRUE(toldOnceOver(ui, liked));
        ui.advance(kit::Toast::kDuration + 1);  // the saying goes; the popup stays
        ASSERT_TRUE(ui.toasts().empty());
        hold_->release();
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        settle(ui);
        EXPECT_TRUE(ui.toasts().empty()) << "said once";
        EXPECT_EQ(*refusals_, 1);
        EXPECT_TRUE(signInPopupShown(ui));
        EXPECT_EQ(headerName(*tab), SettingViewController::kSignedOutName);
        server_->setCallHook(nullptr);
        hold_.reset();
        RootSwitch::toLoginWay();
        settle(ui);
    }
}

// Runs only in the process the lock test above starts: another program's connection that
// holds the store's write lock until it is told to let it go.
TEST(OwnVideosOtherProcess, DISABLED_HoldsTheStoreLock) { kit::test::holdTheLockInThisProcess(); }

}  // namespace
}  // namespace accountstest
