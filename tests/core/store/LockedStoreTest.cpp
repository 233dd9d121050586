// Writes the main thread queued while another holder kept the database file locked:
// none is lost when the application ends under the lock (they are kept in the journal
// beside the file and applied by the next start, once), the rows they insert can be
// named by later writes at once, and a journal that is not one the application wrote is
// set aside without harm.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/store/DBHelper.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/StoreLock.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using kit::test::StoreLock;

class Memo : public BaseObject {
public:
    std::optional<std::string> title;
    int64_t rank = 0;
    int64_t rowid = 0;

    static std::shared_ptr<DBHelper> helper() {
        static const auto h = std::make_shared<DBHelper>(DBTableBuilder<Memo>("MemoTab")
                                                             .text("title", &Memo::title)
                                                             .integer("rank", &Memo::rank)
                                                             .rowid(&Memo::rowid)
                                                             .index({"title"})
                                                             .build());
        return h;
    }
};

Memo memo(const std::string& title, int64_t rank) {
    Memo m;
    m.title = title;
    m.rank = rank;
    return m;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Lets the lock go when the application context begins to end, as another process may
// end its transaction while the application waits at its end.
struct LetGoAtTheEnd {
    StoreLock* lock = nullptr;
    void stop() {
        if (lock) lock->release();
    }
};

class LockedStoreTest : public kit::test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        DBHelper::setQuitWait(0.3);
        setUpContext();
    }
    void TearDown() override {
        lock.reset();
        TestEnv::TearDown();
        DBHelper::setQuitWait(3);
    }
    void setUpContext() override {
        notices.clear();
        token = kit::NotificationCenter::defaultCenter().addObserverForName(
            DBHelperNoticeNotification, nullptr,
            [this](const kit::Notification& n) { notices.push_back(kit::jsonText(n.userInfo(), "message")); });
    }

    fs::path file() const { return home_ / "Library/quveladb/quvela.db"; }
    fs::path journal() const { return file().string() + ".pending"; }
    // The journals set aside.
    std::vector<fs::path> setAside() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(file().parent_path()))
            if (e.path().filename().string().starts_with("quvela.db.pending.damaged-")) out.push_back(e.path());
        return out;
    }
    // "title:rank" of every row, in row order.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const auto& m : db->find<Memo>({}, "rowid")) out.push_back(m->title.value_or("") + ":" + std::to_string(m->rank));
        return out;
    }
    void hold(StoreLock::Kind kind = StoreLock::Kind::Writer) { lock = std::make_unique<StoreLock>(file(), kind); }
    // The writes of the queue made (the lock let go before).
    static void queueDrained() { ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(30)); }

    std::shared_ptr<DBHelper> db = Memo::helper();
    std::unique_ptr<StoreLock> lock;
    std::vector<std::string> notices;
    kit::NotificationCenter::Token token;
};

const std::string kRestored = "上次退出时本地数据库正被其他程序占用，当时未能保存的内容已在本次启动时补存。";
const std::string kWaiting = "本地数据库正被其他程序占用，上次退出时未能保存的内容将在其释放后补存。";
const std::string kDamaged = "上次退出时未能保存的内容已损坏，无法补存。";

// The application ends (a script's quit, SIGTERM, the window closed: its context ends)
// while another process holds the lock, in either way it may hold it. The writes queued
// meanwhile (inserts, updates of a row made before and of a row still queued, a delete,
// an insert-or-update) are kept beside the file and made by the next start, in their
// order, before anything reads the table; the user is told, and the journal goes.
TEST_F(LockedStoreTest, WritesQueuedUnderALockOutliveTheEndAndTheNextStartMakesThemFirst) {
    for (const auto kind : {StoreLock::Kind::Writer, StoreLock::Kind::Exclusive}) {
        SCOPED_TRACE(kind == StoreLock::Kind::Writer ? "a writer" : "an exclusive lock");
        restartContext();
        fs::remove_all(file().parent_path());
        auto before = memo("before", 1);
        if (kind == StoreLock::Kind::Writer) {
            ASSERT_TRUE(db->insert(before));  // made at once
            ASSERT_GT(before.rowid, 0);
        }
        hold(kind);
        auto first = memo("first", 2), second = memo("second", 3), gone = memo("gone", 4);
        ASSERT_TRUE(db->insert(first));  // queued
        EXPECT_LT(first.rowid, 0) << "a provisional row id";
        ASSERT_TRUE(db->insert(second));
        ASSERT_TRUE(db->insert(gone));
        ASSERT_TRUE(db->updateRow(second.rowid, {"rank = ?", {30}}));
        ASSERT_TRUE(db->removeRow(gone.rowid));
        if (kind == StoreLock::Kind::Writer) {
            ASSERT_TRUE(db->updateRow(before.rowid, {"rank = ?", {10}}));
        }
        ASSERT_TRUE(db->insertOrUpdate(memo("first", 20), {"title = ?", {"first"}}));  // the queued row
        ASSERT_TRUE(db->insertOrUpdate(memo("third", 5), {"title = ?", {"third"}}));
        ASSERT_TRUE(db->update({"rank = rank + 1", {}}, {"title = ?", {"third"}}));

        restartContext();  // the end waits for the lock, then keeps the writes
        ASSERT_TRUE(fs::exists(journal()));
        EXPECT_EQ(fs::status(journal()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        lock.reset();  // the other process ends

        const std::vector<std::string> expected =
            kind == StoreLock::Kind::Writer ? std::vector<std::string>{"before:10", "first:20", "second:30", "third:6"}
                                            : std::vector<std::string>{"first:20", "second:30", "third:6"};
        EXPECT_EQ(rows(), expected);
        EXPECT_FALSE(fs::exists(journal()));
        drain();
        EXPECT_EQ(notices, std::vector<std::string>{kRestored});
        EXPECT_TRUE(setAside().empty());
    }
}

// The lock goes while the end waits for it: the writes are made then, and nothing is
// kept for the next start.
TEST_F(LockedStoreTest, ALockThatGoesWhileTheEndWaitsLetsTheWritesThrough) {
    DBHelper::setQuitWait(30);  // far longer than the queue needs once the lock went
    hold();
    auto a = memo("a", 1);
    ASSERT_TRUE(db->insert(a));
    ASSERT_TRUE(db->updateRow(a.rowid, {"rank = ?", {2}}));
    auto letGo = std::make_shared<LetGoAtTheEnd>();
    letGo->lock = lock.get();
    kit::AppContext::current().stopWhenEnding(letGo, &LetGoAtTheEnd::stop);
    restartContext();
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(rows(), std::vector<std::string>{"a:2"});
    drain();
    EXPECT_TRUE(notices.empty());
}

// The next start finds the file still locked: the kept writes head the queue, the new
// ones follow them, and all are made in order once the lock goes; an end before that
// keeps them all again.
TEST_F(LockedStoreTest, AJournalTheNextStartCannotMakeYetHeadsTheQueue) {
    hold();
    auto a = memo("a", 1);
    ASSERT_TRUE(db->insert(a));
    restartContext();
    ASSERT_TRUE(fs::exists(journal()));

    EXPECT_TRUE(rows().empty());  // the file as it is: the kept writes wait
    auto b = memo("b", 2);
    ASSERT_TRUE(db->insert(b));
    EXPECT_LT(b.rowid, 0);
    drain();
    EXPECT_EQ(notices, std::vector<std::string>{kWaiting});
    restartContext();  // still locked: both kept
    ASSERT_TRUE(fs::exists(journal()));

    auto c = memo("c", 3);
    ASSERT_TRUE(db->insert(c));
    ASSERT_TRUE(db->updateRow(c.rowid, {"rank = ?", {33}}));
    lock.reset();
    queueDrained();
    EXPECT_EQ(rows(), (std::vector<std::string>{"a:1", "b:2", "c:33"}));
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_GT(DBHelper::rowidOf(c.rowid), 0);
    EXPECT_EQ(db->findFirst<Memo>({"title = ?", {"c"}})->rowid, DBHelper::rowidOf(c.rowid));
}

// A queued insert's row is named by its provisional row id at once: updates and deletes
// by that id, made before or after the insert, reach the row it became.
TEST_F(LockedStoreTest, LaterWritesReachTheRowOfAQueuedInsert) {
    hold();
    auto kept = memo("kept", 1), dropped = memo("dropped", 2);
    ASSERT_TRUE(db->insert(kept));
    ASSERT_TRUE(db->insert(dropped));
    EXPECT_LT(kept.rowid, 0);
    EXPECT_NE(kept.rowid, dropped.rowid);
    ASSERT_TRUE(db->updateRow(kept.rowid, {"rank = ?", {7}}));
    ASSERT_TRUE(db->removeRow(dropped.rowid));
    EXPECT_EQ(DBHelper::rowidOf(kept.rowid), kept.rowid);  // not made yet
    lock.reset();
    queueDrained();
    EXPECT_EQ(rows(), std::vector<std::string>{"kept:7"});
    const int64_t made = DBHelper::rowidOf(kept.rowid);
    ASSERT_GT(made, 0);
    // Once made, the provisional id still names the row, now at once.
    ASSERT_TRUE(db->updateRow(kept.rowid, {"rank = ?", {8}}));
    EXPECT_EQ(rows(), std::vector<std::string>{"kept:8"});
    EXPECT_EQ(db->findFirst<Memo>({})->rowid, made);
}

// A journal found made already (the process ended after the transaction that made it,
// before its file was removed) is not made twice.
TEST_F(LockedStoreTest, AJournalIsMadeOnceEvenWhenItsFileIsLeft) {
    hold();
    auto a = memo("a", 1);
    ASSERT_TRUE(db->insert(a));
    restartContext();
    const std::string kept = readAll(journal());
    ASSERT_FALSE(kept.empty());
    lock.reset();
    EXPECT_EQ(rows(), std::vector<std::string>{"a:1"});
    std::ofstream(journal(), std::ios::binary) << kept;
    restartContext();
    EXPECT_EQ(rows(), std::vector<std::string>{"a:1"});
    EXPECT_FALSE(fs::exists(journal()));
    drain();
    EXPECT_TRUE(notices.empty());
}

// A journal is a file of the data root: what the application did not write there (a
// statement smuggled into a template, a table of SQLite's own, a key of no insert, a
// truncated text, a link, a pipe, a folder, a file past its budget) is set aside whole,
// nothing of it reaches the file, the start goes on and the user is told.
TEST_F(LockedStoreTest, AJournalTheApplicationDidNotWriteIsSetAsideWithoutHarm) {
    const auto journalWith = [](const std::string& table, const std::string& write) {
        return R"J({"format":1,"id":"x1","tables":{")J" + table +
               R"J(":{"version":1,"columns":[["title","TEXT"],["rank","INTEGER"]],"indexes":[]}},"writes":[)J" + write +
               "]}";
    };
    const std::string insert = R"J({"table":"MemoTab","op":"insert","row":["smuggled",1]})J";
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
    };
    const auto text = [](std::string content) {
        return [content](const fs::path& p) { std::ofstream(p, std::ios::binary) << content; };
    };
    const std::vector<Case> cases = {
        {"garbage", text("\x01\x02 not a journal")},
        {"truncated", text(journalWith("MemoTab", insert).substr(0, 80))},
        {"a statement in a template",
         text(journalWith("MemoTab", insert + R"J(,{"table":"MemoTab","op":"delete","where":"1=1; DROP TABLE MemoTab","whereValues":[]})J"))},
        {"a text literal in a template",
         text(journalWith("MemoTab", insert + R"J(,{"table":"MemoTab","op":"update","set":"title = 'x'","setValues":[],"where":"","whereValues":[]})J"))},
        {"a sub-query",
         text(journalWith("MemoTab", insert + R"J(,{"table":"MemoTab","op":"delete","where":"rank in (select 1)","whereValues":[]})J"))},
        {"SQLite's own table", text(journalWith("sqlite_master", R"J({"table":"sqlite_master","op":"insert","row":["a",1]})J"))},
        {"a quoted table name", text(journalWith("Memo\\\"Tab", R"J({"table":"Memo\"Tab","op":"insert","row":["a",1]})J"))},
        {"a row of the wrong size", text(journalWith("MemoTab", R"J({"table":"MemoTab","op":"insert","row":["a"]})J"))},
        {"values that do not match", text(journalWith("MemoTab", insert + R"J(,{"table":"MemoTab","op":"update","set":"rank = ?","setValues":[],"where":"","whereValues":[]})J"))},
        {"a key of no insert",
         text(journalWith("MemoTab", insert + R"J(,{"table":"MemoTab","op":"delete","where":"rowid = ?","whereValues":[-9],"rowidAt":0})J"))},
        {"deep nesting", text(std::string(100000, '[') + std::string(100000, ']'))},
        {"a link", [](const fs::path& p) { fs::create_symlink("/etc/passwd", p); }},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"past its budget", [](const fs::path& p) {
             std::ofstream(p) << "{";
             fs::resize_file(p, (64u << 20) + 1);
         }},
    };
    auto first = memo("there", 1);
    ASSERT_TRUE(db->insert(first));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartContext();
        for (const auto& aside : setAside()) fs::remove_all(aside);
        c.make(journal());
        EXPECT_EQ(rows(), std::vector<std::string>{"there:1"});
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal())));
        EXPECT_EQ(setAside().size(), 1u);
        drain();
        EXPECT_EQ(notices, std::vector<std::string>{kDamaged});
        EXPECT_TRUE(fs::exists("/etc/passwd"));
        // The application goes on with the file.
        auto more = memo("more", 2);
        EXPECT_TRUE(db->insert(more));
        EXPECT_TRUE(db->removeRow(more.rowid));
    }
}

}  // namespace
