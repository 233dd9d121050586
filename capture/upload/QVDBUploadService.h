#pragma once
// The store of upload tasks. Safe to call from any thread (screens on the main
// thread, the upload worker, the foreground launch queue and the start-up clean-up):
// each thread works on its own connection, and every search returns new objects.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/upload/QVPUploadTask.h"
#include "platform/foundation/Object.h"

class QVDBUploadService : public kit::Object {
public:
    using Tasks = std::vector<std::shared_ptr<QVPUploadTask>>;

    static std::shared_ptr<QVDBUploadService> sharedInstance();

    std::string className() const override { return "QVDBUploadService"; }

    // The user's unfinished tasks, newest first: past the publish screen (step above
    // 2000) and before publishing (below 2010), or failed at publishing (2010, 1004).
    Tasks getAllUnFinishedWithPauseUploadTasksByUserId(const std::string& userId);
    // Inserts the task, or, when a row with its videoUUID exists, writes into that row
    // the texts the task has and all its numbers and flags.
    void insertOrReplaceTask(const std::shared_ptr<QVPUploadTask>& task);
    // The task with this videoUUID, or null.
    std::shared_ptr<QVPUploadTask> getUploadTask(const std::string& videoUUID);
    void deleteTask(const std::string& videoUUID);
    // Deletes the tasks of every user.
    void deleteAllTask();
    // Writes step, state and failure message (absent: the empty text).
    void updateTaskStatus(int64_t step, int64_t state, const std::optional<std::string>& error,
                          const std::string& videoUUID);
    // Writes the confirmed byte count.
    void updateUploadSize(uint64_t size, const std::string& videoUUID);
    // The user's failed tasks that never passed the publishing step (2010 or below),
    // newest first; with a date text present, only those whose publishTime sorts below
    // it as text (the start-up clean-up).
    Tasks getAllUnFinishedUploadTasksByUserIdBeforeData(const std::string& userId,
                                                        const std::optional<std::string>& deleteDate);
};
