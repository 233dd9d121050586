#include "accounts/QueueUploadStep.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/upload/QVDBUploadService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/ScriptRunner.h"

namespace upload_dev {

namespace {

namespace fs = std::filesystem;

// How long the step waits for the store's answer (its record and row written on their
// queue: milliseconds, longer beside a disk that is writing).
constexpr double kAnswerSeconds = 60;

// The picture's kind by its first bytes: "jpg", "png", or "" for anything else; or why it
// cannot be read.
kit::files::Result<std::string> coverKind(const std::string& path) {
    auto head = kit::files::readRange(path, 0, 8);
    if (!head) return head.failure();
    if (head->size() >= 3 && static_cast<unsigned char>((*head)[0]) == 0xFF && static_cast<unsigned char>((*head)[1]) == 0xD8)
        return "jpg";
    if (head->size() == 8 && head->compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "png";
    return "";
}

const bool queueUploadStepRegistered = [] {
    kit::host::registerScriptStep(
        {"queue-upload", "queue-upload CLIP COVER [DESCRIPTION]",
         "queue a clip and its cover (jpg, png) for upload as the signed-in user", 2, 3,
         [](const std::vector<std::string>& words) {
             return queueUpload(words[0], words[1], words.size() > 2 ? words[2] : std::string());
         }});
    return true;
}();

}  // namespace

std::string queueUpload(const std::string& clip, const std::string& cover, const std::string& description,
                        std::string* videoUUID) {
    auto user = QvCurrentUserInfo::getQvUserId();
    if (kit::isMissing(user)) return "nobody is signed in";
    std::error_code ec;
    if (!fs::is_regular_file(clip, ec) || kit::files::fileSize(clip) == 0) return "no clip at " + clip;
    if (!fs::is_regular_file(cover, ec)) return "no cover at " + cover;
    // What kept a file from being read or copied, as the system says it (no descriptor
    // left, no room): the cause, not the file, is named.
    const auto because = [](const kit::files::Failure& failure) {
        return std::string(": ") + std::strerror(failure.error != 0 ? failure.error : EIO);
    };
    const auto kind = coverKind(cover);
    if (!kind) return "cannot read the cover " + cover + because(kind.failure());
    if (kind->empty()) return "the cover is neither a JPEG nor a PNG picture: " + cover;

    auto task = std::make_shared<QVPUploadTask>();
    const std::string uuid = QvUtil::stringWithNewUUID();
    std::string extension = fs::path(clip).extension().string();
    if (extension.empty()) extension = ".mp4";
    const std::string videoPath = QvUtil::videoFolderPath() + "/" + uuid + extension;
    const std::string coverPath = QvUtil::imageFolderPath() + "/" + uuid + "." + *kind;
    if (const auto copied = kit::files::copy(clip, videoPath); !copied)
        return "cannot copy the clip into " + videoPath + because(copied.failure());
    if (const auto copied = kit::files::copy(cover, coverPath); !copied) {
        const std::string why = "cannot copy the cover into " + coverPath + because(copied.failure());
        kit::files::remove(videoPath);
        return why;
    }
    task->videoUUID = uuid;
    task->userId = *user;
    task->videoPath = videoPath;
    task->shareCoverPath = coverPath;
    task->videoSize = kit::files::fileSize(videoPath);
    task->shareTitle = description;
    task->shareContent = description;
    task->videoOrientation = "v";
    const int64_t now = kit::Clock::nowSeconds();
    task->publishTime = QvUtil::formatLongDate(now, "yyyy-MM-dd HH:mm:ss");
    task->recordTime = task->publishTime;
    task->recordSoft = "quvela";
    task->publishStep = QVPUploadStepPreCheckUpload;
    task->publishState = QVPPublishStateIdle;
    // The publish screen's road: written off this thread, and handed to the upload queue
    // once kept; the step waits for the answer, the main loop turning meanwhile.
    struct Answer {
        bool kept = false;
        std::string refusal;
    };
    auto answer = std::make_shared<std::optional<Answer>>();
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(
        task, [answer](bool kept, const std::shared_ptr<QVPUploadTask>&, const std::string& refusal) {
            *answer = Answer{kept, refusal};
        });
    if (!kit::RunLoop::main().runUntil([answer] { return answer->has_value(); }, kAnswerSeconds))
        return "the upload was not answered within " + std::to_string(int(kAnswerSeconds)) +
               " s (it may still be queued)";
    if (!(*answer)->kept) {
        // Not kept, so not queued: its copies go, and the user reads why.
        kit::files::removeFile(videoPath);
        kit::files::removeFile(coverPath);
        return (*answer)->refusal;
    }
    if (videoUUID) *videoUUID = uuid;
    return "";
}

}  // namespace upload_dev
