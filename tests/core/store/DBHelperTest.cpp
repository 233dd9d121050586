#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/store/DBHelper.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "tests/support/DamagedDatabase.h"
#include "tests/support/StoreLock.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// A stored class of the tests' own, with a field of every kind.
class Note : public BaseObject {
public:
    std::optional<std::string> title;
    std::optional<std::string> body;
    int64_t rank = 0;
    uint64_t size = 0;
    bool pinned = false;
    double weight = 0;
    int64_t rowid = 0;

    static std::shared_ptr<DBHelper> helper() {
        static const auto h = std::make_shared<DBHelper>(DBTableBuilder<Note>("NoteTab")
                                                             .text("title", &Note::title)
                                                             .text("body", &Note::body)
                                                             .integer("rank", &Note::rank)
                                                             .integer("size", &Note::size)
                                                             .integer("pinned", &Note::pinned)
                                                             .real("weight", &Note::weight)
                                                             .rowid(&Note::rowid)
                                                             .build());
        return h;
    }
};

std::shared_ptr<Note> note(std::optional<std::string> title, int64_t rank, std::optional<std::string> body = "b") {
    auto n = std::make_shared<Note>();
    n->title = std::move(title);
    n->body = std::move(body);
    n->rank = rank;
    return n;
}

std::vector<int64_t> ranks(const std::vector<std::shared_ptr<Note>>& notes) {
    std::vector<int64_t> out;
    for (auto& n : notes) out.push_back(n->rank);
    return out;
}

// Reads one value from the database file with a connection of the test's own.
std::string rawText(const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(DBHelper::databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            auto* t = sqlite3_column_text(stmt, 0);
            out = t ? reinterpret_cast<const char*>(t) : "";
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

class DBHelperTest : public kit::test::TestEnv {
protected:
    std::shared_ptr<DBHelper> db = Note::helper();
};

// The first uses of the table of Remark (the same as Note's, under another name) that
// the mapper reported, with the damaged file each was told of.
std::vector<std::string>& remarkFirstUses() {
    static std::vector<std::string> uses;
    return uses;
}

class Remark : public BaseObject {
public:
    std::optional<std::string> title;
    std::optional<std::string> body;
    int64_t rank = 0;
    int64_t rowid = 0;

    static std::shared_ptr<DBHelper> helper() {
        static const auto h = std::make_shared<DBHelper>(DBTableBuilder<Remark>("RemarkTab")
                                                             .text("title", &Remark::title)
                                                             .text("body", &Remark::body)
                                                             .integer("rank", &Remark::rank)
                                                             .rowid(&Remark::rowid)
                                                             .firstUse([](const std::string& damaged) {
                                                                 remarkFirstUses().push_back(damaged);
                                                                 return true;
                                                             })
                                                             .build());
        return h;
    }
};

Remark remark(std::string title, int64_t rank, std::string body = "b") {
    Remark r;
    r.title = std::move(title);
    r.body = std::move(body);
    r.rank = rank;
    return r;
}

// A database whose header is sound but whose later pages are garbage opens without a
// word, and every statement on the table then fails. Its structure is checked at its
// first opening (a start, here a new context): it is moved aside, a fresh one begins,
// and the table's first use is told which file went, from which the rows before the
// damage can still be read.
TEST_F(DBHelperTest, AFileWithDamagedPagesIsFoundAtItsOpeningAndRenewed) {
    auto remarks = Remark::helper();
    for (int i = 0; i < 120; ++i) {
        auto r = remark("kept " + std::to_string(i), i, std::string(900, 'b'));
        ASSERT_TRUE(remarks->insert(r));
    }
    ASSERT_TRUE(DBHelper::checkpoint());
    const fs::path file = home_ / "Library/quveladb/quvela.db";
    restartContext();  // the next start opens the file anew
    remarkFirstUses().clear();
    kit::test::damageDatabasePagesFrom(file, 12);

    auto fresh = remark("after the damage", 500);
    EXPECT_TRUE(remarks->insert(fresh));
    auto rows = remarks->find<Remark>({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->title, "after the damage");
    ASSERT_EQ(remarkFirstUses().size(), 1u);
    const std::string damaged = remarkFirstUses()[0];
    EXPECT_TRUE(damaged.starts_with(file.string() + ".corrupt-")) << damaged;
    EXPECT_TRUE(fs::exists(damaged));
    // Rows on sound pages can be read back from the damaged file; a few, not all.
    auto salvaged = remarks->salvageRows(damaged, 1000);
    EXPECT_GT(salvaged.size(), 0u);
    EXPECT_LT(salvaged.size(), 120u);
    EXPECT_TRUE(remarks->salvageRows(damaged, 3).size() <= 3u);
}

// Damage met at any later time (here by another thread, whose connection opens the file
// after the main thread's check) renews the file too, and every thread moves to the fresh
// one at its next operation.
TEST_F(DBHelperTest, DamageMetLaterByAnyThreadRenewsTheFileForEveryThread) {
    auto remarks = Remark::helper();
    for (int i = 0; i < 120; ++i) {
        auto r = remark("old", i, std::string(900, 'b'));
        ASSERT_TRUE(remarks->insert(r));
    }
    ASSERT_TRUE(DBHelper::checkpoint());
    remarkFirstUses().clear();
    kit::test::damageDatabasePagesFrom(home_ / "Library/quveladb/quvela.db", 12);

    size_t seenByWorker = 1000;
    std::thread worker([&] {
        seenByWorker = remarks->find<Remark>({}).size();  // meets the damage
        auto r = remark("fresh from the worker", 1);
        EXPECT_TRUE(remarks->insert(r));
    });
    worker.join();
    EXPECT_EQ(seenByWorker, 0u);
    auto rows = remarks->find<Remark>({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->title, "fresh from the worker");
    ASSERT_EQ(remarkFirstUses().size(), 1u);
    EXPECT_NE(remarkFirstUses()[0].find(".corrupt-"), std::string::npos);
}

// A lock held by another process (here a connection of the test's own in exclusive
// locking mode, taken before the application opened the file) never holds the main
// thread: searches find nothing at once, writes are queued and made off the main thread
// in their order once the lock goes. Another thread waits for the lock as before. Each
// write answers once: one made at once by what it returns, one queued once it is made.
TEST_F(DBHelperTest, ALockHeldElsewhereNeverHoldsTheMainThread) {
    kit::test::TempDir root;
    ::setenv("QUVELA_HOME", root.path().c_str(), 1);
    const fs::path file = root.path() / "Library/quveladb/quvela.db";
    fs::create_directories(file.parent_path());
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder,
                           "PRAGMA journal_mode=WAL; PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                           " CREATE TABLE held (x INTEGER);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    const int64_t slept = DBHelper::lockWaitMs();
    EXPECT_TRUE(db->find<Note>({}).empty());
    EXPECT_EQ(db->count({}), 0u);
    EXPECT_EQ(db->findFirst<Note>({}), nullptr);
    EXPECT_TRUE(db->insert(*note("first", 1)));  // queued
    EXPECT_TRUE(db->update({"rank = ?", {2}}, {"title = ?", {"first"}}));
    std::atomic<int> queuedMade{0}, queuedFailed{0};
    const auto whenQueued = [&](bool made) { ++(made ? queuedMade : queuedFailed); };
    EXPECT_EQ(db->insertOrUpdate(*note("second", 3), {"title = ?", {"second"}}, std::nullopt, whenQueued).kind,
              DBWritten::Kind::Queued);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(db->find<Note>({}).empty());
    // The first statement waited as for one of our own short writes, the others not at all.
    EXPECT_LE(DBHelper::lockWaitMs() - slept, 50) << "the main thread waited for another process's lock";

    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(30));
    auto rows = db->find<Note>({}, "rowid");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->title, "first");
    EXPECT_EQ(rows[0]->rank, 2);  // the update came after the insert it follows
    EXPECT_EQ(rows[1]->title, "second");
    EXPECT_EQ(queuedMade.load(), 1);
    EXPECT_EQ(queuedFailed.load(), 0);
    // With the lock gone the main thread writes at once again, and answers by what it
    // returns alone.
    auto third = note("third", 4);
    EXPECT_TRUE(db->insert(*third));
    EXPECT_GT(third->rowid, 0);
    EXPECT_EQ(db->insertOrUpdate(*note("third", 5), {"title = ?", {"third"}}, std::nullopt, whenQueued).kind,
              DBWritten::Kind::Made);
    EXPECT_EQ(queuedMade.load(), 1) << "a write made at once answered twice";
    ::setenv("QUVELA_HOME", home_.c_str(), 1);
}

TEST_F(DBHelperTest, TheFileLivesInTheDatabaseFolderInWalMode) {
    ASSERT_TRUE(db->insert(*note("a", 1)));
    EXPECT_EQ(DBHelper::databasePath(), (home_ / "Library/quveladb/quvela.db").string());
    EXPECT_TRUE(fs::exists(DBHelper::databasePath()));
    EXPECT_EQ(rawText("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(rawText("SELECT version FROM TableVersion WHERE tableName = 'NoteTab'"), "1");
}

TEST_F(DBHelperTest, InsertSetsTheRowIdAndReadsEveryKindOfFieldBack) {
    auto n = note("title", -7);
    n->size = 5'000'000'123ULL;  // beyond 32 bits
    n->pinned = true;
    n->weight = 2.5;
    ASSERT_TRUE(db->insert(*n));
    EXPECT_GT(n->rowid, 0);

    auto back = db->findFirst<Note>({"rowid = ?", {n->rowid}});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rowid, n->rowid);
    EXPECT_EQ(back->title, "title");
    EXPECT_EQ(back->rank, -7);
    EXPECT_EQ(back->size, 5'000'000'123ULL);
    EXPECT_TRUE(back->pinned);
    EXPECT_DOUBLE_EQ(back->weight, 2.5);
}

TEST_F(DBHelperTest, AnAbsentTextIsStoredAsTheEmptyText) {
    ASSERT_TRUE(db->insert(*note(std::nullopt, 1, std::nullopt)));
    auto back = db->findFirst<Note>({});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, "");
    EXPECT_EQ(db->count({"title = ?", {""}}), 1u);
}

TEST_F(DBHelperTest, HostileTextsAreStoredAndFoundLikeAnyOther) {
    const std::vector<std::string> texts = {
        "O'Brien",
        "it''s",
        "\"double\"",
        "a; DROP TABLE NoteTab; --",
        "x' OR '1'='1",
        "'); DELETE FROM NoteTab; --",
        "-- comment",
        "中文 'quoted' \"text\"",
        std::string("nul\0inside", 10),
        "%@ %d ?",
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(db->insert(*note(texts[i], static_cast<int64_t>(i), texts[i]))) << texts[i];
    }
    EXPECT_EQ(db->count({}), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        auto found = db->find<Note>({"title = ?", {texts[i]}});
        ASSERT_EQ(found.size(), 1u) << texts[i];
        EXPECT_EQ(found[0]->rank, static_cast<int64_t>(i));
        EXPECT_EQ(found[0]->body, texts[i]);
        // The same texts as SET values and in a delete.
        ASSERT_TRUE(db->update({"body = ?", {texts[i] + texts[i]}}, {"title = ?", {texts[i]}}));
        EXPECT_EQ(db->findFirst<Note>({"title = ?", {texts[i]}})->body, texts[i] + texts[i]);
    }
    for (const auto& t : texts) ASSERT_TRUE(db->remove({"title = ?", {t}}));
    EXPECT_EQ(db->count({}), 0u);
}

TEST_F(DBHelperTest, FindOrdersSkipsAndLimits) {
    for (int64_t r : {3, 1, 4, 1, 5, 9, 2, 6}) ASSERT_TRUE(db->insert(*note("n", r)));

    EXPECT_EQ(ranks(db->find<Note>({})), (std::vector<int64_t>{3, 1, 4, 1, 5, 9, 2, 6}));  // row id order
    EXPECT_EQ(ranks(db->find<Note>({}, "rowid desc")), (std::vector<int64_t>{6, 2, 9, 5, 1, 4, 1, 3}));
    EXPECT_EQ(ranks(db->find<Note>({}, "rank asc", 2, 3)), (std::vector<int64_t>{2, 3, 4}));
    EXPECT_EQ(ranks(db->find<Note>({"rank > ?", {3}}, "rank desc")), (std::vector<int64_t>{9, 6, 5, 4}));
    EXPECT_EQ(ranks(db->find<Note>({"rank > ?", {3}}, "rank desc", 3)), (std::vector<int64_t>{4}));
    EXPECT_TRUE(db->find<Note>({}, "rank", 8, 5).empty());  // a page past the end
    EXPECT_TRUE(db->find<Note>({}, "rank", 0, 0).empty());
    EXPECT_EQ(db->findFirst<Note>({"1=1", {}}, " rank desc")->rank, 9);
    EXPECT_EQ(db->findFirst<Note>({"rank = ?", {42}}), nullptr);
    EXPECT_EQ(db->count({"rank = ?", {1}}), 2u);
}

TEST_F(DBHelperTest, UpdateWithSetAndWhereTemplates) {
    auto a = note("a", 1);
    auto b = note("b", 2);
    ASSERT_TRUE(db->insert(*a));
    ASSERT_TRUE(db->insert(*b));
    ASSERT_TRUE(db->update({"rank = ?, body = ?", {10, "x"}}, {"title = ?", {"a"}}));
    EXPECT_EQ(db->findFirst<Note>({"rowid = ?", {a->rowid}})->rank, 10);
    EXPECT_EQ(db->findFirst<Note>({"rowid = ?", {a->rowid}})->body, "x");
    EXPECT_EQ(db->findFirst<Note>({"rowid = ?", {b->rowid}})->rank, 2);
    // A statement that does not compile changes nothing and reports failure.
    EXPECT_FALSE(db->update({"nosuchcolumn = ?", {1}}, {"1=1", {}}));
    EXPECT_FALSE(db->update({"", {}}, {"1=1", {}}));
}

TEST_F(DBHelperTest, UpdateObjectWritesPresentTextsAndEveryNumber) {
    auto stored = note("title", 5, "body");
    stored->pinned = true;
    stored->weight = 1.5;
    ASSERT_TRUE(db->insert(*stored));

    Note partial;  // absent title, empty body, numbers at their defaults
    partial.body = "";
    ASSERT_TRUE(db->updateObject(partial, {"rowid = ?", {stored->rowid}}));

    auto back = db->findFirst<Note>({"rowid = ?", {stored->rowid}});
    EXPECT_EQ(back->title, "title");  // kept
    EXPECT_EQ(back->body, "");        // present, so written
    EXPECT_EQ(back->rank, 0);
    EXPECT_FALSE(back->pinned);
    EXPECT_EQ(back->weight, 0);
}

TEST_F(DBHelperTest, RawQueriesMapColumnsByName) {
    for (int64_t r : {1, 2, 3}) ASSERT_TRUE(db->insert(*note("t" + std::to_string(r), r)));
    auto rows = db->query<Note>("SELECT rowid, title, rank * 10 AS rank, 'ignored' AS other FROM NoteTab "
                                "WHERE rank >= ? ORDER BY rank DESC",
                                {2});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->title, "t3");
    EXPECT_EQ(rows[0]->rank, 30);
    EXPECT_GT(rows[0]->rowid, 0);
    EXPECT_FALSE(rows[0]->body.has_value());  // not selected
    EXPECT_TRUE(db->query<Note>("SELECT * FROM NoSuchTable").empty());
}

TEST_F(DBHelperTest, TransactionsCommitOrRollBack) {
    EXPECT_TRUE(db->transaction([&] { return db->insert(*note("kept", 1)); }));
    EXPECT_FALSE(db->transaction([&] {
        db->insert(*note("dropped", 2));
        return false;
    }));
    // Nested transactions join the outer one.
    EXPECT_FALSE(db->transaction([&] {
        db->transaction([&] { return db->insert(*note("inner", 3)); });
        return false;
    }));
    EXPECT_EQ(ranks(db->find<Note>({})), (std::vector<int64_t>{1}));
}

// Another process in a write transaction: a thread's first search (its own connection,
// the table made before) finds the rows without waiting for that lock.
TEST_F(DBHelperTest, AWriteLockHeldElsewhereLetsAThreadsFirstSearchThrough) {
    ASSERT_TRUE(db->insert(*note("kept", 1)));
    kit::test::StoreLock lock(DBHelper::databasePath());
    std::vector<std::string> found;
    int64_t waited = -1;
    std::thread([&] {
        for (auto& row : db->find<Note>({})) found.push_back(row->title.value_or(""));
        waited = DBHelper::lockWaitMs();
    }).join();
    EXPECT_EQ(found, std::vector<std::string>{"kept"});
    EXPECT_EQ(waited, 0) << "the search waited for the other process's lock";
}

TEST_F(DBHelperTest, AnOlderTableGetsTheMissingColumns) {
    const std::string dbPath = DBHelper::databasePath();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE NoteTab (title TEXT, rank INTEGER); INSERT INTO NoteTab VALUES ('old', 4)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    ASSERT_TRUE(db->insert(*note("new", 5)));
    auto rows = db->find<Note>({}, "rank");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->title, "old");
    EXPECT_FALSE(rows[0]->body.has_value());  // a column added later is null in old rows
    EXPECT_EQ(rows[1]->body, "b");
}

TEST_F(DBHelperTest, ObjectsOfAnotherClassAreRefused) {
    class Other : public BaseObject {};
    Other other;
    EXPECT_FALSE(db->insert(other));
    EXPECT_FALSE(db->updateObject(other, {}));
}

TEST_F(DBHelperTest, AChangedDataRootGetsItsOwnFile) {
    ASSERT_TRUE(db->insert(*note("first root", 1)));
    kit::test::TempDir other;
    ::setenv("QUVELA_HOME", other.path().c_str(), 1);
    EXPECT_EQ(db->count({}), 0u);
    ASSERT_TRUE(db->insert(*note("second root", 2)));
    EXPECT_TRUE(fs::exists(other.path() / "Library/quveladb/quvela.db"));
    ::setenv("QUVELA_HOME", home_.c_str(), 1);
    auto rows = db->find<Note>({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->title, "first root");
}

// A path that cannot be opened fails every operation cleanly.
class DBHelperBrokenFileTest : public DBHelperTest {
protected:
    void expectCleanFailures() {
        auto n = note("x", 1);
        EXPECT_FALSE(db->insert(*n));
        EXPECT_EQ(n->rowid, 0);
        EXPECT_FALSE(db->update({"rank = ?", {2}}, {}));
        EXPECT_FALSE(db->updateObject(*n, {}));
        EXPECT_FALSE(db->remove({}));
        EXPECT_EQ(db->count({}), 0u);
        EXPECT_EQ(db->findFirst<Note>({}), nullptr);
        EXPECT_TRUE(db->find<Note>({}).empty());
        EXPECT_TRUE(db->query<Note>("SELECT * FROM NoteTab").empty());
        EXPECT_FALSE(db->transaction([] { return true; }));
    }
};

// A file that is not a database would fail at every start: it is moved aside, kept for
// someone to look at, and a fresh database begins.
TEST_F(DBHelperTest, AFileThatIsNotADatabaseIsMovedAsideAndAFreshOneBegins) {
    const fs::path file = home_ / "Library/quveladb/quvela.db";
    // A real database with rows, to damage.
    ASSERT_TRUE(db->insert(*note("lost", 1)));
    ASSERT_TRUE(DBHelper::checkpoint());
    std::string real;
    {
        std::ifstream in(file, std::ios::binary);
        real.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(real.size(), 4096u);
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"overwritten with other data", std::string(8192, 'x')},
        {"its header overwritten", "not a database!!" + real.substr(16)},
        {"its first page overwritten", real.substr(0, 100) + std::string(4096 - 100, '\x7f') + real.substr(4096)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::test::TempDir root;  // a fresh data root: a new connection for this thread
        ::setenv("QUVELA_HOME", root.path().c_str(), 1);
        const fs::path damaged = root.path() / "Library/quveladb/quvela.db";
        fs::create_directories(damaged.parent_path());
        std::ofstream(damaged, std::ios::binary) << c.content;
        std::ofstream(damaged.string() + "-wal", std::ios::binary) << "an old log";

        ASSERT_TRUE(db->insert(*note("fresh", 2)));
        auto rows = db->find<Note>({});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->title, "fresh");
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(damaged.parent_path())) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("quvela.db.corrupt-") && !name.ends_with("-wal")) aside.push_back(e.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::file_size(aside[0]), c.content.size());
        // The old log went with it (or SQLite dropped it as unusable): it is not the new file's.
        std::ifstream log(damaged.string() + "-wal", std::ios::binary);
        std::string logText((std::istreambuf_iterator<char>(log)), {});
        EXPECT_EQ(logText.find("an old log"), std::string::npos);
    }
    ::setenv("QUVELA_HOME", home_.c_str(), 1);
}

// The database holds the user's profile data: nobody else may read it.
TEST_F(DBHelperTest, TheFolderAndEveryFileAreTheUsersAlone) {
    const fs::path folder = home_ / "Library/quveladb";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);  // 0755
    ASSERT_TRUE(db->insert(*note("private", 1)));
    auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(folder), fs::perms::owner_all);
    for (const char* name : {"quvela.db", "quvela.db-wal", "quvela.db-shm"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(folder / name));
        EXPECT_EQ(mode(folder / name), fs::perms::owner_read | fs::perms::owner_write);
    }
    // Files made before the rule get it when next opened.
    kit::test::TempDir older;
    ::setenv("QUVELA_HOME", older.path().c_str(), 1);
    const fs::path olderFolder = older.path() / "Library/quveladb";
    fs::create_directories(olderFolder);
    for (const char* name : {"quvela.db", "quvela.db-wal"}) {
        std::ofstream(olderFolder / name);
        fs::permissions(olderFolder / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                fs::perms::others_read);
    }
    ASSERT_TRUE(db->insert(*note("older", 1)));
    for (const char* name : {"quvela.db", "quvela.db-wal"}) {
        EXPECT_EQ(mode(olderFolder / name), fs::perms::owner_read | fs::perms::owner_write) << name;
    }
    ::setenv("QUVELA_HOME", home_.c_str(), 1);
}

// At a clean exit the log is copied into the database file: the file alone holds every
// change, so a copy of it (a backup, a move to another machine) loses nothing.
TEST_F(DBHelperTest, ACleanExitLeavesEveryChangeInTheMainFile) {
    const fs::path file = home_ / "Library/quveladb/quvela.db";
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(db->insert(*note("kept", i)));
    ASSERT_GT(fs::file_size(file.string() + "-wal"), 0u);
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationWillTerminateNotification);
    EXPECT_EQ(fs::file_size(file.string() + "-wal"), 0u);

    const fs::path copy = home_ / "copy.db";
    fs::copy_file(file, copy);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT count(*) FROM NoteTab", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 20);
    sqlite3_finalize(stmt);
    sqlite3_close(other);
}

// A program that uses the stores without making a context of its own (a tool, a
// benchmark) has the default context, which ends among the static destructors at the
// process's end, after the main thread's thread-local objects are gone. Its end must not
// reach the thread's connection again: closed and freed twice, it corrupted the heap of
// one benchmark run in two. The child runs without the allocator's per-thread cache, so
// that a second free is found every time.
TEST_F(DBHelperTest, ADefaultContextEndingAtTheProcessEndLeavesTheThreadsConnectionAlone) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const std::string were = tunables ? tunables : "";
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    auto useAndExit = [this] {
        TearDown();  // no context in force: the next use makes the default one
        const bool stored = db->insert(*note("at the end", 1)) && db->findObjects(DBClause()).size() == 1;
        std::exit(stored ? 0 : 2);
    };
    EXPECT_EXIT(useAndExit(), ::testing::ExitedWithCode(0), "");
    if (tunables) ::setenv("GLIBC_TUNABLES", were.c_str(), 1);
    else ::unsetenv("GLIBC_TUNABLES");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(DBHelperBrokenFileTest, AFolderInPlaceOfTheFile) {
    fs::create_directories(home_ / "Library/quveladb/quvela.db");
    expectCleanFailures();
}

TEST_F(DBHelperBrokenFileTest, ADataRootThatCannotHoldFolders) {
    fs::remove_all(home_);
    std::ofstream(home_.string()) << "a file";
    expectCleanFailures();
    fs::remove(home_);
}

}  // namespace
