#include "capture/upload/QVDBUploadService.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/upload/QVPUploadService.h"
#include "core/store/DBHelper.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"

namespace {

namespace fs = std::filesystem;

std::shared_ptr<DBHelper> table() { return QVPUploadTask::getUsingLKDBHelper(); }

constexpr size_t kMaxSalvagedRows = 10000;
// The uploads the lost-uploads alert names (the rest it counts), and the lines a start
// writes to the log about records.
constexpr size_t kNamedLost = 3;
constexpr size_t kLoggedRecords = 20;

// What the records may cost: the folder is read at every start and anyone may have put
// anything there (settings "uploadRecordBudget" of Config.plist).
struct RecordBudget {
    size_t maxRecords;        // records read in one batch (a start reads them all, batch by batch)
    uint64_t maxRecordBytes;  // one record's file
    size_t maxTextBytes;      // a text of a record or of a salvaged row, paths aside
};

RecordBudget recordBudget() {
    const auto& settings = QvConfigPlist::values();
    const auto it = settings.find("uploadRecordBudget");
    const nlohmann::json budget = it != settings.end() && it->is_object() ? *it : nlohmann::json::object();
    auto positive = [&](const char* key, int64_t fallback) {
        const int64_t value = kit::jsonInt(budget, key);
        return value > 0 ? value : fallback;
    };
    return {size_t(positive("maxRecords", 100)), uint64_t(positive("maxRecordBytes", 64 * 1024)),
            size_t(positive("maxTextBytes", 1024))};
}

// Cuts the text to at most `bytes`, at the start of a UTF-8 character.
void cutText(std::optional<std::string>& text, size_t bytes) {
    if (!text || text->size() <= bytes) return;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>((*text)[end]) & 0xC0) == 0x80) --end;
    text->resize(end);
}

// The texts of a task read from a record or a damaged file are bounded before anything
// shows or sends them (its paths are checked instead: QVPUploadTask::foreignPath).
void boundTexts(QVPUploadTask& task, size_t bytes) {
    for (auto* text : {&task.shareTitle, &task.shareContent, &task.userId, &task.musicName, &task.musicUUID,
                       &task.publishLatitude, &task.publishLongitude, &task.publishAddress, &task.publishTime,
                       &task.recordLatitude, &task.recordLongitude, &task.recordAddress, &task.recordTime,
                       &task.errorText, &task.shareUrl, &task.serverVideoId, &task.videoEffect,
                       &task.videoEffectDetailList, &task.videoOrientation, &task.videoFileMd5, &task.recordSoft})
        cutText(*text, bytes);
}

// The name of the record's file of a task in the records' folder, or nothing for a key
// that is no plain file name (told without looking at the folder).
std::optional<std::string> recordName(const std::string& videoUUID) {
    if (videoUUID.empty() || videoUUID.size() > 64) return std::nullopt;
    for (char c : videoUUID) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return std::nullopt;
    }
    return videoUUID + ".json";
}

// The record's file of a task, or nothing for a key that is no plain file name.
std::optional<std::string> recordPath(const std::string& videoUUID) {
    const auto name = recordName(videoUUID);
    if (!name) return std::nullopt;
    return QVDBUploadService::recordsFolder() + "/" + *name;
}

// Published (or past it): the video is the server's, nothing is left to lose.
bool isFinished(const QVPUploadTask& task) {
    const int64_t step = task.publishStep;
    return step > QVPUploadStepPublishVideo ||
           (step == QVPUploadStepPublishVideo && task.publishState != QVPPublishStateFailed);
}

// Queued for publishing (the publish screen was left with it).
bool wasQueued(const QVPUploadTask& task) { return task.publishStep >= QVPUploadStepPreCheckUpload; }

// How far a task has come, by what it says: a draft; then queued for publishing, by its
// step and then the bytes the server confirmed; then finished (published, or deleted),
// which nothing brings back. Of a row and a record of one task, the one further along
// tells what became of it (a write the other did not get was lost with a kill, or waits
// for a lock).
std::tuple<int, int64_t, uint64_t> progress(const QVPUploadTask& task) {
    if (isFinished(task) || task.publishState == QVPPublishStateDeleted) return {2, 0, 0};
    if (!wasQueued(task)) return {0, 0, 0};
    return {1, task.publishStep.load(), task.uploadedVideoSize.load()};
}

bool hasClip(const QVPUploadTask& task) {
    const auto clip = task.ownVideoFile();
    return clip && kit::files::fileSize(*clip) > 0;
}

// What the alert about lost uploads says: the first few by name, a count of the rest.
std::string lostMessage(const QVDBUploadService::Tasks& lost) {
    std::string message = "本地数据已损坏，以下视频的视频文件已不在，无法继续上传：";
    for (size_t i = 0; i < lost.size() && i < kNamedLost; ++i) message += "\n" + lost[i]->describe();
    if (lost.size() > kNamedLost) message += "\n……以及另外" + std::to_string(lost.size() - kNamedLost) + "个视频";
    return message;
}

// A name from a record or a folder as the log shows it: at most 256 bytes, control
// characters as "?".
std::string loggable(std::string text) {
    if (text.size() > 256) text.resize(256);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

// Writes a line about each of the first tasks, then one about the rest.
void logTasks(const QVDBUploadService::Tasks& tasks, const char* what) {
    size_t written = 0;
    for (const auto& task : tasks) {
        if (written++ == kLoggedRecords) {
            kit::log::format("%zu more upload(s) %s", tasks.size() - kLoggedRecords, what);
            break;
        }
        kit::log::format("the upload %s (%s) %s", loggable(task->videoUUID.value_or("")).c_str(),
                     loggable(task->videoPath.value_or("no clip")).c_str(), what);
    }
}

// The task of the columns `columns` with those of `written` over them.
std::shared_ptr<QVPUploadTask> withColumns(nlohmann::json columns, const nlohmann::json& written) {
    for (const auto& [column, value] : written.items()) columns[column] = value;
    return std::dynamic_pointer_cast<QVPUploadTask>(table()->objectFromJson(columns));
}

// The task of the record at `path` with the columns of `written` over its own; with
// `makes`, of `written` alone when there is no record. Null when there is none to take it;
// `unread`, when given, then gets why the record could not be read, if it could not.
std::shared_ptr<QVPUploadTask> recordWith(const std::string& path, const nlohmann::json& written, bool makes,
                                          std::optional<kit::files::Failure>* unread = nullptr) {
    nlohmann::json record;
    if (auto text = kit::files::readRegularFile(path, recordBudget().maxRecordBytes)) {
        if (auto parsed = kit::parseJson(*text); parsed && parsed->is_object()) record = std::move(*parsed);
    } else if (unread) {
        *unread = text.failure();
    }
    if (!record.is_object()) {
        if (!makes) return nullptr;
        record = nlohmann::json::object();
    }
    return withColumns(std::move(record), written);
}

// The folder the records that were refused are moved to (beside the records).
std::string setAsideFolder() { return QvUtil::dbFolderPath() + "/uploadtasks-refused"; }

// Moves a refused record out of the records: not deleted, not acted on, named in the log.
void setAside(const fs::path& file, const std::string& why) {
    const std::string folder = setAsideFolder();
    kit::files::createFolder(folder);
    const bool moved = kit::files::move(file.string(), (fs::path(folder) / file.filename()).string()).has_value();
    kit::log::format("the upload record %s is %s: %s", loggable(file.filename().string()).c_str(),
                 !moved ? "refused (it could not be set aside)" : ("set aside in " + folder).c_str(),
                 loggable(why).c_str());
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
    Tasks tasks = table()->find<QVPUploadTask>(
        {"(publishStep < ? or (publishStep = ? and publishState = ?)) and userId = ? and publishStep > 2000",
         {QVPUploadStepPublishVideo, QVPUploadStepPublishVideo, QVPPublishStateFailed, userId}},
        "rowid desc");
    // The newest: those whose rows wait to be written (for the lock, or brought to what
    // their records say), as they will be (copies), in place of what their rows say now;
    // one that will be finished is not listed.
    Tasks waiting;
    std::set<std::string> waits;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [uuid, task] : waiting_) {
            if (task->userId.value_or("") != userId) continue;
            waits.insert(uuid);
            if (!wasQueued(*task) || isFinished(*task) || task->publishState == QVPPublishStateDeleted) continue;
            waiting.push_back(std::dynamic_pointer_cast<QVPUploadTask>(table()->objectFromJson(table()->rowAsJson(*task))));
        }
    }
    std::erase(waiting, nullptr);
    std::erase_if(tasks, [&](const auto& t) { return waits.count(t->videoUUID.value_or("")) != 0; });
    tasks.insert(tasks.begin(), waiting.begin(), waiting.end());
    return tasks;
}

std::string uploadNotKeptMessage(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "发布失败：存储空间不足，本地数据无法写入，视频未能加入上传队列。请清理存储空间后重试。";
        case EMFILE:
        case ENFILE:
            return "发布失败：应用同时打开的文件已达系统允许的上限，本地数据无法写入，视频未能加入上传队列。"
                   "请退出应用后重新打开，再重试。";
        case EACCES:
        case EPERM:
        case EROFS:
            return "发布失败：应用的数据文件夹不允许写入，视频未能加入上传队列。请检查数据文件夹 " +
                   kit::files::pathInRoot("Library/quveladb") + " 的权限后重试。";
        default:
            return kUploadNotKeptMessage;
    }
}

namespace {

// The columns an insertOrReplaceTask() of `task` gives the row, as the record takes them:
// the confirmed bytes only once they are the whole video.
nlohmann::json writtenColumns(const QVPUploadTask& task) {
    nlohmann::json written = table()->rowAsJson(task);
    if (task.uploadedVideoSize < task.videoSize) written.erase("uploadedVideoSize");
    return written;
}

// A task queued for publishing whose row is there goes to the upload queue, when it is the
// signed-in user's (another's waits for their next launch): added to the list the queue
// runs, or the queue launched with it (main thread). A finished one goes nowhere (it would
// be published again), and a failed or paused one waits for the user, as at a start.
void handToUploadQueue(const std::shared_ptr<QVPUploadTask>& row) {
    const auto user = QvCurrentUserInfo::getQvUserId();
    if (!row || kit::isMissing(user) || row->userId.value_or("") != *user) return;
    if (!wasQueued(*row) || isFinished(*row) || row->publishState == QVPPublishStateFailed ||
        row->publishState == QVPPublishStatePaused || row->publishState == QVPPublishStateDeleted)
        return;
    QVPUploadService::sharedInstance()->resumeTask(row);
    QVPUploadService::launch();
}

}  // namespace

bool QVDBUploadService::insertOrReplaceTask(const std::shared_ptr<QVPUploadTask>& task, std::string* refusal) {
    if (!task) return false;
    comes(*task);
    if (!wasQueued(*task) || isFinished(*task)) return writeDraft(task);
    Answer answer;
    records_->sync([&] {
        DBHelper::BriefWaits brief;
        answer = keepQueued(task, {});
    });
    if (!answer.kept && refusal) *refusal = uploadNotKeptMessage(answer.error);
    return answer.kept;
}

void QVDBUploadService::insertOrReplaceTask(const std::shared_ptr<QVPUploadTask>& task, Kept then, Complete complete) {
    if (!task || !wasQueued(*task) || isFinished(*task)) {
        // Not queued for publishing: written as the caller would write it.
        std::string refusal;
        const bool kept = insertOrReplaceTask(task, &refusal);
        kit::dispatch::main().async([then = std::move(then), kept, task, refusal] {
            then(kept, kept ? task : nullptr, refusal);
        });
        return;
    }
    comes(*task);
    std::weak_ptr<QVDBUploadService> weak = self<QVDBUploadService>();
    records_->async([weak, task, complete = std::move(complete), then = std::move(then)]() mutable {
        auto me = weak.lock();
        Answer answer;
        if (me) {
            DBHelper::BriefWaits brief;
            answer = me->keepQueued(task, complete);
        } else {
            answer.error = ECANCELED;
        }
        kit::dispatch::main().async([answer, then = std::move(then)] {
            // Its row is there: the upload queue takes it now (one whose row waits takes
            // it once the row is made).
            if (answer.kept && answer.row) handToUploadQueue(answer.row);
            then(answer.kept, answer.row, answer.kept ? "" : uploadNotKeptMessage(answer.error));
        });
    });
}

bool QVDBUploadService::rowWaits(const std::string& videoUUID) const {
    std::lock_guard lock(mutex_);
    return waiting_.count(videoUUID) != 0;
}

void QVDBUploadService::comes(const QVPUploadTask& task) {
    // Until its record is made the task is coming: a record of it without its row is not
    // taken for one that lost its row.
    const std::string uuid = task.videoUUID.value_or("");
    if (!recordName(uuid)) return;
    std::lock_guard lock(mutex_);
    coming_.insert(uuid);
}

void QVDBUploadService::came(const std::string& videoUUID) {
    std::lock_guard lock(mutex_);
    coming_.erase(videoUUID);
}

std::optional<nlohmann::json> QVDBUploadService::rowColumns(const std::string& videoUUID) {
    auto row = getUploadTask(videoUUID);
    if (!row) return std::nullopt;
    return table()->rowAsJson(*row);
}

bool QVDBUploadService::writeDraft(const std::shared_ptr<QVPUploadTask>& task) {
    // Its record is made whatever becomes of the write (refreshRecord ends its coming):
    // a write refused or lost does not lose the task. The write is made now, or queued when
    // the main thread finds the file locked (and kept for the next start when the
    // application ends before the lock goes).
    const std::string uuid = task->videoUUID.value_or("");
    const nlohmann::json written = writtenColumns(*task);
    table()->insertOrUpdate(*task, {"videoUUID = ?", {uuid}});
    refreshRecord(uuid, false, &written, true);
    return true;
}

QVDBUploadService::Answer QVDBUploadService::keepQueued(const std::shared_ptr<QVPUploadTask>& task,
                                                        const Complete& complete) {
    // On the records' queue, after every record write queued before it (none of them takes
    // it back), meeting a lock as the main thread does. One that cannot be kept is refused
    // now, never accepted to be lost in silence.
    const std::string uuid = task->videoUUID.value_or("");
    const auto name = recordName(uuid);
    const auto refused = [&](int error, const std::string& why) {
        kit::log::format("the upload %s is refused: %s", loggable(uuid).c_str(), why.c_str());
        came(uuid);
        return Answer{false, error != 0 ? error : EIO, nullptr};
    };
    if (auto failure = DBHelper::openFailure())
        return refused(failure->error, "the local store cannot be opened: " + failure->describe());
    // What the store keeps of it: its row, or, while the file does not show it, its record.
    const std::optional<nlohmann::json> row = rowColumns(uuid);
    // The records' folder is walked to once (made, as for any record) and held: its record
    // is read, written, read back and put back relative to it.
    std::optional<kit::files::HeldFolder> records;
    std::optional<kit::files::Failure> unheld;  // why it could not be held
    if (name) {
        if (auto held = kit::files::HeldFolder::open(recordsFolder())) {
            records.emplace(std::move(*held));
        } else {
            unheld = held.failure();
        }
    }
    // What stood there before: the record a task the file does not show is completed from
    // and written over, and what comes back if it is refused.
    std::optional<std::string> before;
    if (records) {
        if (auto text = records->readRegularFile(*name, recordBudget().maxRecordBytes)) before = std::move(*text);
    }
    std::optional<nlohmann::json> recorded;
    if (before) {
        if (auto parsed = kit::parseJson(*before); parsed && parsed->is_object()) recorded = std::move(*parsed);
    }
    if (complete) {
        const auto stored = row        ? withColumns(*row, nlohmann::json::object())
                            : recorded ? withColumns(*recorded, nlohmann::json::object())
                                       : nullptr;
        complete(*task, stored.get());
    }
    const auto undoRecord = [&] {
        if (!records) return;
        if (before) {
            records->writeAtomic(*name, *before);
        } else {
            records->removeFile(*name);
        }
    };
    bool recordWritten = false;
    if (const auto kept = recordQueued(uuid, records ? &*records : nullptr, unheld ? &*unheld : nullptr,
                                       writtenColumns(*task), row, recorded, recordWritten);
        !kept)
        return refused(kept.failure().error, "its record cannot be written: " + kept.failure().describe());
    const auto forgotten = [&] {
        std::lock_guard lock(mutex_);
        return forgotten_.count(uuid) != 0;
    };
    // Kept only when the record written can be read back (a record naming files elsewhere
    // is not written: such a task fails on its own, by its row).
    bool recordKept = false;
    if (recordWritten && !forgotten()) {
        std::optional<kit::files::Failure> unread;
        std::shared_ptr<QVPUploadTask> read;
        if (auto text = records->readRegularFile(*name, recordBudget().maxRecordBytes)) {
            if (auto parsed = kit::parseJson(*text); parsed && parsed->is_object())
                read = withColumns(std::move(*parsed), nlohmann::json::object());
        } else {
            unread = text.failure();
        }
        if (!read || read->videoUUID.value_or("") != uuid) {
            const int error = unread && unread->error != 0 ? unread->error : EIO;
            undoRecord();
            return refused(error, std::string("its record cannot be read back: ") + std::strerror(error));
        }
        recordKept = true;
    }
    // Its row: made now (this call answers), or queued while another process holds the
    // file's lock: rowWaited() hands the task over once it is made, which may be before
    // this call returns.
    std::weak_ptr<QVDBUploadService> weak = self<QVDBUploadService>();
    {
        std::lock_guard lock(mutex_);
        waiting_[uuid] = task;
    }
    const DBWritten written =
        table()->insertOrUpdate(*task, {"videoUUID = ?", {uuid}}, std::nullopt, [weak, uuid](bool made) {
            if (auto me = weak.lock()) me->rowWaited(uuid, made);
        });
    if (written.kind == DBWritten::Kind::Queued) {
        kit::log::format("the upload %s is kept by its record; its row waits for the lock another process holds on "
                         "the local store", loggable(uuid).c_str());
        return Answer{true, 0, nullptr};
    }
    {
        std::lock_guard lock(mutex_);
        waiting_.erase(uuid);
    }
    if (written.kind == DBWritten::Kind::Failed) {
        // Its record keeps it (the next start puts its row back from it); without one it is
        // refused.
        if (!recordKept) {
            undoRecord();
            return refused(written.error, std::string("its row cannot be written: ") + std::strerror(written.error));
        }
        kit::log::format("the row of the upload %s cannot be written (%s); its record keeps it for the next start",
                         loggable(uuid).c_str(), std::strerror(written.error));
        came(uuid);
        return Answer{true, 0, nullptr};
    }
    came(uuid);
    auto shown = getUploadTask(uuid);
    return Answer{true, 0, shown ? shown : task};
}

void QVDBUploadService::rowWaited(const std::string& videoUUID, bool made) {
    std::shared_ptr<QVPUploadTask> task;
    {
        std::lock_guard lock(mutex_);
        coming_.erase(videoUUID);
        auto it = waiting_.find(videoUUID);
        if (it == waiting_.end()) return;  // deleted meanwhile
        task = it->second;
        waiting_.erase(it);
    }
    if (!made) {
        kit::log::format("the row of the upload %s could not be written once the lock went; its record keeps it for "
                         "the next start", loggable(videoUUID).c_str());
        return;
    }
    // One brought to its published record: the row says so now, the record goes.
    if (isFinished(*task)) refreshRecord(videoUUID);
    std::weak_ptr<QVDBUploadService> weak = self<QVDBUploadService>();
    kit::log::format("the row of the upload %s is written", loggable(videoUUID).c_str());
    kit::dispatch::main().async([weak, videoUUID, task] {
        auto me = weak.lock();
        if (!me) return;
        {
            std::lock_guard lock(me->mutex_);
            if (me->forgotten_.count(videoUUID)) return;
        }
        auto row = me->getUploadTask(videoUUID);
        handToUploadQueue(row ? row : task);
    });
}

kit::files::Result<> QVDBUploadService::recordQueued(const std::string& videoUUID, const kit::files::HeldFolder* records,
                                                      const kit::files::Failure* unheld, const nlohmann::json& written,
                                                      const std::optional<nlohmann::json>& row,
                                                      const std::optional<nlohmann::json>& recorded, bool& wrote) {
    wrote = false;
    const auto name = recordName(videoUUID);
    if (!name) return {};  // a key that names no record's file: the task has its row only
    const auto forgotten = [&] {
        std::lock_guard lock(mutex_);
        return forgotten_.count(videoUUID) != 0;
    };
    if (forgotten()) return {};  // deleted in this run: no record comes back
    // The record as the row will be: the row (as the caller read it) with the task's
    // columns over it, or, where the file did not show the row, the record there (the
    // draft's) with them over it.
    const auto task = withColumns(row ? *row : recorded.value_or(nlohmann::json::object()), written);
    if (!task || task->foreignPath()) return {};  // naming files elsewhere: it fails on its own, unrecorded
    if (!records)
        return unheld ? *unheld
                      : kit::files::Failure{kit::files::Failure::Kind::Other, 0, recordsFolder() + " is not held"};
    if (auto kept = records->writeAtomic(*name, table()->rowAsJson(*task).dump()); !kept) return kept;
    // Deleted meanwhile (forgetRecord() removed the record before this wrote it): it goes.
    if (forgotten()) {
        records->removeFile(*name);
        return {};
    }
    wrote = true;
    return {};
}

std::shared_ptr<QVPUploadTask> QVDBUploadService::getUploadTask(const std::string& videoUUID) {
    return table()->findFirst<QVPUploadTask>({"videoUUID = ?", {videoUUID}});
}

void QVDBUploadService::deleteTask(const std::string& videoUUID) {
    {
        std::lock_guard lock(mutex_);
        waiting_.erase(videoUUID);  // its row, once made, is removed by the write below
    }
    forgetRecord(videoUUID);  // first: a task whose row went must not come back from its record
    table()->remove({"videoUUID = ?", {videoUUID}});
}

void QVDBUploadService::deleteAllTask() {
    {
        std::lock_guard lock(mutex_);
        ++cleared_;
        waiting_.clear();
    }
    readRecords([&](RecordsRead& records) {
        for (const auto& task : records.tasks) forgetRecord(task->videoUUID.value_or(""));
        return true;
    });
    table()->remove({"1=1", {}});
}

void QVDBUploadService::updateTaskStatus(int64_t step, int64_t state, const std::optional<std::string>& error,
                                         const std::string& videoUUID) {
    table()->update({"publishStep = ?, publishState = ?, errorText = ?", {step, state, error.value_or("")}},
                    {"videoUUID = ?", {videoUUID}});
    const nlohmann::json written = {{"publishStep", step}, {"publishState", state}, {"errorText", error.value_or("")}};
    refreshRecord(videoUUID, false, &written);
}

void QVDBUploadService::updateUploadSize(uint64_t size, const std::string& videoUUID) {
    table()->update({"uploadedVideoSize = ?", {size}}, {"videoUUID = ?", {videoUUID}});
    // The record learns the confirmed bytes once they are the whole video: a task rebuilt
    // from it must not send again what the server already completed.
    const nlohmann::json written = {{"uploadedVideoSize", size}};
    refreshRecord(videoUUID, true, &written);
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

void QVDBUploadService::refreshRecord(const std::string& videoUUID, bool onceVideoComplete,
                                      const nlohmann::json* written, bool makes) {
    const auto path = recordPath(videoUUID);
    if (!path) return;
    std::weak_ptr<QVDBUploadService> weak = self<QVDBUploadService>();
    uint64_t cleared = 0;
    {
        std::lock_guard lock(mutex_);
        cleared = cleared_;
    }
    records_->async([weak, videoUUID, onceVideoComplete, path = *path, written = written ? *written : nlohmann::json(),
                     makes, cleared] {
        auto me = weak.lock();
        if (!me) return;
        const auto forgotten = [&] {
            std::lock_guard lock(me->mutex_);
            return me->forgotten_.count(videoUUID) || me->cleared_ != cleared;
        };
        struct Made {
            QVDBUploadService& me;
            const std::string& uuid;
            bool makes;
            ~Made() {
                if (!makes) return;
                std::lock_guard lock(me.mutex_);
                me.coming_.erase(uuid);
            }
        } made{*me, videoUUID, makes};
        if (forgotten()) return;
        auto row = me->getUploadTask(videoUUID);
        // Published (or past it) as the file shows it: nothing is left to lose.
        const bool finishedInFile = row && isFinished(*row);
        // The file does not show the row, or shows it without this write: the write waits
        // for a lock (and may be kept for the next start, or lost), or the file cannot be
        // read now. The record takes the write, so that the task outlives it; a task
        // published under a lock keeps its record, saying so, until a start finds the row
        // published too (or brings the row to it): a kill that loses the row's write does
        // not have it published again.
        if (!row && written.is_object()) row = recordWith(path, written, makes);
        else if (row && written.is_object()) row = withColumns(table()->rowAsJson(*row), written);
        if (!row) return;  // the record stays as it is
        if (isFinished(*row) && (finishedInFile || row->foreignPath())) {
            kit::files::remove(path);
            return;
        }
        if (row->foreignPath()) return;  // a row naming files elsewhere is not carried on
        if (onceVideoComplete && row->uploadedVideoSize < row->videoSize) return;
        kit::files::createFolder(recordsFolder());
        kit::files::writeFileAtomic(path, table()->rowAsJson(*row).dump());
        // The task may have been deleted since it was read: forgetRecord() removed the
        // record then, before this wrote it again. A deleted task gets no record back.
        if (forgotten()) kit::files::remove(path);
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

bool QVDBUploadService::readRecords(const std::function<bool(RecordsRead&)>& batch) const {
    const RecordBudget budget = recordBudget();
    // The names first (a record's name is short: names that are no record's are passed
    // over without being kept), then the records a batch at a time.
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(recordsFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        if (file.extension() == ".json" && file.filename().string().size() <= 128) files.push_back(file);
    }
    std::sort(files.begin(), files.end());
    for (size_t first = 0; first < files.size(); first += budget.maxRecords) {
        RecordsRead out;
        for (size_t i = first; i < files.size() && i < first + budget.maxRecords; ++i) {
            const fs::path& file = files[i];
            auto refuse = [&](std::string why) { out.refused.emplace_back(file.string(), std::move(why)); };
            // Regular files only, opened without waiting (a FIFO) and read within the budget.
            auto text = kit::files::readRegularFile(file.string(), budget.maxRecordBytes);
            if (!text) {
                if (text.failure().kind != kit::files::Failure::Kind::Gone) refuse(text.failure().describe());
                continue;
            }
            auto row = kit::parseJson(*text);
            auto task = row && row->is_object()
                            ? std::dynamic_pointer_cast<QVPUploadTask>(table()->objectFromJson(*row))
                            : nullptr;
            if (!task) {
                refuse("not a record");
                continue;
            }
            // A record is its task's own: one under another name is no record.
            const auto named = recordPath(task->videoUUID.value_or(""));
            if (!named || fs::path(*named).filename() != file.filename()) {
                refuse("it names another task");
                continue;
            }
            if (auto foreign = task->foreignPath()) {
                refuse("it names " + *foreign + ", outside its folder");
                continue;
            }
            boundTexts(*task, budget.maxTextBytes);
            out.tasks.push_back(std::move(task));
        }
        if (!batch(out)) return false;
    }
    return true;
}

QVDBUploadService::Tasks QVDBUploadService::recordedTasks() const {
    Tasks all;
    readRecords([&](RecordsRead& records) {
        // A record that says published keeps no task (it only keeps the task from being
        // published again while its row does not say so).
        for (auto& task : records.tasks)
            if (!isFinished(*task)) all.push_back(task);
        return true;
    });
    return all;
}

bool QVDBUploadService::hasRecord(const std::string& videoUUID) {
    const auto path = recordPath(videoUUID);
    if (!path) return false;
    if (kit::files::exists(*path)) return true;
    // A record being made (the task was just queued): it keeps the task all the same.
    kit::AppContext* context = kit::AppContext::inForce();
    QVDBUploadService* me = context && !context->isEnding() ? context->find<QVDBUploadService>() : nullptr;
    if (!me) return false;
    std::lock_guard lock(me->mutex_);
    return me->coming_.count(videoUUID) != 0;
}

bool QVDBUploadService::rebuildTasks(const std::string& damagedFile) {
    // The writes an earlier run kept for this start may bring rows of recorded tasks:
    // the tasks are looked at once they are made (again at the next use).
    if (DBHelper::keptWritesPending()) return false;
    auto helper = table();
    const RecordBudget budget = recordBudget();
    // What survives: the rows still readable in the damaged file, and the records; a
    // record knows the confirmed bytes only once complete, the damaged file perhaps more.
    std::map<std::string, std::shared_ptr<QVPUploadTask>> salvaged;
    Tasks foreign;
    if (!damagedFile.empty()) {
        for (auto& row : helper->salvageRows(damagedFile, kMaxSalvagedRows)) {
            auto task = std::dynamic_pointer_cast<QVPUploadTask>(row);
            if (!task || kit::isMissing(task->videoUUID)) continue;
            if (task->foreignPath()) {
                foreign.push_back(task);
                continue;
            }
            boundTexts(*task, budget.maxTextBytes);
            salvaged.emplace(*task->videoUUID, task);
        }
    }
    logTasks(foreign, "from the damaged database names a file outside its folder: left out");

    Tasks rebuilt, lost;
    std::set<std::string> seen, recorded;
    size_t kept = 0;  // records written for lost tasks that had none
    // The tasks that have no row are put back (a batch of records at a time, then the rows
    // salvaged that no record holds); false: not now (again at the next use).
    const auto putBack = [&](const std::map<std::string, std::shared_ptr<QVPUploadTask>>& found) {
        for (auto& [uuid, task] : found) {
            seen.insert(uuid);
            {
                std::lock_guard lock(mutex_);
                if (coming_.count(uuid)) continue;  // its row is being written now
            }
            if (auto row = getUploadTask(uuid)) {
                // The table has it: of its row and what was kept of it, the one further
                // along tells what became of it, not which of them exists.
                settle(row, task);
                continue;
            }
            if (isFinished(*task)) {
                if (auto path = recordPath(uuid)) kit::files::remove(*path);
                continue;
            }
            if (hasClip(*task)) {
                task->rowid = 0;
                if (!helper->insert(*task)) return false;
                rebuilt.push_back(task);
                refreshRecord(uuid);
                continue;
            }
            // Nothing to upload any more. A task that was queued goes once the user was told
            // (its record keeps the notice until then, also across a kill); a draft goes now.
            if (wasQueued(*task)) {
                lost.push_back(task);
                if (!recorded.count(uuid) && kept++ < budget.maxRecords) keepRecord(*task);
                continue;
            }
            task->removeOwnFiles(false, true, true);
            if (auto path = recordPath(uuid)) kit::files::remove(*path);
        }
        return true;
    };
    // Every record is read; a record knows the confirmed bytes only once complete, the
    // damaged file perhaps more.
    const bool done = readRecords([&](RecordsRead& records) {
        for (const auto& [file, why] : records.refused) setAside(file, why);
        std::map<std::string, std::shared_ptr<QVPUploadTask>> found;
        for (auto& record : records.tasks) {
            const std::string uuid = *record->videoUUID;
            recorded.insert(uuid);
            if (auto it = salvaged.find(uuid); it != salvaged.end()) {
                // The one further along tells; the server confirmed the larger count of
                // bytes either way.
                auto& further = progress(*record) > progress(*it->second) ? record : it->second;
                further->uploadedVideoSize =
                    std::max(record->uploadedVideoSize.load(), it->second->uploadedVideoSize.load());
                found.emplace(uuid, further);
                salvaged.erase(it);
            } else {
                found.emplace(uuid, record);
            }
        }
        return putBack(found);
    });
    if (!done || !putBack(salvaged)) return false;
    // Rows of unfinished tasks that have no record yet get one.
    for (auto& row : helper->find<QVPUploadTask>({"", {}})) {
        const std::string uuid = row->videoUUID.value_or("");
        if (isFinished(*row) || seen.count(uuid)) continue;
        if (auto path = recordPath(uuid); path && !kit::files::exists(*path)) refreshRecord(uuid);
    }

    if (!rebuilt.empty()) {
        kit::log::format("%zu upload task(s) rebuilt from their records", rebuilt.size());
        queueRebuilt(rebuilt);
    }
    if (!lost.empty()) tellLost(lost);
    return true;
}

void QVDBUploadService::settle(const std::shared_ptr<QVPUploadTask>& row, const std::shared_ptr<QVPUploadTask>& kept) {
    const std::string uuid = row->videoUUID.value_or("");
    const auto byRow = progress(*row), byKept = progress(*kept);
    if (std::get<0>(byRow) == 2) {
        // Published or deleted by its row: nothing brings it back, and it needs no record.
        if (auto path = recordPath(uuid)) kit::files::remove(*path);
        return;
    }
    if (byKept <= byRow) return;  // the row keeps its place
    if (kept->publishState == QVPPublishStateDeleted) {
        // A record that says deleted (none this application writes) brings nothing: the
        // row tells, and its record is made again from it.
        refreshRecord(uuid);
        return;
    }
    // Further along than its row (a draft while the record was queued for publishing, or
    // a step, the confirmed bytes or the publishing the row did not get: its write was
    // lost with a kill under another process's lock): the row is brought to it.
    kept->uploadedVideoSize = std::max(kept->uploadedVideoSize.load(), row->uploadedVideoSize.load());
    kept->rowid = row->rowid;
    kit::log::format("the upload %s: its record is further along than its row (step %lld against %lld); the row is "
                     "brought to it", loggable(uuid).c_str(), static_cast<long long>(kept->publishStep.load()),
                     static_cast<long long>(row->publishStep.load()));
    bringRow(kept);
}

void QVDBUploadService::bringRow(const std::shared_ptr<QVPUploadTask>& task) {
    // Until its row is written it waits, as a task queued under a lock does: listed as it
    // will be, not started (the upload queue starts it once the row is made: rowWaited).
    // Written on the records' queue, which meets a lock another process holds as the main
    // thread does: the write is then queued and made once the lock goes.
    const std::string uuid = task->videoUUID.value_or("");
    {
        std::lock_guard lock(mutex_);
        waiting_[uuid] = task;
    }
    std::weak_ptr<QVDBUploadService> weak = self<QVDBUploadService>();
    records_->async([weak, task, uuid] {
        auto me = weak.lock();
        if (!me) return;
        {
            std::lock_guard lock(me->mutex_);
            if (!me->waiting_.count(uuid)) return;  // deleted meanwhile
        }
        DBHelper::BriefWaits brief;
        const DBWritten written =
            table()->insertOrUpdate(*task, {"videoUUID = ?", {uuid}}, std::nullopt, [weak, uuid](bool made) {
                if (auto me = weak.lock()) me->rowWaited(uuid, made);
            });
        if (written.kind == DBWritten::Kind::Queued) {
            kit::log::format("the row of the upload %s waits for the lock another process holds on the local store",
                             loggable(uuid).c_str());
        } else {
            me->rowWaited(uuid, written.kind == DBWritten::Kind::Made);
        }
    });
}

void QVDBUploadService::keepRecord(const QVPUploadTask& task) {
    const auto path = recordPath(task.videoUUID.value_or(""));
    if (!path) return;
    std::string text = table()->rowAsJson(task).dump();
    records_->async([path = *path, text = std::move(text)] {
        kit::files::createFolder(recordsFolder());
        kit::files::writeFileAtomic(path, text);
    });
}

void QVDBUploadService::tellLost(const Tasks& lost) {
    logTasks(lost, "is lost: its clip is gone");
    std::weak_ptr<QVDBUploadService> weak = self<QVDBUploadService>();
    kit::dispatch::main().async([weak, lost, message = lostMessage(lost)] {
        auto alert = kit::AlertView::make("温馨提示", message, {}, std::string("确定"));
        // The tasks and their records go once the user has read the notice: a start that
        // ends before tells again.
        alert->onClick = [weak, lost](kit::AlertView&, int) {
            if (auto me = weak.lock()) me->forgetLost(lost);
        };
        alert->show();
    });
}

void QVDBUploadService::forgetLost(const Tasks& lost) {
    records_->async([lost] {
        for (const auto& task : lost) {
            task->removeOwnFiles(false, true, true);
            if (auto path = recordPath(task->videoUUID.value_or(""))) kit::files::remove(*path);
        }
    });
}
