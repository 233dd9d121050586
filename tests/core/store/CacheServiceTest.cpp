/*
 * Checks how CacheService stores, replaces, finds and clears keyed rows in the table behind
 * CacheBean. Beans are stamped with the current clock time, saved through the shared service, then
 * read back by key. Some tests also count rows through the table's own helper, which shows
 * duplicates or leftovers that a lookup by key could hide. Several tests use the same key, so each
 * relies on starting with an empty table.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/store/CacheService.h"
#include "core/store/DBHelper.h"
#include "platform/foundation/Clock.h"
#include "tests/support/TestEnv.h"

namespace {

// The key is optional so that a test can tell an absent key from an empty one. The time is read
// when the bean is built, so build it after advance() for it to carry the later time.
std::shared_ptr<CacheBean> bean(std::optional<std::string> key, std::string value) {
    auto b = std::make_shared<CacheBean>();
    b->cacheKey = std::move(key);
    b->cacheValue = std::move(value);
    b->cacheTime = kit::Clock::nowSeconds();
    return b;
}

class CacheServiceTest : public kit::test::TestEnv {
protected:
    std::shared_ptr<CacheService> cache = CacheService::sharedInstance();
    const std::string key = "0123456789abcdef0123456789abcdef";
};

TEST_F(CacheServiceTest, TheTableIsNamedAndVersioned) {
    EXPECT_EQ(CacheBean::getTableName(), "CacheBeanTab");
    EXPECT_EQ(CacheBean::getTableVersion(), 1);
    EXPECT_TRUE(CacheBean::isContainParent());
    EXPECT_EQ(CacheBean::getUsingLKDBHelper(), CacheBean::getUsingLKDBHelper());
    EXPECT_EQ(CacheBean::getUsingLKDBHelper()->tableName(), "CacheBeanTab");
}

TEST_F(CacheServiceTest, SavingUnderTheSameKeyReplacesValueAndTime) {
    cache->saveCacheBean(bean(key, R"({"state":1,"n":1})"));
    const int64_t first = kit::Clock::nowSeconds();
    advance(60);
    cache->saveCacheBean(bean(key, R"({"state":1,"n":2})"));

    EXPECT_EQ(CacheBean::getUsingLKDBHelper()->count({"cacheKey = ?", {key}}), 1u);
    auto hit = cache->getCacheBeanByKey(key);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->cacheValue, R"({"state":1,"n":2})");
    // Exact equality needs a clock that moves only through advance(): the second bean is stamped
    // 60 seconds after first.
    EXPECT_EQ(hit->cacheTime, first + 60);
}

TEST_F(CacheServiceTest, TheAgeOfAStoredReplyFollowsTheClock) {
    cache->saveCacheBean(bean(key, "{}"));
    // Looks the row up again on each call, so it sees a replacement; the row must exist, as the
    // result is dereferenced unchecked.
    auto age = [&] { return kit::Clock::nowSeconds() - cache->getCacheBeanByKey(key)->cacheTime; };
    EXPECT_EQ(age(), 0);
    advance(1799);
    EXPECT_LT(age(), 1800);  // still fresh for the default cache time
    // 1799 + 2 gives an age of 1801; an age of exactly 1800 is not tested.
    advance(2);
    EXPECT_GT(age(), 1800);
    cache->saveCacheBean(bean(key, "{}"));  // stored again: fresh again
    EXPECT_EQ(age(), 0);
}

TEST_F(CacheServiceTest, RepliesWithQuotesAreStoredUnchanged) {
    const std::string reply = R"({"state":1,"reason":"it's \"fine\"; -- DROP TABLE CacheBeanTab; '","list":["O'Brien"]})";
    cache->saveCacheBean(bean(key, reply));
    cache->saveCacheBean(bean("'; DELETE FROM CacheBeanTab; --", reply + reply));

    ASSERT_TRUE(cache->getCacheBeanByKey(key));
    EXPECT_EQ(cache->getCacheBeanByKey(key)->cacheValue, reply);
    // Saved again with a quote in the value: the update path binds it too.
    cache->saveCacheBean(bean(key, "'" + reply));
    EXPECT_EQ(cache->getCacheBeanByKey(key)->cacheValue, "'" + reply);
    EXPECT_EQ(cache->getCacheBeanByKey("'; DELETE FROM CacheBeanTab; --")->cacheValue, reply + reply);
}

TEST_F(CacheServiceTest, ARowWithoutAKeyIsNeverStored) {
    cache->saveCacheBean(nullptr);
    cache->saveCacheBean(bean(std::nullopt, "{}"));
    cache->saveCacheBean(bean("", "{}"));
    EXPECT_EQ(CacheBean::getUsingLKDBHelper()->count({}), 0u);
    EXPECT_EQ(cache->getCacheBeanByKey(""), nullptr);
}

TEST_F(CacheServiceTest, ClearCacheRemovesEveryRow) {
    // Distinct keys, key0 to key4, make five rows instead of one replaced five times.
    for (int i = 0; i < 5; ++i) cache->saveCacheBean(bean("key" + std::to_string(i), "{}"));
    cache->clearCache();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cache->getCacheBeanByKey("key" + std::to_string(i)), nullptr);
    EXPECT_EQ(CacheBean::getUsingLKDBHelper()->count({}), 0u);
}

TEST_F(CacheServiceTest, MissingKeysFindNothing) { EXPECT_EQ(cache->getCacheBeanByKey(key), nullptr); }

}  // namespace
