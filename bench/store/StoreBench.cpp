// The local stores against raw SQLite on the same tables and file, in one run:
//   response cache: lookup and upsert through CacheService versus prepared statements;
//   conversation list: the latest message per partner over 100,000 messages of 500
//   partners.
// Runs in a temporary data root.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/store/CacheService.h"
#include "core/store/DBHelper.h"
#include "core/store/QvDBMessageService.h"

namespace {

namespace fs = std::filesystem;

// Each store benchmark has a raw twin that goes through a separate SQLite connection to the same
// database file, so the gap between the two is what the store layer costs. The fill functions
// create the temporary root, load the rows through the stores and run once per process, before the
// timed loops. Their order matters: the root must exist before a store is first asked for, and the
// raw connection is opened only after a fill, because it does not create the database. The cache
// rows and the message rows are shared by all benchmarks that use them, so the upserts work on the
// same thousand keys that the lookups read.
constexpr int kKeys = 1000;
const std::string kReply(600, 'r');  // a typical reply of a list page is a few hundred bytes and more

// The multiplication wraps modulo 2^32, and since the multiplier is odd, different values of i
// never share a key. The result is zero-padded to 32 hex digits: i = 0 gives 32 zeros and i = 1
// gives 24 zeros followed by 9e3779b1. The buffer needs 33 bytes with the terminator.
std::string keyOf(int i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%032x", i * 2654435761u);
    return buf;
}

struct Root {
    fs::path path;
    Root() {
        // mkdtemp writes the generated name over the six X characters, so this has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/quvela-bench-XXXXXX";
        path = ::mkdtemp(tmpl);
        ::setenv("QUVELA_HOME", path.c_str(), 1);
    }
    ~Root() {
        // With an error_code, remove_all reports a failure there instead of throwing, which a
        // destructor must not do.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The directory is made on the first call and removed at process exit. Both fill functions call
// this before they touch a store, so QUVELA_HOME is set by then.
Root& root() {
    static Root r;
    return r;
}

// A running application has freed large buffers already (decoded images, replies,
// drawing surfaces); glibc then raises its trim threshold and stops handing a few
// hundred kilobytes back to the system after every list. A fresh benchmark process
// has not, so it frees one such buffer first.
void behaveLikeARunningApplication() {
    // At 8 MiB the block is above glibc's default mmap threshold and gets a mapping of its own.
    // Freeing such a block raises both the mmap and the trim threshold for the rest of the
    // process, so once is enough.
    static bool done = [] {
        void* p = std::malloc(8 << 20);
        // Keeps the compiler from dropping the unused malloc and free as a pair.
        benchmark::DoNotOptimize(p);
        std::free(p);
        return true;
    }();
    (void)done;
}

// A connection of the benchmark's own, set up like the store's.
sqlite3* rawConnection() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        // Without SQLITE_OPEN_CREATE the file must already be there, so callers run a fill
        // function first. NOMUTEX means that only one thread at a time may use this connection.
        sqlite3_open_v2(DBHelper::databasePath().c_str(), &d, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // The store holds its own connection to the same file, so a write here may meet its lock;
        // SQLite then retries for up to 5000 ms before it returns SQLITE_BUSY.
        sqlite3_busy_timeout(d, 5000);
        sqlite3_exec(d, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        // Unlike the WAL mode, which is kept in the file, this setting belongs to the connection.
        // In WAL mode NORMAL syncs at checkpoints and not at each commit, which weighs heavily on
        // the upsert figures.
        sqlite3_exec(d, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

void fillCache() {
    // The library may call a benchmark function several times while it settles on an iteration
    // count; the static limits the fill to the first call.
    static bool done = [] {
        root();
        auto cache = CacheService::sharedInstance();
        cache->clearCache();
        for (int i = 0; i < kKeys; ++i) {
            auto b = std::make_shared<CacheBean>();
            b->cacheKey = keyOf(i);
            b->cacheValue = kReply;
            b->cacheTime = 1700000000;
            cache->saveCacheBean(b);
        }
        return true;
    }();
    (void)done;
}

void BM_CacheLookup_Store(benchmark::State& state) {
    fillCache();
    auto cache = CacheService::sharedInstance();
    std::vector<std::string> keys;
    // Keys are formatted ahead of the loop so that the lookup alone is timed. All of them were
    // stored by fillCache, so the loop measures hits.
    for (int i = 0; i < kKeys; ++i) keys.push_back(keyOf(i));
    size_t i = 0;
    for (auto _ : state) {
        auto hit = cache->getCacheBeanByKey(keys[i++ % keys.size()]);
        benchmark::DoNotOptimize(hit);
    }
}

void BM_CacheLookup_Raw(benchmark::State& state) {
    fillCache();
    sqlite3* db = rawConnection();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, cacheKey, cacheValue, cacheTime FROM CacheBeanTab WHERE cacheKey = ? LIMIT 1",
                       -1, &stmt, nullptr);
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i) keys.push_back(keyOf(i));
    size_t i = 0;
    for (auto _ : state) {
        const std::string& key = keys[i++ % keys.size()];
        // SQLITE_STATIC makes SQLite keep the pointer without copying; the string lives in keys,
        // which outlasts the statement.
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        std::shared_ptr<CacheBean> hit;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            // The row is copied into a fresh CacheBean so that this side also pays for the
            // allocation and the strings. The column pointers would not survive the reset below.
            hit = std::make_shared<CacheBean>();
            hit->rowid = sqlite3_column_int64(stmt, 0);
            hit->cacheKey = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                                        static_cast<size_t>(sqlite3_column_bytes(stmt, 1)));
            hit->cacheValue = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)),
                                          static_cast<size_t>(sqlite3_column_bytes(stmt, 2)));
            hit->cacheTime = sqlite3_column_int64(stmt, 3);
        }
        // Ends the read and makes the statement ready for the next bind; binding to a statement
        // that is still on a row fails with SQLITE_MISUSE.
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(hit);
    }
    sqlite3_finalize(stmt);
}

void BM_CacheUpsert_Store(benchmark::State& state) {
    fillCache();
    auto cache = CacheService::sharedInstance();
    auto b = std::make_shared<CacheBean>();
    b->cacheValue = kReply;
    int i = 0;
    for (auto _ : state) {
        b->cacheKey = keyOf(i++ % kKeys);
        // i has already moved on here, so key 0 is first saved with time 1700000001. The time
        // differs on every pass, so each save carries a changed value.
        b->cacheTime = 1700000000 + i;
        cache->saveCacheBean(b);
    }
}

void BM_CacheUpsert_Raw(benchmark::State& state) {
    fillCache();
    sqlite3* db = rawConnection();
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "UPDATE CacheBeanTab SET cacheValue = ?, cacheTime = ? WHERE cacheKey = ?", -1, &update,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO CacheBeanTab (cacheKey, cacheValue, cacheTime) VALUES (?, ?, ?)", -1, &insert,
                       nullptr);
    int i = 0;
    for (auto _ : state) {
        std::string key = keyOf(i++ % kKeys);
        sqlite3_bind_text(update, 1, kReply.data(), static_cast<int>(kReply.size()), SQLITE_STATIC);
        sqlite3_bind_int64(update, 2, 1700000000 + i);
        sqlite3_bind_text(update, 3, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_step(update);
        sqlite3_reset(update);
        // sqlite3_changes counts the rows of the last completed write on this connection, so 0
        // means that no row had the key. After fillCache every key has a row, so the usual cost is
        // the update alone.
        if (sqlite3_changes(db) == 0) {
            sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, kReply.data(), static_cast<int>(kReply.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 3, 1700000000 + i);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
    }
    sqlite3_finalize(update);
    sqlite3_finalize(insert);
}

constexpr int kMessages = 100000;
constexpr int kPartners = 500;
const std::string kUser = "5620c1a5e4b0f1c2d3a40001";

void fillMessages() {
    static bool done = [] {
        root();
        behaveLikeARunningApplication();
        auto store = QvDBMessageService::sharedInstance();
        store->emptyMessageList();
        auto helper = DBMessage::getUsingLKDBHelper();
        // The fixed seed gives the same messages on every run. Each message draws three numbers in
        // a set order (partner, pmType, direction), so adding or moving a draw changes all the
        // data after it.
        std::mt19937 rng(7);
        // One transaction around all the inserts avoids a commit for each of the 100,000 rows.
        helper->transaction([&] {
            for (int i = 0; i < kMessages; ++i) {
                DBMessage m;
                m.userId = kUser;
                m.targetUserId = "partner-" + std::to_string(rng() % kPartners);
                m.content = "message " + std::to_string(i);
                // Times rise by one per message, so the latest message of a partner is never a
                // tie. A partner gets about 200 messages.
                m.sendTime = 1700000000 + i;
                m.pmType = static_cast<int64_t>(rng() % 3);
                m.sendOrReceive.emplace(rng() % 2 ? "s" : "r");
                helper->insert(m);
            }
            return true;
        });
        return true;
    }();
    (void)done;
}

// The conversation list as a list screen reloads it: the new rows replace the rows on
// screen, whose release is timed too.
void BM_ConversationList_Store(benchmark::State& state) {
    fillMessages();
    auto store = QvDBMessageService::sharedInstance();
    QvDBMessageService::Messages onScreen;
    for (auto _ : state) {
        auto list = store->getNewMessageList(kUser, 10);
        benchmark::DoNotOptimize(list);
        // The move assignment releases the previous list inside the timed loop; from the second
        // pass on, that is a full set of rows.
        onScreen = std::move(list);
    }
    state.counters["conversations"] = static_cast<double>(onScreen.size());
}

// The same query text stepped on a raw connection, reading every column as text.
void BM_ConversationList_RawQuery(benchmark::State& state) {
    fillMessages();
    sqlite3* db = rawConnection();
    // A negative cache_size is in KiB, so this allows 8 MiB of pages. It stays in force on the
    // shared raw connection after this benchmark.
    sqlite3_exec(db, "PRAGMA cache_size=-8192", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // The recursive part hops from one partner to the next greater id in text order (partner-0,
    // partner-1, partner-10) and does not visit every message. After the last one min() yields
    // NULL, which stops the recursion and is filtered out at the end. For each partner the inner
    // query picks the newest row of the two allowed types, with the higher rowid winning a tie; a
    // partner without such a row drops out of the join.
    sqlite3_prepare_v2(db,
                       "WITH RECURSIVE partner(id) AS ("
                       " SELECT (SELECT min(targetUserId) FROM DBMessageTab WHERE userId = ?1)"
                       " UNION ALL"
                       " SELECT (SELECT min(targetUserId) FROM DBMessageTab WHERE userId = ?1 AND targetUserId > "
                       "partner.id)"
                       " FROM partner WHERE partner.id IS NOT NULL)"
                       " SELECT m.rowid, m.* FROM partner JOIN DBMessageTab m ON m.rowid = ("
                       " SELECT x.rowid FROM DBMessageTab x WHERE x.userId = ?1 AND x.targetUserId = partner.id"
                       " AND (x.pmType = ?2 OR x.pmType = ?3) ORDER BY x.sendTime DESC, x.rowid DESC LIMIT 1)"
                       " WHERE partner.id IS NOT NULL AND partner.id <> ?4"
                       " ORDER BY m.sendTime DESC, m.rowid DESC",
                       -1, &stmt, nullptr);
    size_t rows = 0;
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, kUser.data(), static_cast<int>(kUser.size()), SQLITE_STATIC);
        // The fill uses pmType 0, 1 and 2, so binding 0 and 2 leaves out about a third of the
        // messages.
        sqlite3_bind_int64(stmt, 2, 0);
        sqlite3_bind_int64(stmt, 3, 2);
        sqlite3_bind_text(stmt, 4, "system", -1, SQLITE_STATIC);
        // Cleared on each pass, so the counter shows the conversations of one query and not a
        // running total.
        rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
            ++rows;
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    state.counters["conversations"] = static_cast<double>(rows);
}

BENCHMARK(BM_CacheLookup_Store);
BENCHMARK(BM_CacheLookup_Raw);
BENCHMARK(BM_CacheUpsert_Store);
BENCHMARK(BM_CacheUpsert_Raw);
BENCHMARK(BM_ConversationList_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversationList_RawQuery)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
