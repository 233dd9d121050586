#include "capture/upload/QVDBUploadService.h"

#include "core/store/DBHelper.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Json.h"

namespace {
std::shared_ptr<DBHelper> table() { return QVPUploadTask::getUsingLKDBHelper(); }
}  // namespace

std::shared_ptr<QVDBUploadService> QVDBUploadService::sharedInstance() { return kit::AppContext::current().getShared<QVDBUploadService>(); }

QVDBUploadService::Tasks QVDBUploadService::getAllUnFinishedWithPauseUploadTasksByUserId(const std::string& userId) {
    return table()->find<QVPUploadTask>(
        {"(publishStep < ? or (publishStep = ? and publishState = ?)) and userId = ? and publishStep > 2000",
         {QVPUploadStepPublishVideo, QVPUploadStepPublishVideo, QVPPublishStateFailed, userId}},
        "rowid desc");
}

void QVDBUploadService::insertOrReplaceTask(const std::shared_ptr<QVPUploadTask>& task) {
    if (!task) return;
    auto helper = table();
    helper->transaction([&] {
        DBClause where{"videoUUID = ?", {task->videoUUID.value_or("")}};
        if (helper->count(where) > 0) return helper->updateObject(*task, where);
        return helper->insert(*task);
    });
}

std::shared_ptr<QVPUploadTask> QVDBUploadService::getUploadTask(const std::string& videoUUID) {
    return table()->findFirst<QVPUploadTask>({"videoUUID = ?", {videoUUID}});
}

void QVDBUploadService::deleteTask(const std::string& videoUUID) { table()->remove({"videoUUID = ?", {videoUUID}}); }

void QVDBUploadService::deleteAllTask() { table()->remove({"1=1", {}}); }

void QVDBUploadService::updateTaskStatus(int64_t step, int64_t state, const std::optional<std::string>& error,
                                         const std::string& videoUUID) {
    table()->update({"publishStep = ?, publishState = ?, errorText = ?", {step, state, error.value_or("")}},
                    {"videoUUID = ?", {videoUUID}});
}

void QVDBUploadService::updateUploadSize(uint64_t size, const std::string& videoUUID) {
    table()->update({"uploadedVideoSize = ?", {size}}, {"videoUUID = ?", {videoUUID}});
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
