#include "core/store/DBHelper.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "UtilHelper/Other/QvUtil.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"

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

std::string quotedName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// One connection of one thread to one database file, with its prepared statements.
class Connection {
public:
    // Opens `path`; on failure null, with SQLite's result code in `failure`.
    static std::unique_ptr<Connection> open(const std::string& path, int& failure) {
        sqlite3* db = nullptr;
        failure = sqlite3_open_v2(path.c_str(), &db,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (failure != SQLITE_OK) {
            sqlite3_close_v2(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, 5000);
        sqlite3_extended_result_codes(db, 1);
        // Reading the journal mode and the schema also proves that the file is a database.
        if ((failure = setJournalMode(db)) != SQLITE_OK ||
            (failure = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr)) != SQLITE_OK ||
            (failure = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr)) != SQLITE_OK ||
            // Room for the message table's indexes: a conversation list reads across them.
            (failure = sqlite3_exec(db, "PRAGMA cache_size=-8192", nullptr, nullptr, nullptr)) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return nullptr;
        }
        auto c = std::unique_ptr<Connection>(new Connection);
        c->path_ = path;
        c->db_ = db;
        return c;
    }

    // Turns on write-ahead logging. Changing the mode needs the file to itself, and
    // SQLite answers "locked" at once instead of calling the busy handler while other
    // connections (of other threads) are opening the same new file; so a locked
    // answer is retried for as long as the busy timeout allows.
    static int setJournalMode(sqlite3* db) {
        constexpr int kWaitMs = 5000;
        for (int waited = 0;; waited += 2) {
            int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) return rc;
            if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) return rc;
            if (waited >= kWaitMs) return rc;
            sqlite3_sleep(2);
        }
    }

    ~Connection() {
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        sqlite3_close_v2(db_);
    }

    const std::string& path() const { return path_; }
    sqlite3* db() const { return db_; }
    bool inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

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

private:
    static constexpr size_t kMaxStatements = 128;

    Connection() = default;

    sqlite3_stmt* compile(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return nullptr;
        }
        return stmt;
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    std::unordered_set<std::string> readyTables_;
};

// The variables the data root is made of (see kit::files::dataRoot). Each thread
// keeps the database path it computed for their values and computes it again when
// one of them changes, so that an unchanged root costs no file-system call.
constexpr const char* kRootVariables[] = {"QUVELA_HOME", "XDG_DATA_HOME", "HOME"};

struct ThreadState {
    std::string variables[std::size(kRootVariables)];
    bool pathKnown = false;
    std::string path;
    std::unique_ptr<Connection> connection;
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

// The database holds the same profile data as the preferences: its folder is the
// user's alone and its files are readable by the user only. SQLite gives the -wal and
// -shm files the mode of the database file; files made before this rule get it now.
void protectFiles(const std::string& path) {
    std::string folder = path.substr(0, path.rfind('/'));
    ::chmod(folder.c_str(), 0700);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    for (const char* suffix : {"-wal", "-shm"}) ::chmod((path + suffix).c_str(), 0600);
}

bool isNotADatabase(int code) { return (code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT; }

// A file that is not a database (truncated, overwritten) would fail at every start:
// it is kept beside for inspection, with its log, and a fresh database begins.
void moveAside(const std::string& path) {
    const std::string aside = path + ".corrupt-" + std::to_string(kit::Clock::nowSeconds());
    ::rename(path.c_str(), aside.c_str());
    ::rename((path + "-wal").c_str(), (aside + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
}

// Opening, and moving a damaged file aside, happen one thread at a time: a thread that
// found the file damaged must not move aside the fresh one another thread just made.
std::mutex& openMutex() {
    static std::mutex m;
    return m;
}

void observeTermination();

// This thread's connection to the current database file, opened on first use; null
// when the file cannot be opened (tried again on the next call).
Connection* connection() {
    ThreadState& s = t_state;
    const std::string& path = currentPath();
    if (s.connection && s.connection->path() == path) return s.connection.get();
    s.connection.reset();
    {
        std::lock_guard lock(openMutex());
        protectFiles(path);
        int failure = SQLITE_OK;
        s.connection = Connection::open(path, failure);
        if (!s.connection && isNotADatabase(failure)) {
            moveAside(path);
            protectFiles(path);
            s.connection = Connection::open(path, failure);
        }
    }
    if (!s.connection) {
        s.pathKnown = false;  // create the folder again next time
        return nullptr;
    }
    observeTermination();
    return s.connection.get();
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

// Resets a statement when the use ends, whatever way it ends.
class Use {
public:
    Use(Connection& c, const std::string& sql) { stmt_ = c.prepare(sql, owned_); }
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

    bool bindOne(int index, const DBValue& v) {
        int rc;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt_, index);
        } else if (v.isInteger()) {
            rc = sqlite3_bind_int64(stmt_, index, v.integer());
        } else if (v.isReal()) {
            rc = sqlite3_bind_double(stmt_, index, v.real());
        } else {
            const std::string& t = v.textRef();
            rc = sqlite3_bind_text64(stmt_, index, t.data(), t.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
        return rc == SQLITE_OK;
    }

    // Steps a statement that returns no rows (or whose rows are not wanted).
    bool run() {
        int rc;
        while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
        }
        return rc == SQLITE_DONE;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool owned_ = false;
};

DBValue columnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return DBValue(static_cast<int64_t>(sqlite3_column_int64(stmt, i)));
        case SQLITE_FLOAT:
            return DBValue(sqlite3_column_double(stmt, i));
        case SQLITE_NULL:
            return DBValue();
        default: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            int n = sqlite3_column_bytes(stmt, i);
            return DBValue(std::string(p ? p : "", p ? static_cast<size_t>(n) : 0));
        }
    }
}

const char* typeName(DBColumnType t) {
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

// Runs `body` in a write transaction unless the connection is in one already.
bool inTransaction(Connection& c, const std::function<bool()>& body) {
    if (c.inTransaction()) return body();
    if (!c.exec("BEGIN IMMEDIATE")) return false;
    if (!body()) {
        c.exec("ROLLBACK");
        return false;
    }
    if (!c.exec("COMMIT")) {
        c.exec("ROLLBACK");
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------
// DBHelper

namespace {

// Creates the table of `info` on this connection's file when it is missing, adds
// columns that an older table lacks, creates the indexes and records the version.
bool prepareTable(Connection& c, const DBTableInfo& info) {
    if (c.tableReady(info.name)) return true;
    const std::string table = quotedName(info.name);
    bool ok = inTransaction(c, [&] {
        std::string create = "CREATE TABLE IF NOT EXISTS " + table + " (";
        for (size_t i = 0; i < info.columns.size(); ++i) {
            if (i) create += ", ";
            create += quotedName(info.columns[i].name) + " " + typeName(info.columns[i].type);
        }
        create += ")";
        if (!c.exec(create.c_str())) return false;

        std::unordered_set<std::string> existing;
        {
            std::string sql = "PRAGMA table_info(" + table + ")";
            Use u(c, sql);
            if (!u) return false;
            while (sqlite3_step(u.get()) == SQLITE_ROW) {
                const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(u.get(), 1));
                if (name) existing.insert(name);
            }
        }
        for (const DBColumn& col : info.columns) {
            if (existing.count(col.name)) continue;
            std::string alter = "ALTER TABLE " + table + " ADD COLUMN " + quotedName(col.name) + " " + typeName(col.type);
            if (!c.exec(alter.c_str())) return false;
        }
        for (const auto& columns : info.indexes) {
            std::string name = info.name + "_by";
            std::string list;
            for (const auto& col : columns) {
                name += "_" + col;
                if (!list.empty()) list += ", ";
                list += quotedName(col);
            }
            std::string sql = "CREATE INDEX IF NOT EXISTS " + quotedName(name) + " ON " + table + " (" + list + ")";
            if (!c.exec(sql.c_str())) return false;
        }
        if (!c.exec("CREATE TABLE IF NOT EXISTS \"TableVersion\" (tableName TEXT PRIMARY KEY, version INTEGER)")) {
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

// This thread's connection with the table ready, or null.
Connection* ready(const DBTableInfo& info) {
    Connection* c = connection();
    if (!c || !prepareTable(*c, info)) return nullptr;
    return c;
}

std::string whereText(const DBClause& where) {
    if (where.text.empty()) return {};
    return " WHERE " + where.text;
}

}  // namespace

DBHelper::DBHelper(DBTableInfo info) : info_(std::move(info)) {
    insertSql_ = "INSERT INTO " + quotedName(info_.name) + " (";
    std::string marks;
    for (size_t i = 0; i < info_.columns.size(); ++i) {
        if (i) {
            insertSql_ += ", ";
            marks += ", ";
        }
        insertSql_ += quotedName(info_.columns[i].name);
        marks += "?";
    }
    insertSql_ += ") VALUES (" + marks + ")";
}

std::string DBHelper::databasePath() { return currentPath(); }

bool DBHelper::checkpoint() {
    if (::access(currentPath().c_str(), F_OK) != 0) return true;  // never made: nothing to keep
    Connection* c = connection();
    if (!c) return false;
    return sqlite3_wal_checkpoint_v2(c->db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

bool DBHelper::ownsObject(const BaseObject& object) const { return std::type_index(typeid(object)) == info_.type; }

bool DBHelper::insert(BaseObject& object) {
    if (!ownsObject(object)) return false;
    Connection* c = ready(info_);
    if (!c) return false;
    DBValues values;
    values.reserve(info_.columns.size());
    for (const DBColumn& col : info_.columns) {
        std::optional<DBValue> v = col.get(object);
        values.push_back(v ? std::move(*v) : DBValue(""));
    }
    Use u(*c, insertSql_);
    if (!u || !u.bind({&values}) || !u.run()) return false;
    if (info_.setRowid) info_.setRowid(object, sqlite3_last_insert_rowid(c->db()));
    return true;
}

bool DBHelper::update(const DBClause& set, const DBClause& where) {
    if (set.text.empty()) return false;
    Connection* c = ready(info_);
    if (!c) return false;
    std::string sql = "UPDATE " + quotedName(info_.name) + " SET " + set.text + whereText(where);
    Use u(*c, sql);
    return u && u.bind({&set.values, &where.values}) && u.run();
}

bool DBHelper::updateObject(const BaseObject& object, const DBClause& where) {
    if (!ownsObject(object)) return false;
    DBClause set;
    for (const DBColumn& col : info_.columns) {
        std::optional<DBValue> v = col.get(object);
        if (!v) continue;
        if (!set.text.empty()) set.text += ", ";
        set.text += quotedName(col.name) + " = ?";
        set.values.push_back(std::move(*v));
    }
    if (set.text.empty()) return true;  // nothing present to write
    return update(set, where);
}

bool DBHelper::remove(const DBClause& where) {
    Connection* c = ready(info_);
    if (!c) return false;
    std::string sql = "DELETE FROM " + quotedName(info_.name) + whereText(where);
    Use u(*c, sql);
    return u && u.bind({&where.values}) && u.run();
}

uint64_t DBHelper::count(const DBClause& where) {
    Connection* c = ready(info_);
    if (!c) return 0;
    std::string sql = "SELECT count(*) FROM " + quotedName(info_.name) + whereText(where);
    Use u(*c, sql);
    if (!u || !u.bind({&where.values})) return 0;
    if (sqlite3_step(u.get()) != SQLITE_ROW) return 0;
    return static_cast<uint64_t>(sqlite3_column_int64(u.get(), 0));
}

namespace {

std::vector<std::shared_ptr<BaseObject>> readRows(Use& u, const DBTableInfo& info) {
    std::vector<std::shared_ptr<BaseObject>> out;
    sqlite3_stmt* stmt = u.get();
    // Result column -> table column (-1: the row id, -2: not ours).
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
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::shared_ptr<BaseObject> object = info.make();
        for (int i = 0; i < n; ++i) {
            int k = map[static_cast<size_t>(i)];
            if (k == -2) continue;
            if (k == -1) {
                if (info.setRowid) info.setRowid(*object, sqlite3_column_int64(stmt, i));
                continue;
            }
            DBValue value = columnValue(stmt, i);
            info.columns[static_cast<size_t>(k)].set(*object, value);
        }
        out.push_back(std::move(object));
    }
    if (rc != SQLITE_DONE) out.clear();  // a failed search finds nothing
    return out;
}

}  // namespace

std::vector<std::shared_ptr<BaseObject>> DBHelper::findObjects(const DBClause& where, std::string_view orderBy,
                                                               int64_t offset, int64_t count) {
    Connection* c = ready(info_);
    if (!c) return {};
    std::string sql = "SELECT rowid, * FROM " + quotedName(info_.name) + whereText(where) + " ORDER BY ";
    sql += orderBy.empty() ? std::string_view("rowid") : orderBy;
    sql += " LIMIT ? OFFSET ?";
    DBValues paging{count < 0 ? int64_t{-1} : count, offset < 0 ? int64_t{0} : offset};
    Use u(*c, sql);
    if (!u || !u.bind({&where.values, &paging})) return {};
    return readRows(u, info_);
}

std::shared_ptr<BaseObject> DBHelper::findFirstObject(const DBClause& where, std::string_view orderBy) {
    auto rows = findObjects(where, orderBy, 0, 1);
    if (rows.empty()) return nullptr;
    return std::move(rows.front());
}

std::vector<std::shared_ptr<BaseObject>> DBHelper::queryObjects(const std::string& sql, const DBValues& values) {
    Connection* c = ready(info_);
    if (!c) return {};
    Use u(*c, sql);
    if (!u || !u.bind({&values})) return {};
    return readRows(u, info_);
}

bool DBHelper::transaction(const std::function<bool()>& body) {
    Connection* c = ready(info_);
    if (!c) return false;
    return inTransaction(*c, body);
}
