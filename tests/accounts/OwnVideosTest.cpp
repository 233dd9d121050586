// The own videos against the fixture server: the grid by time with the signed-in user's
// pending uploads, their progress, pause, resume and delete; the paging end of every
// grid; the edit mode's delete and the liked videos' unlike, each followed by a reload
// from the server.

#include <unistd.h>

#include <cerrno>
#include <functional>

#include "UtilHelper/Other/QvUtil.h"
#include "accounts/HotSortView.h"
#include "accounts/MyVideoCell.h"
#include "accounts/QVMyCollectViewController.h"
#include "accounts/QueueUploadStep.h"
#include "accounts/TimeSortView.h"
#include "accounts/VideoGridCovers.h"
#include "accounts/VideoList_ViewController.h"
#include "accounts/Video_EditViewController.h"
#include "capture/upload/QVDBUploadService.h"
#include "capture/upload/QVPUploadOperation.h"
#include "capture/upload/QVPUploadService.h"
#include "core/request/RequestService.h"
#include "core/store/CacheService.h"
#include "shell/widgets/ShoeVideoCollectionViewCell.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Reachability.h"
#include "platform/host/ScriptRunner.h"
#include "platform/sdk/SocialShare.h"
#include "platform/sdk/StandInPages.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/FewDescriptors.h"
#include "tests/support/HeldReply.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/TestImages.h"

namespace accountstest {
namespace {

namespace fs = std::filesystem;

class OwnVideosTest : public FixtureTest {
protected:
    void SetUp() override {
        FixtureTest::SetUp();
        QVDBUploadService::sharedInstance()->deleteAllTask();
    }
    void TearDown() override {
        FixtureTest::TearDown();
    }
    static void signIn(const std::string& id = "u1") {
        auto& me = QvCurrentUserInfo::sharedInstance();
        me.quvelaUserId = id;
        me.quvelaToken = "token-1";
        me.saveUserInfo();
        RequestService::reInitHeader();
    }
    void expectQueueUploadRefused(const std::function<void()>& spoil, const std::function<void()>& mend,
                                  const std::string& refusal = kUploadNotKeptMessage);
    static json video(const std::string& id) {
        return {{"blog_id", id}, {"video_screenshot", "http://127.0.0.1:9/" + id + ".png"}, {"color", "88aacc"},
                {"user_id", "a" + id}, {"video_screenshots", "http://127.0.0.1:9/" + id + ".png"}};
    }
    static json page(int from, int count, json next) {
        json list = json::array();
        for (int i = from; i < from + count; ++i) list.push_back(video("v" + std::to_string(i)));
        json reply = {{"state", 1}, {"user_video_list", list}, {"videos", list}};
        if (!next.is_discarded()) reply["next_cursor"] = next;
        return reply;
    }
    // A stored pending task of `user`; rows stored later are newer.
    static std::shared_ptr<QVPUploadTask> storeTask(const std::string& uuid, const std::string& user,
                                                    int64_t step = QVPUploadStepPostVideo,
                                                    int64_t state = QVPPublishStatePaused) {
        auto t = std::make_shared<QVPUploadTask>();
        t->videoUUID = uuid;
        t->userId = user;
        t->publishStep = step;
        t->publishState = state;
        t->videoSize = 1'000'000;
        t->publishTime = "2026-12-01 10:00:00";
        t->videoPath = QvUtil::videoFolderPath() + "/" + uuid + ".mp4";
        t->shareCoverPath = QvUtil::imageFolderPath() + "/" + uuid + ".png";
        kit::files::writeFileAtomic(*t->videoPath, "video");
        kit::files::writeFileAtomic(*t->shareCoverPath, kit::test::pngBytes(2, 2, std::vector<uint8_t>(16, 200)));
        QVDBUploadService::sharedInstance()->insertOrReplaceTask(t);
        return t;
    }
    // The video list of `user` on a navigation stack, shown, its first page in.
    std::shared_ptr<VideoList_ViewController> openList(UiDriver& ui, const std::string& user, size_t expected) {
        auto list = std::make_shared<VideoList_ViewController>();
        list->setUserId(user);
        ui.setRoot(kit::NavigationController::make(list));
        settle(ui);
        EXPECT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return list->timeSortView && list->timeSortView->videoList.size() == expected;
        })) << list->timeSortView->videoList.size();
        return list;
    }
    // "我的收藏" on a navigation stack, shown, its first page of `expected` videos in.
    std::shared_ptr<QVMyCollectViewController> openLiked(UiDriver& ui, size_t expected) {
        auto liked = std::make_shared<QVMyCollectViewController>();
        ui.setRoot(kit::NavigationController::make(liked));
        settle(ui);
        EXPECT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return liked->videoList.size() == expected;
        })) << liked->videoList.size();
        return liked;
    }
    static std::vector<std::string> ids(const TimeSortView& grid) {
        std::vector<std::string> out;
        for (auto& bean : grid.videoList)
            out.push_back(bean->uploadTask ? "task:" + bean->uploadTask->videoUUID.value_or("") : bean->blog_id.value_or(""));
        return out;
    }
    static void notify(const std::string& uuid, uint64_t bytes, int64_t state, int64_t step, bool finish) {
        kit::NotificationCenter::defaultCenter().post(
            kNotifiUploadChangeStatus, nullptr,
            json{{kKeyUploadVideoUUID, uuid}, {kKeyUploadVideoSize, bytes}, {kKeyUploadStatus, state},
                 {kKeyUploadStep, step}, {kKeyUploadFinish, finish}});
    }
    // An upload of 250,000 bytes queued as the publish screen queues it (the queue starts
    // on the main loop); its videoUUID.
    static std::string queueClip(const kit::test::TempDir& temp) {
        const std::string clip = (temp.path() / "clip.mp4").string(), cover = (temp.path() / "cover.png").string();
        kit::files::writeFileAtomic(clip, std::string(250'000, 'v'));
        kit::files::writeFileAtomic(cover, kit::test::pngBytes(2, 2, std::vector<uint8_t>(16, 1)));
        std::string uuid;
        EXPECT_EQ(upload_dev::queueUpload(clip, cover, "海边", &uuid), "");
        return uuid;
    }
    // The upload queue's own object for the task.
    static std::shared_ptr<QVPUploadTask> queued(const std::string& uuid) {
        auto held = QVPUploadService::sharedInstance()->uploadTasksArray();
        if (held)
            for (auto& task : *held)
                if (task->videoUUID == uuid) return task;
        return nullptr;
    }
    std::shared_ptr<MyVideoCell> cellAt(TimeSortView& grid, int item) {
        auto cv = grid.timeCollectionView;
        cv->layoutIfNeeded();
        return std::dynamic_pointer_cast<MyVideoCell>(cv->cellForItemAtIndexPath({0, item}));
    }
};

TEST_F(OwnVideosTest, PendingUploadsComeFirstNewestFirstThenThePagesOfTheServer) {
    signIn();
    storeTask("older", "u1");
    storeTask("newer", "u1", QVPUploadStepPreCheckUpload, QVPPublishStateFailed);
    storeTask("someone-elses", "u9");
    server().replyOnce("*", "/user/compresseduservideos", CannedReply::json(page(1, 20, "c2")));
    server().replyOnce("*", "/user/compresseduservideos", CannedReply::json(page(21, 3, json::value_t::discarded)));
    UiDriver ui;
    auto list = openList(ui, "u1", 22);
    auto& grid = *list->timeSortView;
    auto shown = ids(grid);
    ASSERT_EQ(shown.size(), 22u);
    EXPECT_EQ(shown[0], "task:newer");
    EXPECT_EQ(shown[1], "task:older");
    EXPECT_EQ(shown[2], "v1");
    EXPECT_EQ(shown[21], "v20");
    auto first = sent("/user/compresseduservideos").at(0);
    EXPECT_EQ(first.param("sort"), "time");
    EXPECT_EQ(first.param("user_id"), "u1");
    EXPECT_EQ(first.param("count"), "20");
    EXPECT_EQ(first.param("relative"), "after");
    EXPECT_EQ(first.param("cursor"), "");
    EXPECT_FALSE(list->rightButton->isHidden()) << "the own list offers 编辑";
    EXPECT_EQ(list->rightButton->currentTitle(), "编辑");

    // The failed task shows the re-upload image, the paused one the start image; the
    // cover of a pending upload is its own file.
    auto failed = cellAt(grid, 0);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->pauseBt.lock()->currentImage(), kit::Image::named("camera_reupload"));
    EXPECT_FALSE(failed->pauseBt.lock()->isHidden());
    EXPECT_FALSE(failed->videoCover.lock()->image().isEmpty());
    EXPECT_EQ(cellAt(grid, 1)->pauseBt.lock()->currentImage(), kit::Image::named("camera_uploadstart"));

    // The second page appends server videos only.
    grid.sendCompresseduserVideosReq();
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return grid.videoList.size() == 25;
    }));
    EXPECT_EQ(sent("/user/compresseduservideos").at(1).param("cursor"), "c2");
    EXPECT_EQ(ids(grid)[22], "v21");
    EXPECT_TRUE(grid.timeCollectionView->refreshFooter()->isNoMoreData());

    // A tap on a task still uploading opens nothing.
    grid.timeCollectionView->userSelectItem({0, 0});
    settle(ui);
    EXPECT_EQ(list->navigationController()->topViewController(), list);
}

TEST_F(OwnVideosTest, ThePullDownAndAPublishedTaskAskTheServerAgainAndTheLatestAnswerWins) {
    signIn();
    storeTask("T1", "u1", QVPUploadStepPostVideo, QVPPublishStateUploading);
    auto withFirst = [&](std::vector<std::string> first) {
        json reply = page(1, 3, json::value_t::discarded);
        for (auto it = first.rbegin(); it != first.rend(); ++it) reply["user_video_list"].insert(reply["user_video_list"].begin(), video(*it));
        return CannedReply::json(reply);
    };
    server().reply("*", "/user/compresseduservideos", withFirst({}));
    UiDriver ui;
    auto list = openList(ui, "u1", 4);
    auto& grid = *list->timeSortView;
    EXPECT_EQ(ids(grid), (std::vector<std::string>{"task:T1", "v1", "v2", "v3"}));
    ASSERT_TRUE(grid.timeCollectionView->refreshFooter()->isNoMoreData());

    // Pulled down: the server is asked (the page stored a moment ago would still do for
    // a showing) and its newer first page follows the pending upload.
    server().clearRequests();
    server().reply("*", "/user/compresseduservideos", withFirst({"v0"}));
    ui.drag({187, 200}, {187, 420});
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return ids(grid).size() == 5;
    })) << sent("/user/compresseduservideos").size();
    EXPECT_EQ(ids(grid), (std::vector<std::string>{"task:T1", "v0", "v1", "v2", "v3"}));
    EXPECT_EQ(sent("/user/compresseduservideos").at(0).param("cursor"), "") << "the first page";
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        ui.advance(0.5);
        return !grid.timeCollectionView->refreshHeader()->isRefreshing();
    }));

    // The upload finishes: its cell goes (the server lists the video once it is
    // published) and the notice shows.
    notify("T1", 1'000'000, QVPPublishStateUploading, QVPUploadStepCompleteVideo, true);
    ui.runUntilIdle();
    EXPECT_EQ(ids(grid), (std::vector<std::string>{"v0", "v1", "v2", "v3"}));
    ASSERT_TRUE(ui.answerAlert("确定"));

    // A pull-down whose answer comes late, then the task published: the page asked last
    // (with the new video first) stays, whatever order the answers come in.
    kit::test::HeldReply late;
    auto asked = std::make_shared<std::atomic<int>>(0);
    server().handle("*", "/user/compresseduservideos", [late, asked, stale = withFirst({"v0"}), fresh = withFirst({"T1v", "v0"})](
                                                              const RecordedRequest&) {
        return ++*asked == 1 ? late.wait(stale) : fresh;
    });
    ui.drag({187, 200}, {187, 420});
    ASSERT_TRUE(waitFor([&] { return late.arrived() == 1; }));
    ui.advance(0.5);
    settle(ui);
    EXPECT_TRUE(grid.timeCollectionView->refreshHeader()->isRefreshing());
    std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
    kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/own-grid-pulled.png");
    kit::NotificationCenter::defaultCenter().post(kNotifiUploadPublished, nullptr, json{{kKeyUploadVideoUUID, "T1"}});
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return !grid.videoList.empty() && grid.videoList.front()->blog_id == "T1v";
    }));
    late.release();
    ASSERT_TRUE(server().waitUntilNoConnection());
    ui.runUntilIdle();
    ui.runUntilIdle();
    EXPECT_EQ(ids(grid), (std::vector<std::string>{"T1v", "v0", "v1", "v2", "v3"})) << "the late page is dropped";
    EXPECT_EQ(asked->load(), 2);

    // A pull-down the server never answers (the connection breaks): the grid keeps what
    // it shows and the header goes back.
    server().handle("*", "/user/compresseduservideos", [](const RecordedRequest&) { return CannedReply::dropped(); });
    ui.drag({187, 200}, {187, 420});
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        ui.advance(0.5);
        return !grid.timeCollectionView->refreshHeader()->isRefreshing();
    }));
    EXPECT_EQ(ids(grid), (std::vector<std::string>{"T1v", "v0", "v1", "v2", "v3"}));

    // Another user's grid does not follow the signed-in user's publishing.
    server().handle("*", "/user/compresseduservideos", {});
    server().clearRequests();
    grid.userId = "u2";
    kit::NotificationCenter::defaultCenter().post(kNotifiUploadPublished, nullptr, json{{kKeyUploadVideoUUID, "T1"}});
    ui.runUntilIdle();
    EXPECT_TRUE(sent("/user/compresseduservideos").empty());
}

TEST_F(OwnVideosTest, AnotherUsersGridShowsNoPendingUploadAndNoEditButton) {
    signIn();
    storeTask("mine", "u1");
    server().reply("*", "/user/compresseduservideos", CannedReply::json(page(1, 3, json::value_t::discarded)));
    UiDriver ui;
    auto list = openList(ui, "u7", 3);
    EXPECT_EQ(ids(*list->timeSortView), (std::vector<std::string>{"v1", "v2", "v3"}));
    EXPECT_TRUE(list->rightButton->isHidden());

    // Opened after publishing, the own list has no 编辑 either.
    auto published = std::make_shared<VideoList_ViewController>();
    published->setUserId("u1");
    published->setIsUpdate(true);
    ui.setRoot(kit::NavigationController::make(published));
    settle(ui);
    EXPECT_TRUE(published->rightButton->isHidden());
}

TEST_F(OwnVideosTest, ProgressFromNotificationsKeepsSixtyFourBitCountsAndAFinishAlertsOnce) {
    signIn();
    auto stored = storeTask("big", "u1", QVPUploadStepPostVideo, QVPPublishStateUploading);
    stored->videoSize = 6'000'000'000ull;
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(stored);
    server().reply("*", "/user/compresseduservideos", CannedReply::json(page(1, 2, json::value_t::discarded)));
    UiDriver ui;
    auto list = openList(ui, "u1", 3);
    auto& grid = *list->timeSortView;
    auto task = grid.videoList.at(0)->uploadTask;
    ASSERT_TRUE(task);
    EXPECT_EQ(task->videoSize, 6'000'000'000ull);

    notify("someone-else", 10, QVPPublishStateUploading, QVPUploadStepPostVideo, false);
    ui.runUntilIdle();
    EXPECT_EQ(task->uploadedVideoSize.load(), 0u) << "another task's notification changes nothing";

    notify("big", 4'500'000'001ull, QVPPublishStateUploading, QVPUploadStepPostVideo, false);
    ui.runUntilIdle();
    EXPECT_EQ(task->uploadedVideoSize.load(), 4'500'000'001ull);
    auto cell = cellAt(grid, 0);
    EXPECT_NEAR(cell->heightConstraint->constant(), TimeSortView::itemSize().height * 0.75, 0.01);
    EXPECT_FALSE(cell->pauseBt.lock()->isHidden());
    EXPECT_EQ(cell->pauseBt.lock()->currentImage(), kit::Image::named("camera_uploadpause"));

    // All bytes confirmed: the buttons go, the bar stays.
    notify("big", 6'000'000'000ull, QVPPublishStateUploading, QVPUploadStepCompleteVideo, false);
    ui.runUntilIdle();
    cell = cellAt(grid, 0);
    EXPECT_TRUE(cell->pauseBt.lock()->isHidden());
    EXPECT_TRUE(cell->deleteBt.lock()->isHidden());
    EXPECT_FALSE(cell->progressView.lock()->isHidden());

    notify("big", 6'000'000'000ull, QVPPublishStateUploading, QVPUploadStepPublishVideo, true);
    ui.runUntilIdle();
    EXPECT_EQ(ids(grid), (std::vector<std::string>{"v1", "v2"}));
    EXPECT_TRUE(grid.localVideoList.empty());
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->message, "正在处理视频中，请稍后返回查看");
    ASSERT_TRUE(ui.answerAlert("确定"));
    settle(ui);
    notify("big", 6'000'000'000ull, QVPPublishStateUploading, QVPUploadStepPublishVideo, true);
    ui.runUntilIdle();
    EXPECT_FALSE(ui.alert()) << "the finish alert shows once";
}

// The upload's bytes are in while a share's page of an outside SDK (QQ空间, chosen on the
// publish screen) lies over the list, or comes over it once the alert is up: the alert
// that the video is being processed lies over none of the page's buttons; it shows once
// the page has gone, over the list.
TEST_F(OwnVideosTest, TheFinishAlertWaitsWhileAShareSPageLiesOverTheList) {
    kit::sdk::StandInPages::install();
    kit::sdk::setAppInstalled("qq", true);
    for (const bool alertFirst : {false, true}) {
        SCOPED_TRACE(alertFirst ? "the page comes over the alert" : "the alert comes under the page");
        signIn();
        QVDBUploadService::sharedInstance()->deleteAllTask();
        storeTask("shared", "u1", QVPUploadStepPostVideo, QVPPublishStateUploading);
        server().reply("*", "/user/compresseduservideos", CannedReply::json(page(1, 2, json::value_t::discarded)));
        UiDriver ui;
        auto list = openList(ui, "u1", 3);
        auto share = [&] {
            kit::sdk::ShareParams params;
            params.setupShareParams("海边", {}, "http://127.0.0.1:9/v", "海边", kit::sdk::ShareContentTypeWebPage);
            kit::sdk::SocialShare::share(kit::sdk::SharePlatformSubTypeQZone, params, nullptr);
            settle(ui);
            ASSERT_TRUE(std::dynamic_pointer_cast<kit::sdk::StandInPageController>(ui.visibleController()));
        };
        auto finish = [&] {
            notify("shared", 1'000'000, QVPPublishStateUploading, QVPUploadStepPublishVideo, true);
            settle(ui);
        };
        if (alertFirst) {
            finish();
            ASSERT_TRUE(ui.alert());
            share();
        } else {
            share();
            finish();
        }
        EXPECT_FALSE(ui.alert()) << "nothing over the page";
        EXPECT_TRUE(ui.isVisible(ui.byText("Success")));
        ASSERT_TRUE(ui.tapText("Success"));
        settle(ui);
        EXPECT_EQ(ui.visibleController(), list);
        ASSERT_TRUE(ui.alert()) << "over the list once the page has gone";
        EXPECT_EQ(ui.alert()->message, "正在处理视频中，请稍后返回查看");
        if (alertFirst) {
            std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
            kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/ownvideos-finish-after-share.png");
        }
        ASSERT_TRUE(ui.answerAlert("确定"));
        settle(ui);
        EXPECT_FALSE(ui.alert()) << "said once";
    }
}

TEST_F(OwnVideosTest, PauseAndResumeGoThroughTheUploadService) {
    signIn();
    storeTask("t1", "u1", QVPUploadStepPostVideo, QVPPublishStatePaused);
    server().reply("*", "/user/compresseduservideos", CannedReply::json(page(1, 1, json::value_t::discarded)));
    // The operation the resume starts waits for the answer to its first chunk, which the
    // server holds until the end.
    kit::test::HeldReply chunk;
    server().handle("POST", "/video_post", [chunk, reply = okReply()](const RecordedRequest&) { return chunk.wait(reply); });
    auto service = QVPUploadService::sharedInstance();
    UiDriver ui;
    auto list = openList(ui, "u1", 2);
    auto& grid = *list->timeSortView;
    auto task = grid.videoList.at(0)->uploadTask;
    QVPUploadService::launch();  // loads the list; the start waits for the main loop
    ASSERT_TRUE(service->uploadTasksArray());
    auto serviceTask = service->uploadTasksArray()->at(0);

    // Resume: the grid's task is marked uploading and the service's task is queued.
    ASSERT_TRUE(ui.tap(cellAt(grid, 0)->pauseBt.lock()));
    EXPECT_EQ(task->publishState.load(), QVPPublishStateUploading);
    EXPECT_EQ(cellAt(grid, 0)->pauseBt.lock()->currentImage(), kit::Image::named("camera_uploadpause"));
    // Pause: the live operation of that videoUUID is cancelled and both objects paused.
    ASSERT_TRUE(ui.tap(cellAt(grid, 0)->pauseBt.lock()));
    EXPECT_EQ(task->publishState.load(), QVPPublishStatePaused);
    EXPECT_EQ(serviceTask->publishState.load(), QVPPublishStatePaused);
    EXPECT_EQ(cellAt(grid, 0)->pauseBt.lock()->currentImage(), kit::Image::named("camera_uploadstart"));
    EXPECT_TRUE(serviceTask->videoUUID == task->videoUUID);
    // An answer that comes after the pause sends nothing more.
    chunk.release();
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return service->uploadQueue()->operations().empty();
    }));
    EXPECT_EQ(serviceTask->publishState.load(), QVPPublishStatePaused);
    EXPECT_LE(sent("/video_post").size(), 1u);
}

// The grid shows an upload as the upload queue has it, whenever it opens and whatever
// comes first, its first page or the queue's notice.
TEST_F(OwnVideosTest, AnUploadTheServerRefusesShowsTheReUploadButtonThoughTheRefusalCameBeforeTheFirstPage) {
    signIn();
    kit::test::HeldReply permission, firstPage;
    server().handle("GET", "/get_userAuthorityState", [permission](const RecordedRequest&) {
        return permission.wait(CannedReply::json({{"state", 1}, {"authorityState", "0"}}));
    });
    server().handle("*", "/user/compresseduservideos", [firstPage, reply = CannedReply::json(page(1, 2, json::value_t::discarded))](
                                                             const RecordedRequest&) { return firstPage.wait(reply); });
    kit::test::TempDir temp;
    const std::string uuid = queueClip(temp);
    UiDriver ui;
    auto list = std::make_shared<VideoList_ViewController>();
    list->setUserId("u1");
    ui.setRoot(kit::NavigationController::make(list));
    settle(ui);
    ASSERT_TRUE(waitFor([&] { return permission.arrived() == 1 && firstPage.arrived() == 1; }));
    permission.release();
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        auto task = queued(uuid);
        return task && task->publishState == QVPPublishStateFailed;
    }));
    firstPage.release();
    auto& grid = *list->timeSortView;
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return grid.videoList.size() == 3;
    }));
    ASSERT_EQ(ids(grid).front(), "task:" + uuid);
    EXPECT_EQ(grid.videoList.front()->uploadTask->publishState.load(), QVPPublishStateFailed);
    auto cell = cellAt(grid, 0);
    EXPECT_FALSE(cell->pauseBt.lock()->isHidden());
    EXPECT_EQ(cell->pauseBt.lock()->currentImage(), kit::Image::named("camera_reupload"));
}

TEST_F(OwnVideosTest, AnUploadUnderWayShowsThePauseButtonAndATapPausesItWhileItsChunkIsOnTheWay) {
    signIn();
    kit::test::HeldReply chunk;
    server().reply("GET", "/get_userAuthorityState", okReply({{"authorityState", "1"}}));
    server().handle("POST", "/video_post", [chunk, reply = okReply()](const RecordedRequest&) { return chunk.wait(reply); });
    server().reply("*", "/user/compresseduservideos", CannedReply::json(page(1, 2, json::value_t::discarded)));
    kit::test::TempDir temp;
    const std::string uuid = queueClip(temp);
    ASSERT_TRUE(waitFor([&] { return chunk.arrived() == 1; }));
    // The list opens while the first chunk is on its way: the row stored no progress yet
    // and does not say that the task is uploading.
    UiDriver ui;
    auto list = openList(ui, "u1", 3);
    auto& grid = *list->timeSortView;
    ASSERT_EQ(ids(grid).front(), "task:" + uuid);
    auto task = grid.videoList.front()->uploadTask;
    auto cell = cellAt(grid, 0);
    ASSERT_FALSE(cell->pauseBt.lock()->isHidden());
    EXPECT_EQ(cell->pauseBt.lock()->currentImage(), kit::Image::named("camera_uploadpause"));
    ASSERT_TRUE(ui.tap(cell->pauseBt.lock()));
    EXPECT_EQ(task->publishState.load(), QVPPublishStatePaused);
    EXPECT_EQ(queued(uuid)->publishState.load(), QVPPublishStatePaused);
    EXPECT_EQ(cellAt(grid, 0)->pauseBt.lock()->currentImage(), kit::Image::named("camera_uploadstart"));
    // The chunk on its way still lands; nothing follows it.
    chunk.release();
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return task->uploadedVideoSize.load() == QVPUploadOperation::kChunkSize &&
               QVPUploadService::sharedInstance()->uploadQueue()->operations().empty();
    }));
    EXPECT_EQ(task->publishState.load(), QVPPublishStatePaused);
    EXPECT_EQ(sent("/video_post").size(), 1u);
}

TEST_F(OwnVideosTest, AResumeAtAColdStartRunsTheUploadTheUserTapped) {
    // Paused and failed uploads of an earlier process wait for the user: at a start the
    // upload service does not run, and the grid's button must still carry the task on.
    struct Case {
        const char* name;
        int64_t state;
    };
    for (const Case& c : {Case{"paused", QVPPublishStatePaused}, Case{"failed", QVPPublishStateFailed}}) {
        SCOPED_TRACE(c.name);
        restartContext();  // a new process: the upload service has not run
        useServer(server().baseUrl());
        QVDBUploadService::sharedInstance()->deleteAllTask();
        signIn();
        server().clearRequests();
        storeTask(c.name, "u1", QVPUploadStepPostVideo, c.state);
        server().reply("*", "/user/compresseduservideos", CannedReply::json(page(1, 1, json::value_t::discarded)));
        auto service = QVPUploadService::sharedInstance();
        UiDriver ui;
        auto list = openList(ui, "u1", 2);
        ASSERT_FALSE(service->isRunning());
        ASSERT_TRUE(ui.tap(cellAt(*list->timeSortView, 0)->pauseBt.lock()));
        EXPECT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return !server().requests("/video_post").empty();
        })) << "the tapped upload never reached the server";
        EXPECT_EQ(server().requests("/video_post").at(0).field("file_uuid"), c.name);
    }
}

TEST_F(OwnVideosTest, ADeleteConfirmedAfterTheListChangedDeletesTheTaskItWasAskedFor) {
    signIn();
    storeTask("a", "u1");
    storeTask("b", "u1");
    server().reply("*", "/user/compresseduservideos", CannedReply::json(page(1, 2, json::value_t::discarded)));
    UiDriver ui;
    auto list = openList(ui, "u1", 4);
    auto& grid = *list->timeSortView;
    ASSERT_EQ(ids(grid)[1], "task:a");
    // The delete of "a" (item 1) is asked; meanwhile "b" (item 0) finishes and leaves.
    ASSERT_TRUE(ui.tap(cellAt(grid, 1)->deleteBt.lock()));
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->message, "您确定要删除这条视频吗？");
    notify("b", 1'000'000, QVPPublishStateUploading, QVPUploadStepPublishVideo, true);
    ui.runUntilIdle();
    ASSERT_EQ(ids(grid)[0], "task:a");
    ASSERT_TRUE(ui.answerAlert("确定"));  // the delete, answered first
    settle(ui);
    ASSERT_TRUE(ui.answerAlert("确定"));  // the finish alert
    settle(ui);
    EXPECT_EQ(ids(grid), (std::vector<std::string>{"v1", "v2"}));
    EXPECT_FALSE(QVDBUploadService::sharedInstance()->getUploadTask("a")) << "a's row is gone";
    EXPECT_FALSE(fs::exists(QvUtil::imageFolderPath() + "/a.png")) << "with its files";
    EXPECT_TRUE(QVDBUploadService::sharedInstance()->getUploadTask("b")) << "b is left to its pipeline";

    // "取消" deletes nothing.
    storeTask("c", "u1");
    auto again = openList(ui, "u1", 4);
    ASSERT_EQ(ids(*again->timeSortView)[0], "task:c");
    ASSERT_TRUE(ui.tap(cellAt(*again->timeSortView, 0)->deleteBt.lock()));
    ASSERT_TRUE(ui.answerAlert("取消"));
    settle(ui);
    EXPECT_TRUE(QVDBUploadService::sharedInstance()->getUploadTask("c"));
}

TEST_F(OwnVideosTest, ACoverPathOutsideTheImageFolderIsNeverRead) {
    kit::test::TempDir temp;
    const std::string outside = (temp.path() / "x.png").string();
    kit::files::writeFileAtomic(outside, kit::test::pngBytes(2, 2, std::vector<uint8_t>(16, 9)));
    const std::string inside = QvUtil::imageFolderPath() + "/in.png";
    kit::files::writeFileAtomic(inside, kit::test::pngBytes(2, 2, std::vector<uint8_t>(16, 9)));
    EXPECT_TRUE(video_grid::ownImageFile(inside));
    EXPECT_FALSE(video_grid::ownImageFile(outside));
    EXPECT_FALSE(video_grid::ownImageFile(QvUtil::imageFolderPath() + "/../quvelaimage/../x.png"));
    EXPECT_FALSE(video_grid::ownImageFile(QvUtil::imageFolderPath()));
    fs::create_symlink(outside, QvUtil::imageFolderPath() + "/link.png");
    EXPECT_FALSE(video_grid::ownImageFile(QvUtil::imageFolderPath() + "/link.png")) << "a link leading out";
    // Server values are never read as files.
    auto view = kit::ImageView::make();
    video_grid::showCover(view, inside, false);
    EXPECT_TRUE(view->image().isEmpty());
    video_grid::showCover(view, inside, true);
    EXPECT_FALSE(view->image().isEmpty());
}

// Every grid ends its paging on every form of a missing cursor.
TEST_F(OwnVideosTest, EveryGridEndsPagingOnAMissingNullEmptyOrZeroCursor) {
    signIn();
    struct Form {
        const char* name;
        json next;  // discarded: no "next_cursor" at all
        bool ends;
    };
    const Form forms[] = {{"missing", json::value_t::discarded, true},
                          {"null", nullptr, true},
                          {"empty", "", true},
                          {"zero", "0", true},
                          {"zero number", 0, true},
                          {"a cursor", "c2", false}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        server().reply("*", "/user/compresseduservideos", CannedReply::json(page(1, 2, f.next)));
        server().reply("*", "/user/likes", CannedReply::json(page(1, 2, f.next)));
        UiDriver ui;
        auto list = openList(ui, "u1", 2);
        auto edit = std::make_shared<Video_EditViewController>();
        edit->setUserId("u2");
        ui.setRoot(kit::NavigationController::make(edit));
        auto liked = std::make_shared<QVMyCollectViewController>();
        auto host = kit::NavigationController::make(liked);
        auto hot = HotSortView::loadFromXib();
        edit->loadViewIfNeeded();
        liked->loadViewIfNeeded();
        edit->view()->addSubview(hot);
        hot->setUserId("u3");
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return edit->videoList.size() == 2 && liked->videoList.size() == 2 && hot->videoList.size() == 2;
        }));
        EXPECT_EQ(list->timeSortView->timeCollectionView->refreshFooter()->isNoMoreData(), f.ends) << "time grid";
        EXPECT_EQ(edit->myCollectionView->refreshFooter()->isNoMoreData(), f.ends) << "edit mode";
        EXPECT_EQ(liked->myCollectionView->refreshFooter()->isNoMoreData(), f.ends) << "liked videos";
        EXPECT_EQ(hot->hotCollectionView.lock()->refreshFooter()->isNoMoreData(), f.ends) << "hot grid";
        CacheService::sharedInstance()->clearCache();
    }
}

TEST_F(OwnVideosTest, TheEditModeDeletesAVideoAndReloadsFromTheServerWithoutIt) {
    signIn();
    server().replyOnce("*", "/user/compresseduservideos", CannedReply::json(page(1, 20, "c2")));
    json rest = page(1, 20, "c2");
    rest["user_video_list"].erase(rest["user_video_list"].begin() + 1);  // v2 is gone
    server().reply("*", "/user/compresseduservideos", CannedReply::json(rest));
    server().reply("*", "/delete_blog", okReply());
    UiDriver ui;
    auto edit = std::make_shared<Video_EditViewController>();
    edit->setUserId("u1");
    ui.setRoot(kit::NavigationController::make(edit));
    settle(ui);
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return edit->videoList.size() == 20;
    }));
    edit->myCollectionView->userSelectItem({0, 1});
    settle(ui);
    ASSERT_TRUE(ui.answerAlert("确定"));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return sent("/user/compresseduservideos").size() == 2 && edit->videoList.size() == 19;
    }));
    EXPECT_EQ(sent("/delete_blog").at(0).param("blog_id"), "v2");
    EXPECT_EQ(sent("/user/compresseduservideos").at(1).param("cursor"), "") << "the first page again";
    for (auto& v : edit->videoList) EXPECT_NE(v->blog_id, "v2");

    // A video that failed review cannot be deleted.
    edit->videoList.at(0)->deleted = "1";
    edit->myCollectionView->userSelectItem({0, 0});
    settle(ui);
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->message, "该视频无法删除");
    ASSERT_TRUE(ui.answerAlert("知道了"));
    EXPECT_EQ(sent("/delete_blog").size(), 1u);

    // A refused delete keeps the grid and says so.
    server().reply("*", "/delete_blog", refusal("不行"));
    edit->myCollectionView->userSelectItem({0, 2});
    settle(ui);
    ASSERT_TRUE(ui.answerAlert("确定"));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return prompt(ui) == "删除失败，请重试";
    }));
    EXPECT_EQ(edit->videoList.size(), 19u);
}

TEST_F(OwnVideosTest, UnlikingInEditModeReloadsTheLikedVideosFromTheServerWithoutIt) {
    signIn();
    server().replyOnce("*", "/user/likes", CannedReply::json(page(1, 3, json::value_t::discarded)));
    json rest = page(1, 3, json::value_t::discarded);
    rest["videos"].erase(rest["videos"].begin());
    server().reply("*", "/user/likes", CannedReply::json(rest));
    server().reply("*", "/cancel_like_video", okReply());
    UiDriver ui;
    auto liked = openLiked(ui, 3);
    EXPECT_EQ(liked->rightButton->currentTitle(), "编辑");
    auto cell = [&](int item) {
        liked->myCollectionView->layoutIfNeeded();
        return std::dynamic_pointer_cast<ShoeVideoCollectionViewCell>(liked->myCollectionView->cellForItemAtIndexPath({0, item}));
    };
    EXPECT_TRUE(cell(0)->deleteImage->isHidden());
    ASSERT_TRUE(ui.tap(liked->rightButton));
    EXPECT_TRUE(liked->isEdit);
    EXPECT_EQ(liked->rightButton->currentTitle(), "完成");
    EXPECT_FALSE(cell(0)->deleteImage->isHidden());
    liked->myCollectionView->userSelectItem({0, 0});
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return sent("/user/likes").size() == 2 && liked->videoList.size() == 2;
    }));
    auto unlike = sent("/cancel_like_video").at(0);
    EXPECT_EQ(unlike.param("blog_id"), "v1");
    EXPECT_EQ(unlike.param("tid"), "av1");
    for (auto& v : liked->videoList) EXPECT_NE(v->blog_id, "v1");
    EXPECT_TRUE(liked->isEdit) << "edit mode survives the reload";
}

// A video liked on its page (or anywhere else) is in "我的收藏" when it shows again: the
// server is asked for the first page, not the stored one; a page asked before that and
// answered late, in either order, never lands on the new list.
TEST_F(OwnVideosTest, TheLikedVideosAskTheServerAgainWhenShownAgain) {
    signIn();
    server().reply("*", "/user/likes", CannedReply::json(page(1, 20, "c20")));
    UiDriver ui;
    auto liked = openLiked(ui, 20);
    auto nav = liked->navigationController();
    auto ids = [&] {
        std::vector<std::string> out;
        for (auto& v : liked->videoList) out.push_back(v->blog_id.value_or(""));
        return out;
    };
    // Away and back, the server now lists a newly liked video first.
    json fresh = page(1, 20, "c20");
    fresh["videos"].insert(fresh["videos"].begin(), video("v0"));
    server().clearRequests();
    server().reply("*", "/user/likes", CannedReply::json(fresh));
    nav->pushViewController(std::make_shared<kit::ViewController>(), true);
    settle(ui);
    nav->popViewControllerAnimated(true);
    settle(ui);
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return liked->videoList.size() == 21;
    })) << sent("/user/likes").size();
    EXPECT_EQ(ids().front(), "v0");
    ASSERT_EQ(sent("/user/likes").size(), 1u);
    EXPECT_EQ(sent("/user/likes").at(0).param("cursor"), "") << "the first page";

    // The footer's next page is out when the screen shows again: whichever answers first,
    // the grid is the new first page.
    for (bool nextPageFirst : {true, false}) {
        SCOPED_TRACE(nextPageFirst ? "the older page answers first" : "the new first page answers first");
        kit::test::HeldReply older, newer;
        json second = page(30, 5, json::value_t::discarded);
        json first = page(1, 20, "c20");
        first["videos"].insert(first["videos"].begin(), video(nextPageFirst ? "n1" : "n2"));
        server().clearRequests();
        server().handle("*", "/user/likes", [older, newer, second, first](const RecordedRequest& r) {
            return r.param("cursor").empty() ? newer.wait(CannedReply::json(first)) : older.wait(CannedReply::json(second));
        });
        liked->sendCompresseduserVideosReq();  // as the footer asks
        ASSERT_TRUE(waitFor([&] { return older.arrived() == 1; }));
        nav->pushViewController(std::make_shared<kit::ViewController>(), true);
        settle(ui);
        nav->popViewControllerAnimated(true);
        settle(ui);
        ASSERT_TRUE(waitFor([&] { return newer.arrived() == 1; }));
        (nextPageFirst ? older : newer).release();
        ui.runUntilIdle();
        (nextPageFirst ? newer : older).release();
        ASSERT_TRUE(server().waitUntilNoConnection());
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return !liked->videoList.empty() && ids().front() == (nextPageFirst ? "n1" : "n2");
        }));
        ui.runUntilIdle();
        EXPECT_EQ(liked->videoList.size(), 21u) << "the late page is dropped";
        EXPECT_EQ(liked->nextCursor, "c20");
        server().handle("*", "/user/likes", {});
    }
}

// The stored page never stands for the server's list while the server answers: a like
// given since (on a video page of this application) is in "我的收藏" at its next opening,
// and the footer's pull past the last page asks the server again. Offline, the stored
// page still shows.
TEST_F(OwnVideosTest, TheLikedVideosAskTheServerAtEachOpeningAndEachPull) {
    signIn();
    auto ids = [](const QVMyCollectViewController& liked) {
        std::vector<std::string> out;
        for (auto& v : liked.videoList) out.push_back(v->blog_id.value_or(""));
        return out;
    };
    server().reply("*", "/user/likes", CannedReply::json(page(1, 2, json::value_t::discarded)));
    {
        UiDriver ui;
        auto liked = openLiked(ui, 2);
        ASSERT_EQ(ids(*liked), (std::vector<std::string>{"v1", "v2"}));
    }
    // A like given: the server lists that video first.
    json more = page(1, 2, json::value_t::discarded);
    more["videos"].insert(more["videos"].begin(), video("v0"));
    server().reply("*", "/user/likes", CannedReply::json(more));
    UiDriver ui;
    auto liked = openLiked(ui, 3);
    EXPECT_EQ(ids(*liked), (std::vector<std::string>{"v0", "v1", "v2"}));
    EXPECT_EQ(sent("/user/likes").size(), 2u);

    // The footer pulled past the last page (no cursor came): the server's first page.
    json fewer = page(1, 1, json::value_t::discarded);
    server().reply("*", "/user/likes", CannedReply::json(fewer));
    liked->sendCompresseduserVideosReq();
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return liked->videoList.size() == 1;
    })) << liked->videoList.size();
    EXPECT_EQ(sent("/user/likes").size(), 3u);

    // Offline: the stored page.
    kit::Reachability::shared().setForcedReachable(false);
    UiDriver offline;
    auto stored = openLiked(offline, 1);
    EXPECT_EQ(ids(*stored), (std::vector<std::string>{"v1"}));
    EXPECT_EQ(sent("/user/likes").size(), 3u);
}

TEST_F(OwnVideosTest, TheDirectRemovalPostsAnUnsignedFormAndItsHudGoesWithAnyAnswer) {
    signIn();
    server().reply("*", "/user/likes", CannedReply::json(page(1, 3, json::value_t::discarded)));
    UiDriver ui;
    auto liked = openLiked(ui, 3);
    server().clearRequests();
    auto hudShown = [&] { return kit::ProgressHUD::HUDForView(liked->view()) != nullptr; };
    auto hudsLeft = [&] {
        ui.runUntilIdle();
        ui.advance(0.5);  // a hidden HUD fades out
        return kit::ProgressHUD::allHUDsForView(liked->view()).size();
    };
    struct Case {
        const char* what;
        CannedReply reply;
        bool debug;
    };
    const Case cases[] = {
        {"taken back", okReply({{"like_state", "0"}}), false},
        {"refused", refusal("视频不存在或已被删除"), true},
        {"a server error", CannedReply::text("<html>busy</html>", "text/html", 502), false},
        {"the connection dropped", CannedReply::dropped(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fields = QvHttpHeader::sharedInstance().fields();
        fields.debug = c.debug;
        QvHttpHeader::sharedInstance().setFields(fields);
        kit::test::HeldReply held;
        server().handle("*", "/cancel_like_video", [held, reply = c.reply](const RecordedRequest&) { return held.wait(reply); });
        liked->cancleCollectionVideowithVideoId("v2", "av2");
        EXPECT_TRUE(hudShown()) << "while the answer is out";
        ASSERT_TRUE(waitFor([&] { return held.arrived() == 1; }));
        auto sentForm = sent("/cancel_like_video").at(0);
        EXPECT_EQ(sentForm.method, "POST");
        EXPECT_NE(sentForm.contentType.find("multipart/form-data"), std::string::npos);
        ASSERT_EQ(sentForm.parts.size(), 2u);
        EXPECT_EQ(sentForm.parts[0].name, "blog_id");
        EXPECT_EQ(sentForm.parts[0].data, "v2");
        EXPECT_EQ(sentForm.parts[1].name, "tid");
        EXPECT_EQ(sentForm.parts[1].data, "av2");
        for (const auto& part : sentForm.parts) EXPECT_TRUE(part.fileName.empty()) << "no file";
        EXPECT_FALSE(sentForm.hasHeader("time"));
        EXPECT_FALSE(sentForm.hasHeader("sign"));
        for (const char* name : CommonRequestHeaders) EXPECT_TRUE(sentForm.hasHeader(name)) << name;
        EXPECT_EQ(sentForm.header("Quvela-Token"), "token-1");
        EXPECT_EQ(sentForm.header("Quvela-Userid"), "u1");
        EXPECT_EQ(sentForm.header("Phone-Number"), "unknown");
        EXPECT_EQ(sentForm.header("Debug"), c.debug ? "1" : "");
        held.release();
        ASSERT_TRUE(waitFor([&] { return hudsLeft() == 0; }));
        EXPECT_TRUE(ui.toasts().empty()) << "nothing but the HUD";
        EXPECT_EQ(liked->videoList.size(), 3u) << "the grid is left as it was";
        server().handle("*", "/cancel_like_video", {});
        server().clearRequests();
    }
    EXPECT_TRUE(sent("/user/likes").empty()) << "no reload";

    // Two removals out at once, answered in the other order: each HUD goes with its answer.
    kit::test::HeldReply first, second;
    server().handle("*", "/cancel_like_video", [first, second, reply = okReply()](const RecordedRequest& r) {
        return r.field("blog_id") == "v1" ? first.wait(reply) : second.wait(reply);
    });
    liked->cancleCollectionVideowithVideoId("v1", "av1");
    ASSERT_TRUE(waitFor([&] { return first.arrived() == 1; }));
    liked->cancleCollectionVideowithVideoId("v3", "av3");
    ASSERT_TRUE(waitFor([&] { return second.arrived() == 1; }));
    EXPECT_EQ(kit::ProgressHUD::allHUDsForView(liked->view()).size(), 2u);
    second.release();
    ASSERT_TRUE(waitFor([&] { return hudsLeft() == 1; }));
    EXPECT_TRUE(hudShown()) << "the first removal is still out";
    first.release();
    ASSERT_TRUE(waitFor([&] { return hudsLeft() == 0; }));

    // A screen closed while its removal is out: the late answer finds no one.
    kit::test::HeldReply late;
    server().handle("*", "/cancel_like_video", [late, reply = okReply()](const RecordedRequest&) { return late.wait(reply); });
    liked->cancleCollectionVideowithVideoId("v1", "av1");
    ASSERT_TRUE(waitFor([&] { return late.arrived() == 1; }));
    std::weak_ptr<QVMyCollectViewController> gone = liked;
    ui.setRoot(nullptr);
    liked.reset();
    settle(ui);
    late.release();
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return server().waitUntilNoConnection(0.05);
    }));
    EXPECT_TRUE(gone.expired());
    server().handle("*", "/cancel_like_video", {});
}

TEST_F(OwnVideosTest, TheQueueUploadStepStoresATaskOfTheSignedInUserAndHandsItToTheQueue) {
    kit::test::TempDir temp;
    const std::string clip = (temp.path() / "clip.mp4").string(), cover = (temp.path() / "cover.png").string();
    kit::files::writeFileAtomic(clip, std::string(250'000, 'v'));
    kit::files::writeFileAtomic(cover, kit::test::pngBytes(2, 2, std::vector<uint8_t>(16, 1)));
    EXPECT_EQ(upload_dev::queueUpload(clip, cover, "海边"), "nobody is signed in");
    signIn();
    EXPECT_NE(upload_dev::queueUpload((temp.path() / "none.mp4").string(), cover, ""), "");
    EXPECT_NE(upload_dev::queueUpload(clip, clip, ""), "") << "the cover must be a picture";
    std::string uuid;
    ASSERT_EQ(upload_dev::queueUpload(clip, cover, "海边", &uuid), "");
    auto row = QVDBUploadService::sharedInstance()->getUploadTask(uuid);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->userId, "u1");
    EXPECT_EQ(row->videoSize, 250'000u);
    EXPECT_EQ(row->publishStep.load(), QVPUploadStepPreCheckUpload);
    EXPECT_EQ(row->shareContent, "海边");
    EXPECT_TRUE(video_grid::ownImageFile(row->shareCoverPath));
    auto service = QVPUploadService::sharedInstance();
    ASSERT_TRUE(service->uploadTasksArray());
    EXPECT_EQ(service->uploadTasksArray()->at(0)->videoUUID, uuid);
    // The step as a script writes it.
    auto script = kit::host::parseScript("queue-upload " + clip + " " + cover + " \"第二个\"", "t");
    ASSERT_EQ(script.error, "");
    ASSERT_EQ(script.steps.size(), 1u);
    EXPECT_EQ(script.steps[0].words, (std::vector<std::string>{clip, cover, "第二个"}));
    EXPECT_NE(kit::host::parseScript("queue-upload " + clip, "t").error, "");
}

// An upload that cannot be kept (its record cannot be written) is refused at once by the
// script step with the user's text: the copies of the clip and the cover go, and nothing
// is queued or sent. `spoil` makes the database folder unwritable while no application
// runs, `mend` mends it.
void OwnVideosTest::expectQueueUploadRefused(const std::function<void()>& spoil, const std::function<void()>& mend,
                                            const std::string& refusal) {
    namespace fs = std::filesystem;
    kit::test::TempDir temp;
    const std::string clip = (temp.path() / "clip.mp4").string(), cover = (temp.path() / "cover.png").string();
    kit::files::writeFileAtomic(clip, std::string(250'000, 'v'));
    kit::files::writeFileAtomic(cover, kit::test::pngBytes(2, 2, std::vector<uint8_t>(16, 1)));
    const auto filesIn = [](const std::string& path) {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(path)) n += entry.is_regular_file();
        return n;
    };
    signIn();
    QVDBUploadService::sharedInstance()->getUploadTask("none");  // the folder and the file are made
    restartContext(spoil);
    useServer(server().baseUrl());
    signIn();
    EXPECT_EQ(upload_dev::queueUpload(clip, cover, "海边"), refusal);
    EXPECT_EQ(filesIn(QvUtil::videoFolderPath()), 0u);
    EXPECT_EQ(filesIn(QvUtil::imageFolderPath()), 0u);
    EXPECT_FALSE(QVPUploadService::sharedInstance()->isRunning());
    EXPECT_EQ(QVPUploadService::sharedInstance()->tasksNum(), 0u);
    drain();
    EXPECT_TRUE(sent("/get_userAuthorityState").empty());
    restartContext(mend);
    signIn();
    EXPECT_TRUE(QVDBUploadService::sharedInstance()->getAllUnFinishedWithPauseUploadTasksByUserId("u1").empty());
}

TEST_F(OwnVideosTest, TheQueueUploadStepRefusesAnUploadWhenAFileStandsWhereTheDatabaseFolderShouldBe) {
    namespace fs = std::filesystem;
    const fs::path folder = home_ / "Library" / "quveladb";
    expectQueueUploadRefused(
        [&] {
            fs::remove_all(folder);
            kit::files::writeFileAtomic(folder.string(), "not a folder");
        },
        [&] { fs::remove(folder); });
}

// With few file descriptors left (as under `ulimit -n` 12 to 24), the step takes the
// upload or refuses it naming that cause (the system's words, or the user's text about
// files open), never the cover's kind or the clip's copy: at each number of descriptors
// left, with the store opened before the step or by it.
TEST_F(OwnVideosTest, TheQueueUploadStepRefusedForWantOfDescriptorsNamesThatCause) {
    kit::test::TempDir temp;
    const std::string clip = (temp.path() / "clip.mp4").string(), cover = (temp.path() / "cover.png").string();
    kit::files::writeFileAtomic(clip, std::string(250'000, 'v'));
    kit::files::writeFileAtomic(cover, kit::test::pngBytes(2, 2, std::vector<uint8_t>(16, 1)));
    size_t refused = 0, taken = 0;
    for (const bool storeOpen : {true, false}) {
        for (int left = 0; left <= 16; ++left) {
            SCOPED_TRACE((storeOpen ? "the store open, " : "the store not yet open, ") + std::to_string(left) +
                         " descriptors left");
            const auto start = [&] {
                restartContext();
                useServer(server().baseUrl());
                signIn();
            };
            // The same road with descriptors enough first: the undefined-behaviour
            // sanitizer of the tests' build checks a call's object type on its first
            // meeting by a pipe (two descriptors), which the road then meets known.
            start();
            ASSERT_EQ(upload_dev::queueUpload(clip, cover, "海边"), "");
            start();
            if (storeOpen) QVDBUploadService::sharedInstance()->getUploadTask("none");
            std::string result;
            {
                kit::test::FewDescriptors few(left);
                ASSERT_TRUE(few.ok());
                result = upload_dev::queueUpload(clip, cover, "海边");
            }
            if (result.empty()) {
                ++taken;
                continue;
            }
            ++refused;
            EXPECT_TRUE(result.find("Too many open files") != std::string::npos ||
                        result == uploadNotKeptMessage(EMFILE))
                << result;
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(taken, 0u) << "enough descriptors were left at last";
}

TEST_F(OwnVideosTest, TheQueueUploadStepRefusesAnUploadWhenTheDatabaseFolderCannotBeRead) {
    namespace fs = std::filesystem;
    if (::geteuid() == 0) GTEST_SKIP() << "run as root, which reads and writes a folder of mode 000 all the same";
    const fs::path folder = home_ / "Library" / "quveladb";
    expectQueueUploadRefused([&] { fs::permissions(folder, fs::perms::none); },
                             [&] { fs::permissions(folder, fs::perms::owner_all); }, uploadNotKeptMessage(EACCES));
}

}  // namespace
}  // namespace accountstest
