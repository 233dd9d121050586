#pragma once
// The model-to-table mapper of the local database "quvela.db".
//
// Every stored class (a BaseObject with plain fields) describes its table once with a
// DBTableBuilder: the table name, the version and one column per field, named like
// the field. DBHelper then inserts, updates, deletes and finds objects of that class.
// The program's stored classes make their mappers when the program starts: those are the
// tables a journal of writes kept for the next start may name (below).
//
// WHERE and SET parts are SQL templates with `?` placeholders and a list of values
// (DBClause); every value reaches SQLite as a bound parameter, never as statement
// text, so a quote, a semicolon or "--" inside a value is stored like any other
// character. ORDER BY texts are fixed texts of the code.
//
// Connections: one SQLite connection per thread that uses the file (WAL journal, so that
// the upload thread and background queues can write while the main thread reads), opened
// anew in each application context, through the folder held open (store::HeldDatabase:
// SQLite opens the file and its "-wal" and "-shm" in that folder, whatever link is
// swapped in for it). SQLite writes the file and its log in place: one with other names
// (a hard link) is copied, and the copy renamed over its name, before a context first
// opens it. The folder is made 0700 and the files 0600 (a file with other names keeps
// its mode). The
// connection follows the data root: when the database path changes (a test points
// $QUVELA_HOME elsewhere), the thread's old connection is closed and a new one is opened
// on the next call. Tables are created on first use (a table already as this program
// makes it is only read then, so a connection's first use goes on under another's
// write lock).
//
// A damaged file: one that is not a database, or whose pages are not sound (its
// structure is checked, PRAGMA quick_check, at its first opening in a context; a file
// over 4 MB by the first thread other than the main thread that opens it), or that
// answers any statement with SQLITE_CORRUPT or SQLITE_NOTADB, is moved aside
// ("quvela.db.corrupt-n<number>", with its log: kit::files::setAside, the newest few
// kept) and a fresh one begun; every thread's connection moves to the fresh file at its
// next operation. A table's first use on the fresh file is told which file was moved
// aside (DBTableInfo::firstUse), so that its store can rebuild what it can.
//
// A file locked by another process: the main thread never waits for it. A statement of
// the main thread waits at most 50 ms for a lock (our own writes are that short), and
// after one gave up the next ones give up at once until one gets through: a search finds
// nothing (a cache read is a miss), and a write (insert, update, remove, updateRow,
// removeRow, insertOrUpdate) is queued and made off the main thread, in order, as soon
// as the lock goes (later writes of the main thread queue behind it). Another thread
// meets the lock so within DBHelper::BriefWaits (each statement waiting at most 50 ms). A row inserted by a
// queued write gets a provisional row id (negative) at once; later writes that name it
// (updateRow, removeRow) reach the row it becomes. Other threads wait up to 5 s for a
// lock, and not at all once the application context ends.
//
// Queued writes are never dropped for a lock, and no more are queued than a journal holds
// (a write past its budget is refused, and the user told): when the application context
// ends, they wait up to 3 s more for it (setQuitWait), and what is left is kept in
// "quvela.db.pending" beside the file (written whole, under a temporary name first) as
// data: rows, and the row ids the updates and deletes change, never statements
// (Journal.h: store::Journal alone reads and writes the journal and its marks). A journal
// at its number of batches makes room for the run's own (store::makeRoom); what truly
// cannot be kept is named in the journal's notice (or, when the journal cannot be
// written, in the room kept for that notice), the next start tells the user
// (DBTableInfo::describe), and the context notes the loss (AppContext::noteLoss: the run
// ends with a non-zero status). The next start's
// first opening of the file hands that journal to the queue's worker, which applies it
// off the main thread before any later write of the main thread, as one transaction that
// also marks its batches made (a start that finds it again after a kill, or one that kept
// it again under a lock, does not make them twice), and removes it. The other threads
// wait for it; the main thread only as briefly as for a lock, its reads meanwhile seeing
// the file as it was. While the file is still locked, the journal heads the queued writes.
// A journal that is not one this program writes (it is read as outside input), that
// fails or that runs past its budget of work is moved aside once
// ("quvela.db.pending.corrupt-n<number>"; the newest few set aside are kept). The user is told what became of a journal
// (DBHelperNoticeNotification), naming the cause its run saw (the lock, or no room on
// the disk: queued writes that find no room wait for it as for the lock), and that the
// disk has no room to open the file at all (once in a context; the journal stays where
// it is then).
//
// Failures are values: an operation that fails (the file cannot be opened, a statement
// is wrong) returns false, 0, null or an empty list; why the file cannot be opened is
// one value (openFailure: the system's error and what stood in the way), and so is what
// became of an insertOrUpdate (DBWritten). What stands at the names beside the file is
// looked at before SQLite opens any of them (store::HeldDatabase): a pipe, a folder, a
// socket or a device there is set aside, so that none holds an opening or a write.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/models/BaseObject.h"
#include "platform/foundation/Failure.h"

// Posted on the main thread with {"message": text} when the user should know what became
// of writes kept from the last run (made now, waiting for the lock or for room, or lost),
// of writes refused, or that the store cannot keep what it should: the disk has no room
// to open the file, or the room for the notice of a loss is taken by something else.
inline constexpr char DBHelperNoticeNotification[] = "DBHelperNoticeNotification";

// What became of a write: made now, queued (a write of the main thread, or of a thread
// within DBHelper::BriefWaits, that found the file locked by another process: made in
// order once the lock goes), or failed, with the system's error behind the failure
// (errno: ENOSPC no room, EIO ...). True when made or queued.
struct DBWritten {
    enum class Kind { Made, Queued, Failed };
    Kind kind = Kind::Failed;
    int error = 0;
    explicit operator bool() const { return kind != Kind::Failed; }
};

// One value of a statement parameter or a result column: null, a 64-bit integer, a
// real number or text.
class DBValue {
public:
    DBValue() = default;
    DBValue(std::nullptr_t) {}
    DBValue(std::string text) : value_(std::move(text)) {}
    DBValue(std::string_view text) : value_(std::string(text)) {}
    DBValue(const char* text) : value_(std::string(text ? text : "")) {}
    // An absent text is null.
    DBValue(const std::optional<std::string>& text) {
        if (text) value_ = *text;
    }
    template <std::integral I>
    DBValue(I number) : value_(static_cast<int64_t>(number)) {}
    template <std::floating_point F>
    DBValue(F number) : value_(static_cast<double>(number)) {}
    template <class E>
        requires std::is_enum_v<E>
    DBValue(E number) : value_(static_cast<int64_t>(number)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
    bool isInteger() const { return std::holds_alternative<int64_t>(value_); }
    bool isReal() const { return std::holds_alternative<double>(value_); }
    bool isText() const { return std::holds_alternative<std::string>(value_); }

    // Conversions: numbers from text by leading digits, text from numbers in decimal,
    // null as 0 or the empty text.
    int64_t integer() const;
    double real() const;
    std::string text() const;
    // The text itself, without a copy (empty for a value that is not text).
    const std::string& textRef() const;
    // text(), moving the text out of a text value.
    std::string takeText();

    bool operator==(const DBValue&) const = default;

private:
    std::variant<std::monostate, int64_t, double, std::string> value_;
};

using DBValues = std::vector<DBValue>;

// A WHERE or SET part: an SQL fragment with `?` placeholders and their values in
// order, e.g. {"userId = ? and targetUserId = ?", {userId, targetUserId}}. An empty
// WHERE text selects every row.
struct DBClause {
    std::string text;
    DBValues values;
};

enum class DBColumnType { Text, Integer, Real };

// The column type as SQL spells it ("TEXT", "INTEGER", "REAL").
const char* columnTypeName(DBColumnType t);

// One column of a stored class. `get` gives the field's value; nullopt means an absent
// text, which an insert stores as the empty text and an object update leaves alone.
struct DBColumn {
    std::string name;
    DBColumnType type = DBColumnType::Text;
    std::function<std::optional<DBValue>(const BaseObject&)> get;
    std::function<void(BaseObject&, DBValue&)> set;  // may move the value's text out
};

// What the mapper knows of a stored class.
struct DBTableInfo {
    std::string name;
    int version = 1;
    std::type_index type = typeid(void);
    std::vector<DBColumn> columns;
    std::vector<std::vector<std::string>> indexes;  // column lists of extra indexes
    std::function<std::shared_ptr<BaseObject>()> make;
    std::function<void(BaseObject&, int64_t)> setRowid;  // may be empty
    // May be empty. Runs once in each application context when the table is first ready
    // on a file (its first use, and its first use after a damaged file was replaced),
    // on the thread that readied it, before that thread's operation goes on; other
    // threads that need the table meanwhile wait for it (the main thread does not: it
    // goes on without). `damagedFile` is the file moved aside for the fresh one, or
    // empty. False: not done (it runs again at the next use).
    std::function<bool(const std::string& damagedFile)> firstUse;
    // May be empty. What the user calls a row ("消息：…"), for the notice that a write of
    // it could not be kept; nullopt for a row the user would not miss, as its store keeps
    // it apart from the database too. A write of a table without it, or of no row (an
    // update, a delete), is told as a change without a name.
    std::function<std::optional<std::string>(const BaseObject&)> describe;
};

// Describes the table of stored class T from its fields:
//   DBTableBuilder<CacheBean>("CacheBeanTab")
//       .text("cacheKey", &CacheBean::cacheKey)
//       .integer("cacheTime", &CacheBean::cacheTime)
//       .build();
template <class T>
class DBTableBuilder {
public:
    explicit DBTableBuilder(std::string tableName, int version = 1) {
        info_.name = std::move(tableName);
        info_.version = version;
        info_.type = typeid(T);
        info_.make = [] { return std::static_pointer_cast<BaseObject>(std::make_shared<T>()); };
    }

    DBTableBuilder& text(std::string name, std::optional<std::string> T::*field) {
        return column(std::move(name), DBColumnType::Text,
                      [field](const T& o) -> std::optional<DBValue> {
                          if (!(o.*field)) return std::nullopt;
                          return DBValue(*(o.*field));
                      },
                      [field](T& o, DBValue& v) {
                          if (v.isNull()) {
                              (o.*field).reset();
                          } else {
                              o.*field = v.takeText();
                          }
                      });
    }

    // Integers and flags (bool is stored as 0 or 1).
    template <std::integral I>
    DBTableBuilder& integer(std::string name, I T::*field) {
        return column(std::move(name), DBColumnType::Integer,
                      [field](const T& o) -> std::optional<DBValue> { return DBValue(o.*field); },
                      [field](T& o, DBValue& v) {
                          if constexpr (std::same_as<I, bool>) {
                              o.*field = v.integer() != 0;
                          } else {
                              o.*field = static_cast<I>(v.integer());
                          }
                      });
    }

    template <std::floating_point F>
    DBTableBuilder& real(std::string name, F T::*field) {
        return column(std::move(name), DBColumnType::Real,
                      [field](const T& o) -> std::optional<DBValue> { return DBValue(o.*field); },
                      [field](T& o, DBValue& v) { o.*field = static_cast<F>(v.real()); });
    }

    // A column with its own reading and writing (a display field kept as a column).
    DBTableBuilder& column(std::string name, DBColumnType type,
                           std::function<std::optional<DBValue>(const T&)> get,
                           std::function<void(T&, DBValue&)> set) {
        DBColumn c;
        c.name = std::move(name);
        c.type = type;
        c.get = [get = std::move(get)](const BaseObject& o) { return get(static_cast<const T&>(o)); };
        c.set = [set = std::move(set)](BaseObject& o, DBValue& v) { set(static_cast<T&>(o), v); };
        info_.columns.push_back(std::move(c));
        return *this;
    }

    // The field that receives the row id of an inserted or fetched row.
    DBTableBuilder& rowid(int64_t T::*field) {
        info_.setRowid = [field](BaseObject& o, int64_t id) { static_cast<T&>(o).*field = id; };
        return *this;
    }

    // See DBTableInfo::firstUse.
    DBTableBuilder& firstUse(std::function<bool(const std::string& damagedFile)> hook) {
        info_.firstUse = std::move(hook);
        return *this;
    }

    // See DBTableInfo::describe.
    DBTableBuilder& describe(std::function<std::optional<std::string>(const T&)> text) {
        info_.describe = [text = std::move(text)](const BaseObject& o) { return text(static_cast<const T&>(o)); };
        return *this;
    }

    DBTableBuilder& index(std::vector<std::string> columns) {
        info_.indexes.push_back(std::move(columns));
        return *this;
    }

    DBTableInfo build() { return std::move(info_); }

private:
    DBTableInfo info_;
};

class DBHelper {
public:
    explicit DBHelper(DBTableInfo info);

    const std::string& tableName() const { return info_->name; }
    int tableVersion() const { return info_->version; }
    const DBTableInfo& tableInfo() const { return *info_; }

    // "quvela.db" in QvUtil::dbFolderPath().
    static std::string databasePath();
    // Copies the write-ahead log into the database file and empties it, so that the
    // main file alone holds every change. Runs at a clean exit (on the platform's
    // will-terminate notification, once the database has been used). False when the
    // file cannot be opened or a reader kept the log in use.
    static bool checkpoint();

    // Writes: true when made, or (main thread, file locked) queued; see above.
    //
    // Inserts the object as a new row, writing every column (an absent text as the
    // empty text); the object's row id field receives the new row id, or a provisional
    // one when the insert is queued.
    bool insert(BaseObject& object);
    // UPDATE <table> SET <set> WHERE <where>.
    bool update(const DBClause& set, const DBClause& where);
    // Writes the object's columns into the rows that `where` selects: texts only where
    // the object has one, numbers and flags always.
    bool updateObject(const BaseObject& object, const DBClause& where);
    // Deletes the rows that `where` selects.
    bool remove(const DBClause& where);
    // Updates or deletes the row of a row id that an insert gave (also a provisional one).
    bool updateRow(int64_t rowid, const DBClause& set);
    bool removeRow(int64_t rowid);
    // In one transaction: when `where` selects rows, they are updated with `set` (absent:
    // the object's columns as updateObject writes them; an empty text: they stay as they
    // are); otherwise the object is inserted as a new row. The write answers once: a write
    // made or failed now by what this returns alone; a write queued (Queued) by
    // `whenQueued`, once it was made (true) or given up (false), on the thread that made it
    // (which may be before this returns); a queued write kept for the next start runs no
    // `whenQueued`.
    DBWritten insertOrUpdate(const BaseObject& object, const DBClause& where, std::optional<DBClause> set = std::nullopt,
                             std::function<void(bool made)> whenQueued = {});
    // The SET part that updateObject writes for `object`.
    DBClause objectSet(const BaseObject& object) const;

    // The row id that a provisional one became, once its insert was made in this run
    // (else the same id). Row ids of 0 and above are returned as they are.
    static int64_t rowidOf(int64_t rowid);
    // Within its scope, the calling thread meets a lock another process holds on the file
    // as the main thread does: a statement waits at most 50 ms for it, and a write that
    // finds the file locked is queued behind the main thread's queued writes, to be made in
    // order once the lock goes (see above). For work off the main thread that the user
    // waits for, such as the answer to a tap.
    class BriefWaits {
    public:
        BriefWaits();
        ~BriefWaits();
        BriefWaits(const BriefWaits&) = delete;
        BriefWaits& operator=(const BriefWaits&) = delete;

    private:
        int cap_;
        bool brief_;
    };
    // How long the queued writes wait for the lock once the application context ends: a
    // setting of the context in force (3 s in a new one; tests shorten it).
    static void setQuitWait(double seconds);
    // Whether writes an earlier run kept (its journal) wait to be made in this context:
    // a row they make may not be there yet.
    static bool keptWritesPending();
    // Calls `step` at each step of taking up the journal of an earlier run ("read",
    // "applied" within its transaction, "committed", "removed"; "set aside" for one that
    // is not applied) and of keeping one at the end ("kept"), on the thread that takes
    // it, in the context in force: a test ends the process there as a kill would.
    static void onJournalStepForTesting(std::function<void(std::string_view step)> step);
    // Whether the calling thread's connection to the file opens (or is open): nothing when
    // it does, or when only a lock another process holds keeps it from opening (writes wait
    // for that in the queue); otherwise why not, as the files layer says it
    // (kit::files::Failure): the system's error behind it (ENOSPC no room, EMFILE no
    // descriptor left, EACCES, ENOTDIR, EISDIR ...; EIO when the file failed without one,
    // as a damaged file that could not be begun afresh), of the kind a caller tells apart
    // (NoRoom, Damaged ...), and what stood in the way in words for the log ("…/quvela.db:
    // quvela.db-shm is a folder, not a file of the database's, and cannot be set aside").
    static std::optional<kit::files::Failure> openFailure();
    // The milliseconds the calling thread has slept so far waiting for a lock on a file
    // (held by another process, or for a moment by another of our threads).
    static int64_t lockWaitMs();

    // Number of rows that `where` selects (0 on failure).
    uint64_t count(const DBClause& where);

    // The first row that `where` selects in `orderBy` order (empty: by row id).
    std::shared_ptr<BaseObject> findFirstObject(const DBClause& where, std::string_view orderBy = {});
    // The rows that `where` selects in `orderBy` order, skipping `offset` rows and
    // giving at most `count` (negative: all).
    std::vector<std::shared_ptr<BaseObject>> findObjects(const DBClause& where, std::string_view orderBy = {},
                                                         int64_t offset = 0, int64_t count = -1);
    // Runs a query of its own and maps each row to an object by column names (a
    // column "rowid" fills the row id; unknown columns are ignored).
    std::vector<std::shared_ptr<BaseObject>> queryObjects(const std::string& sql, const DBValues& values = {});

    // Runs `body` inside one write transaction of this thread's connection (nested
    // calls join the outer transaction). Commits when `body` returns true, rolls
    // back otherwise; true when committed.
    bool transaction(const std::function<bool()>& body);

    // A row as a JSON object of its columns (an absent text left out), and back: the
    // form in which a store keeps a copy of a row outside the database. Values of the
    // wrong kind are ignored.
    nlohmann::json rowAsJson(const BaseObject& object) const;
    std::shared_ptr<BaseObject> objectFromJson(const nlohmann::json& row) const;
    // The rows of this table that can still be read from a damaged database file (at
    // most `limit`): those before its first damaged page and those after its last.
    std::vector<std::shared_ptr<BaseObject>> salvageRows(const std::string& damagedFile, size_t limit) const;

    template <class T>
    std::shared_ptr<T> findFirst(const DBClause& where, std::string_view orderBy = {}) {
        return std::dynamic_pointer_cast<T>(findFirstObject(where, orderBy));
    }
    template <class T>
    std::vector<std::shared_ptr<T>> find(const DBClause& where, std::string_view orderBy = {}, int64_t offset = 0,
                                         int64_t count = -1) {
        return cast<T>(findObjects(where, orderBy, offset, count));
    }
    template <class T>
    std::vector<std::shared_ptr<T>> query(const std::string& sql, const DBValues& values = {}) {
        return cast<T>(queryObjects(sql, values));
    }

private:
    template <class T>
    static std::vector<std::shared_ptr<T>> cast(std::vector<std::shared_ptr<BaseObject>>&& objects) {
        std::vector<std::shared_ptr<T>> out;
        out.reserve(objects.size());
        for (auto& o : objects) {
            if (auto t = std::dynamic_pointer_cast<T>(std::move(o))) out.push_back(std::move(t));
        }
        return out;
    }

    bool ownsObject(const BaseObject& object) const;
    DBValues rowValues(const BaseObject& object) const;

    std::shared_ptr<const DBTableInfo> info_;  // shared with the writes it queued
};
