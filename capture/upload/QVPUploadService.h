#pragma once
// The one background upload queue: the signed-in user's unfinished upload tasks in
// memory, one QVPUploadOperation at a time for them, and the screens' append, pause,
// resume and delete. The publish screen starts it after a task was completed, the
// application delegate at every return to the foreground with a signed-in user, and
// sign-out stops it (terminate, and QvCurrentUserDidLogoutNotification, on which the
// shared instance stops by itself), as does the end of the application context whose
// service it is (a quit). While it holds tasks the display does not blank.
//
// Tasks are matched by videoUUID: the own-video list passes objects it loaded itself.
// Finished tasks stay in the list until the process ends or the queue is stopped. A task
// queued for publishing whose row waits for a lock another process holds
// (QVDBUploadService::rowWaits) may be listed, but gets no operation until its row is
// made: the store hands it over then (resumeTask).

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/upload/QVPUploadTask.h"
#include "platform/foundation/Object.h"

namespace kit {
class OperationQueue;
}
class QVPUploadOperation;

class QVPUploadService : public kit::Object {
public:
    using Tasks = std::vector<std::shared_ptr<QVPUploadTask>>;

    static std::shared_ptr<QVPUploadService> sharedInstance();

    // Unless the queue runs already (or is about to start), loads the signed-in user's
    // unfinished and paused tasks and, when there are any, starts the queue on the main
    // thread without waiting. Callable from any thread.
    static void launch();
    // Sign-out: asks the queue, on the main thread without waiting, to stop. The running
    // task is paused and kept; the list is dropped, so that the next launch loads the
    // tasks of whoever is signed in then.
    static void terminate();

    // Main thread. Creates the queue on first use, marks the service running and puts
    // one operation on it for every task of the list.
    void startUpload();
    // Cancels every operation of the queue, then loadTasks.
    void resumeAllTask();
    // While running and a list exists: one new operation per task, in list order.
    void loadTasks();
    // Adds the task to the end of the list (when a list exists) and, while running,
    // queues an operation for it.
    void appendTask(const std::shared_ptr<QVPUploadTask>& task);
    // Pauses (1003) the task of the first live operation with the task's videoUUID, and
    // the given task, and cancels that operation. Nothing when none matches.
    void cancelOperation(const std::shared_ptr<QVPUploadTask>& task);
    void pauseTask(const std::shared_ptr<QVPUploadTask>& task);
    // With a list: queues a new operation for the list's task with this videoUUID unless
    // it is running (1002) or an operation of it waits in the queue; a task not in the
    // list is added and queued.
    void resumeTask(const std::shared_ptr<QVPUploadTask>& task);
    // Under the service's lock: cancels its operation, deletes its row and files, and
    // drops it from the list.
    void deleteTask(const std::shared_ptr<QVPUploadTask>& task);
    // Tasks in the list, 0 without a list.
    size_t tasksNum() const;

    // The stop of terminate (main thread).
    void stopUpload();
    // The same at the end of the application context; nothing starts afterwards.
    void stopForGood();

    // Read-only views for screens and tests.
    bool isRunning() const;
    std::optional<Tasks> uploadTasksArray() const;
    std::shared_ptr<kit::OperationQueue> uploadQueue() const;

    std::string className() const override { return "QVPUploadService"; }


private:
    std::shared_ptr<QVPUploadOperation> queueOperation(const std::shared_ptr<QVPUploadTask>& task);
    // The display stays on while the list holds tasks.
    void autoLockScreen();

    mutable std::recursive_mutex mutex_;  // the service's lock
    std::shared_ptr<kit::OperationQueue> uploadQueue_;
    std::optional<Tasks> uploadTasksArray_;
    bool isRunning_ = false;
    bool startPending_ = false;  // a launch asked the main thread to start
    bool ended_ = false;         // stopForGood()
};
