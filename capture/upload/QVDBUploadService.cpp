#include "capture/upload/QVDBUploadService.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/upload/QVPUploadService.h"
#include "core/store/DBHelper.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/ui/AlertView.h"

namespace {

namespace fs = std::filesystem;

std::shared_ptr<DBHelper> table() { return QVPUploadTask::getUsingLKDBHelper(); }

// What a record may be: the folder's files are read at every start and may have been
// put there by anyone.
constexpr size_t kMaxRecords = 1000;
constexpr uint64_t kMaxRecordBytes = 64 * 1024;
constexpr size_t kMaxSalvagedRows = 10000;

// The record's file of a task, or nothing for a key that is no plain file name.
std::optional<std::string> recordPath(const std::string& videoUUID) {
    if (videoUUID.empty() || videoUUID.size() > 64) return std::nullopt;
    for (char c : videoUUID) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return std::nullopt;
    }
    return QVDBUploadService::recordsFolder() + "/" + videoUUID + ".json";
}

// Published (or past it): the video is the server's, nothing is left to lose.
bool isFinished(const QVPUploadTask& task) {
    const int64_t step = task.publishStep;
    return step > QVPUploadStepPublishVideo ||
           (step == QVPUploadStepPublishVideo && task.publishState != QVPPublishStateFailed);
}

// Queued for publishing (the publish screen was left with it).
bool wasQueued(const QVPUploadTask& task) { return task.publishStep >= QVPUploadStepPreCheckUpload; }

bool hasClip(const QVPUploadTask& task) {
    return !kit::isMissing(task.videoPath) && kit::files::fileSize(*task.videoPath) > 0;
}

// The files a task owns, besides its clip.
void removeOtherFiles(const QVPUploadTask& task) {
    for (const auto* path : {&task.musicPath, &task.shareCoverPath}) {
        if (!kit::isMissing(*path)) QvUtil::deleteFile(**path);
    }
}

// How the user knows an upload: its description and when it was published.
std::string describe(const QVPUploadTask& task) {
    std::string text = kit::isMissing(task.shareContent) ? std::string("未命名的视频") : *task.shareContent;
    const auto& when = kit::isMissing(task.publishTime) ? task.recordTime : task.publishTime;
    if (!kit::isMissing(when)) text += "（" + *when + "）";
    return text;
}

// The uploads that could not be rebuilt, told to the user once the screen is there.
void tellLost(const QVDBUploadService::Tasks& lost) {
    std::string message = "本地数据已损坏，以下视频的视频文件已不在，无法继续上传：";
    for (const auto& task : lost) {
        message += "\n" + describe(*task);
        std::fprintf(stderr, "quvela: the upload %s is lost: its clip %s is gone\n",
                     task->videoUUID.value_or("").c_str(), task->videoPath.value_or("(none)").c_str());
    }
    kit::dispatch::main().async([message] { kit::AlertView::make("温馨提示", message, {}, std::string("确定"))->show(); });
}

// Rebuilt tasks of the signed-in user join the upload queue when it runs already (the
// database was found damaged while it ran); otherwise its next launch loads them.
void queueRebuilt(const QVDBUploadService::Tasks& rebuilt) {
    kit::dispatch::main().async([rebuilt] {
        const auto user = QvCurrentUserInfo::getQvUserId();
        auto service = QVPUploadService::sharedInstance();
        if (kit::isMissing(user) || !service->isRunning()) return;
        const auto list = service->uploadTasksArray().value_or(QVPUploadService::Tasks{});
        for (const auto& task : rebuilt) {
            if (task->userId != *user || !wasQueued(*task) || isFinished(*task)) continue;
            const bool listed = std::any_of(list.begin(), list.end(),
                                            [&](const auto& t) { return t->videoUUID == task->videoUUID; });
            if (!listed) service->resumeTask(task);
        }
    });
}

}  // namespace

std::shared_ptr<QVDBUploadService> QVDBUploadService::sharedInstance() { return kit::AppContext::current().getShared<QVDBUploadService>(); }

QVDBUploadService::QVDBUploadService() : records_(kit::dispatch::serial("quvela.upload.records")) {}

std::string QVDBUploadService::recordsFolder() { return QvUtil::dbFolderPath() + "/uploadtasks"; }

QVDBUploadService::Tasks QVDBUploadService::getAllUnFinishedWithPauseUploadTasksByUserId(const std::string& userId) {
    return table()->find<QVPUploadTask>(
        {"(publishStep < ? or (publishStep = ? and publishState = ?)) and userId = ? and publishStep > 2000",
         {QVPUploadStepPublishVideo, QVPUploadStepPublishVideo, QVPPublishStateFailed, userId}},
        "rowid desc");
}

void QVDBUploadService::insertOrReplaceTask(const std::shared_ptr<QVPUploadTask>& task) {
    if (!task) return;
    // Made now, or queued when the main thread finds the file locked (and kept for the
    // next start when the application ends before the lock goes).
    table()->insertOrUpdate(*task, {"videoUUID = ?", {task->videoUUID.value_or("")}});
    refreshRecord(task->videoUUID.value_or(""));
}

std::shared_ptr<QVPUploadTask> QVDBUploadService::getUploadTask(const std::string& videoUUID) {
    return table()->findFirst<QVPUploadTask>({"videoUUID = ?", {videoUUID}});
}

void QVDBUploadService::deleteTask(const std::string& videoUUID) {
    forgetRecord(videoUUID);  // first: a task whose row went must not come back from its record
    table()->remove({"videoUUID = ?", {videoUUID}});
}

void QVDBUploadService::deleteAllTask() {
    for (const auto& task : recordedTasks()) forgetRecord(task->videoUUID.value_or(""));
    table()->remove({"1=1", {}});
}

void QVDBUploadService::updateTaskStatus(int64_t step, int64_t state, const std::optional<std::string>& error,
                                         const std::string& videoUUID) {
    table()->update({"publishStep = ?, publishState = ?, errorText = ?", {step, state, error.value_or("")}},
                    {"videoUUID = ?", {videoUUID}});
    refreshRecord(videoUUID);
}

void QVDBUploadService::updateUploadSize(uint64_t size, const std::string& videoUUID) {
    table()->update({"uploadedVideoSize = ?", {size}}, {"videoUUID = ?", {videoUUID}});
    // The record learns the confirmed bytes once they are the whole video: a task rebuilt
    // from it must not send again what the server already completed.
    refreshRecord(videoUUID, true);
}

QVDBUploadService::Tasks QVDBUploadService::getAllUnFinishedUploadTasksByUserIdBeforeData(
    const std::string& userId, const std::optional<std::string>& deleteDate) {
    if (kit::isMissing(deleteDate)) {
        return table()->find<QVPUploadTask>({"publishStep <= ? and userId = ? and publishState = ?",
                                             {QVPUploadStepPublishVideo, userId, QVPPublishStateFailed}},
                                            "rowid desc");
    }
    return table()->find<QVPUploadTask>(
        {"publishStep <= ? and userId = ? and publishState = ? and publishTime < ?",
         {QVPUploadStepPublishVideo, userId, QVPPublishStateFailed, *deleteDate}},
        "rowid desc");
}

// ---- the records -------------------------------------------------------------------

void QVDBUploadService::refreshRecord(const std::string& videoUUID, bool onceVideoComplete) {
    const auto path = recordPath(videoUUID);
    if (!path) return;
    std::weak_ptr<QVDBUploadService> weak = self<QVDBUploadService>();
    records_->async([weak, videoUUID, onceVideoComplete, path = *path] {
        auto me = weak.lock();
        if (!me) return;
        {
            std::lock_guard lock(me->mutex_);
            if (me->forgotten_.count(videoUUID)) return;
        }
        auto row = me->getUploadTask(videoUUID);
        if (!row) return;  // unreadable now (or queued): the record stays as it is
        if (isFinished(*row)) {
            kit::files::remove(path);
            return;
        }
        if (onceVideoComplete && row->uploadedVideoSize < row->videoSize) return;
        kit::files::createFolder(recordsFolder());
        kit::files::writeFileAtomic(path, table()->rowAsJson(*row).dump());
        // The task may have been deleted since it was read: forgetRecord() removed the
        // record then, before this wrote it again. A deleted task gets no record back.
        std::lock_guard lock(me->mutex_);
        if (me->forgotten_.count(videoUUID)) kit::files::remove(path);
    });
}

void QVDBUploadService::forgetRecord(const std::string& videoUUID) {
    {
        std::lock_guard lock(mutex_);
        forgotten_.insert(videoUUID);
    }
    if (auto path = recordPath(videoUUID)) kit::files::remove(*path);
}

void QVDBUploadService::flushRecords() { records_->sync([] {}); }

QVDBUploadService::Tasks QVDBUploadService::recordedTasks() const {
    Tasks out;
    std::error_code ec;
    size_t seen = 0;
    for (fs::directory_iterator it(recordsFolder(), ec), end; !ec && it != end && seen < kMaxRecords;
         it.increment(ec), ++seen) {
        const fs::path file = it->path();
        if (file.extension() != ".json" || kit::files::fileSize(file.string()) > kMaxRecordBytes) continue;
        auto text = kit::files::readFile(file.string());
        auto row = text ? kit::parseJson(*text) : std::nullopt;
        auto task = row ? std::dynamic_pointer_cast<QVPUploadTask>(table()->objectFromJson(*row)) : nullptr;
        // A record is its task's own: one under another name is no record.
        if (!task || task->videoUUID.value_or("") != file.stem().string()) continue;
        out.push_back(std::move(task));
    }
    return out;
}

bool QVDBUploadService::rebuildTasks(const std::string& damagedFile) {
    auto helper = table();
    // What survives: the rows still readable in the damaged file, and the records; a
    // record knows the confirmed bytes only once complete, the damaged file perhaps more.
    std::map<std::string, std::shared_ptr<QVPUploadTask>> found;
    if (!damagedFile.empty()) {
        for (auto& row : helper->salvageRows(damagedFile, kMaxSalvagedRows)) {
            auto task = std::dynamic_pointer_cast<QVPUploadTask>(row);
            if (task && !kit::isMissing(task->videoUUID)) found.emplace(*task->videoUUID, task);
        }
    }
    for (auto& record : recordedTasks()) {
        auto [it, added] = found.emplace(*record->videoUUID, record);
        if (!added && record->uploadedVideoSize > it->second->uploadedVideoSize)
            it->second->uploadedVideoSize = record->uploadedVideoSize.load();
    }

    Tasks rebuilt, lost;
    for (auto& [uuid, task] : found) {
        if (getUploadTask(uuid)) continue;  // the table has it
        if (isFinished(*task)) {
            if (auto path = recordPath(uuid)) kit::files::remove(*path);
            continue;
        }
        if (hasClip(*task)) {
            task->rowid = 0;
            if (!helper->insert(*task)) return false;  // not now: again at the next use
            rebuilt.push_back(task);
            refreshRecord(uuid);
            continue;
        }
        // Nothing to upload any more: the task goes with its other files.
        if (wasQueued(*task)) lost.push_back(task);
        removeOtherFiles(*task);
        if (auto path = recordPath(uuid)) kit::files::remove(*path);
    }
    // Rows of unfinished tasks that have no record yet get one.
    for (auto& row : helper->find<QVPUploadTask>({"", {}})) {
        const std::string uuid = row->videoUUID.value_or("");
        if (isFinished(*row) || found.count(uuid)) continue;
        if (auto path = recordPath(uuid); path && !kit::files::exists(*path)) refreshRecord(uuid);
    }

    if (!rebuilt.empty()) {
        std::fprintf(stderr, "quvela: %zu upload task(s) rebuilt from their records\n", rebuilt.size());
        queueRebuilt(rebuilt);
    }
    if (!lost.empty()) tellLost(lost);
    return true;
}
