#include "core/store/DBHelper.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "UtilHelper/Other/QvUtil.h"
#include "core/store/HeldDatabase.h"
#include "core/store/Journal.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/RunLoop.h"

// ---------------------------------------------------------------------------------
// DBValue

int64_t DBValue::integer() const {
    if (auto i = std::get_if<int64_t>(&value_)) return *i;
    if (auto d = std::get_if<double>(&value_)) {
        if (!std::isfinite(*d)) return 0;
        if (*d >= 9.2e18) return INT64_MAX;
        if (*d <= -9.2e18) return INT64_MIN;
        return static_cast<int64_t>(*d);
    }
    if (auto s = std::get_if<std::string>(&value_)) {
        const char* p = s->data();
        const char* end = p + s->size();
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n')) ++p;
        if (p < end && *p == '+') ++p;
        int64_t n = 0;
        std::from_chars(p, end, n);
        return n;
    }
    return 0;
}

double DBValue::real() const {
    if (auto d = std::get_if<double>(&value_)) return *d;
    if (auto i = std::get_if<int64_t>(&value_)) return static_cast<double>(*i);
    if (auto s = std::get_if<std::string>(&value_)) return std::strtod(s->c_str(), nullptr);
    return 0;
}

std::string DBValue::text() const {
    if (auto s = std::get_if<std::string>(&value_)) return *s;
    if (auto i = std::get_if<int64_t>(&value_)) return std::to_string(*i);
    if (auto d = std::get_if<double>(&value_)) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, *d);
        return std::string(buf, r.ptr);
    }
    return {};
}

std::string DBValue::takeText() {
    if (auto s = std::get_if<std::string>(&value_)) return std::move(*s);
    return text();
}

const std::string& DBValue::textRef() const {
    static const std::string empty;
    if (auto s = std::get_if<std::string>(&value_)) return *s;
    return empty;
}

// ---------------------------------------------------------------------------------
// Connections

namespace {

using store::columnValue;
using store::isBusyCode;
using store::quotedName;

// ---- waiting for a lock held elsewhere ------------------------------------------------
//
// The file may be locked by another of our threads for a moment (WAL: a writer blocks
// only writers), or by another process for as long as it likes. The main thread never
// waits for that: a statement of the main thread that finds the file locked waits at
// most kMainThreadWaitMs (long enough for our own short writes), and once one gave up,
// the next ones do not wait at all until a statement of the main thread gets through
// again. Other threads wait up to their budget (kWorkerWaitMs) and give up at once when
// the application context ends; the queued writes of the main thread wait until the lock
// goes (see WriteQueue).
constexpr int kMainThreadWaitMs = 50;
constexpr int kWorkerWaitMs = 5000;
// How long a thread other than the main one waits for the journal of an earlier run.
constexpr int kJournalWaitMs = 10000;
// The largest file whose structure the main thread checks itself (some 10 ms).
constexpr uint64_t kMainThreadCheckBytes = 4 << 20;

thread_local bool t_mainGaveUp = false;        // the main thread's last locked statement gave up
thread_local int t_waitBudgetMs = kWorkerWaitMs;  // this (non-main) thread's patience in one go
thread_local bool t_lastBusy = false;          // this thread's last failure was a locked file
thread_local bool t_lastNoRoom = false;        // this thread's last failure was a full disk
thread_local int64_t t_lockWaitMs = 0;         // slept by this thread for locks (DBHelper::lockWaitMs)

bool onMainThread() { return kit::dispatch::isMainThread(); }

bool contextEnding() { return kit::AppContext::exists() && kit::AppContext::current().isEnding(); }

class WriteQueue;
thread_local WriteQueue* t_drainingQueue = nullptr;  // the queue this thread drains
int msLeftAtEnd(WriteQueue& queue);
// A bound of this thread's wait that an operation sets for itself (negative: none).
thread_local int t_capMs = -1;
// This thread (not the main one) meets a lock as the main thread does (DBHelper::BriefWaits).
thread_local bool t_brief = false;

// How many more milliseconds this thread may wait, having waited `waitedMs`; 0 ends the
// wait (on the main thread it also makes the next statements give up at once). The
// thread that drains the queued writes waits as long as it takes, until the application
// ends and its wait at the end is over.
int patience(int waitedMs) {
    if (t_capMs >= 0 && waitedMs >= t_capMs) return 0;
    if (onMainThread()) {
        if (t_mainGaveUp || waitedMs >= kMainThreadWaitMs) {
            t_mainGaveUp = true;
            return 0;
        }
        return kMainThreadWaitMs - waitedMs;
    }
    if (waitedMs >= t_waitBudgetMs) return 0;
    int left = t_waitBudgetMs - waitedMs;
    if (t_capMs >= 0) left = std::min(left, t_capMs - waitedMs);
    if (t_drainingQueue) return std::min(left, msLeftAtEnd(*t_drainingQueue));
    if (contextEnding()) return 0;
    return left;
}

// SQLite's busy handler: `count` earlier calls for this lock. Waits 1 ms at first, then
// longer steps of at most 100 ms, as SQLite's own timeout does.
int busyHandler(void*, int count) {
    static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kStepCount = static_cast<int>(std::size(kSteps));
    int waited = 0;
    for (int i = 0; i < count && i < kStepCount; ++i) waited += kSteps[i];
    if (count > kStepCount) waited += (count - kStepCount) * 100;
    const int left = patience(waited);
    if (left <= 0) return 0;
    const int step = std::min(left, count < kStepCount ? kSteps[count] : 100);
    t_lockWaitMs += step;
    sqlite3_sleep(step);
    return 1;
}

// A statement of this thread got through: the main thread waits again (briefly) the next
// time it finds the file locked.
void gotThrough() {
    t_lastBusy = false;
    t_lastNoRoom = false;
    if (onMainThread()) t_mainGaveUp = false;
}

// The identity of a file (device and inode), to tell a damaged file from the fresh one
// another thread made in its place.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileIdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// One connection of one thread to one database file, with its prepared statements.
class Connection {
public:
    // Opens `path` through its folder held (store::HeldDatabase: SQLite opens the file
    // and its "-wal" and "-shm" in that very folder, whatever link is swapped in for it
    // meanwhile); or why not (store::failureOf()). With `check`, the file's structure is
    // checked too (PRAGMA quick_check): a file whose header is fine but whose pages are not
    // fails as Damaged.
    static kit::files::Result<std::unique_ptr<Connection>> open(const std::string& path, bool check) {
        const std::optional<FileId> id = fileIdOf(path);
        store::HeldDatabase held;
        auto opening = held.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW);
        if (!opening) return opening.failure();
        sqlite3* db = held.get();
        sqlite3_busy_handler(db, &busyHandler, nullptr);
        sqlite3_extended_result_codes(db, 1);
        int failure = SQLITE_OK;
        // Reading the journal mode and the schema also proves that the file is a database.
        if ((failure = setJournalMode(db)) != SQLITE_OK ||
            (failure = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr)) != SQLITE_OK ||
            (check && (failure = quickCheck(db)) != SQLITE_OK) ||
            (failure = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr)) != SQLITE_OK ||
            // Room for the message table's indexes: a conversation list reads across them.
            (failure = sqlite3_exec(db, "PRAGMA cache_size=-8192", nullptr, nullptr, nullptr)) != SQLITE_OK) {
            return store::failureOf(db, failure, (failure & 0xff) == SQLITE_CORRUPT ? "its pages are damaged" : "");
        }
        // The path names the folder held still: a folder swapped meanwhile is not taken
        // for the application's (the next opening makes its folder again).
        if (!held.folderStillThere()) return kit::files::Failure::of(0, "its folder was replaced as it was opened");
        auto c = std::unique_ptr<Connection>(new Connection);
        c->path_ = path;
        c->held_ = std::move(held);
        c->fileId_ = id.value_or(FileId{});
        return c;
    }

    // Turns on write-ahead logging. Changing the mode needs the file to itself, and
    // SQLite answers "locked" at once instead of calling the busy handler while other
    // connections (of other threads) are opening the same new file; so a locked
    // answer is retried for as long as this thread may wait.
    static int setJournalMode(sqlite3* db) {
        for (int waited = 0;; waited += 2) {
            int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK || !isBusyCode(rc)) return rc;
            if (patience(waited) <= 0) return rc;
            t_lockWaitMs += 2;
            sqlite3_sleep(2);
        }
    }

    // SQLITE_OK when the b-trees of the file are sound, SQLITE_CORRUPT when they are not,
    // or the code that kept the check from running (a locked file).
    static int quickCheck(sqlite3* db) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                rc = text && std::strcmp(text, "ok") == 0 ? SQLITE_OK : SQLITE_CORRUPT;
            }
        }
        sqlite3_finalize(stmt);
        return rc;
    }

    ~Connection() {
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        held_.close();
    }

    const std::string& path() const { return path_; }
    sqlite3* db() const { return held_.get(); }
    const FileId& fileId() const { return fileId_; }
    bool inTransaction() const { return sqlite3_get_autocommit(db()) == 0; }

    // The application context and the file generation the connection was opened in.
    uint64_t context = 0;
    uint64_t generation = 0;

    bool exec(const char* sql) { return sqlite3_exec(db(), sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // A prepared statement for `sql`, reused across calls. A statement that is still
    // being stepped (a nested use of the same text) gives a fresh one-off statement.
    // `owned` is set when the caller must finalize the statement.
    sqlite3_stmt* prepare(const std::string& sql, bool& owned) {
        owned = false;
        auto it = statements_.find(sql);
        if (it != statements_.end()) {
            if (!sqlite3_stmt_busy(it->second)) return it->second;
            owned = true;
            return compile(sql);
        }
        sqlite3_stmt* stmt = compile(sql);
        if (!stmt) return nullptr;
        if (statements_.size() >= kMaxStatements) {
            // Raw queries of many shapes could fill the cache; start over.
            for (auto i = statements_.begin(); i != statements_.end();) {
                if (sqlite3_stmt_busy(i->second)) {
                    ++i;
                } else {
                    sqlite3_finalize(i->second);
                    i = statements_.erase(i);
                }
            }
        }
        statements_.emplace(sql, stmt);
        return stmt;
    }

    bool tableReady(const std::string& name) const { return readyTables_.count(name) != 0; }
    void setTableReady(const std::string& name) { readyTables_.insert(name); }
    bool firstUseDone(const std::string& name) const { return firstUseDone_.count(name) != 0; }
    void setFirstUseDone(const std::string& name) { firstUseDone_.insert(name); }

private:
    static constexpr size_t kMaxStatements = 128;

    Connection() = default;

    sqlite3_stmt* compile(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db(), sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return nullptr;
        }
        return stmt;
    }

    std::string path_;
    store::HeldDatabase held_;
    FileId fileId_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    std::unordered_set<std::string> readyTables_;
    std::unordered_set<std::string> firstUseDone_;
};

// The variables the data root is made of (see kit::files::dataRoot). Each thread
// keeps the database path it computed for their values and computes it again when
// one of them changes, so that an unchanged root costs no file-system call.
constexpr const char* kRootVariables[] = {"QUVELA_HOME", "XDG_DATA_HOME", "HOME"};

// Set when this thread's state is gone. At the end of the process the main thread's
// thread-local objects go before the static ones, among which the default context ends
// (see StoreState's end): by then the connection was closed with the state.
thread_local bool t_stateGone = false;

struct ThreadState {
    ~ThreadState() { t_stateGone = true; }
    std::string variables[std::size(kRootVariables)];
    bool pathKnown = false;
    std::string path;
    std::unique_ptr<Connection> connection;
    int depth = 0;                // operations of the mapper under way on this thread
    bool dropConnection = false;  // the file was renewed: close the connection after them
};

thread_local ThreadState t_state;

const std::string& currentPath() {
    ThreadState& s = t_state;
    bool same = s.pathKnown;
    for (size_t i = 0; i < std::size(kRootVariables); ++i) {
        const char* v = std::getenv(kRootVariables[i]);
        if (!v) v = "";
        if (s.variables[i] != v) {
            s.variables[i] = v;
            same = false;
        }
    }
    if (!same) {
        s.path = QvUtil::dbFolderPath() + "/quvela.db";
        s.pathKnown = true;
    }
    return s.path;
}

// The writes the main thread could not make at once because the file was locked, made
// in their order on a queue of their own, each waiting for the lock as long as it takes.
// While some wait, the main thread's later writes join them, so that none overtakes an
// earlier one. When the application context ends, the queue goes on waiting for the lock
// for its wait at the end (3 s, a setting of the context) at most; what is still left then
// is kept in the journal beside the file (StoreState's end), which the next start applies
// first. What the queue holds fits the journal's budget: a write past it is refused.
enum class Outcome { Done, Busy, Failed };
Outcome applyQueued(store::PendingWrite& write);

// How long the queue's worker waits for the lock in one go before it looks again at
// whether the application ends.
constexpr int kQueuedAttemptMs = 1000;

class WriteQueue {
public:
    explicit WriteQueue(kit::AppContext* context) : context_(context) {}

    bool pending() const { return pending_.load() > 0; }
    // A journal of an earlier run waits in the queue (or is being made).
    bool holdsJournal() const { return journals_.load() > 0; }

    void setQuitWait(int ms) { quitWaitMs_ = ms; }

    // Why the writes queued wait: what the last attempt found (a lock, or no room on the
    // disk), for the journal they may be kept in and the texts the user reads.
    void noteCause(store::WaitCause cause) { cause_ = static_cast<int>(cause); }
    store::WaitCause cause() const { return static_cast<store::WaitCause>(cause_.load()); }

    // Queues `write` (`first`: before every other); false, with `write` as it was, when the
    // queue has no room left for it in the journal's budget.
    bool add(store::PendingWrite&& write, bool first = false) {
        std::shared_ptr<kit::dispatch::Queue> queue;
        {
            std::lock_guard lock(mutex_);
            if (write.op != store::PendingWrite::Op::Journal) {
                write.bytes = store::approximateBytes(write);
                write.rows = 1;
                if (bytes_ + write.bytes > store::kMaxJournalBytes || rows_ + write.rows > store::kMaxJournalRows)
                    return false;
                bytes_ += write.bytes;
                rows_ += write.rows;
            }
            ++pending_;
            if (write.op == store::PendingWrite::Op::Journal) ++journals_;
            if (first) {
                items_.push_front(std::move(write));
            } else {
                items_.push_back(std::move(write));
            }
            // Once the wait at the end is over, what comes is kept for the journal.
            if (draining_ || msLeftAtEnd() <= 0) return true;
            draining_ = true;
            if (!queue_) queue_ = kit::dispatch::serial("quvela.db.writes");
            queue = queue_;
        }
        queue->async([this] { drain(); });
        return true;
    }

    // A journal read by the worker counts against the budget while it waits.
    void count(store::PendingWrite& journal, size_t bytes, size_t rows) {
        std::lock_guard lock(mutex_);
        journal.bytes = bytes;
        journal.rows = rows;
        bytes_ += bytes;
        rows_ += rows;
    }

    // Milliseconds the queue may still wait for the lock: unbounded (INT_MAX) until the
    // application context ends, then what is left of the wait at the end from that moment.
    int msLeftAtEnd() {
        if (!context_->isEnding() && !runEnds_.load()) return INT_MAX;
        double deadline = deadline_.load();
        if (deadline == 0) {
            const double mine = kit::Clock::realNow() + quitWaitMs_.load() / 1000.0;
            deadline = deadline_.compare_exchange_strong(deadline, mine) ? mine : deadline;
        }
        return static_cast<int>(std::clamp((deadline - kit::Clock::realNow()) * 1000, 0.0, double(INT_MAX)));
    }

    // The run is to end (its window still shows): the wait at the end begins now.
    void beginRunEnd() {
        runEnds_ = true;
        msLeftAtEnd();
    }
    int quitWaitMs() const { return quitWaitMs_.load(); }
    // The worker stopped (it stops once the wait at the end is over).
    bool stopped() {
        std::lock_guard lock(mutex_);
        return !draining_;
    }
    // What is left, a copy of it in order.
    std::deque<store::PendingWrite> copyLeft() {
        std::lock_guard lock(mutex_);
        return items_;
    }

    // At the end of the context: waits until the worker stopped (within the wait at the
    // end, as it stops then) and hands over what is left, in order.
    std::deque<store::PendingWrite> takeLeft() {
        std::unique_lock lock(mutex_);
        idle_.wait_for(lock, std::chrono::milliseconds(quitWaitMs_.load() + 30000), [this] { return !draining_; });
        std::deque<store::PendingWrite> left = std::move(items_);
        items_.clear();
        return left;
    }

private:
    void drain() {
        t_drainingQueue = this;
        t_waitBudgetMs = kQueuedAttemptMs;
        // Once the file was found locked, the worker waits for another process: no work
        // of this one that the main loop's waits should wait for.
        std::optional<kit::dispatch::OutsideWait> waitingForTheLock;
        for (;;) {
            store::PendingWrite write;
            {
                std::lock_guard lock(mutex_);
                if (items_.empty()) {
                    draining_ = false;
                    idle_.notify_all();
                    break;
                }
                write = std::move(items_.front());
                items_.pop_front();
            }
            const double started = kit::Clock::realNow();
            const Outcome outcome = applyQueued(write);
            if (outcome == Outcome::Busy) {
                if (!waitingForTheLock) waitingForTheLock.emplace();
                // A full disk is not waited out at the end: what is left is kept as it is.
                const bool noRoom = t_lastNoRoom;
                noteCause(noRoom ? store::WaitCause::NoRoom
                                 : t_lastBusy ? store::WaitCause::Lock : store::WaitCause::Unknown);
                if (msLeftAtEnd() <= 0 || (noRoom && msLeftAtEnd() != INT_MAX)) {
                    std::lock_guard lock(mutex_);
                    items_.push_front(std::move(write));
                    draining_ = false;
                    idle_.notify_all();
                    break;
                }
                // Still locked: again, without spinning where SQLite answered at once.
                if (kit::Clock::realNow() - started < 0.01) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // No room: again once the user may have made some, not at once.
                for (int i = 0; noRoom && i < 50 && msLeftAtEnd() == INT_MAX; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::lock_guard lock(mutex_);
                items_.push_front(std::move(write));
                continue;
            }
            waitingForTheLock.reset();
            if (outcome == Outcome::Failed)
                kit::log::format("a queued write to %s failed and is given up", write.path.c_str());
            if (write.then) write.then(outcome == Outcome::Done);
            {
                std::lock_guard lock(mutex_);
                bytes_ -= write.bytes;
                rows_ -= write.rows;
            }
            if (write.op == store::PendingWrite::Op::Journal) --journals_;
            --pending_;
        }
        t_waitBudgetMs = kWorkerWaitMs;
        t_drainingQueue = nullptr;
    }

    kit::AppContext* context_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<store::PendingWrite> items_;
    bool draining_ = false;
    std::shared_ptr<kit::dispatch::Queue> queue_;
    std::atomic<int> pending_{0};
    std::atomic<int> journals_{0};
    size_t bytes_ = 0, rows_ = 0;  // what the writes queued count against the journal's budget
    std::atomic<int> quitWaitMs_{3000};
    std::atomic<double> deadline_{0};  // Clock::realNow() at which the wait at the end is over
    std::atomic<bool> runEnds_{false};  // the wait at the end began before the context ends
    std::atomic<int> cause_{static_cast<int>(store::WaitCause::Unknown)};
};

int msLeftAtEnd(WriteQueue& queue) { return queue.msLeftAtEnd(); }

struct StoreState;
// `trial`: nothing is written, logged or noted; only what would be lost is learnt.
store::JournalLoss keepInJournals(StoreState& st, std::deque<store::PendingWrite> left, bool trial = false);
void tellLossComing(StoreState& st);

// The writes the queue refused on the main thread, not told yet (main thread).
struct Refused {
    store::JournalLoss lost;
    store::WaitCause cause = store::WaitCause::Unknown;  // what the writes queued wait for
    bool told = true;  // no notice waits for the main loop
};

// What the stores of one application context know of their files: which passed the
// check at their first opening, which damaged file each replaced, which tables had their
// first use, the journals taken up, the main thread's queued writes and the row ids that
// queued inserts received.
struct StoreState {
    StoreState() : context(&kit::AppContext::current()), writes(context) {
        context->whenRunEnds([this] { tellLossComing(*this); });
    }
    // The end of the context: the writes still queued are kept for the next start. The
    // other threads of the context have ended, and their connections with them; the
    // thread that ends the context (the main thread) outlives it: its connection and what
    // it learnt of the file's locks go with the context too.
    ~StoreState() {
        if (auto left = writes.takeLeft(); !left.empty()) {
            std::lock_guard lock(mutex);
            keepInJournals(*this, std::move(left));
        }
        if (!t_stateGone) {
            ThreadState& s = t_state;
            if (s.connection && s.connection->context == serial && s.depth == 0) s.connection.reset();
        }
        t_mainGaveUp = false;
        t_lastBusy = false;
    }

    static uint64_t nextSerial() {
        static std::atomic<uint64_t> serial{0};
        return ++serial;
    }
    const uint64_t serial = nextSerial();
    std::atomic<uint64_t> generation{0};  // one more at every renewal of a file
    std::mutex mutex;
    std::set<std::string> checked;
    std::map<std::string, std::string> damaged;         // path -> the file moved aside last
    std::map<std::string, std::set<std::string>> used;  // path -> tables whose first use ran
    std::recursive_mutex firstUseMutex;                 // held while a table's first use runs
    std::map<int64_t, int64_t> keys;                    // provisional row id -> the row id made
    std::set<std::string> journalsTaken;                // paths whose journal was looked for
    std::set<std::string> toldNoRoomToOpen;             // paths the disk had no room to open, told
    std::set<std::string> ownAlone;                     // paths whose files are the application's alone
    std::set<std::string> roomsTaken;                   // paths whose room for a notice was looked at
    // Journals taken up and not yet made, set aside or found waiting for a lock: the other
    // threads wait for them (awaitJournal).
    std::mutex journalGate;
    std::condition_variable journalDone;
    int journalsUnderWay = 0;
    bool mainWaitedForJournal = false;
    std::function<void(std::string_view)> journalStep;  // DBHelper::onJournalStepForTesting
    std::shared_ptr<Refused> refused = std::make_shared<Refused>();
    kit::AppContext* const context;
    WriteQueue writes;
};

StoreState& storeState() { return kit::AppContext::current().get<StoreState>(); }

// The database holds the same profile data as the preferences: its folder is the
// user's alone and its files are readable by the user only. SQLite gives the -wal and
// -shm files the mode of the database file; files made before this rule get it now.
void protectFiles(const std::string& path) {
    // In the application's own folder, held: never through a link.
    const auto held = kit::files::HeldFolder::open(path.substr(0, path.rfind('/')));
    if (!held) return;
    const kit::files::HeldFolder& folder = *held;
    const std::string name = path.substr(path.rfind('/') + 1);
    ::chmod(folder.pathOf(".").c_str(), 0700);
    // A file with other names (a hard link) keeps its mode: it is not the application's alone.
    const auto narrow = [](int fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid())
            ::fchmod(fd, 0600);
        ::close(fd);
    };
    if (const int fd = ::open(folder.pathOf(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        fd >= 0)
        narrow(fd);
    for (const char* suffix : {"-wal", "-shm"}) {
        if (const int fd = ::open(folder.pathOf(name + suffix).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            fd >= 0)
            narrow(fd);
    }
}

bool isNotADatabase(int code) { return (code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT; }

// A file that is not a database (truncated, overwritten, pages of garbage) would fail at
// every start: it is set aside beside it for inspection with its log (its index goes, to
// be made again), "quvela.db.corrupt-n<number>" (kit::files::setAside: the newest few kept,
// never one this run set aside), and a fresh database begins.
kit::files::Result<kit::files::SetAside> moveAside(const std::string& path) {
    kit::files::removeFile(path + "-shm");
    return kit::files::setAside(path, kit::files::AsideKind::Damaged);  // with its log
}

// Moving a damaged file aside happens one thread at a time: a thread that found the file
// damaged must not move aside the fresh one another thread just made.
std::mutex& renewMutex() {
    static std::mutex m;
    return m;
}

// `path`, found damaged through a connection to the file `damaged`, is moved aside and a
// fresh file begins, unless another thread did so already. Every connection of the
// context opens the fresh file at its next use.
void renew(const std::string& path, const FileId& damaged) {
    StoreState& st = storeState();
    std::lock_guard lock(renewMutex());
    if (fileIdOf(path) != damaged) return;  // renewed already (or gone)
    const auto aside = moveAside(path);
    if (!aside) {
        kit::log::format("%s is damaged and cannot be set aside: %s", path.c_str(),
                         std::strerror(aside.failure().error));
        return;
    }
    const std::string kept = path.substr(0, path.rfind('/') + 1) + aside->name;
    kit::log::format("%s is damaged; kept as %s, a fresh database begins", path.c_str(), kept.c_str());
    {
        std::lock_guard stateLock(st.mutex);
        st.damaged[path] = kept;
        st.used.erase(path);
    }
    ++st.generation;
}

// Whether the regular file `path` (not followed) is not the application's alone: it has
// other names (a hard link a backup or dedup tool made), or another owner.
bool shared(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_nlink != 1 || st.st_uid != ::geteuid());
}

// SQLite writes the file and its log in place (a rollback journal another program's
// connection left, "-journal", it only reads and removes by its name): before any
// connection of the context opens them, a file of the two that is not the application's
// alone is copied, and the copy renamed over its name (the other names keep their file as
// it was); the index of the log ("-shm") goes with them, and is made again. Why, when a
// copy could not be made (a full disk): the file is not opened then.
std::optional<kit::files::Failure> makeOwnAlone(const std::string& path) {
    StoreState& st = storeState();
    std::lock_guard lock(renewMutex());
    {
        std::lock_guard stateLock(st.mutex);
        if (st.ownAlone.count(path)) return std::nullopt;
    }
    std::optional<kit::files::Failure> failure;
    bool copied = false;
    for (const std::string& file : {path, path + "-wal"}) {
        if (!shared(file)) continue;
        const auto copy = kit::files::copy(file, file);
        if (copy) {
            copied = true;
            kit::log::format("%s has other names or another owner: a copy of its own takes its name", file.c_str());
            continue;
        }
        const int error = copy.failure().error != 0 ? copy.failure().error : ENOSPC;
        kit::log::format("%s has other names or another owner, and no copy of its own could be made (%s): it is not "
                         "opened", file.c_str(), copy.failure().describe().c_str());
        if (!failure)
            failure = kit::files::Failure::of(
                error, file + " has other names or another owner, and no copy of its own could be made");
    }
    if (copied || shared(path + "-shm")) kit::files::removeFile(path + "-shm");
    if (!failure) {
        std::lock_guard stateLock(st.mutex);
        st.ownAlone.insert(path);
    }
    return failure;
}

void observeTermination();
void takeUpJournal(const std::string& path);
void takeUpNoticeRoom(const std::string& path);
void awaitJournal();
void tellNoRoomToOpen(const std::string& path);

// This thread's connection to the current database file, or why there is none: null
// with no failure when only a lock another process holds keeps it from opening.
struct Opened {
    Connection* connection = nullptr;
    std::optional<kit::files::Failure> failure;
};

// This thread's connection to the current database file, opened on first use in the
// application context (and after the file was renewed); null when the file cannot be
// opened (tried again on the next call), with why. The first opening of a file in a
// context checks its structure; a damaged file is renewed.
Opened openConnection() {
    if (t_stateGone) return {nullptr, kit::files::Failure::of(ESHUTDOWN, "the process ends")};  // a store used while the process ends
    ThreadState& s = t_state;
    const std::string& path = currentPath();
    StoreState& st = storeState();
    const uint64_t generation = st.generation.load();
    // Within an operation (a transaction's body) the connection stays what it was.
    if (s.connection && (s.depth > 1 || (s.connection->path() == path && s.connection->context == st.serial &&
                                         s.connection->generation == generation && !s.dropConnection)))
        return {s.connection.get(), std::nullopt};
    s.connection.reset();
    s.dropConnection = false;
    takeUpNoticeRoom(path);
    if (auto notAlone = makeOwnAlone(path)) {
        const bool noRoom = notAlone->kind == kit::files::Failure::Kind::NoRoom;
        if (noRoom) tellNoRoomToOpen(path);
        t_lastBusy = false;
        t_lastNoRoom = noRoom;
        s.pathKnown = false;
        return {nullptr, std::move(notAlone)};
    }
    protectFiles(path);
    bool check = false;
    {
        std::lock_guard lock(st.mutex);
        check = st.checked.count(path) == 0;
    }
    // The check reads the whole file: the main thread leaves a large one to the next
    // other thread that opens it (damage it meets meanwhile is found as it is met).
    if (check && onMainThread()) check = kit::files::fileSize(path) <= kMainThreadCheckBytes;
    // The generation before the opening: a renewal meanwhile makes the next call open again.
    uint64_t openedIn = st.generation.load();
    const std::optional<FileId> opened = fileIdOf(path);
    using Kind = kit::files::Failure::Kind;
    auto opening = Connection::open(path, check);
    if (!opening && opening.failure().kind == Kind::Damaged && opened) {
        renew(path, *opened);
        protectFiles(path);
        openedIn = st.generation.load();
        opening = Connection::open(path, false);
    }
    if (!opening) {
        const kit::files::Failure& failure = opening.failure();
        const bool busy = failure.kind == Kind::Busy;
        const bool noRoom = failure.kind == Kind::NoRoom;
        // A locked file: the writes an earlier run kept head the queue (any other failure
        // leaves them for a later opening).
        if (busy) takeUpJournal(path);
        if (noRoom) tellNoRoomToOpen(path);
        t_lastBusy = busy;
        t_lastNoRoom = noRoom;
        s.pathKnown = false;  // create the folder again next time
        if (busy) return {};
        const int error = failure.error != 0 ? failure.error : noRoom ? ENOSPC : EIO;
        return {nullptr, kit::files::Failure{failure.kind, error, path + ": " + failure.step}};
    }
    s.connection = std::move(*opening);
    if (check) {
        std::lock_guard lock(st.mutex);
        st.checked.insert(path);
    }
    s.connection->context = st.serial;
    s.connection->generation = openedIn;
    observeTermination();
    // The writes an earlier run could not make come before anything else.
    takeUpJournal(path);
    awaitJournal();
    return {s.connection.get(), std::nullopt};
}

Connection* connection() { return openConnection().connection; }

// After a statement of this thread's connection `c` failed: a damaged file is renewed
// (the connection is closed once the operations under way on this thread ended); a
// locked one is noted.
void failed(Connection& c) {
    const int code = sqlite3_errcode(c.db());
    t_lastBusy = isBusyCode(code);
    t_lastNoRoom = (code & 0xff) == SQLITE_FULL;
    if (!isNotADatabase(code)) return;
    t_state.dropConnection = true;  // once the operations under way ended
    renew(c.path(), c.fileId());
}

// At a clean exit the log is copied into the database file (DBHelper::checkpoint):
// observed once in each application context.
void observeTermination() {
    struct Observer {
        Observer() {
            kit::NotificationCenter::defaultCenter().addObserver(
                static_cast<const void*>(this), kit::UIApplicationWillTerminateNotification,
                [](const kit::Notification&) { DBHelper::checkpoint(); });
        }
        ~Observer() { kit::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }
    };
    kit::AppContext::current().get<Observer>();
}

// This thread's use of its connection for one operation of the mapper. Nested
// operations (a transaction's body) share the connection of the outermost: a
// connection is replaced (the file renewed, a new context) only between operations.
class Session {
public:
    Session() {
        if (!t_stateGone) ++t_state.depth;
    }
    ~Session() {
        if (t_stateGone) return;
        if (--t_state.depth == 0 && t_state.dropConnection) {
            t_state.dropConnection = false;
            t_state.connection.reset();
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// Resets a statement when the use ends, whatever way it ends.
class Use {
public:
    Use(Connection& c, const std::string& sql) : c_(c) {
        stmt_ = c.prepare(sql, owned_);
        if (!stmt_) failed(c);
    }
    ~Use() {
        if (!stmt_) return;
        if (owned_) {
            sqlite3_finalize(stmt_);
        } else {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

    // Binds the values of the lists one after the other from parameter 1. The texts
    // must stay alive until the use ends.
    bool bind(std::initializer_list<const DBValues*> lists) {
        int index = 1;
        for (const DBValues* list : lists) {
            for (const DBValue& v : *list) {
                if (!bindOne(index++, v)) return false;
            }
        }
        return true;
    }

    bool bindOne(int index, const DBValue& v) { return store::bindValue(stmt_, index, v) == SQLITE_OK; }

    // One step; a failure is looked at (a damaged file renewed, a locked one noted).
    int step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
            gotThrough();
        } else {
            failed(c_);
        }
        return rc;
    }

    // Steps a statement that returns no rows (or whose rows are not wanted).
    bool run() {
        int rc;
        while ((rc = step()) == SQLITE_ROW) {
        }
        return rc == SQLITE_DONE;
    }

private:
    Connection& c_;
    sqlite3_stmt* stmt_ = nullptr;
    bool owned_ = false;
};

// Runs a statement without parameters; a failure is looked at.
bool exec(Connection& c, const char* sql) {
    if (c.exec(sql)) {
        gotThrough();
        return true;
    }
    failed(c);
    return false;
}

// Runs `body` in a write transaction unless the connection is in one already.
bool inTransaction(Connection& c, const std::function<bool()>& body) {
    if (c.inTransaction()) return body();
    if (!exec(c, "BEGIN IMMEDIATE")) return false;
    if (!body()) {
        c.exec("ROLLBACK");
        return false;
    }
    if (!exec(c, "COMMIT")) {
        c.exec("ROLLBACK");
        return false;
    }
    return true;
}

}  // namespace

const char* columnTypeName(DBColumnType t) {
    switch (t) {
        case DBColumnType::Integer:
            return "INTEGER";
        case DBColumnType::Real:
            return "REAL";
        case DBColumnType::Text:
            break;
    }
    return "TEXT";
}

// ---------------------------------------------------------------------------------
// DBHelper

namespace {

// The name of the table's index over `columns`.
std::string indexName(const DBTableInfo& info, const std::vector<std::string>& columns) {
    std::string name = info.name + "_by";
    for (const auto& col : columns) name += "_" + col;
    return name;
}

// The names of the columns the table has on this connection's file; nullopt when they
// cannot be read.
std::optional<std::unordered_set<std::string>> columnsOf(Connection& c, const DBTableInfo& info) {
    Use u(c, "PRAGMA table_info(" + quotedName(info.name) + ")");
    if (!u) return std::nullopt;
    std::unordered_set<std::string> names;
    while (u.step() == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(u.get(), 1));
        if (name) names.insert(name);
    }
    return names;
}

// Whether the table of `info` is on this connection's file as prepareTable() leaves it:
// every column, every index, its version recorded. Only read: a connection readies such
// a table while another holds the file's write lock.
bool tableUpToDate(Connection& c, const DBTableInfo& info) {
    std::unordered_set<std::string> names;
    {
        Use u(c, "SELECT name FROM sqlite_master WHERE name = 'TableVersion' OR tbl_name = ?");
        const DBValues values{info.name};
        if (!u || !u.bind({&values})) return false;
        while (u.step() == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(u.get(), 0));
            if (name) names.insert(name);
        }
    }
    if (!names.count(info.name) || !names.count("TableVersion")) return false;
    for (const auto& columns : info.indexes) {
        if (!names.count(indexName(info, columns))) return false;
    }
    const auto existing = columnsOf(c, info);
    if (!existing) return false;
    for (const DBColumn& col : info.columns) {
        if (!existing->count(col.name)) return false;
    }
    Use v(c, "SELECT version FROM \"TableVersion\" WHERE tableName = ?");
    const DBValues values{info.name};
    return v && v.bind({&values}) && v.step() == SQLITE_ROW && sqlite3_column_int64(v.get(), 0) == info.version;
}

// Creates the table of `info` on this connection's file when it is missing, adds
// columns that an older table lacks, creates the indexes and records the version.
// The connection then counts the table as ready.
bool prepareTable(Connection& c, const DBTableInfo& info) {
    if (c.tableReady(info.name)) return true;
    if (tableUpToDate(c, info)) {
        c.setTableReady(info.name);
        return true;
    }
    const std::string table = quotedName(info.name);
    bool ok = inTransaction(c, [&] {
        std::string create = "CREATE TABLE IF NOT EXISTS " + table + " (";
        for (size_t i = 0; i < info.columns.size(); ++i) {
            if (i) create += ", ";
            create += quotedName(info.columns[i].name) + " " + columnTypeName(info.columns[i].type);
        }
        create += ")";
        if (!exec(c, create.c_str())) return false;

        const auto existing = columnsOf(c, info);
        if (!existing) return false;
        for (const DBColumn& col : info.columns) {
            if (existing->count(col.name)) continue;
            std::string alter = "ALTER TABLE " + table + " ADD COLUMN " + quotedName(col.name) + " " + columnTypeName(col.type);
            if (!exec(c, alter.c_str())) return false;
        }
        for (const auto& columns : info.indexes) {
            std::string list;
            for (const auto& col : columns) {
                if (!list.empty()) list += ", ";
                list += quotedName(col);
            }
            std::string sql = "CREATE INDEX IF NOT EXISTS " + quotedName(indexName(info, columns)) + " ON " + table +
                              " (" + list + ")";
            if (!exec(c, sql.c_str())) return false;
        }
        if (!exec(c, "CREATE TABLE IF NOT EXISTS \"TableVersion\" (tableName TEXT PRIMARY KEY, version INTEGER)")) {
            return false;
        }
        Use v(c, "INSERT OR REPLACE INTO \"TableVersion\" (tableName, version) VALUES (?, ?)");
        if (!v) return false;
        DBValues values{info.name, info.version};
        return v.bind({&values}) && v.run();
    });
    if (ok) c.setTableReady(info.name);
    return ok;
}

thread_local bool t_inFirstUse = false;  // this thread runs a table's first use

// The table's first use in this context on the current file (see DBTableInfo::firstUse):
// run once, by the first thread that readies the table; other threads wait for it to
// end, but the main thread goes on without waiting when another thread runs it.
void runFirstUse(Connection& c, const DBTableInfo& info) {
    if (!info.firstUse || c.firstUseDone(info.name) || t_inFirstUse) return;
    StoreState& st = storeState();
    const std::string path = c.path();
    auto done = [&] {
        std::lock_guard lock(st.mutex);
        auto it = st.used.find(path);
        return it != st.used.end() && it->second.count(info.name) != 0;
    };
    std::unique_lock running(st.firstUseMutex, std::defer_lock);
    if (onMainThread()) {
        if (!running.try_lock()) return;
    } else {
        running.lock();
    }
    if (!done()) {
        std::string damaged;
        {
            std::lock_guard lock(st.mutex);
            if (auto it = st.damaged.find(path); it != st.damaged.end()) damaged = it->second;
        }
        t_inFirstUse = true;
        const bool ok = info.firstUse(damaged);
        t_inFirstUse = false;
        if (!ok) return;
        std::lock_guard lock(st.mutex);
        st.used[path].insert(info.name);
    }
    c.setFirstUseDone(info.name);
}

// This thread's connection with the table ready, or null.
Connection* ready(const DBTableInfo& info) {
    Connection* c = connection();
    if (!c || !prepareTable(*c, info)) return nullptr;
    runFirstUse(*c, info);
    // The first use may have found the file damaged: its connection goes, a fresh one comes.
    if (t_state.dropConnection) return nullptr;
    return c;
}

std::string whereText(const DBClause& where) {
    if (where.text.empty()) return {};
    return " WHERE " + where.text;
}

std::string insertSqlOf(const DBTableInfo& info) {
    std::string sql = "INSERT INTO " + quotedName(info.name) + " (";
    std::string marks;
    for (size_t i = 0; i < info.columns.size(); ++i) {
        if (i) {
            sql += ", ";
            marks += ", ";
        }
        sql += quotedName(info.columns[i].name);
        marks += "?";
    }
    return sql + ") VALUES (" + marks + ")";
}

// ---- writes made now, queued, or kept for the next start -----------------------------

using store::PendingWrite;

// The texts the user reads about writes refused on the main thread (the queue full), by
// what the writes queued wait for: a lock, room on the disk, or a cause not seen.
const char* const kRefusedText = "本地数据库正被其他程序占用，待保存的内容已达上限，以下内容未能保存：";
const char* const kRefusedUnnamedText = "本地数据库正被其他程序占用，待保存的内容已达上限，部分改动未能保存。";
const char* const kRefusedNoRoomText = "存储空间不足，待保存的内容已达上限，以下内容未能保存：";
const char* const kRefusedNoRoomUnnamedText = "存储空间不足，待保存的内容已达上限，部分改动未能保存。";
const char* const kRefusedUnknownText = "本地数据库暂时无法写入，待保存的内容已达上限，以下内容未能保存：";
const char* const kRefusedUnknownUnnamedText = "本地数据库暂时无法写入，待保存的内容已达上限，部分改动未能保存。";
// The disk has no room to open the database file (and a journal of an earlier run waits).
const char* const kNoRoomToOpenText = "存储空间不足，本地数据库无法打开，腾出空间前新的内容无法保存。";
const char* const kNoRoomToOpenKeptText =
    "存储空间不足，本地数据库无法打开，腾出空间前新的内容无法保存；上次退出时未能保存的内容将在腾出空间后补存。";

using store::lossNames;
using store::lostText;

void postNotice(const std::string& message) {
    kit::NotificationCenter::defaultCenter().post(DBHelperNoticeNotification, nullptr, kit::Json{{"message", message}});
}

void tellUser(const std::string& message) {
    kit::dispatch::main().async([message] { postNotice(message); });
}

// A write the queue refused on the main thread (its budget full): the user is told of
// those of one turn of the main loop together.
void tellRefused(const std::string& name) {
    const std::shared_ptr<Refused> refused = storeState().refused;
    refused->lost.add(name);
    refused->cause = storeState().writes.cause();
    if (!refused->told) return;
    refused->told = false;
    kit::dispatch::main().async([refused] {
        switch (refused->cause) {
            case store::WaitCause::Lock:
                postNotice(lostText(refused->lost, kRefusedText, kRefusedUnnamedText));
                break;
            case store::WaitCause::NoRoom:
                postNotice(lostText(refused->lost, kRefusedNoRoomText, kRefusedNoRoomUnnamedText));
                break;
            case store::WaitCause::Unknown:
                postNotice(lostText(refused->lost, kRefusedUnknownText, kRefusedUnknownUnnamedText));
                break;
        }
        refused->lost = {};
        refused->told = true;
    });
}

void journalStep(StoreState& st, std::string_view step);

// A journal that cannot be applied is kept beside for inspection, out of the way of the
// next start, like any damaged file of the data root.
void setJournalAside(const std::string& path, const std::string& why) {
    const store::Journal journal(path);
    const auto aside = journal.setAside();
    if (aside) {
        kit::log::format("the writes kept in %s cannot be applied (%s); kept as %s", journal.file().c_str(),
                         why.c_str(), (path.substr(0, path.rfind('/') + 1) + aside->name).c_str());
    } else {
        kit::log::format("the writes kept in %s cannot be applied (%s), nor set aside: %s", journal.file().c_str(),
                         why.c_str(), std::strerror(aside.failure().error));
    }
    journalStep(storeState(), "set aside");
    tellUser(store::kJournalDamagedText);
}

// The row id a provisional one answers to: made now (`made`) or earlier in the context.
std::optional<int64_t> madeRowid(int64_t key, const std::map<int64_t, int64_t>& made) {
    if (auto it = made.find(key); it != made.end()) return it->second;
    StoreState& st = storeState();
    std::lock_guard lock(st.mutex);
    if (auto it = st.keys.find(key); it != st.keys.end()) return it->second;
    return std::nullopt;
}

// A write that names a row by a provisional row id names it by its row id; false when
// the row was never made (the write then has nothing to change).
bool resolveRow(PendingWrite& w, const std::map<int64_t, int64_t>& made) {
    if (!w.byRowid || w.whereValues.empty()) return true;
    DBValue& named = w.whereValues[0];
    if (!named.isInteger() || named.integer() >= 0) return true;
    auto rowid = madeRowid(named.integer(), made);
    if (!rowid) return false;
    named = DBValue(*rowid);
    return true;
}

Outcome failure() { return t_lastBusy ? Outcome::Busy : Outcome::Failed; }

// Makes `w` on the connection `c`, whose table is ready. The row ids of rows made are
// added to `made` under their provisional ids.
Outcome applyOn(Connection& c, PendingWrite& w, std::map<int64_t, int64_t>& made) {
    const auto insertRow = [&]() -> bool {
        Use u(c, insertSqlOf(*w.info));
        if (!u || !u.bind({&w.row}) || !u.run()) return false;
        if (w.key) made[w.key] = sqlite3_last_insert_rowid(c.db());
        return true;
    };
    const std::string table = w.info ? quotedName(w.info->name) : std::string();
    switch (w.op) {
        case PendingWrite::Op::Insert:
            return insertRow() ? Outcome::Done : failure();
        case PendingWrite::Op::Update:
        case PendingWrite::Op::Remove: {
            if (!resolveRow(w, made)) return Outcome::Done;
            const std::string where = w.whereText.empty() ? std::string() : " WHERE " + w.whereText;
            const std::string sql = w.op == PendingWrite::Op::Update
                                        ? "UPDATE " + table + " SET " + w.setText + where
                                        : "DELETE FROM " + table + where;
            Use u(c, sql);
            return u && u.bind({&w.setValues, &w.whereValues}) && u.run() ? Outcome::Done : failure();
        }
        case PendingWrite::Op::Upsert: {
            const std::string where = w.whereText.empty() ? std::string() : " WHERE " + w.whereText;
            const bool ok = inTransaction(c, [&] {
                int64_t found = 0;
                {
                    Use q(c, "SELECT count(*) FROM " + table + where);
                    if (!q || !q.bind({&w.whereValues}) || q.step() != SQLITE_ROW) return false;
                    found = sqlite3_column_int64(q.get(), 0);
                }
                if (found == 0) return insertRow();
                if (w.setText.empty()) return true;
                Use u(c, "UPDATE " + table + " SET " + w.setText + where);
                return u && u.bind({&w.setValues, &w.whereValues}) && u.run();
            });
            return ok ? Outcome::Done : failure();
        }
        case PendingWrite::Op::Journal:
            break;
    }
    return Outcome::Failed;
}

// ---- the journal of an earlier run ----------------------------------------------------

// A step of taking up or keeping a journal (DBHelper::onJournalStepForTesting).
void journalStep(StoreState& st, std::string_view step) {
    if (st.journalStep) st.journalStep(step);
}

// The threads waiting for a journal go on after its first attempt: it was made, set
// aside, or waits for a lock.
void releaseJournal(StoreState& st, PendingWrite& journal) {
    if (journal.tried) return;
    journal.tried = true;
    std::lock_guard lock(st.journalGate);
    if (st.journalsUnderWay > 0) --st.journalsUnderWay;
    st.journalDone.notify_all();
}

// The thread other than the main one that starts an operation of the mapper while a
// journal is taken up waits until it was made (or set aside, or found waiting for a
// lock), as for a lock; the main thread waits as briefly as for a lock, once in the
// context, and so does a thread within DBHelper::BriefWaits each time: then its reads see
// the file as it was, and its writes queue behind the journal.
void awaitJournal() {
    if (t_drainingQueue || t_stateGone || t_state.depth > 1) return;
    StoreState& st = storeState();
    std::unique_lock lock(st.journalGate);
    if (st.journalsUnderWay == 0) return;
    int waitMs = kJournalWaitMs;
    if (onMainThread()) {
        if (st.mainWaitedForJournal) return;
        st.mainWaitedForJournal = true;
        waitMs = kMainThreadWaitMs;
    } else if (contextEnding()) {
        return;
    } else if (t_brief) {
        waitMs = kMainThreadWaitMs;
    }
    st.journalDone.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return st.journalsUnderWay == 0; });
}

// Once in each context, before the file is opened: a notice an earlier run could leave
// only in the room kept for it is told, and the room is in hand (before anything is
// queued) for a loss this run may have to leave there; the user learns now when it
// cannot be kept.
void takeUpNoticeRoom(const std::string& path) {
    StoreState& st = storeState();
    {
        std::lock_guard lock(st.mutex);
        if (!st.roomsTaken.insert(path).second) return;
    }
    const store::Journal kept(path);
    if (auto lost = kept.takeNotice()) {
        kit::log::format("the last run lost writes it could not keep for %s: %s", path.c_str(),
                     lossNames(*lost).c_str());
        tellUser(lostText(*lost, store::kJournalLostText, store::kJournalLostUnnamedText));
    }
    switch (kept.reserveNoticeRoom()) {
        case store::Journal::Room::Kept:
            break;
        case store::Journal::Room::NoSpace:
            kit::log::format("no room could be kept for a notice of lost writes beside %s", path.c_str());
            break;
        case store::Journal::Room::Blocked:
            // A loss the journal cannot keep later would go untold: the user learns it now.
            kit::log::format("the room for a notice of lost writes cannot be kept: something that is not the "
                             "application's stands at %s",
                             kept.noticeFile().c_str());
            tellUser(std::string(store::kNoticeRoomBlockedText) + "\n" + kept.noticeFile());
            break;
    }
}

// Looks once in each context for the journal beside `path`; one there heads the queued
// writes, so that the queue's worker, off the main thread, reads it and applies it before
// any later write of the main thread, and the other threads wait for it (awaitJournal).
void takeUpJournal(const std::string& path) {
    StoreState& st = storeState();
    {
        std::lock_guard lock(st.mutex);
        if (!st.journalsTaken.insert(path).second) return;
    }
    const store::Journal kept(path);
    if (!kept.present()) return;
    PendingWrite journal;
    journal.op = PendingWrite::Op::Journal;
    journal.path = path;
    {
        std::lock_guard lock(st.journalGate);
        ++st.journalsUnderWay;
    }
    st.writes.add(std::move(journal), true);
}

// The disk has no room to open the file: the user is told once in the context (a
// journal of an earlier run stays where it is, and waits for an opening with room).
void tellNoRoomToOpen(const std::string& path) {
    StoreState& st = storeState();
    {
        std::lock_guard lock(st.mutex);
        if (!st.toldNoRoomToOpen.insert(path).second) return;
    }
    const bool kept = store::Journal(path).present();
    kit::log::format("the disk holding %s has no room to open it%s", path.c_str(),
                     kept ? "; the writes kept from the last run wait for room" : "");
    tellUser(kept ? kNoRoomToOpenKeptText : kNoRoomToOpenText);
}

// Reads the journal beside its file (outside input: a regular file within its budget);
// false, with the journal set aside and the user told, when it is not one this program
// writes. `bytes`: its size.
bool readJournal(PendingWrite& journal, size_t* bytes = nullptr) {
    auto read = store::Journal(journal.path).read();
    if (!read) {
        // Gone: removed meanwhile, nothing to apply.
        if (read.failure().kind != kit::files::Failure::Kind::Gone) setJournalAside(journal.path, read.failure().describe());
        return false;
    }
    journal.batches = std::move(read->contents.batches);
    journal.lost = std::move(read->contents.lost);
    journal.cause = read->contents.cause;
    journal.read = true;
    if (bytes) *bytes = read->bytes;
    journal.fileDevice = read->device;
    journal.fileInode = read->inode;
    return true;
}

size_t rowOperations(const PendingWrite& journal) {
    size_t rows = 0;
    for (const auto& batch : journal.batches) {
        for (const auto& w : batch.writes) rows += store::rowOperations(w);
    }
    return rows;
}

// The work a journal may take, in steps of SQLite's machine: far more than its row
// operations need (some hundreds each), so that only something unforeseen reaches it.
constexpr int kProgressStep = 1000;
constexpr int64_t kJournalWorkPerRow = 20000;
constexpr int64_t kJournalWorkFixed = 20'000'000;

struct WorkLeft {
    int64_t steps = 0;
    bool spent = false;
};

int spendWork(void* p) {
    auto& left = *static_cast<WorkLeft*>(p);
    left.steps -= kProgressStep;
    if (left.steps > 0) return 0;
    left.spent = true;
    return 1;  // interrupts the statement
}

// One write of a journal batch; `made` maps the provisional ids of its inserts to rows.
bool applyJournalWrite(Connection& c, const store::JournalWrite& w, const std::string& batch,
                       std::map<int64_t, int64_t>& made) {
    const DBTableInfo& info = *w.info;
    const std::string table = quotedName(info.name);
    switch (w.op) {
        case store::JournalWrite::Op::Insert: {
            Use u(c, insertSqlOf(info));
            if (!u || !u.bind({&w.row}) || !u.run()) return false;
            const int64_t rowid = sqlite3_last_insert_rowid(c.db());
            made[w.key] = rowid;
            // The row it became, for a later journal that holds this batch again.
            if (store::Journal::markRow(c.db(), batch, w.fileKey, rowid)) return true;
            failed(c);
            return false;
        }
        case store::JournalWrite::Op::Update:
        case store::JournalWrite::Op::Remove: {
            DBValues values;
            const std::string sql = w.op == store::JournalWrite::Op::Update
                                        ? store::updateByRowidSql(info, w, values)
                                        : "DELETE FROM " + table + " WHERE rowid = ?";
            values.emplace_back();
            for (int64_t rowid : w.rows) {
                if (rowid < 0) {
                    auto it = made.find(rowid);
                    if (it == made.end()) continue;  // a row never made: nothing to change
                    rowid = it->second;
                }
                values.back() = DBValue(rowid);
                Use u(c, sql);
                if (!u || !u.bind({&values}) || !u.run()) return false;
            }
            return true;
        }
        case store::JournalWrite::Op::Clear: {
            const std::string sql = "DELETE FROM " + table;
            return exec(c, sql.c_str());
        }
    }
    return false;
}

// Applies a journal on `c` as one transaction: each batch not applied before, then the
// marks of its batches (with the rows their inserts made). `applied`: some batch was
// applied now; `spent`: its work ran past its budget.
Outcome applyJournal(Connection& c, PendingWrite& journal, std::map<int64_t, int64_t>& made, bool& applied,
                     bool& spent) {
    StoreState& st = storeState();
    std::set<const DBTableInfo*> tables;
    for (const auto& batch : journal.batches) {
        for (const auto& w : batch.writes) tables.insert(w.info.get());
    }
    // The tables first, each made as the program makes it (in a transaction of its own,
    // as a connection counts a table ready once made).
    for (const DBTableInfo* table : tables) {
        if (!prepareTable(c, *table)) return failure();
    }
    WorkLeft work{kJournalWorkFixed + kJournalWorkPerRow * static_cast<int64_t>(journal.rows)};
    std::map<int64_t, int64_t> journalMade;
    const bool ok = inTransaction(c, [&] {
        const auto marksFailed = [&] {
            failed(c);
            return false;
        };
        if (!store::Journal::createMarks(c.db())) return marksFailed();
        sqlite3_progress_handler(c.db(), kProgressStep, &spendWork, &work);
        for (const auto& batch : journal.batches) {
            const std::optional<bool> marked = store::Journal::isApplied(c.db(), batch.id);
            if (!marked) return marksFailed();
            if (*marked) {
                // Applied before; later writes may name the rows its inserts made.
                std::map<int64_t, int64_t> rows;
                if (!store::Journal::rowsMade(c.db(), batch.id, rows)) return marksFailed();
                for (const auto& w : batch.writes) {
                    if (w.op != store::JournalWrite::Op::Insert) continue;
                    if (auto it = rows.find(w.fileKey); it != rows.end()) journalMade[w.key] = it->second;
                }
                continue;
            }
            for (const auto& w : batch.writes) {
                if (!applyJournalWrite(c, w, batch.id, journalMade)) return false;
            }
            applied = true;
        }
        std::set<std::string> ids;
        for (const auto& batch : journal.batches) ids.insert(batch.id);
        if (!store::Journal::markApplied(c.db(), ids)) return marksFailed();
        journalStep(st, "applied");
        return true;
    });
    sqlite3_progress_handler(c.db(), 0, nullptr, nullptr);
    spent = work.spent;
    if (!ok) return work.spent ? Outcome::Failed : failure();
    made.insert(journalMade.begin(), journalMade.end());
    return Outcome::Done;
}

void rememberMade(const std::map<int64_t, int64_t>& made) {
    if (made.empty()) return;
    StoreState& st = storeState();
    std::lock_guard lock(st.mutex);
    st.keys.insert(made.begin(), made.end());
}

// The journal beside its file, taken up by the queue's worker: read (set aside when it
// is not one this program writes), then applied; when the file is locked it waits at the
// head of the queue. The user is told what became of it.
Outcome applyQueuedJournal(PendingWrite& journal) {
    StoreState& st = storeState();
    if (!journal.read) {
        size_t bytes = 0;
        if (!readJournal(journal, &bytes)) {
            releaseJournal(st, journal);
            return Outcome::Done;  // set aside (or gone): nothing more to do
        }
        st.writes.count(journal, bytes, rowOperations(journal));
        // What the run that kept it could not keep: told once.
        if (!journal.lost.empty()) {
            kit::log::format("the last run lost writes it could not keep for %s: %s",
                         journal.path.c_str(), lossNames(journal.lost).c_str());
            tellUser(lostText(journal.lost, store::kJournalLostText, store::kJournalLostUnnamedText));
            journal.lost = {};
        }
        journalStep(st, "read");
    }
    Session session;
    t_lastBusy = false;
    // The first attempt waits for a lock no longer than the main thread would: the threads
    // that wait for the journal go on then, and the user is told.
    const int cap = t_capMs;
    if (!journal.tried) t_capMs = kMainThreadWaitMs;
    Connection* c = connection();
    const bool noRoomToOpen = !c && t_lastNoRoom;
    std::map<int64_t, int64_t> made;
    bool applied = false, spent = false;
    // A journal is never given up for a file that cannot be opened now: it waits as for a
    // lock, and is kept again at the end.
    t_lastNoRoom = false;
    Outcome outcome = c ? applyJournal(*c, journal, made, applied, spent) : Outcome::Busy;
    t_capMs = cap;
    // The disk had no room for the writes (or to open the file): nothing is wrong with
    // them. The journal stays where it is and waits at the head of the queue, as for a
    // lock, for room this run or the next start.
    const bool noRoom = noRoomToOpen || (outcome == Outcome::Failed && !spent && t_lastNoRoom);
    if (noRoom) outcome = Outcome::Busy;
    t_lastNoRoom = noRoom;
    // What the writes queued behind it wait for, before the user is told.
    if (noRoom) {
        st.writes.noteCause(store::WaitCause::NoRoom);
    } else if (outcome == Outcome::Busy && t_lastBusy) {
        st.writes.noteCause(store::WaitCause::Lock);
    }
    if (outcome == Outcome::Done) {
        rememberMade(made);
        journalStep(st, "committed");
        // Removed, unless another journal took its place meanwhile.
        store::Journal::Read read;
        read.device = journal.fileDevice;
        read.inode = journal.fileInode;
        store::Journal(journal.path).removeIfRead(read);
        journalStep(st, "removed");
        if (applied) {
            kit::log::format("the writes kept from the last run applied to %s", journal.path.c_str());
            // The cause the last run saw, and no other.
            tellUser(journal.cause == store::WaitCause::Lock     ? store::kJournalRestoredText
                     : journal.cause == store::WaitCause::NoRoom ? store::kJournalRestoredNoRoomText
                                                                 : store::kJournalRestoredUnknownText);
        }
    } else if (outcome == Outcome::Failed) {
        setJournalAside(journal.path, spent ? "its writes ran past their budget" : "a write failed");
    } else if (noRoom && !journal.toldNoRoom) {
        journal.toldNoRoom = true;
        kit::log::format("the disk holding %s is full; the writes kept from the last run wait for room",
                     journal.path.c_str());
        // A file the disk has no room to open was told with the journal (tellNoRoomToOpen).
        if (!noRoomToOpen) tellUser(store::kJournalNoRoomText);
    } else if (!journal.tried && !noRoom) {
        kit::log::format("%s is locked; the writes kept from the last run wait for it",
                     journal.path.c_str());
        tellUser(store::kJournalWaitingText);
    }
    releaseJournal(st, journal);
    return outcome == Outcome::Busy ? Outcome::Busy : Outcome::Done;
}

// A queued write, made by the queue's worker.
Outcome applyQueued(PendingWrite& write) {
    if (write.op == PendingWrite::Op::Journal) return applyQueuedJournal(write);
    Session session;
    t_lastBusy = false;
    t_lastNoRoom = false;
    Connection* c = ready(*write.info);
    Outcome outcome = c ? Outcome::Done : failure();
    std::map<int64_t, int64_t> made;
    if (c) outcome = applyOn(*c, write, made);
    if (outcome == Outcome::Done) rememberMade(made);
    // No room on the disk: nothing is wrong with the write. It waits for room as the
    // journal does, and is kept at the end.
    if (outcome == Outcome::Failed && t_lastNoRoom) outcome = Outcome::Busy;
    return outcome;
}

// The writes left at the end of a context, kept in the journal beside each file
// (store::Journal::keep): the batches of a journal that was still waiting, then the
// writes of this run as one batch of data. What cannot be kept is lost, never in
// silence: the log names it, and so does the journal's notice (or the room kept for it),
// which the next start tells the user; this run ends with the loss noted in its context
// (a non-zero status).
store::JournalLoss keepInJournals(StoreState& st, std::deque<PendingWrite> left, bool trial) {
    struct File {
        std::vector<store::JournalBatch> batches;
        std::vector<PendingWrite> writes;
        store::JournalLoss lost;  // what an earlier run lost, told by no start yet
        bool taken = false;       // a journal beside the file was taken up
    };
    std::map<std::string, File> files;
    size_t pathless = 0;
    for (auto& w : left) {
        if (w.path.empty()) {
            ++pathless;
        } else if (w.op != PendingWrite::Op::Journal) {
            files[w.path].writes.push_back(std::move(w));
        } else if (trial && !w.read) {
            // Read as the end will read it, nothing set aside.
            if (auto read = store::Journal(w.path).read()) {
                auto& file = files[w.path];
                for (auto& batch : read->contents.batches) file.batches.push_back(std::move(batch));
                file.taken = true;
            }
        } else if (w.read || readJournal(w)) {
            auto& file = files[w.path];
            for (auto& batch : w.batches) file.batches.push_back(std::move(batch));
            file.lost.add(w.lost);
            file.taken = true;
        }
    }
    if (pathless && !trial)
        kit::log::format("%zu queued write(s) named no database file and are lost", pathless);
    store::JournalLoss lost;
    if (pathless) lost.others = true;
    for (auto& [path, file] : files) {
        const auto kept = store::Journal(path).keep(
            std::move(file.batches), file.lost, file.taken, file.writes, st.keys, st.writes.cause(),
            [&st, trial](std::string_view step) {
                if (!trial) journalStep(st, step);
            },
            trial);
        lost.add(kept.lost);  // writes kept apart by their stores are not lost
    }
    if (!lost.empty() && !trial) st.context->noteLoss();
    return lost;
}

// The run is to end while its window still shows: the queued writes wait for the lock
// as at the end (DBHelper::setQuitWait), and those the end could not keep are named to
// the user now, in an alert the window shows before it goes. The end keeps them as it
// would have (the journal, the log, the status).
void tellLossComing(StoreState& st) {
    st.writes.beginRunEnd();
    // The main loop turns meanwhile for what the worker hands to it.
    kit::RunLoop::main().runUntil([&st] { return st.writes.stopped(); }, st.writes.quitWaitMs() / 1000.0 + 30);
    std::deque<PendingWrite> left = st.writes.copyLeft();
    if (left.empty()) return;
    store::JournalLoss lost;
    {
        std::lock_guard lock(st.mutex);
        lost = keepInJournals(st, std::move(left), true);
    }
    if (!lost.empty()) postNotice(lostText(lost, store::kJournalLosingText, store::kJournalLosingUnnamedText));
}

// A write of the mapper now. On the main thread (or within DBHelper::BriefWaits) a write
// that finds the file locked (or earlier writes queued) is queued instead, to be made in
// order off the main thread.
enum class Written { Made, Queued, Failed };

Outcome applyNow(PendingWrite& w, std::map<int64_t, int64_t>& made, bool behindQueue) {
    Session session;
    Connection* c = ready(*w.info);
    if (!c) return failure();
    // A journal taken up just now, waiting for the lock, comes first.
    if (behindQueue && storeState().writes.pending()) return Outcome::Busy;
    return applyOn(*c, w, made);
}

// The system's error behind the write this thread just failed to make.
int failedWriteError() {
    if (t_lastNoRoom) return ENOSPC;
    Session session;
    const Opened opened = openConnection();
    if (opened.failure) return opened.failure->error;
    if (opened.connection) {
        if ((sqlite3_errcode(opened.connection->db()) & 0xff) == SQLITE_FULL) return ENOSPC;
        if (const int error = sqlite3_system_errno(opened.connection->db())) return error;
    }
    return EIO;
}

Written writeNowOrQueue(PendingWrite w, int64_t* rowid = nullptr) {
    std::map<int64_t, int64_t> made;
    const auto madeNow = [&] {
        if (rowid && w.key) {
            if (auto it = made.find(w.key); it != made.end()) *rowid = it->second;
        }
        return Written::Made;
    };
    // Off the main thread (but within DBHelper::BriefWaits), and within a transaction's
    // body, a write is made now.
    if ((!onMainThread() && !t_brief) || (!t_stateGone && t_state.depth > 0)) {
        t_lastBusy = false;
        if (applyNow(w, made, false) == Outcome::Done) return madeNow();
        return Written::Failed;
    }
    WriteQueue& queue = storeState().writes;
    if (!queue.pending()) {
        t_lastBusy = false;
        const Outcome outcome = applyNow(w, made, true);
        if (outcome == Outcome::Done) return madeNow();
        if (outcome == Outcome::Failed) return Written::Failed;
        if (t_lastBusy) queue.noteCause(store::WaitCause::Lock);
    }
    if (!queue.add(std::move(w))) {
        const std::optional<std::string> name = store::describeRow(w);
        kit::log::format("the writes queued for %s fill their budget; this one is refused and lost%s%s",
                     currentPath().c_str(), name && !name->empty() ? ": " : "", name ? name->c_str() : "");
        if (name) {
            if (onMainThread()) {
                tellRefused(*name);
            } else {
                kit::dispatch::main().async([name = *name] { tellRefused(name); });
            }
        }
        return Written::Failed;
    }
    return Written::Queued;
}

}  // namespace

DBHelper::BriefWaits::BriefWaits() : cap_(t_capMs), brief_(t_brief) {
    t_capMs = t_capMs >= 0 ? std::min(t_capMs, kMainThreadWaitMs) : kMainThreadWaitMs;
    t_brief = true;
}

DBHelper::BriefWaits::~BriefWaits() {
    t_capMs = cap_;
    t_brief = brief_;
}

DBHelper::DBHelper(DBTableInfo info) : info_(std::make_shared<const DBTableInfo>(std::move(info))) {
    store::registerTable(info_);
}

std::string DBHelper::databasePath() { return currentPath(); }

bool DBHelper::checkpoint() {
    if (::access(currentPath().c_str(), F_OK) != 0) return true;  // never made: nothing to keep
    Session session;
    Connection* c = connection();
    if (!c) return false;
    return sqlite3_wal_checkpoint_v2(c->db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

bool DBHelper::ownsObject(const BaseObject& object) const { return std::type_index(typeid(object)) == info_->type; }

namespace {

PendingWrite pendingWrite(const std::shared_ptr<const DBTableInfo>& info, PendingWrite::Op op) {
    PendingWrite w;
    w.op = op;
    w.path = currentPath();
    w.info = info;
    return w;
}

// Names the row by its row id (which may be a provisional one).
DBClause byRowid(int64_t rowid) { return {"rowid = ?", {rowid}}; }

}  // namespace

DBValues DBHelper::rowValues(const BaseObject& object) const {
    DBValues values;
    values.reserve(info_->columns.size());
    for (const DBColumn& col : info_->columns) {
        std::optional<DBValue> v = col.get(object);
        values.push_back(v ? std::move(*v) : DBValue(""));
    }
    return values;
}

bool DBHelper::insert(BaseObject& object) {
    if (!ownsObject(object)) return false;
    PendingWrite w = pendingWrite(info_, PendingWrite::Op::Insert);
    w.row = rowValues(object);
    w.key = store::newProvisionalRowid();
    const int64_t key = w.key;
    int64_t rowid = 0;
    switch (writeNowOrQueue(std::move(w), &rowid)) {
        case Written::Made:
            if (info_->setRowid) info_->setRowid(object, rowid);
            return true;
        case Written::Queued:
            if (info_->setRowid) info_->setRowid(object, key);
            return true;
        case Written::Failed:
            break;
    }
    return false;
}

bool DBHelper::update(const DBClause& set, const DBClause& where) {
    if (set.text.empty()) return false;
    PendingWrite w = pendingWrite(info_, PendingWrite::Op::Update);
    w.setText = set.text;
    w.setValues = set.values;
    w.whereText = where.text;
    w.whereValues = where.values;
    return writeNowOrQueue(std::move(w)) != Written::Failed;
}

DBClause DBHelper::objectSet(const BaseObject& object) const {
    DBClause set;
    if (!ownsObject(object)) return set;
    for (const DBColumn& col : info_->columns) {
        std::optional<DBValue> v = col.get(object);
        if (!v) continue;
        if (!set.text.empty()) set.text += ", ";
        set.text += quotedName(col.name) + " = ?";
        set.values.push_back(std::move(*v));
    }
    return set;
}

bool DBHelper::updateObject(const BaseObject& object, const DBClause& where) {
    if (!ownsObject(object)) return false;
    DBClause set = objectSet(object);
    if (set.text.empty()) return true;  // nothing present to write
    return update(set, where);
}

bool DBHelper::remove(const DBClause& where) {
    PendingWrite w = pendingWrite(info_, PendingWrite::Op::Remove);
    w.whereText = where.text;
    w.whereValues = where.values;
    return writeNowOrQueue(std::move(w)) != Written::Failed;
}

bool DBHelper::updateRow(int64_t rowid, const DBClause& set) {
    if (set.text.empty() || rowid == 0) return false;
    PendingWrite w = pendingWrite(info_, PendingWrite::Op::Update);
    w.setText = set.text;
    w.setValues = set.values;
    const DBClause where = byRowid(rowid);
    w.whereText = where.text;
    w.whereValues = where.values;
    w.byRowid = true;
    return writeNowOrQueue(std::move(w)) != Written::Failed;
}

bool DBHelper::removeRow(int64_t rowid) {
    if (rowid == 0) return false;
    PendingWrite w = pendingWrite(info_, PendingWrite::Op::Remove);
    const DBClause where = byRowid(rowid);
    w.whereText = where.text;
    w.whereValues = where.values;
    w.byRowid = true;
    return writeNowOrQueue(std::move(w)) != Written::Failed;
}

DBWritten DBHelper::insertOrUpdate(const BaseObject& object, const DBClause& where, std::optional<DBClause> set,
                                   std::function<void(bool made)> whenQueued) {
    if (!ownsObject(object)) return {DBWritten::Kind::Failed, EINVAL};
    PendingWrite w = pendingWrite(info_, PendingWrite::Op::Upsert);
    w.row = rowValues(object);
    const DBClause change = set ? std::move(*set) : objectSet(object);
    w.setText = change.text;
    w.setValues = change.values;
    w.whereText = where.text;
    w.whereValues = where.values;
    w.then = std::move(whenQueued);
    switch (writeNowOrQueue(std::move(w))) {
        case Written::Made:
            return {DBWritten::Kind::Made};
        case Written::Queued:
            return {DBWritten::Kind::Queued};
        case Written::Failed:
            break;
    }
    return {DBWritten::Kind::Failed, failedWriteError()};
}

int64_t DBHelper::rowidOf(int64_t rowid) {
    if (rowid >= 0) return rowid;
    return madeRowid(rowid, {}).value_or(rowid);
}

void DBHelper::setQuitWait(double seconds) {
    storeState().writes.setQuitWait(static_cast<int>(std::clamp(seconds, 0.0, 600.0) * 1000));
}

bool DBHelper::keptWritesPending() { return storeState().writes.holdsJournal(); }

void DBHelper::onJournalStepForTesting(std::function<void(std::string_view step)> step) {
    storeState().journalStep = std::move(step);
}

int64_t DBHelper::lockWaitMs() { return t_lockWaitMs; }

std::optional<kit::files::Failure> DBHelper::openFailure() {
    Session session;
    return openConnection().failure;
}

uint64_t DBHelper::count(const DBClause& where) {
    Session session;
    Connection* c = ready(*info_);
    if (!c) return 0;
    std::string sql = "SELECT count(*) FROM " + quotedName(info_->name) + whereText(where);
    Use u(*c, sql);
    if (!u || !u.bind({&where.values})) return 0;
    if (u.step() != SQLITE_ROW) return 0;
    return static_cast<uint64_t>(sqlite3_column_int64(u.get(), 0));
}

namespace {

// Result column -> table column (-1: the row id, -2: not ours).
std::vector<int> columnMap(sqlite3_stmt* stmt, const DBTableInfo& info) {
    int n = sqlite3_column_count(stmt);
    std::vector<int> map(static_cast<size_t>(n), -2);
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        if (!name) continue;
        if (sqlite3_stricmp(name, "rowid") == 0) {
            map[static_cast<size_t>(i)] = -1;
            continue;
        }
        for (size_t k = 0; k < info.columns.size(); ++k) {
            if (info.columns[k].name == name) {
                map[static_cast<size_t>(i)] = static_cast<int>(k);
                break;
            }
        }
    }
    return map;
}

// The object of the statement's current row.
std::shared_ptr<BaseObject> rowObject(sqlite3_stmt* stmt, const std::vector<int>& map, const DBTableInfo& info,
                                      int64_t* rowid = nullptr) {
    std::shared_ptr<BaseObject> object = info.make();
    for (size_t i = 0; i < map.size(); ++i) {
        const int k = map[i];
        if (k == -2) continue;
        if (k == -1) {
            const int64_t id = sqlite3_column_int64(stmt, static_cast<int>(i));
            if (rowid) *rowid = id;
            if (info.setRowid) info.setRowid(*object, id);
            continue;
        }
        DBValue value = columnValue(stmt, static_cast<int>(i));
        info.columns[static_cast<size_t>(k)].set(*object, value);
    }
    return object;
}

std::vector<std::shared_ptr<BaseObject>> readRows(Use& u, const DBTableInfo& info) {
    std::vector<std::shared_ptr<BaseObject>> out;
    const std::vector<int> map = columnMap(u.get(), info);
    int rc;
    while ((rc = u.step()) == SQLITE_ROW) out.push_back(rowObject(u.get(), map, info));
    if (rc != SQLITE_DONE) out.clear();  // a failed search finds nothing
    return out;
}

}  // namespace

std::vector<std::shared_ptr<BaseObject>> DBHelper::findObjects(const DBClause& where, std::string_view orderBy,
                                                               int64_t offset, int64_t count) {
    Session session;
    Connection* c = ready(*info_);
    if (!c) return {};
    std::string sql = "SELECT rowid, * FROM " + quotedName(info_->name) + whereText(where) + " ORDER BY ";
    sql += orderBy.empty() ? std::string_view("rowid") : orderBy;
    sql += " LIMIT ? OFFSET ?";
    DBValues paging{count < 0 ? int64_t{-1} : count, offset < 0 ? int64_t{0} : offset};
    Use u(*c, sql);
    if (!u || !u.bind({&where.values, &paging})) return {};
    return readRows(u, *info_);
}

std::shared_ptr<BaseObject> DBHelper::findFirstObject(const DBClause& where, std::string_view orderBy) {
    auto rows = findObjects(where, orderBy, 0, 1);
    if (rows.empty()) return nullptr;
    return std::move(rows.front());
}

std::vector<std::shared_ptr<BaseObject>> DBHelper::queryObjects(const std::string& sql, const DBValues& values) {
    Session session;
    Connection* c = ready(*info_);
    if (!c) return {};
    Use u(*c, sql);
    if (!u || !u.bind({&values})) return {};
    return readRows(u, *info_);
}

bool DBHelper::transaction(const std::function<bool()>& body) {
    Session session;
    Connection* c = ready(*info_);
    if (!c) return false;
    return inTransaction(*c, body);
}

// ---------------------------------------------------------------------------------
// Rows outside the database

nlohmann::json DBHelper::rowAsJson(const BaseObject& object) const {
    nlohmann::json row = nlohmann::json::object();
    if (!ownsObject(object)) return row;
    for (const DBColumn& col : info_->columns) {
        std::optional<DBValue> v = col.get(object);
        if (!v || v->isNull()) continue;
        if (v->isInteger()) {
            row[col.name] = v->integer();
        } else if (v->isReal()) {
            row[col.name] = v->real();
        } else {
            row[col.name] = v->textRef();
        }
    }
    return row;
}

std::shared_ptr<BaseObject> DBHelper::objectFromJson(const nlohmann::json& row) const {
    if (!row.is_object()) return nullptr;
    std::shared_ptr<BaseObject> object = info_->make();
    for (const DBColumn& col : info_->columns) {
        auto it = row.find(col.name);
        if (it == row.end()) continue;
        DBValue value;
        if (it->is_number_integer()) {
            value = DBValue(it->get<int64_t>());
        } else if (it->is_number()) {
            value = DBValue(it->get<double>());
        } else if (it->is_string()) {
            value = DBValue(it->get<std::string>());
        } else {
            continue;  // no value of a column
        }
        col.set(*object, value);
    }
    return object;
}

std::vector<std::shared_ptr<BaseObject>> DBHelper::salvageRows(const std::string& file, size_t limit) const {
    std::vector<std::shared_ptr<BaseObject>> out;
    // Through its folder held, as every connection of the store.
    store::HeldDatabase held;
    if (!held.open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW)) return out;
    sqlite3* db = held.get();
    sqlite3_busy_timeout(db, 0);  // nobody else knows the file
    // The rows before the first damaged page, then those after the last one, read from
    // the end.
    std::set<int64_t> seen;
    for (const char* order : {"ASC", "DESC"}) {
        const std::string sql = "SELECT rowid, * FROM " + quotedName(info_->name) + " ORDER BY rowid " + order;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            const std::vector<int> map = columnMap(stmt, *info_);
            while (out.size() < limit && sqlite3_step(stmt) == SQLITE_ROW) {
                int64_t rowid = 0;
                auto object = rowObject(stmt, map, *info_, &rowid);
                if (!seen.insert(rowid).second) break;  // met the rows read from the other side
                out.push_back(std::move(object));
            }
        }
        sqlite3_finalize(stmt);
    }
    return out;
}
