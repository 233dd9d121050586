// Writes the main thread queued while another holder kept the database file locked:
// none is lost when the application ends under the lock (they are kept in the journal
// beside the file, as data, and applied by the next start off the main thread, once
// whatever kill comes between), the rows they insert can be named by later writes at
// once, and a journal that is not one the application wrote is set aside once, without
// harm and without holding the start.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/store/DBHelper.h"
#include "core/store/DBMessage.h"
#include "core/store/Journal.h"
#include "core/store/QvDBMessageService.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/Await.h"
#include "tests/support/ChildCase.h"
#include "tests/support/SqliteOpenings.h"
#include "tests/support/StoreLock.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using kit::test::StoreLock;

class Memo : public BaseObject {
public:
    std::optional<std::string> title;
    int64_t rank = 0;
    double weight = 0.5;
    int64_t rowid = 0;

    static std::shared_ptr<DBHelper> helper() {
        static const auto h = std::make_shared<DBHelper>(DBTableBuilder<Memo>("MemoTab")
                                                             .text("title", &Memo::title)
                                                             .integer("rank", &Memo::rank)
                                                             .real("weight", &Memo::weight)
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

// The environment of the child case: the data root, and the step of taking up a journal
// at which it is killed.
constexpr const char* kChildHome = "QV_JOURNAL_CHILD_HOME";
constexpr const char* kChildStep = "QV_JOURNAL_CHILD_STEP";

class LockedStoreTest : public kit::test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        setUpContext();
    }
    void TearDown() override {
        lock.reset();
        TestEnv::TearDown();
    }
    void setUpContext() override {
        DBHelper::setQuitWait(0.3);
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
            if (e.path().filename().string().starts_with("quvela.db.pending.corrupt-")) out.push_back(e.path());
        return out;
    }
    // "title:rank" of every row, in row order.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const auto& m : db->find<Memo>({}, "rowid")) out.push_back(m->title.value_or("") + ":" + std::to_string(m->rank));
        return out;
    }
    void hold(StoreLock::Kind kind = StoreLock::Kind::Writer) { lock = std::make_unique<StoreLock>(file(), kind); }
    // The writes of the queue made (the lock let go before). Some cases make a journal of
    // 20,000 rows, which the sanitizers on a busy machine stretch to tens of seconds.
    static void queueDrained() { ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(120)); }
    // The first use of the store in this start, then the journal it took up made.
    void journalTakenUp() {
        rows();
        queueDrained();
        drain();
    }

    // A message the user sends, and how many rows hold it.
    static void send(const std::string& text) {
        auto m = std::make_shared<DBMessage>();
        m->userId = "me";
        m->targetUserId = "partner";
        m->content = text;
        m->sendOrReceive = "s";
        m->sendState = 1;
        QvDBMessageService::sharedInstance()->saveMessage(m);
    }
    static uint64_t stored(const std::string& text) {
        return DBMessage::getUsingLKDBHelper()->count({"content = ?", {text}});
    }
    // A start in another process on this data root, killed at `step` of taking up the
    // journal.
    void startKilledAt(const std::string& step) {
        const pid_t child = kit::test::startChildCase("LockedStoreTest.DISABLED_ChildStartsAndIsKilled",
                                                      {std::string(kChildHome) + "=" + home_.string(),
                                                       std::string(kChildStep) + "=" + step});
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed at " << step;
    }

    std::shared_ptr<DBHelper> db = Memo::helper();
    std::unique_ptr<StoreLock> lock;
    std::vector<std::string> notices;
    kit::NotificationCenter::Token token;
};

const std::string kRestored = "上次退出时本地数据库正被其他程序占用，当时未能保存的内容已在本次启动时补存。";
const std::string kRestoredNoRoom = "上次退出时存储空间不足，当时未能保存的内容已在本次启动时补存。";
const std::string kRestoredUnknown = "上次退出时未能保存的内容已在本次启动时补存。";
const std::string kNoRoomToOpen = "存储空间不足，本地数据库无法打开，腾出空间前新的内容无法保存。";
const std::string kNoRoomToOpenKept =
    "存储空间不足，本地数据库无法打开，腾出空间前新的内容无法保存；上次退出时未能保存的内容将在腾出空间后补存。";
const std::string kRefusedNoRoom = "存储空间不足，待保存的内容已达上限，部分改动未能保存。";
const std::string kRoomBlocked =
    "本地数据库无法写入时，丢失的内容将无法在下次启动时告知：用于记录的文件位置已被不属于本应用的文件或文件夹占用，请将其移走：";
const std::string kNoRoom = "存储空间不足，上次退出时未能保存的内容将在腾出空间后补存。";
const std::string kWaiting = "本地数据库正被其他程序占用，上次退出时未能保存的内容将在其释放后补存。";
const std::string kDamaged = "上次退出时未能保存的内容已损坏，无法补存。";
const std::string kLost = "上次退出时本地数据库无法写入，以下内容未能保存，已经丢失：";
const std::string kLosing = "本地数据库无法写入，以下内容未能保存，已经丢失：";
const std::string kRefused = "本地数据库正被其他程序占用，待保存的内容已达上限，部分改动未能保存。";
// The batches a journal holds at most.
constexpr int kJournalBatches = 64;

// The application ends (a script's quit, SIGTERM, the window closed: its context ends)
// while another process holds the lock, in either way it may hold it. The writes queued
// meanwhile (inserts, updates of a row made before and of a row still queued, one that
// reads the row it changes, a delete, an insert-or-update) are kept beside the file and
// made by the next start, in their order, before the writes of that start; the user is
// told, and the journal goes.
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
            ASSERT_TRUE(db->update({"rank = rank * 2", {}}, {"title = ?", {"before"}}));
        }
        ASSERT_TRUE(db->insertOrUpdate(memo("first", 20), {"title = ?", {"first"}}));  // the queued row
        ASSERT_TRUE(db->insertOrUpdate(memo("third", 5), {"title = ?", {"third"}}));
        ASSERT_TRUE(db->update({"rank = rank + 1", {}}, {"title = ?", {"third"}}));

        restartContext();  // the end waits for the lock, then keeps the writes
        ASSERT_TRUE(fs::exists(journal()));
        EXPECT_EQ(fs::status(journal()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        lock.reset();  // the other process ends

        auto later = memo("later", 7);
        ASSERT_TRUE(db->insert(later));  // this start's first write: after the kept ones
        queueDrained();
        const std::vector<std::string> expected =
            kind == StoreLock::Kind::Writer
                ? std::vector<std::string>{"before:20", "first:20", "second:30", "third:6", "later:7"}
                : std::vector<std::string>{"first:20", "second:30", "third:6", "later:7"};
        EXPECT_EQ(rows(), expected);
        EXPECT_FALSE(fs::exists(journal()));
        drain();
        EXPECT_EQ(notices, std::vector<std::string>{kRestored});
        EXPECT_TRUE(setAside().empty());
    }
}

// A thread other than the main one that uses the store first in a start waits for the
// kept writes to be made, and finds them.
TEST_F(LockedStoreTest, AnotherThreadsFirstUseFindsTheKeptWritesMade) {
    hold();
    auto a = memo("a", 1);
    ASSERT_TRUE(db->insert(a));
    restartContext();
    lock.reset();
    auto seen = std::make_shared<std::vector<std::string>>();
    kit::dispatch::global().async([this, seen] { *seen = rows(); });
    queueDrained();
    EXPECT_EQ(*seen, std::vector<std::string>{"a:1"});
}

// The journal is made off the main thread: while it is being made the main thread goes on
// (after the short wait it gives a lock), reads the file as it was and queues its writes
// behind the journal's.
TEST_F(LockedStoreTest, TheMainThreadGoesOnWhileAJournalIsMade) {
    hold();
    auto a = memo("a", 1);
    ASSERT_TRUE(db->insert(a));
    restartContext();
    lock.reset();
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    DBHelper::onJournalStepForTesting([gate](std::string_view step) {
        if (step != "read") return;
        std::unique_lock held(gate->mutex);
        gate->opened.wait(held, [&] { return gate->open; });
    });
    EXPECT_TRUE(rows().empty());
    auto b = memo("b", 2);
    ASSERT_TRUE(db->insert(b));
    EXPECT_LT(b.rowid, 0) << "queued behind the journal";
    EXPECT_TRUE(rows().empty());
    {
        std::lock_guard held(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    queueDrained();
    EXPECT_EQ(rows(), (std::vector<std::string>{"a:1", "b:2"}));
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
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !notices.empty(); }));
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

// What one run may queue fits the journal: the queue refuses a write past the journal's
// budget (and tells the user, once for the writes refused together), and keeps every
// write it took for the next start, which makes them all.
TEST_F(LockedStoreTest, WhatARunQueuesFitsItsJournal) {
    hold();
    size_t queued = 0;
    for (int i = 0; i < 30000; ++i) {
        auto m = memo("m", i);
        if (!db->insert(m)) break;
        ++queued;
    }
    EXPECT_GT(queued, 0u);
    EXPECT_LT(queued, 30000u) << "a write past the budget is refused";
    auto more = memo("more", 1);
    EXPECT_FALSE(db->insert(more));
    drain();
    EXPECT_EQ(notices, std::vector<std::string>{kRefused});
    restartContext();
    lock.reset();
    journalTakenUp();
    EXPECT_EQ(db->count({}), queued);
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(notices, std::vector<std::string>{kRestored});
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
    journalTakenUp();
    EXPECT_EQ(rows(), std::vector<std::string>{"a:1"});
    std::ofstream(journal(), std::ios::binary) << kept;
    restartContext();
    journalTakenUp();
    EXPECT_EQ(rows(), std::vector<std::string>{"a:1"});
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_TRUE(notices.empty());
}

// The start that made a journal ended before removing its file; the next one found the
// file locked and kept those writes again with its own; the one after that makes each
// write once, and the later writes still reach the rows of the earlier ones.
TEST_F(LockedStoreTest, AJournalLeftBehindAndKeptAgainByALockedStartIsMadeOnce) {
    hold();
    auto a = memo("a", 1);
    ASSERT_TRUE(db->insert(a));
    restartContext();
    const std::string kept = readAll(journal());
    lock.reset();
    journalTakenUp();
    ASSERT_EQ(rows(), std::vector<std::string>{"a:1"});
    std::ofstream(journal(), std::ios::binary) << kept;  // as if the start ended here

    restartContext();
    hold();
    auto b = memo("b", 2);
    ASSERT_TRUE(db->insert(b));  // behind the journal, which waits for the lock
    ASSERT_TRUE(db->update({"rank = ?", {10}}, {"title = ?", {"a"}}));  // the row the journal makes
    restartContext();
    lock.reset();
    journalTakenUp();
    EXPECT_EQ(rows(), (std::vector<std::string>{"a:10", "b:2"}));
    EXPECT_FALSE(fs::exists(journal()));
}

// The number of batches bounds the journal's file, not what the user queues: runs that
// each end under the lock, more of them than a journal holds batches, keep every write
// (the batches not applied yet become one when the journal is full), and the start that
// finds the file free makes each once, the later writes reaching the rows of the earlier.
TEST_F(LockedStoreTest, MoreRunsUnderALockThanAJournalHoldsBatchesKeepEveryWrite) {
    DBHelper::setQuitWait(0);
    hold();
    std::vector<std::string> expected;
    for (int run = 0; run < kJournalBatches + 2; ++run) {
        restartContext();
        DBHelper::setQuitWait(0);
        auto m = memo("run" + std::to_string(run), run);
        ASSERT_TRUE(db->insert(m));
        ASSERT_TRUE(db->updateRow(m.rowid, {"rank = rank + ?", {1000}}));
        // A row an earlier run queued, by a condition.
        if (run > 0) {
            ASSERT_TRUE(db->update({"weight = ?", {1.5}}, {"title = ?", {"run" + std::to_string(run - 1)}}));
        }
        expected.push_back("run" + std::to_string(run) + ":" + std::to_string(run + 1000));
    }
    restartContext();
    ASSERT_TRUE(fs::exists(journal()));
    lock.reset();
    journalTakenUp();
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(db->count({"weight = ?", {1.5}}), expected.size() - 1);
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(notices, std::vector<std::string>{kRestored});
    EXPECT_TRUE(setAside().empty());
}

// A start made a journal and was killed before removing it; then runs that ended under
// the lock filled the journal to its number of batches, their writes naming the rows of
// the batch made. The run that finds it full leaves out the batch the file marks made
// (the later writes reach its rows by row id) and keeps the others: each write is made
// once.
TEST_F(LockedStoreTest, AJournalLeftBehindAndFilledByLockedRunsIsMadeOnce) {
    hold();
    send("第一条");
    restartContext();
    lock.reset();
    startKilledAt("committed");  // made, and the journal left
    // The runs after it, as they keep their writes: a message each, and the row of the
    // batch made marked read by the number the journal gives it.
    auto kept = kit::parseJson(readAll(journal()));
    ASSERT_TRUE(kept && (*kept)["batches"].size() == 1u);
    const int64_t first = (*kept)["batches"][0]["writes"][0]["key"].get<int64_t>();
    for (int run = 1; run < kJournalBatches; ++run) {
        const int64_t key = first - run;
        (*kept)["batches"].push_back(
            {{"id", "later" + std::to_string(run)},
             {"writes",
              {{{"table", "DBMessageTab"}, {"op", "insert"}, {"key", key}, {"row", {{"content", "后来的" + std::to_string(run)}}}},
               {{"table", "DBMessageTab"}, {"op", "update"}, {"rows", {first}}, {"set", {{"isRead", run}}}}}}});
    }
    std::ofstream(journal(), std::ios::binary) << kept->dump();
    hold();
    restartContext();
    DBHelper::setQuitWait(0);
    send("最后的");
    // The row of the batch made, by a condition: in the file, and to come again.
    ASSERT_TRUE(DBMessage::getUsingLKDBHelper()->update({"reason = ?", {"看过"}}, {"content = ?", {"第一条"}}));
    restartContext();
    lock.reset();
    stored("");
    queueDrained();
    EXPECT_EQ(stored("第一条"), 1u);
    for (int run = 1; run < kJournalBatches; ++run) {
        EXPECT_EQ(stored("后来的" + std::to_string(run)), 1u) << run;
    }
    EXPECT_EQ(stored("最后的"), 1u);
    EXPECT_EQ(DBMessage::getUsingLKDBHelper()->count({"content = ? and isRead = ? and reason = ?",
                                                       {"第一条", kJournalBatches - 1, "看过"}}),
              1u);
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_TRUE(setAside().empty());
}

// Writes that truly cannot be kept are lost, but never in silence: the journal that keeps
// the others names them, and the next start tells the user which, once. A journal at its
// number of batches while a lock keeps even readers out until the end (which batches
// were made cannot be known, so no room is made), and writes past the journal's size.
TEST_F(LockedStoreTest, WritesThatCannotBeKeptAreNamedToTheUser) {
    std::string batches;
    for (int i = 1; i <= kJournalBatches; ++i) {
        batches += std::string(i > 1 ? "," : "") + R"J({"id":"b)J" + std::to_string(i) +
                   R"J(","writes":[{"table":"MemoTab","op":"insert","key":-)J" + std::to_string(i) +
                   R"J(,"row":{"title":"kept","rank":)J" + std::to_string(i) + "}}]}";
    }
    fs::create_directories(file().parent_path());
    std::ofstream(journal(), std::ios::binary) << R"J({"format":2,"batches":[)J" + batches + "]}";
    hold(StoreLock::Kind::Exclusive);
    send("锁住时发出的消息");
    auto m = memo("lost", 1);
    ASSERT_TRUE(db->insert(m));
    restartContext();
    lock.reset();
    stored("");
    queueDrained();
    drain();
    EXPECT_EQ(db->count({"title = ?", {"kept"}}), static_cast<uint64_t>(kJournalBatches));
    EXPECT_EQ(db->count({"title = ?", {"lost"}}), 0u);
    EXPECT_EQ(stored("锁住时发出的消息"), 0u);
    EXPECT_EQ(notices, (std::vector<std::string>{kLost + "\n消息：锁住时发出的消息\n……以及其他未能保存的改动", kRestored}));
    EXPECT_FALSE(fs::exists(journal()));
    // Told once.
    restartContext();
    stored("");
    queueDrained();
    drain();
    EXPECT_TRUE(notices.empty());

    // A message whose text the journal would write past its size (each control character
    // six bytes there): the last writes of the run go, the others are kept.
    hold();
    send("保住的");
    send("太长的" + std::string(1536 << 10, '\x01'));
    restartContext();
    lock.reset();
    stored("");
    queueDrained();
    drain();
    EXPECT_EQ(stored("保住的"), 1u);
    EXPECT_EQ(DBMessage::getUsingLKDBHelper()->count({"content like ?", {"太长的%"}}), 0u);
    EXPECT_EQ(notices, (std::vector<std::string>{kLost + "\n消息：太长的", kRestored}));
}

// A journal that cannot be written at all (the disk full to its last bytes, stood in for
// by the journal's writer) while another process keeps even readers out until the end:
// the run's writes are lost, but not in silence. The run ends noting the loss (a real run
// ends with a non-zero status, the log naming what went), and the notice goes into the
// room the start allocated beforehand, so the next start tells the user what was lost,
// once.
TEST_F(LockedStoreTest, WritesLostToAJournalThatCannotBeWrittenAreToldAtTheEndAndAtTheNextStart) {
    struct FullDisk {
        FullDisk() { store::Journal::failWritesForTesting(true); }
        ~FullDisk() { store::Journal::failWritesForTesting(false); }
    };
    hold(StoreLock::Kind::Exclusive);
    {
        FullDisk full;
        send("满盘时发出的消息");
        restartContext();
    }
    EXPECT_TRUE(lastRunLost());
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(fs::file_size(file().string() + ".lost"), store::Journal::kNoticeBytes);
    lock.reset();
    stored("");
    queueDrained();
    drain();
    EXPECT_EQ(stored("满盘时发出的消息"), 0u);
    EXPECT_EQ(notices, std::vector<std::string>{kLost + "\n消息：满盘时发出的消息"});
    // Told once; the room stays for the next loss.
    restartContext();
    EXPECT_FALSE(lastRunLost());
    stored("");
    queueDrained();
    drain();
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(fs::file_size(file().string() + ".lost"), store::Journal::kNoticeBytes);
}

// The disk holding the store has no room while one lives: every connection opened
// meanwhile is held to the pages its file has, as a full disk holds it.
class NoRoom {
public:
    NoRoom() {
        static const bool registered = sqlite3_auto_extension(reinterpret_cast<void (*)()>(&limit)) == SQLITE_OK;
        EXPECT_TRUE(registered);
        on() = true;
    }
    ~NoRoom() { on() = false; }

private:
    static std::atomic<bool>& on() {
        static std::atomic<bool> value{false};
        return value;
    }
    static int limit(sqlite3* db, char**, const sqlite3_api_routines*) {
        if (on()) sqlite3_exec(db, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
        return SQLITE_OK;
    }
};

// The next start finds no room on the disk for the writes the last run kept under a lock.
// Nothing is wrong with them: the journal stays as it is (not set aside as damaged), the
// user is told it waits for room, and a start with room makes them, once.
TEST_F(LockedStoreTest, AJournalTheDiskHasNoRoomForWaitsForRoom) {
    rows();  // the table is made
    hold();
    auto a = memo("a", 1);
    ASSERT_TRUE(db->insert(a));
    restartContext();
    ASSERT_TRUE(fs::exists(journal()));
    lock.reset();
    {
        NoRoom full;
        restartContext();
        EXPECT_TRUE(rows().empty());  // the first use takes the journal up
        // The queue's worker tried it (on a connection of its own, opened meanwhile).
        ASSERT_TRUE(kit::test::runMainUntil([&] { return !notices.empty(); }));
    }
    EXPECT_EQ(notices, std::vector<std::string>{kNoRoom});
    EXPECT_TRUE(fs::exists(journal()));
    EXPECT_TRUE(setAside().empty());
    restartContext();  // room again
    journalTakenUp();
    EXPECT_EQ(rows(), std::vector<std::string>{"a:1"});
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_TRUE(setAside().empty());
    // The last run kept them for want of room, not for a lock.
    EXPECT_EQ(notices, std::vector<std::string>{kRestoredNoRoom});
}

// What the user reads of the writes a run kept names the cause that run saw and no
// other: the file locked by another process, the disk without room (the writes the run
// queued behind those that waited for room, and those it refused past the budget, are
// told so too), or, for a journal that does not say, no cause at all.
TEST_F(LockedStoreTest, TheTextsOfKeptWritesNameTheCauseTheRunSaw) {
    rows();  // the table is made
    hold();
    auto a = memo("a", 1);
    ASSERT_TRUE(db->insert(a));
    restartContext();  // kept for the lock
    lock.reset();
    size_t queued = 0;
    {
        NoRoom full;
        restartContext();
        EXPECT_TRUE(rows().empty());
        ASSERT_TRUE(kit::test::runMainUntil([&] { return !notices.empty(); }));
        EXPECT_EQ(notices, std::vector<std::string>{kNoRoom});
        notices.clear();
        // This run's writes wait behind the journal, past the budget refused.
        for (int i = 0; i < 30000; ++i) {
            auto m = memo("m", i);
            if (!db->insert(m)) break;
            ++queued;
        }
        EXPECT_LT(queued, 30000u);
        drain();
        EXPECT_EQ(notices, std::vector<std::string>{kRefusedNoRoom});
        restartContext();  // kept again, for want of room
    }
    journalTakenUp();
    EXPECT_EQ(db->count({}), queued + 1);
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(notices, std::vector<std::string>{kRestoredNoRoom});

    // What each journal says of its cause.
    struct Case {
        const char* cause;  // nullptr: none said
        std::string told;
    };
    for (const Case& c : {Case{"lock", kRestored}, Case{"room", kRestoredNoRoom}, Case{nullptr, kRestoredUnknown}}) {
        SCOPED_TRACE(c.cause ? c.cause : "none");
        restartContext();
        std::ofstream(journal(), std::ios::binary)
            << R"J({"format":2,"batches":[{"id":"b)J" << (c.cause ? c.cause : "none")
            << R"J(","writes":[{"table":"MemoTab","op":"insert","key":-1,"row":{"title":"c","rank":1}}]}])J"
            << (c.cause ? std::string(R"J(,"cause":")J") + c.cause + "\"" : std::string()) << "}";
        journalTakenUp();
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_TRUE(setAside().empty());
        EXPECT_EQ(notices, std::vector<std::string>{c.told});
    }
}

// The disk has no room to open the store (SQLite cannot make its log: stood in for by
// an opening of the log that fails with ENOSPC). The user is told in the window, once in
// the run, and of the writes kept from the last run when there are some: they stay where
// they are, and a start with room makes them.
TEST_F(LockedStoreTest, AStoreTheDiskHasNoRoomToOpenIsTold) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "writes kept from the last run" : "nothing kept");
        restartContext();
        fs::remove_all(file().parent_path());
        rows();  // the table is made
        if (kept) {
            hold();
            auto a = memo("a", 1);
            ASSERT_TRUE(db->insert(a));
            restartContext();
            lock.reset();
            ASSERT_TRUE(fs::exists(journal()));
        }
        restartContext();
        {
            kit::test::SqliteOpenings full([](const std::string& name, bool opened) {
                if (opened || !name.ends_with("quvela.db-wal")) return 0;
                errno = ENOSPC;
                return SQLITE_CANTOPEN;
            });
            EXPECT_TRUE(rows().empty());
            auto b = memo("b", 2);
            EXPECT_FALSE(db->insert(b));
            kit::dispatch::global().async([this] { rows(); });
            queueDrained();
            drain();
            EXPECT_EQ(notices, std::vector<std::string>{kept ? kNoRoomToOpenKept : kNoRoomToOpen});
            EXPECT_EQ(fs::exists(journal()), kept);
        }
        restartContext();  // room again
        journalTakenUp();
        EXPECT_EQ(rows(), kept ? std::vector<std::string>{"a:1"} : std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_EQ(notices, kept ? std::vector<std::string>{kRestored} : std::vector<std::string>{});
    }
}

// The room for the notice of a loss is the application's alone. A start that finds
// another file under its name (a hard link to a file of the user's, as backup and dedup
// tools make, or to the store itself) neither reads nor writes it: that file keeps what
// it holds, no loss that did not happen is told, and a fresh room takes the name. A link
// made there later is not written through at the end either, when the notice has to go
// there.
TEST_F(LockedStoreTest, TheRoomForTheNoticeIsNeverWrittenOverAFileItShares) {
    const fs::path room = file().string() + ".lost";
    const fs::path notes = home_ / "notes.txt";
    for (const bool toStore : {false, true}) {
        SCOPED_TRACE(toStore ? "a hard link to the store" : "a hard link to a file of the user's");
        restartContext();
        fs::remove_all(file().parent_path());
        auto a = memo("a", 1);
        ASSERT_TRUE(db->insert(a));
        restartContext();
        std::ofstream(notes, std::ios::binary) << "my notes";
        fs::remove(room);
        fs::create_hard_link(toStore ? file() : notes, room);
        journalTakenUp();
        EXPECT_EQ(readAll(notes), "my notes");
        EXPECT_EQ(rows(), std::vector<std::string>{"a:1"});
        EXPECT_TRUE(notices.empty());
        EXPECT_TRUE(setAside().empty());
        EXPECT_EQ(fs::hard_link_count(room), 1u);
        EXPECT_EQ(fs::hard_link_count(toStore ? file() : notes), 1u);
        EXPECT_EQ(fs::file_size(room), store::Journal::kNoticeBytes);
    }

    // Linked after the start (its first use of the store made the room); the end cannot
    // write the journal and has a notice to keep.
    restartContext();
    hold(StoreLock::Kind::Exclusive);
    send("满盘时发出的消息");
    fs::remove(room);
    fs::create_hard_link(notes, room);
    store::Journal::failWritesForTesting(true);
    restartContext();
    store::Journal::failWritesForTesting(false);
    EXPECT_TRUE(lastRunLost());
    EXPECT_EQ(readAll(notes), "my notes");
    lock.reset();
    journalTakenUp();
    EXPECT_EQ(readAll(notes), "my notes");
    EXPECT_TRUE(notices.empty());
}

// Something that is not a room of the application's stands where the room for the notice
// of a loss goes (a link, a file that holds no notice, a folder, a pipe): it stays as it
// is, and each start tells the user that a loss could not be told then, naming the place.
TEST_F(LockedStoreTest, ARoomForTheNoticeThatCannotBeKeptIsToldAtTheStart) {
    const fs::path room = file().string() + ".lost";
    const fs::path notes = home_ / "notes.txt";
    struct Case {
        std::string name;
        std::function<void()> make;
        std::function<bool()> stays;
    };
    const std::vector<Case> cases = {
        {"a link to a file of the user's", [&] { fs::create_symlink(notes, room); },
         [&] { return fs::is_symlink(room) && fs::read_symlink(room) == notes; }},
        {"a link to nothing", [&] { fs::create_symlink(home_ / "nothing", room); },
         [&] { return fs::is_symlink(room) && !fs::exists(home_ / "nothing"); }},
        {"a file of the user's put there under that name alone",
         [&] { std::ofstream(room, std::ios::binary) << "my own words"; },
         [&] { return readAll(room) == "my own words"; }},
        {"a folder", [&] { fs::create_directory(room); }, [&] { return fs::is_directory(fs::symlink_status(room)); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(room.c_str(), 0600), 0); },
         [&] { return fs::is_fifo(fs::symlink_status(room)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartContext();
        fs::remove_all(file().parent_path());
        std::ofstream(notes, std::ios::binary) << "my notes";
        fs::create_directories(file().parent_path());
        c.make();
        for (int start = 0; start < 2; ++start) {
            restartContext();
            journalTakenUp();
            EXPECT_EQ(notices, std::vector<std::string>{kRoomBlocked + "\n" + room.string()});
            EXPECT_TRUE(c.stays());
            EXPECT_EQ(readAll(notes), "my notes");
        }
        fs::remove_all(room);
    }
}

// A run that ends in a window learns, while the window still shows, which of its queued
// writes the end cannot keep (the lock stays past the wait at the end, the journal cannot
// be written), and the user is told at once; writes the end can keep are not told lost.
// Nothing is written before the end, which keeps (or loses) them as ever.
TEST_F(LockedStoreTest, WritesTheEndCannotKeepAreToldBeforeTheWindowGoes) {
    struct Case {
        bool diskFull;
        std::vector<std::string> told;
    };
    const std::string text = "关窗时发出的消息";
    for (const Case& c : {Case{true, {kLosing + "\n消息：" + text}}, Case{false, {}}}) {
        SCOPED_TRACE(c.diskFull ? "disk full" : "journal writable");
        hold(StoreLock::Kind::Exclusive);
        store::Journal::failWritesForTesting(c.diskFull);
        send(text);
        kit::AppContext::current().runEnding();
        drain();
        EXPECT_EQ(notices, c.told);
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_FALSE(kit::AppContext::current().lostSomething());
        restartContext();
        store::Journal::failWritesForTesting(false);
        EXPECT_EQ(lastRunLost(), c.diskFull);
        EXPECT_EQ(fs::exists(journal()), !c.diskFull);
        lock.reset();
        stored("");
        queueDrained();
        drain();
        EXPECT_EQ(stored(text), c.diskFull ? 0u : 1u);
        DBMessage::getUsingLKDBHelper()->remove({"content = ?", {text}});
        restartContext();
    }
}

// A damaged journal or database is set aside at every start that finds one, but only the
// newest few set aside are kept: older ones of the application's own names go (a
// database's with its log, a link as a link), while what a link leads to and files of
// other names stay. What a start sets aside is ranked by the order in which it was set
// aside, not by the clock: names an earlier build gave by the time rank older, also when
// they are a day ahead of the clock (one that ran ahead and was set right), and the file
// the start sets aside keeps its bytes.
TEST_F(LockedStoreTest, OnlyTheNewestFilesSetAsideAreKept) {
    struct Case {
        const char* file;
        const char* damaged;
        int64_t ahead;  // of the clock, the times of the names set aside before
    };
    for (const Case& c : {Case{"quvela.db.pending", "not a journal", 0}, Case{"quvela.db", "not a database at all", 0},
                          Case{"quvela.db.pending", "not a journal", 24 * 3600},
                          Case{"quvela.db", "not a database at all", 24 * 3600}}) {
        SCOPED_TRACE(std::string(c.file) + (c.ahead ? ", set aside a day ahead of the clock" : ""));
        const fs::path folder = file().parent_path();
        const fs::path damagedFile = folder / c.file;
        const int64_t now = kit::Clock::nowSeconds() + c.ahead;
        const auto name = [&](int64_t ago, const std::string& more = "") {
            return ".corrupt-" + std::to_string(now - ago) + more;
        };
        const auto aside = [&](int64_t ago, const std::string& more = "") { return folder / (c.file + name(ago, more)); };
        fs::create_directories(folder);
        for (int64_t ago : {100, 200, 300, 400}) {
            std::ofstream(aside(ago)) << "old";
            std::ofstream(aside(ago, "-wal")) << "old log";
        }
        std::ofstream(aside(500, "-2")) << "old";
        const fs::path outside = home_ / "mine.txt";
        std::ofstream(outside) << "the user's";
        fs::create_symlink(outside, aside(600));
        std::ofstream(folder / (std::string(c.file) + ".corrupt-old")) << "another name";
        // A new start finds it damaged (the last one's connections closed first).
        restartContext();
        for (const char* log : {"-wal", "-shm"}) fs::remove(damagedFile.string() + log);
        const std::string damaged = c.damaged + std::string(4096, 'x');
        std::ofstream(damagedFile, std::ios::binary) << damaged;
        journalTakenUp();
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string entry = e.path().filename().string();
            if (entry.starts_with(std::string(c.file) + ".corrupt-")) left.push_back(entry.substr(std::strlen(c.file)));
        }
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected = {".corrupt-n1", name(100), name(100, "-wal"), name(200),
                                             name(200, "-wal"), ".corrupt-old"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
        EXPECT_TRUE(readAll(folder / (std::string(c.file) + ".corrupt-n1")) == damaged) << "the damaged file is kept";
        EXPECT_FALSE(fs::exists(fs::symlink_status(aside(600)))) << "the oldest, a link, goes as a link";
        EXPECT_EQ(readAll(outside), "the user's");
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().starts_with(std::string(c.file) + ".corrupt-")) fs::remove(e.path());
        fs::remove(outside);
    }
}

// Runs only inside the child process that the test below starts: a start on the parent's
// data root, killed at a step of taking up the journal it finds there.
TEST_F(LockedStoreTest, DISABLED_ChildStartsAndIsKilled) {
    const char* home = std::getenv(kChildHome);
    const char* step = std::getenv(kChildStep);
    if (!home || !step) GTEST_SKIP() << "started by LockedStoreTest.AKillAtAnyStepOfTakingUpAJournalLosesNoMessageAndDoublesNone";
    ::setenv("QUVELA_HOME", home, 1);
    restartContext();  // on the parent's data root
    const std::string at = step;
    DBHelper::onJournalStepForTesting([at](std::string_view now) {
        if (now == at) ::kill(::getpid(), SIGKILL);
    });
    stored("");  // the first use of the store takes up the journal
    kit::dispatch::waitUntilWorkersIdle(30);
    ADD_FAILURE() << "the child was not killed at " << at;
}

// The messages sent while another process held the database's lock are kept for the next
// start. Whatever step of taking them up a kill cuts off, then a start that finds the file
// locked again (and sends a message of its own), a second kill at the same step and a
// start left alone: each message is stored once, none lost.
TEST_F(LockedStoreTest, AKillAtAnyStepOfTakingUpAJournalLosesNoMessageAndDoublesNone) {
    for (const std::string step : {"read", "applied", "committed", "removed"}) {
        SCOPED_TRACE("killed when the journal was " + step);
        restartContext();
        fs::remove_all(file().parent_path());
        hold();
        send("第一条");
        restartContext();  // ends under the lock: kept
        lock.reset();
        ASSERT_TRUE(fs::exists(journal()));
        startKilledAt(step);

        hold();
        restartContext();
        send("第二条");
        restartContext();  // the start that found the file locked ends under the lock too
        lock.reset();
        ASSERT_TRUE(fs::exists(journal()));
        startKilledAt(step);

        restartContext();
        stored("");
        queueDrained();
        EXPECT_EQ(stored("第一条"), 1u);
        EXPECT_EQ(stored("第二条"), 1u);
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_TRUE(setAside().empty());
    }
}

// A journal is a file of the data root: what the application did not write there is set
// aside whole, once, and the user is told; nothing of it reaches the file, it holds the
// main thread for no time, and the start goes on. Among them journals of the earlier
// format that held templates: key words declared as columns to run a query without end,
// a function that grows the store from a few hundred bytes, thousands of updates each
// matched on a column without an index. And journals of this format that name tables,
// columns or rows that are not there, or go past their budgets.
TEST_F(LockedStoreTest, AJournalTheApplicationDidNotWriteIsSetAsideOnceWithoutHarm) {
    const auto journal2 = [](const std::string& writes) {
        return R"J({"format":2,"batches":[{"id":"b1","writes":[)J" + writes + "]}]}";
    };
    const std::string insert = R"J({"table":"MemoTab","op":"insert","key":-1,"row":{"title":"smuggled","rank":1}})J";
    // The earlier format: tables as the journal described them, templates over their columns.
    int earlier = 0;
    const auto journal1 = [&earlier](const std::string& columns, const std::string& writes) {
        return R"J({"format":1,"id":"x)J" + std::to_string(++earlier) +
               R"J(","tables":{"MemoTab":{"version":1,"columns":[["title","TEXT"],["rank","INTEGER"])J" +
               columns + R"J(],"indexes":[]}},"writes":[)J" + writes + "]}";
    };
    std::string keyWords;
    for (const char* word : {"WITH", "RECURSIVE", "c", "x", "AS", "SELECT", "UNION", "ALL", "FROM", "LIMIT", "count"})
        keyWords += std::string(R"J(,[")J") + word + R"J(","INTEGER"])J";
    std::string thousands;
    for (int i = 0; i < 3000; ++i)
        thousands += std::string(i ? "," : "") + R"J({"table":"MemoTab","op":"insert","row":["t",)J" + std::to_string(i) + "]}";
    for (int i = 0; i < 1500; ++i)
        thousands += R"J(,{"table":"MemoTab","op":"update","set":"title = ?","setValues":["u"],"where":"rank = ?","whereValues":[)J" +
                     std::to_string(i) + "]}";
    std::string pastRows;
    for (int i = 1; i <= 20001; ++i)
        pastRows += std::string(i > 1 ? "," : "") + R"J({"table":"MemoTab","op":"insert","key":-)J" + std::to_string(i) +
                    R"J(,"row":{"rank":1}})J";
    std::string manyRows;
    for (int i = 1; i <= 200; ++i) manyRows += (i > 1 ? "," : "") + std::to_string(i);
    std::string batches;
    for (int i = 0; i < 65; ++i)
        batches += std::string(i ? "," : "") + R"J({"id":"b)J" + std::to_string(i) + R"J(","writes":[]})J";

    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
    };
    const auto text = [](std::string content) {
        return [content](const fs::path& p) { std::ofstream(p, std::ios::binary) << content; };
    };
    const std::vector<Case> cases = {
        {"garbage", text("\x01\x02 not a journal")},
        {"truncated", text(journal2(insert).substr(0, 80))},
        {"the earlier format: key words declared as columns",
         text(journal1(keyWords,
                       R"J({"table":"MemoTab","op":"update","set":"rank = ?","setValues":[7],"where":"rank = (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 40000000) SELECT count(*) FROM c) - 39999999","whereValues":[]})J"))},
        {"the earlier format: a store grown by a function",
         text(journal1(R"J(,["zeroblob","INTEGER"])J",
                       R"J({"table":"MemoTab","op":"update","set":"title = zeroblob(30000000)","setValues":[],"where":"","whereValues":[]})J"))},
        {"the earlier format: thousands of updates matched on a column without index", text(journal1("", thousands))},
        {"a table that is not the application's",
         text(journal2(R"J({"table":"sqlite_master","op":"insert","key":-1,"row":{"name":"x"}})J"))},
        {"a table the journal names by another spelling",
         text(journal2(R"J({"table":"memotab","op":"insert","key":-1,"row":{"title":"x"}})J"))},
        {"a column the table does not have",
         text(journal2(R"J({"table":"MemoTab","op":"insert","key":-1,"row":{"title":"x","SELECT":1}})J"))},
        {"a statement for a column",
         text(journal2(insert + R"J(,{"table":"MemoTab","op":"update","rows":[-1],"set":{"rank = 1; DROP TABLE MemoTab; --":1}})J"))},
        {"a row no insert makes",
         text(journal2(insert + R"J(,{"table":"MemoTab","op":"delete","rows":[-9]})J"))},
        {"a row named before its insert",
         text(journal2(R"J({"table":"MemoTab","op":"delete","rows":[-1]},)J" + insert))},
        {"one key for two inserts", text(journal2(insert + "," + insert))},
        {"an update of nothing",
         text(journal2(insert + R"J(,{"table":"MemoTab","op":"update","rows":[-1],"set":{}})J"))},
        {"a value of no kind",
         text(journal2(R"J({"table":"MemoTab","op":"insert","key":-1,"row":{"title":[1,2]}})J"))},
        {"a write of no kind", text(journal2(R"J({"table":"MemoTab","op":"drop"})J"))},
        {"one batch twice",
         text(R"J({"format":2,"batches":[{"id":"b1","writes":[]},{"id":"b1","writes":[]}]})J")},
        {"too many batches", text(R"J({"format":2,"batches":[)J" + batches + "]}")},
        {"past its row budget", text(journal2(pastRows))},
        {"past what it may store",
         text(journal2(R"J({"table":"MemoTab","op":"update","rows":[)J" + manyRows + R"J(],"set":{"title":")J" +
                       std::string(64 << 10, 'g') + R"J("}})J"))},
        {"deep nesting", text(std::string(100000, '[') + std::string(100000, ']'))},
        {"a link", [](const fs::path& p) { fs::create_symlink("/etc/passwd", p); }},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a cause of no kind",
         text(R"J({"format":2,"batches":[],"cause":"weather"})J")},
        {"a notice of a loss of no kind",
         text(R"J({"format":2,"batches":[],"lost":{"named":[7],"others":false}})J")},
        {"a notice of a loss that names too many",
         text(R"J({"format":2,"batches":[],"lost":{"named":["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17","18","19","20","21"],"others":false}})J")},
        {"past its size", [](const fs::path& p) {
             std::ofstream(p) << "{";
             fs::resize_file(p, (8u << 20) + 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartContext();
        if (fs::exists(file().parent_path()))
            for (const auto& e : fs::directory_iterator(file().parent_path())) fs::remove_all(e.path());
        auto first = memo("there", 1);
        ASSERT_TRUE(db->insert(first));
        restartContext();
        c.make(journal());
        // Where the journal's steps ran: the main thread only opens the file.
        auto steps = std::make_shared<std::vector<std::pair<std::string, bool>>>();
        auto stepsMutex = std::make_shared<std::mutex>();
        DBHelper::onJournalStepForTesting([steps, stepsMutex](std::string_view step) {
            std::lock_guard held(*stepsMutex);
            steps->emplace_back(step, kit::dispatch::isMainThread());
        });
        journalTakenUp();
        {
            std::lock_guard held(*stepsMutex);
            EXPECT_EQ(*steps, (std::vector<std::pair<std::string, bool>>{{"set aside", false}}))
                << "read and set aside off the main thread";
        }
        EXPECT_EQ(rows(), std::vector<std::string>{"there:1"});
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal())));
        EXPECT_EQ(setAside().size(), 1u);
        EXPECT_EQ(notices, std::vector<std::string>{kDamaged});
        EXPECT_TRUE(fs::exists("/etc/passwd"));
        EXPECT_LT(fs::file_size(file()) + (fs::exists(file().string() + "-wal") ? fs::file_size(file().string() + "-wal") : 0),
                  4u << 20);
        // The application goes on with the file.
        auto more = memo("more", 2);
        EXPECT_TRUE(db->insert(more));
        EXPECT_TRUE(db->removeRow(more.rowid));
        // Once: the next start finds nothing to set aside, and says nothing.
        restartContext();
        journalTakenUp();
        EXPECT_EQ(setAside().size(), 1u);
        EXPECT_TRUE(notices.empty());
    }
}

}  // namespace
