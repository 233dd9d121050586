#pragma once
// The response cache: the last successful reply of each request, kept in the local
// database and handed back for the cache-first and offline paths. Freshness is the
// caller's decision (it compares cacheTime with its own limit). Main thread, which never
// waits for the file: while another process holds it locked a read is a miss and a save
// is made later off the main thread (DBHelper).

#include <memory>
#include <string>

#include "core/store/CacheBean.h"
#include "platform/foundation/Object.h"

class CacheService : public kit::Object {
public:
    static std::shared_ptr<CacheService> sharedInstance();

    std::string className() const override { return "CacheService"; }

    // The stored reply under `key`, or null.
    std::shared_ptr<CacheBean> getCacheBeanByKey(const std::string& key);
    // Stores the row: replaces value and time of the row with the same key, or inserts
    // it. A row without a key (absent or empty) is not stored.
    void saveCacheBean(const std::shared_ptr<CacheBean>& bean);
    // Deletes every stored reply (sign-out).
    void clearCache();
};
