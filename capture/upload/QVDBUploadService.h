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
// written), removed before the row is deleted and once the row says published. So a
// damaged database loses no task whose clip is still there: at the task table's first
// use in an application context (also the first use of the fresh file that replaced a
// damaged one), rebuildTasks() puts back into the table every task that has a record or
// can still be read from the damaged file but has no row, as long as its clip is still
// in the data root; the tasks whose clips are gone are dropped with their files once the
// user was told which uploads were lost (until the alert is answered their records stay,
// so a start that ends first tells again). Rows without a record (made before records
// existed) get one. A write whose row the file does not show (it waits for a lock held
// by another process, and may be kept for the next start or lost with its journal, or
// with a kill) is written into the record itself: a task queued under a lock has its
// record too, and comes back from it when its writes are lost; a task published so keeps
// its record, saying published, until a start finds its row published too. Recovery
// judges by what the row and the record say, not by which of them exists: a record further
// along than its row (the draft's row written as the publish screen opened, while the
// record says queued for publishing; a step, the confirmed bytes or the publishing the row
// did not get) has the row brought to it, and a row further along keeps its place; a task
// published or deleted is never brought back. The tasks are looked at only once the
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
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capture/upload/QVPUploadTask.h"
#include "platform/foundation/Failure.h"
#include "platform/foundation/Object.h"

namespace kit::dispatch {
class Queue;
}
namespace kit::files {
class HeldFolder;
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
    // 2000) and before publishing (below 2010), or failed at publishing (2010, 1004); a
    // task whose row waits to be written (queued for publishing under a lock another
    // process holds, or brought to its record at a start: rowWaits) comes first, as it
    // will be, and one that will be published is left out.
    Tasks getAllUnFinishedWithPauseUploadTasksByUserId(const std::string& userId);

    // Queues a task for publishing, or writes any other: the one road of both overloads.
    //
    // A task not queued for publishing (a draft, before step 2001, or one published) is
    // inserted, or, when a row with its videoUUID exists, written into that row (the texts
    // the task has and all its numbers and flags), then its record is written.
    //
    // A task queued for publishing (step 2001 on) is written on the records' queue, which
    // meets a lock another process holds as the main thread does (DBHelper::BriefWaits):
    // `complete`, when given, first completes it from what the store keeps of it (its row
    // as the file shows it, else its record; null when neither), on that queue. Then it
    // is kept by its record, written once, as its row will be, in order after the record
    // writes before it, and read back; then its row is written, or, when another process
    // holds the file's lock, queued, to be made as soon as the lock goes (a row that can be
    // neither, as a write past the queue's budget, is left to the record: the next start
    // puts it back from there). It is refused, with what was written of it undone, when
    // the local store cannot be opened (for any cause but such a lock: something standing
    // in the way that cannot be set aside, no room, no descriptor left, no permission),
    // when its record cannot be written or read back, or, for a task whose key names no
    // record, when its row can be neither written nor queued; the refusal says why as the
    // user reads it (uploadNotKeptMessage), and the log with the system's words.
    //
    // Waits on the records' queue for the answer: true when kept; false with `refusal`
    // (when given) saying why.
    bool insertOrReplaceTask(const std::shared_ptr<QVPUploadTask>& task, std::string* refusal = nullptr);
    // The same without waiting: `then` runs on the main thread with the answer, the task's
    // row as the file then shows it (null when refused, or when its row waits for the
    // lock), and, when refused, why. A task queued for publishing that was kept is handed
    // to the upload queue (QVPUploadService) before `then` runs, when it is the signed-in
    // user's; one whose row waited for the lock is handed over once the row is made. What
    // the publish screen and the `queue-upload` step call: nothing is written on the
    // calling thread.
    using Kept = std::function<void(bool kept, const std::shared_ptr<QVPUploadTask>& row, const std::string& refusal)>;
    using Complete = std::function<void(QVPUploadTask& task, const QVPUploadTask* stored)>;
    void insertOrReplaceTask(const std::shared_ptr<QVPUploadTask>& task, Kept then, Complete complete = {});
    // Whether the row of the task of this videoUUID waits to be written: queued for
    // publishing while another process holds the file's lock, or brought to its record at
    // a start (the upload queue does not start it before its row is made). Any thread.
    bool rowWaits(const std::string& videoUUID) const;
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
    // The records of unfinished tasks that pass the checks above (what rebuildTasks reads;
    // a record that says published keeps no task and is left out).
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
    // rebuildTasks of a task the table has: `kept` is its record (or its row read from a
    // damaged file). The one further along by what it says (a draft; queued, by step, then
    // confirmed bytes; published or deleted) tells: the row keeps its place unless `kept`
    // is further along, and then is brought to it (bringRow). A row published or deleted
    // loses its record.
    void settle(const std::shared_ptr<QVPUploadTask>& row, const std::shared_ptr<QVPUploadTask>& kept);
    // Writes the task into its row on the records' queue (queued while another process
    // holds the file's lock); until then the task waits as one queued under a lock does
    // (listed as it will be, not started; handed to the upload queue once made).
    void bringRow(const std::shared_ptr<QVPUploadTask>& task);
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
    // The columns of the task's row, or nothing when the file does not show it.
    std::optional<nlohmann::json> rowColumns(const std::string& videoUUID);
    // What became of a task queued for publishing (keepQueued).
    struct Answer {
        bool kept = false;
        int error = 0;                         // when refused: the system's error (errno)
        std::shared_ptr<QVPUploadTask> row;    // the row as the file shows it
    };
    // The road of a task queued for publishing (see insertOrReplaceTask), on the records'
    // queue.
    Answer keepQueued(const std::shared_ptr<QVPUploadTask>& task, const Complete& complete);
    // The row of a task whose row waited for the lock was made (or given up), on the
    // queue that made it.
    void rowWaited(const std::string& videoUUID, bool made);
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
    // Writes the record of a task queued for publishing now, relative to the records'
    // folder held (`records`; null when it could not be held, `unheld` saying why), as its
    // row will be once `written` is written into `row` (into `recorded`, the record there,
    // when the file does not show the row); done when written (`wrote`) or when the task
    // gets no record, else why it could not be written.
    kit::files::Result<> recordQueued(const std::string& videoUUID, const kit::files::HeldFolder* records,
                                      const kit::files::Failure* unheld, const nlohmann::json& written,
                                      const std::optional<nlohmann::json>& row,
                                      const std::optional<nlohmann::json>& recorded, bool& wrote);

    std::shared_ptr<kit::dispatch::Queue> records_;
    mutable std::mutex mutex_;
    std::set<std::string> forgotten_;  // deleted tasks: no record is written for them again
    uint64_t cleared_ = 0;             // how often every task was deleted: no record outlives it
    std::set<std::string> coming_;     // tasks whose record is being made (insertOrReplaceTask)
    std::map<std::string, std::shared_ptr<QVPUploadTask>> waiting_;  // queued tasks whose rows wait for the lock
};
