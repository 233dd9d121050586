// A data root moved or copied elsewhere while the application did not run (mv, cp -a, a
// backup restored on another disk) keeps its queued uploads: the task's row and record
// name its clip and cover relative to the data root, and those an earlier version kept
// absolute are read as the same files in the data root's new place. The upload is
// published from there, the copy's old place is never touched, and no local path
// reaches the server.

#include <sqlite3.h>

#include <fstream>
#include <iterator>

#include "tests/capture/upload/UploadFixture.h"

namespace uploadtest {
namespace {

namespace fs = std::filesystem;

class MovedDataRootTest : public UploadFixture {
protected:
    // The clip and the cover named absolute in the row and in the record, as an earlier
    // version kept them.
    static void keepAbsolute(const fs::path& root, const std::string& uuid, const std::string& video,
                             const std::string& cover) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((root / "Library" / "quveladb" / "quvela.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* update = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE UploadTaskTab SET videoPath = ?, shareCoverPath = ? WHERE videoUUID = ?",
                                     -1, &update, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(update, 1, video.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, cover.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 3, uuid.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_finalize(update);
        sqlite3_close(db);
        const fs::path record = root / "Library" / "quveladb" / "uploadtasks" / (uuid + ".json");
        auto kept = json::parse(kit::files::readFile(record.string()).value_or("{}"));
        kept["videoPath"] = video;
        kept["shareCoverPath"] = cover;
        ASSERT_TRUE(kit::files::writeFileAtomic(record.string(), kept.dump()));
    }
    static std::string readText(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every text a request carried to the server: the path and query, the headers, the
    // body and each part's name, file name and text.
    static std::string everythingSent(const std::vector<RecordedRequest>& requests) {
        std::string all;
        for (const auto& r : requests) {
            all += r.path + "?" + r.query + "\n" + r.body + "\n";
            for (const auto& [name, value] : r.headers) all += name + ": " + value + "\n";
            for (const auto& [name, value] : r.form) all += name + "=" + value + "\n";
            for (const auto& part : r.parts)
                all += part.name + " " + part.fileName + " " + (part.fileName.empty() ? part.data : "") + "\n";
        }
        return all;
    }
};

TEST_F(MovedDataRootTest, AQueuedUploadIsPublishedFromTheDataRootsNewPlace) {
    const struct {
        const char* what;
        bool copied;          // cp -a: the old place stays
        bool earlierVersion;  // the row and the record name the files absolute, in the old place
    } cases[] = {
        {"moved", false, false},
        {"copied", true, false},
        {"moved, its paths kept absolute by an earlier version", false, true},
        {"copied, its paths kept absolute by an earlier version", true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path from = home_.string() + "-old-" + std::to_string(n), to = home_.string() + "-new-" + std::to_string(n);
        const std::string uuid = "MOVED-" + std::to_string(n++);
        // A task queued in the old place, the server away until the data root moved.
        restartContext([&] { ::setenv("QUVELA_HOME", from.c_str(), 1); });
        auto task = makeTask(uuid, 250000);
        const std::string video = *kit::files::readFile(*task->videoPath);
        const std::string clip = *task->videoPath, cover = *task->shareCoverPath;
        QVDBUploadService::sharedInstance()->flushRecords();
        const fs::path record = from / "Library" / "quveladb" / "uploadtasks" / (uuid + ".json");
        const json kept = json::parse(readText(record));
        EXPECT_EQ(kept.value("videoPath", ""), "Library/quvelaimage/" + uuid + ".mov") << "kept relative";
        EXPECT_EQ(kept.value("shareCoverPath", ""), "Library/quvelaimage/" + uuid + ".jpg");

        restartContext([&] {
            if (c.earlierVersion) keepAbsolute(from, uuid, clip, cover);
            if (c.copied) {
                fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            } else {
                fs::rename(from, to);
            }
            ::setenv("QUVELA_HOME", to.c_str(), 1);
        });
        auto there = row(uuid);
        ASSERT_TRUE(there);
        EXPECT_EQ(there->videoPath.value_or(""), (to / "Library" / "quvelaimage" / (uuid + ".mov")).string());
        EXPECT_EQ(there->shareCoverPath.value_or(""), (to / "Library" / "quvelaimage" / (uuid + ".jpg")).string());
        server().clearRequests();
        QVPUploadService::launch();
        auto service = QVPUploadService::sharedInstance();
        // Published, and the files it uploaded gone (they go last).
        const fs::path uploadedClip = to / "Library" / "quvelaimage" / (uuid + ".mov"),
                       uploadedCover = to / "Library" / "quvelaimage" / (uuid + ".jpg");
        ASSERT_TRUE(kit::test::runMainUntil(
            [&] {
                auto list = service->uploadTasksArray();
                return list && list->size() == 1 && list->front()->publishStep == QVPUploadStepDone &&
                       !fs::exists(uploadedClip) && !fs::exists(uploadedCover);
            },
            20))
            << "errorText: " << (row(uuid) ? row(uuid)->errorText.value_or("") : "no row");
        EXPECT_TRUE(world().file(uuid) == video);
        ASSERT_EQ(server().requests("/video_publish").size(), 1u);
        EXPECT_EQ(server().requests("/video_publish")[0].field("video_uuid"), uuid);
        EXPECT_EQ(server().requests("/video_cover_post").at(0).part("video_cover")->data, "cover of " + uuid);
        EXPECT_FALSE(fs::exists(to / "Library" / "quveladb" / "uploadtasks-refused"));
        // Those of the old place are not its own.
        if (c.copied) {
            EXPECT_EQ(readText(clip), video);
            EXPECT_EQ(readText(cover), "cover of " + uuid);
            EXPECT_TRUE(fs::exists(record));
        }
        // No path of the device reaches the server.
        const std::string sent = everythingSent(server().requests());
        for (const std::string& local : {from.string(), to.string(), std::string("Library/"), std::string(".mov"),
                                         std::string(".jpg")})
            EXPECT_EQ(sent.find(local), std::string::npos) << local;

        restartContext([&] { ::setenv("QUVELA_HOME", home_.c_str(), 1); });
        std::error_code ec;
        fs::remove_all(from, ec);
        fs::remove_all(to, ec);
    }
}

}  // namespace
}  // namespace uploadtest
