#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/upload/QVDBUploadService.h"
#include "core/store/DBHelper.h"
#include "core/user/QvConfigPlist.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "tests/support/Await.h"
#include "tests/support/DamagedDatabase.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/SqliteOpenings.h"
#include "tests/support/StoreLock.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ThreadWrites.h"

namespace {

namespace fs = std::filesystem;

const std::string U = "user-1";

std::shared_ptr<QVPUploadTask> task(const std::string& uuid, int64_t step, int64_t state,
                                    const std::string& user = U) {
    auto t = std::make_shared<QVPUploadTask>();
    t->videoUUID = uuid;
    t->userId = user;
    t->publishStep = step;
    t->publishState = state;
    return t;
}

std::vector<std::string> uuids(const QVDBUploadService::Tasks& tasks) {
    std::vector<std::string> out;
    for (auto& t : tasks) out.push_back(t->videoUUID.value_or("?"));
    return out;
}

class QVDBUploadServiceTest : public kit::test::TestEnv {
protected:
    // The store of the case's context (made in SetUp: a member made with the fixture
    // would be one of a context of its own, which the case's replaces).
    void SetUp() override {
        TestEnv::SetUp();
        store = QVDBUploadService::sharedInstance();
    }
    std::shared_ptr<QVDBUploadService> store;

    // Where a task's file of this name lies: clips in the video folder, covers in the
    // picture folder, music in the music folder.
    static fs::path fileIn(const std::string& name) {
        const std::string ext = fs::path(name).extension().string();
        const std::string folder = ext == ".jpg"   ? QvUtil::imageFolderPath()
                                   : ext == ".mp3" ? QvUtil::musicFolderPath()
                                                   : QvUtil::videoFolderPath();
        return fs::path(folder) / name;
    }
    std::string makeFile(const std::string& name) {
        fs::path p = fileIn(name);
        std::ofstream(p) << "data";
        return p.string();
    }

    // A record as someone put it into the records folder, with no row behind it.
    static void putRecord(const QVPUploadTask& t, const std::string& name = "") {
        const std::string file = name.empty() ? t.videoUUID.value_or("") + ".json" : name;
        ASSERT_TRUE(kit::files::writeFileAtomic(QVDBUploadService::recordsFolder() + "/" + file,
                                                QVPUploadTask::getUsingLKDBHelper()->rowAsJson(t).dump()));
    }
    // Names in a folder, sorted.
    static std::vector<std::string> namesIn(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string setAsideFolder() { return QvUtil::dbFolderPath() + "/uploadtasks-refused"; }
    void expectRefusedUntilMended(const std::function<void()>& spoil, const std::function<void()>& mend);
};

TEST_F(QVDBUploadServiceTest, TheTableIsNamedAndVersioned) {
    EXPECT_EQ(QVPUploadTask::getTableName(), "UploadTaskTab");
    EXPECT_EQ(QVPUploadTask::getTableVersion(), 1);
    EXPECT_TRUE(QVPUploadTask::isContainParent());
}

TEST_F(QVDBUploadServiceTest, ListingRules) {
    struct Row {
        const char* uuid;
        int64_t step;
        int64_t state;
        const char* user;
        bool unfinished;  // listed by the own-video list and the launch
        bool purgeable;   // listed by the start-up clean-up without a date
    };
    const Row rows[] = {
        {"recorded", 0, 0, "user-1", false, false},
        {"waiting", QVPUploadStepPreCheckUpload, QVPPublishStateIdle, "user-1", true, false},
        {"paused", QVPUploadStepPostVideo, QVPPublishStatePaused, "user-1", true, false},
        {"failed-cover", QVPUploadStepPostVideoCover, QVPPublishStateFailed, "user-1", true, true},
        {"failed-publish", QVPUploadStepPublishVideo, QVPPublishStateFailed, "user-1", true, true},
        {"published", QVPUploadStepPublishVideo, QVPPublishStateUploading, "user-1", false, false},
        {"published-idle", QVPUploadStepPublishVideo, QVPPublishStateIdle, "user-1", false, false},
        {"failed-share", QVPUploadStepPublishWx, QVPPublishStateFailed, "user-1", false, false},
        {"done", QVPUploadStepDone, QVPPublishStateIdle, "user-1", false, false},
        {"other-user", QVPUploadStepPreCheckUpload, QVPPublishStateFailed, "user-2", false, false},
    };
    std::vector<std::string> unfinished, purgeable;
    for (const Row& r : rows) {
        store->insertOrReplaceTask(task(r.uuid, r.step, r.state, r.user));
        if (r.unfinished) unfinished.insert(unfinished.begin(), r.uuid);  // newest first
        if (r.purgeable) purgeable.insert(purgeable.begin(), r.uuid);
    }
    EXPECT_EQ(uuids(store->getAllUnFinishedWithPauseUploadTasksByUserId(U)), unfinished);
    EXPECT_EQ(uuids(store->getAllUnFinishedUploadTasksByUserIdBeforeData(U, std::nullopt)), purgeable);
    EXPECT_EQ(uuids(store->getAllUnFinishedUploadTasksByUserIdBeforeData(U, "")), purgeable);
    EXPECT_TRUE(store->getAllUnFinishedWithPauseUploadTasksByUserId("nobody").empty());
}

TEST_F(QVDBUploadServiceTest, StartUpCleanUpComparesThePublishingTimeAsText) {
    struct Row {
        const char* uuid;
        int64_t step;
        const char* publishTime;
        bool removed;
    };
    const Row rows[] = {
        {"day-before", QVPUploadStepPostVideo, "2015-11-07 10:00:00", true},
        {"same-day-10h", QVPUploadStepPostVideo, "2015-11-08 10:00:00", true},  // "10" sorts before "9"
        {"day-after", QVPUploadStepPostVideo, "2015-11-09 10:00:00", false},
        {"past-publishing", QVPUploadStepPublishWxFriend, "2015-11-07 10:00:00", false},
    };
    for (const Row& r : rows) {
        auto t = task(r.uuid, r.step, QVPPublishStateFailed);
        t->publishTime = r.publishTime;
        t->videoPath = makeFile(std::string(r.uuid) + ".mp4");
        t->shareCoverPath = makeFile(std::string(r.uuid) + ".jpg");
        t->musicPath = makeFile(std::string(r.uuid) + ".mp3");
        store->insertOrReplaceTask(t);
    }

    // What the application delegate does at start-up.
    auto stale = store->getAllUnFinishedUploadTasksByUserIdBeforeData(U, "2015-11-08 9:30:00");
    EXPECT_EQ(uuids(stale), (std::vector<std::string>{"same-day-10h", "day-before"}));
    for (auto& t : stale) {
        fs::remove(*t->videoPath);
        fs::remove(*t->shareCoverPath);
        store->deleteTask(*t->videoUUID);
    }
    for (const Row& r : rows) {
        EXPECT_EQ(store->getUploadTask(r.uuid) == nullptr, r.removed) << r.uuid;
        EXPECT_EQ(fs::exists(fileIn(std::string(r.uuid) + ".mp4")), !r.removed) << r.uuid;
        EXPECT_TRUE(fs::exists(fileIn(std::string(r.uuid) + ".mp3"))) << r.uuid;  // music stays
    }
}

TEST_F(QVDBUploadServiceTest, PartialRecordsAccumulateInOneRow) {
    // Camera screen.
    auto camera = task("uuid-1", 0, 0);
    camera->videoOrientation = "v";
    camera->isMirror = true;
    camera->isFromAlbum = true;
    camera->recordSoft = "Quvela/1.0 (Linux)";
    camera->recordTime = "2024-01-01 10:00:00";
    store->insertOrReplaceTask(camera);
    // Edit step: a fresh object with the same key and only its own fields.
    auto edit = std::make_shared<QVPUploadTask>();
    edit->videoUUID = "uuid-1";
    edit->videoPath = "/videos/1.mp4";
    edit->videoEffect = "sepia";
    edit->videoEffectDetailList = " ";
    store->insertOrReplaceTask(edit);
    // Publish screen.
    auto publish = std::make_shared<QVPUploadTask>();
    publish->videoUUID = "uuid-1";
    publish->shareContent = "it's my \"first\" clip; -- enjoy";
    publish->shareCoverPath = "/images/1.jpg";
    publish->publishStep = QVPUploadStepPreCheckUpload;
    publish->publishState = QVPPublishStateIdle;
    publish->videoSize = 250'000;
    publish->isSupportWx = true;
    store->insertOrReplaceTask(publish);

    EXPECT_EQ(QVPUploadTask::getUsingLKDBHelper()->count({}), 1u);
    auto t = store->getUploadTask("uuid-1");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->userId, "user-1");
    EXPECT_EQ(t->videoOrientation, "v");
    EXPECT_EQ(t->recordSoft, "Quvela/1.0 (Linux)");
    EXPECT_EQ(t->recordTime, "2024-01-01 10:00:00");
    EXPECT_EQ(t->videoPath, "/videos/1.mp4");
    EXPECT_EQ(t->videoEffect, "sepia");
    EXPECT_EQ(t->videoEffectDetailList, " ");
    EXPECT_EQ(t->shareContent, "it's my \"first\" clip; -- enjoy");
    EXPECT_EQ(t->shareCoverPath, "/images/1.jpg");
    EXPECT_EQ(t->publishStep, QVPUploadStepPreCheckUpload);
    EXPECT_EQ(t->publishState, QVPPublishStateIdle);
    EXPECT_EQ(t->videoSize, 250'000u);
    EXPECT_TRUE(t->isSupportWx);
    // Numbers and flags are always written: the later records reset the camera's flags.
    EXPECT_FALSE(t->isMirror);
    EXPECT_FALSE(t->isFromAlbum);
    // Texts never filled read back as the empty text.
    EXPECT_EQ(t->musicName, "");
    EXPECT_GT(t->rowid, 0);

    // Every search returns a new object.
    EXPECT_NE(store->getUploadTask("uuid-1"), store->getUploadTask("uuid-1"));
    EXPECT_EQ(store->getUploadTask("uuid-2"), nullptr);
}

TEST_F(QVDBUploadServiceTest, StatusAndSizeUpdates) {
    store->insertOrReplaceTask(task("a", QVPUploadStepPostVideo, QVPPublishStateUploading));
    store->insertOrReplaceTask(task("b", QVPUploadStepPostVideo, QVPPublishStateUploading));

    const std::string error = "上传失败:权限不足 'quoted'; -- \"x\"";
    store->updateTaskStatus(QVPUploadStepPreCheckUpload, QVPPublishStateFailed, error, "a");
    auto a = store->getUploadTask("a");
    EXPECT_EQ(a->publishStep, QVPUploadStepPreCheckUpload);
    EXPECT_EQ(a->publishState, QVPPublishStateFailed);
    EXPECT_EQ(a->errorText, error);
    store->updateTaskStatus(QVPUploadStepPublishVideo, QVPPublishStateUploading, std::nullopt, "a");
    EXPECT_EQ(store->getUploadTask("a")->errorText, "");
    EXPECT_EQ(store->getUploadTask("b")->publishState, QVPPublishStateUploading);  // untouched

    // Byte counts stay exact beyond what a 32-bit float holds.
    for (uint64_t size : {1'200'000ULL, 16'777'217ULL, 104'857'601ULL, 5'000'000'123ULL}) {
        store->updateUploadSize(size, "a");
        EXPECT_EQ(store->getUploadTask("a")->uploadedVideoSize, size);
    }
    EXPECT_EQ(store->getUploadTask("b")->uploadedVideoSize, 0u);
}

TEST_F(QVDBUploadServiceTest, DeletingTasks) {
    store->insertOrReplaceTask(task("keep", 0, 0));
    store->insertOrReplaceTask(task("x' or '1'='1", 0, 0));
    store->deleteTask("x' or '1'='1");
    store->deleteTask("' or 1=1 --");
    EXPECT_NE(store->getUploadTask("keep"), nullptr);
    EXPECT_EQ(store->getUploadTask("x' or '1'='1"), nullptr);

    store->insertOrReplaceTask(task("other user's", 0, 0, "user-2"));
    store->deleteAllTask();
    EXPECT_EQ(QVPUploadTask::getUsingLKDBHelper()->count({}), 0u);
}

TEST_F(QVDBUploadServiceTest, DeleteCurrentTaskRemovesTheRowAndTheFiles) {
    auto t = task("with-files", QVPUploadStepPostVideo, QVPPublishStatePaused);
    t->videoPath = makeFile("v.mp4");
    t->musicPath = makeFile("m.mp3");
    t->shareCoverPath = makeFile("c.jpg");
    store->insertOrReplaceTask(t);
    auto other = task("other", QVPUploadStepPostVideo, QVPPublishStatePaused);
    other->videoPath = makeFile("other.mp4");
    store->insertOrReplaceTask(other);

    auto stored = store->getUploadTask("with-files");
    stored->deleteCurrentTask();
    EXPECT_EQ(stored->publishState, QVPPublishStateDeleted);
    EXPECT_EQ(store->getUploadTask("with-files"), nullptr);
    EXPECT_FALSE(fs::exists(fileIn("v.mp4")));
    EXPECT_FALSE(fs::exists(fileIn("m.mp3")));
    EXPECT_FALSE(fs::exists(fileIn("c.jpg")));
    EXPECT_TRUE(fs::exists(fileIn("other.mp4")));

    // A task without files, or whose files are gone already.
    auto bare = task("bare", 0, 0);
    bare->videoPath = (fileIn("missing.mp4")).string();
    store->insertOrReplaceTask(bare);
    store->getUploadTask("bare")->deleteCurrentTask();
    EXPECT_EQ(store->getUploadTask("bare"), nullptr);
    EXPECT_NE(store->getUploadTask("other"), nullptr);
}

// A damaged database at start (its header sound, every other page garbage: no row can be
// read) loses no task whose clip is still in the data root: the tasks come back from
// their records with what they had (description, step, the confirmed bytes of a complete
// video), the next start of the queue finds them, and the user is told which upload was
// lost because its clip is gone too; that one's cover goes with it.
TEST_F(QVDBUploadServiceTest, ADamagedDatabaseLosesNoUploadThatStillHasItsClip) {
    struct Made {
        const char* uuid;
        const char* description;
        int64_t step;
        int64_t state;
        bool clipStays;
    } made[] = {
        {"QUEUED-A", "海边的日落", QVPUploadStepPreCheckUpload, QVPPublishStateIdle, true},
        {"QUEUED-B", "第一次滑雪", QVPUploadStepPostVideo, QVPPublishStateFailed, true},
        {"DRAFT-C", "", 0, 0, true},
        {"QUEUED-D", "丢了的视频", QVPUploadStepPreCheckUpload, QVPPublishStatePaused, false},
        {"PUBLISHED-E", "发过的", QVPUploadStepPublishVideo, QVPPublishStateUploading, true},
    };
    for (const auto& m : made) {
        auto t = task(m.uuid, m.step, m.state);
        t->videoPath = makeFile(std::string(m.uuid) + ".mp4");
        t->shareCoverPath = makeFile(std::string(m.uuid) + ".jpg");
        if (*m.description) t->shareContent = m.description;
        t->publishTime = "2024-05-01 10:00:00";
        t->videoSize = 4;
        store->insertOrReplaceTask(t);
    }
    store->updateUploadSize(4, "QUEUED-B");  // the whole video confirmed
    store->flushRecords();
    ASSERT_TRUE(DBHelper::checkpoint());
    fs::remove(fileIn("QUEUED-D.mp4"));
    const fs::path file = home_ / "Library/quveladb/quvela.db";
    kit::test::damageDatabasePagesFrom(file, 2);
    restartContext();  // the next start

    auto rebuilt = QVDBUploadService::sharedInstance();
    EXPECT_EQ(uuids(rebuilt->getAllUnFinishedWithPauseUploadTasksByUserId(U)),
              (std::vector<std::string>{"QUEUED-B", "QUEUED-A"}));  // newest first
    auto a = rebuilt->getUploadTask("QUEUED-A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->shareContent, "海边的日落");
    EXPECT_EQ(a->videoPath, (fileIn("QUEUED-A.mp4")).string());
    EXPECT_EQ(a->shareCoverPath, (fileIn("QUEUED-A.jpg")).string());
    EXPECT_EQ(a->publishState, QVPPublishStateIdle);
    auto b = rebuilt->getUploadTask("QUEUED-B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->publishStep, QVPUploadStepPostVideo);
    EXPECT_EQ(b->publishState, QVPPublishStateFailed);
    EXPECT_EQ(b->uploadedVideoSize, 4u);
    EXPECT_TRUE(rebuilt->getUploadTask("DRAFT-C"));  // a recorded clip keeps its task too
    EXPECT_FALSE(rebuilt->getUploadTask("PUBLISHED-E"));  // nothing left to lose
    EXPECT_FALSE(rebuilt->getUploadTask("QUEUED-D"));
    for (const char* kept : {"QUEUED-A.mp4", "QUEUED-A.jpg", "QUEUED-B.mp4", "DRAFT-C.mp4", "QUEUED-D.jpg"})
        EXPECT_TRUE(fs::exists(fileIn(kept))) << kept;
    bool asideKept = false;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        asideKept = asideKept || e.path().filename().string().starts_with("quvela.db.corrupt-");
    EXPECT_TRUE(asideKept);

    ASSERT_TRUE(kit::test::runMainUntil([] { return !kit::AlertView::visibleAlerts().empty(); }));
    auto alert = kit::AlertView::visibleAlerts().front();
    EXPECT_NE(alert->message.find("丢了的视频"), std::string::npos) << alert->message;
    EXPECT_EQ(alert->message.find("海边的日落"), std::string::npos) << alert->message;
    alert->clickButton(0);  // read: the lost upload goes with its cover
    rebuilt->flushRecords();
    EXPECT_FALSE(fs::exists(fileIn("QUEUED-D.jpg")));

    // Every unfinished task has its record again, so a second damage loses nothing either.
    rebuilt->flushRecords();
    std::vector<std::string> recorded;
    for (auto& t : rebuilt->recordedTasks()) recorded.push_back(t->videoUUID.value_or(""));
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (std::vector<std::string>{"DRAFT-C", "QUEUED-A", "QUEUED-B"}));
}

// A record names files for the application to upload and remove: one that points
// anywhere but into the task's own folders (a folder tree outside the data root, a
// relative path that the working directory would resolve, a copy of /etc/passwd, a link
// leading out, a file of the data root that no task owns) is set aside, named in the log
// and acted on in no way: nothing is rebuilt from it, removed or told lost.
TEST_F(QVDBUploadServiceTest, RecordsNamingFilesOutsideTheirFoldersAreSetAsideAndTouchNothing) {
    kit::test::TempDir outside;
    const fs::path tree = outside.path() / "tree";
    fs::create_directories(tree / "a" / "b");
    std::ofstream(tree / "a" / "b" / "keep.txt") << "keep";
    const fs::path passwd = outside.path() / "passwd";
    std::ofstream(passwd) << std::string(4096, 'p');
    std::ofstream(outside.path() / "x") << "x";
    const fs::path cwd = outside.path() / "w" / "d";  // where "../../x" reaches outside/x
    fs::create_directories(cwd);
    const fs::path link = fileIn("link.jpg");
    fs::create_symlink(passwd, link);
    const fs::path preferences = home_ / "Library" / "Preferences" / "keep.plist";  // the data root's, no task's
    fs::create_directories(preferences.parent_path());
    std::ofstream(preferences) << "plist";

    struct Made {
        const char* uuid;
        std::string videoPath, musicPath, coverPath;
    } made[] = {
        {"MUSIC-TREE", fileIn("gone-1.mp4").string(), tree.string(), ""},
        {"COVER-RELATIVE", fileIn("gone-2.mp4").string(), "", "../../x"},
        {"PASSWD", passwd.string(), "", ""},
        {"LINK-OUT", link.string(), "", ""},
        {"PREFERENCES", fileIn("gone-3.mp4").string(), preferences.string(), ""},
        {"PREFERENCES-CLIP", preferences.string(), "", ""},
        {"CLIMBING", QvUtil::videoFolderPath() + "/../quvelamusic/../../Library/Preferences/keep.plist", "", ""},
        {"FINE", makeFile("fine.mp4"), "", makeFile("fine.jpg")},
    };
    for (const auto& m : made) {
        auto t = task(m.uuid, QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
        t->shareContent = std::string("视频 ") + m.uuid;
        t->videoPath = m.videoPath;
        if (!m.musicPath.empty()) t->musicPath = m.musicPath;
        if (!m.coverPath.empty()) t->shareCoverPath = m.coverPath;
        putRecord(*t);
    }

    const fs::path before = fs::current_path();
    fs::current_path(cwd);
    restartContext();  // the next start reads the records at the table's first use
    auto store = QVDBUploadService::sharedInstance();
    EXPECT_EQ(uuids(store->getAllUnFinishedWithPauseUploadTasksByUserId(U)), std::vector<std::string>{"FINE"});
    drain();
    fs::current_path(before);

    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty()) << "none of them was lost";
    EXPECT_TRUE(fs::exists(tree / "a" / "b" / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside.path() / "x"));
    EXPECT_TRUE(fs::exists(passwd));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(preferences));
    store->flushRecords();
    EXPECT_EQ(namesIn(QVDBUploadService::recordsFolder()), std::vector<std::string>{"FINE.json"});
    std::vector<std::string> aside;
    for (const auto& m : made)
        if (std::string(m.uuid) != "FINE") aside.push_back(std::string(m.uuid) + ".json");
    std::sort(aside.begin(), aside.end());
    EXPECT_EQ(namesIn(setAsideFolder()), aside);
    EXPECT_TRUE(store->recordedTasks().size() == 1u);
}

// A row that names files elsewhere (the database written by someone else) loses its row
// when the user deletes it, and nothing else; its own files go as always.
TEST_F(QVDBUploadServiceTest, DeletingATaskRemovesOnlyFilesInItsFolders) {
    kit::test::TempDir outside;
    const fs::path passwd = outside.path() / "passwd";
    std::ofstream(passwd) << "root";
    fs::create_directories(outside.path() / "tree" / "a");
    std::ofstream(outside.path() / "tree" / "a" / "f") << "f";
    fs::create_symlink(passwd, fileIn("out.jpg"));
    auto t = task("FOREIGN", QVPUploadStepPostVideo, QVPPublishStatePaused);
    t->videoPath = passwd.string();
    t->musicPath = (outside.path() / "tree").string();
    t->shareCoverPath = fileIn("out.jpg").string();
    store->insertOrReplaceTask(t);
    auto own = task("OWN", QVPUploadStepPostVideo, QVPPublishStatePaused);
    own->videoPath = makeFile("own.mp4");
    own->musicPath = makeFile("own.mp3");
    own->shareCoverPath = makeFile("own.jpg");
    store->insertOrReplaceTask(own);

    store->flushRecords();
    EXPECT_EQ(namesIn(QVDBUploadService::recordsFolder()), std::vector<std::string>{"OWN.json"})
        << "a row naming files elsewhere has no record to rebuild it from";

    store->getUploadTask("FOREIGN")->deleteCurrentTask();
    store->getUploadTask("OWN")->deleteCurrentTask();
    EXPECT_FALSE(store->getUploadTask("FOREIGN"));
    EXPECT_TRUE(fs::exists(passwd));
    EXPECT_TRUE(fs::exists(outside.path() / "tree" / "a" / "f"));
    EXPECT_TRUE(fs::is_symlink(fileIn("out.jpg")));
    for (const char* name : {"own.mp4", "own.mp3", "own.jpg"}) EXPECT_FALSE(fs::exists(fileIn(name))) << name;
}

// The records folder is read at every start and anyone may have put anything there: a
// FIFO named like a record holds neither the start nor the quit, and it, a link, a file
// larger than a record may be, a directory, garbage and a record under another task's
// name are set aside; the sound record is read.
TEST_F(QVDBUploadServiceTest, ARecordThatIsNoRegularFileOrTooLargeHoldsNothingAndIsSetAside) {
    const std::string folder = QVDBUploadService::recordsFolder();
    kit::files::createFolder(folder);
    auto sound = task("SOUND", QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
    sound->videoPath = makeFile("sound.mp4");
    putRecord(*sound);
    auto big = task("BIG", QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
    big->videoPath = makeFile("big.mp4");
    big->shareContent = std::string(64 * 1024, 'b');
    putRecord(*big);
    auto named = task("NAMED", QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
    named->videoPath = makeFile("named.mp4");
    putRecord(*named, "OTHER.json");
    kit::test::TempDir outside;
    ASSERT_TRUE(kit::files::writeFileAtomic((outside.path() / "LINKED.json").string(),
                                            QVPUploadTask::getUsingLKDBHelper()->rowAsJson(*named).dump()));
    fs::create_symlink(outside.path() / "LINKED.json", folder + "/LINKED.json");
    fs::create_directories(folder + "/DIR.json");
    ASSERT_TRUE(kit::files::writeFileAtomic(folder + "/GARBAGE.json", "{\"videoUUID\": [[[["));
    kit::test::FifoGuard fifo(folder + "/FIFO.json");
    ASSERT_TRUE(fifo.ok());

    EXPECT_TRUE(fifo.returnsWithoutWaiting([&] {
        restartContext();
        EXPECT_TRUE(QVDBUploadService::sharedInstance()->getUploadTask("SOUND"));
        QVDBUploadService::sharedInstance()->deleteAllTask();  // the user check reads the records too
        restartContext();  // and the quit
    }));
    EXPECT_EQ(namesIn(setAsideFolder()),
              (std::vector<std::string>{"BIG.json", "DIR.json", "FIFO.json", "GARBAGE.json", "LINKED.json", "OTHER.json"}));
    EXPECT_TRUE(fs::exists(outside.path() / "LINKED.json"));
}

// A start reads every record, the budget's number at a time, and a record's texts reach
// the table (and the screens) cut to the budget's length, whole characters only.
TEST_F(QVDBUploadServiceTest, EveryRecordIsReadInBatchesWithItsTextsCut) {
    std::string longText;
    for (int i = 0; i < 20000; ++i) longText += "长";  // 60,000 bytes
    for (int i = 0; i < 8; ++i) {
        auto t = task("R" + std::to_string(i), QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
        t->videoPath = makeFile("r" + std::to_string(i) + ".mp4");
        t->shareContent = longText;
        t->publishAddress = "上海" + longText.substr(0, 3000);
        putRecord(*t);
    }
    restartContext();
    QvConfigPlist::setForTesting("uploadRecordBudget", {{"maxRecords", 3}, {"maxRecordBytes", 65536}, {"maxTextBytes", 100}});
    auto store = QVDBUploadService::sharedInstance();
    const auto listed = store->getAllUnFinishedWithPauseUploadTasksByUserId(U);
    EXPECT_EQ(listed.size(), 8u);
    for (const auto& t : listed) {
        EXPECT_EQ(t->shareContent, longText.substr(0, 99));  // 33 whole characters
        EXPECT_EQ(t->publishAddress, ("上海" + longText).substr(0, 99));
    }
    EXPECT_EQ(store->recordedTasks().size(), 8u);
}

// Lost uploads (their clips gone) are told once the screen is there: the alert names a
// few, with their descriptions cut short, and counts the rest; the tasks and their
// records go only once the user has answered it, so a start that ends while it shows
// (the application killed) tells again at the next.
TEST_F(QVDBUploadServiceTest, LostUploadsAreToldBrieflyAndForgottenOnlyOnceTheUserAnswered) {
    std::string longText;
    for (int i = 0; i < 20000; ++i) longText += "长";  // 60 KB, as a record may hold
    for (int i = 0; i < 10; ++i) {
        auto t = task("LOST-" + std::to_string(i), QVPUploadStepPostVideo, QVPPublishStateFailed);
        t->videoPath = fileIn("lost-" + std::to_string(i) + ".mp4").string();  // gone
        t->shareCoverPath = makeFile("lost-" + std::to_string(i) + ".jpg");
        t->shareContent = std::to_string(i) + longText;
        t->publishTime = "2024-05-01 10:00:0" + std::to_string(i);
        putRecord(*t);
    }
    auto alertShown = [] {
        return kit::test::runMainUntil([] { return !kit::AlertView::visibleAlerts().empty(); });
    };
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        restartContext();  // the second: killed while the alert showed
        QVDBUploadService::sharedInstance()->getUploadTask("none");
        ASSERT_TRUE(alertShown());
        const std::string message = kit::AlertView::visibleAlerts().front()->message;
        EXPECT_LT(message.size(), 600u) << message;
        EXPECT_NE(message.find("以及另外7个视频"), std::string::npos) << message;
        size_t named = 0;
        for (int i = 0; i < 10; ++i)
            named += message.find(std::to_string(i) + "长长长") != std::string::npos ? 1 : 0;
        EXPECT_EQ(named, 3u) << message;
        EXPECT_NE(message.find("…（2024-05-01 10:00:0"), std::string::npos) << message;
        for (int i = 0; i < 10; ++i) EXPECT_TRUE(fs::exists(fileIn("lost-" + std::to_string(i) + ".jpg"))) << i;
        EXPECT_EQ(namesIn(QVDBUploadService::recordsFolder()).size(), 10u);
    }
    kit::AlertView::visibleAlerts().front()->clickButton(0);
    QVDBUploadService::sharedInstance()->flushRecords();
    EXPECT_TRUE(namesIn(QVDBUploadService::recordsFolder()).empty());
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(fs::exists(fileIn("lost-" + std::to_string(i) + ".jpg"))) << i;
    restartContext();
    QVDBUploadService::sharedInstance()->getUploadTask("none");
    drain();
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
}

// Uploads queued while another process held the database's lock, each in a run that
// ended under it, more runs than a journal of queued writes holds batches: once the lock
// goes, the next start has every one of them, each once (from the journal, its record
// bringing back none a second time).
TEST_F(QVDBUploadServiceTest, UploadsQueuedInMoreRunsUnderALockThanAJournalHoldsBatchesAreAllKept) {
    constexpr int kRuns = 65;
    const fs::path file = home_ / "Library/quveladb/quvela.db";
    kit::test::StoreLock lock(file);
    for (int run = 0; run < kRuns; ++run) {
        restartContext();
        DBHelper::setQuitWait(0);
        if (run > 0) {
            EXPECT_TRUE(QVDBUploadService::hasRecord("RUN-" + std::to_string(run - 1))) << "its record too";
        }
        const std::string uuid = "RUN-" + std::to_string(run);
        auto t = task(uuid, QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
        t->videoPath = makeFile(uuid + ".mp4");
        t->shareContent = "连" + std::to_string(run);
        QVDBUploadService::sharedInstance()->insertOrReplaceTask(t);
    }
    restartContext();
    lock.release();
    auto next = QVDBUploadService::sharedInstance();
    next->getUploadTask("none");  // the first use: the journal is made, the records looked at
    ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(30));
    EXPECT_EQ(next->getAllUnFinishedWithPauseUploadTasksByUserId(U).size(), static_cast<size_t>(kRuns));
    for (int run = 0; run < kRuns; ++run) {
        const std::string uuid = "RUN-" + std::to_string(run);
        EXPECT_EQ(QVPUploadTask::getUsingLKDBHelper()->count({"videoUUID = ?", {uuid}}), 1u) << uuid;
        auto t = next->getUploadTask(uuid);
        ASSERT_TRUE(t) << uuid;
        EXPECT_EQ(t->shareContent, "连" + std::to_string(run));
    }
    EXPECT_FALSE(fs::exists(file.string() + ".pending"));
}

// An upload queued under a lock that keeps even readers out, beside a journal at its
// number of batches: its writes cannot be kept for the next start (which batches of the
// journal were made cannot be read), but its record can: the next start brings it back
// from the record, once, and tells of no loss.
TEST_F(QVDBUploadServiceTest, AnUploadWhoseQueuedWritesCannotBeKeptComesBackFromItsRecord) {
    const fs::path file = home_ / "Library/quveladb/quvela.db";
    std::string batches;
    for (int i = 1; i <= 64; ++i) {
        const std::string n = std::to_string(i);
        batches += std::string(i > 1 ? "," : "") + R"J({"id":"b)J" + n +
                   R"J(","writes":[{"table":"UploadTaskTab","op":"insert","key":-)J" + n +
                   R"J(,"row":{"videoUUID":"OLD-)J" + n + R"J(","userId":"user-1"}}]})J";
    }
    fs::create_directories(file.parent_path());
    std::ofstream(file.string() + ".pending", std::ios::binary) << R"J({"format":2,"batches":[)J" + batches + "]}";
    std::vector<std::string> notices;
    {
        DBHelper::setQuitWait(0);
        kit::test::StoreLock lock(file, kit::test::StoreLock::Kind::Exclusive);
        auto t = task("LOCKED", QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
        t->videoPath = makeFile("locked.mp4");
        t->shareContent = "锁住时发布的";
        store->insertOrReplaceTask(t);
        restartContext();  // the end: its writes are lost, its record written
    }
    EXPECT_TRUE(QVDBUploadService::hasRecord("LOCKED"));
    auto token = kit::NotificationCenter::defaultCenter().addObserverForName(
        DBHelperNoticeNotification, nullptr,
        [&notices](const kit::Notification& n) { notices.push_back(kit::jsonText(n.userInfo(), "message")); });
    auto next = QVDBUploadService::sharedInstance();
    next->getUploadTask("none");
    ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(30));
    drain();
    EXPECT_EQ(QVPUploadTask::getUsingLKDBHelper()->count({"videoUUID = ?", {"LOCKED"}}), 1u);
    EXPECT_EQ(next->getUploadTask("LOCKED")->shareContent, "锁住时发布的");
    EXPECT_EQ(QVPUploadTask::getUsingLKDBHelper()->count({"videoUUID like ?", {"OLD-%"}}), 64u);
    for (const auto& notice : notices) EXPECT_EQ(notice.find("丢失"), std::string::npos) << notice;
}

// An upload queued while the writes waiting for a locked database fill their budget: its
// write is refused, but its record keeps it, so the user is not told it is lost, and it
// is there at the next start.
TEST_F(QVDBUploadServiceTest, AnUploadRefusedAtTheQueuesBudgetIsKeptByItsRecordAndNotToldLost) {
    const fs::path file = home_ / "Library/quveladb/quvela.db";
    auto upload = QVDBUploadService::sharedInstance();
    upload->getUploadTask("none");  // the table made before the lock
    std::vector<std::string> notices;
    {
        DBHelper::setQuitWait(0);
        kit::test::StoreLock lock(file);
        auto token = kit::NotificationCenter::defaultCenter().addObserverForName(
            DBHelperNoticeNotification, nullptr,
            [&notices](const kit::Notification& n) { notices.push_back(kit::jsonText(n.userInfo(), "message")); });
        auto helper = QVPUploadTask::getUsingLKDBHelper();
        for (int i = 0; i < 30000 && helper->update({"errorText = ?", {"x"}}, {"videoUUID = ?", {"none"}}); ++i) {
        }
        auto t = task("FULL", QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
        t->videoPath = makeFile("full.mp4");
        t->shareContent = "满时发布的";
        upload->insertOrReplaceTask(t);
        drain();
        upload->flushRecords();
        EXPECT_TRUE(QVDBUploadService::hasRecord("FULL"));
        upload.reset();
        restartContext();
    }
    for (const auto& notice : notices) EXPECT_EQ(notice.find("满时发布的"), std::string::npos) << notice;
    auto next = QVDBUploadService::sharedInstance();
    next->getUploadTask("none");
    ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(30));
    auto kept = next->getUploadTask("FULL");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->shareContent, "满时发布的");
}

// An upload confirmed whole and published while another process holds the database's
// lock: the main thread's writes wait in the queue, and the record takes them all the
// same (the confirmed bytes, then the publishing). Once published it keeps no task (the
// records' tasks leave it out), but its record stays, saying published, also after the
// lock went and the row was written: a kill before that would lose the row's writes, and
// the record keeps the upload from being published again. The next start finds the row
// published too and removes the record; nothing is brought back or sent again.
TEST_F(QVDBUploadServiceTest, AnUploadPublishedUnderALockKeepsItsRecordSayingSoUntilTheNextStart) {
    const fs::path file = home_ / "Library/quveladb/quvela.db";
    auto t = task("PUBLISHED", QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
    t->videoPath = makeFile("published.mp4");
    t->videoSize = 300'000;
    store->insertOrReplaceTask(t);
    store->flushRecords();
    ASSERT_TRUE(QVDBUploadService::hasRecord("PUBLISHED"));
    const auto recorded = [&] {
        store->flushRecords();
        for (auto& r : store->recordedTasks())
            if (r->videoUUID == "PUBLISHED") return r;
        return std::shared_ptr<QVPUploadTask>();
    };
    // The record's file as it stands, whatever it says.
    const fs::path record = fs::path(QVDBUploadService::recordsFolder()) / "PUBLISHED.json";
    const auto recordSays = [&]() -> std::optional<nlohmann::json> {
        store->flushRecords();
        auto text = kit::files::readRegularFile(record.string(), 1 << 16);
        if (!text) return std::nullopt;
        return kit::parseJson(*text);
    };
    kit::test::StoreLock lock(file);
    store->updateUploadSize(300'000, "PUBLISHED");
    auto whole = recorded();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->uploadedVideoSize, 300'000u) << "the confirmed bytes, though the row does not have them yet";
    EXPECT_EQ(store->getUploadTask("PUBLISHED")->uploadedVideoSize, 0u) << "the write waits for the lock";
    store->updateTaskStatus(QVPUploadStepPublishVideo, QVPPublishStateUploading, std::nullopt, "PUBLISHED");
    EXPECT_FALSE(recorded()) << "published: it keeps no task";
    auto says = recordSays();
    ASSERT_TRUE(says) << "the record stays while the row does not say published";
    EXPECT_EQ(kit::jsonInt(*says, "publishStep"), int64_t(QVPUploadStepPublishVideo));
    lock.release();
    ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(30));
    EXPECT_EQ(store->getUploadTask("PUBLISHED")->publishStep, QVPUploadStepPublishVideo);
    EXPECT_FALSE(recorded());
    says = recordSays();
    ASSERT_TRUE(says) << "the record stays, saying published, until the next start";
    EXPECT_EQ(kit::jsonInt(*says, "publishStep"), int64_t(QVPUploadStepPublishVideo));

    store.reset();
    restartContext();
    auto next = QVDBUploadService::sharedInstance();
    next->getUploadTask("none");  // the table's first use at the next start
    ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(30));
    next->flushRecords();
    EXPECT_FALSE(fs::exists(record)) << "the row says published too: the record goes";
    EXPECT_FALSE(next->rowWaits("PUBLISHED"));
    EXPECT_EQ(next->getUploadTask("PUBLISHED")->publishStep, QVPUploadStepPublishVideo);
    EXPECT_TRUE(next->getAllUnFinishedWithPauseUploadTasksByUserId(U).empty()) << "nothing to publish again";
}

// A published task loses its record also when its row names a file elsewhere (nothing of
// it is carried on either way).
TEST_F(QVDBUploadServiceTest, APublishedTaskNamingAFileElsewhereLosesItsRecord) {
    store->getUploadTask("none");  // the table's first use: no record to rebuild from yet
    auto t = task("ELSEWHERE", QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
    t->videoPath = makeFile("elsewhere.mp4");
    putRecord(*t);
    t->videoPath = "/etc/passwd";
    ASSERT_TRUE(QVPUploadTask::getUsingLKDBHelper()->insert(*t));
    store->flushRecords();
    ASSERT_TRUE(QVDBUploadService::hasRecord("ELSEWHERE"));
    store->updateTaskStatus(QVPUploadStepPublishVideo, QVPPublishStateUploading, std::nullopt, "ELSEWHERE");
    store->flushRecords();
    EXPECT_FALSE(QVDBUploadService::hasRecord("ELSEWHERE"));
}

// An upload queued for publishing is kept by its record before its row is written: where
// the record cannot be written, the upload is refused at once and nothing of it is
// written, so that none is accepted to be lost in silence. A draft is stored as before.
// `spoil` makes the database folder unwritable while no application runs, `mend` mends it.
void QVDBUploadServiceTest::expectRefusedUntilMended(const std::function<void()>& spoil,
                                                     const std::function<void()>& mend) {
    QVDBUploadService::sharedInstance()->getUploadTask("none");  // the folder and the file are made
    restartContext(spoil);
    std::vector<std::string> lines;
    auto before = kit::log::setSink([&](std::string_view line) { lines.emplace_back(line); });
    auto spoilt = QVDBUploadService::sharedInstance();
    auto t = task("REFUSED", QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
    t->videoPath = makeFile("refused.mp4");
    t->shareCoverPath = makeFile("refused.jpg");
    EXPECT_FALSE(spoilt->insertOrReplaceTask(t));
    EXPECT_TRUE(spoilt->insertOrReplaceTask(task("DRAFT", 0, 0))) << "a draft is not judged by its record";
    spoilt->flushRecords();
    kit::log::setSink(std::move(before));
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find("the upload REFUSED is refused") == 0; }),
              lines.end());
    restartContext(mend);
    EXPECT_FALSE(QVDBUploadService::sharedInstance()->getUploadTask("REFUSED")) << "no row";
    EXPECT_FALSE(QVDBUploadService::hasRecord("REFUSED")) << "no record";
    EXPECT_TRUE(QVDBUploadService::sharedInstance()->getAllUnFinishedWithPauseUploadTasksByUserId(U).empty());
}

TEST_F(QVDBUploadServiceTest, AnUploadIsRefusedWhenAFileStandsWhereTheDatabaseFolderShouldBe) {
    const fs::path folder = home_ / "Library" / "quveladb";
    expectRefusedUntilMended(
        [&] {
            fs::remove_all(folder);
            std::ofstream(folder) << "not a folder";
        },
        [&] { fs::remove(folder); });
}

TEST_F(QVDBUploadServiceTest, AnUploadIsRefusedWhenTheDatabaseFolderCannotBeRead) {
    if (::geteuid() == 0) GTEST_SKIP() << "run as root, which reads and writes a folder of mode 000 all the same";
    const fs::path folder = home_ / "Library" / "quveladb";
    expectRefusedUntilMended([&] { fs::permissions(folder, fs::perms::none); },
                             [&] { fs::permissions(folder, fs::perms::owner_all); });
}

// A task queued for publishing has its record written once, as its row then is (the
// draft's columns with the queued ones over them), however soon after the draft's own
// write it comes; waited for, or answered on the main thread, which writes nothing.
TEST_F(QVDBUploadServiceTest, AQueuedTaskHasItsRecordWrittenOnceAsItsRowIs) {
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "waited for");
        const std::string uuid = answered ? "ANSWERED" : "WAITED";
        kit::files::createFolder(QVDBUploadService::recordsFolder());
        kit::test::FolderWrites records(QVDBUploadService::recordsFolder());
        auto draft = task(uuid, 0, 0);
        draft->videoPath = makeFile(uuid + ".mp4");
        draft->videoEffect = "原片";
        ASSERT_TRUE(store->insertOrReplaceTask(draft));  // its record is written on the queue, later
        auto queued = task(uuid, QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
        queued->shareContent = "海边";
        if (answered) {
            const auto writes = kit::test::diskWritesOfThisThread();
            std::optional<bool> kept;
            std::shared_ptr<QVPUploadTask> row;
            store->insertOrReplaceTask(queued, [&](bool k, const std::shared_ptr<QVPUploadTask>& r, const std::string&) {
                kept = k;
                row = r;
            });
            ASSERT_TRUE(kit::test::runMainUntil([&] { return kept.has_value(); }));
            EXPECT_TRUE(*kept);
            ASSERT_TRUE(row);
            EXPECT_EQ(int64_t(row->publishStep), int64_t(QVPUploadStepPreCheckUpload));
            EXPECT_EQ(row->videoPath, draft->videoPath);
            if (writes) {
                EXPECT_EQ(*kit::test::diskWritesOfThisThread() - *writes, 0u) << "the main thread wrote";
            }
        } else {
            EXPECT_TRUE(store->insertOrReplaceTask(queued));
        }
        store->flushRecords();
        EXPECT_EQ(records.count(uuid + ".json"), 2) << "the draft's record, then the queued task's, once";
        const auto recorded = store->recordedTasks();
        auto it = std::find_if(recorded.begin(), recorded.end(), [&](const auto& t) { return t->videoUUID == uuid; });
        ASSERT_NE(it, recorded.end());
        EXPECT_EQ(int64_t((*it)->publishStep), int64_t(QVPUploadStepPreCheckUpload));
        EXPECT_EQ((*it)->shareContent.value_or(""), "海边");
        EXPECT_EQ((*it)->videoPath, draft->videoPath);
        EXPECT_EQ((*it)->videoEffect.value_or(""), "原片");
    }
}

// Queueing an upload as the publish screen does (its draft written as the screen opened,
// then 发布: the task completed from what the store keeps and answered) walks from the data
// root to each folder it needs once: the records' folder is held and the record read,
// written, read back relative to it, the database folder made (and marked) once, and the
// clip's and the cover's folders walked to for the one check of where its files lie; the
// calling thread walks nowhere. Counted where the records' queue opened no connection of
// its own meanwhile (a worker's first use of the store walks to the database folder too):
// each queueing that opened one is followed by another.
TEST_F(QVDBUploadServiceTest, QueueingAnUploadWalksToEachFolderItNeedsOnce) {
    store->getUploadTask("none");  // the table's first use
    const std::string records = "Library/quveladb/uploadtasks";
    for (int attempt = 0; attempt < 70; ++attempt) {
        const std::string uuid = "WALKS-" + std::to_string(attempt);
        auto draft = task(uuid, 0, 0);
        draft->videoPath = makeFile(uuid + ".mp4");
        draft->shareCoverPath = makeFile(uuid + ".jpg");
        ASSERT_TRUE(store->insertOrReplaceTask(draft));
        store->flushRecords();
        std::atomic<int> connections{0};
        kit::test::SqliteOpenings openings([&](const std::string& name, bool opened) {
            if (opened && name.ends_with("/quvela.db")) ++connections;
            return 0;
        });
        const auto before = kit::files::walksFromRootForTesting();
        const auto callerBefore = kit::files::walksFromRootOfThisThreadForTesting();
        auto queued = task(uuid, QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
        queued->shareContent = "走了几遍";
        std::optional<bool> kept;
        store->insertOrReplaceTask(
            queued, [&](bool k, const std::shared_ptr<QVPUploadTask>&, const std::string&) { kept = k; },
            [](QVPUploadTask& t, const QVPUploadTask* stored) {
                if (stored) {
                    t.videoPath = stored->videoPath;
                    t.shareCoverPath = stored->shareCoverPath;
                }
            });
        ASSERT_TRUE(kit::test::runMainUntil([&] { return kept.has_value(); }));
        ASSERT_TRUE(*kept);
        store->flushRecords();
        EXPECT_EQ(kit::files::walksFromRootOfThisThreadForTesting(), callerBefore) << "the calling thread walked";
        if (connections > 0) continue;
        std::map<std::string, uint64_t> walked;
        uint64_t total = 0;
        for (const auto& [folder, count] : kit::files::walksFromRootForTesting()) {
            const auto it = before.find(folder);
            const uint64_t n = count - (it == before.end() ? 0 : it->second);
            if (n > 0) walked[folder] = n;
            total += n;
        }
        std::string said;
        for (const auto& [folder, n] : walked) said += " " + (folder.empty() ? "(root)" : folder) + ": " + std::to_string(n);
        EXPECT_EQ(walked[records], 1u) << said;
        EXPECT_EQ(walked["Library/quveladb"], 1u) << said;
        EXPECT_EQ(walked["Library/zaradorurud"], 1u) << said;
        EXPECT_LE(walked["Library/quvelaimage"], 2u) << said << " (the clip may lie there too)";
        // The database, the clip's and the cover's folders are made and marked through
        // Library (one walk to it each), the records' folder held: nothing more.
        EXPECT_LE(total, 13u) << said;
        auto row = store->getUploadTask(uuid);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->shareContent.value_or(""), "走了几遍");
        return;
    }
    FAIL() << "every queueing opened a connection of the store";
}

// A task queued for publishing without waiting while another process keeps the file
// locked: its record is written and the answer comes once the records' queue gave up on
// the lock, and the row goes through the main thread's queued writes, as a write of the
// main thread would: it is there once the lock goes, in this run.
TEST_F(QVDBUploadServiceTest, AQueuedTaskAnsweredUnderALockHasItsRowOnceTheLockGoes) {
    const fs::path file = home_ / "Library/quveladb/quvela.db";
    store->getUploadTask("none");  // the table's first use
    kit::test::StoreLock lock(file);
    auto t = task("LOCKED", QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
    t->videoPath = makeFile("locked.mp4");
    std::optional<bool> kept;
    store->insertOrReplaceTask(t, [&](bool k, const std::shared_ptr<QVPUploadTask>&, const std::string&) { kept = k; });
    ASSERT_TRUE(kit::test::runMainUntil([&] { return kept.has_value(); }, 60));
    EXPECT_TRUE(*kept);
    EXPECT_TRUE(QVDBUploadService::hasRecord("LOCKED"));
    EXPECT_FALSE(store->getUploadTask("LOCKED")) << "the row waits for the lock";
    lock.release();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return store->getUploadTask("LOCKED") != nullptr; }, 60));
    EXPECT_EQ(int64_t(store->getUploadTask("LOCKED")->publishStep), int64_t(QVPUploadStepPreCheckUpload));
}

// A deleted task never comes back: its record goes before its row.
TEST_F(QVDBUploadServiceTest, ADeletedTaskLeavesNoRecord) {
    auto t = task("GONE", QVPUploadStepPreCheckUpload, QVPPublishStateIdle);
    t->videoPath = makeFile("gone.mp4");
    store->insertOrReplaceTask(t);
    store->updateTaskStatus(QVPUploadStepPreCheckUpload, QVPPublishStateFailed, "x", "GONE");
    store->deleteTask("GONE");
    store->flushRecords();
    EXPECT_TRUE(store->recordedTasks().empty());
    restartContext();
    EXPECT_FALSE(QVDBUploadService::sharedInstance()->getUploadTask("GONE"));
}

// The upload worker writes while the main thread lists the tasks, as in a real
// upload with the own-video list on screen.
TEST_F(QVDBUploadServiceTest, AWorkerWritesWhileTheMainThreadReads) {
    constexpr int kTasks = 40;
    constexpr int kChunks = 10;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kTasks; ++i) {
            const std::string uuid = "task-" + std::to_string(i);
            store->insertOrReplaceTask(task(uuid, QVPUploadStepPostVideo, QVPPublishStateUploading));
            for (int c = 1; c <= kChunks; ++c) store->updateUploadSize(static_cast<uint64_t>(c) * 100'000, uuid);
            store->updateTaskStatus(QVPUploadStepPublishVideo, i % 2 ? QVPPublishStateFailed : QVPPublishStateUploading,
                                    "done 'i'", uuid);
        }
        done = true;
    });
    std::thread cleaner([&] {  // a background queue deleting its own rows meanwhile
        for (int i = 0; i < kTasks; ++i) {
            const std::string uuid = "stale-" + std::to_string(i);
            store->insertOrReplaceTask(task(uuid, QVPUploadStepPostVideo, QVPPublishStateFailed, "user-2"));
            store->deleteTask(uuid);
        }
    });

    int reads = 0;
    while (!done || reads == 0) {
        auto listed = store->getAllUnFinishedWithPauseUploadTasksByUserId(U);
        for (auto& t : listed) {
            ASSERT_TRUE(t->videoUUID.has_value());
            EXPECT_LE(t->uploadedVideoSize, static_cast<uint64_t>(kChunks) * 100'000);
        }
        ++reads;
    }
    worker.join();
    cleaner.join();

    auto listed = store->getAllUnFinishedWithPauseUploadTasksByUserId(U);
    EXPECT_EQ(listed.size(), static_cast<size_t>(kTasks / 2));  // the failed ones at step 2010
    for (int i = 0; i < kTasks; ++i) {
        auto t = store->getUploadTask("task-" + std::to_string(i));
        ASSERT_TRUE(t) << i;
        EXPECT_EQ(t->uploadedVideoSize, static_cast<uint64_t>(kChunks) * 100'000);
        EXPECT_EQ(t->errorText, "done 'i'");
    }
    EXPECT_EQ(QVPUploadTask::getUsingLKDBHelper()->count({"userId = ?", {"user-2"}}), 0u);
}

}  // namespace
