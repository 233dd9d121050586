// A process that dies in the middle of an upload, and what the next start makes of what
// it left. A child process (this test program, running only a hidden child case) uploads
// a stored task from a shared data root and is killed while the server holds its third
// chunk unanswered: a new service in this process on the same data root finishes the task
// from the row, and the server ends with the very bytes of the video. Another takes the
// tap on 发布 while another process holds the store's write lock and is killed before the
// lock goes: the next start, after the lock went or under it, publishes it once. And the
// start judges a task by what its row and its record each say, not by which exists.

#include "tests/capture/upload/UploadFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/store/DBHelper.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ChildCase.h"
#include "tests/support/HeldReply.h"
#include "tests/support/LockingProcess.h"

namespace uploadtest {
namespace {

constexpr const char* kChildHome = "QV_UPLOAD_CHILD_HOME";
constexpr const char* kChildServer = "QV_UPLOAD_CHILD_SERVER";
constexpr const char* kChildTask = "QV_UPLOAD_CHILD_TASK";

// The descriptor on which the child that takes a publish under the lock says it was
// answered: "q" when it was taken with its row waiting for the lock.
constexpr int kAnsweredDescriptor = 3;
constexpr const char* kPublishedText = "锁住时发布的";

class UploadRestartTest : public UploadFixture {
protected:
    // Starts this program running only the child case, with the data root and server.
    pid_t spawnChild(const std::string& testName = "UploadRestartTest.DISABLED_ChildUploadsUntilKilled",
                     const std::vector<std::pair<int, int>>& descriptors = {}, const std::string& task = {}) {
        std::vector<std::string> env = {std::string(kChildHome) + "=" + home_.string(),
                                        std::string(kChildServer) + "=" + server().baseUrl()};
        if (!task.empty()) env.push_back(std::string(kChildTask) + "=" + task);
        return kit::test::startChildCase(testName, env, {}, descriptors);
    }

    // The task as the publish screen hands it over at the tap (its files in place), or,
    // with `step` 0, as the screen's draft is while it shows: nothing of it stored.
    static std::shared_ptr<QVPUploadTask> handedOver(const std::string& uuid, int64_t step = QVPUploadStepPreCheckUpload) {
        auto t = std::make_shared<QVPUploadTask>();
        t->videoUUID = uuid;
        t->userId = kUser;
        t->videoPath = QvUtil::imageFolderPath() + "/" + uuid + ".mov";
        t->videoSize = 250000;
        t->shareCoverPath = QvUtil::imageFolderPath() + "/" + uuid + ".jpg";
        if (step != 0) {
            t->shareContent = kPublishedText;
            t->publishTime = "2015-11-09 10:05:00";
            t->publishStep = step;
            t->publishState = QVPPublishStateIdle;
        }
        return t;
    }
    static void writeFiles(const std::string& uuid) {
        writeFile(uuid + ".mov", videoBytes(250000, 250000));
        writeFile(uuid + ".jpg", "cover of " + uuid);
    }
    // The task's record as it stands on disk, or null.
    static std::shared_ptr<QVPUploadTask> recordOf(const std::string& uuid) {
        auto text = kit::files::readFile(QVDBUploadService::recordsFolder() + "/" + uuid + ".json");
        auto parsed = text ? kit::parseJson(*text) : std::nullopt;
        if (!parsed) return nullptr;
        return std::dynamic_pointer_cast<QVPUploadTask>(QVPUploadTask::getUsingLKDBHelper()->objectFromJson(*parsed));
    }
    // The step of the task's row as the file holds it, read by a connection of the test's
    // own (nothing of the store is opened).
    static std::optional<int64_t> stepInFile(const std::string& uuid) {
        sqlite3* db = nullptr;
        std::optional<int64_t> step;
        if (sqlite3_open_v2(DBHelper::databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT publishStep FROM UploadTaskTab WHERE videoUUID = ?", -1, &stmt,
                                   nullptr) == SQLITE_OK) {
                sqlite3_bind_text(stmt, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(stmt) == SQLITE_ROW) step = sqlite3_column_int64(stmt, 0);
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return step;
    }
    // The publishing calls of the task the server took.
    static size_t publishings(const std::string& uuid) {
        const auto calls = server().requests("/video_publish");
        return std::count_if(calls.begin(), calls.end(), [&](const auto& r) { return r.field("video_uuid") == uuid; });
    }
    bool publishedNoted(const std::string& uuid) const {
        const auto seen = publishedNotes();
        return std::any_of(seen.begin(), seen.end(), [&](const Note& n) { return n.uuid == uuid; });
    }
    // Runs the main loop until the upload queue carried the task to its end.
    static bool uploadedToTheEnd(const std::string& uuid) {
        return kit::test::runMainUntil([&] {
            auto list = QVPUploadService::sharedInstance()->uploadTasksArray();
            return list && std::any_of(list->begin(), list->end(), [&](const auto& t) {
                       return t->videoUUID == uuid && t->publishStep == QVPUploadStepDone;
                   });
        });
    }
    // Whether the user's own list ("个人Quvela") shows the upload.
    static bool listed(const std::string& uuid) {
        const auto tasks = QVDBUploadService::sharedInstance()->getAllUnFinishedWithPauseUploadTasksByUserId(kUser);
        return std::any_of(tasks.begin(), tasks.end(), [&](const auto& t) { return t->videoUUID == uuid; });
    }
};

// Runs only inside the child process that the test below starts.
TEST_F(UploadRestartTest, DISABLED_ChildUploadsUntilKilled) {
    const char* home = std::getenv(kChildHome);
    const char* base = std::getenv(kChildServer);
    if (!home || !base) GTEST_SKIP() << "started by UploadRestartTest.ResumesFromTheRowAfterTheProcessDied";
    ::setenv("QUVELA_HOME", home, 1);
    restartContext();  // on the parent's data root
    useServer(base);
    QVPUploadService::launch();
    // Uploads until the parent kills this process.
    kit::test::runMainUntil([] { return false; }, 30);
    ADD_FAILURE() << "the child was not killed";
}

TEST_F(UploadRestartTest, ResumesFromTheRowAfterTheProcessDied) {
    auto task = makeTask("RESTART", 250000);
    const std::string video = *kit::files::readFile(*task->videoPath);
    world().hold(2);

    pid_t child = spawnChild();
    ASSERT_GT(child, 0);
    bool held = world().waitUntilHeld(30);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(held) << "the child never sent its third chunk";
    EXPECT_TRUE(WIFSIGNALED(status));
    world().release();  // the answer goes to a dead connection

    // What the dead process left in the row: two confirmed chunks, the publish step.
    auto stored = row("RESTART");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->uploadedVideoSize, 200000u);
    EXPECT_EQ(stored->publishStep, QVPUploadStepPreCheckUpload);

    server().clearRequests();
    QVPUploadService::launch();
    auto service = QVPUploadService::sharedInstance();
    ASSERT_TRUE(kit::test::runMainUntil(
        [&] {
            auto list = service->uploadTasksArray();
            return list && list->size() == 1 && list->front()->publishStep == QVPUploadStepDone;
        }));
    auto chunks = server().requests("/video_post");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].field("seq"), "2");
    EXPECT_EQ(chunks[0].field("offset"), "200000");
    EXPECT_TRUE(world().file("RESTART") == video);
    EXPECT_EQ(server().requests("/video_complete").at(0).field("fullfile_md5"), QvUtil::md5(video));
}

// Runs only inside the process that LockingProcess starts: another program holding the
// store's write lock.
TEST_F(UploadRestartTest, DISABLED_HoldsTheStoreLock) { kit::test::holdTheLockInThisProcess(); }

// Runs only inside the child process that the test below starts: the tap on 发布 while
// another process holds the store's lock, answered (taken, its row waiting for the lock);
// then it waits to be killed.
TEST_F(UploadRestartTest, DISABLED_ChildTakesAPublishUnderTheLockUntilKilled) {
    const char* home = std::getenv(kChildHome);
    const char* base = std::getenv(kChildServer);
    if (!home || !base) GTEST_SKIP() << "started by UploadRestartTest.AnUploadTakenUnderAnotherProcesssLock...";
    ::setenv("QUVELA_HOME", home, 1);
    restartContext();  // on the parent's data root
    useServer(base);
    const char* task = std::getenv(kChildTask);
    ASSERT_TRUE(task);
    const std::string uuid = task;
    std::optional<bool> kept;
    bool rowShown = true;
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(
        handedOver(uuid), [&](bool k, const std::shared_ptr<QVPUploadTask>& row, const std::string&) {
            kept = k;
            rowShown = row != nullptr;
        });
    ASSERT_TRUE(kit::test::runMainUntil([&] { return kept.has_value(); }, 60));
    EXPECT_TRUE(listed(uuid)) << "the list of the user's videos shows it";
    const char said = *kept && !rowShown ? 'q' : 'x';
    EXPECT_EQ(::write(kAnsweredDescriptor, &said, 1), 1);
    ::close(kAnsweredDescriptor);
    kit::test::runMainUntil([] { return false; }, 60);
    ADD_FAILURE() << "the child was not killed";
}

// The tap on 发布 while another process holds the store's write lock (a database browser
// with unsaved edits) is taken: the draft's row (written as the publish screen opened)
// waits for the lock, the upload's record says it is queued. The application is killed
// before the lock goes, which loses the row's write: the next start, once the lock went or
// while it still holds (it goes later), brings the row to the record, and the upload is
// published once; a later start publishes nothing more.
TEST_F(UploadRestartTest, AnUploadTakenUnderAnotherProcesssLockAndKilledIsPublishedOnceAfterTheNextStart) {
    for (const bool lockedAtTheNextStart : {false, true}) {
        const std::string uuid = lockedAtTheNextStart ? "KILLED-LOCKED" : "KILLED";
        SCOPED_TRACE(uuid);
        // The publish screen shows: its draft's row and record.
        writeFiles(uuid);
        ASSERT_TRUE(QVDBUploadService::sharedInstance()->insertOrReplaceTask(handedOver(uuid, 0)));
        QVDBUploadService::sharedInstance()->flushRecords();
        restartContext();  // this process's connections closed: the child is the application now

        std::optional<kit::test::LockingProcess> other;
        other.emplace(DBHelper::databasePath(), "UploadRestartTest.DISABLED_HoldsTheStoreLock");
        ASSERT_TRUE(other->held());
        int answered[2] = {-1, -1};
        ASSERT_EQ(::pipe2(answered, O_CLOEXEC), 0);
        const pid_t child = spawnChild("UploadRestartTest.DISABLED_ChildTakesAPublishUnderTheLockUntilKilled",
                                       {{answered[1], kAnsweredDescriptor}}, uuid);
        ::close(answered[1]);
        ASSERT_GT(child, 0);
        pollfd p{answered[0], POLLIN, 0};
        char said = 0;
        const bool heard = ::poll(&p, 1, 60 * 1000) == 1 && ::read(answered[0], &said, 1) == 1;
        ::close(answered[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(heard) << "the child was never answered";
        ASSERT_EQ(said, 'q') << "the child's publish was not taken with its row waiting for the lock";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // What the killed run left: the draft's row, and the record of the upload queued
        // (read as they stand: the store of this process is not opened before the next start).
        EXPECT_EQ(stepInFile(uuid), std::optional<int64_t>(0));
        auto recorded = recordOf(uuid);
        ASSERT_TRUE(recorded);
        EXPECT_EQ(int64_t(recorded->publishStep), int64_t(QVPUploadStepPreCheckUpload));

        if (!lockedAtTheNextStart) other.reset();  // lets the lock go, the other process ends
        restartContext();  // the next start
        server().clearRequests();
        QVPUploadService::launch();
        EXPECT_TRUE(listed(uuid)) << "个人Quvela shows it";
        if (lockedAtTheNextStart) {
            QVDBUploadService::sharedInstance()->flushRecords();
            EXPECT_TRUE(server().requests().empty()) << "nothing goes while its row waits";
            other.reset();
        }
        ASSERT_TRUE(kit::test::runMainUntil([&] { return publishedNoted(uuid); })) << "not published";
        ASSERT_TRUE(uploadedToTheEnd(uuid));
        EXPECT_EQ(publishings(uuid), 1u);
        // The row's write waited for the lock in the queue of writes, which tries again at
        // its own pace: the upload may end before it.
        ASSERT_TRUE(kit::test::runMainUntil([&] {
            auto stored = row(uuid);
            return stored && stored->publishStep >= QVPUploadStepPublishVideo;
        })) << "the row never said it was published";
        EXPECT_EQ(row(uuid)->shareContent.value_or(""), kPublishedText) << "the row has what the publish screen gave";

        restartContext();  // and a later start publishes nothing more
        QVPUploadService::launch();
        EXPECT_FALSE(listed(uuid));
        EXPECT_FALSE(QVPUploadService::sharedInstance()->isRunning());
        EXPECT_EQ(publishings(uuid), 1u);
        restartContext();
    }
}

// Runs only inside the child process that the test below starts: uploads the stored task
// and says "p" once its publishing was answered and its record written; then it waits to
// be killed.
TEST_F(UploadRestartTest, DISABLED_ChildPublishesUntilKilled) {
    const char* home = std::getenv(kChildHome);
    const char* base = std::getenv(kChildServer);
    if (!home || !base) GTEST_SKIP() << "started by UploadRestartTest.AnUploadPublishedUnderAnotherProcesssLock...";
    ::setenv("QUVELA_HOME", home, 1);
    restartContext();  // on the parent's data root
    useServer(base);
    QVPUploadService::launch();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !publishedNotes().empty(); }, 60));
    QVDBUploadService::sharedInstance()->flushRecords();  // what the answer wrote into the record
    const char said = 'p';
    EXPECT_EQ(::write(kAnsweredDescriptor, &said, 1), 1);
    ::close(kAnsweredDescriptor);
    kit::test::runMainUntil([] { return false; }, 60);
    ADD_FAILURE() << "the child was not killed";
}

// An upload whose publishing the server takes while another process holds the store's
// write lock: the row's write of it waits for the lock, and the application is killed
// before the lock goes, which loses that write. Its record says it was published, so the
// next start brings the row to it and does not publish it again.
TEST_F(UploadRestartTest, AnUploadPublishedUnderAnotherProcesssLockAndKilledIsNotPublishedAgain) {
    const std::string uuid = "PUBLISHED-LOCKED";
    makeTask(uuid, 250000);
    QVDBUploadService::sharedInstance()->flushRecords();
    kit::test::HeldReply held;
    server().handle("POST", "/video_publish",
                    [held](const RecordedRequest&) { return held.wait(CannedReply::json({{"state", 1}})); });
    restartContext();  // this process's connections closed: the child is the application now

    int answered[2] = {-1, -1};
    ASSERT_EQ(::pipe2(answered, O_CLOEXEC), 0);
    const pid_t child = spawnChild("UploadRestartTest.DISABLED_ChildPublishesUntilKilled",
                                   {{answered[1], kAnsweredDescriptor}});
    ::close(answered[1]);
    ASSERT_GT(child, 0);
    const bool asked = kit::test::runMainUntil([&] { return held.arrived() > 0; }, 60);
    std::optional<kit::test::LockingProcess> other;
    if (asked) other.emplace(DBHelper::databasePath(), "UploadRestartTest.DISABLED_HoldsTheStoreLock");
    const bool locked = other && other->held();
    held.release();  // the server takes the publishing while the lock holds
    pollfd p{answered[0], POLLIN, 0};
    char said = 0;
    const bool heard = locked && ::poll(&p, 1, 60 * 1000) == 1 && ::read(answered[0], &said, 1) == 1;
    ::close(answered[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(asked) << "the child never asked to publish";
    ASSERT_TRUE(locked);
    ASSERT_TRUE(heard && said == 'p') << "the child's publishing was not answered";

    // What the killed run left: the row as before the publishing, the record saying it.
    EXPECT_EQ(stepInFile(uuid), std::optional<int64_t>(QVPUploadStepPreCheckUpload));
    auto recorded = recordOf(uuid);
    EXPECT_TRUE(recorded && int64_t(recorded->publishStep) == int64_t(QVPUploadStepPublishVideo));

    other.reset();
    restartContext();  // the next start
    server().clearRequests();
    QVPUploadService::launch();
    EXPECT_FALSE(listed(uuid));
    EXPECT_FALSE(QVPUploadService::sharedInstance()->isRunning());
    auto store = QVDBUploadService::sharedInstance();
    store->flushRecords();  // the row brought to the record
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    store->flushRecords();
    EXPECT_TRUE(server().requests().empty()) << "nothing is sent again";
    ASSERT_TRUE(row(uuid));
    EXPECT_EQ(int64_t(row(uuid)->publishStep), int64_t(QVPUploadStepPublishVideo));
    EXPECT_FALSE(recordOf(uuid)) << "the row says published: the record goes";
}

// The start judges each task by what its row and its record say, not by which of them
// exists: the one further along (a draft; queued, by its step, then the bytes the server
// confirmed; published) tells, a record further along than its row has the row brought to
// it, a row further along keeps its place, and a published task is never published again.
TEST_F(UploadRestartTest, TheRowOrTheRecordFurtherAlongTellsAtTheNextStart) {
    struct Side {
        int64_t step;
        int64_t state;
        uint64_t bytes;
    };
    constexpr Side kDraft{0, 0, 0}, kQueued{QVPUploadStepPreCheckUpload, QVPPublishStateIdle, 0},
        kPublished{QVPUploadStepPublishVideo, QVPPublishStateUploading, 250000};
    struct Case {
        const char* uuid;
        Side row, record;
        std::vector<std::string> seqs;  // the chunks sent
        bool checked;                   // the permission check asked
        bool published;                 // published at this start
    } cases[] = {
        // The record further along: the row is brought to it.
        {"DRAFT-ROW", kDraft, kQueued, {"0", "1", "2"}, true, true},
        {"BYTES-IN-RECORD", kQueued, {QVPUploadStepPreCheckUpload, QVPPublishStateIdle, 250000}, {}, true, true},
        {"PUBLISHED-IN-RECORD", kQueued, kPublished, {}, false, false},
        // The row further along keeps its place.
        {"BYTES-IN-ROW", {QVPUploadStepPreCheckUpload, QVPPublishStateIdle, 200000}, kQueued, {"2"}, true, true},
        {"FAILED-STEP-IN-ROW", {QVPUploadStepPostVideo, QVPPublishStateFailed, 100000}, kQueued, {"1", "2"}, false,
         true},
        {"PUBLISHED-IN-ROW", kPublished, kQueued, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid);
        writeFiles(c.uuid);
        const auto as = [&](const Side& side) {
            auto t = handedOver(c.uuid, side.step == 0 ? 0 : side.step);
            t->publishState = side.state;
            t->uploadedVideoSize = side.bytes;
            return t;
        };
        // Each as a kill left it: the row and the record written apart.
        auto helper = QVPUploadTask::getUsingLKDBHelper();
        auto rowTask = as(c.row);
        ASSERT_TRUE(helper->insert(*rowTask));
        ASSERT_TRUE(kit::files::createFolder(QVDBUploadService::recordsFolder()));
        ASSERT_TRUE(kit::files::writeFileAtomic(QVDBUploadService::recordsFolder() + "/" + c.uuid + ".json",
                                                helper->rowAsJson(*as(c.record)).dump()));
        restartContext();
        server().clearRequests();
        QVPUploadService::launch();
        if (c.published) {
            ASSERT_TRUE(kit::test::runMainUntil([&] { return publishedNoted(c.uuid); })) << "not published";
            ASSERT_TRUE(uploadedToTheEnd(c.uuid));
        } else {
            auto store = QVDBUploadService::sharedInstance();
            store->flushRecords();  // the row brought to the record
            ASSERT_TRUE(kit::test::runMainUntilQuiescent());
            store->flushRecords();  // and what followed it
            EXPECT_FALSE(QVPUploadService::sharedInstance()->isRunning());
            EXPECT_FALSE(listed(c.uuid));
            EXPECT_FALSE(recordOf(c.uuid)) << "published: its record goes";
            ASSERT_TRUE(row(c.uuid));
            EXPECT_EQ(int64_t(row(c.uuid)->publishStep), int64_t(QVPUploadStepPublishVideo));
        }
        std::vector<std::string> seqs;
        for (const auto& chunk : server().requests("/video_post")) seqs.push_back(chunk.field("seq"));
        EXPECT_EQ(seqs, c.seqs);
        EXPECT_EQ(server().requests("/get_userAuthorityState").size(), c.checked ? 1u : 0u);
        EXPECT_EQ(publishings(c.uuid), c.published ? 1u : 0u);
        restartContext();
    }
}

}  // namespace
}  // namespace uploadtest
