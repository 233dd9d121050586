#include "capture/upload/QVPUploadService.h"

#include <algorithm>

#include "capture/upload/QVDBUploadService.h"
#include "capture/upload/QVPUploadOperation.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/Application.h"

namespace {

// The upload queue of the application context. Whoever signs out (the settings, the
// account page, an expired login) stops it, and so does the end of the context (a quit):
// the running task is paused and kept for its owner, as it was, so that the next start
// carries it on from what the server confirmed.
struct Instance {
    std::shared_ptr<QVPUploadService> service = std::make_shared<QVPUploadService>();
    Instance() {
        std::weak_ptr<QVPUploadService> weak = service;
        kit::NotificationCenter::defaultCenter().addObserver(
            service, QvCurrentUserDidLogoutNotification, [weak](const kit::Notification&) {
                if (auto s = weak.lock()) s->stopUpload();
            });
    }
    void contextWillEnd() { service->stopForGood(); }
};

bool sameTask(const std::shared_ptr<QVPUploadTask>& a, const std::shared_ptr<QVPUploadTask>& b) {
    return a && b && a->videoUUID.value_or("") == b->videoUUID.value_or("");
}

// The upload operations of the queue that have not finished, running first.
std::vector<std::shared_ptr<QVPUploadOperation>> uploadOperations(const std::shared_ptr<kit::OperationQueue>& queue) {
    std::vector<std::shared_ptr<QVPUploadOperation>> out;
    if (!queue) return out;
    for (auto& op : queue->operations()) {
        if (auto upload = std::dynamic_pointer_cast<QVPUploadOperation>(op)) out.push_back(std::move(upload));
    }
    return out;
}

// The operation of the queue that uploads `task` and was not cancelled (one cancelled
// earlier may still be finishing); null when there is none.
std::shared_ptr<QVPUploadOperation> liveOperation(const std::shared_ptr<kit::OperationQueue>& queue,
                                                  const std::shared_ptr<QVPUploadTask>& task) {
    for (auto& op : uploadOperations(queue))
        if (!op->isCancelled() && sameTask(op->uploadTask(), task)) return op;
    return nullptr;
}

}  // namespace

std::shared_ptr<QVPUploadService> QVPUploadService::sharedInstance() {
    return kit::AppContext::current().get<Instance>().service;
}

// ---- start and stop --------------------------------------------------------------

void QVPUploadService::launch() {
    auto service = sharedInstance();
    auto idle = [&] { return !service->isRunning_ && !service->startPending_ && !service->ended_; };
    {
        std::lock_guard lock(service->mutex_);
        if (!idle()) return;
    }
    // Read without the service's lock: the store may wait for a lock another process
    // holds on the file, and the main thread takes the service's lock.
    auto userId = QvCurrentUserInfo::getQvUserId();
    Tasks tasks = kit::isMissing(userId)
                      ? Tasks{}
                      : QVDBUploadService::sharedInstance()->getAllUnFinishedWithPauseUploadTasksByUserId(*userId);
    std::lock_guard lock(service->mutex_);
    if (!idle()) return;
    service->uploadTasksArray_ = std::move(tasks);
    if (service->uploadTasksArray_->empty()) return;
    service->startPending_ = true;
    kit::dispatch::main().async([service] { service->startUpload(); });
}

void QVPUploadService::terminate() {
    auto service = sharedInstance();
    kit::dispatch::main().async([service] { service->stopUpload(); });
}

void QVPUploadService::startUpload() {
    kit::checkMainThread("QVPUploadService::startUpload");
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        startPending_ = false;
        isRunning_ = true;
        if (!uploadQueue_) uploadQueue_ = std::make_shared<kit::OperationQueue>("uploadQueue", 1);
    }
    resumeAllTask();
}

void QVPUploadService::stopUpload() {
    kit::checkMainThread("QVPUploadService::stopUpload");
    {
        std::lock_guard lock(mutex_);
        // The running task is paused and kept; those waiting are dropped with it.
        for (auto& op : uploadOperations(uploadQueue_)) {
            if (!op->isCancelled()) op->pause();
        }
        if (uploadQueue_) uploadQueue_->cancelAllOperations();
        isRunning_ = false;
        startPending_ = false;
        uploadTasksArray_.reset();
    }
    autoLockScreen();
}

void QVPUploadService::stopForGood() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    stopUpload();
}

void QVPUploadService::resumeAllTask() {
    std::lock_guard lock(mutex_);
    if (uploadQueue_) uploadQueue_->cancelAllOperations();
    loadTasks();
}

void QVPUploadService::loadTasks() {
    std::lock_guard lock(mutex_);
    if (!isRunning_ || !uploadTasksArray_) return;
    for (auto& task : *uploadTasksArray_) queueOperation(task);
}

std::shared_ptr<QVPUploadOperation> QVPUploadService::queueOperation(const std::shared_ptr<QVPUploadTask>& task) {
    if (!uploadQueue_ || !task) return nullptr;
    // A task whose row waits for a lock another process holds starts once its row is made
    // (the store hands it over then): its steps write into that row.
    if (QVDBUploadService::sharedInstance()->rowWaits(task->videoUUID.value_or(""))) return nullptr;
    auto op = std::make_shared<QVPUploadOperation>();
    op->initWithUploadTask(task);
    uploadQueue_->addOperation(op);
    return op;
}

// ---- the screens' calls -------------------------------------------------------------

void QVPUploadService::appendTask(const std::shared_ptr<QVPUploadTask>& task) {
    if (task) {
        std::lock_guard lock(mutex_);
        if (uploadTasksArray_) {
            uploadTasksArray_->push_back(task);
            if (isRunning_) queueOperation(task);
        }
    }
    autoLockScreen();
}

void QVPUploadService::cancelOperation(const std::shared_ptr<QVPUploadTask>& task) {
    std::lock_guard lock(mutex_);
    if (auto op = liveOperation(uploadQueue_, task)) {
        task->publishState = QVPPublishStatePaused;
        op->pause();
    }
}

void QVPUploadService::pauseTask(const std::shared_ptr<QVPUploadTask>& task) { cancelOperation(task); }

void QVPUploadService::resumeTask(const std::shared_ptr<QVPUploadTask>& task) {
    if (!task) return;
    {
        std::lock_guard lock(mutex_);
        if (!uploadTasksArray_) return;
        auto& list = *uploadTasksArray_;
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& t) { return sameTask(t, task); });
        if (it == list.end()) {
            list.push_back(task);
            if (isRunning_) queueOperation(task);
        } else if (isRunning_ && (*it)->publishState != QVPPublishStateUploading) {
            // One waiting in the queue (a task shown as queued) is not started twice: a second
            // operation would carry on after a pause of the first.
            if (!liveOperation(uploadQueue_, task)) queueOperation(*it);
        }
    }
    autoLockScreen();
}

void QVPUploadService::deleteTask(const std::shared_ptr<QVPUploadTask>& task) {
    if (!task) return;
    {
        std::lock_guard lock(mutex_);
        cancelOperation(task);
        task->deleteCurrentTask();
        if (uploadTasksArray_) {
            Tasks rest;
            for (auto& t : *uploadTasksArray_) {
                if (!sameTask(t, task)) rest.push_back(t);
            }
            uploadTasksArray_ = std::move(rest);
        }
    }
    autoLockScreen();
}

size_t QVPUploadService::tasksNum() const {
    std::lock_guard lock(mutex_);
    return uploadTasksArray_ ? uploadTasksArray_->size() : 0;
}

void QVPUploadService::autoLockScreen() { kit::Application::shared().idleTimerDisabled = tasksNum() > 0; }

bool QVPUploadService::isRunning() const {
    std::lock_guard lock(mutex_);
    return isRunning_;
}

std::optional<QVPUploadService::Tasks> QVPUploadService::uploadTasksArray() const {
    std::lock_guard lock(mutex_);
    return uploadTasksArray_;
}

std::shared_ptr<kit::OperationQueue> QVPUploadService::uploadQueue() const {
    std::lock_guard lock(mutex_);
    return uploadQueue_;
}
