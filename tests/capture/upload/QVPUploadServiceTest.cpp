// The upload queue: launch from the stored rows, one operation at a time, pause,
// resume and delete by videoUUID with objects the screens loaded themselves, the idle
// lock, and the stop at sign-out.

#include "core/store/DBHelper.h"
#include "tests/capture/upload/UploadFixture.h"
#include "tests/support/StoreLock.h"

#include "platform/ui/Application.h"

namespace uploadtest {
namespace {

class UploadServiceTest : public UploadFixture {
protected:
    void SetUp() override {
        UploadFixture::SetUp();
        service = QVPUploadService::sharedInstance();  // the fresh one
    }

    std::shared_ptr<QVPUploadService> service;

    // What the own-video list would pass: a fresh object loaded from the store.
    static std::shared_ptr<QVPUploadTask> loaded(const std::string& uuid) { return row(uuid); }

    std::shared_ptr<QVPUploadTask> listed(const std::string& uuid) const {
        for (auto& t : service->uploadTasksArray().value_or(QVPUploadService::Tasks{})) {
            if (t->videoUUID == uuid) return t;
        }
        return nullptr;
    }

    bool launchAndStart() {
        QVPUploadService::launch();
        return kit::test::runMainUntil([&] { return service->isRunning(); });
    }

    bool runUntilDone(const std::string& uuid, double seconds = kit::test::kRealWaitSeconds) {
        return kit::test::runMainUntil(
            [&] {
                auto t = listed(uuid);
                return t && t->publishStep == QVPUploadStepDone;
            },
            seconds);
    }

    size_t liveOperations() const {
        size_t n = 0;
        for (auto& op : service->uploadQueue()->operations()) n += op->isCancelled() ? 0 : 1;
        return n;
    }

    static std::vector<std::string> chunkUuids() {
        std::vector<std::string> out;
        for (auto& r : server().requests("/video_post")) {
            if (out.empty() || out.back() != r.field("file_uuid")) out.push_back(r.field("file_uuid"));
        }
        return out;
    }
};

TEST_F(UploadServiceTest, NothingRunsBeforeTheFirstLaunchOrWithoutUnfinishedTasks) {
    auto failed = makeTask("F", 150000);
    failed->publishState = QVPPublishStateFailed;
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(failed);

    // A cold start: resuming from the own-video list does nothing, appending keeps nothing.
    service->resumeTask(loaded("F"));
    service->appendTask(makeTask("N", 150000));
    EXPECT_FALSE(service->uploadTasksArray().has_value());
    EXPECT_EQ(service->tasksNum(), 0u);

    // Only the other user's and finished rows: the launch does not start the queue.
    QVDBUploadService::sharedInstance()->deleteAllTask();
    auto done = makeTask("D", 150000);
    done->publishStep = QVPUploadStepPublishVideo;
    done->publishState = QVPPublishStateUploading;
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(done);
    auto foreign = makeTask("O", 150000);
    foreign->userId = "u2";
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(foreign);
    QVPUploadService::launch();
    drain();
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(service->tasksNum(), 0u);
    EXPECT_EQ(server().requestCount(), 0u);
}

TEST_F(UploadServiceTest, LaunchRunsTheStoredTasksFromTheirStepsNewestFirst) {
    makeTask("old", 150000);
    auto failed = makeTask("failed", 150000);
    failed->publishStep = QVPUploadStepPostVideoCover;
    failed->publishState = QVPPublishStateFailed;
    failed->uploadedVideoSize = 150000;
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(failed);

    ASSERT_TRUE(launchAndStart());
    EXPECT_EQ(service->tasksNum(), 2u);
    ASSERT_TRUE(runUntilDone("old"));
    ASSERT_TRUE(runUntilDone("failed"));
    auto paths = server().requests();
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[0].path, "/video_cover_post");  // the failed task, newer, first
    EXPECT_EQ(paths[0].field("video_uuid"), "failed");
    EXPECT_EQ(paths[1].path, "/video_publish");
    EXPECT_EQ(chunkUuids(), std::vector<std::string>{"old"});

    // Running: a later launch reloads nothing.
    makeTask("later", 150000);
    QVPUploadService::launch();
    drain();
    EXPECT_EQ(service->tasksNum(), 2u);
}

TEST_F(UploadServiceTest, PauseCancelsTheWaitingOperationAndResumeRequeuesTheListedTask) {
    makeTask("A", 250000);
    makeTask("B", 250000);  // newer: runs first
    world().hold(0);
    ASSERT_TRUE(launchAndStart());
    ASSERT_TRUE(runUntilHeld());
    EXPECT_EQ(listed("B")->publishState, QVPPublishStateUploading);

    auto mineA = loaded("A");
    mineA->publishState = QVPPublishStatePaused;  // as the list's button does first
    service->pauseTask(mineA);
    EXPECT_EQ(listed("A")->publishState, QVPPublishStatePaused);
    EXPECT_EQ(liveOperations(), 1u);  // B's
    EXPECT_EQ(listed("B")->publishState, QVPPublishStateUploading);

    world().release();
    ASSERT_TRUE(runUntilDone("B"));
    drain();
    EXPECT_EQ(chunkUuids(), std::vector<std::string>{"B"});

    mineA->publishState = QVPPublishStateUploading;
    service->resumeTask(mineA);
    EXPECT_EQ(service->tasksNum(), 2u);  // nothing added
    ASSERT_TRUE(runUntilDone("A"));
    EXPECT_EQ(chunkUuids(), (std::vector<std::string>{"B", "A"}));
    EXPECT_TRUE(world().file("A") == videoBytes(250000, 250000));
}

// The list shows a task waiting behind another as queued (its state is still the row's);
// its button then resumes it, and a pause must still stop it.
TEST_F(UploadServiceTest, AResumeOfATaskWaitingInTheQueueAddsNoSecondOperationSoAPauseStopsIt) {
    makeTask("A", 250000);
    makeTask("B", 250000);  // newer: runs first
    world().hold(0);
    ASSERT_TRUE(launchAndStart());
    ASSERT_TRUE(runUntilHeld());
    ASSERT_NE(listed("A")->publishState, QVPPublishStateUploading);

    auto mineA = loaded("A");
    mineA->publishState = QVPPublishStateUploading;  // as the list's button does first
    service->resumeTask(mineA);
    EXPECT_EQ(liveOperations(), 2u) << "B's and A's";
    mineA->publishState = QVPPublishStatePaused;
    service->pauseTask(mineA);
    EXPECT_EQ(liveOperations(), 1u) << "B's";

    world().release();
    ASSERT_TRUE(runUntilDone("B"));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return service->uploadQueue()->operationCount() == 0; }));
    EXPECT_EQ(chunkUuids(), std::vector<std::string>{"B"});
    EXPECT_EQ(listed("A")->publishState, QVPPublishStatePaused);
}

TEST_F(UploadServiceTest, ResumeAddsNoSecondOperationForARunningTaskAndAddsAnUnknownOne) {
    makeTask("R", 250000);
    world().hold(0);
    ASSERT_TRUE(launchAndStart());
    ASSERT_TRUE(runUntilHeld());

    service->resumeTask(loaded("R"));
    EXPECT_EQ(service->uploadQueue()->operationCount(), 1u);

    auto extra = makeTask("E", 150000);
    service->resumeTask(loaded("E"));
    EXPECT_EQ(service->tasksNum(), 2u);
    EXPECT_EQ(service->uploadQueue()->operationCount(), 2u);

    world().release();
    ASSERT_TRUE(runUntilDone("R"));
    ASSERT_TRUE(runUntilDone("E"));
    EXPECT_EQ(chunkUuids(), (std::vector<std::string>{"R", "E"}));
}

TEST_F(UploadServiceTest, DeleteByAnotherObjectRemovesRowFilesAndEntryAndFreesTheIdleLock) {
    auto& app = kit::Application::shared();
    app.idleTimerDisabled = false;
    makeTask("K", 250000);
    world().hold(0);
    ASSERT_TRUE(launchAndStart());
    ASSERT_TRUE(runUntilHeld());

    auto appended = makeTask("P", 150000);
    service->appendTask(appended);
    EXPECT_TRUE(app.idleTimerDisabled);
    EXPECT_EQ(service->tasksNum(), 2u);

    auto mine = loaded("K");
    auto running = listed("K");
    service->deleteTask(mine);
    EXPECT_EQ(mine->publishState, QVPPublishStateDeleted);
    EXPECT_EQ(running->publishState, QVPPublishStatePaused);
    EXPECT_FALSE(row("K"));
    EXPECT_FALSE(kit::files::exists(*mine->videoPath));
    EXPECT_FALSE(kit::files::exists(*mine->shareCoverPath));
    EXPECT_EQ(service->tasksNum(), 1u);
    EXPECT_TRUE(app.idleTimerDisabled);

    world().release();
    ASSERT_TRUE(runUntilDone("P"));  // the next one runs
    service->deleteTask(loaded("P"));
    EXPECT_EQ(service->tasksNum(), 0u);
    EXPECT_FALSE(app.idleTimerDisabled);
}

TEST_F(UploadServiceTest, SignOutStopsTheQueueAndKeepsTheRunningTaskPaused) {
    makeTask("S", 250000);
    world().hold(1);
    ASSERT_TRUE(launchAndStart());
    ASSERT_TRUE(runUntilHeld());
    auto running = listed("S");
    auto op = service->uploadQueue()->operations().at(0);

    QVPUploadService::terminate();
    QvCurrentUserInfo::sharedInstance().logout();
    drain();
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(service->tasksNum(), 0u);
    EXPECT_TRUE(op->waitUntilFinished(kit::test::kRealWaitSeconds));  // the worker did not wait for the reply
    EXPECT_EQ(running->publishState, QVPPublishStatePaused);
    ASSERT_TRUE(row("S"));
    EXPECT_TRUE(kit::files::exists(*running->videoPath));

    // The chunk on its way still counts; nothing more is sent.
    world().release();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return row("S")->uploadedVideoSize == 200000u; }));
    EXPECT_EQ(server().requests("/video_post").size(), 2u);

    // Another user signs in (as a sign-in leaves the record: saved): only their tasks load.
    QvCurrentUserInfo::sharedInstance().quvelaUserId = "u2";
    QvCurrentUserInfo::sharedInstance().quvelaToken = "token-2";
    QvCurrentUserInfo::sharedInstance().saveUserInfo();
    auto theirs = makeTask("T", 150000);
    theirs->userId = "u2";
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(theirs);
    ASSERT_TRUE(launchAndStart());
    EXPECT_EQ(service->tasksNum(), 1u);
    ASSERT_TRUE(runUntilDone("T"));

    // The first user again, in a later process: the kept task goes on where it stopped.
    restartContext();
    service = QVPUploadService::sharedInstance();
    signIn();
    server().clearRequests();
    ASSERT_TRUE(launchAndStart());
    ASSERT_TRUE(runUntilDone("S"));
    auto chunks = server().requests("/video_post");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].field("seq"), "2");
    EXPECT_TRUE(world().file("S") == videoBytes(250000, 250000));
}

// The publish screen queued an upload while another process held the database's lock,
// and the application ended before the lock went: the next start, the lock gone, has the
// task and carries it through to the server.
TEST_F(UploadServiceTest, AnUploadQueuedUnderALockedStoreAtTheEndGoesOnAtTheNextStart) {
    DBHelper::setQuitWait(0.3);
    auto lock = std::make_unique<kit::test::StoreLock>(DBHelper::databasePath());
    makeTask("K", 150000);  // its row queued behind the lock
    EXPECT_FALSE(row("K"));
    restartContext();
    lock.reset();

    service = QVPUploadService::sharedInstance();
    signIn();
    row("K");  // the start's first use takes up the kept writes, made off the main thread
    ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(30));
    ASSERT_TRUE(row("K"));
    ASSERT_TRUE(launchAndStart());
    ASSERT_TRUE(runUntilDone("K"));
    EXPECT_TRUE(world().file("K") == videoBytes(150000, 150000));
}

// Every sign-out ends in logout (the account page, an expired login), not only the
// settings' own: the queue hears it and stops by itself.
TEST_F(UploadServiceTest, ASignOutElsewhereStopsTheQueueToo) {
    makeTask("L", 250000);
    world().hold(1);
    ASSERT_TRUE(launchAndStart());
    ASSERT_TRUE(runUntilHeld());
    auto running = listed("L");
    auto op = service->uploadQueue()->operations().at(0);

    QvCurrentUserInfo::sharedInstance().logout();
    drain();
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(service->tasksNum(), 0u);
    EXPECT_TRUE(op->waitUntilFinished(kit::test::kRealWaitSeconds));  // the worker did not wait for the reply
    EXPECT_EQ(running->publishState, QVPPublishStatePaused);
    ASSERT_TRUE(row("L"));
    world().release();
}

}  // namespace
}  // namespace uploadtest
