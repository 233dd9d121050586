#include "capture/upload/QVPUploadOperation.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string_view>
#include <vector>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/upload/QVDBUploadService.h"
#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/SocialShare.h"
#include "platform/ui/AlertView.h"

namespace {

using nlohmann::json;

constexpr const char* kNoStep = "上传失败:没有找到对应的步骤";
constexpr const char* kNoPermission = "上传失败:权限不足";
constexpr const char* kFileTooSmall = "上传失败:上传文件大小不足";
constexpr const char* kShareCancelled = "上传失败:用户取消了分享";
constexpr const char* kUserLost = "上传失败:用户信息丢失";
constexpr const char* kCoverUnreadable = "上传失败:封面文件无法读取";
constexpr const char* kForeignFile = "上传失败:文件不在应用的文件夹中";
constexpr const char* kLinkedFile = "上传失败:视频文件或封面被换成了链接";
// The clip's size is no longer the one its chunks were sent for: cut short or grown since.
constexpr const char* kVideoChanged = "上传失败:视频文件在上传过程中被改动，与已上传的部分不一致，请删除后重新发布";
constexpr const char* kNoDescriptorLeft = "上传失败:应用同时打开的文件已达系统允许的上限，请退出应用后重新打开，再重新上传";
constexpr const char* kNoPermissionToRead = "上传失败:应用没有读取视频文件或封面的权限，请检查应用的数据文件夹的权限后重新上传";

// Why a file of the task could not be read, as the task says it: the cause when it is
// none of the file's content (no descriptor left, no permission to read it), else
// `ofTheFile`. The clip's own failure (gone, or nothing to read) is kFileTooSmall wherever
// it is met, a chunk or the completion: one cause, one text.
const char* readFailure(const kit::files::Failure& failure, const char* ofTheFile) {
    if (failure.kind == kit::files::Failure::Kind::NoDescriptor) return kNoDescriptorLeft;
    if (failure.kind == kit::files::Failure::Kind::NoPermission) return kNoPermissionToRead;
    return ofTheFile;
}

// The largest cover read for its upload (the cover page writes a 480 x 640 JPEG).
constexpr uint64_t kMaxCoverBytes = 16 << 20;

bool isSuccess(const json& reply) { return reply.is_object() && kit::jsonInt(reply, "state", 0) == 1; }
// The server ended the session: the request layer's 5005.
bool isExpired(const json& reply) { return reply.is_object() && kit::jsonInt(reply, "state", 0) == 5005; }

// What a failed reply says: its "reason", or no text when it has none.
std::optional<std::string> reasonOf(const json& reply) {
    auto reason = reply.is_object() ? kit::jsonOptText(reply, "reason") : std::nullopt;
    return kit::isMissing(reason) ? std::nullopt : reason;
}

// A transport failure's own description (the request layer's text when it has none).
std::string describe(const RequestError& error) {
    std::string text = kit::jsonText(error.userInfo, "description");
    return text.empty() ? error.localizedDescription() : text;
}
std::string describe(const kit::HttpError& error) {
    if (!error.description.empty()) return error.description;
    RequestError fallback;
    fallback.code = RequestErrorCodeFailed;
    return fallback.localizedDescription();
}

// Puts a text of the task or the user only when it is present.
void putText(json& params, const char* key, const std::optional<std::string>& value) {
    if (!kit::isMissing(value)) params[key] = *value;
}

const char* flag(bool on) { return on ? "1" : "0"; }

// Sends a multipart upload: the fields as text parts and one file part, with the
// fifteen common headers and neither signature nor referer. `onReply` learns whether
// the server took it (a reply with state 1) and otherwise why not.
void sendUpload(const std::string& url, std::vector<kit::MultipartPart> parts,
                std::function<void(const QVPUploadOperation::UploadAnswer&)> onReply) {
    auto request = kit::HttpRequest::post(url, kit::HttpBody::multipart(std::move(parts)));
    RequestService::instance().initHeader(request);
    request.timeout = QVPUploadOperation::kUploadTimeout;
    request.parsing = kit::ReplyParsing::Json;
    kit::HttpClient::shared().send(std::move(request),
                                   [onReply = std::move(onReply)](const kit::HttpResponse& response) {
                                       const json reply = response.json ? *response.json : json();
                                       QVPUploadOperation::UploadAnswer answer;
                                       answer.ok = response.ok() && isSuccess(reply);
                                       answer.expired = response.ok() && isExpired(reply);
                                       answer.failure = response.ok() ? reasonOf(reply)
                                                                      : std::optional<std::string>(describe(response.error));
                                       onReply(answer);
                                   });
}

// Where and when the video was recorded or published, sent as both the start and the
// stop: "<kind>_start_latitude" ... "<kind>_stop_time".
void putPlaceAndTime(json& params, const char* kind, const std::optional<std::string>& latitude,
                     const std::optional<std::string>& longitude, const std::optional<std::string>& address,
                     const std::optional<std::string>& time) {
    for (const char* when : {"start", "stop"}) {
        std::string prefix = std::string(kind) + "_" + when + "_";
        putText(params, (prefix + "latitude").c_str(), latitude);
        putText(params, (prefix + "longitude").c_str(), longitude);
        putText(params, (prefix + "address").c_str(), address);
        putText(params, (prefix + "time").c_str(), time);
    }
}

void addText(std::vector<kit::MultipartPart>& parts, const char* name, const std::optional<std::string>& value) {
    if (!kit::isMissing(value)) parts.push_back(kit::MultipartPart::text(name, *value));
}

// The link a share carries and the report's platform name, by platform number.
struct ShareTarget {
    const char* linkType;
    const char* reportName;
};
ShareTarget shareTarget(int platform) {
    switch (platform) {
        case kit::sdk::SharePlatformTypeSinaWeibo: return {"third_share_sina", "sina"};
        case kit::sdk::SharePlatformSubTypeWechatTimeline: return {"third_share_weixin_timeline", "wechattimeline"};
        case kit::sdk::SharePlatformSubTypeWechatSession: return {"third_share_weixin_session", "wechat"};
        default: return {"third_publish_qqzone", "qqzone"};
    }
}

// The uploads told to have failed for a link at their clip or cover, each once a run
// (main thread): one alert names those found while it shows.
struct LinkedUploadsTold {
    std::set<std::string> told;  // their videoUUIDs
    std::vector<std::string> named;  // what the alert on screen names
    std::weak_ptr<kit::AlertView> alert;
};

std::string linkedUploadsMessage(const std::vector<std::string>& named) {
    std::string message = "以下视频在应用的文件夹中的视频文件或封面被换成了指向别处的链接，应用不通过链接读取文件，上传已停止：";
    for (const auto& name : named) message += "\n" + name;
    message += "\n链接指向的文件保持原样，未被改动。把原来的文件放回原处替换链接后，在“个人Quvela”中点这个视频的重新上传即可"
               "继续；不再需要的，可以在那里删除。";
    return message;
}

void tellLinked(const QVPUploadTask& task) {
    kit::dispatch::main().async([uuid = task.videoUUID.value_or(""), name = task.describe()] {
        auto& told = kit::AppContext::current().get<LinkedUploadsTold>();
        if (!told.told.insert(uuid).second) return;
        // One still shown gives way to one that adds this upload to its own.
        auto shown = told.alert.lock();
        if (shown && shown->isVisible()) {
            shown->dismissWithClickedButtonIndex(shown->cancelButtonIndex(), false);
        } else {
            told.named.clear();
        }
        told.named.push_back(name);
        auto alert = kit::AlertView::make("温馨提示", linkedUploadsMessage(told.named), {}, std::string("确定"));
        told.alert = alert;
        alert->show();
    });
}

}  // namespace

struct QVPUploadOperation::RunningDigest {
    RunningDigest() : context(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context, EVP_md5(), nullptr); }
    ~RunningDigest() { EVP_MD_CTX_free(context); }
    RunningDigest(const RunningDigest&) = delete;
    RunningDigest& operator=(const RunningDigest&) = delete;

    // Takes the chunk at `offset` when it continues the bytes seen so far.
    void add(uint64_t offset, const std::string& bytes) {
        if (offset != length) return;  // a chunk sent again, or a run that began midway
        EVP_DigestUpdate(context, bytes.data(), bytes.size());
        length += bytes.size();
    }
    std::string hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(context, out, &size);
        static const char* digits = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < size; ++i) {
            text += digits[out[i] >> 4];
            text += digits[out[i] & 15];
        }
        return text;
    }

    EVP_MD_CTX* context;
    uint64_t length = 0;
};

kit::files::Result<std::string> QVPUploadOperation::wholeFileMd5() {
    auto task = uploadTask_;
    const auto video = task->ownVideoFile();
    if (!video) return kit::files::Failure{kit::files::Failure::Kind::Other, 0, "the clip is not the task's own"};
    if (digest_ && digest_->length == task->videoSize && kit::files::fileSize(*video) == task->videoSize) {
        auto digest = std::move(digest_);
        return digest->hex();
    }
    return QvUtil::fileMd5(*video);
}

QVPUploadOperation& QVPUploadOperation::initWithUploadTask(std::shared_ptr<QVPUploadTask> task) {
    uploadTask_ = std::move(task);
    return *this;
}

// ---- the main routine ------------------------------------------------------------

void QVPUploadOperation::main() {
    auto task = uploadTask_;
    if (!task) return;
    {
        // A task paused or failed before is resumed by a new operation; a pause that
        // came first wins.
        std::lock_guard lock(startMutex_);
        if (isCancelled()) return;
        task->publishState = QVPPublishStateUploading;
    }
    session_ = RequestService::currentSession();
    if (!canPerform() || failWhenLinked()) return;
    if (auto foreign = task->foreignPath()) {
        // A row or a record that names a file outside the application's folders: nothing
        // of it is read, sent, published or removed.
        kit::log::format("the upload %s names %s, outside its folder: not uploaded",
                     task->videoUUID.value_or("").c_str(), foreign->c_str());
        updateTaskStatusToDb(QVPPublishStateFailed, kForeignFile);
        return;
    }
    do {
        switch (task->publishStep.load()) {
            case QVPUploadStepPreCheckUpload: preCheckUpload(); break;
            case QVPUploadStepPostVideo: postVideo(); break;
            case QVPUploadStepCompleteVideo: completeVideo(); break;
            case QVPUploadStepPostVideoCover: postVideoCover(); break;
            case QVPUploadStepPublishVideo: publishVideo(); break;
            case QVPUploadStepPublishWxFriend: publishWxFriend(); break;
            case QVPUploadStepPublishWx: publishWx(); break;
            case QVPUploadStepPublishQQZone: publishQQZone(); break;
            case QVPUploadStepPublishSinaWeibo: publishSinaWeibo(); break;
            case QVPUploadStepCheckUserId: checkUserId(); break;
            case QVPUploadStepDone:
                task->publishState = QVPPublishStateIdle;
                task->publishStep = QVPUploadStepDone;
                cancel();
                break;
            default:
                updateTaskStatusToDb(QVPPublishStateFailed, kNoStep);
                cancel();
                break;
        }
    } while (canPerform());
    // A reply handler that failed the task ends the loop as soon as the state changes,
    // while it still writes the message, the row and the notification: the operation
    // finishes after the handler has ended its step. A cancelled one (paused, stopped,
    // done) finishes at once.
    std::unique_lock lock(waitMutex_);
    waitCv_.wait(lock, [&] { return (!stepInFlight_ && !chunkInFlight_) || isCancelled(); });
}

void QVPUploadOperation::pause() {
    std::lock_guard lock(startMutex_);
    // A task that failed stays failed: its operation is ending anyway.
    if (uploadTask_ && uploadTask_->publishState != QVPPublishStateFailed)
        uploadTask_->publishState = QVPPublishStatePaused;
    cancel();
}

bool QVPUploadOperation::canPerform() const {
    if (isCancelled() || !uploadTask_) return false;
    int64_t state = uploadTask_->publishState;
    return state != QVPPublishStateFailed && state != QVPPublishStatePaused;
}

bool QVPUploadOperation::inStep(int64_t step) const { return uploadTask_ && uploadTask_->publishStep == step; }

// ---- waiting for replies ---------------------------------------------------------

bool QVPUploadOperation::beginStep(int64_t step) {
    if (!canPerform() || !inStep(step)) return false;
    if (stepInFlight_) {
        waitForReply(stepInFlight_);
        return false;
    }
    stepInFlight_ = true;
    return true;
}

void QVPUploadOperation::waitForReply(const std::atomic<bool>& inFlight) {
    std::unique_lock lock(waitMutex_);
    waitCv_.wait(lock, [&] { return !inFlight.load() || !canPerform(); });
}

void QVPUploadOperation::endStep() {
    stepInFlight_ = false;
    wake();
}

void QVPUploadOperation::wake() {
    {
        // Taking the lock orders a flag's change before a waiting worker's next test.
        std::lock_guard lock(waitMutex_);
    }
    waitCv_.notify_all();
}

void QVPUploadOperation::didCancel() { wake(); }

// ---- state, row and notification ---------------------------------------------------

void QVPUploadOperation::updateTaskStatusToDb(int64_t state, const std::optional<std::string>& errorMsg) {
    auto task = uploadTask_;
    task->publishState = state;
    task->errorText = errorMsg;
    QVDBUploadService::sharedInstance()->updateTaskStatus(task->publishStep, state, errorMsg,
                                                          task->videoUUID.value_or(""));
    if (state != QVPPublishStateUploading) postUploadNotification(false);
}

void QVPUploadOperation::updateUploadProgressToDb(uint64_t bytes) {
    QVDBUploadService::sharedInstance()->updateUploadSize(bytes, uploadTask_->videoUUID.value_or(""));
}

void QVPUploadOperation::postUploadNotification(bool finish) {
    // The notice carries the task as it is when it reaches the main thread: one sent just
    // before the user paused the task does not mark it uploading again.
    auto task = uploadTask_;
    auto sender = self();
    auto post = [task, sender, finish] {
        json info = {{kKeyUploadVideoUUID, task->videoUUID.value_or("")},
                     {kKeyUploadVideoSize, task->uploadedVideoSize.load()},
                     {kKeyUploadStep, task->publishStep.load()},
                     {kKeyUploadStatus, task->publishState.load()},
                     {kKeyUploadFinish, finish}};
        kit::NotificationCenter::defaultCenter().post(kNotifiUploadChangeStatus, sender, info);
    };
    if (kit::dispatch::isMainThread()) {
        post();
    } else {
        kit::dispatch::main().async(std::move(post));
    }
}

void QVPUploadOperation::fail(const std::optional<std::string>& message) {
    // A reply that comes back after a pause, a sign-out or a delete fails nothing: the task
    // keeps the state its cancel gave it and the next operation tries again.
    if (isCancelled()) return;
    updateTaskStatusToDb(QVPPublishStateFailed, message);
}

bool QVPUploadOperation::failWhenLinked() {
    const auto linked = uploadTask_->linkedFile();
    if (!linked) return false;
    kit::log::format("the upload %s: %s was replaced by a symbolic link, not read through it: not uploaded",
                     uploadTask_->videoUUID.value_or("").c_str(), linked->c_str());
    fail(kLinkedFile);
    if (uploadTask_->publishState == QVPPublishStateFailed) tellLinked(*uploadTask_);
    return true;
}

void QVPUploadOperation::callStep(Call call, const std::string& url, const json& params,
                                  std::function<void(const json&)> onSuccess) {
    auto self = this->self<QVPUploadOperation>();
    auto onReply = [self, onSuccess = std::move(onSuccess)](const json& reply) {
        if (isSuccess(reply)) {
            onSuccess(reply);
        } else if (isExpired(reply)) {
            self->signInExpired();
        } else {
            self->fail(reasonOf(reply));
        }
        self->endStep();
    };
    auto onFailure = [self](const RequestError& error) {
        self->fail(describe(error));
        self->endStep();
    };
    if (call == Call::Get) {
        RequestService::get(url, params, std::move(onReply), std::move(onFailure));
    } else {
        RequestService::post(url, params, std::move(onReply), std::move(onFailure));
    }
}

void QVPUploadOperation::signInExpired() {
    // A refusal that comes after a pause, a sign-out or a delete changes nothing, as any
    // failure then.
    if (isCancelled()) return;
    // Failed first, so that the stop of the queue that the sign-out brings keeps it so.
    uploadTask_->publishState = QVPPublishStateFailed;
    RequestService::sessionRefused(session_);
    updateTaskStatusToDb(QVPPublishStateFailed, kRequestLoginExpiredMessage);
}

bool QVPUploadOperation::failedAttempt(const std::optional<std::string>& failure) {
    if (++retryCount_ < kMaxAttempts) return false;
    fail(failure);
    return true;
}

// ---- 2001: permission check -----------------------------------------------------------

void QVPUploadOperation::preCheckUpload() {
    if (!beginStep(QVPUploadStepPreCheckUpload)) return;
    callStep(Call::Get, QvConfigService::httpServer() + "/get_userAuthorityState", json{{"authorityType", "upload"}},
             [this](const json& reply) {
                 if (kit::jsonText(reply, "authorityState") == "1") {
                     uploadTask_->publishStep = QVPUploadStepPostVideo;
                 } else {
                     fail(kNoPermission);
                 }
             });
}

// ---- 2003: the video in chunks -----------------------------------------------------------

void QVPUploadOperation::postVideo() {
    if (!canPerform() || !inStep(QVPUploadStepPostVideo)) return;
    if (chunkInFlight_) {
        waitForReply(chunkInFlight_);
        return;
    }
    auto task = uploadTask_;
    stepInFlight_ = true;
    chunkInFlight_ = true;
    const uint64_t offset = task->uploadedVideoSize;
    const uint64_t total = task->videoSize;
    const uint64_t seq = offset / kChunkSize;

    auto finishHere = [this] {
        chunkInFlight_ = false;
        endStep();
    };
    if (total <= 99) {
        fail(kFileTooSmall);
        return finishHere();
    }
    if (offset >= total) {
        task->publishStep = QVPUploadStepCompleteVideo;
        postUploadNotification(true);
        return finishHere();
    }
    // One chunk at the confirmed offset; the video is never read whole.
    if (failWhenLinked()) return finishHere();
    const auto video = task->ownVideoFile();
    auto bytes = video ? kit::files::readRange(*video, offset, kChunkSize)
                       : kit::files::Result<std::string>(
                             kit::files::Failure{kit::files::Failure::Kind::Other, 0, "the clip is not the task's own"});
    if (!bytes || bytes->empty()) {
        fail(bytes ? kFileTooSmall : readFailure(bytes.failure(), kFileTooSmall));
        return finishHere();
    }
    const uint64_t length = bytes->size();

    std::vector<kit::MultipartPart> parts;
    addText(parts, "file_uuid", task->videoUUID);
    parts.push_back(kit::MultipartPart::text("seq", std::to_string(seq)));
    parts.push_back(kit::MultipartPart::text("offset", std::to_string(offset)));
    parts.push_back(kit::MultipartPart::text("size", std::to_string(length)));
    parts.push_back(kit::MultipartPart::text("md5", QvUtil::md5(*bytes)));
    parts.push_back(
        kit::MultipartPart::bytes("content", "zaradorurud", "application/octet-stream", *bytes));

    auto self = this->self<QVPUploadOperation>();
    sendUpload(QvConfigService::httpUploadServer() + "/video_post", std::move(parts),
               [self, offset, length, total](const UploadAnswer& answer) {
                   self->onChunkReply(answer, offset, length, total);
               });
    // While the chunk is on its way.
    if (!digest_) digest_ = std::make_shared<RunningDigest>();
    digest_->add(offset, *bytes);
}

void QVPUploadOperation::onChunkReply(const UploadAnswer& answer, uint64_t offset, uint64_t length, uint64_t total) {
    auto task = uploadTask_;
    if (answer.expired) {
        signInExpired();
        stepInFlight_ = false;
    } else if (!answer.ok) {
        if (failedAttempt(answer.failure)) stepInFlight_ = false;
        // Otherwise the same chunk goes again on the worker's next pass.
    } else {
        retryCount_ = 0;
        const uint64_t confirmed = offset + length;
        task->uploadedVideoSize = confirmed;
        updateUploadProgressToDb(confirmed);
        postUploadNotification(false);
        if (confirmed >= total) {
            task->publishStep = QVPUploadStepCompleteVideo;
            postUploadNotification(true);
            stepInFlight_ = false;
        }
    }
    chunkInFlight_ = false;  // last: the worker may send the next chunk now
    wake();
}

// ---- 2006: completion -----------------------------------------------------------

void QVPUploadOperation::completeVideo() {
    if (!beginStep(QVPUploadStepCompleteVideo)) return;
    auto task = uploadTask_;
    // The whole file's digest, which the server checks the chunks against: a clip that
    // is not the one its chunks came from, or that cannot be read for it, fails here,
    // naming why, before anything is sent (the server would only say that the digest does
    // not match).
    if (failWhenLinked()) return endStep();
    const auto video = task->ownVideoFile();
    struct stat st {};
    if (!video || ::stat(video->c_str(), &st) != 0) {
        const int error = video ? errno : 0;  // the look's own answer, right after it
        fail(readFailure(kit::files::Failure::of(error, "the clip could not be looked at"), kFileTooSmall));
        return endStep();
    }
    if (!S_ISREG(st.st_mode)) {
        fail(kFileTooSmall);
        return endStep();
    }
    if (static_cast<uint64_t>(st.st_size) != task->videoSize) {
        // Cut short or grown since the chunks were read for `videoSize` bytes.
        kit::log::format("the upload %s: its clip has %lld bytes, its chunks were sent for %llu: not completed",
                         task->videoUUID.value_or("").c_str(), static_cast<long long>(st.st_size),
                         static_cast<unsigned long long>(task->videoSize));
        fail(kVideoChanged);
        return endStep();
    }
    const auto md5 = wholeFileMd5();
    if (!md5) {
        fail(readFailure(md5.failure(), kFileTooSmall));
        return endStep();
    }
    json params = json::object();
    putText(params, "file_uuid", task->videoUUID);
    params["movie_type"] = "mov";
    putText(params, "effect", task->videoEffect);
    putText(params, "effectDetailList", task->videoEffectDetailList);
    putText(params, "direction", task->videoOrientation);
    params["mirror"] = flag(task->isMirror);
    putText(params, "fullfile_md5", *md5);
    putPlaceAndTime(params, "record", task->recordLatitude, task->recordLongitude, task->recordAddress,
                    task->recordTime);
    params["is_from_album"] = flag(task->isFromAlbum);
    putText(params, "record_soft", task->recordSoft);

    callStep(Call::Post, QvConfigService::httpUploadServer() + "/video_complete", params,
             [this](const json&) { uploadTask_->publishStep = QVPUploadStepPostVideoCover; });
}

// ---- 2009: cover -----------------------------------------------------------

void QVPUploadOperation::postVideoCover() {
    if (!beginStep(QVPUploadStepPostVideoCover)) return;
    auto task = uploadTask_;
    if (failWhenLinked()) return endStep();
    const auto path = task->ownCoverFile();
    auto cover = path ? kit::files::readRegularFile(*path, kMaxCoverBytes)
                      : kit::files::Result<std::string>(
                            kit::files::Failure{kit::files::Failure::Kind::Other, 0, "the cover is not the task's own"});
    if (!cover) {
        // The upload cannot be built without its file.
        fail(readFailure(cover.failure(), kCoverUnreadable));
        return endStep();
    }
    std::vector<kit::MultipartPart> parts;
    addText(parts, "video_uuid", task->videoUUID);
    parts.push_back(kit::MultipartPart::text("cover_index", "1"));
    parts.push_back(
        kit::MultipartPart::bytes("video_cover", "quvelavideocover", "application/octet-stream", std::move(*cover)));

    auto self = this->self<QVPUploadOperation>();
    sendUpload(QvConfigService::httpUploadServer() + "/video_cover_post", std::move(parts),
               [self](const UploadAnswer& answer) { self->onCoverReply(answer); });
}

void QVPUploadOperation::onCoverReply(const UploadAnswer& answer) {
    if (answer.ok) {
        retryCount_ = 0;
        uploadTask_->publishStep = QVPUploadStepPublishVideo;
    } else if (answer.expired) {
        signInExpired();
    } else {
        failedAttempt(answer.failure);  // unless it was the last, the cover goes again on the worker's next pass
    }
    endStep();
}

// ---- 2010: publishing -----------------------------------------------------------

void QVPUploadOperation::publishVideo() {
    if (!beginStep(QVPUploadStepPublishVideo)) return;
    auto task = uploadTask_;
    json params = json::object();
    putText(params, "video_uuid", task->videoUUID);
    putText(params, "video_desc", task->shareContent);
    params["is_public"] = "1";
    params["is_post_sina"] = task->isSupportSina ? "0" : "1";
    params["is_show_gps"] = "0";
    params["is_need_audio"] = flag(!kit::isMissing(task->musicPath));
    params["audio_uuid"] = " ";
    putPlaceAndTime(params, "publish", task->publishLatitude, task->publishLongitude, task->publishAddress,
                    task->publishTime);

    callStep(Call::Post, QvConfigService::httpUploadServer() + "/video_publish", params, [this](const json&) {
        auto task = uploadTask_;
        if (task->publishState == QVPPublishStatePaused) {
            // Paused while the call was on its way: the row learns that the video is
            // published, the task stays paused so that it can be resumed.
            QVDBUploadService::sharedInstance()->updateTaskStatus(QVPUploadStepPublishVideo, QVPPublishStateUploading,
                                                                  std::nullopt, task->videoUUID.value_or(""));
        } else {
            updateTaskStatusToDb(QVPPublishStateUploading, std::nullopt);
        }
        kit::NotificationCenter::defaultCenter().post(kNotifiUploadPublished, self(),
                                                      json{{kKeyUploadVideoUUID, task->videoUUID.value_or("")}});
        if (task->isSupportQQZone) {
            task->publishStep = QVPUploadStepPublishQQZone;
        } else if (task->isSupportWx) {
            task->publishStep = QVPUploadStepPublishWx;
        } else if (task->isSupportWxFriend) {
            task->publishStep = QVPUploadStepPublishWxFriend;
        } else if (task->isSupportSina) {
            task->publishStep = QVPUploadStepPublishSinaWeibo;
        } else {
            task->publishStep = QVPUploadStepCheckUserId;
        }
    });
}

// ---- 2012 to 2015: one share -----------------------------------------------------------

void QVPUploadOperation::publishWxFriend() {
    shareStep(QVPUploadStepPublishWxFriend, uploadTask_->isSupportWxFriend,
              kit::sdk::SharePlatformSubTypeWechatTimeline);
}
void QVPUploadOperation::publishWx() {
    shareStep(QVPUploadStepPublishWx, uploadTask_->isSupportWx, kit::sdk::SharePlatformSubTypeWechatSession);
}
void QVPUploadOperation::publishQQZone() {
    shareStep(QVPUploadStepPublishQQZone, uploadTask_->isSupportQQZone, kit::sdk::SharePlatformSubTypeQZone);
}
void QVPUploadOperation::publishSinaWeibo() {
    shareStep(QVPUploadStepPublishSinaWeibo, uploadTask_->isSupportSina, kit::sdk::SharePlatformTypeSinaWeibo);
}

void QVPUploadOperation::shareStep(int64_t step, bool enabled, int platform) {
    if (!canPerform() || !inStep(step)) return;
    if (!enabled) {
        uploadTask_->publishStep = QVPUploadStepCheckUserId;
        return;
    }
    if (!beginStep(step)) return;
    shareToThirdPlatform(platform);
}

void QVPUploadOperation::shareToThirdPlatform(int platform) {
    using namespace kit::sdk;
    auto task = uploadTask_;
    const ShareTarget target = shareTarget(platform);
    std::string link = QvConfigService::shareServer() + "/video/uuid/";
    if (!kit::isMissing(task->videoUUID)) link += *task->videoUUID;
    link += std::string("?type=") + target.linkType;
    task->shareUrl = link;
    const std::string text = QvConfigService::getShareTextByShareType(platform) + " " + task->shareTitle.value_or("");
    const std::string cover = task->ownCoverFile().value_or("");

    ShareParams params;
    switch (platform) {
        case SharePlatformTypeSinaWeibo:
            params.setupShareParams(text + link, {cover}, link, text, ShareContentTypeImage);
            break;
        case SharePlatformSubTypeQZone:
            params.setupQQParams(text, text, link, "", cover, ShareContentTypeWebPage, SharePlatformSubTypeQZone);
            break;
        default: params.setupShareParams(text, {cover}, link, text, ShareContentTypeWebPage); break;
    }

    auto self = this->self<QVPUploadOperation>();
    const char* reportName = target.reportName;
    SocialShare::share(platform, params, [self, reportName](int state, const json&, const std::optional<Error>& error) {
        switch (state) {
            case ShareResponseStateSuccess: {
                auto task = self->uploadTask_;
                json report = json::object();
                putText(report, "blog_id", task->videoUUID);
                report["platform"] = reportName;
                report["device"] = "ios";
                putText(report, "contents", task->shareContent);
                putText(report, "uid", QvCurrentUserInfo::getQvUserId());
                // Answered or not, the share is done.
                auto done = [self] {
                    self->uploadTask_->publishStep = QVPUploadStepCheckUserId;
                    self->endStep();
                };
                RequestService::get(
                    QvConfigService::httpServer() + "/shareThird_Success", report, [done](const json&) { done(); },
                    [done](const RequestError&) { done(); });
                break;
            }
            case ShareResponseStateFail:
                self->fail(error ? error->localizedDescription() : std::string(kRequestDefaultFailMessage));
                self->endStep();
                break;
            case ShareResponseStateCancel:
                self->fail(kShareCancelled);
                self->endStep();
                break;
            default: break;  // begin
        }
    });
}

// ---- 2016: final check -----------------------------------------------------------

void QVPUploadOperation::checkUserId() {
    if (!canPerform() || !inStep(QVPUploadStepCheckUserId)) return;
    auto task = uploadTask_;
    if (kit::isMissing(QvCurrentUserInfo::getQvUserId())) {
        // Nobody is signed in: the task fails and every stored task stays.
        fail(kUserLost);
        return;
    }
    task->publishStep = QVPUploadStepDone;
    task->removeOwnFiles(true, false, true);
}
