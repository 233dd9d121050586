#pragma once
// A small layer over SQLite: a pool of connections to the world's file (one per
// request thread at a time, WAL mode, a busy timeout) and prepared statements with
// bound values. Every value reaches SQL as a bound parameter.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, int64_t value);
    Statement& bind(int index, int value) { return bind(index, int64_t(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, const std::optional<std::string>& value);
    template <typename... Values>
    Statement& with(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Moves to the next row: true while there is one. A failure throws DbError. A
    // statement that writes, run outside a transaction, must not start while another
    // statement of the connection is part way through its rows (checked in debug builds).
    bool step();
    // Runs the statement to its end.
    void run();
    void reset();

    int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Connection {
public:
    explicit Connection(const std::string& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    int changes() const { return sqlite3_changes(db_); }
    // Whether a statement is part way through its rows (the connection holds a read).
    bool readOpen() const;
    // One integer of a query (0 when it gives no row).
    template <typename... Values>
    int64_t scalar(std::string_view sql, const Values&... values) {
        Statement s = prepare(sql);
        s.with(values...);
        return s.step() ? s.integer(0) : 0;
    }

private:
    sqlite3* db_ = nullptr;
};

// Runs the enclosed statements as one write transaction ("BEGIN IMMEDIATE"), rolled
// back unless commit() was called. It takes the write lock before anything is read, and
// it must begin with no read of the connection open (see readOpen): then concurrent
// writers queue on the busy timeout instead of failing.
class Transaction {
public:
    explicit Transaction(Connection& c);
    ~Transaction();
    void commit();

private:
    Connection& c_;
    bool done_ = false;
};

class Database {
public:
    explicit Database(std::string path) : path_(std::move(path)) {}

    // A connection for the caller's exclusive use until the lease ends.
    class Lease {
    public:
        Lease(Database& db, std::unique_ptr<Connection> c) : db_(&db), c_(std::move(c)) {}
        Lease(Lease&&) = default;
        ~Lease();
        Connection& operator*() { return *c_; }
        Connection* operator->() { return c_.get(); }

    private:
        Database* db_;
        std::unique_ptr<Connection> c_;
    };
    Lease acquire();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace standin
