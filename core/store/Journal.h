#pragma once
// The journal of queued writes: the writes of the mapper that wait for a locked database
// file (DBHelper.h), and the journal in which those still waiting when the application
// ends are kept for the next start, "quvela.db.pending" beside the file. Its file, the
// marks its applying leaves in the database (AppliedJournal, AppliedJournalRow), the
// room kept for the notice of a loss are this file's alone (store::Journal; a journal
// that cannot be applied is set aside by the data root's one rule, kit::files::setAside): the mapper hands it its connection for the marks of a journal it
// applies, and the writes left at the end, which keep() resolves on a second, read-write
// connection of its own; nothing else reads or writes them.
//
// While the application runs, a queued write is what the program asked for: an insert of
// a row, an update or a delete by the program's own WHERE and SET templates, or an
// insert-or-update, with the values of their parameters. A row inserted while the file
// was locked has no row id yet; it answers to a provisional one (negative, unique in the
// process), which later writes of the same run may name and which is resolved when the
// insert is made.
//
// What is kept for the next start is data, never a statement. Each write names one of the
// program's own tables (the tables its stored classes register) and columns of that
// table, by name, with values: an insert of a row; an update of columns of rows, or a
// delete of rows, that it names by row id or by the provisional id of a row an insert
// before it in the journal makes; or a clear of the whole table. The templates of the
// writes still queued at the end are resolved to such rows then: against the file as
// another holder of the lock still lets it be read, and the rows of the writes kept
// before them (RowsToCome).
//
// A journal is a list of batches, the writes one run kept under an identity of their
// own. The start that applies a batch records its identity in the file in the same
// transaction, with the row ids its inserts got, so that a batch is applied once: not
// again when the start that applied it ended before removing the file, nor when a later
// start found the file locked and kept the same batch again before writes of its own.
//
// The number of batches is a limit of the file, not of what the user queued: a run that
// finds the journal at its number of batches makes room (makeRoom) by leaving out the
// batches the file marks applied and joining the others into one batch of a new identity.
// What a run cannot keep (past the journal's rows or bytes, room that cannot be made, a
// file that cannot be written) is named in the journal it keeps (its `lost` notice, the
// texts the tables give their rows: DBTableInfo::describe), and the next start tells the
// user what was lost.
//
// The journal is a file of the data root and is read like outside input: its size, the
// number of its batches and the rows it touches are bounded; a table that is not one of
// the program's, a column not of that table, a row named before it is made, and a
// journal of an earlier format refuse the whole journal.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/DBHelper.h"
#include "platform/foundation/Files.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// A write of a journal, as data.
struct JournalWrite {
    enum class Op { Insert, Update, Remove, Clear };
    Op op = Op::Insert;
    std::shared_ptr<const DBTableInfo> info;  // one of the program's own tables
    DBValues row;                             // Insert: a value per column of info, in order
    std::vector<std::pair<size_t, DBValue>> set;  // Update: columns (index in info) and their values
    std::vector<int64_t> rows;  // Update, Remove: row ids, or provisional ids of inserts before it
    int64_t key = 0;            // Insert: the provisional id of its row in this process
    int64_t fileKey = 0;        // Insert: the number the journal gives its row (0: none yet)
};

// The writes one run kept, applied as a whole under their identity.
struct JournalBatch {
    std::string id;
    std::vector<JournalWrite> writes;
};

// What a run could not keep, as the user knows it: the texts of the rows lost (at most
// kMaxLostNamed, each cut to kMaxLostNameBytes), and whether other writes were lost too.
struct JournalLoss {
    std::vector<std::string> named;
    bool others = false;

    bool empty() const { return named.empty() && !others; }
    // One write lost; `name`: its row's text, or empty for one the user does not know by name.
    void add(const std::string& name);
    void add(const JournalLoss& loss);
};

// Why the writes a run leaves at its end could not be made then: the file was locked by
// another process, or the disk had no room (unknown: neither was seen, or a journal of a
// build that did not keep it).
enum class WaitCause { Unknown, Lock, NoRoom };

// A journal: its batches, what the run that kept it lost, and why that run could not
// make them.
struct JournalContents {
    std::vector<JournalBatch> batches;
    JournalLoss lost;
    WaitCause cause = WaitCause::Unknown;
};

struct PendingWrite {
    enum class Op { Insert, Update, Remove, Upsert, Journal };
    Op op = Op::Insert;
    std::string path;                         // the database file it is for
    std::shared_ptr<const DBTableInfo> info;  // its table (for Journal: none)
    DBValues row;                             // Insert, Upsert: a value per column of info, in order
    std::string setText;                      // Update; Upsert (empty: a row found stays as it is)
    DBValues setValues;
    std::string whereText;                    // Update, Remove, Upsert
    DBValues whereValues;
    int64_t key = 0;                          // Insert, Upsert: the provisional row id of the row made
    bool byRowid = false;  // Update, Remove: `where` names one row by its row id (a provisional one: < 0)
    std::function<void(bool made)> then;      // runs once it is made (or given up); never kept
    // Journal: the journal an earlier run left beside the file, read by the thread that
    // makes the queued writes (`read`), and the identity of the file it was read from.
    std::vector<JournalBatch> batches;
    JournalLoss lost;  // what the run that kept it lost; cleared once told
    WaitCause cause = WaitCause::Unknown;  // why the run that kept it could not make it
    bool read = false;
    bool tried = false;  // its first attempt is over: the threads that waited for it went on
    bool toldNoRoom = false;  // the user was told it waits for room on the disk
    uint64_t fileDevice = 0, fileInode = 0;
    // What the queue counts for it against its budget.
    size_t bytes = 0, rows = 0;
};

// Budgets of a journal: its size, its batches, its row operations (each insert, each row
// an update or a delete names, each clear) and the bytes its writes store (an update's
// values once for each row it names). What one run may queue fits them.
inline constexpr size_t kMaxJournalBytes = 8u << 20;
inline constexpr size_t kMaxJournalBatches = 64;
inline constexpr size_t kMaxJournalRows = 20000;
inline constexpr size_t kMaxJournalStored = 8u << 20;
// The rows a journal's notice of a loss names, and the bytes of each name (a longer one
// is cut, "…" after it).
inline constexpr size_t kMaxLostNamed = 20;
inline constexpr size_t kMaxLostNameBytes = 160;

// A new provisional row id: negative, never the same twice in the process.
int64_t newProvisionalRowid();

// The table of the program's stored class named `name` (registered by its mapper).
std::shared_ptr<const DBTableInfo> registeredTable(const std::string& name);
void registerTable(const std::shared_ptr<const DBTableInfo>& info);

// A table or column name as an SQL identifier.
std::string quotedName(std::string_view name);
// Binds `v` to parameter `index` (SQLite's result code); reads column `i` of the row.
int bindValue(sqlite3_stmt* stmt, int index, const DBValue& v);
DBValue columnValue(sqlite3_stmt* stmt, int i);
// Whether an SQLite result code says another connection holds the file.
bool isBusyCode(int code);
// "INSERT INTO t (rowid, ...) VALUES (?, ...)": a row of `info`, its row id bound first.
std::string insertWithRowidSql(const DBTableInfo& info);
// "UPDATE t SET ... WHERE rowid = ?" for the update `write` of a row of `info`; the values
// of its SET are added to `values`, the row id is bound after them.
std::string updateByRowidSql(const DBTableInfo& info, const JournalWrite& write, DBValues& values);

// The row operations of a journal write, and the bytes it stores.
size_t rowOperations(const JournalWrite& write);
size_t storedBytes(const JournalWrite& write);
// About the bytes a queued write takes in memory and in a journal.
size_t approximateBytes(const PendingWrite& write);

// A new identity of a batch: 32 hexadecimal digits.
std::string newBatchId();

// The text of a journal; empty past kMaxJournalBytes.
std::string journalText(const JournalContents& journal);
// Reads a journal: nullopt, with the reason in `why`, when it is not one this program
// would have written. Its inserts get fresh provisional row ids.
std::optional<JournalContents> parseJournal(std::string_view text, std::string& why);

// Makes room for one batch more in `batches`, the journal of a database file:
// the batches the file marks applied (AppliedJournal) go, and the writes after them name
// the rows their inserts made (AppliedJournalRow) by row id; the others become one batch
// under a new identity (none of them was applied: neither is the batch they become).
// False, with `batches` as they were, when the file's marks cannot be read now (another
// holder keeps even its readers out): which batches were applied is not known then.
// `file`: a connection to the database file (null: no file, no batch applied).
bool makeRoom(sqlite3* file, std::vector<JournalBatch>& batches);

// What the user calls the row that `write` inserts (DBTableInfo::describe): empty for a
// write without a name, nullopt for one the user would not miss.
std::optional<std::string> describeRow(const PendingWrite& write);

// The rows the database file will hold once the writes kept before are made: a copy in
// memory of the rows those writes touch, over the file as it can be read now. It turns
// the templates of the writes left at the end into journal writes. One thread.
class RowsToCome {
public:
    // `file`: a connection to the database file (null: no file, no rows), borrowed;
    // `made`: provisional row ids of this run that became row ids.
    RowsToCome(sqlite3* file, const std::map<int64_t, int64_t>& made);
    ~RowsToCome();
    RowsToCome(const RowsToCome&) = delete;
    RowsToCome& operator=(const RowsToCome&) = delete;

    // Takes a journal write kept before into account.
    void apply(const JournalWrite& write);
    // The journal writes of a queued write (taken into account); false when it could not
    // be kept whole: the rows of the file it selects could not be read (those to come are
    // kept; an insert-or-update finds none there and inserts).
    bool convert(const PendingWrite& write, std::vector<JournalWrite>& out);

private:
    struct Table {
        bool cleared = false;        // every row of the file goes
        bool unreadable = false;     // the file's rows cannot be read now
        std::set<int64_t> copied;    // rows of the file copied here (or gone)
        std::set<int64_t> unknown;   // of those, rows that could not be read (placeholders)
    };
    Table& table(const DBTableInfo& info);
    bool exec(const std::string& sql, const DBValues& values = {});
    // Copies row `rowid` of the file here once; false when it is not there.
    bool copyRow(const DBTableInfo& info, Table& t, int64_t rowid);
    // The rows `write` selects; `whole` turns false when those of the file are not known.
    std::vector<int64_t> rowsOf(const PendingWrite& write, bool& whole);
    bool update(const PendingWrite& write, const std::vector<int64_t>& rows, std::vector<JournalWrite>& out);

    sqlite3* file_ = nullptr;
    sqlite3* memory_ = nullptr;
    const std::map<int64_t, int64_t>& made_;
    std::map<std::string, Table> tables_;
    std::map<std::string, sqlite3_stmt*> statements_;  // of `exec`
};

// The texts the user reads about the writes an earlier run kept.
// Made now: kept for a lock, for a full disk, or for a cause the journal does not tell.
inline constexpr char kJournalRestoredText[] = "上次退出时本地数据库正被其他程序占用，当时未能保存的内容已在本次启动时补存。";
inline constexpr char kJournalRestoredNoRoomText[] = "上次退出时存储空间不足，当时未能保存的内容已在本次启动时补存。";
inline constexpr char kJournalRestoredUnknownText[] = "上次退出时未能保存的内容已在本次启动时补存。";
inline constexpr char kJournalNoRoomText[] = "存储空间不足，上次退出时未能保存的内容将在腾出空间后补存。";
inline constexpr char kJournalWaitingText[] = "本地数据库正被其他程序占用，上次退出时未能保存的内容将在其释放后补存。";
inline constexpr char kJournalDamagedText[] = "上次退出时未能保存的内容已损坏，无法补存。";
// What could not be kept: the rows named (DBTableInfo::describe), a few of them, then the rest.
inline constexpr char kJournalLostText[] = "上次退出时本地数据库无法写入，以下内容未能保存，已经丢失：";
inline constexpr char kJournalLostUnnamedText[] = "上次退出时本地数据库无法写入，部分改动未能保存，已经丢失。";
// The same, told as the run ends.
inline constexpr char kJournalLosingText[] = "本地数据库无法写入，以下内容未能保存，已经丢失：";
inline constexpr char kJournalLosingUnnamedText[] = "本地数据库无法写入，部分改动未能保存，已经丢失。";

// The room for the notice of a loss cannot be kept: something else stands at its name
// (said with that name after it).
inline constexpr char kNoticeRoomBlockedText[] =
    "本地数据库无法写入时，丢失的内容将无法在下次启动时告知：用于记录的文件位置已被不属于本应用的文件或文件夹占用，请将其移走：";

// A notice of a loss as the user reads it: `named` and the first names, then a line for
// the rest; `unnamed` when none has a name.
std::string lostText(const JournalLoss& lost, const char* named, const char* unnamed);
// The rows lost, as the log names them.
std::string lossNames(const JournalLoss& lost);

// The journal of the database file `databasePath`: the one owner of its file, of the
// marks in the database and of the room for the notice of a loss. Any thread; the
// operations on one file are made in order by the mapper (the queue's worker, then the
// end of the context).
class Journal {
public:
    explicit Journal(std::string databasePath) : path_(std::move(databasePath)) {}

    const std::string& databasePath() const { return path_; }
    // "<database>.pending".
    std::string file() const { return path_ + ".pending"; }
    // Something stands where the journal would (not followed).
    bool present() const;

    // The journal as read: its contents, its size and the identity of its file.
    struct Read {
        JournalContents contents;
        size_t bytes = 0;
        uint64_t device = 0, inode = 0;
    };
    // Reads it as outside input (a regular file within its budget); or why not: the failure
    // of reading it (kit::files::readRegularFile: Gone when there is none), or one of kind
    // Damaged with the words of what makes it no journal this program writes.
    kit::files::Result<Read> read() const;
    // Sets it aside as damaged, "<journal>.corrupt-n<number>" (kit::files::setAside: the
    // newest few kept); the name it got, or why it could not be moved.
    kit::files::Result<kit::files::SetAside> setAside() const;
    // Removes it, unless another took the place of the one read.
    void removeIfRead(const Read& read) const;

    // The marks of the journals applied, in the database file: written in the transaction
    // that applies a journal on the mapper's connection, read by keep() on its own; `db` is
    // the one at hand. False (or nullopt) when a statement failed: its code is the connection's.
    static bool createMarks(sqlite3* db);
    static std::optional<bool> isApplied(sqlite3* db, const std::string& batch);
    // The rows made by the inserts of an applied batch (number in the journal -> row id).
    static bool rowsMade(sqlite3* db, const std::string& batch, std::map<int64_t, int64_t>& rows);
    static bool markRow(sqlite3* db, const std::string& batch, int64_t key, int64_t rowid);
    // Marks the batches `ids` applied; the marks of any other batch go.
    static bool markApplied(sqlite3* db, const std::set<std::string>& ids);

    // What keep() did.
    struct Kept {
        size_t lostWrites = 0;  // this run's writes lost
        JournalLoss lost;       // their names
        bool noticeKept = true; // the next start can tell of the loss
    };
    // Keeps the writes left at the end of a run: the batches of a journal taken up and
    // not made (`earlier`, with the notice it held, `earlierLost`), then `writes`, this
    // run's, as one batch of data; `cause`: why this run could not make them. `made`: the rows this run's queued inserts became;
    // `step` is called with "kept" once the journal is written. What cannot be kept is
    // named in the log, in the journal's notice, or, when the journal cannot be written,
    // in the room kept for the notice. `trial`: the journal is written beside (and
    // removed), nothing else is written or logged; what would be lost comes back.
    Kept keep(std::vector<JournalBatch> earlier, const JournalLoss& earlierLost, bool taken,
              std::vector<PendingWrite>& writes, const std::map<int64_t, int64_t>& made, WaitCause cause,
              const std::function<void(std::string_view)>& step, bool trial = false) const;

    // The room for the notice of a loss ("<database>.lost"), kept in hand so that a run
    // whose journal cannot be written (a full disk) can still leave its notice: a file
    // of kNoticeBytes, allocated at a start, which the notice overwrites. The room is
    // read and written in place only while it is the application's alone: a regular file
    // of the user's with one name. Any other file there (a hard link to a file of the
    // user's or to the database, a file of another user) is neither read nor written: a
    // fresh room is made beside and renamed over that name (the other names keep their
    // file as it was). A link, a folder or anything else that is not a regular file
    // there, or a file of the user's alone that holds neither zeros nor a notice, blocks
    // the room: it stays as it is.
    static constexpr size_t kNoticeBytes = 8192;
    enum class Room {
        Kept,     // the room is in hand
        NoSpace,  // no room for it (on the disk, or no folder for it): none is there, or not whole
        Blocked,  // something that is not the application's stands there and stays
    };
    Room reserveNoticeRoom() const;
    // The notice an earlier run left in the room, cleared (the room stays); nullopt for
    // none (or a room that is not the application's alone, which is not read).
    std::optional<JournalLoss> takeNotice() const;
    // Writes `lost` into the room (added to a notice already there); false when it
    // cannot be had.
    bool keepNotice(const JournalLoss& lost) const;
    std::string noticeFile() const { return path_ + ".lost"; }

    // Stands in for the file system in tests: `writeFails` makes each write of the journal
    // fail, as on a full disk (the room already allocated stays writable).
    static void failWritesForTesting(bool writeFails);

private:
    std::string path_;
};

}  // namespace store
