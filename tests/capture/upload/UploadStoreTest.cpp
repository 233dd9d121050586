// The upload queue and the local store that keeps it: a symbolic link left where the
// store's log ("-wal") or its index ("-shm") stands (a backup restored with links, a
// dedup tool in link mode) is removed as a link and an upload queued before or after is
// published; so is one queued where a pipe or a folder stood at one of those files or at
// its rollback journal ("-journal"), which no longer holds a start; a store that cannot be
// opened for another cause refuses an upload at once with its reason, and keeps nothing
// of it.

#include "tests/capture/upload/UploadFixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/FifoGuard.h"
#include "tests/support/UserFolder.h"

namespace uploadtest {
namespace {

namespace fs = std::filesystem;

class UploadStoreTest : public UploadFixture {
protected:
    fs::path database() const { return home_ / "Library/quveladb/quvela.db"; }

    // A task as the publish screen hands it over, its files written, nothing of it stored.
    static std::shared_ptr<QVPUploadTask> handedOver(const std::string& uuid) {
        auto t = std::make_shared<QVPUploadTask>();
        t->videoUUID = uuid;
        t->userId = kUser;
        t->videoPath = writeFile(uuid + ".mov", videoBytes(250000, 250000));
        t->videoSize = 250000;
        t->shareCoverPath = writeFile(uuid + ".jpg", "cover of " + uuid);
        t->shareContent = "描述";
        t->publishStep = QVPUploadStepPreCheckUpload;
        t->publishState = QVPPublishStateIdle;
        return t;
    }
    // Queues it through the road of the publish screen, the main loop turning until the
    // answer: the refusal, empty when it was taken.
    static std::optional<std::string> queueAsThePublishScreen(const std::shared_ptr<QVPUploadTask>& task) {
        std::optional<std::string> answer;
        QVDBUploadService::sharedInstance()->insertOrReplaceTask(
            task, [&](bool kept, const std::shared_ptr<QVPUploadTask>&, const std::string& refusal) {
                answer = kept ? "" : refusal;
            });
        kit::test::runMainUntil([&] { return answer.has_value(); });
        return answer;
    }

    // Runs the main loop until the task's publishing was taken by the server.
    bool publishedSoon(const std::string& uuid) {
        return kit::test::runMainUntil(
            [&] {
                for (const auto& note : publishedNotes())
                    if (note.uuid == uuid) return true;
                return false;
            },
            20);
    }
};

TEST_F(UploadStoreTest, AnUploadIsPublishedWhereALinkStoodAtTheStoresLogOrIndex) {
    for (const std::string side : {"-wal", "-shm"}) {
        for (const bool queuedBefore : {true, false}) {
            const std::string uuid = "LINK" + side + (queuedBefore ? "-BEFORE" : "-AFTER");
            SCOPED_TRACE(uuid);
            kit::test::UserFolder user;
            const fs::path target = user.path() / "notes.txt", link = database().string() + side;
            if (queuedBefore) makeTask(uuid, 250000);
            QVDBUploadService::sharedInstance()->getUploadTask("none");  // the store in use
            // While no application runs, as a restored backup or a dedup tool leaves it.
            restartContext([&] {
                ASSERT_FALSE(fs::exists(fs::symlink_status(link))) << "the last connection removed it";
                fs::create_symlink(target, link);
            });
            if (!queuedBefore) makeTask(uuid, 250000);
            QVPUploadService::launch();
            EXPECT_TRUE(publishedSoon(uuid));
            EXPECT_FALSE(fs::is_symlink(link));
            EXPECT_TRUE(user.contents() == user.made) << "what the link led to stays as it was";
            bool told = false;
            for (const auto& replaced : kit::files::takeReplacedLinks())
                told |= replaced.file && replaced.path == "Library/quveladb/quvela.db" + side &&
                        replaced.target == target.string();
            EXPECT_TRUE(told) << "kept for the window";
            restartContext();
        }
    }
}

// A pipe or a folder at a file beside the store (its log, its index, its rollback journal),
// as a tool or a hand leaves it while no application runs: the start goes on (no opening
// waits on the pipe), the upload queued through the publish screen's road is taken and
// published in the same run, and what stood there is set aside with what it held.
TEST_F(UploadStoreTest, AnUploadIsPublishedWhereAPipeOrAFolderStoodBesideTheStore) {
    for (const std::string side : {"-journal", "-wal", "-shm"}) {
        for (const bool pipe : {true, false}) {
            const std::string uuid = "SIDE" + side + (pipe ? "-PIPE" : "-FOLDER");
            SCOPED_TRACE(uuid);
            const fs::path at = database().string() + side;
            QVDBUploadService::sharedInstance()->getUploadTask("none");  // the store in use
            std::optional<kit::test::FifoGuard> fifo;
            restartContext([&] {
                ASSERT_FALSE(fs::exists(fs::symlink_status(at)));
                if (pipe) {
                    ASSERT_TRUE(fifo.emplace(at).ok());
                } else {
                    fs::create_directories(at / "inside");
                    std::ofstream(at / "inside" / "kept.txt") << "kept";
                }
            });
            std::optional<std::string> refusal;
            const auto queue = [&] { refusal = queueAsThePublishScreen(handedOver(uuid)); };
            if (fifo) {
                EXPECT_TRUE(fifo->returnsWithoutWaiting(queue)) << "an opening waited on the pipe";
            } else {
                queue();
            }
            ASSERT_EQ(refusal, std::optional<std::string>("")) << "taken";
            EXPECT_TRUE(publishedSoon(uuid)) << "published in the run that took it";
            const auto status = fs::symlink_status(at);
            EXPECT_TRUE(!fs::exists(status) || fs::is_regular_file(status));
            size_t aside = 0;
            for (const auto& entry : fs::directory_iterator(database().parent_path())) {
                if (!entry.path().filename().string().starts_with(at.filename().string() + ".set-aside-")) continue;
                ++aside;
                if (!pipe) {
                    EXPECT_TRUE(fs::exists(entry.path() / "inside" / "kept.txt")) << "what the folder held stays";
                }
                fs::remove_all(entry.path());
            }
            EXPECT_EQ(aside, 1u);
            restartContext();
        }
    }
}

// What stands at the store's own name and is no file (a pipe, a folder) is not the
// application's to set aside: the upload is refused at once with its reason (no opening
// waits on a pipe), and taken once the name is free again.
TEST_F(UploadStoreTest, AnUploadIsRefusedAtOnceWhereAPipeStandsAtTheStoresName) {
    QVDBUploadService::sharedInstance()->getUploadTask("none");  // the store in use
    std::optional<kit::test::FifoGuard> fifo;
    restartContext([&] {
        fs::remove(database());
        ASSERT_TRUE(fifo.emplace(database()).ok());
    });
    auto task = handedOver("PIPE");
    std::optional<std::string> refusal;
    EXPECT_TRUE(fifo->returnsWithoutWaiting([&] { refusal = queueAsThePublishScreen(task); }))
        << "an opening waited on the pipe";
    EXPECT_EQ(refusal.value_or(""), kUploadNotKeptMessage);
    EXPECT_FALSE(fs::exists(QVDBUploadService::recordsFolder() + "/PIPE.json")) << "nothing of it is kept";
    EXPECT_TRUE(fs::is_fifo(database())) << "left where it stands";

    restartContext([&] { fs::remove(database()); });
    EXPECT_EQ(queueAsThePublishScreen(task), std::optional<std::string>(""));
    EXPECT_TRUE(publishedSoon("PIPE"));
}

// Whatever keeps the store from opening (here a folder standing where its file should be,
// while the folder that holds it, and the upload's record, can be written), an upload
// queued for publishing is refused at once with the text the user reads, and nothing of
// it is kept to come back later; once the store opens again it is taken and published.
TEST_F(UploadStoreTest, AnUploadIsRefusedAtOnceWithItsReasonWhileTheStoreCannotOpen) {
    QVDBUploadService::sharedInstance()->getUploadTask("none");  // the store in use
    restartContext([&] {
        fs::remove(database());
        fs::create_directories(database() / "in the way");
    });
    auto store = QVDBUploadService::sharedInstance();
    auto task = makeTask("REFUSED", 250000);  // as the publish screen hands it over
    std::string refusal;
    EXPECT_FALSE(store->insertOrReplaceTask(task, &refusal));
    EXPECT_EQ(refusal, kUploadNotKeptMessage);
    EXPECT_FALSE(fs::exists(QVDBUploadService::recordsFolder() + "/REFUSED.json")) << "nothing of it is kept";

    restartContext([&] { fs::remove_all(database()); });
    store = QVDBUploadService::sharedInstance();
    EXPECT_FALSE(row("REFUSED"));
    EXPECT_TRUE(store->getAllUnFinishedWithPauseUploadTasksByUserId(kUser).empty()) << "it did not come back";
    refusal.clear();
    EXPECT_TRUE(store->insertOrReplaceTask(task, &refusal));
    EXPECT_EQ(refusal, "");
    QVPUploadService::launch();
    EXPECT_TRUE(publishedSoon("REFUSED"));
}

}  // namespace
}  // namespace uploadtest
