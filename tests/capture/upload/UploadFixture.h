#pragma once
// Shared ground of the upload pipeline tests: one fixture server for the test
// program standing for the account, upload and share servers, an upload server model
// that assembles the chunks it receives into one file per video, a signed-in user,
// the share stand-in at its defaults and a record of every upload notification.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/upload/QVDBUploadService.h"
#include "capture/upload/QVPUploadOperation.h"
#include "capture/upload/QVPUploadService.h"
#include "core/config/QvConfigService.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/SocialShare.h"
#include "platform/sdk/StandIn.h"
#include "platform/sdk/StandInRecord.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestEnv.h"

namespace uploadtest {

using nlohmann::json;
using kit::test::CannedReply;
using kit::test::RecordedRequest;

inline const std::string kUser = "u1";

// One "notifi_upload_changestatus" as an observer saw it.
struct Note {
    std::string uuid;
    uint64_t size = 0;
    int64_t step = 0;
    int64_t state = 0;
    bool finish = false;
    bool onMain = false;
};

// The upload server: chunks are checked against their "size" and "md5" and written at
// their "offset" into one file per "file_uuid". A chunk can be held (not answered)
// until the test lets it go.
class VideoWorld {
public:
    CannedReply onChunk(const RecordedRequest& r) {
        const auto* content = r.part("content");
        std::string uuid = r.field("file_uuid");
        uint64_t offset = std::stoull(r.field("offset"));
        int64_t seq = std::stoll(r.field("seq"));
        std::unique_lock lock(mutex_);
        if (!content || content->data.size() != std::stoull(r.field("size")) ||
            QvUtil::md5(content->data) != r.field("md5")) {
            ++badChunks_;
            return CannedReply::json({{"state", 0}, {"reason", "bad chunk"}});
        }
        if (seq == holdSeq_) {
            held_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return !holding_; });
        }
        auto& file = files_[uuid];
        if (file.size() < offset + content->data.size()) file.resize(offset + content->data.size());
        file.replace(offset, content->data.size(), content->data);
        return CannedReply::json({{"state", 1}});
    }

    std::string file(const std::string& uuid) const {
        std::lock_guard lock(mutex_);
        auto it = files_.find(uuid);
        return it == files_.end() ? std::string() : it->second;
    }
    int badChunks() const {
        std::lock_guard lock(mutex_);
        return badChunks_;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        files_.clear();
        badChunks_ = 0;
        holdSeq_ = -1;
        held_ = false;
        holding_ = false;
    }
    // The chunk with this "seq" is not answered until release().
    void hold(int64_t seq) {
        std::lock_guard lock(mutex_);
        holdSeq_ = seq;
        holding_ = true;
        held_ = false;
    }
    bool isHeld() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    bool waitUntilHeld(double seconds) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        holdSeq_ = -1;
        cv_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, std::string> files_;
    int badChunks_ = 0;
    int64_t holdSeq_ = -1;
    bool held_ = false;
    bool holding_ = false;
};

// Bytes that differ from chunk to chunk, so that a chunk sent at a wrong offset shows.
inline std::string videoBytes(size_t size, uint32_t seed = 7) {
    std::string out(size, '\0');
    uint32_t x = seed;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

class UploadFixture : public kit::test::SuiteServer<kit::test::TestEnv> {
protected:
    static VideoWorld& world() {
        static VideoWorld w;
        return w;
    }

    void SetUp() override {
        TestEnv::SetUp();
        UploadFixture::setUpContext();

        world().reset();
        server().clearRequests();
        server().handle("GET", "/get_userAuthorityState",
                        [](const RecordedRequest&) { return CannedReply::json({{"state", 1}, {"authorityState", "1"}}); });
        server().handle("POST", "/video_post", [](const RecordedRequest& r) { return world().onChunk(r); });
        for (const char* path : {"/video_complete", "/video_cover_post", "/video_publish"}) {
            server().handle("POST", path, [](const RecordedRequest&) { return CannedReply::json({{"state", 1}}); });
        }
        server().handle("GET", "/shareThird_Success",
                        [](const RecordedRequest&) { return CannedReply::json({{"state", 1}}); });
    }

    // Each context of the case: the stand-ins by default, the fixture server as every
    // role, the signed-in user and the notes of the upload notification.
    void setUpContext() override {
        kit::sdk::resetStandIns();
        useServer(server().baseUrl());
        signIn();
        notesToken_ = kit::NotificationCenter::defaultCenter().addObserverForName(
            kNotifiUploadChangeStatus, nullptr, [this](const kit::Notification& n) {
                const auto& info = n.userInfo();
                Note note{info.value(kKeyUploadVideoUUID, ""),      info.value(kKeyUploadVideoSize, uint64_t(0)),
                          info.value(kKeyUploadStep, int64_t(0)),   info.value(kKeyUploadStatus, int64_t(0)),
                          info.value(kKeyUploadFinish, false),      kit::dispatch::isMainThread()};
                std::lock_guard lock(notesMutex_);
                notes_.push_back(note);
            });
        publishedToken_ = kit::NotificationCenter::defaultCenter().addObserverForName(
            kNotifiUploadPublished, nullptr, [this](const kit::Notification& n) {
                Note note{n.userInfo().value(kKeyUploadVideoUUID, "")};
                note.onMain = kit::dispatch::isMainThread();
                std::lock_guard lock(notesMutex_);
                published_.push_back(note);
            });
    }

    void TearDown() override {
        world().release();
        queue_.cancelAllOperations();
        queue_.waitUntilAllOperationsAreFinished();
        notesToken_.reset();
        publishedToken_.reset();
        TestEnv::TearDown();
    }

    static void useServer(const std::string& base) {
        ServerRoles::update([&](ServerRoles& r) { r.httpServer = r.httpUploadServer = r.shareServer = base; });
        QvConfigService::updateValues([](QvConfigService::Values& v) {
            v.shareSina = "新浪文案";
            v.shareQQZone = "空间文案";
            v.shareWx = "会话文案";
            v.shareWxTimeLine = "朋友圈文案";
        });
    }
    // As a sign-in leaves it: saved, so that the upload worker sees it too.
    static void signIn() {
        auto& user = QvCurrentUserInfo::sharedInstance();
        user.quvelaUserId = kUser;
        user.quvelaToken = "token-1";
        user.saveUserInfo();
    }

    // A file under the image folder.
    static std::string writeFile(const std::string& name, const std::string& bytes) {
        std::string path = QvUtil::imageFolderPath() + "/" + name;
        EXPECT_TRUE(kit::files::writeFileAtomic(path, bytes));
        return path;
    }

    // A task as the publish screen leaves it (step 2001, state 1001), stored.
    std::shared_ptr<QVPUploadTask> makeTask(const std::string& uuid, size_t videoSize) {
        auto t = std::make_shared<QVPUploadTask>();
        t->videoUUID = uuid;
        t->userId = kUser;
        t->videoPath = writeFile(uuid + ".mov", videoBytes(videoSize, static_cast<uint32_t>(videoSize)));
        t->videoSize = videoSize;
        t->shareCoverPath = writeFile(uuid + ".jpg", "cover of " + uuid);
        t->shareContent = "描述";
        t->shareTitle = "昵称:描述";
        t->videoEffect = "none";
        t->videoEffectDetailList = " ";
        t->videoOrientation = "v";
        t->recordLatitude = "30.1";
        t->recordLongitude = "120.2";
        t->recordAddress = "杭州";
        t->recordTime = "2015-11-09 10:00:00";
        t->publishLatitude = "30.3";
        t->publishLongitude = "120.4";
        t->publishAddress = "上海";
        t->publishTime = "2015-11-09 10:05:00";
        t->recordSoft = "quvela test";
        t->publishStep = QVPUploadStepPreCheckUpload;
        t->publishState = QVPPublishStateIdle;
        QVDBUploadService::sharedInstance()->insertOrReplaceTask(t);
        return t;
    }

    // Runs one operation for the task on the test's own queue until it ends.
    std::shared_ptr<QVPUploadOperation> run(const std::shared_ptr<QVPUploadTask>& task,
                                            double seconds = kit::test::kRealWaitSeconds) {
        auto op = std::make_shared<QVPUploadOperation>();
        op->initWithUploadTask(task);
        queue_.addOperation(op);
        EXPECT_TRUE(kit::test::runMainUntil([&] { return op->isFinished(); }, seconds));
        kit::RunLoop::main().runUntilIdle();
        return op;
    }

    // Runs the main loop (replies of the plain calls land there) until the server holds
    // the chunk that world().hold() named.
    static bool runUntilHeld(double seconds = kit::test::kRealWaitSeconds) {
        return kit::test::runMainUntil([] { return world().isHeld(); }, seconds);
    }

    static std::shared_ptr<QVPUploadTask> row(const std::string& uuid) {
        return QVDBUploadService::sharedInstance()->getUploadTask(uuid);
    }

    // Stands for the description of a transport failure (the HTTP client's own words)
    // where a test expects an error text.
    static constexpr const char* kTransportFailure = "(a transport failure's description)";

    // The task failed with `error` at `step`: in memory, and in its row (step, state and
    // message). "" is no text at all.
    static void expectFailedAt(const QVPUploadTask& task, int64_t step, const std::string& error) {
        EXPECT_EQ(task.publishState, QVPPublishStateFailed);
        const std::string text = task.errorText.value_or("");
        if (error == kTransportFailure) {
            EXPECT_FALSE(text.empty());
            EXPECT_NE(text, kRequestDefaultFailMessage);
        } else {
            EXPECT_EQ(text, error);
            EXPECT_EQ(task.errorText.has_value(), !error.empty());
        }
        auto stored = row(task.videoUUID.value_or(""));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->publishStep, step);
        EXPECT_EQ(stored->publishState, QVPPublishStateFailed);
        EXPECT_EQ(stored->errorText.value_or(""), text);
    }

    std::vector<Note> notes() const {
        std::lock_guard lock(notesMutex_);
        return notes_;
    }
    // The notices of a published task (uuid and thread only).
    std::vector<Note> publishedNotes() const {
        std::lock_guard lock(notesMutex_);
        return published_;
    }

    kit::OperationQueue queue_{"test upload", 1};

private:
    kit::NotificationCenter::Token notesToken_, publishedToken_;
    mutable std::mutex notesMutex_;
    std::vector<Note> notes_, published_;
};

}  // namespace uploadtest
