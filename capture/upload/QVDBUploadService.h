#pragma once
// The store of upload tasks. Safe to call from any thread (screens on the main
// thread, the upload worker, the foreground launch queue and the start-up clean-up):
// each thread works on its own connection, and every search returns new objects.
//
// Every unfinished task (one recorded, exported or waiting to be published, and one
// whose upload has not yet published) also has a record outside the database: a copy of
// its row, "<videoUUID>.json" in recordsFolder(), written in order on a queue of its own
// after each change of the row (of the confirmed bytes only once the whole video is
// confirmed; as a task is queued for publishing, once, on that queue, before its row is
// written), removed before the row is deleted and once the task has published. So a
// damaged database loses no task whose clip is still there: at the task table's first
// use in an application context (also the first use of the fresh file that replaced a
// damaged one), rebuildTasks() puts back into the table every task that has a record or
// can still be read from the damaged file but has no row, as long as its clip is still
// in the data root; the tasks whose clips are gone are dropped with their files once the
// user was told which uploads were lost (until the alert is answered their records stay,
// so a start that ends first tells again). Rows without a record (made before records
// existed) get one. A write whose row the file does not show (it waits for a lock held
// by another process, and may be kept for the next start or lost with its journal) is
// written into the record itself: a task queued under a lock has its record too, and
// comes back from it when its writes are lost; the tasks are put back only once the
// writes an earlier run kept for this start were made (they may bring their rows).
//
// The records are outside input: anyone may have put anything in their folder. A start
// reads every record, "maxRecords" of them at a time (a batch is acted on and let go
// before the next is read), each a regular file (opened without waiting on a FIFO, no
// link) of at most "maxRecordBytes" (settings "uploadRecordBudget" of Config.plist);
// names that are no record's are passed over unread; a record's texts are cut to
// "maxTextBytes", and its paths must lie in
// their folders (QVPUploadTask::foreignPath). A record that fails is set aside in
// "uploadtasks-refused" beside the records (not deleted, not acted on) and named in the
// log; a row of the damaged file that names a file elsewhere is left out and logged, and
// a row of the table that does gets no record.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capture/upload/QVPUploadTask.h"
#include "platform/foundation/Object.h"

namespace kit::dispatch {
class Queue;
}

// What the user reads when an upload cannot be kept (the local store cannot be opened,
// or the upload's record cannot be written): it is not queued. By the system's error that
// kept it (errno): no room on the disk, no file descriptor left, no permission in the
// data folder, or (any other) kUploadNotKeptMessage.
inline constexpr char kUploadNotKeptMessage[] =
    "发布失败：本地数据无法写入，视频未能加入上传队列。请检查存储空间和应用的数据文件夹后重试。";
std::string uploadNotKeptMessage(int error);

class QVDBUploadService : public kit::Object {
public:
    using Tasks = std::vector<std::shared_ptr<QVPUploadTask>>;

    static std::shared_ptr<QVDBUploadService> sharedInstance();

    std::string className() const override { return "QVDBUploadService"; }

    // The user's unfinished tasks, newest first: past the publish screen (step above
    // 2000) and before publishing (below 2010), or failed at publishing (2010, 1004).
    Tasks getAllUnFinishedWithPauseUploadTasksByUserId(const std::string& userId);
    // Inserts the task, or, when a row with its videoUUID exists, writes into that row
    // the texts the task has and all its numbers and flags. A task queued for publishing
    // (step 2001 on) is first kept by its record, written once on the records' queue (in
    // order after the record writes before it; this call waits for it there): when the
    // local store cannot be opened (asked on the caller's thread; for any cause but a
    // lock another process holds, under which its writes wait), or the record cannot be
    // written (the database folder unreadable, a file standing there, a full disk, no
    // descriptor left), nothing is written and false comes back with `refusal` (when given) saying why as the user
    // reads it (uploadNotKeptMessage), and the caller refuses the upload with it. True
    // otherwise.
    bool insertOrReplaceTask(const std::shared_ptr<QVPUploadTask>& task, std::string* refusal = nullptr);
    // The same without waiting: the record and the row of a task queued for publishing
    // are written on the records' queue (the row through the main thread's queued writes
    // only when another process keeps the file locked past that thread's patience), and
    // `then` runs on the main thread with the answer, the task's row as the file then
    // shows it (null when refused or not shown yet) and, when refused, why. What the
    // publish screen calls: its tap writes nothing on the main thread. (Another task is
    // written as the call above writes it, and answered the same way.)
    using Kept = std::function<void(bool kept, const std::shared_ptr<QVPUploadTask>& row, const std::string& refusal)>;
    void insertOrReplaceTask(const std::shared_ptr<QVPUploadTask>& task, Kept then);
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

    // The folder of the tasks' records (in the database folder).
    static std::string recordsFolder();
    // The records of unfinished tasks that pass the checks above (what rebuildTasks reads).
    Tasks recordedTasks() const;
    // Whether the task of this videoUUID has a record, or one is being made for it (it
    // outlives its writes).
    static bool hasRecord(const std::string& videoUUID);
    // The first use of the task table (see above); `damagedFile` is the database file
    // that was moved aside, or empty. True when done.
    bool rebuildTasks(const std::string& damagedFile);
    // Waits until the records' writes queued so far are on disk (tests).
    void flushRecords();

    QVDBUploadService();

private:
    struct RecordsRead {
        Tasks tasks;                                             // the records that pass
        std::vector<std::pair<std::string, std::string>> refused;  // file and why
    };
    // Reads every record, in batches of the budget's number, handing each batch to
    // `batch` (false: stop). False when stopped.
    bool readRecords(const std::function<bool(RecordsRead&)>& batch) const;
    // Writes the record of a task that has no row (a lost one salvaged from a damaged
    // file), in order after earlier writes.
    void keepRecord(const QVPUploadTask& task);
    // Tells the user which uploads are lost; they go once the alert is answered.
    void tellLost(const Tasks& lost);
    void forgetLost(const Tasks& lost);
    // The task is coming (insertOrReplaceTask: see coming_), or came.
    void comes(const QVPUploadTask& task);
    void came(const std::string& videoUUID);
    // insertOrReplaceTask of a task not queued for publishing: its row, then its record.
    bool writeDraft(const std::shared_ptr<QVPUploadTask>& task);
    // The columns of the task's row (read by the caller of insertOrReplaceTask: the main
    // thread's reads never wait long), or nothing when the file does not show it.
    std::optional<nlohmann::json> rowColumns(const std::string& videoUUID);
    // The record of a task queued for publishing, on the records' queue, over `row`: 0, or
    // (with a line in the log) the system's error that keeps it from being kept.
    int recordQueuedTask(const QVPUploadTask& task, const std::optional<nlohmann::json>& row);
    // An upload refused because the local store cannot be opened (`openError`, from the
    // caller's thread): a line in the log, and the error back.
    static int refuse(const std::string& videoUUID, int openError);
    // Writes the task's record from its row, in order after earlier writes; with
    // `onceVideoComplete`, only when the row has the whole video confirmed. `written` (the
    // columns the write gives the row, as rowAsJson writes them) goes over the row read,
    // which may not have it yet (the write queued under a lock); when the file does not
    // show the row, onto the record there is, or, with `makes`, as a new record when there
    // is none.
    void refreshRecord(const std::string& videoUUID, bool onceVideoComplete = false,
                       const nlohmann::json* written = nullptr, bool makes = false);
    // Removes the task's record now; a write of it still queued does nothing.
    void forgetRecord(const std::string& videoUUID);
    // Writes the record of a task queued for publishing now, as its row will be once
    // `written` is written into `row` (into the record there when the file does not show
    // the row); 0 when written, else the system's error that kept it (errno).
    int recordQueued(const std::string& videoUUID, const nlohmann::json& written,
                     const std::optional<nlohmann::json>& row);

    std::shared_ptr<kit::dispatch::Queue> records_;
    mutable std::mutex mutex_;
    std::set<std::string> forgotten_;  // deleted tasks: no record is written for them again
    uint64_t cleared_ = 0;             // how often every task was deleted: no record outlives it
    std::set<std::string> coming_;     // tasks whose record is being made (insertOrReplaceTask)
};
