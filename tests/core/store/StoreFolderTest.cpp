// The store's files are opened through their folder held: a link swapped in for
// Library/quveladb after the folder was checked, as SQLite opens the database file, or
// once it opened the database's "-wal" and goes on to its "-shm", leads nothing into the
// folder it points to, whichever connection opens them: a thread's first one, another
// thread's, the one that opens a fresh file in place of a damaged one, the one the end of
// a run opens to keep its writes.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/store/DBHelper.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "tests/support/Await.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/SqliteOpenings.h"
#include "tests/support/StoreLock.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UserFolder.h"

namespace {

namespace fs = std::filesystem;
using kit::test::SqliteOpenings;
using kit::test::StoreLock;

class Jotting : public BaseObject {
public:
    std::optional<std::string> title;
    int64_t rank = 0;
    int64_t rowid = 0;

    static std::shared_ptr<DBHelper> helper() {
        static const auto h = std::make_shared<DBHelper>(DBTableBuilder<Jotting>("JottingTab")
                                                             .text("title", &Jotting::title)
                                                             .integer("rank", &Jotting::rank)
                                                             .rowid(&Jotting::rowid)
                                                             .build());
        return h;
    }
};

Jotting jotting(const std::string& title, int64_t rank) {
    Jotting j;
    j.title = title;
    j.rank = rank;
    return j;
}

std::vector<std::string> names(const std::map<std::string, std::string>& contents) {
    std::vector<std::string> out;
    for (const auto& [name, content] : contents) out.push_back(name);
    return out;
}

class StoreFolderTest : public kit::test::TestEnv {
protected:
    void setUpContext() override { DBHelper::setQuitWait(0.2); }

    fs::path folder() const { return home_ / "Library/quveladb"; }
    fs::path file() const { return folder() / "quvela.db"; }

    // The moments of a swap.
    enum class Moment { OpeningTheFile, OpenedTheLog };
    // Arms the swap: at the next `moment`, Library/quveladb is moved aside and a link to
    // the user's folder stands in its place.
    void swapAtTheNext(Moment moment, int skip = 0) {
        at = moment;
        skipped = skip;
        armed = true;
    }
    // Arms `action` for the next opening of a file whose name ends with `name`: run just
    // before SQLite opens it (`opened` false), or once it is open.
    void atTheNextOpening(const std::string& name, bool opened, std::function<void()> action) {
        std::lock_guard lock(actionMutex);
        nextAction = {name, opened, std::move(action)};
    }
    int step(const std::string& name, bool opened) {
        std::function<void()> action;
        {
            std::lock_guard lock(actionMutex);
            if (nextAction.action && nextAction.opened == opened && name.ends_with(nextAction.name))
                action = std::exchange(nextAction.action, nullptr);
        }
        if (action) action();
        if (name.ends_with("quvela.db-wal") && !opened) ++logOpenings;
        const bool now = at == Moment::OpeningTheFile ? !opened && name.ends_with("/quvela.db")
                                                      : opened && name.ends_with("quvela.db-wal");
        if (!now || !armed || skipped-- > 0 || !armed.exchange(false)) return 0;
        std::error_code ec;
        fs::rename(folder(), home_ / "Library/quveladb.moved", ec);
        EXPECT_FALSE(ec) << ec.message();
        fs::create_directory_symlink(user.path(), folder(), ec);
        EXPECT_FALSE(ec) << ec.message();
        swapped = true;
        return 0;
    }

    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& j : db->find<Jotting>({}, "rowid")) out.push_back(j->title.value_or(""));
        return out;
    }

    // Uses the store beside what stood in the way: `read` from a worker of the pool
    // (waited for) or from this thread, then "later" written and every title read again,
    // through `pipe`'s guard where a pipe nobody writes could hold an opening. The
    // writing and the reading after it go on.
    void useTheStore(bool fromAWorker, const std::function<void()>& read, std::optional<kit::test::FifoGuard>& pipe) {
        std::vector<std::string> after;
        bool inserted = false;
        const auto use = [&] {
            if (fromAWorker) {
                kit::dispatch::global().async(read);
                EXPECT_TRUE(kit::dispatch::waitUntilWorkersIdle(30));
            } else {
                read();
            }
            auto later = jotting("later", 2);
            inserted = db->insert(later);
            after = titles();
        };
        if (pipe) {
            EXPECT_TRUE(pipe->returnsWithoutWaiting(use)) << "an opening waited for a writer";
        } else {
            use();
        }
        EXPECT_TRUE(inserted);
        EXPECT_EQ(after, (std::vector<std::string>{"kept", "later"}));
    }

    // The names of what was set aside in place of the file beside the database whose name
    // ends with `side` ("-shm", "-journal").
    std::vector<std::string> setAsideBeside(const std::string& side) const {
        std::vector<std::string> aside;
        for (const auto& entry : fs::directory_iterator(folder()))
            if (entry.path().filename().string().starts_with("quvela.db" + side + ".set-aside-"))
                aside.push_back(entry.path().filename().string());
        return aside;
    }
    // What stood at `side` is no longer there and was set aside once; a folder keeps what
    // it held ("sub/mine.txt").
    void expectSetAsideOnce(const std::string& side, bool folderHeld) const {
        const auto status = fs::symlink_status(file().string() + side);
        EXPECT_TRUE(!fs::exists(status) || fs::is_regular_file(status)) << "set aside";
        const auto aside = setAsideBeside(side);
        ASSERT_EQ(aside.size(), 1u);
        if (!folderHeld) return;
        std::ifstream in(folder() / aside.front() / "sub" / "mine.txt");
        std::string text;
        in >> text;
        EXPECT_EQ(text, "mine") << "what the folder held stays";
    }

    std::shared_ptr<DBHelper> db = Jotting::helper();
    kit::test::UserFolder user;
    std::atomic<Moment> at{Moment::OpeningTheFile};
    std::atomic<bool> armed{false}, swapped{false};
    std::atomic<int> logOpenings{0}, skipped{0};
    struct Action {
        std::string name;
        bool opened = false;
        std::function<void()> action;
    };
    std::mutex actionMutex;
    Action nextAction;
    SqliteOpenings openings{[this](const std::string& name, bool opened) { return step(name, opened); }};
};

TEST_F(StoreFolderTest, ALinkSwappedInForTheFolderAsSQLiteOpensItsFilesLeadsNothingOut) {
    struct Case {
        std::string name;
        // Brings about the opening the swap meets at `moment`, from a data root whose
        // store holds the row "kept".
        std::function<void(Moment moment)> open;
    };
    const std::vector<Case> cases = {
        {"the main thread's first connection",
         [this](Moment moment) {
             swapAtTheNext(moment);
             titles();
         }},
        {"another thread's first connection",
         [this](Moment moment) {
             titles();  // the main thread's, before
             swapAtTheNext(moment);
             kit::dispatch::global().async([this] { titles(); });
             ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(30));
         }},
        {"the connection to a fresh file in place of a damaged one",
         [this](Moment moment) {
             for (const char* log : {"-wal", "-shm"}) fs::remove(file().string() + log);
             std::ofstream(file(), std::ios::binary | std::ios::trunc) << "not a database" << std::string(4096, 'x');
             // Past the opening of the damaged file (which opens no log): the fresh one's.
             swapAtTheNext(moment, moment == Moment::OpeningTheFile ? 1 : 0);
             titles();
         }},
        {"the connection the end of a run opens to keep its writes",
         [this](Moment moment) {
             StoreLock lock(file());
             logOpenings = 0;
             auto more = jotting("more", 2);
             ASSERT_TRUE(db->insert(more));  // queued
             // The queued update reads the rows it changes from the file at the end.
             ASSERT_TRUE(db->update({"rank = ?", {7}}, {"title = ?", {"kept"}}));
             // The main thread's connection and the queue's worker's opened the log first.
             ASSERT_TRUE(kit::test::runMainUntil([this] { return logOpenings.load() >= 2; }));
             swapAtTheNext(moment);
             restartContext();
         }},
    };
    for (const auto& [c, moment] : [&] {
             std::vector<std::pair<Case, Moment>> all;
             for (const auto& c : cases)
                 for (const Moment m : {Moment::OpeningTheFile, Moment::OpenedTheLog}) all.emplace_back(c, m);
             return all;
         }()) {
        SCOPED_TRACE(c.name + (moment == Moment::OpeningTheFile ? ", opening the file" : ", the log opened"));
        restartContext();
        fs::remove_all(home_ / "Library/quveladb.moved");
        if (fs::is_symlink(folder())) fs::remove(folder());
        fs::remove_all(folder());
        auto kept = jotting("kept", 1);
        ASSERT_TRUE(db->insert(kept));
        restartContext();  // a new start: every connection opens anew
        logOpenings = 0;
        swapped = false;

        c.open(moment);
        EXPECT_TRUE(swapped) << "the swap was not met";
        EXPECT_EQ(names(user.contents()), names(user.made)) << "nothing appears in the user's folder";
        EXPECT_TRUE(user.contents() == user.made) << "the user's files keep what they held";
        // The folder is made again in the link's place, and the store goes on there.
        restartContext();
        armed = false;
        auto later = jotting("later", 3);
        EXPECT_TRUE(db->insert(later));
        EXPECT_FALSE(fs::is_symlink(folder()));
        EXPECT_EQ(names(user.contents()), names(user.made));
    }
}

// SQLite writes the store's file, its log and its index in place: a start that finds one
// with other names (a hard link a backup or dedup tool made) or another owner gives the
// store a copy of its own first (the index is made again), so that the other name keeps
// what it held, and the store keeps every row. A rollback journal ("-journal") SQLite only
// reads and removes by its name: one with other names keeps its file as it was.
TEST_F(StoreFolderTest, AStoreFileWithOtherNamesIsNotWrittenInPlace) {
    const auto readAll = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        std::string which;  // the database, its log or its index
        bool otherOwner;    // else another name
    };
    for (const auto& [which, otherOwner] : std::vector<Case>{
             {"", false}, {"-wal", false}, {"-shm", false}, {"", true}, {"-wal", true}}) {
        SCOPED_TRACE((which.empty() ? "the database" : which) + (otherOwner ? ", another owner" : ", another name"));
        if (otherOwner && ::geteuid() != 0) continue;  // only root gives a file away
        restartContext();
        fs::remove_all(folder());
        auto kept = jotting("kept", 1);
        ASSERT_TRUE(db->insert(kept));
        restartContext();
        std::vector<std::string> expected = {"kept"};
        if (!which.empty()) {
            // A log left with a row in it, as by a run that ended without its checkpoint.
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(raw,
                                   "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                                   " INSERT INTO JottingTab (title, rank) VALUES ('logged', 2)",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            int persist = 1;
            sqlite3_file_control(raw, nullptr, SQLITE_FCNTL_PERSIST_WAL, &persist);
            sqlite3_close(raw);
            ASSERT_GT(fs::file_size(file().string() + "-wal"), 0u);
            ASSERT_TRUE(fs::exists(file().string() + which));
            expected.push_back("logged");
        }
        const fs::path mine = file().string() + which, other = home_ / ("backup.db" + which);
        fs::remove(other);
        if (otherOwner) {
            ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
        } else {
            fs::create_hard_link(mine, other);
        }
        const std::string before = readAll(otherOwner ? mine : other);
        auto later = jotting("later", 3);
        EXPECT_TRUE(db->insert(later));
        expected.push_back("later");
        EXPECT_EQ(titles(), expected);
        struct stat st {};
        ASSERT_EQ(::stat(mine.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_nlink, 1u);
        restartContext();  // the last connection closes: the log goes into the file
        if (!otherOwner) {
            EXPECT_TRUE(readAll(other) == before) << "the other name keeps what it held";
            EXPECT_EQ(fs::hard_link_count(other), 1u);
        }
        EXPECT_EQ(titles(), expected);
    }
    // A rollback journal with another name, as a backup restored with hard links leaves one
    // another program's connection left.
    restartContext();
    fs::remove_all(folder());
    auto kept = jotting("kept", 1);
    ASSERT_TRUE(db->insert(kept));
    const fs::path journal = file().string() + "-journal", other = home_ / "backup.db-journal";
    restartContext([&] {
        std::ofstream(other, std::ios::binary) << std::string(4096, 'j');
        fs::create_hard_link(other, journal);
    });
    auto later = jotting("later", 3);
    EXPECT_TRUE(db->insert(later));
    EXPECT_EQ(titles(), (std::vector<std::string>{"kept", "later"}));
    restartContext();
    EXPECT_TRUE(readAll(other) == std::string(4096, 'j')) << "the other name keeps what it held";
    EXPECT_EQ(titles(), (std::vector<std::string>{"kept", "later"}));
}

// The files beside the database are the application's as the database is: a symbolic
// link left at its log, its index or its rollback journal (a backup restored with links, a
// dedup tool in link mode), leading to a file of the user's or to nothing, is removed as
// a link at the next opening, whichever thread opens first, and the store opens with its
// rows; what the link led to stays as it was, and the link is kept for the window.
TEST_F(StoreFolderTest, ALinkAtAFileBesideTheDatabaseIsRemovedAsALinkAndTheStoreOpens) {
    struct Case {
        std::string side;
        bool toNothing;
        bool fromAWorker;
    };
    const std::vector<Case> cases = {{"-wal", false, false}, {"-wal", true, true},     {"-shm", false, true},
                                     {"-shm", true, false},  {"-journal", false, false}};
    for (const auto& [side, toNothing, fromAWorker] : cases) {
        SCOPED_TRACE(side + (toNothing ? " to nothing" : " to a file of the user's") +
                     (fromAWorker ? ", opened by a worker" : ", opened by the main thread"));
        restartContext();
        fs::remove_all(folder());
        auto kept = jotting("kept", 1);
        ASSERT_TRUE(db->insert(kept));
        const fs::path link = file().string() + side, target = toNothing ? home_ / "nothing" : user.path() / "notes.txt";
        restartContext([&] {
            ASSERT_FALSE(fs::exists(fs::symlink_status(link)));
            fs::create_symlink(target, link);
        });
        std::vector<std::string> found;
        if (fromAWorker) {
            kit::dispatch::global().async([&] { found = titles(); });
            ASSERT_TRUE(kit::dispatch::waitUntilWorkersIdle(30));
        } else {
            found = titles();
        }
        EXPECT_EQ(found, std::vector<std::string>{"kept"});
        auto later = jotting("later", 2);
        EXPECT_TRUE(db->insert(later));
        EXPECT_EQ(titles(), (std::vector<std::string>{"kept", "later"}));
        EXPECT_FALSE(fs::is_symlink(link));
        EXPECT_TRUE(user.contents() == user.made) << "what the link led to stays as it was";
        EXPECT_FALSE(fs::exists(home_ / "nothing"));
        std::vector<std::string> told;
        for (const auto& replaced : kit::files::takeReplacedLinks())
            if (replaced.file) told.push_back(replaced.path + " -> " + replaced.target);
        EXPECT_EQ(told, std::vector<std::string>{"Library/quveladb/quvela.db" + side + " -> " + target.string()});
    }
}

// Something other than a plain file standing at a file beside the database (a pipe, a
// folder, a socket), where a tool or a hand put it, never holds a start or the thread that
// opens the store: it is set aside under a name of its own (a folder with what it holds)
// at the next opening, whichever thread opens first, and the store opens with its rows.
TEST_F(StoreFolderTest, WhatIsNoPlainFileBesideTheDatabaseIsSetAsideAndHoldsNoOpening) {
    enum class Kind { Pipe, Folder, Socket };
    const auto make = [](Kind kind, const fs::path& at) {
        switch (kind) {
            case Kind::Pipe:
                return false;  // made by its guard
            case Kind::Folder: {
                fs::create_directories(at / "sub");
                std::ofstream(at / "sub" / "mine.txt") << "mine";
                return true;
            }
            case Kind::Socket: {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                if (at.string().size() >= sizeof address.sun_path) return false;
                std::strcpy(address.sun_path, at.c_str());
                const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                ::close(fd);
                return bound;
            }
        }
        return false;
    };
    const char* kindNames[] = {"a pipe", "a folder", "a socket"};
    int n = 0;
    for (const std::string side : {"-journal", "-wal", "-shm"}) {
        for (const Kind kind : {Kind::Pipe, Kind::Folder, Kind::Socket}) {
            const bool fromAWorker = n++ % 2 == 1;
            SCOPED_TRACE(std::string(kindNames[int(kind)]) + " at quvela.db" + side +
                         (fromAWorker ? ", opened by a worker" : ", opened by the main thread"));
            restartContext();
            fs::remove_all(folder());
            auto kept = jotting("kept", 1);
            ASSERT_TRUE(db->insert(kept));
            const fs::path at = file().string() + side;
            // A pipe nobody writes would hold an opening that waits for a writer for ever:
            // its guard frees such an opening, and the case learns that it had to.
            std::optional<kit::test::FifoGuard> pipe;
            bool made = false;
            restartContext([&] {
                ASSERT_FALSE(fs::exists(fs::symlink_status(at)));
                if (kind == Kind::Pipe) {
                    made = pipe.emplace(at).ok();
                } else {
                    made = make(kind, at);
                }
            });
            ASSERT_TRUE(made);
            std::vector<std::string> found;
            useTheStore(fromAWorker, [&] { found = titles(); }, pipe);
            EXPECT_EQ(found, std::vector<std::string>{"kept"});
            expectSetAsideOnce(side, kind == Kind::Folder);
        }
    }
}

// Something no plain file swapped in at a file beside the database after the opening
// looked at it and before SQLite opens it (another program renaming a pipe over the
// name, in turn with a file, at that moment) holds no opening either, whichever file:
// the rollback journal another program's connection left (which SQLite opens reading
// only, to see whether it is to be rolled back: a pipe waits for a writer there), the
// log, or the index SQLite opens by itself once the log is open. SQLite's opening of
// the file refuses it as it finds it, and the next opening sets it aside and opens the
// store with its rows.
TEST_F(StoreFolderTest, WhatIsSwappedInBesideTheDatabaseAsSQLiteOpensItHoldsNoOpening) {
    struct Case {
        std::string side;  // where it is swapped in
        std::string at;    // the opening it is swapped in at: of "<at>", just before or once open
        bool opened;
        bool folder;  // else a pipe
        bool fromAWorker;
        int error;  // the system's error the refusal tells
    };
    const std::vector<Case> cases = {
        {"-journal", "-journal", false, false, false, ENXIO}, {"-journal", "-journal", false, false, true, ENXIO},
        {"-wal", "-wal", false, false, true, ENXIO},          {"-shm", "-wal", true, false, false, ENXIO},
        {"-shm", "-wal", true, true, true, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.folder ? "a folder" : "a pipe") + std::string(" at quvela.db") + c.side +
                     (c.fromAWorker ? ", opened by a worker" : ", opened by the main thread"));
        restartContext();
        fs::remove_all(folder());
        auto kept = jotting("kept", 1);
        ASSERT_TRUE(db->insert(kept));
        const fs::path at = file().string() + c.side, made = home_ / "swapped", link = home_ / "swapped-link";
        fs::remove_all(made);
        fs::remove(link);
        // A pipe nobody writes: its guard frees an opening that waits for a writer, and
        // the case learns that it had to. It keeps its name where it was made.
        std::optional<kit::test::FifoGuard> pipe;
        restartContext([&] {
            // The journal another program's connection in rollback mode left.
            if (c.side == "-journal") std::ofstream(at, std::ios::binary) << std::string(512, 'j');
            if (c.folder) {
                fs::create_directories(made / "sub");
                std::ofstream(made / "sub" / "mine.txt") << "mine";
            } else {
                ASSERT_TRUE(pipe.emplace(made).ok());
            }
        });
        bool met = false;
        atTheNextOpening("quvela.db" + c.at, c.opened, [&] {
            std::error_code ec;
            if (c.folder) {
                fs::rename(made, at, ec);
            } else {
                fs::create_hard_link(made, link, ec);
                if (!ec) fs::rename(link, at, ec);
            }
            EXPECT_FALSE(ec) << ec.message();
            met = !ec;
        });
        struct Disarm {  // what it holds goes with the case, met or not
            std::function<void()> disarm;
            ~Disarm() { disarm(); }
        } disarm{[this] { atTheNextOpening({}, false, nullptr); }};
        std::optional<kit::files::Failure> first, second;
        std::vector<std::string> found;
        useTheStore(
            c.fromAWorker,
            [&] {
                first = DBHelper::openFailure();
                second = DBHelper::openFailure();
                found = titles();
            },
            pipe);
        EXPECT_TRUE(met) << "the swap was not met";
        // The opening that met it is refused, with the cause; the next one goes on.
        ASSERT_TRUE(first.has_value()) << "the opening went on with it";
        EXPECT_EQ(first->error, c.error) << first->describe();
        EXPECT_EQ(first->kind, kit::files::Failure::Kind::NotAFile) << "the cause a caller tells apart";
        EXPECT_FALSE(second.has_value()) << second->describe();
        EXPECT_EQ(found, std::vector<std::string>{"kept"});
        expectSetAsideOnce(c.side, c.folder);
    }
}

// What a tool re-makes at the files beside the database before every start is set aside at
// each, but only the newest three set aside of each name are kept, the start's own among
// them: older ones go with what they hold.
TEST_F(StoreFolderTest, WhatIsReMadeBesideTheDatabaseBeforeEveryStartLeavesTheNewestThree) {
    auto kept = jotting("kept", 1);
    ASSERT_TRUE(db->insert(kept));
    const std::vector<std::string> sides = {"-shm", "-journal"};
    for (int start = 1; start <= 6; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        restartContext([&] {
            for (const auto& side : sides) {
                const fs::path at = file().string() + side;
                fs::remove(at);
                fs::create_directories(at / "sub");
                std::ofstream(at / "sub" / "start.txt") << start;
            }
        });
        EXPECT_EQ(titles(), std::vector<std::string>{"kept"});
        for (const auto& side : sides) {
            EXPECT_EQ(setAsideBeside(side).size(), std::min<size_t>(start, 3)) << side;
            const fs::path newest = folder() / ("quvela.db" + side + ".set-aside-n" + std::to_string(start));
            std::ifstream in(newest / "sub" / "start.txt");
            int found = 0;
            in >> found;
            EXPECT_EQ(found, start) << "what the start set aside is kept, with what it holds";
        }
    }
}

}  // namespace
