// The upload queue and the local store that keeps it: a symbolic link left where the
// store's log ("-wal") or its index ("-shm") stands (a backup restored with links, a
// dedup tool in link mode) is removed as a link and an upload queued before or after is
// published; a store that cannot be opened for another cause refuses an upload at once
// with its reason, and keeps nothing of it.

#include "tests/capture/upload/UploadFixture.h"

#include <filesystem>
#include <fstream>

#include "tests/support/UserFolder.h"

namespace uploadtest {
namespace {

namespace fs = std::filesystem;

class UploadStoreTest : public UploadFixture {
protected:
    fs::path database() const { return home_ / "Library/quveladb/quvela.db"; }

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
