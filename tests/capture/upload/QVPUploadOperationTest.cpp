// The upload operation against the fixture server: the requests of every step, the
// chunks, what reaches the row and the notifications, failures and retries, the share
// step, and a worker that sleeps while its request is on its way.

#include "tests/capture/upload/UploadFixture.h"
#include "tests/support/FewDescriptors.h"
#include "tests/support/HeldReply.h"

#include <filesystem>

#include "platform/ui/AlertView.h"

#include "core/config/GetConfigReq.h"
#include "core/request/RequestService.h"

namespace uploadtest {
namespace {


class UploadOperationTest : public UploadFixture {
protected:
    static std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (auto& r : server().requests()) out.push_back(r.path);
        return out;
    }
};

TEST_F(UploadOperationTest, VideoGoesInChunksThroughEveryStepToTheEnd) {
    auto task = makeTask("A", 250000);
    const std::string video = *kit::files::readFile(*task->videoPath);
    const std::string videoPath = *task->videoPath, coverPath = *task->shareCoverPath;
    run(task);

    EXPECT_EQ(paths(), (std::vector<std::string>{"/get_userAuthorityState", "/video_post", "/video_post", "/video_post",
                                                 "/video_complete", "/video_cover_post", "/video_publish"}));

    // The permission check is a signed plain call.
    auto check = server().requests("/get_userAuthorityState").at(0);
    EXPECT_EQ(check.param("authorityType"), "upload");
    EXPECT_TRUE(check.hasHeader("sign"));

    // The chunks: numbers, offsets, sizes, digests and bytes, with the common headers
    // and no signature.
    kit::HttpFields common;
    RequestService::instance().initHeader(common);
    ASSERT_FALSE(common.empty());
    struct Chunk {
        const char* seq;
        uint64_t offset, size;
    };
    const Chunk expected[] = {{"0", 0, 100000}, {"1", 100000, 100000}, {"2", 200000, 50000}};
    auto chunks = server().requests("/video_post");
    ASSERT_EQ(chunks.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& r = chunks[i];
        const std::string bytes = video.substr(expected[i].offset, expected[i].size);
        EXPECT_EQ(r.field("file_uuid"), "A");
        EXPECT_EQ(r.field("seq"), expected[i].seq);
        EXPECT_EQ(r.field("offset"), std::to_string(expected[i].offset));
        EXPECT_EQ(r.field("size"), std::to_string(expected[i].size));
        EXPECT_EQ(r.field("md5"), QvUtil::md5(bytes));
        const auto* content = r.part("content");
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->fileName, "zaradorurud");
        EXPECT_EQ(content->contentType, "application/octet-stream");
        EXPECT_TRUE(content->data == bytes);
        for (const auto& [name, value] : common) EXPECT_EQ(r.header(name), value) << name;
        EXPECT_FALSE(r.hasHeader("sign"));
        EXPECT_FALSE(r.hasHeader("time"));
    }
    EXPECT_TRUE(world().file("A") == video);

    // One notification per confirmed chunk, then one with finish YES; nothing after.
    auto seen = notes();
    ASSERT_EQ(seen.size(), 4u);
    const uint64_t sizes[] = {100000, 200000, 250000, 250000};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].uuid, "A");
        EXPECT_EQ(seen[i].size, sizes[i]);
        EXPECT_EQ(seen[i].finish, i == 3);
        EXPECT_EQ(seen[i].state, QVPPublishStateUploading);
        EXPECT_TRUE(seen[i].onMain);
    }
    EXPECT_EQ(seen[2].step, QVPUploadStepPostVideo);
    EXPECT_EQ(seen[3].step, QVPUploadStepCompleteVideo);
    // Once the server took the publishing, one notice of it, on the main thread.
    auto published = publishedNotes();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].uuid, "A");
    EXPECT_TRUE(published[0].onMain);

    // The completion carries the recording facts twice and the whole file's digest.
    auto complete = server().requests("/video_complete").at(0);
    const std::map<std::string, std::string> completeFields = {
        {"file_uuid", "A"}, {"movie_type", "mov"}, {"effect", "none"}, {"effectDetailList", " "},
        {"direction", "v"}, {"mirror", "0"}, {"fullfile_md5", QvUtil::md5(video)},
        {"record_start_latitude", "30.1"}, {"record_stop_latitude", "30.1"},
        {"record_start_longitude", "120.2"}, {"record_stop_longitude", "120.2"},
        {"record_start_address", "杭州"}, {"record_stop_address", "杭州"},
        {"record_start_time", "2015-11-09 10:00:00"}, {"record_stop_time", "2015-11-09 10:00:00"},
        {"is_from_album", "0"}, {"record_soft", "quvela test"}};
    for (const auto& [k, v] : completeFields) EXPECT_EQ(complete.field(k), v) << k;
    EXPECT_TRUE(complete.hasHeader("sign"));

    auto cover = server().requests("/video_cover_post").at(0);
    EXPECT_EQ(cover.field("video_uuid"), "A");
    EXPECT_EQ(cover.field("cover_index"), "1");
    ASSERT_NE(cover.part("video_cover"), nullptr);
    EXPECT_EQ(cover.part("video_cover")->fileName, "quvelavideocover");
    EXPECT_EQ(cover.part("video_cover")->data, "cover of A");
    EXPECT_FALSE(cover.hasHeader("sign"));

    auto publish = server().requests("/video_publish").at(0);
    const std::map<std::string, std::string> publishFields = {
        {"video_uuid", "A"}, {"video_desc", "描述"}, {"is_public", "1"}, {"is_show_gps", "0"},
        {"audio_uuid", " "}, {"publish_start_latitude", "30.3"}, {"publish_stop_latitude", "30.3"},
        {"publish_start_longitude", "120.4"}, {"publish_stop_longitude", "120.4"},
        {"publish_start_address", "上海"}, {"publish_stop_address", "上海"},
        {"publish_start_time", "2015-11-09 10:05:00"}, {"publish_stop_time", "2015-11-09 10:05:00"}};
    for (const auto& [k, v] : publishFields) EXPECT_EQ(publish.field(k), v) << k;

    // Done: the row stays at the publishing step, the video and cover files are gone.
    EXPECT_EQ(task->publishStep, QVPUploadStepDone);
    EXPECT_EQ(task->publishState, QVPPublishStateIdle);
    auto stored = row("A");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->publishStep, QVPUploadStepPublishVideo);
    EXPECT_EQ(stored->publishState, QVPPublishStateUploading);
    EXPECT_EQ(stored->uploadedVideoSize, 250000u);
    EXPECT_FALSE(kit::files::exists(videoPath));
    EXPECT_FALSE(kit::files::exists(coverPath));
}

TEST_F(UploadOperationTest, ContinuesAtTheConfirmedOffset) {
    struct Case {
        int64_t step;
        uint64_t confirmed, size;
        std::vector<std::string> seqs;  // chunks sent
    };
    const Case cases[] = {
        {QVPUploadStepPreCheckUpload, 300000, 350000, {"3"}},  // restarted from the row
        {QVPUploadStepPreCheckUpload, 150000, 350000, {"1", "2"}},
        {QVPUploadStepPostVideo, 350000, 350000, {}},  // already complete
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        std::string uuid = "R" + std::to_string(n++);
        auto task = makeTask(uuid, c.size);
        task->publishStep = c.step;
        task->uploadedVideoSize = c.confirmed;
        QVDBUploadService::sharedInstance()->insertOrReplaceTask(task);
        server().clearRequests();
        run(task);
        auto chunks = server().requests("/video_post");
        std::vector<std::string> seqs;
        for (auto& r : chunks) seqs.push_back(r.field("seq"));
        EXPECT_EQ(seqs, c.seqs);
        if (!chunks.empty()) {
            EXPECT_EQ(chunks[0].field("offset"), std::to_string(c.confirmed));
        }
        EXPECT_EQ(task->publishStep, QVPUploadStepDone);
        EXPECT_EQ(row(uuid)->uploadedVideoSize, c.size);
    }
    // The video found complete on the worker is reported once, on the main thread.
    auto seen = notes();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().uuid, "R2");
    EXPECT_TRUE(seen.back().finish);
    EXPECT_TRUE(seen.back().onMain);  // found on the worker, handed to the main thread
}

TEST_F(UploadOperationTest, ChunksAndCoverHaveThreeAttemptsInARow) {
    struct Case {
        const char* path;
        std::vector<CannedReply> failures;  // answered before the normal replies
        int64_t endStep;
        int64_t endState;
        std::string error;
        size_t requests;  // to `path`
    };
    auto refused = [](const char* reason) { return CannedReply::json({{"state", 0}, {"reason", reason}}); };
    const std::vector<Case> cases = {
        {"/video_post", {refused("忙"), CannedReply::dropped()}, QVPUploadStepDone, QVPPublishStateIdle, "", 5},
        {"/video_post", {refused("一"), CannedReply::dropped(), refused("最后")}, QVPUploadStepPostVideo,
         QVPPublishStateFailed, "最后", 3},
        {"/video_post", {refused("一"), refused("二"), CannedReply::dropped()}, QVPUploadStepPostVideo,
         QVPPublishStateFailed, kTransportFailure, 3},
        // The last failed reply gives no reason: no text.
        {"/video_post", {CannedReply::json({{"state", 0}}), refused("二"), CannedReply::json({{"state", 2}})},
         QVPUploadStepPostVideo, QVPPublishStateFailed, "", 3},
        {"/video_cover_post", {refused("一"), refused("二")}, QVPUploadStepDone, QVPPublishStateIdle, "", 3},
        {"/video_cover_post", {refused("一"), refused("二"), refused("封面")}, QVPUploadStepPostVideoCover,
         QVPPublishStateFailed, "封面", 3},
        // Nothing else is tried again.
        {"/video_complete", {refused("不完整")}, QVPUploadStepCompleteVideo, QVPPublishStateFailed, "不完整", 1},
        {"/video_publish", {CannedReply::dropped()}, QVPUploadStepPublishVideo, QVPPublishStateFailed,
         kTransportFailure, 1},
        {"/video_complete", {CannedReply::json({{"state", 0}, {"reason", ""}})}, QVPUploadStepCompleteVideo,
         QVPPublishStateFailed, "", 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " case " + std::to_string(n));
        std::string uuid = "T" + std::to_string(n++);
        auto task = makeTask(uuid, 300000);
        server().clearRequests();
        for (const auto& f : c.failures) server().replyOnce("POST", c.path, f);
        run(task);
        EXPECT_EQ(task->publishStep, c.endStep);
        EXPECT_EQ(task->publishState, c.endState);
        EXPECT_EQ(server().requests(c.path).size(), c.requests);
        size_t publishedNow = 0;
        for (const auto& note : publishedNotes()) publishedNow += note.uuid == uuid;
        EXPECT_EQ(publishedNow, c.endState == QVPPublishStateFailed ? 0u : 1u) << "published only when it was";
        if (c.endState == QVPPublishStateFailed) {
            expectFailedAt(*task, c.endStep, c.error);
        } else {
            const std::string video = videoBytes(300000, 300000);
            EXPECT_TRUE(world().file(uuid) == video);
            // A chunk sent again counts once in the whole file's digest.
            EXPECT_EQ(server().requests("/video_complete").at(0).field("fullfile_md5"), QvUtil::md5(video));
        }
    }
}

TEST_F(UploadOperationTest, PermissionCheckFailures) {
    struct Case {
        CannedReply reply;
        std::string error;
    };
    const std::vector<Case> cases = {
        {CannedReply::json({{"state", 1}, {"authorityState", "0"}}), "上传失败:权限不足"},
        {CannedReply::json({{"state", 1}}), "上传失败:权限不足"},
        {CannedReply::json({{"state", 0}, {"reason", "帐号已封"}}), "帐号已封"},
        {CannedReply::json({{"state", 0}}), ""},  // no reason: no text
        {CannedReply::text("gateway down", "text/plain", 502), kTransportFailure},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        std::string uuid = "P" + std::to_string(n++);
        auto task = makeTask(uuid, 250000);
        server().clearRequests();
        server().replyOnce("GET", "/get_userAuthorityState", c.reply);
        run(task);
        expectFailedAt(*task, QVPUploadStepPreCheckUpload, c.error);
        EXPECT_TRUE(server().requests("/video_post").empty());
        auto seen = notes();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().uuid, uuid);
        EXPECT_EQ(seen.back().state, QVPPublishStateFailed);
        EXPECT_FALSE(seen.back().finish);
    }
    EXPECT_EQ(notes().size(), cases.size());  // one each
}

TEST_F(UploadOperationTest, TooSmallOrUnreadableVideoFailsBeforeAnyChunk) {
    struct Case {
        uint64_t videoSize;
        bool removeFile;
    };
    const Case cases[] = {{0, false}, {99, false}, {250000, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        std::string uuid = "S" + std::to_string(n++);
        auto task = makeTask(uuid, 250000);
        task->videoSize = c.videoSize;
        if (c.removeFile) kit::files::remove(*task->videoPath);
        server().clearRequests();
        run(task);
        expectFailedAt(*task, QVPUploadStepPostVideo, "上传失败:上传文件大小不足");
        EXPECT_EQ(server().requests("/get_userAuthorityState").size(), 1u);
        EXPECT_TRUE(server().requests("/video_post").empty());
        auto seen = notes();
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(seen.back().onMain);  // found on the worker, handed to the main thread
    }
}

// A row naming a file outside the task's own folders (a copy of /etc/passwd as the clip,
// the cover or the music, at any step) is not carried on: the task fails before its first
// request, nothing is uploaded, published or shared, and the file stays.
TEST_F(UploadOperationTest, ATaskNamingAFileOutsideItsFoldersSendsAndRemovesNothing) {
    kit::test::TempDir outside;
    const std::string passwd = (outside.path() / "passwd").string();
    ASSERT_TRUE(kit::files::writeFileAtomic(passwd, videoBytes(250000, 7)));
    struct Case {
        const char* uuid;
        int64_t step;
        std::optional<std::string> QVPUploadTask::*field;
        std::string path;
    } cases[] = {
        {"CLIP", QVPUploadStepPreCheckUpload, &QVPUploadTask::videoPath, passwd},
        {"CLIP-CHUNKS", QVPUploadStepPostVideo, &QVPUploadTask::videoPath, passwd},
        {"COVER", QVPUploadStepPostVideoCover, &QVPUploadTask::shareCoverPath, passwd},
        {"MUSIC", QVPUploadStepPublishVideo, &QVPUploadTask::musicPath, passwd},
        {"SHARED-COVER", QVPUploadStepPublishWxFriend, &QVPUploadTask::shareCoverPath, passwd},
        {"REMOVED-CLIP", QVPUploadStepCheckUserId, &QVPUploadTask::videoPath, passwd},
        {"RELATIVE", QVPUploadStepPostVideo, &QVPUploadTask::videoPath, "../../../../../../../../etc/passwd"},
        {"DATABASE", QVPUploadStepPostVideo, &QVPUploadTask::videoPath, QvUtil::dbFolderPath() + "/quvela.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid);
        auto task = makeTask(c.uuid, 250000);
        task->isSupportWxFriend = true;
        (*task).*c.field = c.path;
        task->publishStep = c.step;
        QVDBUploadService::sharedInstance()->insertOrReplaceTask(task);
        server().clearRequests();
        kit::sdk::Record::clear();
        run(task);
        expectFailedAt(*task, c.step, "上传失败:文件不在应用的文件夹中");
        EXPECT_EQ(paths(), std::vector<std::string>{});
        EXPECT_TRUE(kit::sdk::Record::calls("share", "share").empty());
        EXPECT_EQ(kit::files::fileSize(passwd), 250000u);
    }
    EXPECT_TRUE(kit::files::exists(QvUtil::dbFolderPath() + "/quvela.db"));
}

// A tool that replaces copies by links (a dedup tool) may leave a symbolic link where the
// task's clip or cover stood in the application's folder, leading out of the data root or
// to an equal file beside it. The application reads no file of its own through a link:
// the task fails when the link is found (at its start, or before the next chunk or the
// cover is read), and the window says so once a run for the task, naming it and what the
// user can do; the file the link leads to stays as it was.
TEST_F(UploadOperationTest, AClipOrCoverReplacedByALinkFailsTheUploadAndIsToldOnceInTheWindow) {
    namespace fs = std::filesystem;
    kit::test::TempDir outside;
    enum class When { BeforeTheStart, WhileAChunkGoesUp, WhileTheVideoCompletes };
    struct Case {
        const char* uuid;
        std::optional<std::string> QVPUploadTask::*field;
        bool leadsOut;  // to a copy outside the data root, else to one beside it
        When when;
        int64_t failsAt;
    } cases[] = {
        {"CLIP-OUT", &QVPUploadTask::videoPath, true, When::BeforeTheStart, QVPUploadStepPreCheckUpload},
        {"CLIP-BESIDE", &QVPUploadTask::videoPath, false, When::BeforeTheStart, QVPUploadStepPreCheckUpload},
        {"COVER-OUT", &QVPUploadTask::shareCoverPath, true, When::BeforeTheStart, QVPUploadStepPreCheckUpload},
        {"COVER-BESIDE", &QVPUploadTask::shareCoverPath, false, When::BeforeTheStart, QVPUploadStepPreCheckUpload},
        {"CLIP-LATER", &QVPUploadTask::videoPath, true, When::WhileAChunkGoesUp, QVPUploadStepPostVideo},
        {"COVER-LATER", &QVPUploadTask::shareCoverPath, false, When::WhileTheVideoCompletes,
         QVPUploadStepPostVideoCover},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid);
        auto task = makeTask(c.uuid, 250000);
        task->shareContent = std::string("视频 ") + c.uuid;
        QVDBUploadService::sharedInstance()->insertOrReplaceTask(task);
        const fs::path file = *((*task).*c.field);
        const fs::path copy = c.leadsOut ? outside.path() / file.filename()
                                         : file.parent_path() / ("same-as-" + file.filename().string());
        fs::copy_file(file, copy);
        const std::string bytes = *kit::files::readFile(copy.string());
        const auto replace = [&] {
            fs::remove(file);
            fs::create_symlink(copy, file);
        };
        server().clearRequests();
        if (c.when == When::BeforeTheStart) {
            replace();
            run(task);
        } else {
            // Replaced while a call of the task is out: the chunk, or the completion.
            kit::test::HeldReply held;
            if (c.when == When::WhileAChunkGoesUp) {
                world().hold(0);
            } else {
                server().handle("POST", "/video_complete", [held](const RecordedRequest&) {
                    return held.wait(CannedReply::json({{"state", 1}}));
                });
            }
            auto op = std::make_shared<QVPUploadOperation>();
            op->initWithUploadTask(task);
            queue_.addOperation(op);
            ASSERT_TRUE(kit::test::runMainUntil(
                [&] { return c.when == When::WhileAChunkGoesUp ? world().isHeld() : held.arrived() == 1; }));
            replace();
            world().release();
            held.release();
            ASSERT_TRUE(kit::test::runMainUntil([&] { return op->isFinished(); }));
            kit::RunLoop::main().runUntilIdle();
            server().handle("POST", "/video_complete",
                            [](const RecordedRequest&) { return CannedReply::json({{"state", 1}}); });
        }
        expectFailedAt(*task, c.failsAt, "上传失败:视频文件或封面被换成了链接");
        const size_t chunks = c.when == When::BeforeTheStart ? 0 : c.when == When::WhileAChunkGoesUp ? 1 : 3;
        EXPECT_EQ(server().requests("/video_post").size(), chunks) << "nothing more is read";
        EXPECT_TRUE(server().requests("/video_cover_post").empty());
        EXPECT_TRUE(server().requests("/video_publish").empty());
        const auto alerts = kit::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0]->message.find("被换成了指向别处的链接"), std::string::npos) << alerts[0]->message;
        EXPECT_NE(alerts[0]->message.find(task->describe()), std::string::npos) << alerts[0]->message;
        EXPECT_NE(alerts[0]->message.find("重新上传"), std::string::npos) << "what the user can do";
        // Resumed as it is, it fails again, and is not told again.
        alerts[0]->dismissWithClickedButtonIndex(alerts[0]->cancelButtonIndex(), false);
        run(task);
        expectFailedAt(*task, c.failsAt, "上传失败:视频文件或封面被换成了链接");
        EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_TRUE(*kit::files::readFile(copy.string()) == bytes) << "what the link leads to stays as it was";
    }
}

// With no file descriptor left as a chunk or the cover is read, or the whole clip for its
// digest at the completion (`ulimit -n` reached), the task fails naming that cause, not
// the video's size, the cover or the server's check of the digest, and sends nothing. The
// step runs on this thread, and the task's key names no record (whose writing would go on
// elsewhere), so that nothing else runs while the descriptors are taken.
TEST_F(UploadOperationTest, AFileThatCannotBeReadForWantOfDescriptorsNamesThatCause) {
    struct Case {
        const char* uuid;
        int64_t step;
        void (QVPUploadOperation::*routine)();
        const char* whenGone;  // what the step says of its file gone
    } cases[] = {{"CHUNK.FD", QVPUploadStepPostVideo, &QVPUploadOperation::postVideo, "上传失败:上传文件大小不足"},
                 {"COVER.FD", QVPUploadStepPostVideoCover, &QVPUploadOperation::postVideoCover,
                  "上传失败:封面文件无法读取"},
                 {"COMPLETE.FD", QVPUploadStepCompleteVideo, &QVPUploadOperation::completeVideo,
                  "上传失败:上传文件大小不足"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid);
        const auto stepOf = [&](const std::string& uuid) {
            auto task = makeTask(uuid, 250000);
            task->publishStep = c.step;
            auto op = std::make_shared<QVPUploadOperation>();
            op->initWithUploadTask(task);
            return op;
        };
        // The same step first with its file gone and descriptors enough: the
        // undefined-behaviour sanitizer of the tests' build checks a call's object type on
        // its first meeting by a pipe (two descriptors), which the step then meets known.
        auto gone = stepOf(std::string(c.uuid) + "-GONE");
        kit::files::remove(c.step == QVPUploadStepPostVideoCover ? *gone->uploadTask()->shareCoverPath
                                                                  : *gone->uploadTask()->videoPath);
        server().clearRequests();
        ((*gone).*c.routine)();
        EXPECT_EQ(gone->uploadTask()->errorText.value_or(""), c.whenGone);
        EXPECT_EQ(server().requestCount(), 0u);

        auto op = stepOf(c.uuid);
        server().clearRequests();
        {
            kit::test::FewDescriptors few(0);
            ASSERT_TRUE(few.ok());
            ((*op).*c.routine)();
        }
        expectFailedAt(*op->uploadTask(), c.step,
                       "上传失败:应用同时打开的文件已达系统允许的上限，请退出应用后重新打开，再重新上传");
        EXPECT_EQ(server().requestCount(), 0u);
    }
}

// A clip gone is one cause with one text wherever the upload meets it: at its first
// chunk, at a later one, or when the completion reads it whole for its digest; nothing
// of that step is sent.
TEST_F(UploadOperationTest, AClipGoneSaysOneTextWhereverItIsMet) {
    struct Case {
        const char* uuid;
        int64_t step;
        uint64_t confirmed;
        const char* path;  // the request the step would send
    } cases[] = {{"GONE-FIRST-CHUNK", QVPUploadStepPostVideo, 0, "/video_post"},
                 {"GONE-LATER-CHUNK", QVPUploadStepPostVideo, 100000, "/video_post"},
                 {"GONE-COMPLETION", QVPUploadStepCompleteVideo, 250000, "/video_complete"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid);
        auto task = makeTask(c.uuid, 250000);
        task->publishStep = c.step;
        task->uploadedVideoSize = c.confirmed;
        ASSERT_TRUE(kit::files::remove(*task->videoPath));
        server().clearRequests();
        run(task);
        expectFailedAt(*task, c.step, "上传失败:上传文件大小不足");
        EXPECT_TRUE(server().requests(c.path).empty());
        EXPECT_EQ(server().requestCount(), 0u);
    }
}

// A clip cut short or grown after its chunks were sent is no longer what the server has:
// the completion fails naming that, before anything is sent (not the server's word that
// the digest does not match), whether the chunks went in this run (the clip changed
// while the last one was on its way) or an earlier one.
TEST_F(UploadOperationTest, AClipCutShortOrGrownAfterItsChunksFailsNamingThatAndSendsNothing) {
    struct Case {
        const char* uuid;
        int64_t change;  // bytes added (cut when negative)
        bool resumed;    // the chunks went in an earlier run
    } cases[] = {{"CUT", -1, false}, {"GROWN", 4096, false}, {"CUT-RESUMED", -50000, true}, {"GROWN-RESUMED", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid);
        auto task = makeTask(c.uuid, 250000);
        const auto change = [&] {
            std::string bytes = *kit::files::readFile(*task->videoPath);
            if (c.change < 0) {
                bytes.resize(bytes.size() - static_cast<size_t>(-c.change));
            } else {
                bytes += std::string(static_cast<size_t>(c.change), 'x');
            }
            ASSERT_TRUE(kit::files::writeFileAtomic(*task->videoPath, bytes));
        };
        server().clearRequests();
        if (c.resumed) {
            task->publishStep = QVPUploadStepCompleteVideo;
            task->uploadedVideoSize = 250000;
            change();
            run(task);
        } else {
            world().hold(2);
            auto op = std::make_shared<QVPUploadOperation>();
            op->initWithUploadTask(task);
            queue_.addOperation(op);
            ASSERT_TRUE(runUntilHeld());
            change();
            world().release();
            ASSERT_TRUE(kit::test::runMainUntil([&] { return op->isFinished(); }));
            kit::RunLoop::main().runUntilIdle();
            EXPECT_EQ(server().requests("/video_post").size(), 3u);
        }
        expectFailedAt(*task, QVPUploadStepCompleteVideo,
                       "上传失败:视频文件在上传过程中被改动，与已上传的部分不一致，请删除后重新发布");
        EXPECT_TRUE(server().requests("/video_complete").empty());
        EXPECT_TRUE(server().requests("/video_cover_post").empty());
        EXPECT_TRUE(server().requests("/video_publish").empty());
    }
}

TEST_F(UploadOperationTest, StepsOutsideTheListFail) {
    for (int64_t step : {int64_t(2011), int64_t(2002), int64_t(0), int64_t(2018)}) {
        SCOPED_TRACE(step);
        auto task = makeTask("X" + std::to_string(step), 250000);
        task->publishStep = step;
        run(task);
        expectFailedAt(*task, step, "上传失败:没有找到对应的步骤");
    }
    EXPECT_EQ(server().requestCount(), 0u);
}

TEST_F(UploadOperationTest, PublishingFieldsFollowTheTask) {
    struct Case {
        bool sina;
        std::optional<std::string> music;
        const char* isPostSina;
        const char* isNeedAudio;
    };
    const Case cases[] = {
        {false, std::nullopt, "1", "0"},
        {true, std::nullopt, "0", "0"},
        {false, QvUtil::musicFolderPath() + "/music.mp3", "1", "1"},
        {false, std::string(""), "1", "0"},  // empty counts as absent
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        auto task = makeTask("F" + std::to_string(n++), 150000);
        task->isSupportSina = c.sina;
        task->musicPath = c.music;
        task->publishStep = QVPUploadStepPublishVideo;
        server().clearRequests();
        run(task);
        auto publish = server().requests("/video_publish");
        ASSERT_EQ(publish.size(), 1u);
        EXPECT_EQ(publish[0].field("is_post_sina"), c.isPostSina);
        EXPECT_EQ(publish[0].field("is_need_audio"), c.isNeedAudio);
        EXPECT_EQ(task->publishStep, QVPUploadStepDone);
    }
}

TEST_F(UploadOperationTest, AtMostOneShareWithItsLinkThenTheReport) {
    struct Case {
        bool qqZone, wx, wxFriend, sina;
        int platform;  // 0: no share
        const char* linkType;
        const char* reportName;
        int contentType;
    };
    const Case cases[] = {
        {false, false, false, false, 0, "", "", 0},
        {true, false, false, true, 6, "third_publish_qqzone", "qqzone", 3},
        {false, true, true, false, 22, "third_share_weixin_session", "wechat", 3},
        {false, false, true, false, 23, "third_share_weixin_timeline", "wechattimeline", 3},
        {false, false, false, true, 1, "third_share_sina", "sina", 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string uuid = "H" + std::to_string(n++);
        SCOPED_TRACE(uuid);
        auto task = makeTask(uuid, 150000);
        task->isSupportQQZone = c.qqZone;
        task->isSupportWx = c.wx;
        task->isSupportWxFriend = c.wxFriend;
        task->isSupportSina = c.sina;
        task->publishStep = QVPUploadStepPublishVideo;
        const std::string cover = *task->shareCoverPath;
        server().clearRequests();
        kit::sdk::Record::clear();
        run(task);
        EXPECT_EQ(task->publishStep, QVPUploadStepDone);
        auto shares = kit::sdk::Record::calls("share", "share");
        auto reports = server().requests("/shareThird_Success");
        if (c.platform == 0) {
            EXPECT_TRUE(shares.empty());
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(shares.size(), 1u);
        const std::string link = server().baseUrl() + "/video/uuid/" + uuid + "?type=" + c.linkType;
        EXPECT_EQ(task->shareUrl.value_or(""), link);
        const auto& args = shares[0].args;
        EXPECT_EQ(args["platformType"], c.platform);
        const auto& p = args["parameters"];
        std::string text = QvConfigService::getShareTextByShareType(c.platform) + " 昵称:描述";
        if (c.platform == 6) {
            const auto& qq = p["qq"]["6"];
            EXPECT_EQ(qq["text"], text);
            EXPECT_EQ(qq["title"], text);
            EXPECT_EQ(qq["url"], link);
            EXPECT_EQ(qq["thumbImage"], "");
            EXPECT_EQ(qq["image"], cover);
            EXPECT_EQ(qq["type"], c.contentType);
        } else {
            EXPECT_EQ(p["text"], c.platform == 1 ? text + link : text);
            EXPECT_EQ(p["images"], json::array({cover}));
            EXPECT_EQ(p["url"], link);
            EXPECT_EQ(p["title"], text);
            EXPECT_EQ(p["type"], c.contentType);
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].param("blog_id"), uuid);
        EXPECT_EQ(reports[0].param("platform"), c.reportName);
        EXPECT_EQ(reports[0].param("device"), "ios");
        EXPECT_EQ(reports[0].param("contents"), "描述");
        EXPECT_EQ(reports[0].param("uid"), kUser);
    }
}

TEST_F(UploadOperationTest, ShareThatDoesNotHappenFailsAtItsStep) {
    struct Case {
        int state;
        std::string error;
    };
    const Case cases[] = {{kit::sdk::ShareResponseStateCancel, "上传失败:用户取消了分享"},
                          {kit::sdk::ShareResponseStateFail, "分享失败"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        std::string uuid = "C" + std::to_string(n++);
        kit::sdk::shareScript().state = c.state;
        auto task = makeTask(uuid, 150000);
        task->isSupportWx = true;
        task->publishStep = QVPUploadStepPublishVideo;
        server().clearRequests();
        run(task);
        expectFailedAt(*task, QVPUploadStepPublishWx, c.error);
        EXPECT_TRUE(server().requests("/shareThird_Success").empty());
        EXPECT_TRUE(kit::files::exists(*task->videoPath));
    }
}

TEST_F(UploadOperationTest, NobodySignedInAtTheFinalCheckDeletesNothing) {
    auto other = makeTask("other", 150000);
    other->userId = "u2";
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(other);
    auto task = makeTask("mine", 150000);
    task->publishStep = QVPUploadStepPublishVideo;
    QvCurrentUserInfo::sharedInstance().logout();
    run(task);
    expectFailedAt(*task, QVPUploadStepCheckUserId, "上传失败:用户信息丢失");
    EXPECT_TRUE(row("other"));
    EXPECT_TRUE(kit::files::exists(*task->videoPath));
    EXPECT_TRUE(kit::files::exists(*task->shareCoverPath));
}

TEST_F(UploadOperationTest, PauseWakesTheWaitingWorkerAndTheLateReplyStillCounts) {
    auto task = makeTask("W", 250000);
    world().hold(1);
    auto op = std::make_shared<QVPUploadOperation>();
    op->initWithUploadTask(task);
    queue_.addOperation(op);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return task->uploadedVideoSize == 100000u; }));
    ASSERT_TRUE(runUntilHeld());

    op->pause();
    EXPECT_TRUE(op->waitUntilFinished(kit::test::kRealWaitSeconds));  // the worker did not wait for the reply
    EXPECT_EQ(task->publishState, QVPPublishStatePaused);

    world().release();
    // The late reply is handled on the upload's thread: the task learns the bytes, then its
    // row (waited for too: on a slow machine the test reads between the two).
    ASSERT_TRUE(kit::test::runMainUntil(
        [&] { return task->uploadedVideoSize == 200000u && row("W")->uploadedVideoSize == 200000u; }));
    EXPECT_EQ(task->publishState, QVPPublishStatePaused);
    EXPECT_EQ(server().requests("/video_post").size(), 2u);  // no chunk after the pause

    // A new operation goes on from there.
    run(task);
    EXPECT_EQ(task->publishStep, QVPUploadStepDone);
    EXPECT_EQ(server().requests("/video_post").back().field("seq"), "2");
    EXPECT_TRUE(world().file("W") == videoBytes(250000, 250000));
}

// A failure that comes back after the user paused fails nothing: the task stays paused
// (in memory, in its row and in what the grids are told) and resumes from its step.
TEST_F(UploadOperationTest, AFailureThatComesBackAfterAPauseFailsNothing) {
    auto task = makeTask("F", 150000);
    task->publishStep = QVPUploadStepPreCheckUpload;
    kit::test::HeldReply held;
    server().handle("GET", "/get_userAuthorityState", [held](const kit::test::RecordedRequest&) {
        return held.wait(CannedReply::json({{"state", 0}, {"reason", "帐号已封"}}));
    });
    auto op = std::make_shared<QVPUploadOperation>();
    op->initWithUploadTask(task);
    queue_.addOperation(op);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return held.arrived() == 1; }));
    op->pause();
    held.release();
    ASSERT_TRUE(op->waitUntilFinished(kit::test::kRealWaitSeconds));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());  // the reply has been handled
    EXPECT_EQ(task->publishState, QVPPublishStatePaused);
    EXPECT_EQ(task->publishStep, QVPUploadStepPreCheckUpload);
    EXPECT_NE(row("F")->publishState, QVPPublishStateFailed);
    for (const auto& note : notes()) EXPECT_NE(note.state, QVPPublishStateFailed);
}

TEST_F(UploadOperationTest, PublishedWhilePausedStaysResumable) {
    auto task = makeTask("Q", 150000);
    task->publishStep = QVPUploadStepPublishVideo;
    kit::test::HeldReply held;
    server().replyOnce("POST", "/video_publish", held.reply(CannedReply::json({{"state", 1}})));
    auto op = std::make_shared<QVPUploadOperation>();
    op->initWithUploadTask(task);
    queue_.addOperation(op);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return held.arrived() == 1; }));
    op->pause();
    held.release();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return task->publishStep == QVPUploadStepCheckUserId; }));
    EXPECT_EQ(task->publishState, QVPPublishStatePaused);
    EXPECT_EQ(row("Q")->publishStep, QVPUploadStepPublishVideo);
    EXPECT_EQ(row("Q")->publishState, QVPPublishStateUploading);

    run(task);
    EXPECT_EQ(task->publishStep, QVPUploadStepDone);
    EXPECT_EQ(server().requests("/video_publish").size(), 1u);
    EXPECT_EQ(publishedNotes().size(), 1u) << "published once, paused or not";
}

// The worker reads the server roles and the share texts while the main thread applies
// configuration replies, one after another, for the whole upload. Under the thread
// sanitizer this shows any unsynchronised access to the configuration.
TEST_F(UploadOperationTest, ConfigurationRepliesWhileAnUploadRuns) {
    const std::string base = server().baseUrl();
    ServerRoles::update([&](ServerRoles& r) { r.configServer = base; });
    server().handle("GET", "/config", [base](const RecordedRequest&) {
        // Every role at the same server, so that the upload goes on wherever it reads.
        return CannedReply::json({{"state", 1},
                                  {"http_server", base},
                                  {"http_upload_server", base},
                                  {"share_server", base},
                                  {"shareWx", "会话文案"},
                                  {"switch", {{"alipay", 1}}}});
    });
    auto config = QvConfigService::sharedInstance();
    config->getConfigReq = std::make_shared<GetConfigReq>();
    config->getConfigReq->initWithDelegate(config);
    config->getConfigReq->cacheType = RequestCacheTypeNone;
    int replies = 0;
    bool more = true;
    auto applied = kit::NotificationCenter::defaultCenter().addObserverForName(
        "QVPUpdateConfigNotificaton", nullptr, [&](const kit::Notification&) {
            ++replies;
            if (more) config->getConfigReq->getConfig(std::nullopt);  // the next one at once
        });

    auto task = makeTask("C", 600000);
    task->isSupportWx = true;
    world().hold(2);  // one reply at least lands while a chunk waits
    auto op = std::make_shared<QVPUploadOperation>();
    op->initWithUploadTask(task);
    queue_.addOperation(op);
    config->getConfigReq->getConfig(std::nullopt);
    ASSERT_TRUE(runUntilHeld());
    const int beforeRelease = replies;
    ASSERT_TRUE(kit::test::runMainUntil([&] { return replies >= beforeRelease + 3; }));
    world().release();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return op->isFinished(); }));
    more = false;  // the one reply on its way is the last
    const int last = replies + 1;
    ASSERT_TRUE(kit::test::runMainUntil([&] { return replies == last; }));
    applied.reset();

    EXPECT_EQ(task->publishStep, QVPUploadStepDone);
    EXPECT_TRUE(world().file("C") == videoBytes(600000, 600000));
    EXPECT_EQ(server().requests("/video_post").size(), 6u);
    EXPECT_EQ(QvConfigService::httpUploadServer(), base);
    EXPECT_TRUE(QvConfigService::supportAliPay());
}

}  // namespace
}  // namespace uploadtest
